/*
 * Applies the edits of the users and rights dialogs to the tables of a shared UserStore in memory;
 * only close writes them to disk. The user list shows used entries only, so every row-based call
 * first maps its row to a table index through tableIndex, and after newUser or deleteUser the same
 * row number can point at a different entry. Questions and messages go through ctx.ui. Passwords
 * are stored scrambled, except the maintenance code. RightsAdmin addresses slots directly, and its
 * close also notifies connected workstations.
 */
#include "users/user_admin.h"

#include "base/cp1252.h"
#include "base/server_context.h"

namespace karstell {

// Converts the CP1252 name of each used entry; the order and count of this list define the rows
// that the other UserAdmin methods take.
QStringList UserAdmin::names() const {
    QStringList out;
    for (const UserEntry& u : store_.users) {
        if (u.used()) out << fromCp1252(u.name);
    }
    return out;
}

// Counts used entries until the row is reached; the counter only advances on a used entry, so with
// used entries at 0, 2 and 3, row 1 gives index 2. A negative row or one past the last used entry
// gives -1.
int UserAdmin::tableIndex(int row) const {
    int seen = -1;
    for (int i = 0; i < user_format::kEntries; ++i) {
        if (store_.users[static_cast<std::size_t>(i)].used() && ++seen == row) return i;
    }
    return -1;
}

int UserAdmin::shownLevel(int row) const {
    const int i = tableIndex(row);
    // An invalid row shows 0, which is no level.
    if (i < 0) return 0;
    const int level = store_.users[static_cast<std::size_t>(i)].level;
    return (level < 1 || level > 4) ? 4 : level;
}

int UserAdmin::newUser() {
    const int count = static_cast<int>(names().size());
    // Counts used entries, not slots; while the count is below the table size a free entry exists,
    // so the search below finds one.
    if (count >= user_format::kEntries) {
        ctx_.ui.showMessage(QStringLiteral("Es sind max. 20 Benutzer möglich !"));
        return -1;
    }
    const auto answer = ctx_.ui.askText(QStringLiteral("Neuer Benutzer"), QStringLiteral("Benutzername ?"),
                                        QStringLiteral("Benutzer") + QString::number(count + 1));
    // A cancelled or empty answer adds nothing.
    if (!answer || answer->isEmpty()) return -1;
    if (answer->contains(' ') || answer->contains('|')) {
        ctx_.ui.showMessage(QStringLiteral("Sonder-und Leerzeichen sind nicht erlaubt !"));
        return -1;
    }
    // The first free entry (a table from disk may have gaps between used entries).
    int slot = -1;
    for (int i = 0; i < user_format::kEntries; ++i) {
        if (!store_.users[static_cast<std::size_t>(i)].used()) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return -1;
    UserEntry& u = store_.users[static_cast<std::size_t>(slot)];
    // The name is cut to the record's capacity in CP1252 bytes. A new user starts at level 4 with
    // the configured default password, scrambled; a default that cannot be scrambled leaves the
    // password empty.
    u.name = toCp1252(*answer).left(user_format::kNameCapacity);
    u.level = 4;
    u.password = ScramblePassword(store_.settings.defaultPasswordPlain)
                     .value_or(QByteArray())
                     .left(user_format::kPasswordCapacity);
    // The list row of the filled entry: the used entries before it.
    int row = 0;
    // Example: entries 0, 1 and 3 used and entry 2 filled now: two used entries lie before it, so
    // the new user is row 2 and the user of entry 3 moves to row 3.
    for (int i = 0; i < slot; ++i) {
        if (store_.users[static_cast<std::size_t>(i)].used()) ++row;
    }
    return row;
}

bool UserAdmin::deleteUser(int row) {
    const int i = tableIndex(row);
    if (i < 0) return false;
    const QString name = fromCp1252(store_.users[static_cast<std::size_t>(i)].name);
    if (!ctx_.ui.askYesNo(QStringLiteral("Benutzer > ") + name + QStringLiteral(" < wirklich löschen ?"), false))
        return false;
    // Every later entry moves down one place, unused ones included, and the last entry is cleared;
    // the remaining users keep their relative order.
    for (int k = i; k + 1 < user_format::kEntries; ++k) {
        store_.users[static_cast<std::size_t>(k)] = store_.users[static_cast<std::size_t>(k + 1)];
    }
    store_.users[user_format::kEntries - 1] = UserEntry{};
    return true;
}

bool UserAdmin::changePassword(int row) {
    const int i = tableIndex(row);
    if (i < 0) return false;
    const auto answer =
        ctx_.ui.askText(QStringLiteral("Kennwort ändern"), QStringLiteral("Neues Kennwort ?"), QString());
    if (!answer) {
        ctx_.ui.showMessage(QStringLiteral("Passwort nicht geändert."));
        return false;
    }
    // Cancel and answers shorter than two characters leave the stored password as it was.
    if (answer->size() < 2) {
        ctx_.ui.showMessage(QStringLiteral("Das Kennwort muß mindestens zwei Zeichen lang sein !"));
        return false;
    }
    QByteArray stored;
    const QByteArray typed = toCp1252(*answer);
    // Compared as CP1252 bytes, so only an exact match, case included, is kept unscrambled.
    if (typed == store_.settings.maintenanceCode) {
        stored = typed;  // the maintenance code is kept as typed
    } else {
        // Checked character by character as typed: "ß" has no single upper-case letter
        // (QString::toUpper would make it "SS").
        for (const QChar typedChar : *answer) {
            // Each character is upper-cased on its own, so lower-case letters pass, while 'ß'
            // stays 'ß' and is rejected.
            const QChar c = typedChar.toUpper();
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
                ctx_.ui.showMessage(QStringLiteral("Nur die Zeichen A..Z und 0..9 sind erlaubt !"));
                return false;
            }
        }
        // Example: "ab1" becomes "AB1" and is stored as the bytes 48, 50 and 34, each code minus
        // 18 plus its 1-based position.
        stored = ScramblePassword(answer->toUpper().toLatin1()).value_or(QByteArray());
    }
    store_.users[static_cast<std::size_t>(i)].password = stored.left(user_format::kPasswordCapacity);
    // The new password itself is never shown.
    ctx_.ui.showMessage(QStringLiteral("Passwort in < ") + QString(answer->size(), '*') +
                        QStringLiteral(" > geändert."));
    return true;
}

void UserAdmin::setLevel(int row, int item) {
    const int i = tableIndex(row);
    if (i < 0) return;
    // Stored as one byte; only items 1..4 keep their value.
    store_.users[static_cast<std::size_t>(i)].level = static_cast<std::uint8_t>((item >= 1 && item <= 4) ? item : 4);
}

void UserAdmin::close() {
    if (names().size() > user_format::kEntries) ctx_.log.LogLine(QStringLiteral("Zu viele Benutzer !"));
    // Written even when nothing changed; saveUsers logs a failed write, and the edits then remain
    // only in memory.
    store_.saveUsers(ctx_);
}

QStringList RightsAdmin::names() const {
    QStringList out;
    for (const RightEntry& r : store_.rights) {
        // Stops at the first empty name, so a named slot after an empty one is not listed.
        if (r.name.isEmpty()) break;
        out << fromCp1252(r.name);
    }
    return out;
}

int RightsAdmin::shownLevel(int slot) const {
    // Slots outside the table and stored levels outside 1..4 both show 1.
    if (slot < 0 || slot >= user_format::kEntries) return 1;
    const int level = store_.rights[static_cast<std::size_t>(slot)].level;
    return (level < 1 || level > 4) ? 1 : level;
}

void RightsAdmin::setLevel(int slot, int level) {
    // An invalid slot or level is ignored and the stored level stays.
    if (slot < 0 || slot >= user_format::kEntries || level < 1 || level > 4) return;
    store_.rights[static_cast<std::size_t>(slot)].level = static_cast<std::uint8_t>(level);
}

void RightsAdmin::close() {
    store_.saveRights(ctx_);
    // Sent after the write; with no workstation connected nothing is sent.
    if (ctx_.connectedClients() > 0) ctx_.sendBroadcast(QStringLiteral("Rechte"), 2);
}

}  // namespace karstell
