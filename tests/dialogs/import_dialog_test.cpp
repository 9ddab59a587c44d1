/*
 * Tests the import dialog for one plant, using the acquisition fixture for env and for day(),
 * which reads diary values back. Each load queues a file name as the file-prompt answer and
 * triggers a loader action. btTabOk then checks the header row into the index list listb1, and
 * btDoit writes the table into the diary, placing rows either by a date column or from a chosen
 * start date. The tests cover the example table, the text and spreadsheet loaders, refused files,
 * the reset after an import and the read-only switch.
 */
#include "dialogs/import_dialog.h"

#include "acquisition/acquisition_fixture.h"
#include "acquisition/auto_import.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Fixture files live in the source tree under tests/data/import.
QString fixture(const char* name) { return QStringLiteral(KARSTELL_SOURCE_DIR "/tests/data/import/") + name; }

QStringList listItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Arguments are column then row, the reverse of QTableWidget::item; an empty cell gives an empty
// string.
QString cellText(const QTableWidget* grid, int col, int row) {
    const QTableWidgetItem* item = grid->item(row, col);
    return item ? item->text() : QString();
}

class ImportDialogTest : public ::testing::Test, protected test::AcquisitionPlant {
protected:
    // The dialog is constructed once for each test from the fixture's context and parameters.
    ImportDialogTest() : dialog(env.ctx, env.params, QStringLiteral("@_ANL1")) {}

    void choose(QButtonGroup* group, int id) { group->button(id)->click(); }
    // Queues the file name as the next text answer, so the action's file prompt returns it; a
    // std::nullopt answer plays a cancelled prompt instead.
    void load(QAction* action, const QString& file) {
        env.ui.textAnswers = {file};
        action->trigger();
    }

    TFo_Import dialog;
};

TEST_F(ImportDialogTest, OpensWithTheExampleAndADateColumnForcesTheColumnLayout) {
    EXPECT_EQ(dialog.windowTitle(), "Import von Daten");
    EXPECT_EQ(dialog.tableLabel()->text(), "Beispiel :");
    EXPECT_FALSE(dialog.btTabOk()->isEnabled());
    EXPECT_FALSE(dialog.btDoit()->isEnabled());
    EXPECT_FALSE(dialog.calStart()->isEnabled());
    EXPECT_EQ(dialog.rgTrenner()->checkedId(), 1);
    EXPECT_EQ(dialog.rgBez()->checkedId(), 1);
    EXPECT_EQ(dialog.rgAnordnung()->checkedId(), 0);
    EXPECT_EQ(dialog.rgDatum()->checkedId(), 0);
    // In the example, row 0 holds the names; layout 1 moves them down column 0, so row 7 of column
    // 0 shows the eighth name.
    EXPECT_EQ(cellText(dialog.impGrid(), 0, 0), "pH-Zul.Min.");

    choose(dialog.rgAnordnung(), 1);
    EXPECT_EQ(cellText(dialog.impGrid(), 0, 7), "Temp.Luft Max.");
    // A date column forces layout 0 and disables the layout box. The example gains Datum at the
    // top of column 0 with dates below it, and the names shift to column 1.
    choose(dialog.rgDatum(), 1);
    EXPECT_EQ(dialog.rgAnordnung()->checkedId(), 0);
    EXPECT_FALSE(dialog.rgAnordnungBox()->isEnabled());
    EXPECT_EQ(cellText(dialog.impGrid(), 0, 0), "Datum");
    EXPECT_EQ(cellText(dialog.impGrid(), 0, 1), "07.12.2023");
    EXPECT_EQ(cellText(dialog.impGrid(), 1, 0), "pH-Zul.Min.");
    choose(dialog.rgDatum(), 0);
    EXPECT_TRUE(dialog.rgAnordnungBox()->isEnabled());

    // The data-management flag is set while the dialog is shown.
    EXPECT_FALSE(env.ctx.flags.dataManagement);
    dialog.show();
    EXPECT_TRUE(env.ctx.flags.dataManagement);
    // button2 closes the dialog and clears the flag again.
    dialog.button2()->click();
    EXPECT_FALSE(env.ctx.flags.dataManagement);
}

