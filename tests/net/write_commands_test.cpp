/*
 * Exercises the writing commands through a Dispatcher that also has the reading commands, so a
 * session can read a day before it writes it. Each FakeSession stands for one workstation. A test
 * feeds it request bytes and then checks the frames sent back, the bytes on disk, the log history
 * and the "XX" notices to the other sessions. The fixture builds the diaries of two plants and
 * locks one day. The session list handed to the write commands names the four fixture sessions, so
 * only those can be told of a change.
 */
#include "net/write_commands.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "net/fake_session.h"
#include "net/read_commands.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::FakeSession;
using test::requestBytes;
using test::SentFrame;

// Turns a record into exactly data32::kRecordSize bytes, which is the whole data block of a
// well-formed "DW" or "DZ" request.
std::string recordBytes(const DiaryRecord& r) {
    std::string out(data32::kRecordSize, '\0');
    r.toBytes(reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Plant 1 and plant 2 each have a diary from 01.01.2024 to 10.03.2024; 10.02.2024 of plant 1
// is locked. Four workstations: the writer, one on the same day, one on another day, one on
// the same day of plant 2.
class WriteCommandsTest : public ::testing::Test {
protected:
    // Reading commands are registered first because several tests need a "DR" before "DW". Seventy
    // days from 01.01.2024 end on 10.03.2024 (31 + 29 + 10, since 2024 is a leap year). Record 40
    // is 10.02.2024: 31 days of January take indexes 0 to 30, and 9 more days reach 40.
    WriteCommandsTest() : dispatcher(env.ctx) {
        registerReadingCommands(dispatcher);
        registerWritingCommands(dispatcher, [this] { return SessionList{&writer, &sameDay, &otherDay, &otherPlant}; });
        plantDir = env.makePlantDir(1);
        test::writeDiary(plantDir + "/DATA32.TGB", 2024, 1, 1, 70);
        test::writeDiary(env.makePlantDir(2) + "/DATA32.TGB", 2024, 1, 1, 70);
        auto records = test::readRecords(diary());
        records[40][data32::kLockIndex] = 999999.4;  // 10.02.2024
        test::writeRecords(diary(), records);
    }

    // Plant 1's diary. Plant 2's copy is only reached through the "@_ANL2" requests.
    QString diary() const { return plantDir + "/DATA32.TGB"; }
    // Rereads the whole file on every call, so it shows what reached the disk. The index counts
    // days from 01.01.2024: 05.03.2024 is 31 + 29 + 4 = 64, and 01.03.2024 is 60.
    DiaryRecord stored(int recordNo) const { return test::readRecords(diary()).at(static_cast<std::size_t>(recordNo)); }

    // Runs a request and returns the frames it sent to this session.
    std::vector<SentFrame> run(FakeSession& s, const std::string& bytes) {
        // Counts the frames already sent so only those added by this request are returned. An
        // empty vector means the request got no answer at all.
        const std::size_t before = s.sent.size();
        EXPECT_TRUE(s.run(dispatcher, bytes));
        std::vector<SentFrame> out;
        for (std::size_t i = before; i < s.sent.size(); ++i) out.push_back(s.frame(i));
        return out;
    }
    // A "DR" day read must answer with exactly one frame. It also records the day this session
    // last read, which "DW" later checks.
    void read(FakeSession& s, const std::string& plant, const std::string& date) {
        ASSERT_EQ(run(s, requestBytes(plant, date, "DR")).size(), 1u);
    }
    // Uses the same date for the header and the record unless a test passes different ones, so a
    // mismatch is always deliberate.
    std::string dayWrite(const std::string& command, const std::string& headerDate, const DiaryRecord& r,
                         const std::string& plant = "@_ANL1") {
        return requestBytes(plant, headerDate, command, {}, recordBytes(r));
    }
    // Every write answer seen here is one bare frame: "OK"/"OK" or "NO"/"Fehler", length
    // "00000000" and no data.
    static void expectStatus(const std::vector<SentFrame>& frames, bool ok) {
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].header.status, ok ? "OK" : "NO");
        EXPECT_EQ(frames[0].header.name, ok ? "OK" : "Fehler");
        EXPECT_EQ(frames[0].header.length, "00000000");
        EXPECT_TRUE(frames[0].data.isEmpty());
    }
    bool logged(const QString& text) const { return env.log.contains(text); }
    // Marks the current end of the log history. loggedSince then searches only the lines appended
    // after it, so an earlier case's log line cannot satisfy a later check.
    qsizetype mark() const { return env.log.history().size(); }
    bool loggedSince(qsizetype from, const QString& text) const {
        const QStringList& h = env.log.history();
        for (qsizetype i = from; i < h.size(); ++i) {
            if (h.at(i).contains(text)) return true;
        }
        return false;
    }

    // Declared before dispatcher, so it is built first and the constructor's dispatcher(env.ctx)
    // gets a constructed context. Its date, 15.03.2024, is the one the notice header carries.
    test::TestEnv env{2024, 3, 15};
    Dispatcher dispatcher;
    FakeSession writer, sameDay, otherDay, otherPlant;
    QString plantDir;
};

