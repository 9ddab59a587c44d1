/*
 * Tests for the user and rights files and for login: the password scrambling, the fixed-size
 * records of USER.TGB and RECHTE.TGB, the repair of the rights table on load, name and password
 * checks in LoginUser, and the file permissions of the stored passwords. LoginTest gives each test
 * two users in a fresh TestEnv; the stores work on that environment's temporary directory.
 */
#include "users/user_tables.h"
#include "support/test_env.h"
#include "users/user_admin.h"

#include <QFile>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::TestEnv;

QByteArray scrambled(const char* plain) { return ScramblePassword(QByteArray(plain)).value(); }

TEST(Scramble, ShiftsEachCodeByItsPosition) {
    EXPECT_EQ(ScramblePassword("AB1"), QByteArray("\x30\x32\x22"));  // 65-17, 66-16, 49-15
    EXPECT_EQ(UnscramblePassword("\x30\x32\x22"), QByteArray("AB1"));
    EXPECT_FALSE(ScramblePassword(QByteArray("\x05")).has_value());  // below 0
    // A 40-byte password comes back as 30 bytes, so longer input is cut to 30.
    EXPECT_EQ(ScramblePassword(QByteArray(40, 'A'))->size(), 30);
}

TEST(UserFiles, RoundTripTwentyFixedRecords) {
    UserTable users;
    users[0] = {"Nachtdienst", scrambled("AB1"), 2};
    users[19] = {QByteArray(25, 'x'), scrambled("GEHEIM"), 4};
    const QByteArray bytes = encodeUsers(users);
    // Twenty records of 43 bytes, always written, used or not; byte 42 is the last byte of the
    // first record and holds its level, 2.
    ASSERT_EQ(bytes.size(), 20 * 43);
    EXPECT_EQ(bytes.mid(0, 12), QByteArray("\x0BNachtdienst"));
    EXPECT_EQ(static_cast<int>(bytes[42]), 2);
    const UserTable back = decodeUsers(bytes);
    EXPECT_EQ(back[0].name, "Nachtdienst");
    EXPECT_EQ(back[0].password, scrambled("AB1"));
    // The 25-byte name comes back as 20 bytes, so names are cut to 20.
    EXPECT_EQ(back[19].name, QByteArray(20, 'x'));
    // Slot 5 was never set, so it reads back as unused.
    EXPECT_FALSE(back[5].used());
}

TEST(UserFiles, RightsAreRepairedToTheKnownFunctionsAndCreatedWhenMissing) {
    TestEnv env;
    UserStore store;
    // No RECHTE.TGB exists yet, so load logs that and writes a new one of 20 records of 32 bytes.
    store.load(env.ctx);
    EXPECT_TRUE(env.log.contains("*Info* : " + env.dir() + "RECHTE.TGB ist nicht vorhanden ...."));
    EXPECT_TRUE(env.log.contains("*Info* : ....und wurde neu erzeugt !"));
    QByteArray file = test::readFile(env.path("RECHTE.TGB"));
    ASSERT_EQ(file.size(), 20 * 32);
    EXPECT_EQ(file.mid(64, 18), QByteArray("\x11Grenzwerte \xE4ndern"));

    RightsTable rights = decodeRights(file);
    rights[1].level = 3;
    rights[2].name = "Etwas anderes";
    rights[2].level = 4;
    rights[12].name = "Neu";
    test::writeFile(env.path("RECHTE.TGB"), encodeRights(rights));
    // On reload, entry 1 keeps its changed level 3; entry 2, renamed, gets its known name back and
    // level 1; entry 12 loses its name.
    store.load(env.ctx);
    EXPECT_EQ(store.rights[1].level, 3);
    EXPECT_EQ(store.rights[2].name, QByteArray("Grenzwerte \xE4ndern"));
    EXPECT_EQ(store.rights[2].level, 1);
    EXPECT_TRUE(store.rights[12].name.isEmpty());
}

