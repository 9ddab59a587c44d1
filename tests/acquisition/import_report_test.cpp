// What an import tells: the operator's messages for files that cannot be read, and the
// counts of every import (rows written, locked, cells refused, rows and columns cut).
#include "acquisition/manual_import.h"

#include "acquisition/acquisition_fixture.h"
#include "backup/diary_export.h"
#include "base/tdatetime.h"

#include <QFile>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Builds an absolute fixture path by joining the compile-time KARSTELL_SOURCE_DIR literal with the
// import data folder, then appends the file name at run time.
QString fixture(const char* name) { return QStringLiteral(KARSTELL_SOURCE_DIR "/tests/data/import/") + name; }

// Every import in this file splits fields by semicolons, as the written test texts do; only the
// date-column and row-layout switches vary.
ImportLayout semicolon(bool dateColumn, bool rowLayout = false) {
    ImportLayout l;
    l.tabSeparator = false;
    l.dateColumn = dateColumn;
    l.rowLayout = rowLayout;
    return l;
}

// AcquisitionPlant supplies env, diaryPath(), day() and logCount(). One ManualImport lives for the
// whole test, so its table and counts carry over from one step to the next.
class ImportReportTest : public ::testing::Test, protected test::AcquisitionPlant {
protected:
    ImportReportTest() : import(env.ctx, env.params, QStringLiteral("@_ANL1")) {}

    // Day d is taken as record d - 1, so the diary must begin on the first day of the month; at()
    // throws if d lies past the diary's end. The whole diary is read, one lock field is set, and
    // the diary is written back.
    void lockDay(int d) {
        std::vector<DiaryRecord> records = test::readRecords(diaryPath());
        records.at(static_cast<std::size_t>(d - 1))[data32::kLockIndex] = data32::kLockValue;
        test::writeRecords(diaryPath(), records);
    }
    // Flattens the grid row by row and joins cells with '|', so two tables compare as one
    // QStringList. Note that cell() takes the column first and the row second.
    QStringList rowsOf(const StringGrid& grid) const {
        QStringList rows;
        for (int r = 0; r < grid.rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < grid.colCount(); ++c) row << grid.cell(c, r);
            rows << row.join('|');
        }
        return rows;
    }

    // Constructed after the AcquisitionPlant base, because bases are initialised before members,
    // so env.ctx and env.params already exist here.
    ManualImport import;
};

TEST_F(ImportReportTest, ASheetThatCannotBeReadLeavesTheTableAndTellsWhy) {
    const ImportLayout layout = semicolon(true);
    // A good sheet is loaded first, so each failing load below has a filled table it must leave
    // alone.
    ASSERT_EQ(import.loadSpreadsheet(fixture("tabelle.xlsx"), layout), LoadResult::Loaded);
    const QStringList loaded = rowsOf(import.table());
    // The diary's bytes are kept so the end of the test can prove that no failed load wrote
    // anything.
    const QByteArray diary = test::readFile(diaryPath());

    // Most reader failures share this prefix, with the file name framed by > and <. The formula
    // case has its own wording without the prefix.
    const QString prefix = QStringLiteral("Fehler ! MS-Excel Tabelle konnte nicht gelesen werden.\r\n>");
    const struct {
        QString file;
        QString message;
        QString log;  // part of the log line
    } cases[] = {
        {fixture("byte_kaputt.xls"), prefix + fixture("byte_kaputt.xls") + "< : Tabelle beschädigt oder zu groß",
         "karstell-sheet beendet durch Signal 11"},
        {fixture("gruppen_tief.ods"), prefix + fixture("gruppen_tief.ods") + "< : Zeilengruppen zu tief verschachtelt",
         "Zeilengruppen zu tief verschachtelt"},
        {fixture("formel_ohne_wert.xlsx"),
         "Zelle C5 enthält eine Formel ohne gespeichertes Ergebnis. Bitte die Datei im Tabellenprogramm öffnen und "
         "speichern.",
         "Formel ohne gespeichertes Ergebnis in Zelle C5"},
        {env.dir(), prefix + env.dir() + "< : keine reguläre Datei", "keine reguläre Datei"},
    };
    // Each failure must return Unchanged, show its message, and leave the loaded table as it was.
    // The log is filtered first by the "Import : file : " prefix and then by the reason, and
    // exactly one line must match.
    for (const auto& c : cases) {
        EXPECT_EQ(import.loadSpreadsheet(c.file, layout), LoadResult::Unchanged) << c.file.toStdString();
        EXPECT_EQ(env.ui.messages.last(), c.message);
        EXPECT_EQ(test::logTexts(env.log).filter("Import : " + c.file + " : ").filter(c.log).size(), 1)
            << c.log.toStdString();
        EXPECT_EQ(rowsOf(import.table()), loaded);
    }
    EXPECT_EQ(test::readFile(diaryPath()), diary);
}