// Only sameDay shares both plant and day with the writer, so it alone should get a notice.
// otherDay differs by day and otherPlant by plant.
TEST_F(WriteCommandsTest, DwAfterReadIsWrittenAndOnlyTheOthersOnThatDayAreTold) {
    read(writer, "@_ANL1", "05.03.2024");
    read(sameDay, "@_ANL1", "05.03.2024");
    read(otherDay, "@_ANL1", "06.03.2024");
    read(otherPlant, "@_ANL2", "05.03.2024");
    DiaryRecord r = test::makeRecord(2024, 3, 5);
    r[7] = 123.25;

    expectStatus(run(writer, dayWrite("DW", "05.03.2024", r)), true);
    EXPECT_EQ(stored(64).values(), r.values());
    EXPECT_FALSE(env.ctx.flags.serverBusy);
    EXPECT_TRUE(logged("PC 10.0.0.7/4711 schreibt -> @_ANL1 : 05.03.2024"));

    // The two frames are its own read and the notice. The notice's checksum must equal the byte
    // sum of its CP1252 text.
    ASSERT_EQ(sameDay.sent.size(), 2u);
    const SentFrame notice = sameDay.last();
    EXPECT_EQ(notice.header.command, "XX");
    EXPECT_EQ(notice.header.plant, "@_ANL0");
    EXPECT_EQ(notice.header.status, "OK");
    EXPECT_EQ(notice.header.name, "");
    EXPECT_EQ(notice.header.date, "15.03.2024");
    EXPECT_EQ(notice.data, toCp1252(recordChangedText()));
    EXPECT_EQ(notice.header.checksum, byteSum(notice.data.toStdString()));
    EXPECT_EQ(otherDay.sent.size(), 1u);
    EXPECT_EQ(otherPlant.sent.size(), 1u);
    // A notice goes to the other sessions on the same day, not back to the writer.
    EXPECT_EQ(writer.sent.size(), 2u);  // its read and the "OK"

    // The station told reads the day again, through the diary kept open since its first
    // read, and gets what was written.
    read(sameDay, "@_ANL1", "05.03.2024");
    // 2024 bytes is one whole record, the size recordBytes produces.
    const QByteArray reread = sameDay.last().data;
    ASSERT_EQ(reread.size(), 2024);
    EXPECT_EQ(DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(reread.constData())).values(), r.values());
}

