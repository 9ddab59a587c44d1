// Spreadsheets from outside through karstell-admin import against the real server: files
// that crash or exhaust a parser end only the reading program, the server keeps serving,
// and every import reports its counts and fails when it left something out.
#include "diary/data32_format.h"
#include "diary/parameter_entry.h"
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"
#include "support/workstation.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using client::Connection;

// Joins the source-tree directory of the import files with the file name. For example,
// fixture("bombe.xlsx") gives "<source dir>/tests/data/import/bombe.xlsx".
QString fixture(const char* name) { return QStringLiteral(KARSTELL_SOURCE_DIR "/tests/data/import/") + name; }

class ImportSheetE2E : public test::SharedServerTest<ImportSheetE2E> {
protected:
    static void SetUpTestSuite() {
        // Plant 1 gets a diary of 31 days starting 01.03.2024. Record index 0 is 01.03, so index n
        // is day n+1 of March.
        const QString plant = test::makePlantDir(makeDataDir(), 1);
        test::writeDiary(plant + "/DATA32.TGB", 2024, 3, 1, 31);
        // 20.03.2024 is locked.
        std::vector<DiaryRecord> records = test::readRecords(plant + "/DATA32.TGB");
        // Index 19 is the twentieth day. Putting kLockValue at kLockIndex and writing all records
        // back happens before the server starts, so the lock is on disk from the outset.
        records[19][data32::kLockIndex] = data32::kLockValue;
        test::writeRecords(plant + "/DATA32.TGB", records);
        // Parameters 12 and 13 are the numbers the imports below address, as header "12" or as
        // layout rows "12;…" and "13;…".
        test::writeFile(plant + "/XNAM32.TGB",
                        encodeParameterFile({test::makeParameter(12, "Zulauf"), test::makeParameter(13, "Ablauf")}));
        test::writeTemplates(dir_->path());
        startServer();
    }
    // Each test stops at once when the shared server did not come up, instead of every admin call
    // failing separately.
    void SetUp() override { ASSERT_TRUE(server_); }
};

// Each file must make the import exit with 1 and print its own message. After each file, a
// workstation read must still succeed, which shows the server outlived that file.
TEST_F(ImportSheetE2E, FilesThatCrashedTheServerAreRefusedAndTheServerGoesOnServing) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"byte_kaputt.xls", "Tabelle beschädigt oder zu groß"},
        {"gruppen_tief.ods", "Zeilengruppen zu tief verschachtelt"},
        {"laeufe_tief.xlsx", "zu tief verschachtelt"},
        {"bombe.xlsx", "ist zu groß"},
        {"formel_ohne_wert.xlsx", "Zelle C5 enthält eine Formel ohne gespeichertes Ergebnis."},
    };
    Connection station = connect();
    for (const auto& c : cases) {
        // The arguments are the same for every case, so only the file content decides the outcome.
        const test::ToolRun run = admin({"import", "1", fixture(c.file), "--date-column", "--yes"});
        EXPECT_EQ(run.exitCode, 1) << c.file;
        // The message may appear on either stream, so both are searched together. fromUtf8 keeps
        // the umlauts in messages such as "beschädigt".
        EXPECT_TRUE((run.out + run.err).contains(QString::fromUtf8(c.message)))
            << c.file << ": " << run.out.toStdString() << run.err.toStdString();
        // A workstation reads a day right after.
        const auto day = test::readDay(station, "@_ANL1", "15.03.2024");
        // ASSERT inside the loop stops the test at the first file after which the server no longer
        // answers a read.
        ASSERT_TRUE(day) << c.file;
    }
    // At least one of the files must have ended the reading program by a signal, while the server
    // process itself is still running.
    EXPECT_GE(server_->countLines("karstell-sheet beendet durch Signal"), 1);
    EXPECT_TRUE(server_->isRunning());
}

