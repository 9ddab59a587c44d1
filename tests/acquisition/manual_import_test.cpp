/*
 * Drives ManualImport through its three loaders (new text, old text and spreadsheet), which fill
 * one StringGrid, then through checkHeader(), which reads the parameter indexes, and finally
 * through one of two writers. importByDate() runs the rows through the engine with formulas;
 * importFromStartDate() writes consecutive days raw after a yes/no question. The calls must follow
 * that order: load, then checkHeader, then import. env.ui records every message and question and
 * hands out queued answers. The one import object in the fixture keeps its table from load to load
 * within a test.
 */
#include "acquisition/manual_import.h"

#include "acquisition/acquisition_fixture.h"
#include "base/german_format.h"
#include "base/tdatetime.h"

#include "support/import_tables.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Fixture paths come from the shared import helper.
QString fixture(const char* name) { return test::importFixture(name); }

// Three switches vary: the date column, the header line, and the row layout.
ImportLayout semicolon(bool dateColumn, bool withHeader = true, bool rowLayout = false) {
    ImportLayout l;
    l.tabSeparator = false;
    l.dateColumn = dateColumn;
    l.withHeader = withHeader;
    l.rowLayout = rowLayout;
    return l;
}

using test::rowsOf;

class ManualImportTest : public ::testing::Test, protected test::AcquisitionPlant {
protected:
    ManualImportTest() : import(env.ctx, env.params, QStringLiteral("@_ANL1")) {}

    // Gives the value makeRecord builds for March d, 2024, which the tests use as the untouched
    // value of a day.
    double original(int d, int index) const { return test::makeRecord(2024, 3, d)[index]; }
    void lockDay(int d) {
        std::vector<DiaryRecord> records = test::readRecords(diaryPath());
        records.at(static_cast<std::size_t>(d - 1))[data32::kLockIndex] = data32::kLockValue;
        test::writeRecords(diaryPath(), records);
    }
    // Writes the content under the test directory and returns the file's path.
    QString tempFile(const char* name, const QByteArray& content) {
        const QString path = env.path(QString::fromLatin1(name));
        test::writeFile(path, content);
        return path;
    }

    ManualImport import;
};

TEST_F(ManualImportTest, DateColumnImportGoesThroughTheEngineWithFormulas) {
    const ImportLayout layout = semicolon(true);
    ASSERT_EQ(import.loadTextNew(fixture("datum_spalte.txt"), layout), LoadResult::Loaded);
    EXPECT_TRUE(import.checkHeader(layout));
    EXPECT_EQ(import.indexList(), (QStringList{"12", "13"}));
    EXPECT_EQ(env.ui.messages.last(),
              "Überprüfen Sie die Liste der zu importierenden Parameter.\r\nDie Liste sollte nur Nummern von "
              "1..250 enthalten.");

    EXPECT_EQ(import.importByDate(), ImportEngine::kRowWritten);
    const DiaryRecord stored = day(15);
    EXPECT_DOUBLE_EQ(stored[12], 7.5);
    EXPECT_DOUBLE_EQ(stored[13], -999.0);
    // Index 21 is derived by formula: 7.5 * 2 = 15, which proves the engine ran.
    EXPECT_DOUBLE_EQ(stored[21], 15.0);  // formula W00012*2
    EXPECT_EQ(env.ui.messages.last(),
              "Import erfolgreich abgeschlossen.\r\n1 Zeilen geschrieben, 0 gesperrt, 0 Zellen abgelehnt, 0 Zeilen und "
              "0 Spalten abgeschnitten.");
    EXPECT_EQ(logCount("Import mit Datumspalte..."), 1);
    EXPECT_DOUBLE_EQ(day(16)[12], original(16, 12));
}