// Each malformed write is dropped silently: no frame, one specific log line, no "schreibt ->" line
// and an unchanged file. The short block is 2016 bytes, 8 short of a 2024-byte record.
TEST_F(WriteCommandsTest, MalformedDayWritesGetNoAnswerAndWriteNothing) {
    read(writer, "@_ANL1", "05.03.2024");
    const QByteArray before = test::readFile(diary());
    DiaryRecord farYear = test::makeRecord(2024, 3, 5);
    // The year 70000 is out of range. The other record names 31.02, which is no calendar date.
    farYear[data32::kYearIndex] = 70000;
    DiaryRecord noDate = test::makeRecord(2024, 3, 5);
    noDate[data32::kDayIndex] = 31;
    noDate[data32::kMonthIndex] = 2;
    const std::string good = recordBytes(test::makeRecord(2024, 3, 5));

    // The last field overrides the checksum, here the true byte sum plus 0.001, so only the sum is
    // wrong.
    const test::RequestSpec badChecksum{"@_ANL1", "05.03.2024", "DW", {}, good, byteSum(good) + 0.001};
    const struct {
        const char* what;
        std::string bytes;
        const char* log;
    } cases[] = {
        {"short block", requestBytes("@_ANL1", "05.03.2024", "DW", {}, good.substr(0, 2016)),
         "Datenblocklänge ist falsch !"},
        {"checksum", test::requestBytes(badChecksum), "Echtdaten : Checksumme falsch !"},
        {"year out of range", dayWrite("DW", "05.03.2024", farYear), "Error in CliSocketDataComplete !"},
        {"no calendar date", dayWrite("DZ", "05.03.2024", noDate), "Fehlerhaftes Datum !"},
        {"header date", dayWrite("DW", "06.03.2024", test::makeRecord(2024, 3, 5)),
         "Schwerer Fehler b. Schreiben : Header-Datum <> Datenblock-Datum !"},
    };
    // The same writer, already having read 05.03.2024, sends every case, so the read rule is never
    // what rejects them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype from = mark();
        EXPECT_TRUE(run(writer, c.bytes).empty());
        EXPECT_TRUE(loggedSince(from, c.log));
        EXPECT_FALSE(loggedSince(from, "schreibt ->"));
    }
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(WriteCommandsTest, DzTakesTheRecordsDateWithoutARead) {
    read(sameDay, "@_ANL1", "01.03.2024");
    DiaryRecord r = test::makeRecord(2024, 3, 1);
    r[3] = 9.5;
    // The header date does not matter, and a few bytes beyond the record are tolerated.
    std::string block = recordBytes(r) + std::string(7, '\x01');
    expectStatus(run(writer, requestBytes("@_ANL1", "20.03.2024", "DZ", {}, block)), true);
    EXPECT_EQ(stored(60).values(), r.values());
    EXPECT_EQ(formatDate(writer.ClientDate), "01.03.2024");
    EXPECT_TRUE(logged("Schwerer Fehler b. Schreiben : ClientAnlage <> @_ANL1"));
    // sameDay read 01.03.2024, so the write reaches it as a second frame.
    EXPECT_EQ(sameDay.sent.size(), 2u);
}

// These writes are well formed, so they are answered "NO" with a reason logged. Afterwards the
// file must be unchanged and serverBusy must be cleared.
TEST_F(WriteCommandsTest, RefusedDayWritesAnswerNo) {
    const QByteArray before = test::readFile(diary());
    // "DW" follows a read of readDate; "DZ" needs none.
    struct Case {
        const char* what;
        const char* command;
        const char* readDate;
        std::string plant;
        DiaryRecord record;
        const char* log;
    };
    const Case cases[] = {
        {"locked day", "DW", "10.02.2024", "@_ANL1", test::makeRecord(2024, 2, 10),
         " : Datensatz gesperrt !  10.2.2024"},
        {"day not last read", "DW", "06.03.2024", "@_ANL1", test::makeRecord(2024, 3, 5),
         "Schwerer Fehler b. Schreiben : Clientdatum <> 05.03.2024"},
        {"outside the diary", "DZ", nullptr, "@_ANL1", test::makeRecord(2024, 3, 20), "nicht vorhanden !"},
        {"plant without diary", "DZ", nullptr, "@_ANL7", test::makeRecord(2024, 3, 5),
         "TCP-Modul : Fehler beim Öffnen der Datei !"},
        {"plant outside the data directory", "DZ", nullptr, "../", test::makeRecord(2024, 3, 5),
         "Ungültige Anlage im Header : ../"},
    };
    // A fresh session per case, so one case's last-read day cannot change the next. The header
    // date is built from the record's own date, so the date-match check passes and the refusal
    // comes from the rule under test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSession s;
        if (c.readDate) read(s, c.plant, c.readDate);
        TDateTime d = 0;
        ASSERT_TRUE(c.record.date(d));
        const qsizetype from = mark();
        expectStatus(run(s, dayWrite(c.command, formatDate(d).toStdString(), c.record, c.plant)), false);
        EXPECT_TRUE(loggedSince(from, c.log));
    }
    EXPECT_EQ(test::readFile(diary()), before);
    EXPECT_FALSE(env.ctx.flags.serverBusy);
}

