// The backup, restore and recalculation requests of the administration channel, run on the
// test's context: what a headless operator is shown and what is refused.
#include "control/admin_commands.h"

#include "acquisition/acquisition.h"
#include "backup/manual_backup.h"
#include "base/cp1252.h"
#include "control/control_protocol.h"
#include "diary/parameter_entry.h"
#include "net/tcp_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Plants 1 "Basis" and 2 "Nord", each with a diary from 01.03.2024 to 10.03.2024 and a
// formula value 4 = value 2 * 2 that the stored values do not match; a period backup of
// plant 1 with its master data in "sich/".
class AdminBackupTest : public ::testing::Test {
protected:
    // Both plants get the same parameter file and a ten-day diary. The master-data files just hold
    // their own names, since the backup only copies them. The period backup of plant 1 made here
    // is the file every test reads.
    AdminBackupTest() {
        for (int plant : {1, 2}) {
            const QString dir = env.makePlantDir(plant);
            test::writeFile(dir + "/XNAM32.TGB",
                            encodeParameterFile(
                                {test::makeParameter(2, "Menge"), test::makeParameter(4, "Doppelt", {}, "W00002*2")}));
            for (const char* name : {"XGRUP.TGB", "JPARM32.TGB", "LIMITS.INI"}) test::writeFile(dir + "/" + name, name);
            test::writeDiary(dir + "/DATA32.TGB", 2024, 3, 1, 10);
        }
        test::writeFile(env.config.configPath, "[Programm]\r\n");
        env.plants.count = 2;
        env.plants.names = QStringList{"Basis", "Nord"};
        target = env.path("sich/");
        QDir().mkpath(target);
        // "yes" answers the confirmation question up front, which a headless run cannot ask.
        const QJsonObject backup = run({{"command", "backup"},
                                        {"plant", 1},
                                        {"from", "01.03.2024"},
                                        {"to", "10.03.2024"},
                                        {"dir", target},
                                        {"masterData", true},
                                        {"yes", true}});
        EXPECT_TRUE(backup.value("ok").toBool()) << QJsonDocument(backup).toJson().toStdString();
    }

    QJsonObject run(const QJsonObject& r) {
        // Events are cleared per command, so messages() shows only what the latest request
        // produced.
        events.clear();
        return commands.run(r, [this](const QJsonObject& e) { events.push_back(e); });
    }
    QStringList messages() const {
        QStringList out;
        for (const QJsonObject& e : events) {
            if (e.value("event").toString() == "message") out << e.value("text").toString();
        }
        return out;
    }
    QString diary(int plant) const { return env.config.plantDir(plant) + "/DATA32.TGB"; }

    test::TestEnv env{2024, 3, 10};
    TcpServer tcp{env.ctx};
    Acquisition acquisition{env.ctx, env.params};
    // The two callbacks do nothing, because these requests need neither of them.
    AdminCommands commands{AdminDeps{env.ctx, env.plants, env.params, env.users, tcp, acquisition, [] {}, [](bool) {}}};
    std::vector<QJsonObject> events;
    QString target;
};

TEST_F(AdminBackupTest, BackupInfoShowsThePlantAndThePeriod) {
    const QJsonObject info = run({{"command", "backup-info"}, {"file", target + "PDATA32_Basis.TGB"}});
    ASSERT_TRUE(info.value("ok").toBool()) << QJsonDocument(info).toJson().toStdString();
    EXPECT_EQ(info.value("plant").toString(), "Basis");
    EXPECT_EQ(info.value("first").toString(), "01.03.2024");
    EXPECT_EQ(info.value("last").toString(), "10.03.2024");
    // 01.03 to 10.03 inclusive makes 10 days.
    EXPECT_EQ(info.value("days").toInt(), 10);

    // Looking needs no data-management flag.
    env.ctx.flags.dataManagement = true;
    EXPECT_TRUE(run({{"command", "backup-info"}, {"file", target + "PDATA32_Basis.TGB"}}).value("ok").toBool());
    env.ctx.flags.dataManagement = false;

    const QJsonObject missing = run({{"command", "backup-info"}, {"file", target + "PDATA32_Fehlt.TGB"}});
    EXPECT_FALSE(missing.value("ok").toBool());
    EXPECT_EQ(missing.value("error").toString(), "Kann Sicherungsdatei nicht öffnen! Sicherungsdatei wählen.");
    // A relative backup path is refused.
    EXPECT_FALSE(run({{"command", "backup-info"}, {"file", "sich/PDATA32_Basis.TGB"}}).value("ok").toBool());
}