TEST_F(ManualImportTest, StartDateImportWritesConsecutiveDaysRawWithTheDecimalCommaOnly) {
    const ImportLayout layout = semicolon(false);
    ASSERT_EQ(import.loadTextNew(fixture("ab_startdatum.txt"), layout), LoadResult::Loaded);
    ASSERT_TRUE(import.checkHeader(layout));

    // No: nothing is written.
    env.ui.yesNoAnswers = {false};
    EXPECT_EQ(import.importFromStartDate(2024, 3, 15, layout), StartDateResult::Declined);
    // The question names the start date with the German month name.
    EXPECT_EQ(env.ui.questions.last(), "Daten ab dem 15. März 2024 importieren ?");
    EXPECT_DOUBLE_EQ(day(15)[12], original(15, 12));

    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(import.importFromStartDate(2024, 3, 15, layout), StartDateResult::Completed);
    EXPECT_DOUBLE_EQ(day(15)[12], 7.5);
    EXPECT_DOUBLE_EQ(day(15)[13], -999.0);
    EXPECT_DOUBLE_EQ(day(16)[12], 8.25);
    EXPECT_DOUBLE_EQ(day(16)[13], 3.0);
    // Raw: no formula ran, the next day is untouched.
    EXPECT_DOUBLE_EQ(day(15)[21], original(15, 21));
    EXPECT_DOUBLE_EQ(day(17)[12], original(17, 12));

    // "7.5" is no number with the decimal comma: stored as no value.
    test::writeFile(env.path("punkt.txt"), "12\r\n7.5\r\n");
    ASSERT_EQ(import.loadTextNew(env.path("punkt.txt"), layout), LoadResult::Loaded);
    ASSERT_TRUE(import.checkHeader(layout));
    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(import.importFromStartDate(2024, 3, 20, layout), StartDateResult::Completed);
    EXPECT_DOUBLE_EQ(day(20)[12], -999.0);
}

TEST_F(ManualImportTest, ABadHeaderCellIsLeftOutWithoutShiftingTheColumnsAfterIt) {
    const ImportLayout layout = semicolon(false);
    ASSERT_EQ(import.loadTextNew(fixture("temp_kopf.txt"), layout), LoadResult::Loaded);
    EXPECT_FALSE(import.checkHeader(layout));
    EXPECT_EQ(env.ui.messages.last(), "Einige oder alle Indizes sind fehlerhaft oder leer !");
    // The bad "Temp." cell is dropped from the list, but later columns keep their places.
    EXPECT_EQ(import.indexList(), (QStringList{"12", "13"}));

    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(import.importFromStartDate(2024, 3, 15, layout), StartDateResult::Completed);
    EXPECT_DOUBLE_EQ(day(15)[12], 1.0);
    EXPECT_DOUBLE_EQ(day(15)[13], 3.0);  // its own column, not the "Temp." one
    EXPECT_DOUBLE_EQ(day(16)[12], 4.0);
    EXPECT_DOUBLE_EQ(day(16)[13], 6.0);
}

TEST_F(ManualImportTest, StartDateImportStopsAtABadIndexALockedDayAndTheEndOfTheDiary) {
    const ImportLayout layout = semicolon(false);

    ASSERT_EQ(import.loadTextNew(fixture("index_250.txt"), layout), LoadResult::Loaded);
    ASSERT_TRUE(import.checkHeader(layout));
    env.ui.yesNoAnswers = {true};
    // A bad index stops the run before any write, so neither index 12 nor index 250 changes.
    EXPECT_EQ(import.importFromStartDate(2024, 3, 15, layout), StartDateResult::BadIndex);
    EXPECT_EQ(env.ui.messages.last(), "Falscher Index in der Liste !");
    EXPECT_DOUBLE_EQ(day(15)[12], original(15, 12));
    EXPECT_DOUBLE_EQ(day(15)[250], original(15, 250));

    // A locked day ends the import there; the days before stay written. The log names
    // the locked day.
    lockDay(16);
    ASSERT_EQ(import.loadTextNew(fixture("ab_startdatum.txt"), layout), LoadResult::Loaded);
    ASSERT_TRUE(import.checkHeader(layout));
    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(import.importFromStartDate(2024, 3, 15, layout), StartDateResult::Locked);
    EXPECT_DOUBLE_EQ(day(15)[12], 7.5);
    EXPECT_DOUBLE_EQ(day(16)[12], original(16, 12));
    // The log writes the date without leading zeros, as 16.3.2024.
    EXPECT_EQ(logCount("Import nach " + diaryPath() + " : Datensatz gesperrt !  16.3.2024"), 1);
    EXPECT_EQ(logCount("Import abgebrochen."), 1);

    // Two rows from the last day of the diary: one written, then the end.
    env.ui.yesNoAnswers = {true};
    // The diary holds the 31 days of March. The second row would need 1 April, so the run ends,
    // and the diary is not extended.
    EXPECT_EQ(import.importFromStartDate(2024, 3, 31, layout), StartDateResult::EndOfDiary);
    EXPECT_EQ(env.ui.messages.last(), "Ende des Tagebuchs erreicht. Import abgeschlossen.");
    EXPECT_DOUBLE_EQ(day(31)[12], 7.5);
    EXPECT_EQ(test::readRecords(diaryPath()).size(), 31u);

    // A start date the diary does not have.
    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(import.importFromStartDate(2024, 4, 2, layout), StartDateResult::DateNotFound);
    EXPECT_EQ(env.ui.messages.last(), "Das Startdatum 2. April 2024 ist im Tagebuch nicht vorhanden !");

    // A close that waits stops the run after the current day; a caller with its own
    // confirmation is not asked.
    const int questions = static_cast<int>(env.ui.questions.size());
    // With a close pending, day 1 is written and the run stops before day 2. Confirmation::Given
    // adds no question, and a second "Import abgebrochen." line is logged.
    env.ctx.flags.closePending = true;
    EXPECT_EQ(import.importFromStartDate(2024, 3, 1, layout, ManualImport::Confirmation::Given),
              StartDateResult::Stopped);
    EXPECT_EQ(env.ui.questions.size(), questions);
    EXPECT_DOUBLE_EQ(day(1)[12], 7.5);
    EXPECT_DOUBLE_EQ(day(2)[12], original(2, 12));
    EXPECT_EQ(logCount("Import abgebrochen."), 2);
}

