/*
 * Tests the TFo_Sich backup and restore dialog against a temporary environment holding one plant
 * diary. It checks captions and which buttons each mode enables, the report option tied to the
 * complete backup, reading and writing the backup drive in the config file, picking a drive from
 * the backup log, the chooser, and full backup and restore runs. User interaction goes through
 * env.ui: messages, questions and prompts are recorded, and yes/no and text answers are queued
 * before the click that needs them. The dialog holds the data-management flag while open and
 * releases it when closed.
 */
#include "dialogs/backup_dialog.h"
#include "backup/manual_backup.h"
#include "base/ini_file.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::TestEnv;

using test::dateOf;

// Plant 2 "Pumpwerk Nord" (row 1 of the plants dialog) with a diary from 1 January 2025 to
// the clock's day, 15.06.2025.
class BackupDialogTest : public ::testing::Test {
protected:
    BackupDialogTest() : env(2025, 6, 15) {
        env.makePlantDir(2);
        // 166 days from 1 January end on the clock's day: 31+28+31+30+31 = 151 days to 31 May,
        // plus 15.
        test::writeDiary(env.config.plantDir(2) + "/DATA32.TGB", 2025, 1, 1, 166);
        env.plants.count = 2;
        env.plants.entries[2] = {"Pumpwerk Nord", 166, dateOf(2025, 1, 1), dateOf(2025, 6, 15)};
        env.config.backupRoot = env.path("BTB_SICHERUNG/");
    }
    TestEnv env;
};

TEST_F(BackupDialogTest, ModesCaptionsAndEnabledButtons) {
    struct Case {
        BackupDialogMode mode;
        const char* heading;
        const char* group;
        bool content;  // "Sicherungsinhalt ? " enabled on opening
        // Pointer to the button that a click on the start calendar must enable in this mode.
        QPushButton* (TFo_Sich::*enabledByClick)() const;
    };
    const Case cases[] = {
        {BackupDialogMode::Backup, "Daten sichern", " Sicherungsverzeichnis", false, &TFo_Sich::btSichern},
        {BackupDialogMode::Restore, "Gesicherte Daten zurückladen", " Sicherungsdatei ", true, &TFo_Sich::btLaden},
    };
    for (const Case& c : cases) {
        env.ui.messages.clear();
        TFo_Sich dialog(env.ctx, env.plants, c.mode, 1);
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.windowTitle(), "Datensicherung");
        EXPECT_EQ(dialog.lbTitel()->text(), c.heading);
        EXPECT_EQ(dialog.gbDrive()->title(), c.group);
        EXPECT_EQ(dialog.lbId()->text(), "Pumpwerk Nord");
        EXPECT_EQ(dialog.calVon()->selectedDate(), QDate(2025, 1, 1));
        EXPECT_EQ(dialog.calBis()->selectedDate(), QDate(2025, 6, 15));
        EXPECT_FALSE(dialog.displayPanel()->isVisible());
        EXPECT_FALSE(dialog.progressPanel()->isVisible());
        EXPECT_TRUE(env.ctx.flags.dataManagement);
        EXPECT_FALSE(dialog.btSichern()->isEnabled());
        EXPECT_EQ(dialog.btInhalt()->isEnabled(), c.content);
        EXPECT_FALSE(dialog.btLaden()->isEnabled());
        EXPECT_TRUE(dialog.btZurueck()->isEnabled());
        // Only Backup mode shows a message on opening.
        EXPECT_EQ(env.ui.messages.size(), c.mode == BackupDialogMode::Backup ? 1 : 0);

        // Emitting clicked stands in for a user's click on the start calendar.
        emit dialog.calVon()->clicked(QDate(2025, 2, 1));
        EXPECT_TRUE((dialog.*c.enabledByClick)()->isEnabled()) << c.heading;
        EXPECT_EQ(dialog.btSichern()->isEnabled(), c.mode == BackupDialogMode::Backup);
        EXPECT_EQ(dialog.btLaden()->isEnabled(), c.mode == BackupDialogMode::Restore);

        // Zurück closes the dialog and releases the flag.
        dialog.btZurueck()->click();
        EXPECT_FALSE(env.ctx.flags.dataManagement);
    }
}

