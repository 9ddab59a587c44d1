/*
 * Checks the formula recalculation dialog on plant 1, dated 15.03.2024. It covers the captions and
 * defaults and the rules that tie the delete and set options to single-index mode. It also covers
 * the refusals Start gives for an invalid or formula-less index. A full run rewrites the stored
 * differences and lists them in the protocol, which is saved to DATA_CHK.TGB and loaded back. A
 * single-index run turns a zero into the no-value marker.
 */
#include "dialogs/recalculation_dialog.h"

#include "diary/parameter_csv.h"
#include "diary/parameter_entry.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Plant 1 with a meter (1) and its daily difference (2) over 10 days from 01.03.2024; the
// differences are all 0 on disk.
class RecalculationDialogTest : public ::testing::Test {
protected:
    RecalculationDialogTest() {
        const QString dir = env.makePlantDir(1);
        std::vector<ParameterEntry> entries;
        QString error;
        // Index 1 is the meter and has no formula. Index 2 holds a formula, so it is the value a
        // full run recalculates.
        EXPECT_TRUE(parseParameterCsv(QStringLiteral("1;1;Zaehler;m3;;;;\n2;1;Menge;m3;;;;D00001\n"), entries, &error));
        test::writeFile(dir + "/XNAM32.TGB", encodeParameterFile(entries));
        std::vector<DiaryRecord> records;
        for (int n = 0; n < 10; ++n) {
            // Record n is dated 1+n March, and the meter climbs by 100 each day. Index 2 is stored
            // as 0, which the full run below replaces with 100 per day.
            DiaryRecord r = test::makeRecord(2024, 3, 1 + n, false);
            r[1] = 100.0 * n;
            r[2] = 0.0;
            records.push_back(r);
        }
        diary = dir + "/DATA32.TGB";
        test::writeRecords(diary, records);
    }

    // The dialog's two dates default to this day.
    test::TestEnv env{2024, 3, 15};
    QString diary;
};

TEST_F(RecalculationDialogTest, ControlsCaptionsAndDefaults) {
    TFo_Neuberechnung dialog(env.ctx, env.params, QStringLiteral("@_ANL1"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), " Neuberechnung der Formelwerte");
    EXPECT_EQ(dialog.rb_index()->text(), " Nur diesen Index :");
    EXPECT_TRUE(dialog.rb_index()->isChecked());
    EXPECT_EQ(dialog.ed_index()->text(), "0");
    EXPECT_EQ(dialog.rbAlle()->text(), " Alle Formelwerte / Null-Werte");
    EXPECT_EQ(dialog.cbNull()->text(), " Null-Werte löschen");
    EXPECT_EQ(dialog.cbLoesch()->text(), " Alle Werte löschen");
    EXPECT_EQ(dialog.cbMinMax()->text(), " Ausreißer löschen");
    EXPECT_EQ(dialog.eMin()->text(), "-999998");
    EXPECT_EQ(dialog.eMax()->text(), "999998");
    EXPECT_EQ(dialog.cbSetzen()->text(), "n.v. setzen auf");
    EXPECT_EQ(dialog.cbSetzen()->toolTip(), "nicht vorhandene Werte");
    EXPECT_EQ(dialog.eSetzen()->text(), "0");
    EXPECT_EQ(dialog.StartDate()->date(), QDate(2024, 3, 15));
    EXPECT_EQ(dialog.EndDate()->date(), QDate(2024, 3, 15));
    EXPECT_EQ(dialog.Bt_Start()->text(), " Start");
    EXPECT_FALSE(dialog.Bt_Start()->isEnabled());
    EXPECT_EQ(dialog.Bt_Back()->text(), "Zurück");
    EXPECT_EQ(dialog.CB_Prot()->text(), "Protokoll erzeugen");
    EXPECT_TRUE(dialog.CB_Prot()->isChecked());
    EXPECT_EQ(dialog.Button1()->text(), "Protokoll sichern");
    EXPECT_EQ(dialog.Button3()->text(), "Protokoll laden");
    EXPECT_TRUE(dialog.Memo1()->toPlainText().isEmpty());
    EXPECT_EQ(dialog.Gauge1()->value(), 0);
    // Start is enabled once the start date is moved back from the default day.
    dialog.StartDate()->setDate(QDate(2024, 3, 2));
    EXPECT_TRUE(dialog.Bt_Start()->isEnabled());
}

