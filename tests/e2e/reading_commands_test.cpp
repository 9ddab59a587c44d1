// The reading commands against the real server: one headless server for the suite, a data
// directory with a diary for plant 1 from 01.01.2024 (70 days written; the server may extend
// it to today at start, so its end is asked for with "DI"), plant 2 without diary and plant 3
// with a LIMITS.INI.
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using client::Frame;
using client::RequestFrame;

// One headless server and one data directory are shared by all tests of the suite.
class ReadingCommandsE2E : public test::SharedServerTest<ReadingCommandsE2E> {
protected:
    static void SetUpTestSuite() {
        const QString base = makeDataDir();
        for (int plant : {1, 2, 3}) test::makePlantDir(base, plant);
        test::writeDiary(base + "/@_ANL1/DATA32.TGB", 2024, 1, 1, 70);
        // The two .CxP files are what the "C1" list is rebuilt from.
        test::writeFile(base + "/@_ANL1/A.CxP", "report a");
        test::writeFile(base + "/@_ANL1/B.CxP", "report b");
        // The monthly report of February 2024, named LB plus month and year.
        test::writeFile(base + "/@_ANL1/LB022024.TGB", "Monatsbericht Februar");
        test::writeFile(base + "/@_ANL3/LIMITS.INI", "[Grenzwerte]\r\nCSB=90\r\n");
        test::writeFile(base + "/TEST.TXT", "Basisdatei");
        // GEHEIM.TXT lies outside every plant directory; only the path-escape test asks for it.
        test::writeFile(base + "/GEHEIM.TXT", "geheim");
        startServer();
    }

    void SetUp() override {
        ASSERT_TRUE(server_);
        // Each test gets a fresh connection, and the server greets it first.
        connection_ = connect();
        ASSERT_TRUE(connection_.isOpen());
        EXPECT_EQ(connection_.greeting(), "Welcome to TcpSrv");
    }

    Frame ask(const std::string& plant, const std::string& date, const std::string& command,
              const std::string& name = {}) {
        const auto reply = test::replyTo(connection_, RequestFrame{plant, date, command, name, {}, {}, {}});
        // With no reply, an empty Frame is returned, so the callers' header checks fail instead of
        // crashing.
        if (!reply) return Frame{};
        EXPECT_TRUE(reply->checksumOk()) << command << " checksum " << reply->header.checksum;
        // The length field must match the data actually received, formatted as formatDataLength
        // does it.
        EXPECT_EQ(reply->header.length, formatDataLength(static_cast<std::int64_t>(reply->data.size())));
        return *reply;
    }

    static std::string today() { return formatDate(dateOnly(systemNow())).toStdString(); }
    static std::string text(TDateTime d) { return formatDate(d).toStdString(); }

    // The last day of plant 1's diary, as the server reports it.
    TDateTime diaryEnd() {
        // "DI" is asked with today's date; the end of the range is the diary's last day, which may
        // be today if the server extended the diary.
        const auto range = client::decodeRange(ask("@_ANL1", today(), "DI"));
        EXPECT_TRUE(range.has_value());
        // 0.0 makes the ASSERT_GE on the end fail when the range cannot be decoded.
        return range ? range->last : 0.0;
    }
    static TDateTime firstDay() {
        TDateTime d = 0;
        // If encoding fails, d stays 0.
        tryEncodeDate(2024, 1, 1, d);
        return d;
    }
    static QString base() { return dir_->path(); }
    client::Connection connection_;
};

TEST_F(ReadingCommandsE2E, DayRecordBeforeAtAndAfterTheDiaryRange) {
    const TDateTime end = diaryEnd();
    ASSERT_GE(end, firstDay() + 69);
    const struct {
        TDateTime date;
        bool found;
        bool written;  // one of the 70 days written by the test
    } cases[] = {
        {firstDay() - 1, false, false},     {firstDay(), true, true}, {firstDay() + 64, true, true},
        {end, true, end < firstDay() + 70}, {end + 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.date));
        const Frame f = ask("@_ANL1", text(c.date), "DR");
        EXPECT_EQ(f.header.status, c.found ? "OK" : "NO");
        EXPECT_EQ(f.header.date, text(c.date));
        EXPECT_EQ(f.header.command, "DR");
        EXPECT_EQ(f.header.plant, "@_ANL1");
        if (!c.found) {
            EXPECT_EQ(f.header.name, "Anlage n.v. !");
            EXPECT_EQ(f.header.length, "00000000");
            EXPECT_EQ(f.header.checksum, 0.0);
            continue;
        }
        // The name is the record number, the days since 01.01.2024; for example 05.03.2024 gives
        // 64.
        EXPECT_EQ(f.header.name, std::to_string(static_cast<int>(c.date - firstDay())));
        // One day record is 2024 bytes.
        EXPECT_EQ(f.header.length, "00002024");
        const auto record = client::decodeDayRecord(f);
        ASSERT_TRUE(record);
        TDateTime stored = 0;
        EXPECT_TRUE(record->date(stored));
        EXPECT_EQ(stored, c.date);
        // The checksum is the sum of the values, not of the bytes.
        EXPECT_EQ(f.header.checksum, record->valueSum());
        if (c.written) {
            int y = 0, m = 0, d = 0;
            decodeDate(c.date, y, m, d);
            EXPECT_EQ(record->values(), test::makeRecord(y, m, d).values());
        }
    }
}