TEST_F(BackupDialogTest, ReportsOnlyWithTheCompleteBackup) {
    TFo_Sich dialog(env.ctx, env.plants, BackupDialogMode::Backup, 1);
    dialog.show();
    // Berichte is enabled only with Komplett checked; unchecking Komplett also clears Berichte.
    EXPECT_FALSE(dialog.cbBerichte()->isEnabled());
    dialog.cbKomplett()->setChecked(true);
    EXPECT_TRUE(dialog.cbBerichte()->isEnabled());
    dialog.cbBerichte()->setChecked(true);
    dialog.cbKomplett()->setChecked(false);
    EXPECT_FALSE(dialog.cbBerichte()->isEnabled());
    EXPECT_FALSE(dialog.cbBerichte()->isChecked());
}

TEST_F(BackupDialogTest, ClickOnALogLineCopiesItsDirectory) {
    test::writeFile(env.config.plantDir(2) + "/SICHERUNGSLOG.TGB",
                    "01.03.2025 : /media/stick/\r\n02.04.2025 : /srv/sicherung/2025_04_02/@_ANL2/\r\nkurz: x\r\n");
    TFo_Sich dialog(env.ctx, env.plants, BackupDialogMode::Restore, 1);
    dialog.show();
    ASSERT_EQ(dialog.lbSicherungen()->count(), 3);
    emit dialog.lbSicherungen()->itemClicked(dialog.lbSicherungen()->item(1));
    // The text after "date : " becomes the drive field.
    EXPECT_EQ(dialog.eDrive()->text(), "/srv/sicherung/2025_04_02/@_ANL2/");
    emit dialog.lbSicherungen()->itemClicked(dialog.lbSicherungen()->item(2));  // no date before ": "
    // A line without a date leaves the field unchanged.
    EXPECT_EQ(dialog.eDrive()->text(), "/srv/sicherung/2025_04_02/@_ANL2/");
}

TEST_F(BackupDialogTest, BackupDriveIsReadOnShowAndWrittenOnClose) {
    struct Case {
        const char* stored;  // nullptr: key absent
        QString shown;
    };
    // An absent key and a drive-letter value both fall back to the backup root.
    const Case cases[] = {
        {nullptr, env.path("BTB_SICHERUNG/")},
        {"A:\\", env.path("BTB_SICHERUNG/")},  // a drive of the old installation
        {"/media/stick/", "/media/stick/"},
    };
    for (const Case& c : cases) {
        {
            IniFile ini(env.config.configPath);
            if (c.stored) {
                ini.writeString("Anlage", "Sicherungslaufwerk", c.stored);
            } else {
                ini.deleteKey("Anlage", "Sicherungslaufwerk");
            }
        }
        TFo_Sich dialog(env.ctx, env.plants, BackupDialogMode::Backup, 1);
        dialog.show();
        EXPECT_EQ(dialog.eDrive()->text(), c.shown) << (c.stored ? c.stored : "-");
        dialog.eDrive()->setText("/mnt/neu/");
        // Closing by reject writes the edited drive back to the config.
        dialog.reject();
        EXPECT_EQ(IniFile(env.config.configPath).readString("Anlage", "Sicherungslaufwerk", ""), "/mnt/neu/");
    }
}

TEST_F(BackupDialogTest, BackupFromTheDialogAddsTheLogLine) {
    const QString target = env.path("stick/");
    QDir().mkpath(target);
    TFo_Sich dialog(env.ctx, env.plants, BackupDialogMode::Backup, 1);
    dialog.show();
    dialog.eDrive()->setText(target);
    dialog.calVon()->setSelectedDate(QDate(2025, 3, 1));
    dialog.calBis()->setSelectedDate(QDate(2025, 3, 31));
    // 1 to 31 March is 31 days, matched by the 31 records written.
    emit dialog.calVon()->clicked(QDate(2025, 3, 1));
    // The queued yes answers the confirmation question.
    env.ui.yesNoAnswers = {true};
    dialog.btSichern()->click();
    EXPECT_EQ(env.ui.messages.last(), "Sicherung erfolgreich abgeschlossen.");
    // The backup file name is PDATA32_ followed by the plant name.
    EXPECT_EQ(test::readRecords(target + "PDATA32_Pumpwerk Nord.TGB").size(), 31u);
    ASSERT_EQ(dialog.lbSicherungen()->count(), 1);
    // The log line carries the clock's day, not the backed-up range.
    EXPECT_EQ(dialog.lbSicherungen()->item(0)->text(), "15.06.2025 : " + target);
    EXPECT_TRUE(dialog.progressPanel()->isVisible());
    EXPECT_TRUE(dialog.btZurueck()->isEnabled());
    EXPECT_FALSE(dialog.running());
}

