// Online acquisition and the transfer requests against the real server, polling every
// second: value files dropped into the online directory of plant 1 go into the diary,
// workstations that show the day are told, and "DE"/"DK" leave their request files.
#include "acquisition/acquisition_fixture.h"
#include "karstell_client.h"
#include "support/workstation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace karstell {
namespace {

using client::Frame;

// The data directory of one server: plant 1 with a diary of March 2024 and definitions
// where 12 and 13 are online values, 20 = D00012, 21 = W00012*2; an empty plant 2.
struct OnlineSite {
    // The plant directories, plant 1's diary and the definitions are all written before the server
    // process object is built, and the ini lines are added here too, so the caller only has to
    // call start(); plant 2 gets a directory but no diary.
    explicit OnlineSite(const QStringList& ini) {
        QDir().mkpath(base() + "/@_ANL1");
        QDir().mkpath(base() + "/@_ANL2");
        // A diary of 31 days from 01.03.2024, so every day in March 2024 can take a value file.
        test::writeDiary(base() + "/@_ANL1/DATA32.TGB", 2024, 3, 1, 31);
        test::writeAcquisitionDefinitions(base() + "/@_ANL1");
        server = std::make_unique<test::ServerProcess>(base());
        server->addIniLines(ini);
    }
    QString base() const { return dir.path(); }
    // The plant defaults to 1, so onlineDir() is base/@_ANL1/ONLINE and onlineDir(2) is
    // base/@_ANL2/ONLINE.
    QString onlineDir(int plant = 1) const { return base() + "/@_ANL" + QString::number(plant) + "/ONLINE"; }
    // A value file from the bridge.
    void drop(const QString& name, const QByteArray& content, int plant = 1) const {
        test::dropFile(onlineDir(plant), name, content);
    }

    // Declared before the server: members are destroyed in reverse order, so the server object
    // goes before the temporary directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<test::ServerProcess> server;
};

class OnlineAcquisitionE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One server serves the whole suite, so each test writes to its own days (15, 16, 20 to
        // 22, 23 and 24 March) and one test's changes do not spoil another's checks.
        site_ = std::make_unique<OnlineSite>(QStringList{"[Online]", "Intervall=1", "ClientAnz=2"});
        // If the start fails, the server's output is printed with the failure.
        ASSERT_TRUE(site_->server->start()) << site_->server->lines().join('\n').toStdString();
    }
    static void TearDownTestSuite() {
        if (site_) {
            // Stop is checked before reset() destroys the server and then the directory.
            EXPECT_TRUE(site_->server->stop());
        }
        site_.reset();
    }
    // Every test stops at once if the suite's site is missing.
    void SetUp() override { ASSERT_TRUE(site_); }
    test::ServerProcess& server() { return *site_->server; }

    static std::unique_ptr<OnlineSite> site_;
};

std::unique_ptr<OnlineSite> OnlineAcquisitionE2E::site_;

