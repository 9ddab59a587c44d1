// The writing commands against the real server, with several workstations at once. Plant 1
// has a diary from 01.01.2024 (70 days written, 10.02.2024 locked; the server extends it to
// today at start).
//
// "No answer" is checked without waiting for silence: once the server has logged why it
// drops the request, the workstation sends a "DI", and the first frame it gets back must be
// the "DI" reply. (A "DI" sent at once could share a read with the request and be ignored.)
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using client::Connection;
using client::Frame;
using client::RequestFrame;
using test::ask;

class WritingCommandsE2E : public test::SharedServerTest<WritingCommandsE2E> {
protected:
    static void SetUpTestSuite() {
        const QString diary = test::makePlantDir(makeDataDir(), 1) + "/DATA32.TGB";
        test::writeDiary(diary, 2024, 1, 1, 70);
        auto records = test::readRecords(diary);
        records[40][data32::kLockIndex] = 999999.0;  // 10.02.2024
        test::writeRecords(diary, records);
        startServer();
    }
    // The server serves four workstations at most: the connections of the previous test
    // have to be gone before this one opens its own.
    void SetUp() override {
        ASSERT_TRUE(server_);
        ASSERT_TRUE(waitForClosedConnections(5000)) << "connections of the previous test are still open";
    }
    static QString plantDir() { return dir_->path() + "/@_ANL1"; }

    static DiaryRecord readDay(Connection& c, const std::string& date) {
        const Frame f = ask(c, {"@_ANL1", date, "DR", {}, {}, {}, {}});
        EXPECT_EQ(f.header.status, "OK") << date;
        return client::decodeDayRecord(f).value_or(DiaryRecord{});
    }
    static RequestFrame dayWrite(const std::string& command, const std::string& date, const DiaryRecord& r) {
        return {"@_ANL1", date, command, {}, client::encodeDayRecord(r), {}, {}};
    }
    // True when the next frame the workstation gets is the reply to a "DI" sent now, with no
    // other reply and no pushed frame before it.
    static bool nothingPending(Connection& c) {
        const Frame f = ask(c, {"@_ANL1", "15.03.2024", "DI", {}, {}, {}, {}});
        return f.header.command == "DI" && c.takePushed().empty();
    }
};

TEST_F(WritingCommandsE2E, DwAfterReadTellsTheOtherWorkstationOnThatDayOnly) {
    Connection writer = connect(), same = connect(), other = connect();
    DiaryRecord r = readDay(writer, "05.03.2024");
    readDay(same, "05.03.2024");
    readDay(other, "06.03.2024");
    r[12] = 47.5;

    const Frame reply = ask(writer, dayWrite("DW", "05.03.2024", r));
    EXPECT_EQ(reply.header.command, "DW");
    EXPECT_EQ(reply.header.status, "OK");
    EXPECT_EQ(reply.header.name, "OK");

    std::string error;
    const auto notice = same.readFrame(5000, &error);
    ASSERT_TRUE(notice) << error;
    EXPECT_TRUE(client::isPushed(*notice));
    EXPECT_EQ(notice->header.name, "");
    EXPECT_EQ(notice->data,
              "Der Datensatz wurde von einem anderen Benutzer ge\xE4ndert !\r\n                 Bitte lesen Sie den "
              "Datensatz neu ein.");
    EXPECT_TRUE(notice->checksumOk());
    EXPECT_TRUE(nothingPending(other));
    EXPECT_TRUE(nothingPending(writer));
    EXPECT_EQ(readDay(same, "05.03.2024")[12], 47.5);
}

TEST_F(WritingCommandsE2E, DwWhoseHeaderDateDiffersFromTheBlockIsIgnored) {
    Connection c = connect();
    DiaryRecord r = readDay(c, "04.03.2024");
    const double before = r[5];
    r[5] = before + 100;
    const int mark = server_->mark();
    std::string error;
    ASSERT_TRUE(c.send(dayWrite("DW", "03.03.2024", r), &error)) << error;
    EXPECT_TRUE(server_->waitForLine("Schwerer Fehler b. Schreiben : Header-Datum <> Datenblock-Datum !", 5000, mark));
    EXPECT_TRUE(nothingPending(c));
    EXPECT_EQ(readDay(c, "04.03.2024")[5], before);
}

TEST_F(WritingCommandsE2E, DzWithoutReadAndDwToALockedDay) {
    Connection c = connect();
    DiaryRecord r = test::makeRecord(2024, 3, 2);
    r[1] = 11.0;
    EXPECT_EQ(ask(c, dayWrite("DZ", "01.01.2000", r)).header.status, "OK");
    Connection check = connect();
    EXPECT_EQ(readDay(check, "02.03.2024")[1], 11.0);

    DiaryRecord locked = readDay(c, "10.02.2024");
    locked[1] = 99.0;
    const Frame refused = ask(c, dayWrite("DW", "10.02.2024", locked));
    EXPECT_EQ(refused.header.status, "NO");
    EXPECT_EQ(refused.header.name, "Fehler");
    EXPECT_NE(readDay(check, "10.02.2024")[1], 99.0);
}

TEST_F(WritingCommandsE2E, ReportsAndFiles) {
    Connection c = connect();
    const int mark = server_->mark();
    std::string error;
    ASSERT_TRUE(c.send({"@_ANL1", "07.06.2024", "WM", {}, std::string(11880, 'm'), {}, {}}, &error));
    EXPECT_TRUE(server_->waitForLine("Monatsberichtslänge ist falsch !", 5000, mark));
    EXPECT_TRUE(nothingPending(c));
    EXPECT_FALSE(QFile::exists(plantDir() + "/LB062024.TGB"));

    EXPECT_EQ(ask(c, {"@_ANL1", "07.06.2024", "WB", {}, "Betriebsbericht", {}, {}}).header.status, "OK");
    EXPECT_EQ(test::readFile(plantDir() + "/B_062024.TGB"), "Betriebsbericht");

    test::writeFile(plantDir() + "/NOTIZ.TXT", "alt");
    const Frame deleted = ask(c, {"@_ANL1", "07.06.2024", "WX", "NOTIZ.TXT", {}, {}, {}});
    EXPECT_EQ(deleted.header.status, "OK");
    EXPECT_FALSE(QFile::exists(plantDir() + "/NOTIZ.TXT"));
}

}  // namespace
}  // namespace karstell