TEST_F(ReadingCommandsE2E, HrIsAnsweredLikeDr) {
    // 29.02.2024 is record 59, as "DR" would answer.
    const Frame f = ask("@_ANL1", "29.02.2024", "HR");
    EXPECT_EQ(f.header.status, "OK");
    EXPECT_EQ(f.header.command, "HR");
    EXPECT_EQ(f.header.name, "59");
}

TEST_F(ReadingCommandsE2E, MonthOfALeapFebruary) {
    const int mark = server_->mark();
    const Frame f = ask("@_ANL1", "15.02.2024", "RX");
    EXPECT_EQ(f.header.status, "OK");
    // 29 days of 2024 bytes each make 58696.
    EXPECT_EQ(f.header.length, "00058696");
    // The header carries the day after the month, 01.03.2024, and its record number, 60.
    EXPECT_EQ(f.header.date, "01.03.2024");
    EXPECT_EQ(f.header.name, "60");
    const auto days = client::decodeMonth(f);
    ASSERT_EQ(days.size(), 29u);
    for (int d = 0; d < 29; ++d)
        EXPECT_EQ(days[static_cast<std::size_t>(d)].values(), test::makeRecord(2024, 2, d + 1).values());
    // Asked with a date that is not the first of the month, the log line carries the date as it
    // was sent.
    EXPECT_TRUE(server_->waitForLine(" liest Monatsdaten(?)-> @_ANL1 : 15.02.2024", 2000, mark));
}

TEST_F(ReadingCommandsE2E, MonthTheDiaryEndsIn) {
    const TDateTime end = diaryEnd();
    int y = 0, m = 0, d = 0;
    decodeDate(end, y, m, d);
    TDateTime first = 0;
    tryEncodeDate(y, m, 1, first);
    const int mark = server_->mark();
    const Frame f = ask("@_ANL1", text(first), "RX");
    EXPECT_EQ(f.header.status, "OK");
    // One record per day up to the last day; for example, an end of 10.03 gives 10 × 2024 = 20240
    // bytes.
    EXPECT_EQ(f.data.size(), static_cast<std::size_t>(d) * 2024u);
    EXPECT_EQ(f.header.date, text(end + 1));
    // The day after the end and its record number, one more than the end's.
    EXPECT_EQ(f.header.name, std::to_string(static_cast<int>(end - firstDay()) + 1));
    const auto days = client::decodeMonth(f);
    ASSERT_FALSE(days.empty());
    TDateTime last = 0;
    EXPECT_TRUE(days.back().date(last));
    EXPECT_EQ(last, end);
    EXPECT_TRUE(server_->waitForLine(
        QStringLiteral("liest Monatsdaten -> @_ANL1 : ") + MonthName(m) + ' ' + QString::number(y), 2000, mark));
    // Only a month the diary ends in before its last day is logged as incomplete.
    if (d < daysInMonthOf(m, y)) {
        EXPECT_TRUE(server_->waitForLine("Monatsdaten sind nicht vollständig !", 2000, mark));
    }

    // The month after the diary's end.
    const Frame after = ask("@_ANL1", text(first + daysInMonthOf(m, y)), "RX");
    EXPECT_EQ(after.header.status, "NO");
    EXPECT_EQ(after.header.name, "Anlage n.v. !");
    EXPECT_EQ(after.header.date, text(first + daysInMonthOf(m, y)));
    EXPECT_EQ(after.header.length, "00000000");
}

TEST_F(ReadingCommandsE2E, InfoWithAndWithoutDiary) {
    const Frame ok = ask("@_ANL1", "05.03.2024", "DI");
    EXPECT_EQ(ok.header.status, "OK");
    EXPECT_EQ(ok.header.name, "OK");
    // The header date is today, whatever date was asked for.
    EXPECT_EQ(ok.header.date, today());
    const auto range = client::decodeRange(ok);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, firstDay());
    EXPECT_GE(range->last, firstDay() + 69);
    // For example, 70 days from 01.01.2024 end on 10.03.2024 with a count of 70.
    EXPECT_EQ(range->count, static_cast<int>(range->last - range->first) + 1);

    const int mark = server_->mark();
    const Frame none = ask("@_ANL2", "05.03.2024", "DI");
    EXPECT_EQ(none.header.status, "NO");
    EXPECT_EQ(none.header.name, "Fehler");
    EXPECT_EQ(none.header.length, "00000021");
    // The data is the 21-character text given in the length field.
    EXPECT_EQ(none.data, "Fehler in CheckData !");
    EXPECT_EQ(none.header.checksum, 1798.0);
    EXPECT_TRUE(server_->waitForLine("/@_ANL2/DATA32.TGB ist nicht vorhanden !", 2000, mark));
}