TEST_F(OnlineAcquisitionE2E, ValueFileGoesIntoTheDiaryAndTheWorkstationOfThatDayIsTold) {
    client::Connection viewer = test::connectTo(server());
    client::Connection other = test::connectTo(server());
    // The day each workstation read last is the day it shows: viewer ends on 15.03, and other ends
    // on 16.03 after reading 14.03 in between.
    const auto before = test::readDay(viewer, "@_ANL1", "15.03.2024");
    ASSERT_TRUE(before);
    ASSERT_TRUE(test::readDay(other, "@_ANL1", "16.03.2024"));
    // The value of 14.03 is kept because D00012 on 15.03 is the difference to the day before.
    const auto dayBefore = test::readDay(other, "@_ANL1", "14.03.2024");
    ASSERT_TRUE(dayBefore);
    ASSERT_TRUE(test::readDay(other, "@_ANL1", "16.03.2024"));

    // The file name gives the day and the lines come in pairs of number and value; "7,5" uses a
    // decimal comma, and 13 with an empty value is stored as -999.0.
    site_->drop("20240315.TGO", "12\r\n7,5\r\n13\r\n\r\n");
    std::string error;
    // The 8 s wait is well above the one-second polling interval.
    const auto push = viewer.readFrame(8000, &error);
    ASSERT_TRUE(push.has_value()) << error;
    EXPECT_EQ(push->header.command, "XX");
    EXPECT_EQ(push->header.name, "AKTU");
    EXPECT_EQ(push->data, "Online");
    // other shows 16.03, not the day that changed, so it gets no push.
    EXPECT_TRUE(other.expectSilence(300));

    EXPECT_FALSE(QFileInfo::exists(site_->onlineDir() + "/20240315.TGO"));
    // After processing, neither the value file nor the temporary ONLINE.$$$ is left.
    EXPECT_FALSE(QFileInfo::exists(site_->onlineDir() + "/ONLINE.$$$"));
    const auto after = test::readDay(viewer, "@_ANL1", "15.03.2024");
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ((*after)[12], 7.5);
    EXPECT_DOUBLE_EQ((*after)[13], -999.0);
    // For example, with 14.03 holding 2.0 in value 12, value 20 becomes 7.5 - 2.0 = 5.5.
    EXPECT_NEAR((*after)[20], 7.5 - (*dayBefore)[12], 1e-5);  // D00012
    EXPECT_NEAR((*after)[21], 15.0, 1e-9);                    // W00012*2
    // A value number that is not in the file keeps what the diary had.
    EXPECT_DOUBLE_EQ((*after)[14], (*before)[14]);
}

TEST_F(OnlineAcquisitionE2E, FileOfADayTheDiaryDoesNotHaveIsDeleted) {
    // Lines logged before this mark are ignored by the waits below.
    const int from = server().mark();
    // 31.12.1998 lies outside the diary, which only covers March 2024.
    site_->drop("19981231.TGO", "12\r\n1\r\n");
    ASSERT_TRUE(server().waitForLine("unzulässiges Datum und wird gelöscht !", 8000, from));
    EXPECT_TRUE(server().waitForLine("***** Datei " + site_->onlineDir() + "/19981231.TGO hat ein", 1000, from));
    EXPECT_TRUE(test::waitUntilGone(site_->onlineDir() + "/19981231.TGO"));
}

TEST_F(OnlineAcquisitionE2E, ValueWithThousandsSeparatorStopsReadingAndKeepsTheEarlierPairs) {
    client::Connection c = test::connectTo(server());
    const auto before = test::readDay(c, "@_ANL1", "16.03.2024");
    ASSERT_TRUE(before);
    const int from = server().mark();
    // Reading stops at "1.234,5": 12 = 3 is kept, 13 stays as it was, and the pair 21 = 8 is never
    // read.
    site_->drop("20240316.TGO", "12\r\n3\r\n13\r\n1.234,5\r\n21\r\n8\r\n");
    ASSERT_TRUE(server().waitForLine("*********** Fehlerhafter Online-Wert !", 8000, from));
    ASSERT_TRUE(test::waitUntilGone(site_->onlineDir() + "/20240316.TGO"));
    // Processing runs in the background, so the day is read only after both files are gone.
    ASSERT_TRUE(test::waitUntilGone(site_->onlineDir() + "/ONLINE.$$$"));
    const auto after = test::readDay(c, "@_ANL1", "16.03.2024");
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ((*after)[12], 3.0);
    EXPECT_DOUBLE_EQ((*after)[13], (*before)[13]);
    // W00012*2 with value 12 = 3 gives 6.
    EXPECT_NEAR((*after)[21], 6.0, 1e-9);  // from the formula, not from the unread pair
}

TEST_F(OnlineAcquisitionE2E, SeveralFilesGoInTogether) {
    client::Connection c = test::connectTo(server());
    for (int d : {20, 21, 22})
        site_->drop(QStringLiteral("202403%1.TGO").arg(d), "12\r\n" + QByteArray::number(d) + "\r\n");
    for (int d : {20, 21, 22})
        ASSERT_TRUE(test::waitUntilGone(site_->onlineDir() + QStringLiteral("/202403%1.TGO").arg(d)));
    for (int d : {20, 21, 22}) {
        const auto day = test::readDay(c, "@_ANL1", QStringLiteral("%1.03.2024").arg(d).toStdString());
        ASSERT_TRUE(day);
        EXPECT_DOUBLE_EQ((*day)[12], d);
    }
}