TEST_F(ImportReportTest, ARefusedTextFileSaysWhy) {
    // A link inside "innen" points at a file outside that folder. The loader refuses it as leaving
    // the directory, even though the target itself is a small valid table.
    QDir().mkpath(env.path("innen"));
    const QString outside = env.path("aussen.txt");
    test::writeFile(outside, "12\r\n1\r\n");
    const QString link = env.path("innen/link.txt");
    ASSERT_TRUE(QFile::link(outside, link));
    const QString large = env.path("gross.txt");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxTextTableSize + 1));
    }
    const struct {
        QString file;
        QString reason;
    } cases[] = {
        {link, "Verknüpfung aus dem Verzeichnis hinaus"},
        {large, "Datei ist größer als 10485760 Bytes"},
    };
    // Both text loaders refuse with the reason on a second line, each with its own first line.
    // Only the new loader's log line is checked.
    for (const auto& c : cases) {
        EXPECT_EQ(import.loadTextNew(c.file, semicolon(false)), LoadResult::Unchanged);
        EXPECT_EQ(env.ui.messages.last(), "Kann Daten nicht aus >" + c.file + "< lesen !\r\n" + c.reason);
        EXPECT_EQ(logCount("Import : " + c.file + " : " + c.reason), 1);
        EXPECT_EQ(import.loadTextOld(c.file, semicolon(false)), LoadResult::Unchanged);
        EXPECT_EQ(env.ui.messages.last(), "Fehler beim Öffnen von " + c.file + " !\r\n" + c.reason);
    }
}

TEST_F(ImportReportTest, EveryImportCountsWhatItWroteAndWhatItLeftOut) {
    // By date: one row lands on a locked day, one value cannot be read (not in the row's
    // last column, which would fail the row).
    lockDay(16);
    // The file holds three rows. On 15.03 the "x" sits in column 12, not the last column, so only
    // that cell is refused. 16.03 is locked, and 17.03 is written. That gives 2 rows written (15
    // and 17), 1 locked, and 1 cell refused.
    test::writeFile(env.path("datum.txt"), "Datum;12;13\r\n15.03.2024;x;1\r\n16.03.2024;2;2\r\n17.03.2024;3;3\r\n");
    ImportLayout layout = semicolon(true);
    ASSERT_EQ(import.loadTextNew(env.path("datum.txt"), layout), LoadResult::Loaded);
    ASSERT_TRUE(import.checkHeader(layout));
    EXPECT_EQ(import.importByDate(), ImportEngine::kRowWritten);
    const ImportCounts byDate = import.counts();
    EXPECT_EQ(byDate.rowsWritten, 2);
    EXPECT_EQ(byDate.rowsLocked, 1);
    EXPECT_EQ(byDate.cellsRefused, 1);
    // Left out is true here because both the locked count and the refused count are non-zero.
    EXPECT_TRUE(byDate.anythingLeftOut());
    const QString byDateText =
        "2 Zeilen geschrieben, 1 gesperrt, 1 Zellen abgelehnt, 0 Zeilen und 0 Spalten abgeschnitten.";
    EXPECT_EQ(env.ui.messages.last(), "Import erfolgreich abgeschlossen.\r\n" + byDateText);
    EXPECT_EQ(logCount("Import : " + byDateText), 1);
    EXPECT_DOUBLE_EQ(day(17)[12], 3.0);

    // From a start date: the locked day stops the run and is named.
    layout = semicolon(false);
    test::writeFile(env.path("start.txt"), "12\r\n5\r\n6\r\n7\r\n");
    ASSERT_EQ(import.loadTextNew(env.path("start.txt"), layout), LoadResult::Loaded);
    ASSERT_TRUE(import.checkHeader(layout));
    // The queued answer says yes to the confirmation question.
    env.ui.yesNoAnswers = {true};
    // Day 15 is written, and day 16 is locked and ends the run, so day 17 is never tried. The
    // message ends with the counts: 1 written, 1 locked.
    EXPECT_EQ(import.importFromStartDate(2024, 3, 15, layout), StartDateResult::Locked);
    EXPECT_EQ(env.ui.messages.last(),
              "Der Tag 16.03.2024 ist gesperrt. Import abgebrochen.\r\n1 Zeilen geschrieben, 1 gesperrt, 0 Zellen "
              "abgelehnt, 0 Zeilen und 0 Spalten abgeschnitten.");
    EXPECT_DOUBLE_EQ(day(15)[12], 5.0);

    // A table cut to the import's 367 rows says so in its counts.
    QByteArray lines = "12\r\n";
    for (int i = 0; i < 400; ++i) lines += "1\r\n";
    test::writeFile(env.path("lang.txt"), lines);
    ASSERT_EQ(import.loadTextNew(env.path("lang.txt"), layout), LoadResult::Loaded);
    EXPECT_EQ(import.counts().rowsCut, 401 - 367);
    // The counts belong to the latest load alone: the spreadsheet's 133 rows cut do not add to the
    // text file's 34.
    ASSERT_EQ(import.loadSpreadsheet(fixture("gross.ods"), layout), LoadResult::Loaded);
    EXPECT_EQ(import.counts().rowsCut, 500 - 367);
    EXPECT_EQ(import.counts().columnsCut, 400 - 367);
}

