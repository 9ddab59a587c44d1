/*
 * Tests the commands that read plant data over the protocol: single day records (DR, HR) and whole
 * months (RX) from a plant's diary, the diary range check (DI), report files, configuration and
 * group files, and the refusal of plant and name fields that reach outside the data directory or
 * name the server's own files. The fixture fixes today at 15.03.2024, creates plant directory 1
 * with a 70-day diary from 01.01.2024 and sends each request through a fake session, expecting
 * exactly one reply frame. Records are 2024 bytes and a day's record number is its offset from the
 * diary's first day. Several tests replace or rewrite the diary between requests to check that
 * kept read handles never answer from an outdated file.
 */
#include "net/read_commands.h"

#include "base/file_util.h"
#include "net/config_commands.h"
#include "net/fake_session.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include <stdio.h>

namespace karstell {
namespace {

using test::dateOf;
using test::FakeSession;
using test::requestBytes;
using test::SentFrame;

// Plant 1 has a diary from 01.01.2024 to 10.03.2024 (70 days).
class ReadCommandsTest : public ::testing::Test {
protected:
    // env must be declared before dispatcher, since the dispatcher is built from env.ctx.
    ReadCommandsTest() : dispatcher(env.ctx) {
        registerReadingCommands(dispatcher);
        plantDir = env.makePlantDir(1);
        test::writeDiary(plantDir + "/DATA32.TGB", 2024, 1, 1, 70);
    }

    SentFrame ask(const std::string& plant, const std::string& date, const std::string& command,
                  const std::string& name = {}) {
        const std::size_t before = session.sent.size();
        EXPECT_TRUE(session.run(dispatcher, requestBytes(plant, date, command, name)));
        // When no frame arrives, an empty SentFrame is returned so the test reports mismatches
        // instead of failing on an out-of-range access.
        EXPECT_EQ(session.sent.size(), before + 1) << command << " sent no reply";
        return session.sent.size() > before ? session.last() : SentFrame{};
    }

    bool logged(const QString& text) const { return env.log.contains(text); }
    // DI, report and configuration replies carry today's date in the header date format.
    std::string today() const { return formatDate(env.clock.today()).toStdString(); }

