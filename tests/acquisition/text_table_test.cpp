/*
 * Checks that LoadTextIntoGrid reads a semicolon-separated file into a StringGrid either line by
 * line into rows or, with the flag set, line by line into columns, shifted by the given offsets.
 * It also checks that a missing file leaves the grid empty and that an oversized file is cut at
 * 367 cells each way.
 */
#include "acquisition/text_table.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::TestEnv;

TEST(LoadTextIntoGridTest, FillsRowsOrColumns) {
    TestEnv env;
    test::writeFile(env.path("t.txt"), "a;b;c\r\nd\r\n\xC4;e\r\n");
    StringGrid rows;
    // The first field of the first line lands at cell(2, 1), so this call shifts the data two
    // columns right and one row down.
    LoadTextIntoGrid(env.ui, rows, env.path("t.txt"), ';', false, 1, 2);
    EXPECT_EQ(rows.cell(2, 1), "a");
    EXPECT_EQ(rows.cell(4, 1), "c");
    EXPECT_EQ(rows.cell(2, 3), QString::fromUtf8("Ä"));
    // Offset column 2 plus the three fields of the widest line gives five columns; the shorter
    // lines add none.
    EXPECT_EQ(rows.colCount(), 2 + 3);
    StringGrid cols;
    LoadTextIntoGrid(env.ui, cols, env.path("t.txt"), ';', true, 0, 0);
    // In column mode each line becomes a column and its fields run downwards, so the first line's
    // third field sits at row 2 of column 0.
    EXPECT_EQ(cols.cell(0, 2), "c");
    EXPECT_EQ(cols.cell(2, 1), "e");
    EXPECT_EQ(cols.rowCount(), 3);
    StringGrid none;
    LoadTextIntoGrid(env.ui, none, env.path("fehlt.txt"), ';', false, 0, 0);
    EXPECT_EQ(none.rowCount(), 0);

    // A damaged file cannot grow the table beyond its 367 x 367 cells.
    QByteArray wide = QByteArray("x;").repeated(1000) + "\r\n";
    // 500 lines of 1000 fields each overflow both limits, and the cell at the last index of each
    // is still filled.
    test::writeFile(env.path("wide.txt"), wide.repeated(500));
    StringGrid capped;
    LoadTextIntoGrid(env.ui, capped, env.path("wide.txt"), ';', false, 0, 1);
    EXPECT_EQ(capped.colCount(), 367);
    EXPECT_EQ(capped.rowCount(), 367);
    EXPECT_EQ(capped.cell(366, 366), "x");
}

}  // namespace
}  // namespace karstell
