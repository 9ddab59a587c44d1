/*
 * Exercises the news window with a missing and a present semicolon-separated news file. Without
 * the file, the grid keeps its fixed 254 empty rows and three read-only columns, and clicking
 * selects whole rows. With the file, its first line becomes the column headings and the later
 * lines fill the rows from row 0.
 */
#include "dialogs/news_window.h"

#include "support/test_env.h"

#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(NewsWindow, MissingFileShowsAnEmptyTable) {
    test::TestEnv env;
    TFo_Neues window(env.dir());
    window.show();
    EXPECT_EQ(window.windowTitle(), "  Was ist neu ?");
    const QTableWidget* grid = window.grid();
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->rowCount(), 254);
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) ASSERT_EQ(grid->item(r, c), nullptr);
    }
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST(NewsWindow, FileFillsHeadingAndRows) {
    test::TestEnv env;
    // The escaped byte in this file must come out as the umlaut in the expected text, so the file
    // is not read as UTF-8.
    test::writeFile(env.path("news-server5.csv"),
                    "Nr;Datum;Neuerung\r\n1;01.03.2024;Online-Daten \xfc"
                    "ber Ondrix\r\n2;15.03.2024;Import\r\n");
    TFo_Neues window(env.dir());
    window.show();
    const QTableWidget* grid = window.grid();
    ASSERT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Neuerung");
    ASSERT_NE(grid->item(0, 2), nullptr);
    EXPECT_EQ(grid->item(0, 2)->text(), QString::fromUtf8("Online-Daten über Ondrix"));
    EXPECT_EQ(grid->item(1, 1)->text(), "15.03.2024");
    // The three widths add up to 904 pixels.
    EXPECT_EQ(grid->columnWidth(0), 64);
    EXPECT_EQ(grid->columnWidth(1), 128);
    EXPECT_EQ(grid->columnWidth(2), 712);
}

}  // namespace
}  // namespace karstell