    test::TestEnv env{2024, 3, 15};
    Dispatcher dispatcher;
    FakeSession session;
    QString plantDir;
};

TEST_F(ReadCommandsTest, DayRecordAtAndAroundTheDiaryRange) {
    const struct {
        const char* date;
        bool found;
        const char* name;
    } cases[] = {
        {"31.12.2023", false, "Anlage n.v. !"},
        {"01.01.2024", true, "0"},
        {"29.02.2024", true, "59"},
        {"10.03.2024", true, "69"},
        {"11.03.2024", false, "Anlage n.v. !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // The record number is the offset from 01.01.2024: 29.02.2024 is 31 + 28 = 59 and
        // 10.03.2024 is 69; days outside the range answer NO with empty data.
        const SentFrame f = ask("@_ANL1", c.date, "DR");
        EXPECT_EQ(f.header.status, c.found ? "OK" : "NO");
        EXPECT_EQ(f.header.name, c.name);
        EXPECT_EQ(f.header.date, c.date);
        EXPECT_EQ(f.header.command, "DR");
        EXPECT_EQ(f.header.plant, "@_ANL1");
        if (c.found) {
            EXPECT_EQ(f.header.length, "00002024");
            const DiaryRecord r = DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(f.data.constData()));
            int y = 0, m = 0, d = 0;
            // Turns the record number back into a date and compares its day of month with the
            // record's day field.
            decodeDate(dateOf(2024, 1, 1) + std::stoi(c.name), y, m, d);
            EXPECT_EQ(r[data32::kDayIndex], d);
            // The checksum is the sum of the values, which the byte sum is not.
            EXPECT_EQ(f.header.checksum, r.valueSum());
            EXPECT_NE(f.header.checksum, byteSum(reinterpret_cast<const std::uint8_t*>(f.data.constData()), 2024));
        } else {
            EXPECT_EQ(f.header.length, "00000000");
            EXPECT_EQ(f.header.checksum, 0.0);
            EXPECT_TRUE(f.data.isEmpty());
        }
    }
    // The busy flag set during a read must be cleared again afterwards.
    EXPECT_FALSE(env.ctx.flags.serverBusy);
}

TEST_F(ReadCommandsTest, DayRecordRemembersPlantAndDayOfTheConnection) {
    ask("@_ANL1", "05.03.2024", "HR");
    EXPECT_EQ(session.last().header.command, "HR");
    EXPECT_EQ(session.ClientDate, dateOf(2024, 3, 5));
    EXPECT_EQ(session.ClientPlant, QStringLiteral("@_ANL1"));
    // A failed read keeps the day but takes the plant.
    env.makePlantDir(2);
    // Plant 2 has a directory but no diary, so the read fails and logs the read error, while
    // ClientPlant still takes the new plant.
    ask("@_ANL2", "06.03.2024", "DR");
    EXPECT_EQ(session.ClientDate, dateOf(2024, 3, 5));
    EXPECT_EQ(session.ClientPlant, QStringLiteral("@_ANL2"));
    EXPECT_TRUE(logged("TCP-Modul : Fehler beim Lesen der DATA32.TGB !"));
}

// Day reads keep the diary open between requests. Whatever another program does to the
// file in between, the next read answers from the file that is there now.
TEST_F(ReadCommandsTest, AKeptDiaryIsReadAfreshAfterEveryChangeOfTheFile) {
    const QString diary = plantDir + "/DATA32.TGB";
    // Renaming a new file over the diary puts a different file at the same path while a kept
    // handle may still point to the old one.
    const auto renameOver = [&](int y, int m, int d, int days, bool filled) {
        const QString temp = plantDir + "/DATA32.neu";
        test::writeDiary(temp, y, m, d, days, filled);
        ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(diary).constData()), 0);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        const char* status;
        const char* name;  // the record number of 05.03.2024
        bool filled;
    } steps[] = {
        {"as written", [] {}, "OK", "64", true},
        {"restored by rename, from 1 February, without values", [&] { renameOver(2024, 2, 1, 40, false); }, "OK", "33",
         false},
        {"deleted", [&] { QFile::remove(diary); }, "NO", "Anlage n.v. !", false},
        {"created again from 1 March", [&] { test::writeDiary(diary, 2024, 3, 1, 10); }, "OK", "4", true},
        // The same file, rewritten where it is: what was noted about its first day is wrong now.
        {"rewritten in place from 2 March", [&] { test::writeDiary(diary, 2024, 3, 2, 10, false); }, "OK", "3", false},
        {"cut short in place", [&] { test::writeDiary(diary, 2024, 3, 2, 2); }, "NO", "Anlage n.v. !", false},
        {"extended", [&] { test::writeDiary(diary, 2024, 3, 2, 5); }, "OK", "3", true},
    };
    // The expected names are the record number of 05.03.2024 in each diary: from 01.01 it is 31 +
    // 29 + 4 = 64, from 01.02 it is 29 + 4 = 33, from 01.03 it is 4, from 02.03 it is 3; two days
    // from 02.03 end before the 5th.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const SentFrame f = ask("@_ANL1", "05.03.2024", "DR");
        EXPECT_EQ(f.header.status, step.status);
        EXPECT_EQ(f.header.name, step.name);
        if (f.header.status != "OK") continue;
        ASSERT_EQ(f.data.size(), 2024);
        const DiaryRecord r = DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(f.data.constData()));
        // Diaries written with filled false carry no values, so comparing values tells the old
        // file from the new one.
        EXPECT_EQ(r.values(), test::makeRecord(2024, 3, 5, step.filled).values());
    }
    // However often the file changed, plant 1 keeps a single read handle.
    EXPECT_EQ(env.ctx.readHandles.openCount(), 1);
}

