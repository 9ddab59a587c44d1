/*
 * Tests the export dialog on two plants prepared in a temporary environment. It covers the widgets
 * for plant 2, its sorted parameter list and proposed file name, the refusal when no parameter is
 * ticked, a three-day CSV export that accepts the dialog, and cancelling while an export runs. The
 * fixture writes parameter files and a diary before any dialog is built. env.ctx supplies the
 * progress callback and the flags the dialog reads during an export.
 */
#include "dialogs/export_dialog.h"

#include "diary/parameter_entry.h"
#include "support/test_env.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Plant 1 with one parameter, plant 2 with two and a diary of 15 days from 01.03.2024.
class ExportDialogTest : public ::testing::Test {
protected:
    ExportDialogTest() {
        // Plant 1 gets only parameter 5, so switching the plant box to index 0 must reload the
        // list to that single entry.
        test::writeFile(env.makePlantDir(1) + "/XNAM32.TGB", encodeParameterFile({test::makeParameter(5, "pH")}));
        const QString dir = env.makePlantDir(2);
        test::writeFile(dir + "/XNAM32.TGB", encodeParameterFile({test::makeParameter(21, "Doppelt"),
                                                                  test::makeParameter(12, "Zulauf", "m³/d")}));
        // Fifteen diary days from 01.03.2024 run to 15.03.2024, the same day the environment is
        // built with, so the default period checked below spans 01.03 to 15.03.
        test::writeDiary(dir + "/DATA32.TGB", 2024, 3, 1, 15);
        env.plants.count = 2;
        env.plants.names = QStringList{"Basis", "Nord"};
    }
    QStringList listTexts(const ExportDialog& dialog) const {
        QStringList texts;
        for (int row = 0; row < dialog.parameterList()->count(); ++row)
            texts << dialog.parameterList()->item(row)->text();
        return texts;
    }

    test::TestEnv env{2024, 3, 15};
};

TEST_F(ExportDialogTest, OpensOnTheSelectedPlantWithAProposedFile) {
    // Index 1 selects the second plant, shown as "2  Nord".
    ExportDialog dialog(env.ctx, env.plants, env.params, 1);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Daten exportieren");
    EXPECT_EQ(dialog.plantBox()->currentText(), "2  Nord");
    // The list is ordered by number, 12 before 21, although the file stores 21 first. Numbers are
    // padded to width three, and a unit is appended in parentheses.
    EXPECT_EQ(listTexts(dialog), QStringList({" 12  Zulauf (m³/d)", " 21  Doppelt"}));
    EXPECT_TRUE(dialog.allParameters()->isChecked());
    EXPECT_FALSE(dialog.parameterList()->isEnabled());
    dialog.chosenParameters()->click();
    EXPECT_TRUE(dialog.parameterList()->isEnabled());
    EXPECT_EQ(dialog.startDate()->date(), QDate(2024, 3, 1));
    EXPECT_EQ(dialog.endDate()->date(), QDate(2024, 3, 15));
    EXPECT_TRUE(dialog.csvFormat()->isChecked());
    EXPECT_EQ(dialog.exportButton()->text(), "Exportieren");
    EXPECT_EQ(dialog.cancelButton()->text(), "Abbrechen");

    // The proposal follows period and format; a name of the operator's own keeps its stem.
    const QString home = QDir::homePath();
    // The proposal joins the plant number and the period in dd.MM.yyyy form and lives in the home
    // directory; changing the start date or the format rebuilds it.
    EXPECT_EQ(dialog.targetFile()->text(), home + "/Anlage2_01.03.2024_15.03.2024.csv");
    dialog.startDate()->setDate(QDate(2024, 3, 2));
    dialog.xlsxFormat()->click();
    EXPECT_EQ(dialog.targetFile()->text(), home + "/Anlage2_02.03.2024_15.03.2024.xlsx");
    // Once the operator types a name, only its suffix follows the format, and a change of plant
    // leaves it alone.
    dialog.targetFile()->setText("/srv/mein.xlsx");
    dialog.csvFormat()->click();
    EXPECT_EQ(dialog.targetFile()->text(), "/srv/mein.csv");
    dialog.plantBox()->setCurrentIndex(0);
    EXPECT_EQ(listTexts(dialog), QStringList({"  5  pH"}));
    EXPECT_EQ(dialog.targetFile()->text(), "/srv/mein.csv");
}

TEST_F(ExportDialogTest, ExportsTheTickedParametersAndCloses) {
    ExportDialog dialog(env.ctx, env.plants, env.params, 1);
    dialog.show();
    dialog.chosenParameters()->click();
    // With "chosen parameters" active and nothing ticked, the export is refused with a message and
    // nothing is written.
    EXPECT_EQ(dialog.startExport().outcome, ExportOutcome::Refused);
    EXPECT_EQ(env.ui.messages.last(), "Sie haben keinen Parameter ausgewählt !");

    // Row 1 of the sorted list is parameter 21, which is the column the CSV header must name after
    // Datum.
    dialog.parameterList()->item(1)->setCheckState(Qt::Checked);
    dialog.startDate()->setDate(QDate(2024, 3, 2));
    dialog.endDate()->setDate(QDate(2024, 3, 4));
    dialog.targetFile()->setText(env.path("nord.csv"));
    bool flagDuring = false;
    // Each non-negative progress step samples the data-management flag, proving it is set while
    // the export runs.
    env.ctx.showProgress = [&](int percent, const QString&) {
        if (percent >= 0) flagDuring = env.ctx.flags.dataManagement;
    };
    const ExportResult result = dialog.startExport();
    ASSERT_TRUE(result.ok()) << env.ui.messages.join('\n').toStdString();
    // 02.03 to 04.03 inclusive gives three days.
    EXPECT_EQ(result.days, 3);
    EXPECT_TRUE(flagDuring);
    EXPECT_EQ(dialog.gauge()->value(), 100);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(test::readFile(env.path("nord.csv"))
                    .startsWith("\xEF\xBB\xBF"
                                "Datum;21;250\r\n"));
    EXPECT_TRUE(env.ui.messages.last().startsWith("Export abgeschlossen : 3 Tage, 1 Parameter."));
}

TEST_F(ExportDialogTest, AbbrechenStopsARunningExport) {
    ExportDialog dialog(env.ctx, env.plants, env.params, 1);
    dialog.show();
    dialog.targetFile()->setText(env.path("nord.csv"));
    // The queued click must be handled while startExport is still running for the export to see
    // the cancel: no file appears and the dialog stays open with Exportieren usable again.
    QTimer::singleShot(0, dialog.cancelButton(), &QPushButton::click);
    EXPECT_EQ(dialog.startExport().outcome, ExportOutcome::Cancelled);
    EXPECT_FALSE(QFile::exists(env.path("nord.csv")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.exportButton()->isEnabled());
    // A second Abbrechen with no export running closes the dialog as rejected.
    dialog.cancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace karstell
