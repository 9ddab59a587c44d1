/*
 * Loads, holds and writes the user table (USER.TGB) and the rights table (RECHTE.TGB), both
 * fixed-size records whose strings are a length byte followed by the text. load reads the secrets
 * file first, then the users, then the rights, which it recreates from the built-in function list
 * when missing and resets slot by slot where a stored name differs. saveUsers and saveRights
 * rewrite a file whole through writeFileAtomic. Passwords are kept as ScramblePassword's
 * position-shifted bytes; LoginUser compares received bytes with them unchanged and can store a
 * new password sent after a 0xFF byte.
 */
#include "users/user_tables.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/ini_file.h"
#include "base/log_text.h"
#include "base/server_context.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace karstell {
namespace {

// Names of the first ten rights slots; load keeps a stored slot only when its name matches the one
// at the same position here, so a name's position decides which right it is.
constexpr const char* kDefaultFunctions[] = {
    "Monatsprotokoll speichern",      "Jahresbericht speichern", "Grenzwerte ändern", "Monatsprotokoll einstellen",
    "Parameter-Indizes einstellen",   "Messwerte eingeben",      "Schnelleingabe",    "OTX-Werte eingeben",
    "Mit externen Servern verbinden", "Online-Daten abrufen",
};

// Defaults of the user secrets; an installation sets its own in the secrets file.
constexpr const char* kDefaultMaintenanceCode = "@tarn";
constexpr const char* kDefaultNewUserPassword = "BTB24";
constexpr const char* kDefaultLockPassword = "klammer";

// Writes the length byte at offset and the text after it, cut to capacity; the rest of the field
// keeps what the caller put there, zeros in the encoders.
void putString(QByteArray& out, int offset, const QByteArray& text, int capacity) {
    const QByteArray t = text.left(capacity);
    out[offset] = static_cast<char>(t.size());
    for (int i = 0; i < t.size(); ++i) out[offset + 1 + i] = t[i];
}

// Clamps the stored length byte to capacity, so a damaged length reads at most capacity bytes; mid
// returns fewer when the data ends early.
QByteArray getString(const QByteArray& in, int offset, int capacity) {
    const int len = std::min(static_cast<int>(static_cast<unsigned char>(in[offset])), capacity);
    return in.mid(offset + 1, len);
}

QString tableDir(const ServerContext& ctx) { return ctx.config.startDir; }

}  // namespace

// Every value other than 1..3, 0 and 4 included, gets the last name.
QString levelName(int level) {
    switch (level) {
        case 1:
            return QStringLiteral("Systemverwalter");
        case 2:
            return QStringLiteral("Abwassermeister");
        case 3:
            return QStringLiteral("Facharbeiter");
        default:
            return QStringLiteral("Besucher");
    }
}

// Adds the 1-based position minus 18 to each byte and takes at most 30 bytes, so 'A' (65) at
// position 1 becomes 48. A result outside 0..255 fails the whole password: byte 16 at position 1
// gives -1, byte 255 at position 30 gives 267.
std::optional<QByteArray> ScramblePassword(const QByteArray& plain) {
    QByteArray out;
    const int n = std::min(static_cast<int>(plain.size()), 30);
    for (int i = 1; i <= n; ++i) {
        const int code = static_cast<unsigned char>(plain[i - 1]) - 18 + i;
        if (code < 0 || code > 255) return std::nullopt;
        out.append(static_cast<char>(code));
    }
    return out;
}

// Reverses ScramblePassword for any length: 48 at position 1 gives back 65. A byte that would
// leave 0..255 fails the whole result, for example 0 at position 19 gives -1.
std::optional<QByteArray> UnscramblePassword(const QByteArray& scrambled) {
    QByteArray out;
    for (int i = 1; i <= scrambled.size(); ++i) {
        const int code = static_cast<unsigned char>(scrambled[i - 1]) - i + 18;
        if (code < 0 || code > 255) return std::nullopt;
        out.append(static_cast<char>(code));
    }
    return out;
}

RightsTable defaultRights() {
    RightsTable rights;
    for (int i = 0; i < 10; ++i)
        rights[static_cast<std::size_t>(i)].name = toCp1252(QString::fromUtf8(kDefaultFunctions[i]));
    // Every slot, named or not, starts at level 1.
    for (RightEntry& r : rights) r.level = 1;
    return rights;
}