// A day read answers byte for byte the same whether the diary's first day is known from an
// earlier read or is searched first: every day of the diary, the days around it, and a day
// whose checksum depends on the order of the additions; also for a diary whose name differs
// in case (an installation from a case-insensitive file system).
TEST_F(ReadCommandsTest, DayReadAnswersTheSameWithTheFirstDayKnownOrSearched) {
    // Huge values of opposite sign around a 1 make the double sum depend on the order of the
    // additions, which the checksum comparison below relies on.
    DiaryRecord uneven = test::makeRecord(2024, 2, 10);
    uneven[1] = 1e16;
    uneven[2] = 1.0;
    uneven[3] = -1e16;
    std::array<unsigned char, data32::kRecordSize> bytes;
    // Written at offset 40 * 2024 the bytes replace record 40, the day 10.02.2024, in both
    // diaries.
    uneven.toBytes(bytes.data());
    const QString lowerCase = env.makePlantDir(2) + "/data32.tgb";
    test::writeDiary(lowerCase, 2024, 1, 1, 70);
    for (const QString& diaryPath : {plantDir + "/DATA32.TGB", lowerCase}) {
        QFile diary(diaryPath);
        ASSERT_TRUE(diary.open(QIODevice::ReadWrite));
        ASSERT_TRUE(diary.seek(40 * 2024));
        ASSERT_EQ(diary.write(reinterpret_cast<const char*>(bytes.data()), 2024), 2024);
    }
    for (const std::string plant : {"@_ANL1", "@_ANL2"}) {
        for (int offset = -2; offset <= 71; ++offset) {
            const std::string date = formatDate(dateOf(2024, 1, 1) + offset).toStdString();
            SCOPED_TRACE(plant + " " + date);
            // Clearing the handles makes the first read search for the diary's first day; the
            // second read reuses the handle it left, while the session's day and plant are cleared
            // so they cannot help.
            env.ctx.readHandles.clear();
            const SentFrame searched = ask(plant, date, "DR");
            session.ClientDate = 0.0;
            session.ClientPlant.clear();
            const SentFrame known = ask(plant, date, "DR");
            EXPECT_EQ(known.raw, searched.raw);
            EXPECT_EQ(known.data, searched.data);
            // Offsets -2 to 71 cover the 70 diary days plus two days on each side.
            const bool found = offset >= 0 && offset < 70;
            EXPECT_EQ(known.header.status, found ? "OK" : "NO");
            EXPECT_EQ(session.ClientPlant, QString::fromStdString(plant));
            // A failed read leaves ClientDate at the 0.0 set just before it.
            EXPECT_EQ(session.ClientDate, found ? dateOf(2024, 1, 1) + offset : 0.0);
        }
        const SentFrame f = ask(plant, "10.02.2024", "DR");
        // The checksum adds the values in index order; the reversed sum differs for this record.
        EXPECT_EQ(f.header.checksum, uneven.valueSum());
        double reversed = 0.0;
        for (int i = data32::kValueCount; i >= 1; --i) reversed += uneven[i];
        EXPECT_NE(f.header.checksum, reversed);
    }
    EXPECT_FALSE(env.ctx.flags.serverBusy);
}

// The month read takes the month with one transfer; every day must still come from the file
// as it is now.
TEST_F(ReadCommandsTest, MonthAfterTheDiaryWasReplacedComesFromTheNewFile) {
    // February 2024 has 29 days, so the first month read delivers 29 records; the diary is then
    // replaced by 20 days from 01.02 without values.
    ASSERT_EQ(ask("@_ANL1", "01.02.2024", "RX").data.size(), 29 * 2024);
    const QString temp = plantDir + "/DATA32.neu";
    test::writeDiary(temp, 2024, 2, 1, 20, false);
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(plantDir + "/DATA32.TGB").constData()),
              0);
    const SentFrame f = ask("@_ANL1", "01.02.2024", "RX");
    EXPECT_EQ(f.header.status, "OK");
    // The name is the record number of the day after the last one delivered: 20 days from 01.02
    // end at 20.02, so the next record is 20.
    EXPECT_EQ(f.header.name, "20");
    ASSERT_EQ(f.data.size(), 20 * 2024);
    for (int i = 0; i < 20; ++i) {
        const DiaryRecord r =
            DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(f.data.constData()) + i * 2024);
        EXPECT_EQ(r.values(), test::makeRecord(2024, 2, i + 1, false).values()) << i;
    }
}

