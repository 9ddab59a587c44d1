// The automatic import against the real server: a "DK" request writes $KANALDATEN_HOLEN
// and arms the 10-second import timer; the AUTO_IMPORT.TXT the channel-data program
// delivers is imported into plant 1 and deleted, or left alone when its header is bad.
// Two servers run side by side so that both cases share one wait for the timer.
#include "acquisition/acquisition_fixture.h"
#include "karstell_client.h"
#include "support/workstation.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace karstell {
namespace {

struct ImportSite {
    ImportSite() {
        QDir().mkpath(base() + "/@_ANL1");
        QDir().mkpath(channelDir());
        test::writeDiary(base() + "/@_ANL1/DATA32.TGB", 2024, 3, 1, 31);
        test::writeAcquisitionDefinitions(base() + "/@_ANL1");
        server = std::make_unique<test::ServerProcess>(base());
        server->addIniLines({"[Ruvalis]", "Verzeichnis=" + channelDir()});
        // The look for a delivery every 300 ms instead of every 10 s.
        server->setIniValue("Online", "ImportIntervallMs", "300");
    }
    QString base() const { return dir.path(); }
    QString channelDir() const { return base() + "/RUVALIS"; }
    QString importFile() const { return channelDir() + "/AUTO_IMPORT.TXT"; }

    client::Frame requestChannelData(const std::string& date) {
        connection = test::connectTo(*server);
        return test::ask(connection, {"@_ANL1", date, "DK", {}, {}, {}, {}});
    }
    std::optional<DiaryRecord> readDay(const std::string& date) { return test::readDay(connection, "@_ANL1", date); }

    QTemporaryDir dir;
    std::unique_ptr<test::ServerProcess> server;
    client::Connection connection;
};

TEST(AutoImportE2E, ChannelDataRequestImportsTheDeliveredTableOrLeavesABadOne) {
    ImportSite good;
    ImportSite bad;
    ASSERT_TRUE(good.server->start()) << good.server->lines().join('\n').toStdString();
    ASSERT_TRUE(bad.server->start()) << bad.server->lines().join('\n').toStdString();

    for (ImportSite* site : {&good, &bad}) {
        const client::Frame reply = site->requestChannelData("01.03.2024");
        EXPECT_EQ(reply.header.status, "OK");
        EXPECT_EQ(reply.header.name, "OK");
        EXPECT_EQ(reply.header.command, "DK");
        EXPECT_EQ(test::readFile(site->channelDir() + "/$KANALDATEN_HOLEN"), "01.03.2024\r\n");
    }
    const auto before = good.readDay("15.03.2024");
    ASSERT_TRUE(before);

    // The channel-data program delivers.
    test::writeFile(good.importFile(), "Datum\t12\t13\r\n15.03.2024\t7,5\t\r\n");
    test::writeFile(bad.importFile(), "Datum\t12\tabc\r\n15.03.2024\t7,5\t1\r\n");

    ASSERT_TRUE(good.server->waitForLine("Automatischer Import abgeschlossen.", 15000));
    EXPECT_TRUE(good.server->waitForLine("Datei AUTO_IMPORT.TXT gefunden. Import nach @_ANL1", 0));
    EXPECT_TRUE(test::waitUntilGone(good.importFile(), 2000));
    const auto after = good.readDay("15.03.2024");
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ((*after)[12], 7.5);
    EXPECT_DOUBLE_EQ((*after)[13], -999.0);
    EXPECT_NEAR((*after)[21], 15.0, 1e-9);
    EXPECT_DOUBLE_EQ((*after)[14], (*before)[14]);

    ASSERT_TRUE(bad.server->waitForLine("Fehler bei automatischem Import in <Tabelle_OK> !", 5000));
    EXPECT_TRUE(QFileInfo::exists(bad.importFile()));
    const auto untouched = bad.readDay("15.03.2024");
    ASSERT_TRUE(untouched);
    EXPECT_DOUBLE_EQ((*untouched)[12], (*before)[12]);

    EXPECT_TRUE(good.server->stop());
    EXPECT_TRUE(bad.server->stop());
}

}  // namespace
}  // namespace karstell