TEST_F(RecalculationDialogTest, OptionRules) {
    TFo_Neuberechnung dialog(env.ctx, env.params, QStringLiteral("@_ANL1"));
    dialog.show();
    // All formulas: no deleting, no setting; the boxes stay unchecked.
    dialog.rbAlle()->click();
    // In all-formulas mode each option is refused with a message and stays unchecked. Setting n.v.
    // values has its own message.
    for (QCheckBox* box : {dialog.cbNull(), dialog.cbLoesch(), dialog.cbMinMax(), dialog.cbSetzen()}) {
        env.ui.messages.clear();
        box->click();
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(env.ui.messages,
                  QStringList{box == dialog.cbSetzen() ? "Sie können nur einzelne Indizes auf Null setzen !"
                                                       : "Sie können nur einzelne Indizes löschen !"});
    }
    // No refusal asks for an index.
    EXPECT_TRUE(env.ui.prompts.isEmpty());

    // One index: zero removal asks for the index and locks the panel.
    dialog.rb_index()->click();
    env.ui.textAnswers = {QStringLiteral("17")};
    // The answered index is written into ed_index, and the index panel stays locked while the
    // option is checked.
    dialog.cbNull()->click();
    EXPECT_TRUE(dialog.cbNull()->isChecked());
    EXPECT_EQ(env.ui.prompts, QStringList{"Index zum Löschen eingeben / Welcher Index ?"});
    EXPECT_TRUE(dialog.rb_index()->isChecked());
    EXPECT_EQ(dialog.ed_index()->text(), "17");
    EXPECT_FALSE(dialog.indexPanel()->isEnabled());
    dialog.cbNull()->click();  // unchecking unlocks
    EXPECT_TRUE(dialog.indexPanel()->isEnabled());

    // Cancelling the index box unchecks the option again.
    dialog.cbSetzen()->click();  // no answer queued: cancelled
    EXPECT_FALSE(dialog.cbSetzen()->isChecked());
    EXPECT_TRUE(dialog.indexPanel()->isEnabled());

    // Deleting options need no index box; choosing all formulas unchecks every option.
    dialog.cbLoesch()->click();
    dialog.cbMinMax()->click();
    env.ui.textAnswers = {QStringLiteral("3")};
    dialog.cbSetzen()->click();
    // Index 3 is checked and then unchecked again, so the panel is unlocked before the mode
    // switch.
    dialog.cbSetzen()->click();  // unlocks the panel again
    EXPECT_TRUE(dialog.cbLoesch()->isChecked());
    EXPECT_TRUE(dialog.cbMinMax()->isChecked());
    // Switching to all formulas clears every option.
    dialog.rbAlle()->click();
    for (QCheckBox* box : {dialog.cbNull(), dialog.cbLoesch(), dialog.cbMinMax(), dialog.cbSetzen()})
        EXPECT_FALSE(box->isChecked());
}