// The header date 07.06.2024 selects the names: "WM" writes lb062024.tgb (month, then year) and
// "WJ" writes STAX2024.TGB. The 11881- and 11132-byte lengths are exact. The existing 20000-byte
// file must shrink to the new content, not keep its tail.
TEST_F(WriteCommandsTest, ReportsAreWrittenWholeUnderTheMonthOrYearOfTheHeader) {
    // An existing report of another case and a longer content is replaced, not duplicated.
    test::writeFile(plantDir + "/lb062024.tgb", QByteArray(20000, 'o'));
    const std::string monthly(11881, 'm');
    const std::string annual(11132, 'j');
    expectStatus(run(writer, requestBytes("@_ANL1", "07.06.2024", "WM", {}, monthly)), true);
    expectStatus(run(writer, requestBytes("@_ANL1", "07.06.2024", "WJ", {}, annual)), true);
    EXPECT_EQ(test::readFile(plantDir + "/lb062024.tgb"), QByteArray::fromStdString(monthly));
    EXPECT_EQ(test::readFile(plantDir + "/STAX2024.TGB"), QByteArray::fromStdString(annual));
    EXPECT_TRUE(logged("Schreiben : " + plantDir + "/lb062024.tgb"));
    // No second report and no temporary file left beside them.
    QStringList left = QDir(plantDir).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{"DATA32.TGB", "STAX2024.TGB", "lb062024.tgb"}));

    const test::RequestSpec badSum{"@_ANL1", "07.07.2024", "WM", {}, monthly, 1.0};
    const struct {
        std::string bytes;
        const char* log;
    } silent[] = {
        {requestBytes("@_ANL1", "07.07.2024", "WM", {}, monthly.substr(1)), "Monatsberichtslänge ist falsch !"},
        {requestBytes("@_ANL1", "07.07.2024", "WJ", {}, annual + "x"), "Jahresberichtslänge ist falsch !"},
        {test::requestBytes(badSum), "Monatsbericht : Checksumme falsch !"},
    };
    // A report one byte short, one byte long, or with checksum 1.0 gets no answer, and July's
    // report is never created.
    for (const auto& c : silent) {
        SCOPED_TRACE(c.log);
        EXPECT_TRUE(run(writer, c.bytes).empty());
        EXPECT_TRUE(logged(c.log));
    }
    EXPECT_FALSE(QFile::exists(plantDir + "/LB072024.TGB"));

    // A plant without directory cannot take the file; a date that would leave it, neither.
    expectStatus(run(writer, requestBytes("@_ANL9", "07.06.2024", "WM", {}, monthly)), false);
    EXPECT_TRUE(logged("Datei kann nicht erstellt werden !"));
    // "07.06../.." would yield the name "STAX./...TGB". It is refused as an invalid name and the
    // "NO" answer is sent.
    expectStatus(run(writer, requestBytes("@_ANL1", "07.06../..", "WJ", {}, annual)), false);
    EXPECT_TRUE(logged("Ungültiger Dateiname : STAX./...TGB"));
}

// "WB" names its file B_<month><year>.TGB from the header date. For "WX" the request names the
// file, which goes to the base directory for "@_ANL0" and to the plant directory otherwise.
TEST_F(WriteCommandsTest, NamedFilesAreWrittenAndDeleted) {
    expectStatus(run(writer, requestBytes("@_ANL1", "07.06.2024", "WB", {}, "bericht")), true);
    EXPECT_EQ(test::readFile(plantDir + "/B_062024.TGB"), "bericht");
    expectStatus(run(writer, requestBytes("@_ANL0", "", "WX", "NOTIZ.TXT", "notiz")), true);
    EXPECT_EQ(test::readFile(env.path("NOTIZ.TXT")), "notiz");
    expectStatus(run(writer, requestBytes("@_ANL1", "", "WX", "NOTIZ.TXT", "anlage")), true);
    EXPECT_EQ(test::readFile(plantDir + "/NOTIZ.TXT"), "anlage");

    // An empty block deletes the file of the plant directory, and "OK" either way.
    expectStatus(run(writer, requestBytes("@_ANL1", "", "WX", "NOTIZ.TXT")), true);
    EXPECT_FALSE(QFile::exists(plantDir + "/NOTIZ.TXT"));
    EXPECT_TRUE(logged("Hinweis : Datei " + plantDir + "/NOTIZ.TXT (Dateilänge < 1) wird gelöscht !"));
    // Deleting a file that is already gone still answers "OK".
    expectStatus(run(writer, requestBytes("@_ANL1", "", "WX", "NOTIZ.TXT")), true);
    // For plant 0 the delete, too, addresses "@_ANL0": the base directory's file stays.
    expectStatus(run(writer, requestBytes("@_ANL0", "", "WX", "NOTIZ.TXT")), true);
    EXPECT_TRUE(QFile::exists(env.path("NOTIZ.TXT")));

    // The checksum is set to 5.0 for the one-byte block "x". The write gets no answer and no file
    // is created.
    const test::RequestSpec badSum{"@_ANL1", "", "WX", "NOTIZ.TXT", "x", 5.0};
    EXPECT_TRUE(run(writer, test::requestBytes(badSum)).empty());
    EXPECT_TRUE(logged("NOTIZ.TXT : Checksumme falsch !"));
    EXPECT_FALSE(QFile::exists(plantDir + "/NOTIZ.TXT"));
}