// One read handle per plant that was read, however often; none for a plant without diary.
TEST_F(ReadCommandsTest, ReadsKeepNoMoreDiariesOpenThanPlants) {
    // Plant 3's diary has a lower-case name and plant 4 has none, so it only gets a directory.
    test::writeDiary(env.makePlantDir(2) + "/DATA32.TGB", 2024, 1, 1, 70);
    test::writeDiary(env.makePlantDir(3) + "/data32.tgb", 2024, 1, 1, 70);  // found regardless of case
    env.makePlantDir(4);
    for (int round = 0; round < 3; ++round) {
        for (const char* plant : {"@_ANL1", "@_ANL2", "@_ANL3", "@_ANL4"}) {
            SCOPED_TRACE(plant);
            const bool present = std::string(plant) != "@_ANL4";
            EXPECT_EQ(ask(plant, "05.03.2024", "DR").header.status, present ? "OK" : "NO");
            EXPECT_EQ(ask(plant, "01.02.2024", "RX").header.status, present ? "OK" : "NO");
        }
    }
    // Three plants with a diary hold one handle each after three rounds of day and month reads;
    // plant 4 opens none, and plant 3's handle keeps the lower-case path found on disk.
    EXPECT_EQ(env.ctx.readHandles.openCount(), 3);
    EXPECT_EQ(env.ctx.readHandles.pathOf(3), env.config.plantDir(3) + "/data32.tgb");
}

// With a DebugIndex the reads trace the value of every day they take; the month read then
// goes day by day, with the same reply.
TEST_F(ReadCommandsTest, DayAndMonthReadsTraceTheDebugIndex) {
    // Read before a DebugIndex is set, this month reply is the reference for the traced one.
    const QByteArray quiet = ask("@_ANL1", "01.02.2024", "RX").data;
    env.config.debugIndex = 7;
    const qsizetype from = env.log.history().size();
    EXPECT_EQ(ask("@_ANL1", "05.03.2024", "DR").header.status, "OK");
    EXPECT_EQ(ask("@_ANL1", "01.02.2024", "RX").data, quiet);
    const QStringList traced = env.log.history().mid(from);
    EXPECT_EQ(traced.filter("Lesen, 05.03.2024 : DebugIndex 7 = 7,36").size(), 1);
    // A traced month read takes February day by day and logs each of its 29 days once.
    EXPECT_EQ(traced.filter("LesenNeu, ").size(), 29);
    EXPECT_EQ(traced.filter("LesenNeu, 01.02.2024 : DebugIndex 7 = 7,32").size(), 1);
    EXPECT_EQ(traced.filter("LesenNeu, 29.02.2024 : DebugIndex 7 = 7,35").size(), 1);
}

TEST_F(ReadCommandsTest, DayRecordWithUnreadableDateFails) {
    // Day 32 cannot be parsed, so the reply does not echo the requested date but carries
    // 30.12.1899.
    const SentFrame f = ask("@_ANL1", "32.01.2024", "DR");
    EXPECT_EQ(f.header.status, "NO");
    EXPECT_EQ(f.header.date, "30.12.1899");
    EXPECT_EQ(f.header.name, "Anlage n.v. !");
    EXPECT_TRUE(logged("Angefordertes Datum 32.01.2024 ist fehlerhaft !"));
}

