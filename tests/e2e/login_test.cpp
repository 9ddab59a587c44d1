// "PP" logins against the real server, with a USER.TGB written beforehand, and the login
// switch [TCP/IP] AnmeldungErforderlich=1.
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"
#include "users/user_tables.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using client::Connection;
using client::Frame;
using client::RequestFrame;
using test::ask;

// Slot 0 is Meier at level 1 and slot 1 is Nachtdienst at level 3. The tests check these levels
// through loginLevel, and the file is written before any server starts.
void writeUsers(const QString& dir) {
    UserTable users;
    users[0] = {"Meier", ScramblePassword("M1").value(), 1};
    users[1] = {"Nachtdienst", ScramblePassword("NACHT7").value(), 3};
    test::writeFile(dir + "/USER.TGB", encodeUsers(users));
}

// Builds a "PP" request for @_ANL1 on 15.03.2024, with an optional new password. When building
// fails, the failure is recorded and an empty Frame comes back, so checks fail on its fields
// rather than crashing.
Frame login(Connection& c, const std::string& name, const std::string& password,
            const std::optional<std::string>& newPassword = std::nullopt) {
    const auto request = client::loginRequest("@_ANL1", "15.03.2024", name, password, newPassword);
    EXPECT_TRUE(request.has_value());
    return request ? ask(c, *request) : Frame{};
}

class LoginE2E : public test::SharedServerTest<LoginE2E> {
protected:
    static void SetUpTestSuite() {
        test::makePlantDir(makeDataDir(), 1);
        writeUsers(dir_->path());
        // The switch is set before startServer, so the server runs with logins required from its
        // start.
        prepareServer().setIniValue("TCP/IP", "AnmeldungErforderlich", "1");
        startServer();
    }
};

// All-upper and all-lower names are accepted like the stored name, but the mixed "NachtDienst" is
// refused. The password must match its case exactly, and an unknown name is refused.
TEST_F(LoginE2E, NameCaseVariantsAndWrongPasswords) {
    Connection c = connect();
    const struct {
        const char* name;
        const char* password;
        bool ok;
    } cases[] = {
        {"Nachtdienst", "NACHT7", true},  {"nachtdienst", "NACHT7", true},  {"NACHTDIENST", "NACHT7", true},
        {"NachtDienst", "NACHT7", false}, {"Nachtdienst", "nacht7", false}, {"Niemand", "NACHT7", false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.name) + " / " + t.password);
        const Frame f = login(c, t.name, t.password);
        EXPECT_EQ(f.header.command, "PP");
        EXPECT_EQ(f.header.status, t.ok ? "OK" : "NO");
        EXPECT_EQ(f.header.name, t.ok ? "OK" : "Fehler");
        EXPECT_EQ(client::loginLevel(f), t.ok ? std::optional<int>(3) : std::nullopt);
        EXPECT_TRUE(f.checksumOk());
    }
    EXPECT_TRUE(server_->waitForLine("Anmeldung für > NachtDienst < fehlgeschlagen !"));

    // A wrong checksum gets no answer: the next reply is the one to the "DI" sent after it.
    auto bad = client::loginRequest("@_ANL1", "15.03.2024", "Meier", "M1", std::nullopt).value();
    // Only the checksum is spoiled after building, so the frame is otherwise a valid login.
    bad.checksum = 1.0;
    const int mark = server_->mark();
    std::string error;
    ASSERT_TRUE(c.send(bad, &error)) << error;
    EXPECT_TRUE(server_->waitForLine("Passwort : Checksumme falsch !", 5000, mark));
    // A "DI" reply as the next frame proves no answer was queued for the bad frame.
    EXPECT_EQ(ask(c, {"@_ANL1", "15.03.2024", "DI", {}, {}, {}, {}}).header.command, "DI");
    // The secret never reaches the log.
    for (const QString& line : server_->lines()) EXPECT_FALSE(line.contains("NACHT7")) << line.toStdString();
}

TEST_F(LoginE2E, WritesNeedALoginWhenTheServerAsksForIt) {
    Connection c = connect();
    const RequestFrame note{"@_ANL1", "15.03.2024", "WX", "NOTIZ.TXT", "Schicht", {}, {}};
    const int mark = server_->mark();
    const Frame refused = ask(c, note);
    EXPECT_EQ(refused.header.status, "NO");
    // The refusal is logged with the PC's address, and the missing file shows nothing reached the
    // disk.
    EXPECT_TRUE(server_->waitForLine("Befehl WX abgewiesen : PC 127.0.0.1/", 5000, mark));
    EXPECT_FALSE(QFile::exists(dir_->path() + "/@_ANL1/NOTIZ.TXT"));
    // Reading needs no login.
    EXPECT_EQ(ask(c, {"@_ANL1", "15.03.2024", "DI", {}, {}, {}, {}}).header.command, "DI");

    ASSERT_EQ(login(c, "Meier", "M1").header.status, "OK");
    EXPECT_EQ(ask(c, note).header.status, "OK");
    EXPECT_EQ(test::readFile(dir_->path() + "/@_ANL1/NOTIZ.TXT"), "Schicht");

    // A failed login later takes the permission back.
    EXPECT_EQ(login(c, "Meier", "FALSCH").header.status, "NO");
    // The earlier successful login no longer counts once a later one fails.
    EXPECT_EQ(ask(c, note).header.status, "NO");
}

TEST_F(LoginE2E, TheSwitchIsAnnouncedAndShownInTheConfiguration) {
    // The announcement appears exactly once, at startup.
    EXPECT_EQ(server_->countLines("*Info* : Schreibende Befehle nur nach Anmeldung (AnmeldungErforderlich=1)."), 1);
    EXPECT_TRUE(test::readFile(dir_->path() + "/karstellserver.ini").contains("AnmeldungErforderlich=1\r\n"));
}

TEST(LoginPasswordChangeE2E, NewPasswordAfterByte255IsKeptAtShutdown) {
    QTemporaryDir dir;
    writeUsers(dir.path());
    test::ServerProcess server(dir.path());
    ASSERT_TRUE(server.start()) << server.lines().join('\n').toStdString();
    // Off by default, and written back so that the operator sees the key.
    EXPECT_TRUE(test::readFile(dir.path() + "/karstellserver.ini").contains("AnmeldungErforderlich=0\r\n"));
    {
        Connection c = test::connectTo(server);
        // "MEIER" matches the stored "Meier". The new password replaces M1 at once, as the next
        // two logins show.
        const Frame f = login(c, "MEIER", "M1", std::string("NEU22"));
        EXPECT_EQ(f.header.status, "OK");
        EXPECT_EQ(client::loginLevel(f), std::optional<int>(1));
        EXPECT_EQ(login(c, "Meier", "M1").header.status, "NO");
        EXPECT_EQ(login(c, "Meier", "NEU22").header.status, "OK");
    }
    // USER.TGB is read only after the server has stopped, where the new password must appear while
    // slot 1 keeps its own.
    ASSERT_TRUE(server.stop());
    const UserTable users = decodeUsers(test::readFile(dir.path() + "/USER.TGB"));
    EXPECT_EQ(users[0].name, "Meier");
    EXPECT_EQ(users[0].password, ScramblePassword("NEU22").value());
    EXPECT_EQ(users[1].password, ScramblePassword("NACHT7").value());
}

}  // namespace
}  // namespace karstell
