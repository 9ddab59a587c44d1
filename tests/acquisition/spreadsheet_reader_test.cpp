/*
 * Checks readSpreadsheet on fixture workbooks in XLS, XLSX and ODS against the text import of the
 * same table. It then checks the refusals of damaged, foreign and oversized files, the cut at the
 * row and column bounds, and the text given for numbers and dates. Most cases read a file and
 * compare the cells through rowsOf; the formatting cases call the functions directly.
 */
#include "acquisition/spreadsheet_reader.h"

#include "acquisition/acquisition_fixture.h"
#include "acquisition/manual_import.h"
#include "acquisition/spreadsheet_cells.h"

#include <QFile>

#include "support/import_tables.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

QString fixture(const char* name) { return test::importFixture(name); }

using test::rowsOf;

TEST(SpreadsheetReader, XlsXlsxAndOdsGiveTheCellsOfTheTextFile) {
    const std::vector<QStringList> expected = {
        {"Datum", "12", "13"}, {"15.03.2024", "7,5", ""}, {"16.03.2024", "8", "0,25"}};

    // The text file through the text loader, as the operator loads it with ";".
    test::TestEnv env;
    ManualImport text(env.ctx, env.params, QStringLiteral("@_ANL1"));
    ImportLayout layout;
    layout.tabSeparator = false;
    layout.dateColumn = true;
    // The text route's cells are the reference all three workbook formats must match, including
    // the empty cell where 15 March has no value for 13.
    ASSERT_EQ(text.loadTextNew(fixture("tabelle.txt"), layout), LoadResult::Loaded);
    EXPECT_EQ(rowsOf(text.table()), expected);

    const struct {
        const char* file;
        SpreadsheetKind kind;
    } cases[] = {
        {"tabelle.xls", SpreadsheetKind::Xls},
        {"tabelle.xlsx", SpreadsheetKind::Xlsx},
        {"tabelle.ods", SpreadsheetKind::Ods},
    };
    for (const auto& c : cases) {
        const SpreadsheetRead read = readSpreadsheet(fixture(c.file), 367, 367);
        ASSERT_TRUE(read.ok) << c.file << ": " << read.error.toStdString();
        EXPECT_EQ(read.kind, c.kind) << c.file;
        // None of these fixtures reaches the 367 bounds, so nothing is cut.
        EXPECT_FALSE(read.cut) << c.file;
        EXPECT_EQ(rowsOf(read.cells), expected) << c.file;
    }

    // A small workbook whose stream lies in the compound file's mini stream.
    const SpreadsheetRead small = readSpreadsheet(fixture("klein.xls"), 367, 367);
    ASSERT_TRUE(small.ok) << small.error.toStdString();
    EXPECT_EQ(rowsOf(small.cells), (std::vector<QStringList>{{"Datum", "12"}, {"15.03.2024", "7,5"}}));
}

TEST(SpreadsheetReader, DamagedForeignAndOversizedFilesAreRefused) {
    test::TestEnv env;
    const QString empty = env.path("leer.xlsx");
    test::writeFile(empty, QByteArray());
    const QString text = env.path("text.xls");
    test::writeFile(text, "Datum;12\r\n");
    const QString zipOfNothing = env.path("nichts.xlsx");
    // Four leading bytes followed by filler, with no readable content behind them.
    test::writeFile(zipOfNothing, QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x'));
    const QString huge = env.path("riesig.xlsx");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04");
        // One byte over the size limit, so the file is refused by its size.
        ASSERT_TRUE(f.resize(kMaxSpreadsheetFileSize + 1));  // sparse: nothing to read
    }
    // A spreadsheet-looking OLE2 header with nothing behind it.
    const QString ole = env.path("ole.xls");
    test::writeFile(ole, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));

    // The list also holds a missing file and a directory. Each must give a non-empty error,
    // whatever the reason.
    for (const QString& path : {fixture("kaputt.xlsx"), fixture("riesig_deklariert.xls"), empty, text, zipOfNothing,
                                huge, ole, env.path("fehlt.xlsx"), env.dir()}) {
        const SpreadsheetRead read = readSpreadsheet(path, 367, 367);
        EXPECT_FALSE(read.ok) << path.toStdString();
        EXPECT_FALSE(read.error.isEmpty()) << path.toStdString();
    }
}

TEST(SpreadsheetReader, AnXlsThatDeclaresHugeSheetsIsRefusedBeforeTheLibraryAllocates) {
    const SpreadsheetRead read = readSpreadsheet(fixture("riesig_deklariert.xls"), 367, 367);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, "Tabellenblätter zu groß (33554432 Zellen)");
}

TEST(SpreadsheetReader, ABlockBeyondTheBoundsIsCut) {
    // Bounds of 366 rows and 367 columns meet a sheet of 500 by 400. usedRows and usedColumns
    // report the full size, while the cells stop at the bounds and cut is set.
    const SpreadsheetRead read = readSpreadsheet(fixture("gross.ods"), 366, 367);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_TRUE(read.cut);
    EXPECT_EQ(read.usedRows, 500);
    EXPECT_EQ(read.usedColumns, 400);
    EXPECT_EQ(read.cells.rowCount(), 366);
    EXPECT_EQ(read.cells.colCount(), 367);
    // A cell near the edge of the bound still holds the sheet's value.
    EXPECT_EQ(read.cells.cell(366, 365), "1");
}

TEST(SpreadsheetReader, NumbersAreShownWithoutExponentAndWithADecimalComma) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {7.5, "7,5"},
        {12.0, "12"},
        {-0.0, "0"},
        {0.001, "0,001"},
        {-3.25, "-3,25"},
        {1e-7, "0,0000001"},
        {123456789012.0, "123456789012"},
        {1e20, "100000000000000000000"},
        {0.1 + 0.2, "0,30000000000000004"},
    };
    // Whole numbers lose the decimal part and -0.0 prints as 0. Very small and very large values
    // are written out in full, and 0.1 + 0.2 keeps the 17 significant digits that tell it apart
    // from 0.3.
    for (const auto& c : cases) EXPECT_EQ(spreadsheetNumberText(c.value), c.text) << c.value;
}

TEST(SpreadsheetReader, DatesAreShownAsTheDiaryWritesThem) {
    using spreadsheet_detail::isoDateText;
    using spreadsheet_detail::serialDateText;
    // 45366 is the serial number of 15 March 2024; the fraction .5 adds 12:00:00.
    EXPECT_EQ(serialDateText(45366.0, false), "15.03.2024");
    EXPECT_EQ(serialDateText(45366.5, false), "15.03.2024 12:00:00");
    // A fraction within rounding of a whole day goes to the next midnight, and a time of zero is
    // left off.
    EXPECT_EQ(serialDateText(45366.99999999, false), "16.03.2024");  // rounds to midnight
    // true asks for the time only: 0.25 of a day is 06:00:00.
    EXPECT_EQ(serialDateText(0.25, true), "06:00:00");
    // ISO dates become day.month.year. A midnight time is dropped, any other time is kept, and
    // text that is not a date comes back unchanged.
    EXPECT_EQ(isoDateText("2024-03-16"), "16.03.2024");
    EXPECT_EQ(isoDateText("2024-03-16T00:00:00"), "16.03.2024");
    EXPECT_EQ(isoDateText("2024-03-16 13:05:00"), "16.03.2024 13:05:00");
    EXPECT_EQ(isoDateText("kein Datum"), "kein Datum");
}

}  // namespace
}  // namespace karstell