TEST_F(ReadCommandsTest, MonthDeliversTheDaysPresent) {
    const struct {
        const char* date;
        const char* status;
        int days;
        const char* replyDate;
        const char* name;
        const char* logLine;
    } cases[] = {
        {"01.01.2024", "OK", 31, "01.02.2024", "31", "PC 10.0.0.7/4711 liest Monatsdaten -> @_ANL1 : Januar 2024"},
        {"15.02.2024", "OK", 29, "01.03.2024", "60", "PC 10.0.0.7/4711 liest Monatsdaten(?)-> @_ANL1 : 15.02.2024"},
        // The diary ends on the 10th: the month stops there.
        {"01.03.2024", "OK", 10, "11.03.2024", "70", "Monatsdaten sind nicht vollständig !"},
        {"01.04.2024", "NO", 0, "01.04.2024", "Anlage n.v. !", "SucheDaten : 01.04.2024 nicht vorhanden !"},
        {"01.12.2023", "NO", 0, "01.12.2023", "Anlage n.v. !", "SucheDaten : 01.12.2023 nicht vorhanden !"},
    };
    // The reply date is the day after the last record delivered and the name that day's record
    // number: January gives 31 records, 01.02 and 31; 15.02 still delivers February from the 1st,
    // ending at 01.03, record 60; March stops at the diary's end, giving 11.03 and 70.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const SentFrame f = ask("@_ANL1", c.date, "RX");
        EXPECT_EQ(f.header.status, c.status);
        EXPECT_EQ(f.header.date, c.replyDate);
        EXPECT_EQ(f.header.name, c.name);
        EXPECT_EQ(f.data.size(), c.days * 2024);
        EXPECT_EQ(f.header.length, formatDataLength(c.days * 2024));
        // Unlike the day read, the month reply uses the plain byte sum of its data as checksum.
        EXPECT_EQ(f.header.checksum, byteSum(reinterpret_cast<const std::uint8_t*>(f.data.constData()),
                                             static_cast<std::size_t>(f.data.size())));
        EXPECT_TRUE(logged(QString::fromUtf8(c.logLine)));
        // Records in date order, starting on the 1st.
        for (int i = 0; i < c.days; ++i) {
            const DiaryRecord r =
                DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(f.data.constData()) + i * 2024);
            EXPECT_EQ(r[data32::kDayIndex], i + 1);
        }
    }
    EXPECT_EQ(session.ClientPlant, QStringLiteral("@_ANL1"));
}

TEST_F(ReadCommandsTest, MonthWithUnreadableDateOnlyLogs) {
    // run() still succeeds, but the month read with an unparseable date sends no frame and only
    // logs two lines.
    EXPECT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "xx.02.2024", "RX")));
    EXPECT_TRUE(session.sent.empty());
    EXPECT_TRUE(logged("Angefordertes Datum xx.02.2024 ist fehlerhaft !"));
    EXPECT_TRUE(logged("************ MonatsdatenSenden : Fehler 5 !"));
}

TEST_F(ReadCommandsTest, CheckDataGivesRangeBlockOrFailureText) {
    // The requested date plays no part here; the reply carries today and the diary's range.
    SentFrame f = ask("@_ANL1", "01.01.2000", "DI");
    EXPECT_EQ(f.header.status, "OK");
    EXPECT_EQ(f.header.name, "OK");
    EXPECT_EQ(f.header.date, today());
    ASSERT_EQ(f.data.size(), 21);
    // Layout: bytes 0 to 7 and 8 to 15 hold the first and last date as little-endian doubles, byte
    // 16 is zero and bytes 17 to 20 hold the day count as a little-endian int32, 21 bytes in all.
    const auto* p = reinterpret_cast<const unsigned char*>(f.data.constData());
    double first = 0, last = 0;
    // The 64-bit pattern is copied into a double with memcpy, which keeps within the type aliasing
    // rules.
    std::uint64_t bits = qFromLittleEndian<std::uint64_t>(p);
    std::memcpy(&first, &bits, 8);
    bits = qFromLittleEndian<std::uint64_t>(p + 8);
    std::memcpy(&last, &bits, 8);
    EXPECT_EQ(first, dateOf(2024, 1, 1));
    EXPECT_EQ(last, dateOf(2024, 3, 10));
    EXPECT_EQ(p[16], 0);
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(p + 17), 70);
    EXPECT_EQ(f.header.checksum, byteSum(p, 21));
    EXPECT_TRUE(logged("Check : " + plantDir + "/DATA32.TGB"));

    // Plant 4 has no diary: the reply is NO and its data the fixed failure text, which is also 21
    // bytes long.
    env.makePlantDir(4);
    f = ask("@_ANL4", "01.01.2000", "DI");
    EXPECT_EQ(f.header.status, "NO");
    EXPECT_EQ(f.header.name, "Fehler");
    EXPECT_EQ(f.data, QByteArray("Fehler in CheckData !"));
    EXPECT_EQ(f.header.length, "00000021");
    EXPECT_TRUE(logged("Fehler ! " + env.config.plantDir(4) + "/DATA32.TGB ist nicht vorhanden !"));
}