QByteArray encodeUsers(const UserTable& users) {
    // Zero-filled, so unused text bytes and unused entries are written as zeros; each record holds
    // the name at its start, the password at offset 21 and the level at offset 42.
    QByteArray out(user_format::kEntries * user_format::kUserRecordSize, '\0');
    for (int i = 0; i < user_format::kEntries; ++i) {
        const UserEntry& u = users[static_cast<std::size_t>(i)];
        const int base = i * user_format::kUserRecordSize;
        putString(out, base, u.name, user_format::kNameCapacity);
        putString(out, base + 21, u.password, user_format::kPasswordCapacity);
        out[base + 42] = static_cast<char>(u.level);
    }
    return out;
}

UserTable decodeUsers(const QByteArray& bytes) {
    UserTable users;
    for (int i = 0; i < user_format::kEntries; ++i) {
        const int base = i * user_format::kUserRecordSize;
        // A short file stops decoding at the first incomplete record; the later entries stay
        // default-constructed.
        if (base + user_format::kUserRecordSize > bytes.size()) break;
        UserEntry& u = users[static_cast<std::size_t>(i)];
        u.name = getString(bytes, base, user_format::kNameCapacity);
        u.password = getString(bytes, base + 21, user_format::kPasswordCapacity);
        u.level = static_cast<std::uint8_t>(bytes[base + 42]);
    }
    return users;
}

QByteArray encodeRights(const RightsTable& rights) {
    QByteArray out(user_format::kEntries * user_format::kRightRecordSize, '\0');
    for (int i = 0; i < user_format::kEntries; ++i) {
        const RightEntry& r = rights[static_cast<std::size_t>(i)];
        const int base = i * user_format::kRightRecordSize;
        putString(out, base, r.name, user_format::kFunctionCapacity);
        out[base + 31] = static_cast<char>(r.level);
    }
    return out;
}

RightsTable decodeRights(const QByteArray& bytes) {
    RightsTable rights;
    for (int i = 0; i < user_format::kEntries; ++i) {
        const int base = i * user_format::kRightRecordSize;
        RightEntry& r = rights[static_cast<std::size_t>(i)];
        // An incomplete record becomes an empty entry; in the first ten slots load then replaces
        // it with the default.
        if (base + user_format::kRightRecordSize > bytes.size()) {
            r = RightEntry{};
            continue;
        }
        r.name = getString(bytes, base, user_format::kFunctionCapacity);
        r.level = static_cast<std::uint8_t>(bytes[base + 31]);
    }
    return rights;
}

void UserStore::load(ServerContext& ctx) {
    // Only a warning: a file readable by others is still used, and a file that does not exist
    // fails stat and is skipped.
    for (const QString& name : {QStringLiteral("USER.TGB"), QString::fromLatin1(kSecretsFileName)}) {
        const QString path = resolveCaseInsensitive(tableDir(ctx), name);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IROTH) != 0) {
            ctx.log.LogLine(QStringLiteral("Warnung : ") + path +
                            QStringLiteral(" ist für alle Benutzer lesbar ! Rechte auf 0600 setzen (chmod 600)."));
        }
    }
    {
        // Kept as CP1252 bytes, so changePassword can compare the maintenance code with the typed
        // bytes and newUser can scramble the default password directly.
        IniFile secrets(joinPath(tableDir(ctx), QString::fromLatin1(kSecretsFileName)));
        settings.maintenanceCode = toCp1252(secrets.readString(
            QStringLiteral("Benutzer"), QStringLiteral("Wartungscode"), QString::fromLatin1(kDefaultMaintenanceCode)));
        settings.defaultPasswordPlain =
            toCp1252(secrets.readString(QStringLiteral("Benutzer"), QStringLiteral("Standardkennwort"),
                                        QString::fromLatin1(kDefaultNewUserPassword)));
        lockPassword = toCp1252(secrets.readString(QStringLiteral("Benutzer"), QStringLiteral("Sperrkennwort"),
                                                   QString::fromLatin1(kDefaultLockPassword)));
    }
    // Reset first, so a missing or unreadable USER.TGB leaves no users rather than the previous
    // table.
    users = UserTable{};
    QFile userFile(resolveCaseInsensitive(tableDir(ctx), QStringLiteral("USER.TGB")));
    if (userFile.open(QIODevice::ReadOnly)) users = decodeUsers(userFile.readAll());

    const RightsTable defaults = defaultRights();
    const QString rightsPath = resolveCaseInsensitive(tableDir(ctx), QStringLiteral("RECHTE.TGB"));
    QFile rightsFile(rightsPath);
    if (QFileInfo::exists(rightsPath) && rightsFile.open(QIODevice::ReadOnly)) {
        rights = decodeRights(rightsFile.readAll());
        // Only the levels of the known functions survive.
        for (int i = 0; i < user_format::kEntries; ++i) {
            RightEntry& r = rights[static_cast<std::size_t>(i)];
            // A stored slot survives only when its name equals the default at the same position;
            // otherwise name and level revert, so a renamed or moved function loses its level.
            // Past the tenth slot the default name is empty, so only empty slots keep their stored
            // level there.
            if (r.name != defaults[static_cast<std::size_t>(i)].name) r = defaults[static_cast<std::size_t>(i)];
        }
    } else {
        // A missing or unreadable file is replaced by the defaults and written at once.
        ctx.log.LogInfo(tableDir(ctx) + QStringLiteral("RECHTE.TGB ist nicht vorhanden ...."));
        rights = defaults;
        if (saveRights(ctx)) ctx.log.LogInfo(QStringLiteral("....und wurde neu erzeugt !"));
    }
}