TEST_F(OnlineAcquisitionE2E, ProcessDataRequestGoesToEveryOnlineDirectoryAndIsAnnouncedOnce) {
    client::Connection c = test::connectTo(server());
    // The fields are plant, date and command; the other four stay empty.
    const Frame reply = test::ask(c, {"@_ANL1", "01.03.2024", "DE", {}, {}, {}, {}});
    EXPECT_EQ(reply.header.status, "OK");
    EXPECT_EQ(reply.header.name, "OK");
    EXPECT_EQ(reply.header.command, "DE");
    for (int plant : {1, 2}) {
        // The request file goes to plant 2's online directory as well, even though plant 2 has no
        // diary.
        EXPECT_EQ(test::readFile(site_->onlineDir(plant) + "/$OPTRIX_HOLEN"), "01.03.2024\r\n") << plant;
    }

    // The first file acquired after "DE" brings a push with an empty name and the notice text.
    site_->drop("20240323.TGO", "12\r\n1\r\n");
    std::string error;
    const auto notice = c.readFrame(8000, &error);
    ASSERT_TRUE(notice.has_value()) << error;
    EXPECT_EQ(notice->header.command, "XX");
    EXPECT_EQ(notice->header.name, "");
    EXPECT_EQ(notice->data, "Neue OPTRIX-Daten wurden abgerufen.");

    site_->drop("20240324.TGO", "12\r\n2\r\n");
    ASSERT_TRUE(test::waitUntilGone(site_->onlineDir() + "/20240324.TGO"));
    // A second file brings no further notice, and the log announces the request only once.
    EXPECT_TRUE(c.expectSilence(300));
    EXPECT_EQ(server().countLines("OPTRIX-Daten werden ab 01.03.2024 abgerufen."), 1);
}

TEST_F(OnlineAcquisitionE2E, ChannelDataRequestWithoutDirectoryIsRefused) {
    client::Connection c = test::connectTo(server());
    // The suite's [Online] section sets only Intervall and ClientAnz.
    const Frame reply = test::ask(c, {"@_ANL1", "01.03.2024", "DK", {}, {}, {}, {}});
    EXPECT_EQ(reply.header.status, "NO");
    EXPECT_EQ(reply.header.name, "Kein Online-Verz.");
    EXPECT_EQ(reply.header.plant, "");
    // A refusal carries an empty plant and a zero data length.
    EXPECT_EQ(reply.header.length, "00000000");
    EXPECT_TRUE(server().waitForLine("Kanal-Daten : Kein Ruvalis-Verzeichnis angegeben !", 2000));
}

// A leftover temporary file stops the acquisition for the rest of the run: its own server.
TEST(OnlineLeftoverE2E, LeftoverTemporaryFileSwitchesAcquisitionOff) {
    OnlineSite site({"[Online]", "Intervall=1"});
    ASSERT_TRUE(site.server->start()) << site.server->lines().join('\n').toStdString();
    // The leftover temporary file is written after the start, so it is found on the next poll,
    // when the value file arrives.
    test::writeFile(site.onlineDir() + "/ONLINE.$$$", "12\r\n99\r\n");
    site.drop("20240315.TGO", "12\r\n7,5\r\n");
    ASSERT_TRUE(site.server->waitForLine(
        "Temporäre Online-Datei " + site.onlineDir() + "/ONLINE.$$$ ist noch vorhanden !", 8000));
    EXPECT_TRUE(site.server->waitForLine("Automatische Datenerfassung wird gestoppt.", 1000));

    // Off: "DE" is refused and the file stays where it is.
    client::Connection c = test::connectTo(*site.server);
    const Frame reply = test::ask(c, {"@_ANL1", "01.03.2024", "DE", {}, {}, {}, {}});
    EXPECT_EQ(reply.header.status, "NO");
    EXPECT_EQ(reply.header.name, "Kein Online-Verz.");
    // With acquisition off, the value file is never taken in.
    EXPECT_TRUE(QFileInfo::exists(site.onlineDir() + "/20240315.TGO"));
    // This server is not the suite's, so it is stopped here.
    EXPECT_TRUE(site.server->stop());
}

}  // namespace
}  // namespace karstell