TEST_F(ReadingCommandsE2E, MonthlyReportPresentAndMissing) {
    // 01.02.2024 selects LB022024.TGB.
    const Frame present = ask("@_ANL1", "01.02.2024", "RM");
    EXPECT_EQ(present.header.status, "OK");
    EXPECT_EQ(present.header.name, "RM");
    EXPECT_EQ(present.data, "Monatsbericht Februar");

    const int mark = server_->mark();
    const Frame missing = ask("@_ANL1", "05.11.2023", "RM");
    // A missing report is still answered "OK", with the name "nein", no data and today's date.
    EXPECT_EQ(missing.header.status, "OK");
    EXPECT_EQ(missing.header.name, "nein");
    EXPECT_EQ(missing.header.length, "00000000");
    EXPECT_EQ(missing.header.checksum, 0.0);
    EXPECT_EQ(missing.header.date, today());
    // 05.11.2023 selects LB112023.TGB; the log line has two spaces before "ist".
    EXPECT_TRUE(server_->waitForLine("/@_ANL1/LB112023.TGB  ist nicht vorhanden !", 2000, mark));
}

TEST_F(ReadingCommandsE2E, ConfigurationOfTheServerAndOfAPlant) {
    // Plant @_ANL0 with "CA" returns the server's own ini file byte for byte.
    const Frame server = ask("@_ANL0", "", "CA");
    EXPECT_EQ(server.header.status, "OK");
    EXPECT_EQ(server.header.name, "OK");
    EXPECT_EQ(server.header.plant, "@_ANL0");
    EXPECT_EQ(QByteArray::fromStdString(server.data), test::readFile(base() + "/karstellserver.ini"));
    EXPECT_NE(server.data.find("[TCP/IP]\r\nPort=0\r\n"), std::string::npos);  // the tests let the system choose

    // For a plant, "CA" returns its LIMITS.INI.
    const Frame plant = ask("@_ANL3", "", "CA");
    EXPECT_EQ(plant.header.status, "OK");
    EXPECT_EQ(plant.data, "[Grenzwerte]\r\nCSB=90\r\n");

    const Frame none = ask("@_ANL2", "", "CA");
    EXPECT_EQ(none.header.status, "NO");
    EXPECT_EQ(none.header.name, "Datei nicht gefunden");
    EXPECT_EQ(none.data, "Anlage ist nicht vorhanden !");

    // "CX" with a name and @_ANL0 reads that file from the data directory.
    const Frame named = ask("@_ANL0", "", "CX", "TEST.TXT");
    EXPECT_EQ(named.header.status, "OK");
    EXPECT_EQ(named.data, "Basisdatei");
}

TEST_F(ReadingCommandsE2E, ReportGroupListIsRebuilt) {
    // The list is removed first, so "C1" has to build it again from the .CxP files.
    QFile::remove(base() + "/@_ANL1/CxP.TXT");
    const Frame f = ask("@_ANL1", "", "C1");
    EXPECT_EQ(f.header.status, "OK");
    EXPECT_EQ(f.header.command, "C1");
    EXPECT_EQ(f.data, "A\r\nB\r\n");
    // The rebuilt list is also written back to disk.
    EXPECT_EQ(test::readFile(base() + "/@_ANL1/CxP.TXT"), QByteArray("A\r\nB\r\n"));
}

TEST_F(ReadingCommandsE2E, PathEscapesAreRefused) {
    const int mark = server_->mark();
    // The escape through the name is answered like a missing plant and logged as an invalid file
    // name.
    const Frame viaName = ask("@_ANL1", "", "CX", "../GEHEIM.TXT");
    EXPECT_EQ(viaName.header.status, "NO");
    EXPECT_EQ(viaName.header.name, "Datei nicht gefunden");
    EXPECT_EQ(viaName.data, "Anlage ist nicht vorhanden !");
    EXPECT_TRUE(server_->waitForLine("Ungültiger Dateiname : ../GEHEIM.TXT", 2000, mark));

    // The escape through the plant field is logged as an invalid plant.
    const Frame viaPlant = ask("../", "", "CX", "GEHEIM.TXT");
    EXPECT_EQ(viaPlant.header.status, "NO");
    EXPECT_EQ(viaPlant.data, "Anlage ist nicht vorhanden !");
    EXPECT_TRUE(server_->waitForLine("Ungültige Anlage im Header : ../", 2000, mark));

    // "DR" with ".." as the plant gets the same refusal as a day outside the diary.
    const Frame dayViaPlant = ask("..", "05.03.2024", "DR");
    EXPECT_EQ(dayViaPlant.header.status, "NO");
    EXPECT_EQ(dayViaPlant.header.name, "Anlage n.v. !");
}

}  // namespace
}  // namespace karstell
