/*
 * Keeps failure counts per peer and per lower-cased user name, a summary minute per peer and one
 * counter for the current second. recordFailure updates all of them, waitMs turns the counts into
 * a wait, and takeSummaries turns closed minutes into log lines; stale counts are dropped lazily
 * from waitMs.
 */
#include "net/login_throttle.h"

#include "base/log_text.h"

#include <algorithm>

namespace karstell {

// With the defaults (base 1000, 3 free, max 30000): 3 failures give 1000 ms, 4 give 2000, 5 give
// 4000, and 8 give 32000, capped to 30000. Capping the steps at 30 keeps the shift within 64 bits.
qint64 LoginThrottle::delayAfter(int failures, const Settings& settings) {
    if (failures < settings.freeFailures || settings.baseDelayMs <= 0) return 0;
    const int steps = std::min(failures - settings.freeFailures, 30);
    return std::min<qint64>(static_cast<qint64>(settings.baseDelayMs) << steps, settings.maxDelayMs);
}

qint64 LoginThrottle::heldFor(const QHash<QString, Count>& counts, const QString& key, qint64 now) const {
    const auto it = counts.constFind(key);
    if (it == counts.constEnd()) return 0;
    // The hold ends delayAfter(failures) after the last failure: last 10000 with 4 failures ends
    // at 12000, so at 11500 the wait is 500 ms and after 12000 it is 0.
    return std::max<qint64>(0, it->last + delayAfter(it->failures, settings_) - now);
}

qint64 LoginThrottle::waitMs(const QString& peer, const QString& user, qint64 now) {
    forgetOld(now);
    qint64 wait = std::max(heldFor(peers_, peer, now), heldFor(users_, userKey(user), now));
    if (settings_.failuresPerSecond > 0 && now / 1000 == second_ && failuresThisSecond_ >= settings_.failuresPerSecond)
        wait = std::max(wait, (second_ + 1) * 1000 - now);
    return wait;
}

void LoginThrottle::recordFailure(const QString& peer, const QString& user, qint64 now) {
    for (auto* counts : {&peers_, &users_}) {
        Count& c = (*counts)[counts == &peers_ ? peer : userKey(user)];
        // A count whose last failure is long past starts anew.
        if (c.failures > 0 && now - c.last >= settings_.keepMs) c.failures = 0;
        ++c.failures;
        c.last = now;
    }
    if (now / 1000 != second_) {
        second_ = now / 1000;
        failuresThisSecond_ = 0;
    }
    ++failuresThisSecond_;

    const auto it = windows_.find(peer);
    if (it == windows_.end()) {
        // This failure is logged in full by the caller; the minute collects the next ones.
        windows_.insert(peer, Minute{now, 0, {}});
        return;
    }
    ++it->failures;
    const QString name = logSafe(user);
    // A sixth name is still taken (size <= 5), so that takeSummaries can see more names than it
    // lists and append "...".
    if (!it->users.contains(name) && it->users.size() <= kNamesInSummary) it->users << name;
}

void LoginThrottle::recordSuccess(const QString& user) { users_.remove(userKey(user)); }

QStringList LoginThrottle::takeSummaries(qint64 now) {
    QStringList lines;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (now - it->start < settings_.summaryMs) {
            ++it;
            continue;
        }
        // A minute holding only the failure logged in full closes without a line, so the peer's
        // next failure is logged in full again.
        if (it->failures == 0) {
            it = windows_.erase(it);
            continue;
        }
        QStringList names = it->users.mid(0, kNamesInSummary);
        if (it->users.size() > kNamesInSummary) names << QStringLiteral("...");
        lines << QString::number(it->failures) +
                     (it->failures == 1 ? QStringLiteral(" fehlgeschlagene Anmeldung von ")
                                        : QStringLiteral(" fehlgeschlagene Anmeldungen von ")) +
                     it.key() + QStringLiteral(" (Benutzer ") + names.join(QStringLiteral(", ")) + ')';
        // A flood goes on: the next minute collects anew.
        *it = Minute{now, 0, {}};
        ++it;
    }
    return lines;
}

void LoginThrottle::forgetOld(qint64 now) {
    // At most once a second: a flood of requests does not walk the tables each time.
    if (now - lastCleanup_ < 1000) return;
    lastCleanup_ = now;
    for (auto* counts : {&peers_, &users_}) {
        counts->removeIf([&](const QHash<QString, Count>::iterator& it) { return now - it->last >= settings_.keepMs; });
    }
}

}  // namespace karstell