TEST_F(ImportReportTest, TheRowLayoutOfATextFileCanMeanWhatItMeansInASpreadsheet) {
    // One value per row with its index in the first column, as text and as .xlsx.
    test::writeFile(env.path("zeilen.txt"), "12;1,5;7\r\n13;2,5;8\r\n");
    ImportLayout layout = semicolon(false, true);
    // With textLinesAreRows set, each text line becomes one table row, as a spreadsheet row does.
    // The index sits in the first column, and each further column is a day: column 1 is 10 March
    // and column 2 is 11 March.
    layout.textLinesAreRows = true;
    const QStringList expected = {"12|1,5|7", "13|2,5|8"};
    ASSERT_EQ(import.loadTextNew(env.path("zeilen.txt"), layout), LoadResult::Loaded);
    EXPECT_EQ(rowsOf(import.table()), expected);
    ASSERT_EQ(import.loadSpreadsheet(fixture("zeilen.xlsx"), layout), LoadResult::Loaded);
    EXPECT_EQ(rowsOf(import.table()), expected);
    ASSERT_TRUE(import.checkHeader(layout));
    // Confirmation::Given skips the yes/no question, which is why no answer is queued.
    EXPECT_EQ(import.importFromStartDate(2024, 3, 10, layout, ManualImport::Confirmation::Given),
              StartDateResult::Completed);
    EXPECT_DOUBLE_EQ(day(10)[12], 1.5);
    EXPECT_DOUBLE_EQ(day(10)[13], 2.5);
    EXPECT_DOUBLE_EQ(day(11)[12], 7.0);
    EXPECT_DOUBLE_EQ(day(11)[13], 8.0);
}

TEST(ImportRoundTrip, AnExportOfALeapYearComesBackWhole) {
    test::TestEnv env;
    const QString plant = env.makePlantDir(2);
    // No formulas: what comes back is exactly what went out.
    test::writeFile(plant + "/XNAM32.TGB", encodeParameterFile({test::makeParameter(12, "Zulauf", "m³/d"),
                                                                test::makeParameter(13, "Ablauf")}));
    const QString diary = plant + "/DATA32.TGB";
    // 2024 is a leap year, so the diary holds 366 days from 1 January.
    test::writeDiary(diary, 2024, 1, 1, 366);
    std::vector<DiaryRecord> records = test::readRecords(diary);
    // Index 12 gets i + 0.25; for example, i = 3 gives 3.25. Index 13 has no value on every
    // seventh day and -i * 1.5 otherwise; i = 3 gives -4.5. Quarter and half fractions have short
    // exact decimal forms, so the exact comparison below can hold.
    for (int i = 0; i < 366; ++i) {
        records[static_cast<std::size_t>(i)][12] = i + 0.25;
        records[static_cast<std::size_t>(i)][13] = i % 7 == 0 ? data32::kNoValue : -i * 1.5;
    }
    test::writeRecords(diary, records);

    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Xlsx}) {
        ExportRequest request;
        request.plantDirName = "@_ANL2";
        request.start = test::dateOf(2024, 1, 1);
        request.end = test::dateOf(2024, 12, 31);
        request.indexes = {12, 13};
        request.format = format;
        request.targetFile = env.path(format == ExportFormat::Csv ? "jahr.csv" : "jahr.xlsx");
        ASSERT_TRUE(runDiaryExport(env.ctx, env.params, request, env.ui).ok());

        // Empty the diary's values, then import the file back by its date column.
        test::writeDiary(diary, 2024, 1, 1, 366, false);
        ManualImport import(env.ctx, env.params, "@_ANL2");
        ImportLayout layout = semicolon(true);
        const LoadResult loaded = format == ExportFormat::Csv ? import.loadTextNew(request.targetFile, layout)
                                                              : import.loadSpreadsheet(request.targetFile, layout);
        ASSERT_EQ(loaded, LoadResult::Loaded);
        // One header row plus 366 days.
        EXPECT_EQ(import.table().rowCount(), 367);
        // The check may report a problem and still find columns; either outcome lets the import go
        // on.
        ASSERT_TRUE(import.checkHeader(layout) || !import.columns().empty());
        EXPECT_EQ(import.importByDate(), ImportEngine::kRowWritten);
        EXPECT_EQ(import.counts().rowsWritten, 366);
        EXPECT_FALSE(import.counts().anythingLeftOut());
        const std::vector<DiaryRecord> back = test::readRecords(diary);
        ASSERT_EQ(back.size(), 366u);
        // Exact equality holds only if no value is rounded on the way out or back in.
        for (int i = 0; i < 366; ++i) {
            EXPECT_EQ(back[static_cast<std::size_t>(i)][12], records[static_cast<std::size_t>(i)][12]) << i;
            EXPECT_EQ(back[static_cast<std::size_t>(i)][13], records[static_cast<std::size_t>(i)][13]) << i;
        }
    }
}

}  // namespace
}  // namespace karstell
