// The users (USER.TGB) and rights (RECHTE.TGB) of the diary installation: 20 fixed records
// each, kept in memory for the whole run and rewritten whole. The server checks no rights
// itself; it only serves the tables to the operator dialogs and answers logins.
//
// USER.TGB: 43-byte records: name (length byte + 20), scrambled password (length byte +
// 20), level byte. RECHTE.TGB: 32-byte records: function name (length byte + 30), level.
// Text is Windows-1252; records are written byte by byte, never as structs.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace karstell {

class ServerContext;

namespace user_format {
inline constexpr int kEntries = 20;
inline constexpr int kUserRecordSize = 43;
inline constexpr int kNameCapacity = 20;
inline constexpr int kPasswordCapacity = 20;
inline constexpr int kRightRecordSize = 32;
inline constexpr int kFunctionCapacity = 30;
static_assert(1 + kNameCapacity + 1 + kPasswordCapacity + 1 == kUserRecordSize);
static_assert(1 + kFunctionCapacity + 1 == kRightRecordSize);
}  // namespace user_format

// User levels: 1 Systemverwalter .. 4 Besucher; 0 = not set.
QString levelName(int level);

struct UserEntry {
    QByteArray name;      // Windows-1252, empty = free entry
    QByteArray password;  // scrambled form
    std::uint8_t level = 0;
    bool used() const { return !name.isEmpty(); }
};

struct RightEntry {
    QByteArray name;  // Windows-1252, empty = unused slot
    std::uint8_t level = 1;
};

using UserTable = std::array<UserEntry, user_format::kEntries>;
using RightsTable = std::array<RightEntry, user_format::kEntries>;

// Scrambles the first (at most 30) characters: code - 18 + position (1-based). Nothing
// when a code would leave 0..255.
std::optional<QByteArray> ScramblePassword(const QByteArray& plain);
std::optional<QByteArray> UnscramblePassword(const QByteArray& scrambled);

// The built-in function names of slots 1..10.
RightsTable defaultRights();

QByteArray encodeUsers(const UserTable& users);
UserTable decodeUsers(const QByteArray& bytes);  // short files leave the rest free
QByteArray encodeRights(const RightsTable& rights);
RightsTable decodeRights(const QByteArray& bytes);

// The file in the data base directory that holds the user secrets (read only by the
// server, never served to workstations).
inline constexpr char kSecretsFileName[] = "karstellserver.secrets.ini";

// The secrets around the users, read from the server's settings (never logged).
struct UserSettings {
    QByteArray maintenanceCode;       // stored unscrambled when typed as a password
    QByteArray defaultPasswordPlain;  // given to new users (stored scrambled)
};

// The user and rights tables of the running server.
class UserStore {
public:
    UserTable users;
    RightsTable rights = defaultRights();
    UserSettings settings;
    // Confirms the locking of days (TFo_Sperren); [Benutzer] Sperrkennwort of the secrets
    // file, never logged. Kept beside the settings so that their layout stays as it is.
    QByteArray lockPassword;

    // Start: USER.TGB (missing = all free) and RECHTE.TGB (missing = defaults, written;
    // slots whose name differs from the built-in one are reset to it with level 1).
    void load(ServerContext& ctx);
    bool saveUsers(ServerContext& ctx) const;
    bool saveRights(ServerContext& ctx) const;

    int userCount() const;
};

struct LoginResult {
    bool replied = false;  // false: malformed request, nothing is sent back
    bool ok = false;
    std::uint8_t level = 0;
};

// "PP": `data` is the scrambled password, optionally followed by byte 255 and a new
// scrambled password; the checksum was verified by the caller. A failure is logged only with
// `logFailure` (otherwise the caller reports it).
LoginResult LoginUser(ServerContext& ctx, UserStore& store, const QByteArray& userName, const QByteArray& data,
                      bool logFailure = true);

}  // namespace karstell