// "WX" must refuse the server's settings, secrets and lock files in the base directory and the
// plant diary, whatever the letter case and whether data is given or empty. A name with "../" is
// rejected as invalid instead.
TEST_F(WriteCommandsTest, FileCommandsLeaveTheServersOwnFilesAlone) {
    test::writeFile(env.path("karstellserver.secrets.ini"), "[Benutzer]\r\nWartungscode=geheim\r\n");
    test::writeFile(env.path("karstellserver.ini"), "[TCP/IP]\r\nAnmeldungErforderlich=1\r\n");
    const QByteArray diaryBefore = test::readFile(diary());
    const struct {
        std::string plant;
        std::string name;
        std::string data;
        const char* log;
    } cases[] = {
        {"@_ANL0", "karstellserver.secrets.ini", "[Benutzer]\r\nWartungscode=x\r\n", "Zugriff verweigert : "},
        {"@_ANL0", "KARSTELLSERVER.SECRETS.INI", "x", "Zugriff verweigert : "},
        {"@_ANL0", "karstellserver.ini", "[TCP/IP]\r\nAnmeldungErforderlich=0\r\n", "Zugriff verweigert : "},
        {"@_ANL0", "KARSTELL_TCP_Server.lock", "1", "Zugriff verweigert : "},
        {"@_ANL1", "DATA32.TGB", "x", "Zugriff verweigert : "},
        {"@_ANL1", "data32.tgb", "", "Zugriff verweigert : "},
        {"@_ANL1", "../karstellserver.ini", "x", "Ungültiger Dateiname : ../karstellserver.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype from = mark();
        expectStatus(run(writer, requestBytes(c.plant, "", "WX", c.name, c.data)), false);
        EXPECT_TRUE(loggedSince(from, c.log));
    }
    // Content checks prove the files kept their bytes. The lock file must not have been created at
    // all.
    EXPECT_EQ(test::readFile(env.path("karstellserver.secrets.ini")), "[Benutzer]\r\nWartungscode=geheim\r\n");
    EXPECT_EQ(test::readFile(env.path("karstellserver.ini")), "[TCP/IP]\r\nAnmeldungErforderlich=1\r\n");
    EXPECT_FALSE(QFile::exists(env.path("KARSTELL_TCP_Server.lock")));
    EXPECT_EQ(test::readFile(diary()), diaryBefore);
}

}  // namespace
}  // namespace karstell

namespace karstell {
namespace {

// With the login switch on, the server's own directory is for the system administrator.
TEST_F(WriteCommandsTest, PlantZeroNeedsTheAdministratorWhileLoginIsRequired) {
    // With login required, of the levels tried only level 1 may write to "@_ANL0". Level 4 may
    // still write to "@_ANL1". A session that is not logged in is refused, but its log line is not
    // checked.
    env.config.loginRequired = true;
    const struct {
        bool loggedIn;
        int level;
        std::string plant;
        bool ok;
    } cases[] = {
        {true, 1, "@_ANL0", true}, {true, 2, "@_ANL0", false},  {true, 4, "@_ANL0", false},
        {true, 4, "@_ANL1", true}, {false, 0, "@_ANL0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plant + " level " + std::to_string(c.level));
        writer.LoggedIn = c.loggedIn;
        writer.UserLevel = c.level;
        const qsizetype from = mark();
        expectStatus(run(writer, requestBytes(c.plant, "", "WX", "NOTIZ.TXT", "x")), c.ok);
        // The permission line is checked only for logged-in sessions, since the case that is not
        // logged in can be refused for another reason.
        if (!c.ok && c.loggedIn) {
            EXPECT_TRUE(loggedSince(from, "hat keine Berechtigung für @_ANL0"));
        }
    }
    // The delete of plant 0 as well.
    writer.UserLevel = 3;
    expectStatus(run(writer, requestBytes("@_ANL0", "", "WX", "NOTIZ.TXT")), false);
}

}  // namespace
}  // namespace karstell