TEST_F(ImportDialogTest, DateColumnImportFromATextFile) {
    AutoImport autoImport(env.ctx, env.params);
    // requestChannelData leaves an automatic import pending. Once it is attached, even a cancelled
    // file prompt withdraws that request, as checked below.
    autoImport.requestChannelData();
    dialog.setAutoImport(&autoImport);
    choose(dialog.rgTrenner(), 0);
    choose(dialog.rgDatum(), 1);

    // A cancelled file dialog changes nothing.
    env.ui.textAnswers = {std::nullopt};
    dialog.actionTextNew()->trigger();
    EXPECT_EQ(dialog.tableLabel()->text(), "Beispiel :");
    EXPECT_FALSE(autoImport.requestPending());  // the operator's import takes precedence

    load(dialog.actionTextNew(), fixture("datum_spalte.txt"));
    EXPECT_EQ(dialog.tableLabel()->text(), "Gelesene Daten zum Importieren :");
    EXPECT_EQ(dialog.impGrid()->rowCount(), 2);
    EXPECT_EQ(dialog.impGrid()->columnCount(), 3);
    // Column 1, row 1 holds 7,5 with a decimal comma; the import stores it as 7.5.
    EXPECT_EQ(cellText(dialog.impGrid(), 1, 1), "7,5");
    EXPECT_TRUE(dialog.btTabOk()->isEnabled());

    dialog.btTabOk()->click();
    // The check reads indices 12 and 13 from the header. With a date column no start date is
    // needed, so the calendar stays disabled.
    EXPECT_EQ(listItems(dialog.listb1()), (QStringList{"12", "13"}));
    EXPECT_TRUE(dialog.btDoit()->isEnabled());
    EXPECT_FALSE(dialog.calStart()->isEnabled());

    dialog.btDoit()->click();
    // One row lands on day 15: index 12 takes 7.5, 13 holds -999.0 and 21 holds 15.0.
    EXPECT_DOUBLE_EQ(day(15)[12], 7.5);
    EXPECT_DOUBLE_EQ(day(15)[13], -999.0);
    EXPECT_DOUBLE_EQ(day(15)[21], 15.0);
    EXPECT_EQ(env.ui.messages.last(),
              "Import erfolgreich abgeschlossen.\r\n1 Zeilen geschrieben, 0 gesperrt, 0 Zellen abgelehnt, 0 Zeilen und "
              "0 Spalten abgeschnitten.");
    // Back to the start: list empty, check needed again.
    EXPECT_EQ(dialog.listb1()->count(), 0);
    EXPECT_FALSE(dialog.btTabOk()->isEnabled());
    EXPECT_TRUE(dialog.panel1()->isEnabled());
    // Once listb1 has been emptied, btDoit is refused with a message.
    dialog.btDoit()->click();
    EXPECT_EQ(env.ui.messages.last(), "Die Liste der Import-Parameter (Indizes) ist noch leer !");
}

TEST_F(ImportDialogTest, StartDateImportAfterTheOperatorFixedAHeaderCell) {
    choose(dialog.rgTrenner(), 0);
    // The old text loader locks the options panel until the import ends or the file is refused.
    load(dialog.actionTextOld(), fixture("temp_kopf.txt"));
    EXPECT_FALSE(dialog.panel1()->isEnabled());  // the old loader locks the options
    EXPECT_TRUE(dialog.btTabOk()->isEnabled());

    dialog.btTabOk()->click();
    // A header cell that is no index makes the check report an error, yet the valid indices 12 and
    // 13 are still listed.
    EXPECT_EQ(env.ui.messages.last(), "Einige oder alle Indizes sind fehlerhaft oder leer !");
    EXPECT_EQ(listItems(dialog.listb1()), (QStringList{"12", "13"}));

    // The operator types the index over the name and checks again.
    dialog.impGrid()->item(0, 1)->setText("30");
    dialog.btTabOk()->click();
    EXPECT_EQ(listItems(dialog.listb1()), (QStringList{"12", "30", "13"}));
    EXPECT_FALSE(dialog.btDoit()->isEnabled());
    EXPECT_TRUE(dialog.calStart()->isEnabled());

    dialog.calStart()->setDate(QDate(2024, 3, 15));
    // calStartCloseUp is called directly after setDate; only then does btDoit become enabled.
    dialog.calStartCloseUp();
    EXPECT_TRUE(dialog.btDoit()->isEnabled());
    // The yes answer confirms the question that names the start date in long German form.
    env.ui.yesNoAnswers = {true};
    dialog.btDoit()->click();
    EXPECT_EQ(env.ui.questions.last(), "Daten ab dem 15. März 2024 importieren ?");
    EXPECT_EQ(env.ui.messages.last(),
              "Daten wurden in das Tagebuch importiert.\r\n2 Zeilen geschrieben, 0 gesperrt, 0 "
              "Zellen abgelehnt, 0 Zeilen und 0 Spalten abgeschnitten.");
    // Rows fall on consecutive days from the start: row 1 on 15.03, row 2 on 16.03.
    EXPECT_DOUBLE_EQ(day(15)[12], 1.0);
    EXPECT_DOUBLE_EQ(day(15)[30], 2.0);
    EXPECT_DOUBLE_EQ(day(16)[13], 6.0);
    // After an import the start date is cleared, so a repeated import must pick one again.
    EXPECT_FALSE(dialog.startDateChosen());
    EXPECT_TRUE(dialog.panel1()->isEnabled());

    // Without a start date the import asks for one.
    dialog.btTabOk()->setEnabled(true);
    dialog.btTabOk()->click();
    dialog.btDoit()->setEnabled(true);
    dialog.btDoit()->click();
    EXPECT_EQ(env.ui.messages.last(), "Bitte Startdatum auswählen !");
}