TEST_F(ReadCommandsTest, ReportFileIsChosenByCodeAndHeaderDate) {
    // The names follow the header date 05.11.2023: month and year 112023 for RM and RB, the year
    // 2023 for RJ.
    test::writeFile(plantDir + "/LB112023.TGB", "monthly");
    test::writeFile(plantDir + "/B_112023.TGB", "b-file");
    test::writeFile(plantDir + "/stax2023.tgb", "annual");  // found regardless of case
    const struct {
        const char* command;
        const char* data;
    } cases[] = {{"RM", "monthly"}, {"RB", "b-file"}, {"RJ", "annual"}, {"RL", ""}, {"RZ", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const SentFrame f = ask("@_ANL1", "05.11.2023", c.command);
        EXPECT_EQ(f.header.status, "OK");
        EXPECT_EQ(f.data, QByteArray(c.data));
        // A found file echoes the command as name; RL and RZ find nothing and answer OK with empty
        // data and the name "nein".
        EXPECT_EQ(f.header.name, *c.data ? c.command : "nein");
        EXPECT_EQ(f.header.date, today());
        EXPECT_EQ(f.header.checksum, byteSum(std::string_view(c.data)));
    }
    EXPECT_TRUE(logged("Jahresbericht wird angefordert..."));
    EXPECT_TRUE(logged("7 Bytes."));
    // No report exists for 12.2023, yet the status stays OK; the log names the path built from the
    // date.
    const SentFrame missing = ask("@_ANL1", "05.12.2023", "RM");
    EXPECT_EQ(missing.header.status, "OK");
    EXPECT_EQ(missing.header.name, "nein");
    EXPECT_EQ(missing.header.length, "00000000");
    EXPECT_TRUE(logged("Datei  " + plantDir + "/LB122023.TGB  ist nicht vorhanden !"));
}

TEST_F(ReadCommandsTest, ConfigurationFilesByCode) {
    // CA on plant 0 serves the server's configuration file and on other plants their limits.ini;
    // CX takes a file name from the header, looked up in the base directory for plant 0.
    test::writeFile(env.config.configPath, "[TCP/IP]\r\nPort=1\r\n");
    test::writeFile(plantDir + "/limits.ini", "[Grenzen]\r\n");
    test::writeFile(plantDir + "/XNAM32.TGB", "names");
    test::writeFile(plantDir + "/XGRUP.TGB", "groups");
    test::writeFile(plantDir + "/JPARM32.TGB", "jparm");
    test::writeFile(plantDir + "/NOTIZ.TXT", "note");
    test::writeFile(env.path("TEST.TXT"), "base file");
    const struct {
        const char* plant;
        const char* command;
        const char* name;
        const char* data;
    } cases[] = {
        {"@_ANL0", "CA", "", "[TCP/IP]\r\nPort=1\r\n"},
        {"@_ANL1", "CA", "", "[Grenzen]\r\n"},
        {"@_ANL1", "CN", "", "names"},
        {"@_ANL1", "CG", "", "groups"},
        {"@_ANL1", "CJ", "", "jparm"},
        {"@_ANL1", "CX", "NOTIZ.TXT", "note"},
        {"@_ANL0", "CX", "TEST.TXT", "base file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plant) + " " + c.command);
        // An empty header date is accepted, and the reply still carries today.
        const SentFrame f = ask(c.plant, "", c.command, c.name);
        EXPECT_EQ(f.header.status, "OK");
        EXPECT_EQ(f.header.name, "OK");
        EXPECT_EQ(f.header.plant, c.plant);
        EXPECT_EQ(f.header.date, today());
        EXPECT_EQ(f.data, QByteArray(c.data));
        EXPECT_EQ(f.header.checksum, byteSum(std::string_view(c.data)));
    }
    // A plant without the file.
    const SentFrame f = ask("@_ANL1", "", "CX", "FEHLT.TXT");
    // A missing CX file answers NO with a fixed text as data.
    EXPECT_EQ(f.header.status, "NO");
    EXPECT_EQ(f.header.name, "Datei nicht gefunden");
    EXPECT_EQ(f.data, QByteArray("Anlage ist nicht vorhanden !"));
    EXPECT_TRUE(logged("Datei ist nicht vorhanden !"));
}

TEST_F(ReadCommandsTest, GroupListsAreRebuiltFromTheGroupFiles) {
    test::writeFile(plantDir + "/B.CxP", "b");
    test::writeFile(plantDir + "/A.CxP", "a");
    test::writeFile(plantDir + "/c.cxp", "c");
    test::writeFile(plantDir + "/Grafik.Nr1.CxG", "g");
    test::writeFile(plantDir + "/CxG.TXT", "old\r\n");
    SentFrame f = ask("@_ANL1", "", "C1");
    EXPECT_EQ(f.header.status, "OK");
    EXPECT_EQ(f.data, QByteArray("A\r\nB\r\nc\r\n"));
    EXPECT_EQ(test::readFile(plantDir + "/CxP.TXT"), QByteArray("A\r\nB\r\nc\r\n"));
    EXPECT_TRUE(logged(plantDir + "/*.CxP --> " + plantDir + "/CxP.TXT"));

    f = ask("@_ANL1", "", "C2");
    EXPECT_EQ(f.data, QByteArray("Grafik\r\n"));

    // Without group files the list stays as it is.
    QFile::remove(plantDir + "/Grafik.Nr1.CxG");
    f = ask("@_ANL1", "", "C2");
    EXPECT_EQ(f.data, QByteArray("Grafik\r\n"));
}

TEST_F(ReadCommandsTest, UnknownConfigurationCodeAndOversizedFileSendNothing) {
    // The unknown code is only logged and sends no frame, which the later check of sent also
    // covers.
    EXPECT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "", "CZ")));
    EXPECT_TRUE(logged("Unbekannter Befehl : CZ"));
    // 49901 bytes are refused without a reply; 49900 bytes, tried next, are the largest file still
    // served.
    test::writeFile(plantDir + "/GROSS.TXT", QByteArray(49901, 'x'));
    EXPECT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "", "CX", "GROSS.TXT")));
    EXPECT_TRUE(logged("************* ConfigSenden : Fehler 4 !"));
    EXPECT_TRUE(session.sent.empty());
    test::writeFile(plantDir + "/GROSS.TXT", QByteArray(49900, 'x'));
    EXPECT_EQ(ask("@_ANL1", "", "CX", "GROSS.TXT").data.size(), 49900);
}

