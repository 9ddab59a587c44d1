/*
 * Keeps logged-in sessions in a map keyed by random hex token, and tracks per-address login
 * failures with a doubling delay. Both classes take the current time from the caller. Expired
 * sessions are dropped on every open and find; stale throttle entries are dropped only when a new
 * failure is recorded.
 */
#include "session_store.h"

#include <QRandomGenerator>

#include <algorithm>
#include <iterator>

namespace karstell::web {

QByteArray SessionStore::open(const QString& user, std::int64_t nowMs) {
    dropExpired(nowMs);
    // Logins never fill the memory: at the limit the session that would end first goes.
    if (sessions_.size() >= kMaxSessions) {
        const auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.expiresMs < b.second.expiresMs;
        });
        sessions_.erase(oldest);
    }
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    // 8 words of 4 bytes each give 32 bytes, which hex-encode to 64 characters.
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    sessions_[token] = Session{user, nowMs + lifetimeMs_};
    return token;
}

const Session* SessionStore::find(const QByteArray& token, std::int64_t nowMs) {
    dropExpired(nowMs);
    const auto it = sessions_.find(token);
    return it == sessions_.end() ? nullptr : &it->second;
}

void SessionStore::dropExpired(std::int64_t nowMs) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second.expiresMs <= nowMs ? sessions_.erase(it) : std::next(it);
    }
}

std::int64_t LoginThrottle::waitMs(const QString& address, std::int64_t nowMs) const {
    const auto it = entries_.find(address);
    if (it == entries_.end()) return 0;
    // Never negative: once notBeforeMs has passed it returns 0, even though the entry remains.
    return std::max<std::int64_t>(0, it->second.notBeforeMs - nowMs);
}

void LoginThrottle::failed(const QString& address, std::int64_t nowMs) {
    // Forget addresses that have been quiet for long, so the table cannot grow without end.
    for (auto it = entries_.begin(); it != entries_.end();) {
        // With the default 30 s maximum, an entry is forgotten 300 s after its notBeforeMs.
        it = nowMs - it->second.notBeforeMs > 10 * maxDelayMs_ ? entries_.erase(it) : std::next(it);
    }
    Entry& e = entries_[address];
    e.failures = std::min(e.failures + 1, 30);
    std::int64_t delay = firstDelayMs_;
    // With a first delay of 1000 ms: failure 1 waits 1 s, failure 3 waits 4 s, and failure 6
    // reaches 32 s, capped to 30 s. The loop stops once the delay reaches the maximum, so it
    // cannot keep doubling.
    for (int i = 1; i < e.failures && delay < maxDelayMs_; ++i) delay *= 2;
    e.notBeforeMs = nowMs + std::min(delay, maxDelayMs_);
}

}  // namespace karstell::web
