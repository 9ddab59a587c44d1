// The administration channel in process: a real socket in a temporary data directory, the
// commands run on the test's context.
#include "control/control_server.h"

#include "acquisition/acquisition.h"
#include "base/cp1252.h"
#include "base/ini_file.h"
#include "base/server_config.h"
#include "diary/parameter_entry.h"
#include "net/tcp_server.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace karstell {
namespace {

// Fixture that builds the ControlServer over the test environment with real TCP server and
// acquisition objects, and records every stop mode the server hands to its callback.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.config.port = 0;
        for (const char* name : {"Erster", "Zweiter"}) {
            // Writing at index userCount() only appends because naming an entry counts it; the
            // deletion test relies on SetUp leaving exactly two users.
            UserEntry& u = env.users.users[static_cast<std::size_t>(env.users.userCount())];
            u.name = name;
            u.level = 3;
        }
    }

    // Created on first use, so a test can prepare files, config and flags before the server
    // exists.
    ControlServer& server() {
        if (!server_) {
            server_ = std::make_unique<ControlServer>(AdminDeps{env.ctx, env.plants, env.params, env.users, tcp,
                                                                acquisition, [] {},
                                                                [this](bool now) {
                                                                    stops.push_back(now);
                                                                    // onStop lets a test act on a stop in addition to
                                                                    // the recording.
                                                                    if (onStop) onStop(now);
                                                                }});
        }
        return *server_;
    }

    // Sends one request line and collects the events up to the result.
    std::vector<QJsonObject> ask(QLocalSocket& socket, const QByteArray& line) {
        // Flushing sends the request before polling begins.
        socket.write(line);
        socket.flush();
        std::vector<QJsonObject> events;
        // A fresh reader per request: lines arriving after the result in the same read are dropped
        // with it.
        LineReader reader;
        QElapsedTimer timer;
        timer.start();
        // The server runs on this thread, so it only progresses while events are processed here,
        // in 10 ms slices for up to 5 s.
        while (timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            reader.append(socket.readAll());
            while (auto reply = reader.nextLine()) {
                events.push_back(QJsonDocument::fromJson(*reply).object());
                // Any events before the result are kept; the result is always the last element
                // returned.
                if (events.back().value("event").toString() == "result") return events;
            }
        }
        // A timeout fails the test but still returns what arrived.
        ADD_FAILURE() << "no result for " << line.toStdString();
        return events;
    }
    QJsonObject result(QLocalSocket& socket, const QJsonObject& request) {
        const auto events = ask(socket, encodeLine(request));
        // An empty object on timeout lets callers' value() lookups fall back to defaults.
        return events.empty() ? QJsonObject{} : events.back();
    }
    bool connectTo(QLocalSocket& socket) {
        socket.connectToServer(server().socketPath());
        // Waits up to 100 × 10 ms for the connection.
        for (int i = 0; i < 100 && socket.state() != QLocalSocket::ConnectedState; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return socket.state() == QLocalSocket::ConnectedState;
    }

    test::TestEnv env;
    TcpServer tcp{env.ctx};
    Acquisition acquisition{env.ctx, env.params};
    std::unique_ptr<ControlServer> server_;
    std::vector<bool> stops;  // the stop requests the server passed on
    std::function<void(bool)> onStop;
};

TEST_F(ControlServerTest, ReplacesAStaleSocketFileAndListensOwnerOnly) {
    const QString path = env.dir() + QString::fromLatin1(kControlSocketFileName);
    test::writeFile(path, "left behind by a killed server");
    ASSERT_TRUE(server().start());
    struct stat st {};
    // lstat checks the path itself rather than anything it might point to, so the stale regular
    // file must have been replaced by a socket.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    const QJsonObject status = result(socket, {{"command", "status"}});
    EXPECT_TRUE(status.value("ok").toBool());
    // The status reply names the temporary data directory, confirming the server answers on the
    // replaced socket.
    EXPECT_EQ(status.value("dataDirectory").toString(), env.dir());
}