// Plant and name fields come from outside: anything that is not a plant directory name or a
// plain file name fails like a missing file and never reaches a file outside the data
// directory.
TEST_F(ReadCommandsTest, FieldsThatLeaveTheDataDirectoryAreRefused) {
    // A file above the data directory, one in it and a base-directory diary give content that any
    // escaping path would return.
    const QString outside = QDir(env.dir()).absoluteFilePath("../karstell-outside-secret.txt");
    test::writeFile(outside, "secret");
    test::writeFile(env.path("secret.txt"), "secret");
    test::writeDiary(env.path("DATA32.TGB"), 2024, 1, 1, 70);
    const QString outsideName = QFileInfo(outside).fileName();

    struct Case {
        const char* plant;
        const char* command;
        std::string name;
        const char* status;
        const char* replyName;
    };
    // The cases cover relative, absolute and backslash names, bare and empty names, plant fields
    // with separators, a leading zero, a too large number or nothing at all; each command refuses
    // in its usual not-found form, RM even with OK and "nein".
    const std::vector<Case> cases = {
        {"@_ANL1", "CX", "../secret.txt", "NO", "Datei nicht gefunden"},
        {"@_ANL0", "CX", ("../" + outsideName).toStdString(), "NO", "Datei nicht gefunden"},
        {"@_ANL1", "CX", "/etc/passwd", "NO", "Datei nicht gefunden"},
        {"@_ANL1", "CX", "..\\secret.txt", "NO", "Datei nicht gefunden"},
        {"@_ANL1", "CX", "..", "NO", "Datei nicht gefunden"},
        {"@_ANL1", "CX", "", "NO", "Datei nicht gefunden"},
        {"..", "CX", "secret.txt", "NO", "Datei nicht gefunden"},
        {"../..", "CA", "", "NO", "Datei nicht gefunden"},
        {"@_ANL1/", "CA", "", "NO", "Datei nicht gefunden"},
        {"@_ANL01", "CN", "", "NO", "Datei nicht gefunden"},
        {"@_ANL100", "DR", "", "NO", "Anlage n.v. !"},
        {".", "DR", "", "NO", "Anlage n.v. !"},
        {"", "RX", "", "NO", "Anlage n.v. !"},
        {"..", "DI", "", "NO", "Fehler"},
        {"../x", "RM", "", "OK", "nein"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plant) + " " + c.command + " " + c.name);
        const std::size_t lines = static_cast<std::size_t>(env.log.history().size());
        const SentFrame f = ask(c.plant, "01.02.2024", c.command, c.name);
        EXPECT_EQ(f.header.status, c.status);
        EXPECT_EQ(f.header.name, c.replyName);
        // Neither the marker text nor a whole 2024-byte record may come back, and every refusal
        // must add a log line naming the rejected plant or file name.
        EXPECT_FALSE(f.data.contains("secret"));
        EXPECT_NE(f.data.size(), 2024);
        EXPECT_GT(static_cast<std::size_t>(env.log.history().size()), lines);
        const bool explained =
            env.log.contains(QStringLiteral("Ungültige Anlage im Header : ") + c.plant) ||
            env.log.contains(QStringLiteral("Ungültiger Dateiname : ") + QString::fromStdString(c.name));
        EXPECT_TRUE(explained);
    }

    // A header date that would put a separator into a report file name.
    const SentFrame f = ask("@_ANL1", "05./../..", "RM");
    EXPECT_EQ(f.header.name, "nein");
    EXPECT_TRUE(logged("Ungültiger Dateiname : LB/./...TGB"));
    QFile::remove(outside);
}

}  // namespace
}  // namespace karstell