class LoginTest : public ::testing::Test {
protected:
    LoginTest() {
        store.users[0] = {"Klaus", scrambled("XY"), 1};
        store.users[1] = {"Nachtdienst", scrambled("AB1"), 3};
    }
    TestEnv env;
    UserStore store;
};

TEST_F(LoginTest, NamesMatchExactlyOrInOneCase) {
    struct Case {
        const char* name;
        bool ok;
    };
    // A name matches exactly, all lowercase or all uppercase; any other mix of cases fails.
    const Case cases[] = {{"Nachtdienst", true}, {"nachtdienst", true}, {"NACHTDIENST", true}, {"NachtDienst", false}};
    for (const Case& c : cases) {
        const LoginResult r = LoginUser(env.ctx, store, c.name, scrambled("AB1"));
        EXPECT_TRUE(r.replied);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.level, 3);
        }
    }
    EXPECT_TRUE(env.log.contains("Nachtdienst meldet sich an....."));
    EXPECT_TRUE(env.log.contains("Benutzer-Attribut = 3"));
    EXPECT_TRUE(env.log.contains("Anmeldung für > NachtDienst < fehlgeschlagen !"));
}

TEST_F(LoginTest, WrongPasswordFailsAndANewPasswordAfterByte255IsTaken) {
    EXPECT_FALSE(LoginUser(env.ctx, store, "Klaus", scrambled("XZ")).ok);
    EXPECT_FALSE(LoginUser(env.ctx, store, "Unbekannt", scrambled("XY")).ok);
    // After byte 0xFF comes a new password: the old one is checked, then the new one replaces it.
    const LoginResult r = LoginUser(env.ctx, store, "Klaus", scrambled("XY") + '\xFF' + scrambled("NEU7"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(store.users[0].password, scrambled("NEU7"));
    // Saved at once: a server started after a power failure knows the new one.
    UserStore restarted;
    restarted.load(env.ctx);
    EXPECT_EQ(restarted.users[0].name, QByteArray("Klaus"));
    EXPECT_EQ(restarted.users[0].password, scrambled("NEU7"));
    EXPECT_TRUE(LoginUser(env.ctx, store, "Klaus", scrambled("NEU7")).ok);
    // An empty new password never replaces the old one.
    EXPECT_TRUE(LoginUser(env.ctx, store, "Klaus", scrambled("NEU7") + '\xFF').ok);
    EXPECT_EQ(store.users[0].password, scrambled("NEU7"));
    // Empty password data gets no reply at all, only a log line.
    const LoginResult empty = LoginUser(env.ctx, store, "Klaus", QByteArray());
    EXPECT_FALSE(empty.replied);
    EXPECT_TRUE(env.log.contains("Fehler bei Passwortübergabe. BinDataLen < 1 !"));
    // The new password's text never appears in the log.
    for (const QString& line : env.log.history()) EXPECT_FALSE(line.contains("NEU7"));
}

}  // namespace
}  // namespace karstell

namespace karstell {
namespace {

// The user file holds the passwords in the form a login sends them.
TEST(UserFilePermissions, UserFileIsPrivateAndAReadableOneIsReported) {
    test::TestEnv env;
    UserStore store;
    store.users[0] = {"Klaus", ScramblePassword("XY").value(), 1};
    ASSERT_TRUE(store.saveUsers(env.ctx));
    // USER.TGB is saved readable and writable by its owner only, so loading it logs no warning.
    EXPECT_EQ(QFile::permissions(env.path("USER.TGB")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    store.load(env.ctx);
    EXPECT_FALSE(env.log.contains("ist für alle Benutzer lesbar"));

    test::writeFile(env.path("karstellserver.secrets.ini"), "[Benutzer]\r\n");
    // Adding ReadOther makes the secrets file readable by everyone, which the next load reports as
    // a warning.
    QFile::setPermissions(env.path("karstellserver.secrets.ini"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadUser | QFile::WriteUser);
    store.load(env.ctx);
    EXPECT_TRUE(
        env.log.contains("Warnung : " + env.path("karstellserver.secrets.ini") + " ist für alle Benutzer lesbar !"));
}

}  // namespace
}  // namespace karstell