TEST_F(RecalculationDialogTest, StartChecksTheIndexThenRunsAndShowsTheProtocol) {
    TFo_Neuberechnung dialog(env.ctx, env.params, QStringLiteral("@_ANL1"));
    dialog.show();
    dialog.StartDate()->setDate(QDate(2024, 3, 2));
    dialog.EndDate()->setDate(QDate(2024, 3, 4));
    const QByteArray before = test::readFile(diary);
    dialog.Bt_Start()->click();  // index "0"
    // Index 0 is refused before the diary is touched.
    EXPECT_EQ(env.ui.messages, QStringList{"Dieser Index ist nicht zulässig !"});
    dialog.ed_index()->setText(QStringLiteral("1"));
    dialog.Bt_Start()->click();
    // Index 1 exists but holds no formula, and the diary bytes stay identical.
    EXPECT_EQ(env.ui.messages.last(), "Dieser Index enthält keine Formel und\r\nkann deshalb nicht berechnet werden !");
    EXPECT_EQ(test::readFile(diary), before);

    env.ui.messages.clear();
    dialog.rbAlle()->click();
    env.ui.yesNoAnswers = {true};
    dialog.Bt_Start()->click();
    // The question prints the start date without leading zeros.
    EXPECT_EQ(env.ui.questions.last(), "Wirklich ALLE Formelwerte ab dem 2.3.2024 neu berechnen ?");
    // A run that changed stored values adds a request to recalculate again after the completion
    // message.
    EXPECT_EQ(env.ui.messages,
              (QStringList{"Neuberechnung abgeschlossen.",
                           "Korrekturen waren notwendig !\r\nBitte Neuberechnung nochmals durchführen."}));
    // There is one protocol line per changed value. The record number counts from 0 in the diary,
    // so 02.03 is Satz Nr. 1. Its new value is 100, the meter's 100 minus its 0 on 01.03, and its
    // old value was 0.
    EXPECT_EQ(dialog.Memo1()->toPlainText(),
              "Menge (Index=2), Satz Nr. 1 / 02.03.2024 = 100,00 (alt = 0,00)\n"
              "Menge (Index=2), Satz Nr. 2 / 03.03.2024 = 100,00 (alt = 0,00)\n"
              "Menge (Index=2), Satz Nr. 3 / 04.03.2024 = 100,00 (alt = 0,00)");
    // The gauge counts the three days from 02.03 to 04.03.
    EXPECT_EQ(dialog.Gauge1()->value(), 3);
    EXPECT_EQ(dialog.Gauge1()->maximum(), 3);
    EXPECT_TRUE(dialog.Bt_Start()->isEnabled());
    EXPECT_TRUE(dialog.Bt_Back()->isEnabled());
    // Record 3, dated 04.03, now holds 100 for index 2 on disk.
    EXPECT_EQ(test::readRecords(diary)[3][2], 100.0);

    // The protocol goes to DATA_CHK.TGB and comes back from it.
    const QString shown = dialog.Memo1()->toPlainText();
    dialog.Button1()->click();
    EXPECT_EQ(env.ui.messages.last(), "Protokolldatei als  DATA_CHK.TGB  gesichert.");
    dialog.Memo1()->clear();
    // Loading restores exactly the saved text.
    dialog.Button3()->click();
    EXPECT_EQ(dialog.Memo1()->toPlainText(), shown);

    dialog.Bt_Back()->click();
    EXPECT_FALSE(dialog.isVisible());
    // Back closes the dialog and disables Start again.
    EXPECT_FALSE(dialog.Bt_Start()->isEnabled());
}

TEST_F(RecalculationDialogTest, IndexOptionRunsOnTheAskedIndex) {
    TFo_Neuberechnung dialog(env.ctx, env.params, QStringLiteral("@_ANL1"));
    dialog.show();
    dialog.StartDate()->setDate(QDate(2024, 3, 1));
    dialog.EndDate()->setDate(QDate(2024, 3, 10));
    env.ui.textAnswers = {QStringLiteral("1")};
    // Index 1 holds 0 on 01.03 (the meter on day 0), the only zero of that index in the range.
    dialog.cbNull()->click();  // index 1: its zero on 01.03. goes
    env.ui.yesNoAnswers = {true};
    dialog.Bt_Start()->click();
    EXPECT_EQ(env.ui.questions.last(), "Werte für den Index 1 ab dem 1.3.2024 neu berechnen ?");
    EXPECT_TRUE(dialog.indexPanel()->isEnabled());  // Start unlocks the panel
    // No correction notice this time, only the completion message.
    EXPECT_EQ(env.ui.messages, QStringList{"Neuberechnung abgeschlossen."});
    // The zero becomes the no-value marker, while the later values stay.
    EXPECT_EQ(test::readRecords(diary)[0][1], data32::kNoValue);
    EXPECT_EQ(test::readRecords(diary)[1][1], 100.0);
}

}  // namespace
}  // namespace karstell