namespace karstell {
namespace {

// CX on plant 0 must refuse the server's secrets file, its lock file and the user table, whatever
// the case of the name, answering like a missing file.
TEST_F(ReadCommandsTest, ServerSecretsUsersAndLockAreNotServed) {
    test::writeFile(env.path("karstellserver.secrets.ini"), "[Benutzer]\r\nWartungscode=geheim\r\n");
    test::writeFile(env.path("KARSTELL_TCP_Server.lock"), "4711\nhost\n");
    test::writeFile(env.path("USER.TGB"), QByteArray(860, '\0'));
    test::writeFile(env.path("RECHTE.TGB"), QByteArray(640, '\0'));
    for (const char* name : {"karstellserver.secrets.ini", "KARSTELLSERVER.SECRETS.INI", "KARSTELL_TCP_Server.lock",
                             "USER.TGB", "user.tgb"}) {
        SCOPED_TRACE(name);
        const SentFrame f = ask("@_ANL0", "", "CX", name);
        EXPECT_EQ(f.header.status, "NO");
        EXPECT_EQ(f.header.name, "Datei nicht gefunden");
        EXPECT_EQ(f.data, "Anlage ist nicht vorhanden !");
    }
    EXPECT_TRUE(logged("Zugriff verweigert : " + env.path("karstellserver.secrets.ini")));
    EXPECT_TRUE(logged("Zugriff verweigert : " + env.path("KARSTELL_TCP_Server.lock")));
    // The passwords in USER.TGB are what a login sends: never served. The rights table is.
    EXPECT_TRUE(logged("Zugriff verweigert : " + env.path("USER.TGB")));
    // The rights table has no such restriction and is served.
    EXPECT_EQ(ask("@_ANL0", "", "CX", "RECHTE.TGB").header.status, "OK");
}

}  // namespace
}  // namespace karstell
