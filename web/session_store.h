// Logged-in browsers and the brake on failed logins. A session is a random token in a
// cookie; it ends after a fixed time or at "Abmelden". Failed logins are slowed down per
// client address (1 s, 2 s, 4 s ... at most 30 s between two tries), so that one browser
// cannot get the shared server connection throttled or dropped by the server.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>

namespace karstell::web {

struct Session {
    QString user;
    std::int64_t expiresMs = 0;
};

class SessionStore {
public:
    static constexpr std::size_t kMaxSessions = 1000;

    explicit SessionStore(std::int64_t lifetimeMs) : lifetimeMs_(lifetimeMs) {}

    // A new session; returns its token (64 hex digits from the system's random source).
    QByteArray open(const QString& user, std::int64_t nowMs);
    // The session of a token, when it exists and has not expired.
    const Session* find(const QByteArray& token, std::int64_t nowMs);
    void close(const QByteArray& token) { sessions_.erase(token); }
    std::size_t size() const { return sessions_.size(); }
    std::int64_t lifetimeMs() const { return lifetimeMs_; }

private:
    void dropExpired(std::int64_t nowMs);

    std::int64_t lifetimeMs_;
    std::map<QByteArray, Session> sessions_;
};

class LoginThrottle {
public:
    LoginThrottle(std::int64_t firstDelayMs = 1000, std::int64_t maxDelayMs = 30000)
        : firstDelayMs_(firstDelayMs), maxDelayMs_(maxDelayMs) {}

    // Milliseconds the address still has to wait before its next try; 0 = it may try.
    std::int64_t waitMs(const QString& address, std::int64_t nowMs) const;
    void failed(const QString& address, std::int64_t nowMs);
    void succeeded(const QString& address) { entries_.erase(address); }

private:
    struct Entry {
        int failures = 0;
        std::int64_t notBeforeMs = 0;
    };
    std::int64_t firstDelayMs_;
    std::int64_t maxDelayMs_;
    std::map<QString, Entry> entries_;
};

}  // namespace karstell::web