TEST_F(ManualImportTest, ImportsWithoutRowsOrWithoutACheckedHeaderWriteNothing) {
    const ImportLayout layout = semicolon(false);
    const QByteArray untouched = test::readFile(diaryPath());
    ASSERT_EQ(import.loadTextNew(fixture("ab_startdatum.txt"), layout), LoadResult::Loaded);
    // checkHeader() has not run, so the index list is empty. Both writers refuse with the same
    // message and leave the diary unchanged.
    EXPECT_EQ(import.importFromStartDate(2024, 3, 1, layout, ManualImport::Confirmation::Given),
              StartDateResult::NothingToDo);
    EXPECT_EQ(import.importByDate(), ImportEngine::kNoRowTried);
    EXPECT_EQ(env.ui.messages, QStringList(2, "Die Liste der Import-Parameter (Indizes) ist noch leer !"));
    EXPECT_EQ(test::readFile(diaryPath()), untouched);

    // A header with no value rows passes checkHeader() but gives the writer nothing to import.
    test::writeFile(env.path("kopf.txt"), "12;13\r\n");
    ASSERT_EQ(import.loadTextNew(env.path("kopf.txt"), layout), LoadResult::Loaded);
    ASSERT_TRUE(import.checkHeader(layout));
    const QByteArray before = test::readFile(diaryPath());
    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(import.importFromStartDate(2024, 3, 1, layout), StartDateResult::NothingToDo);
    EXPECT_EQ(env.ui.messages.last(), "Die Tabelle enthält keine Werte zum Importieren !");
    EXPECT_EQ(test::readFile(diaryPath()), before);
}

TEST_F(ManualImportTest, RowLayoutPairsEachRowWithItsIndex) {
    // Row layout: one parameter per line, one day per column; without a header the first
    // column is free for the indexes.
    const ImportLayout layout = semicolon(false, false, true);
    test::writeFile(env.path("zeilen.txt"), "1;2;3\r\n4;5;6\r\n");
    ASSERT_EQ(import.loadTextNew(env.path("zeilen.txt"), layout), LoadResult::Loaded);
    // Each file line becomes a column here: "1;2;3" fills column 1. Column 0 is left empty for the
    // indexes.
    EXPECT_EQ(rowsOf(import.table()), (std::vector<QStringList>{{"", "1", "4"}, {"", "2", "5"}, {"", "3", "6"}}));

    // The operator types 12 and 13 into the free column.
    import.table().setCell(0, 0, "12");
    import.table().setCell(0, 1, "13");
    import.table().setCell(0, 2, "");
    // The empty index in row 2 makes the check fail. Rows 0 and 1 still give 12 and 13, so the
    // values 3 and 6 are left out.
    EXPECT_FALSE(import.checkHeader(layout));
    EXPECT_EQ(import.indexList(), (QStringList{"12", "13"}));
    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(import.importFromStartDate(2024, 3, 10, layout), StartDateResult::Completed);
    // Row 0 (index 12) holds 1 and 4, which go to 10 and 11 March.
    EXPECT_DOUBLE_EQ(day(10)[12], 1.0);
    EXPECT_DOUBLE_EQ(day(10)[13], 2.0);
    EXPECT_DOUBLE_EQ(day(11)[12], 4.0);
    EXPECT_DOUBLE_EQ(day(11)[13], 5.0);
}