TEST_F(AdminBackupTest, ABackupOfAnotherPlantIsRestoredOnlyWhenAskedFor) {
    const QByteArray before = test::readFile(diary(2));
    QJsonObject request{{"command", "restore"},
                        {"plant", 2},
                        {"from", "02.03.2024"},
                        {"to", "03.03.2024"},
                        {"file", target + "PDATA32_Basis.TGB"},
                        {"yes", true}};
    const QJsonObject refused = run(request);
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_TRUE(refused.value("error").toString().startsWith("Achtung : Sicherung enthält Daten von : Basis !"))
        << refused.value("error").toString().toStdString();
    EXPECT_TRUE(refused.value("error").toString().contains("--other-plant"));
    // The refusal leaves plant 2's diary byte for byte unchanged.
    EXPECT_EQ(test::readFile(diary(2)), before);

    // otherPlant, which the error message offers as --other-plant, allows the restore; the warning
    // is then only reported as a message.
    request.insert("otherPlant", true);
    const QJsonObject restored = run(request);
    EXPECT_TRUE(restored.value("ok").toBool()) << QJsonDocument(restored).toJson().toStdString();
    EXPECT_TRUE(messages().contains("Achtung : Sicherung enthält Daten von : Basis !"));
    // 02.03 to 03.03 inclusive is 2 records.
    EXPECT_EQ(restored.value("records").toInt(), 2);

    // Its own backup goes back without a word about another plant.
    const QJsonObject own = run({{"command", "restore"},
                                 {"plant", 1},
                                 {"from", "02.03.2024"},
                                 {"to", "03.03.2024"},
                                 {"file", target + "PDATA32_Basis.TGB"},
                                 {"yes", true}});
    EXPECT_TRUE(own.value("ok").toBool());
    EXPECT_FALSE(messages().join('\n').contains("Achtung"));
}

TEST_F(AdminBackupTest, ABackupWhoseMasterDataFailedIsAFailure) {
    // Without plant 2's group file the master-data copy fails, so the whole backup counts as
    // failed and no backup-log entry is made.
    QFile::remove(env.config.plantDir(2) + "/XGRUP.TGB");
    const QJsonObject r = run({{"command", "backup"},
                               {"plant", 2},
                               {"from", "01.03.2024"},
                               {"to", "10.03.2024"},
                               {"dir", target},
                               {"masterData", true},
                               {"yes", true}});
    EXPECT_FALSE(r.value("ok").toBool());
    EXPECT_TRUE(messages().contains("Fehler beim Kopieren der Gruppendatei(2) !"));
    EXPECT_FALSE(messages().contains("Sicherung erfolgreich abgeschlossen."));
    EXPECT_TRUE(ReadBackupLog(env.ctx, 2).isEmpty());
}

TEST_F(AdminBackupTest, RecalcShowsTheCorrectionNoticeAndTheProtocolByDefault) {
    const QString notice = "Korrekturen waren notwendig !\r\nBitte Neuberechnung nochmals durchführen.";
    const QJsonObject base{{"command", "recalc"}, {"plant", 1},  {"from", "01.03.2024"},
                           {"to", "05.03.2024"},  {"all", true}, {"yes", true}};
    const QJsonObject r = run(base);
    ASSERT_TRUE(r.value("ok").toBool()) << QJsonDocument(r).toJson().toStdString();
    EXPECT_TRUE(messages().contains(notice));
    EXPECT_TRUE(r.value("correctionNotice").toBool());
    const QJsonArray protocol = r.value("protocol").toArray();
    // One protocol line for each of the five days 01.03 to 05.03.
    ASSERT_EQ(protocol.size(), 5);
    EXPECT_TRUE(protocol.at(0).toString().startsWith("Doppelt (Index=4), Satz Nr. 0 / 01.03.2024 = "));

    QJsonObject without = base;
    without.insert("protocol", false);
    // The diary is written afresh, so the quiet run meets the same mismatches as the first run.
    test::writeDiary(diary(1), 2024, 3, 1, 10);
    const QJsonObject quiet = run(without);
    ASSERT_TRUE(quiet.value("ok").toBool());
    EXPECT_TRUE(quiet.value("protocol").toArray().isEmpty());
    EXPECT_FALSE(messages().contains(notice));
}

}  // namespace
}  // namespace karstell