bool UserStore::saveUsers(ServerContext& ctx) const {
    const QString path = resolveCaseInsensitive(tableDir(ctx), QStringLiteral("USER.TGB"));
    // The passwords: for the server's user only.
    if (writeFileAtomic(path, encodeUsers(users), nullptr, kPrivateFileMode)) return true;
    ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von ") + path);
    return false;
}

bool UserStore::saveRights(ServerContext& ctx) const {
    const QString path = resolveCaseInsensitive(tableDir(ctx), QStringLiteral("RECHTE.TGB"));
    // Written with the default file mode; only USER.TGB gets the private mode.
    if (writeFileAtomic(path, encodeRights(rights))) return true;
    ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von ") + path);
    return false;
}

int UserStore::userCount() const {
    int n = 0;
    for (const UserEntry& u : users) n += u.used() ? 1 : 0;
    return n;
}

LoginResult LoginUser(ServerContext& ctx, UserStore& store, const QByteArray& userName, const QByteArray& data,
                      bool logFailure) {
    LoginResult result;
    // Empty data gets no reply (replied stays false); any other data is answered, whether the
    // login succeeds or not.
    if (data.size() < 1) {
        ctx.log.LogLine(QStringLiteral("Fehler bei Passwortübergabe. BinDataLen < 1 !"));
        return result;
    }
    result.replied = true;
    QByteArray password = data;
    QByteArray newPassword;
    bool change = false;
    // The bytes before the first 0xFF are the password; up to 30 bytes after it are the new
    // password.
    const qsizetype mark = data.indexOf('\xFF');
    if (mark >= 0) {
        password = data.left(mark);
        newPassword = data.mid(mark + 1).left(30);
        // An empty new password would lock the user out: only a real one replaces it.
        change = !newPassword.isEmpty();
    }
    const QString name = fromCp1252(userName);
    UserEntry* found = nullptr;
    for (UserEntry& u : store.users) {
        if (!u.used()) continue;
        const QString stored = fromCp1252(u.name);
        // Accepts the name as stored or the all-lower or all-upper form of the stored name: stored
        // "Pumpe" matches "Pumpe", "pumpe" and "PUMPE" but not "pUMPE". The first used entry that
        // matches is taken.
        if (stored == name || stored.toLower() == name || stored.toUpper() == name) {
            found = &u;
            break;
        }
    }
    // Compared byte for byte with the stored bytes, so the password must arrive in the stored,
    // scrambled form; an unknown name and a wrong password fail alike.
    if (!found || found->password != password) {
        if (logFailure) {
            ctx.log.LogLine(logSafe(name) + QStringLiteral(" meldet sich an....."));
            ctx.log.LogLine(QStringLiteral("Anmeldung für > ") + logSafe(name) + QStringLiteral(" < fehlgeschlagen !"));
        }
        return result;
    }
    ctx.log.LogLine(logSafe(name) + QStringLiteral(" meldet sich an....."));
    ctx.log.LogLine(QStringLiteral("Benutzer-Attribut = ") + QString::number(found->level));
    result.ok = true;
    result.level = found->level;
    if (change) {
        // Stored as received, not scrambled here, and cut to the record's capacity.
        found->password = newPassword.left(user_format::kPasswordCapacity);
        // On disk at once, not only at close: a power failure must not bring the old one back.
        // Should that fail (logged), the new one holds in memory and is written again at close.
        store.saveUsers(ctx);
    }
    return result;
}

}  // namespace karstell