TEST_F(ImportDialogTest, SpreadsheetsAndRefusedFiles) {
    // The .ods file also goes through the Excel loader; its cells show dates and decimal commas as
    // text.
    load(dialog.actionExcel(), fixture("tabelle.ods"));
    EXPECT_EQ(env.ui.messages.last(), "MS-Excel Tabelle wurde gelesen.");
    EXPECT_EQ(cellText(dialog.impGrid(), 0, 2), "16.03.2024");
    EXPECT_EQ(cellText(dialog.impGrid(), 2, 2), "0,25");

    // A damaged file leaves the previous table in place and reports the file name between > and <
    // with the reason.
    load(dialog.actionExcel(), fixture("kaputt.xlsx"));
    EXPECT_EQ(env.ui.messages.last(), "Fehler ! MS-Excel Tabelle konnte nicht gelesen werden.\r\n>" +
                                          fixture("kaputt.xlsx") + "< : Zip-Archiv beschädigt");
    EXPECT_EQ(cellText(dialog.impGrid(), 2, 2), "0,25");
    // A file that crashes the reading program: the dialog is usable again afterwards.
    load(dialog.actionExcel(), fixture("byte_kaputt.xls"));
    EXPECT_EQ(env.ui.messages.last(), "Fehler ! MS-Excel Tabelle konnte nicht gelesen werden.\r\n>" +
                                          fixture("byte_kaputt.xls") + "< : Tabelle beschädigt oder zu groß");
    EXPECT_EQ(cellText(dialog.impGrid(), 2, 2), "0,25");
    EXPECT_TRUE(dialog.actionExcel()->isEnabled());

    // Old loader, single series without header that is no number: refused.
    choose(dialog.rgBez(), 0);
    load(dialog.actionTextOld(), fixture("einzelreihe_abc.txt"));
    EXPECT_EQ(env.ui.messages.last(), "Ungültiger Wert an Position 1 !");
    EXPECT_TRUE(dialog.panel1()->isEnabled());
    EXPECT_FALSE(dialog.btTabOk()->isEnabled());
}

TEST_F(ImportDialogTest, FixingTheFirstRowMakesTheTableReadOnly) {
    // Ticking checkBox1 removes every edit trigger; unticking it restores editing.
    dialog.checkBox1()->click();
    EXPECT_EQ(dialog.impGrid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    dialog.checkBox1()->click();
    EXPECT_NE(dialog.impGrid()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Writes the picture of the dialog with a loaded table when KARSTELL_SCREENSHOT names a
// file (docs/screenshots/import_dialog.png is made this way).
TEST_F(ImportDialogTest, Screenshot) {
    const QString target = qEnvironmentVariable("KARSTELL_SCREENSHOT");
    // Skipped unless the environment variable names a target file.
    if (target.isEmpty()) GTEST_SKIP() << "KARSTELL_SCREENSHOT not set";
    choose(dialog.rgTrenner(), 0);
    choose(dialog.rgDatum(), 1);
    load(dialog.actionTextNew(), fixture("tabelle.txt"));
    dialog.btTabOk()->click();
    dialog.show();
    // grab() renders the shown dialog, and QPixmap::save picks the image format from the file
    // suffix.
    EXPECT_TRUE(dialog.grab().save(target));
}

}  // namespace
}  // namespace karstell
