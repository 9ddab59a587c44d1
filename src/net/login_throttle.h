// Slows password guessing down across connections: failed "PP" logins are counted per peer
// address and per user name, whichever connection they came over, and a login of a peer or
// user with failures behind it is checked only after a growing pause since the last one
// (none for the first few, then 1 s, 2 s, 4 s ... up to 30 s with the default base). Counts
// are forgotten 15 minutes after their last failure. Beyond that, no more than a set number
// of failures per second are checked for all peers together.
//
// The log sees the first failure of a peer in full; those that follow within a minute (the
// summary period) are collected into one summary line per peer and minute, so that a flood
// of guesses cannot rotate the log history away.
//
// Times are milliseconds of a monotonic clock, given by the caller.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace karstell {

class LoginThrottle {
public:
    struct Settings {
        int baseDelayMs = 1000;  // the pause after freeFailures failures; doubles with each further one
        int freeFailures = 3;    // failures that do not hold the next login
        int maxDelayMs = 30000;  // the longest pause
        qint64 keepMs = 15LL * 60 * 1000;
        int failuresPerSecond = 5;     // all peers together; 0 = no limit
        qint64 summaryMs = 60 * 1000;  // the period of one summary line
    };
    // Distinct user names named in one summary line.
    static constexpr int kNamesInSummary = 5;

    LoginThrottle() = default;
    explicit LoginThrottle(const Settings& settings) : settings_(settings) {}

    // The pause before the next login check after `failures` failures (0 = none).
    static qint64 delayAfter(int failures, const Settings& settings);

    // How long a login of `user` from `peer` has to wait before it is checked (0 = now).
    qint64 waitMs(const QString& peer, const QString& user, qint64 now);
    // Whether a failure of `peer` now is to be logged in full (no failure of this peer in
    // the current minute).
    bool reportsInDetail(const QString& peer) const { return !windows_.contains(peer); }
    void recordFailure(const QString& peer, const QString& user, qint64 now);
    // The user logged in: the failures counted for the name are forgotten (those of the
    // peer stay: an own account does not clear the way for guessing).
    void recordSuccess(const QString& user);
    // "n fehlgeschlagene Anmeldungen von <peer> (Benutzer a, b)" for every peer whose minute
    // is over and had failures beyond the one logged in full.
    QStringList takeSummaries(qint64 now);
    // A minute of some peer is still open (takeSummaries has something to do later).
    bool hasOpenMinutes() const { return !windows_.isEmpty(); }

    int countedPeers() const { return static_cast<int>(peers_.size()); }
    int countedUsers() const { return static_cast<int>(users_.size()); }

private:
    struct Count {
        int failures = 0;
        qint64 last = 0;
    };
    struct Minute {
        qint64 start = 0;
        int failures = 0;
        QStringList users;
    };
    qint64 heldFor(const QHash<QString, Count>& counts, const QString& key, qint64 now) const;
    void forgetOld(qint64 now);
    static QString userKey(const QString& user) { return user.toLower(); }

    Settings settings_;
    QHash<QString, Count> peers_;
    QHash<QString, Count> users_;
    QHash<QString, Minute> windows_;
    qint64 second_ = -1;
    int failuresThisSecond_ = 0;
    qint64 lastCleanup_ = 0;
};

}  // namespace karstell
