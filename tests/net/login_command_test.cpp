/*
 * Tests the login command (PP) through a fake session: each request carries the user name in the
 * header and the scrambled password as data, and the reply's status, name field and data are
 * checked together with the session's login state and level. The fixture registers the command
 * against a user table with two entries, sends each request through FakeSession::run and collects
 * every frame the dispatcher sent in reply. Further cases cover wrong passwords, broken requests
 * that get no answer, and a new password appended after a 255 byte.
 */
#include "net/login_command.h"

#include "net/fake_session.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::FakeSession;
using test::requestBytes;
using test::SentFrame;

// The server compares against ScramblePassword output, so tests send the scrambled form; value()
// takes the scrambled bytes out of the result.
std::string scrambled(const char* plain) { return ScramblePassword(QByteArray(plain)).value().toStdString(); }

class LoginCommandTest : public ::testing::Test {
protected:
    // env is declared before dispatcher, so it is constructed first and env.ctx exists when the
    // dispatcher receives it.
    LoginCommandTest() : dispatcher(env.ctx) {
        registerLoginCommand(dispatcher, env.users);
        env.users.settings = {"@tarn", "BTB24"};
        env.users.users[0] = {"Meier", ScramblePassword("M1").value(), 1};
        env.users.users[3] = {"Nachtdienst", ScramblePassword("NACHT7").value(), 3};
    }

    // The frames the request sent back.
    std::vector<SentFrame> login(const std::string& name, const std::string& data,
                                 std::optional<double> checksum = std::nullopt) {
        const std::size_t before = session.sent.size();
        // Without a checksum the request carries the byte sum of its data; passing one lets a test
        // send a mismatching checksum.
        EXPECT_TRUE(session.run(dispatcher, test::requestBytes({"@_ANL1", "15.03.2024", "PP", name, data, checksum})));
        std::vector<SentFrame> out;
        for (std::size_t i = before; i < session.sent.size(); ++i) out.push_back(session.frame(i));
        return out;
    }
    bool logged(const QString& text) const { return env.log.contains(text); }

    test::TestEnv env;
    Dispatcher dispatcher;
    FakeSession session;
};

TEST_F(LoginCommandTest, NameMatchesAsStoredOrInOneCase) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"Nachtdienst", true},
                 {"nachtdienst", true},
                 {"NACHTDIENST", true},
                 {"NachtDienst", false},
                 {"Unbekannt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = login(c.name, scrambled("NACHT7"));
        ASSERT_EQ(frames.size(), 1u);
        const SentFrame& f = frames[0];
        EXPECT_EQ(f.header.command, "PP");
        // A good login answers OK with one data byte holding the user level, 3 here, and a
        // checksum equal to that byte's value; a failure answers NO with no data.
        EXPECT_EQ(f.header.status, c.ok ? "OK" : "NO");
        EXPECT_EQ(f.header.name, c.ok ? "OK" : "Fehler");
        EXPECT_EQ(session.LoggedIn, c.ok);
        if (c.ok) {
            EXPECT_EQ(f.header.length, "00000001");
            EXPECT_EQ(f.data, QByteArray(1, '\x03'));
            EXPECT_EQ(f.header.checksum, 3.0);
            EXPECT_EQ(session.UserLevel, 3);
        } else {
            EXPECT_EQ(f.header.length, "00000000");
            EXPECT_EQ(session.UserLevel, 0);
            EXPECT_TRUE(logged(QStringLiteral("Anmeldung für > ") + c.name + QStringLiteral(" < fehlgeschlagen !")));
        }
    }
    EXPECT_TRUE(logged("Nachtdienst meldet sich an....."));
    EXPECT_TRUE(logged("Benutzer-Attribut = 3"));
}

TEST_F(LoginCommandTest, WrongPasswordFailsAndForgetsAnEarlierLogin) {
    ASSERT_EQ(login("Meier", scrambled("M1")).at(0).header.status, "OK");
    EXPECT_TRUE(session.LoggedIn);
    // A failed attempt clears LoggedIn even when the session was logged in before it.
    EXPECT_EQ(login("Meier", scrambled("m1")).at(0).header.status, "NO");
    EXPECT_FALSE(session.LoggedIn);
    // The plain password is not what the server compares.
    EXPECT_EQ(login("Meier", "M1").at(0).header.status, "NO");
}

TEST_F(LoginCommandTest, BrokenRequestsGetNoAnswer) {
    // 1.0 is not the byte sum of the scrambled password, and empty data is refused; neither
    // request gets a reply frame.
    EXPECT_TRUE(login("Meier", scrambled("M1"), 1.0).empty());
    EXPECT_TRUE(logged("Passwort : Checksumme falsch !"));
    EXPECT_TRUE(login("Meier", "").empty());
    EXPECT_TRUE(logged("Fehler bei Passwortübergabe. BinDataLen < 1 !"));
    EXPECT_FALSE(logged("Meier meldet sich an"));
    EXPECT_FALSE(session.LoggedIn);
}

TEST_F(LoginCommandTest, NewPasswordAfterByte255ReplacesTheStoredOne) {
    // The data is the old scrambled password, a 0xFF byte, then the new one; the lower-case name
    // still matches the stored entry, whose level 1 comes back as data.
    const auto frames = login("meier", scrambled("M1") + '\xFF' + scrambled("NEU22"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.status, "OK");
    EXPECT_EQ(frames[0].data, QByteArray(1, '\x01'));
    EXPECT_EQ(env.users.users[0].password, ScramblePassword("NEU22").value());
    EXPECT_EQ(login("Meier", scrambled("M1")).at(0).header.status, "NO");
    EXPECT_EQ(login("Meier", scrambled("NEU22")).at(0).header.status, "OK");
    // Neither password reaches the log.
    for (const QString& line : env.log.history()) {
        EXPECT_FALSE(line.contains("NEU22") || line.contains("M1")) << line.toStdString();
    }
}

}  // namespace
}  // namespace karstell