TEST_F(ManualImportTest, OldLoader) {
    const QString abc = fixture("einzelreihe_abc.txt");
    const QString trailing = fixture("leerzeile_ende.txt");
    const QString doneColumns =
        "         Die Import-Datei wurde gelesen.\r\nDie erste Zeile darf nur die Indizes (Wert-Nr.) enthalten.\r\n"
        "Ersetzen Sie evtl. den Parameter-Namen gegen \r\nden entsprechenden Tagebuch-Index (Wert-Nr.)";
    // The row-layout message differs only by "erste Spalte" in place of "erste Zeile".
    const QString doneRows = QString(doneColumns).replace("erste Zeile", "erste Spalte");
    const QString doneSeries =
        "     Die Import-Datei wurde gelesen.\r\nErsetzen Sie nun die Namen der Werte gegen den \r\nTagebuchindex "
        "(Wert-Nr.), in dem Sie die Wertfolgen \r\nspeichern wollen.\r\nKlicken Sie dann auf Importieren.";
    // mitte.txt has an empty line in the middle and an empty cell in its last line.
    const QString middle = tempFile("mitte.txt", "12;13;14\r\n1;2;3\r\n\r\n4;;6\r\n");
    const QString series = tempFile("reihe.txt", "12\r\n1\r\nx\r\n2,5\r\n");
    const QString empty = tempFile("leer.txt", "\r\n");

    const struct {
        QString file;
        ImportLayout layout;
        LoadResult result;
        QString message;
        std::vector<QStringList> rows;  // when loaded
    } cases[] = {
        // A single series without header must start with a number.
        {abc, semicolon(false, false), LoadResult::Refused, "Ungültiger Wert an Position 1 !", {}},
        // An empty line at the end adds no row and keeps the width.
        {trailing, semicolon(false), LoadResult::Loaded, doneColumns, {{"12", "13"}, {"1", "2"}}},
        {trailing, semicolon(false, false, true), LoadResult::Loaded, doneRows, {{"", "12", "13"}, {"", "1", "2"}}},
        {trailing, semicolon(false, false), LoadResult::Loaded, doneColumns, {{"", ""}, {"12", "13"}, {"1", "2"}}},
        // An empty line inside stays an empty row; the widest line sets the width.
        {middle,
         semicolon(false),
         LoadResult::Loaded,
         doneColumns,
         {{"12", "13", "14"}, {"1", "2", "3"}, {"", "", ""}, {"4", "", "6"}}},
        // A single series with header: lines that are no number stay empty.
        {series, semicolon(false), LoadResult::Loaded, doneSeries, {{"12"}, {"1"}, {""}, {"2,5"}}},
        {empty, semicolon(false), LoadResult::Unchanged, "Fehler beim Lesen (1) von " + empty + " !", {}},
        {env.path("fehlt.txt"),
         semicolon(false),
         LoadResult::Unchanged,
         "Fehler beim Öffnen von " + env.path("fehlt.txt") + " !",
         {}},
        {env.dir(),
         semicolon(false),
         LoadResult::Unchanged,
         "Fehler beim Öffnen von " + env.dir() + " !\r\nkeine reguläre Datei",
         {}},
    };
    // fillExample() resets the table before each case, so a refused or unchanged load can be
    // checked against a known table.
    for (const auto& c : cases) {
        import.fillExample(ImportLayout{});
        const std::vector<QStringList> before = rowsOf(import.table());
        EXPECT_EQ(import.loadTextOld(c.file, c.layout), c.result) << c.file.toStdString();
        EXPECT_EQ(env.ui.messages.last(), c.message) << c.file.toStdString();
        EXPECT_EQ(rowsOf(import.table()), c.result == LoadResult::Loaded ? c.rows : before) << c.file.toStdString();
    }
    EXPECT_EQ(logCount("Ungültiger Wert an Position 1 : abc !"), 1);
    EXPECT_EQ(logCount("Ungültiger Wert an Position 2 : x !"), 1);
    EXPECT_EQ(logCount("Import : Kein Trennzeichen vorhanden."), 2);
    EXPECT_GE(logCount("Import : Zeilenlänge 5 Zeichen."), 1);  // repeats are folded by the log
    // The first line of mitte.txt, "12;13;14", is 8 characters long.
    EXPECT_EQ(logCount("Import : Zeilenlänge 8 Zeichen."), 1);
}