TEST_F(ControlServerTest, BadLinesGetAnErrorAndTheConnectionGoesOn) {
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    // A non-JSON line, an unknown command, and a lock with an unusable plant and no range; each
    // must produce a non-empty error.
    for (const QByteArray& line : {QByteArray("kaputt\n"), QByteArray("{\"command\":\"gibtsnicht\"}\n"),
                                   QByteArray("{\"command\":\"lock\",\"plant\":\"x\"}\n")}) {
        const auto events = ask(socket, line);
        ASSERT_FALSE(events.empty());
        EXPECT_FALSE(events.back().value("ok").toBool()) << line.toStdString();
        EXPECT_FALSE(events.back().value("error").toString().isEmpty()) << line.toStdString();
    }
    // The same connection still answers a valid request afterwards.
    EXPECT_TRUE(result(socket, {{"command", "users-list"}}).value("ok").toBool());
}

TEST_F(ControlServerTest, DataOperationsAreRefusedWhileTheDataManagementFlagIsHeld) {
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    // Set directly, without any dialog.
    env.ctx.flags.dataManagement = true;  // as the plants, import or backup dialog holds it
    // Every command that changes or exports data; each must be refused with the same message.
    const QJsonObject requests[] = {
        {{"command", "plants-create"}, {"name", "Neu"}},
        {{"command", "plants-rename"}, {"plant", 1}, {"name", "Neu"}},
        {{"command", "lock"}, {"plant", 1}, {"from", "01.01.2024"}, {"to", "02.01.2024"}, {"code", "x"}},
        {{"command", "unlock"}, {"plant", 1}, {"from", "01.01.2024"}, {"to", "02.01.2024"}, {"code", "x"}},
        {{"command", "recalc"}, {"plant", 1}, {"from", "01.01.2024"}, {"to", "02.01.2024"}, {"all", true}},
        {{"command", "backup-now"}},
        {{"command", "export"}, {"plant", 1}, {"from", "01.01.2024"}, {"to", "02.01.2024"}, {"out", "/tmp/x.csv"}},
    };
    for (const QJsonObject& request : requests) {
        const QJsonObject reply = result(socket, request);
        EXPECT_FALSE(reply.value("ok").toBool()) << request.value("command").toString().toStdString();
        EXPECT_EQ(reply.value("error").toString(), QStringLiteral("Datenverwaltung ist bereits aktiv !"));
        // What holds the slot: no job of the channel, a dialog (or the server's own work).
        const QJsonObject busy = reply.value("busy").toObject();
        // An empty command in busy means no job of this channel holds the flag.
        EXPECT_EQ(busy.value("command").toString(), "");
        EXPECT_EQ(busy.value("title").toString(), "Dialog oder Tagesverarbeitung");
    }
    // A refusal leaves the flag as it found it.
    EXPECT_TRUE(env.ctx.flags.dataManagement);  // still the dialog's
    EXPECT_TRUE(env.log.contains(QStringLiteral("Datenverwaltung ist bereits aktiv")));
    // Looking is not managing data.
    EXPECT_TRUE(result(socket, {{"command", "status"}}).value("ok").toBool());

    // Released: the same request gets past the check (and fails for its own reason).
    env.ctx.flags.dataManagement = false;
    // The rename passes the check now; its own failure must not leave the flag set.
    const QJsonObject reply = result(socket, requests[1]);
    EXPECT_NE(reply.value("error").toString(), QStringLiteral("Datenverwaltung ist bereits aktiv !"));
    EXPECT_FALSE(env.ctx.flags.dataManagement);
}

