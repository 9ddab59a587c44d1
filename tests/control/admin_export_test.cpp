// The export request of the administration channel, run on the test's context.
#include "control/admin_commands.h"

#include "acquisition/acquisition.h"
#include "control/control_protocol.h"
#include "diary/parameter_entry.h"
#include "net/tcp_server.h"
#include "support/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace karstell {
namespace {

class AdminExportTest : public ::testing::Test {
protected:
    // One plant with a single parameter, index 12, and a ten-day diary; every request targets an
    // absolute path in the test directory.
    AdminExportTest() {
        const QString dir = env.makePlantDir(1);
        test::writeFile(dir + "/XNAM32.TGB", encodeParameterFile({test::makeParameter(12, "Zulauf")}));
        test::writeDiary(dir + "/DATA32.TGB", 2024, 3, 1, 10);
        env.plants.count = 1;
        env.plants.names = QStringList{"Basis"};
        target = env.path("aus.csv");
    }

    QJsonObject request(QJsonObject extra = {}) const {
        QJsonObject r{{"command", "export"}, {"plant", 1},      {"from", "02.03.2024"}, {"to", "05.03.2024"},
                      {"params", "all"},     {"format", "csv"}, {"out", target}};
        // The extra keys replace the default keys of the same name, so each case changes just one
        // field.
        for (auto it = extra.begin(); it != extra.end(); ++it) r.insert(it.key(), it.value());
        return r;
    }
    QJsonObject run(const QJsonObject& r) {
        events.clear();
        return commands.run(r, [this](const QJsonObject& e) { events.push_back(e); });
    }

    test::TestEnv env;
    TcpServer tcp{env.ctx};
    Acquisition acquisition{env.ctx, env.params};
    AdminCommands commands{AdminDeps{env.ctx, env.plants, env.params, env.users, tcp, acquisition, [] {}, [](bool) {}}};
    std::vector<QJsonObject> events;
    QString target;
};

TEST_F(AdminExportTest, WritesTheFileAndStreamsProgressAndTheFinalMessage) {
    const QJsonObject result = run(request());
    ASSERT_TRUE(result.value("ok").toBool()) << QJsonDocument(result).toJson().toStdString();
    // 02.03 to 05.03 inclusive is 4 days.
    EXPECT_EQ(result.value("days").toInt(), 4);
    EXPECT_EQ(result.value("parameters").toInt(), 1);
    EXPECT_EQ(result.value("file").toString(), target);
    EXPECT_TRUE(
        test::readFile(target).startsWith("\xEF\xBB\xBF"
                                          "Datum;12;250\r\n;Zulauf;Gesperrt\r\n"));
    bool fullProgress = false;
    QString lastMessage;
    for (const QJsonObject& e : events) {
        if (e.value("event").toString() == "progress" && e.value("percent").toInt() == 100) fullProgress = true;
        if (e.value("event").toString() == "message") lastMessage = e.value("text").toString();
    }
    EXPECT_TRUE(fullProgress);
    EXPECT_TRUE(lastMessage.startsWith("Export abgeschlossen : 4 Tage, 1 Parameter.")) << lastMessage.toStdString();
    // A finished export clears the data-management flag again.
    EXPECT_FALSE(env.ctx.flags.dataManagement);

    // The file is there now: replacing it is a question that needs "yes".
    const QJsonObject again = run(request());
    EXPECT_FALSE(again.value("ok").toBool());
    // An existing target is not replaced silently: the answer is a question, not an error.
    EXPECT_EQ(again.value("question").toString(), "Die Datei " + target + " gibt es bereits.\r\nÜberschreiben ?");
    // With "yes", the file is replaced, and params may also be a list of indices.
    EXPECT_TRUE(run(request({{"yes", true}, {"params", QJsonArray{12}}})).value("ok").toBool());
}

TEST_F(AdminExportTest, RefusedRequests) {
    struct Case {
        const char* what;
        QJsonObject change;
        const char* error;
    };
    const Case cases[] = {
        {"plant", {{"plant", 2}}, "Anlage 2 gibt es nicht."},
        {"date", {{"from", "32.03.2024"}}, "Ungültiges Datum (TT.MM.JJJJ)."},
        {"relative", {{"out", "aus.csv"}}, "Die Zieldatei braucht einen absoluten Pfad."},
        {"format", {{"format", "ods"}}, "Format: csv oder xlsx."},
        {"params", {{"params", "group Zulauf"}}, "Parameter: all oder eine Liste von Indizes."},
        {"index", {{"params", QJsonArray{12, 13}}}, "Index 13 ist für diese Anlage nicht definiert !"},
    };
    for (const Case& c : cases) {
        const QJsonObject result = run(request(c.change));
        EXPECT_FALSE(result.value("ok").toBool()) << c.what;
        EXPECT_EQ(result.value("error").toString(), QString::fromUtf8(c.error)) << c.what;
    }
    // While a dialog or another command holds the diaries, nothing is read or written.
    env.ctx.flags.dataManagement = true;
    const QJsonObject busy = run(request());
    EXPECT_EQ(busy.value("error").toString(), kDataManagementActive);
    // A refused export leaves the flag as it found it and creates no file.
    EXPECT_TRUE(env.ctx.flags.dataManagement);
    EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
}  // namespace karstell