// The date-column import goes past the locked day. Rows 19.03 and 21.03 are written and 20.03 is
// counted as locked, yet the run reports ok=false and exits with 1.
TEST_F(ImportSheetE2E, AnImportThatMeetsALockedDayReportsItsCountsAndFails) {
    const QString file = dir_->path() + "/gesperrt.txt";
    // The header "Datum;12" names the date column and parameter 12. Values use a decimal comma, so
    // "1,5" is 1.5.
    test::writeFile(file, "Datum;12\r\n19.03.2024;1,5\r\n20.03.2024;2,5\r\n21.03.2024;3,5\r\n");
    const test::ToolRun run =
        admin({"--json", "import", "1", file, "--separator", "semicolon", "--date-column", "--yes"});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_FALSE(result.value("ok").toBool());
    const QJsonObject counts = result.value("counts").toObject();
    EXPECT_EQ(counts.value("rowsWritten").toInt(), 2);
    EXPECT_EQ(counts.value("rowsLocked").toInt(), 1);
    EXPECT_EQ(counts.value("cellsRefused").toInt(), 0);

    // From a start date the locked day stops the run and is named; the text output shows
    // the counts.
    const QString start = dir_->path() + "/ab.txt";
    // Without a date column, the values for parameter 12 fall on consecutive days from --start. 4
    // lands on 19.03 and 5 would land on the locked 20.03, which gives written 1 and locked 1.
    test::writeFile(start, "12\r\n4\r\n5\r\n");
    const test::ToolRun stopped =
        admin({"import", "1", start, "--separator", "semicolon", "--start", "19.03.2024", "--yes"});
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_TRUE(stopped.out.contains("Der Tag 20.03.2024 ist gesperrt.")) << stopped.out.toStdString();
    EXPECT_TRUE(stopped.out.contains("Zeilen geschrieben: 1, gesperrt: 1")) << stopped.out.toStdString();

    // Running into the end of the diary (the server extended it to today) is a complete
    // import.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // From today, 4 lands on today and the next row would fall past the diary's end. That ends the
    // run as complete, with exit code 0.
    const test::ToolRun end = admin({"import", "1", start, "--separator", "semicolon", "--start", today, "--yes"});
    EXPECT_EQ(end.exitCode, 0) << end.out.toStdString() << end.err.toStdString();
    EXPECT_TRUE(end.out.contains("Ende des Tagebuchs erreicht. Import abgeschlossen.")) << end.out.toStdString();

    Connection station = connect();
    const auto day19 = test::readDay(station, "@_ANL1", "19.03.2024");
    const auto day21 = test::readDay(station, "@_ANL1", "21.03.2024");
    const auto last = test::readDay(station, "@_ANL1", today.toStdString());
    ASSERT_TRUE(day19 && day21 && last);
    // The start-date run overwrote 19.03 with 4.0, replacing 1.5. 21.03 keeps 3.5 from the first
    // import.
    EXPECT_EQ((*day19)[12], 4.0);
    EXPECT_EQ((*day21)[12], 3.5);
    EXPECT_EQ((*last)[12], 4.0);
}

TEST_F(ImportSheetE2E, LayoutRowMeansTheSameForATextFileAndASpreadsheet) {
    const QString text = dir_->path() + "/zeilen.txt";
    test::writeFile(text, "12;1,5;7\r\n13;2,5;8\r\n");
    Connection station = connect();
    // In row layout, each line is a parameter number followed by its values for consecutive days.
    // "12;1,5;7" puts 1.5 on the start day and 7 on the next. The spreadsheet, started on 12.03,
    // must land the same way.
    for (const auto& [file, first] : {std::pair{text, "10.03.2024"}, std::pair{fixture("zeilen.xlsx"), "12.03.2024"}}) {
        const test::ToolRun run =
            admin({"import", "1", file, "--separator", "semicolon", "--layout", "row", "--start", first, "--yes"});
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    }
    for (const char* date : {"10.03.2024", "12.03.2024"}) {
        const auto a = test::readDay(station, "@_ANL1", date);
        ASSERT_TRUE(a) << date;
        EXPECT_EQ((*a)[12], 1.5) << date;
        EXPECT_EQ((*a)[13], 2.5) << date;
    }
    for (const char* date : {"11.03.2024", "13.03.2024"}) {
        const auto b = test::readDay(station, "@_ANL1", date);
        ASSERT_TRUE(b) << date;
        EXPECT_EQ((*b)[12], 7.0) << date;
        EXPECT_EQ((*b)[13], 8.0) << date;
    }
}

}  // namespace
}  // namespace karstell