TEST_F(BackupDialogTest, ChooseTakesADirectoryOrAFile) {
    struct Case {
        BackupDialogMode mode;
        const char* chosen;
        const char* initialDir;  // where the chooser opens
    };
    // Backup opens the chooser at the stored directory with its slash; Restore opens at the
    // directory of the stored file, without a trailing slash.
    const Case cases[] = {{BackupDialogMode::Backup, "/mnt/anderes/", "/media/stick/"},
                          {BackupDialogMode::Restore, "/mnt/anderes/PDATA32_X.TGB", "/media/stick"}};
    for (const Case& c : cases) {
        IniFile(env.config.configPath).writeString("Anlage", "Sicherungslaufwerk", "/media/stick/PDATA32_X.TGB");
        if (c.mode == BackupDialogMode::Backup)
            IniFile(env.config.configPath).writeString("Anlage", "Sicherungslaufwerk", "/media/stick/");
        TFo_Sich dialog(env.ctx, env.plants, c.mode, 1);
        dialog.show();
        emit dialog.calVon()->clicked(QDate(2025, 2, 1));
        env.ui.textAnswers = {QString(c.chosen)};
        dialog.btWaehlen()->click();
        EXPECT_EQ(dialog.eDrive()->text(), c.chosen);
        // The prompt ends with " / " and the directory the chooser opens at.
        EXPECT_TRUE(env.ui.prompts.last().endsWith(QString(" / ") + c.initialDir))
            << env.ui.prompts.last().toStdString();
        // A new file needs a new start day before it can be read back.
        EXPECT_FALSE(dialog.btLaden()->isEnabled());
        dialog.reject();
    }
}

TEST_F(BackupDialogTest, RestoreFlowContentThenStartDayThenLoad) {
    const QString stick = env.path("stick/");
    QDir().mkpath(stick);
    // A backup of 1.12.2024 .. 31.03.2025: it starts before the diary.
    test::writeDiary(stick + "PDATA32_Pumpwerk Nord.TGB", 2024, 12, 1, 121);
    IniFile(env.config.configPath).writeString("Anlage", "Sicherungslaufwerk", stick + "PDATA32_Pumpwerk Nord.TGB");
    TFo_Sich dialog(env.ctx, env.plants, BackupDialogMode::Restore, 1);
    dialog.show();
    dialog.btInhalt()->click();
    EXPECT_TRUE(dialog.displayPanel()->isVisible());
    // Dates in the content panel are shown as "dd. MM. yyyy".
    EXPECT_EQ(dialog.displayFrom()->text(), "01. 12. 2024");
    EXPECT_EQ(dialog.displayTo()->text(), "31. 03. 2025");
    EXPECT_EQ(dialog.calVon()->selectedDate(), QDate(2025, 1, 1));  // not before the diary
    // The end date is taken from the backup's last day.
    EXPECT_EQ(dialog.calBis()->selectedDate(), QDate(2025, 3, 31));
    EXPECT_EQ(env.ui.messages.last(),
              "Bitte wählen Sie jetzt das Startdatum für die Rücksicherung mit Click auf den linken Kalender!");
    dialog.calVon()->setSelectedDate(QDate(2025, 3, 1));
    emit dialog.calVon()->clicked(QDate(2025, 3, 1));
    env.ui.yesNoAnswers = {true};
    dialog.btLaden()->click();
    EXPECT_EQ(env.ui.messages.last(), "Wiederherstellung erfolgreich abgeschlossen.");
    EXPECT_EQ(env.ui.questions.last(), "Daten jetzt vom Sicherungslaufwerk zurücksichern ?");
    // Restoring leaves an undo file in the plant directory.
    EXPECT_TRUE(QFileInfo::exists(env.config.plantDir(2) + "/" + kRestoreUndoFileName));
    EXPECT_TRUE(dialog.btZurueck()->isEnabled());
}

}  // namespace
}  // namespace karstell