TEST_F(ControlServerTest, AQuestionThatWouldChangeDataStopsTheCommandUnlessConfirmed) {
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));

    // Without yes the reply carries the question and nothing is deleted.
    const QJsonObject refused = result(socket, {{"command", "users-delete"}, {"name", "Erster"}});
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_EQ(refused.value("question").toString(), QStringLiteral("Benutzer > Erster < wirklich löschen ?"));
    EXPECT_EQ(env.users.userCount(), 2);

    const QJsonObject done = result(socket, {{"command", "users-delete"}, {"name", "Erster"}, {"yes", true}});
    EXPECT_TRUE(done.value("ok").toBool()) << done.value("error").toString().toStdString();
    EXPECT_EQ(env.users.userCount(), 1);
    // The remaining user moves to the first slot; names are stored in CP1252.
    EXPECT_EQ(fromCp1252(env.users.users[0].name), QStringLiteral("Zweiter"));
}

TEST_F(ControlServerTest, UserCommandsUseTheDialogRules) {
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    struct Case {
        QJsonObject request;
        bool ok;
        QString error;
    };
    // The cases run in order on one connection and build on each other: Dritter is added first so
    // the duplicate, level and password cases can find or collide with it.
    const Case cases[] = {
        {{{"command", "users-add"}, {"name", "Dritter"}}, true, {}},
        {{{"command", "users-add"}, {"name", "Dritter"}}, false, "Benutzer > Dritter < gibt es bereits."},
        {{{"command", "users-add"}, {"name", "mit Leer"}}, false, "Sonder-und Leerzeichen sind nicht erlaubt !"},
        {{{"command", "users-level"}, {"name", "Dritter"}, {"level", 2}}, true, {}},
        {{{"command", "users-level"}, {"name", "Dritter"}, {"level", 5}}, false, "Die Stufe muß 1..4 sein."},
        {{{"command", "users-level"}, {"name", "Niemand"}, {"level", 1}}, false, "Benutzer > Niemand < gibt es nicht."},
        {{{"command", "users-reset-password"}, {"name", "Dritter"}, {"password", "x"}},
         false,
         "Das Kennwort muß mindestens zwei Zeichen lang sein !"},
        {{{"command", "users-reset-password"}, {"name", "Dritter"}, {"password", "NEU123"}}, true, {}},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = result(socket, c.request);
        EXPECT_EQ(reply.value("ok").toBool(), c.ok) << QJsonDocument(c.request).toJson().toStdString();
        if (!c.ok) {
            EXPECT_EQ(reply.value("error").toString(), c.error);
        }
    }
    const QJsonObject list = result(socket, {{"command", "users-list"}});
    const QJsonArray users = list.value("users").toArray();
    // Two users from SetUp plus Dritter, appended last.
    ASSERT_EQ(users.size(), 3);
    EXPECT_EQ(users.at(2).toObject().value("name").toString(), QStringLiteral("Dritter"));
    EXPECT_EQ(users.at(2).toObject().value("level").toInt(), 2);
    // The password itself never reaches the log.
    EXPECT_FALSE(env.log.contains(QStringLiteral("NEU123")));
}

TEST_F(ControlServerTest, BroadcastKeepsTheTextLimit) {
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    QStringList sent;
    test::FakeWorkstations stations;
    stations.onBroadcast = [&](const QString& text, int) { sent << text; };
    env.ctx.workstations = &stations;

    // 907 characters pass; 906 plus "ä€" makes 908 characters and is refused, so the limit counts
    // characters, and the error reports 908.
    EXPECT_TRUE(result(socket, {{"command", "broadcast"}, {"text", QString(907, 'a')}}).value("ok").toBool());
    const QJsonObject tooLong = result(socket, {{"command", "broadcast"}, {"text", QString(906, 'a') + "ä€"}});
    EXPECT_FALSE(tooLong.value("ok").toBool());
    EXPECT_TRUE(tooLong.value("error").toString().startsWith("Die Nachricht ist zu lang (908 Zeichen"));
    // Only the accepted text reaches the workstations.
    EXPECT_EQ(sent, QStringList{QString(907, 'a')});
}