TEST_F(ManualImportTest, TablesBeyond367CellsAreCutWithALogLine) {
    QByteArray lines;
    // 400 lines, numbered 0 to 399.
    for (int i = 0; i < 400; ++i) lines += QByteArray::number(i) + ";1\r\n";
    const QString longFile = tempFile("lang.txt", lines);
    QByteArray wide = "1";
    for (int i = 0; i < 400; ++i) wide += ";1";
    const QString wideFile = tempFile("breit.txt", wide + "\r\n");

    EXPECT_EQ(import.loadTextNew(longFile, semicolon(false, false)), LoadResult::Loaded);
    EXPECT_EQ(import.table().rowCount(), 367);
    EXPECT_EQ(import.table().cell(0, 366), "365");
    EXPECT_EQ(import.loadTextOld(longFile, semicolon(false)), LoadResult::Loaded);
    EXPECT_EQ(import.table().rowCount(), 367);
    // The wide line has 401 fields and is cut to 367 columns.
    EXPECT_EQ(import.loadTextOld(wideFile, semicolon(false)), LoadResult::Loaded);
    EXPECT_EQ(import.table().colCount(), 367);
    EXPECT_EQ(import.loadSpreadsheet(fixture("gross.ods"), semicolon(false, false)), LoadResult::Loaded);
    EXPECT_EQ(import.table().rowCount(), 367);
    EXPECT_EQ(import.table().cell(0, 0), "");
    EXPECT_EQ(import.table().cell(366, 366), "1");
    // Each of the four loads cut its table, so the cut line is logged four times.
    EXPECT_EQ(logCount("die Tabelle wird auf 367 x 367 Zellen gekürzt !"), 4);
}

TEST_F(ManualImportTest, SpreadsheetLoaderFillsTheTableOrChangesNothing) {
    const ImportLayout layout = semicolon(true);
    ASSERT_EQ(import.loadSpreadsheet(fixture("tabelle.xlsx"), layout), LoadResult::Loaded);
    EXPECT_EQ(env.ui.messages.last(), "MS-Excel Tabelle wurde gelesen.");
    const std::vector<QStringList> loaded = rowsOf(import.table());
    EXPECT_EQ(loaded.size(), 3u);

    // A broken archive shows the reader's reason, and the loaded table stays as it was.
    EXPECT_EQ(import.loadSpreadsheet(fixture("kaputt.xlsx"), layout), LoadResult::Unchanged);
    EXPECT_EQ(env.ui.messages.last(), "Fehler ! MS-Excel Tabelle konnte nicht gelesen werden.\r\n>" +
                                          fixture("kaputt.xlsx") + "< : Zip-Archiv beschädigt");
    EXPECT_EQ(rowsOf(import.table()), loaded);

    // Without a header in the column layout the first row is left for the indexes.
    ASSERT_EQ(import.loadSpreadsheet(fixture("tabelle.ods"), semicolon(false, false)), LoadResult::Loaded);
    EXPECT_EQ(rowsOf(import.table()),
              (std::vector<QStringList>{
                  {"", "", ""}, {"Datum", "12", "13"}, {"15.03.2024", "7,5", ""}, {"16.03.2024", "8", "0,25"}}));
}

TEST_F(ManualImportTest, ExampleTableFollowsTheLayout) {
    ImportLayout layout;
    layout.dateColumn = true;
    import.fillExample(layout);
    const StringGrid& t = import.table();
    EXPECT_EQ(t.rowCount(), 8);
    EXPECT_EQ(t.colCount(), 9);
    EXPECT_EQ(t.cell(0, 0), "Datum");
    EXPECT_EQ(t.cell(0, 1), "07.12.2023");  // 15.03.2024 - 99
    EXPECT_EQ(t.cell(0, 7), "13.12.2023");  // - 93
    EXPECT_EQ(t.cell(1, 0), "pH-Zul.Min.");
    EXPECT_EQ(t.cell(8, 0), "Temp.Luft Max.");

    layout = ImportLayout{};
    layout.rowLayout = true;
    layout.withHeader = false;
    import.fillExample(layout);
    EXPECT_EQ(t.rowCount(), 8);
    EXPECT_EQ(t.colCount(), 8);
    for (int r = 0; r < 8; ++r) {
        EXPECT_TRUE(t.cell(0, r).isEmpty());
        // toIntDef() with a default of 0 makes any non-number fail the check against 1.
        for (int c = 1; c < 8; ++c) EXPECT_GE(toIntDef(t.cell(c, r), 0), 1);
    }

    // A date column means the column layout, whatever the layout choice says.
    layout.dateColumn = true;
    // The date column alone decides here: effectiveRowLayout() is false even though rowLayout is
    // set.
    EXPECT_FALSE(layout.effectiveRowLayout());
}

}  // namespace
}  // namespace karstell