TEST_F(ControlServerTest, LogGivesTheLastLines) {
    ASSERT_TRUE(server().start());
    // Five lines are logged before connecting; the request asks for two.
    for (int i = 0; i < 5; ++i) env.log.LogInfo(QStringLiteral("Zeile ") + QString::number(i));
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    const QJsonArray lines = result(socket, {{"command", "log"}, {"lines", 2}}).value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    // The last two come oldest first.
    EXPECT_TRUE(lines.at(0).toString().endsWith("Zeile 3"));
    EXPECT_TRUE(lines.at(1).toString().endsWith("Zeile 4"));
}

TEST_F(ControlServerTest, LogFollowSendsEveryNewLineAfterTheResult) {
    ASSERT_TRUE(server().start());
    env.log.LogInfo(QStringLiteral("vorher"));
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    // The result carries the one requested earlier line, and following starts after it.
    const QJsonObject first = result(socket, {{"command", "log"}, {"lines", 1}, {"follow", true}});
    ASSERT_TRUE(first.value("ok").toBool());
    ASSERT_EQ(first.value("lines").toArray().size(), 1);
    EXPECT_TRUE(first.value("lines").toArray().at(0).toString().endsWith("vorher"));

    env.log.LogInfo(QStringLiteral("neu 1"));
    env.log.LogInfo(QStringLiteral("neu 2"));
    // A following connection takes no further requests: this line is never answered.
    socket.write(encodeLine({{"command", "status"}}));
    QStringList followed;
    LineReader reader;
    QElapsedTimer timer;
    timer.start();
    // Reads until two lines arrive; any event other than "line", such as an answer to the status
    // request, fails the test.
    while (followed.size() < 2 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reader.append(socket.readAll());
        while (auto line = reader.nextLine()) {
            const QJsonObject event = QJsonDocument::fromJson(*line).object();
            EXPECT_EQ(event.value("event").toString(), "line");
            followed << event.value("text").toString();
        }
    }
    ASSERT_EQ(followed.size(), 2);
    EXPECT_TRUE(followed.at(0).endsWith("neu 1"));
    EXPECT_TRUE(followed.at(1).endsWith("neu 2"));

    // Another connection is not following.
    QLocalSocket other;
    ASSERT_TRUE(connectTo(other));
    // A second connection gets normal answers while the first follows.
    EXPECT_TRUE(result(other, {{"command", "status"}}).value("ok").toBool());
}

TEST_F(ControlServerTest, StopIsPassedOnAfterTheReplyWithItsMode) {
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    // Both modes are tried on one connection; stops is cleared so each round sees only its own
    // request.
    for (const bool now : {false, true}) {
        stops.clear();
        const QJsonObject reply = result(socket, {{"command", "stop"}, {"now", now}});
        ASSERT_TRUE(reply.value("ok").toBool());
        // Waits up to 20 × 10 ms, since the stop reaches the callback after the reply.
        for (int i = 0; i < 20 && stops.empty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops.front(), now);
    }
}

TEST_F(ControlServerTest, LimitsAreShownAndSetWithTheDialogChecks) {
    const QString plantDir = env.makePlantDir(1);
    env.plants.count = 1;
    // CRLF endings and a CP1252 byte for ä, which the reply shows decoded as "Klärwerk".
    test::writeFile(plantDir + "/LIMITS.INI",
                    "[Anlage]\r\nTeilanlage=Kl\xE4rwerk\r\nEinwohner=1200\r\n"
                    "Ausbaugroesse=1500\r\n");
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));

    const QJsonObject shown = result(socket, {{"command", "limits-show"}, {"plant", 1}});
    ASSERT_TRUE(shown.value("ok").toBool());
    QMap<QString, QString> values;
    for (const QJsonValue& v : shown.value("values").toArray())
        values[v.toObject().value("key").toString()] = v.toObject().value("value").toString();
    EXPECT_EQ(values.value("Teilanlage"), "Klärwerk");
    EXPECT_EQ(values.value("Einwohner"), "1200");
    // BSB-Limit is not in the file, so the shown 9999 is its default.
    EXPECT_EQ(values.value("BSB-Limit"), "9999");

    struct Case {
        QJsonObject assignments;
        QString error;  // empty: saved
    };
    // Run in order: a non-number, a start hour after the end, an hour out of range, a line break
    // that would inject a new section, an unknown key, and a lowercase key with a decimal comma
    // that is saved.
    const Case cases[] = {
        {{{"Einwohner", "viele"}}, "Einwohnerzahl fehlerhaft !"},
        {{{"UebStart", "8"}, {"UebEnde", "6"}}, "Falscher Zeitraum für Ablaufwerte !"},
        {{{"UebStart", "13"}}, "Ungültiger Wert für UebStart: 13"},
        {{{"Strasse", "Hauptstr. 1\r\n[Anlage]\r\nEinwohner=1"}}, "Ungültiger Wert für Strasse: "},
        {{{"Gibtsnicht", "1"}}, "Unbekannter Schlüssel: Gibtsnicht"},
        {{{"einwohner", "2500"}, {"BSB-Limit", "25,5"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.assignments).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject reply = result(socket, {{"command", "limits-set"}, {"plant", 1}, {"values", c.assignments}});
        // ok is expected exactly when the case has no error; messages are matched by prefix
        // because some append detail.
        EXPECT_EQ(reply.value("ok").toBool(), c.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(reply.value("error").toString().startsWith(c.error))
                << reply.value("error").toString().toStdString();
        }
    }
    IniFile limits(plantDir + "/LIMITS.INI");
    EXPECT_EQ(limits.readString("Anlage", "Einwohner", ""), "2500");
    // BSB-Limit is saved in the Jahresbericht section, not in Anlage.
    EXPECT_EQ(limits.readString("Jahresbericht", "BSB-Limit", ""), "25,5");
    EXPECT_EQ(limits.readString("Anlage", "Strasse", "-"), "-");  // the line break never got in
    // Plant 2 does not exist, since the plant count is 1.
    EXPECT_FALSE(result(socket, {{"command", "limits-show"}, {"plant", 2}}).value("ok").toBool());
}

TEST_F(ControlServerTest, StatusTellsWhyAcquisitionIsOffAndTheLastFullBackup) {
    env.config.backupRoot = env.dir() + "SICHERUNG/";
    // Three complete runs, one ending in .part, and one of the previous year; the newest complete
    // run is 10.03.2024.
    for (const char* run :
         {"2024/0303_02_00_00", "2024/0310_02_00_00", "2024/0317_02_00_00.part", "2023/1231_02_00_00"})
        QDir().mkpath(env.config.backupRoot + run);
    // The off reason given here must come back in status unchanged.
    env.ctx.run.switchAcquisitionOff(QStringLiteral("Online-Verzeichnis /x ungültig oder nicht gefunden !"));
    ASSERT_TRUE(server().start());
    QLocalSocket socket;
    ASSERT_TRUE(connectTo(socket));
    const QJsonObject status = result(socket, {{"command", "status"}});
    ASSERT_TRUE(status.value("ok").toBool());
    EXPECT_FALSE(status.value("version").toString().isEmpty());
    const QJsonObject online = status.value("onlineAcquisition").toObject();
    EXPECT_FALSE(online.value("on").toBool());
    EXPECT_EQ(online.value("offReason").toString(), "Online-Verzeichnis /x ungültig oder nicht gefunden !");
    // The interrupted run of the 17th is no backup.
    EXPECT_EQ(status.value("lastFullBackup").toString(), "10.03.2024 02:00:00");
    // No automatic import is waiting in this environment.
    EXPECT_EQ(status.value("autoImport").toObject().value("pending").toBool(), false);
}

}  // namespace
}  // namespace karstell
