/*
 * Drives the plant administration dialog and the two data dialogs it opens against a temporary
 * data directory. env.ui supplies queued text and yes/no answers and records prompts, questions
 * and messages, so each test queues answers before clicking and reads the records afterwards.
 * Modal dialogs opened by menu entries are inspected and closed from a zero-delay timer, which
 * fires inside their own event loop. Results are checked in the files written: the config file's
 * Multi section for plant names, each plant's LIMITS.INI and copied templates, and the diary.
 */
#include "dialogs/plants_dialog.h"
#include "acquisition/auto_import.h"
#include "base/ini_file.h"
#include "dialogs/import_dialog.h"
#include "dialogs/plant_data_dialog.h"
#include "diary/parameter_entry.h"
#include "plants/diary_lifecycle.h"
#include "plants/plant_directory.h"
#include "plants/plant_table.h"
#include "support/test_env.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// A data directory with the templates (each file holds its own name, so a copy shows
// where it came from) and the plants of the list, each with a plant directory.
class PlantsDialogTest : public ::testing::Test {
protected:
    // Each template's content is its own name, so reading a plant's copy tells which template it
    // came from. LIMITS.INI also carries an unrelated section, which shows whether other keys
    // survive the copy.
    PlantsDialogTest() {
        for (const QString& name : templateFileNames()) test::writeFile(env.path(name), name.toLatin1());
        test::writeFile(env.path("LIMITS.INI"), "[Anlage]\r\nTeilanlage=\r\n[Fremd]\r\nX=1\r\n");
    }
    // Plant numbers are 1-based: names[0] becomes Multi/Anlage1 and gets plant directory 1.
    void setPlants(const QStringList& names) {
        IniFile ini(env.config.configPath);
        for (int i = 0; i < names.size(); ++i) {
            ini.writeString("Multi", "Anlage" + QString::number(i + 1), names[i]);
            env.makePlantDir(i + 1);
        }
    }
    QString multi(int plant) {
        return IniFile(env.config.configPath).readString("Multi", "Anlage" + QString::number(plant), "");
    }
    // A missing key returns the sentinel <absent>, so a written empty value and no value can be
    // told apart.
    QString limitsOf(int plant, const QString& section, const QString& key) {
        return IniFile(env.config.plantDir(plant) + "/LIMITS.INI").readString(section, key, "<absent>");
    }
    test::TestEnv env;
};

TEST_F(PlantsDialogTest, ShowingListsThePlantsAndSelectsTheFirst) {
    setPlants({"Kläranlage", "Nord"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Anlagen verwalten");
    ASSERT_EQ(dialog.plantList()->count(), 2);
    EXPECT_EQ(dialog.selectedPlant(), 0);
    EXPECT_EQ(dialog.plantNumber()->text(), "1");
    EXPECT_EQ(dialog.nameField()->text(), "Kläranlage");
    dialog.plantList()->setCurrentRow(1);
    // Plant numbers are list rows plus one, so row 1 targets the directory @_ANL2.
    EXPECT_EQ(dialog.targetPlant(), "@_ANL2");
    EXPECT_EQ(dialog.nameField()->text(), "Nord");
}

// Each entry opens its dialog modally for the selected plant; recalculation and locking run
// with the data-management flag set and leave plant 1 loaded and selected.
TEST_F(PlantsDialogTest, EntriesOpenTheirDialogsForTheSelectedPlant) {
    setPlants({"Basis", "Nord"});
    ParameterEntry p;
    p.index = 5;
    p.group = 1;
    p.name = "Zulauf";
    for (int plant : {1, 2}) test::writeFile(env.config.plantDir(plant) + "/XNAM32.TGB", encodeParameterFile({p}));
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    struct Case {
        const char* entry;
        const char* caption;
        bool dataManagement;
    };
    const Case cases[] = {
        {"Daten importieren", "Import von Daten", false},
        {"Daten exportieren", "Daten exportieren", true},
        {"Formelwerte neu berechnen", "", true},
        {"Daten gegen Überschreiben sichern", "", true},
        {"Sichern", "", false},
        {"Einlesen", "", false},
    };
    // The selection is moved to row 1 before every entry, so the data-management cases can show
    // that they end with row 0 selected and plant 1 loaded.
    for (const Case& c : cases) {
        dialog.plantList()->setCurrentRow(1);
        QString seen;
        bool flagInside = false;
        // The timer is armed anew for each case. It fires in the event loop of the modal dialog
        // the entry opens, records the title and the flag while that dialog is open, and closes it
        // so that trigger returns.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            seen = modal->windowTitle();
            flagInside = env.ctx.flags.dataManagement;
            modal->close();
        });
        QAction* entry = dialog.menuEntry(QString::fromUtf8(c.entry));
        ASSERT_NE(entry, nullptr) << c.entry;
        entry->trigger();
        EXPECT_FALSE(seen.isEmpty()) << c.entry;
        // Cases with an empty caption only require that some titled modal dialog appeared.
        if (*c.caption) {
            EXPECT_EQ(seen, QString::fromUtf8(c.caption));
        }
        if (c.dataManagement) {
            EXPECT_TRUE(flagInside) << c.entry;
            EXPECT_EQ(env.params.plantDirName(), "@_ANL1") << c.entry;
            EXPECT_EQ(dialog.selectedPlant(), 0) << c.entry;
        }
        // Whatever the entry, the flag is cleared again once its dialog has closed.
        EXPECT_FALSE(env.ctx.flags.dataManagement) << c.entry;
    }
}

// While an administration command works on the diaries, the dialog starts nothing of its own.
TEST_F(PlantsDialogTest, OperationsAreRefusedWhileTheDiariesAreBusy) {
    setPlants({"Basis"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    // The flag is set from outside the dialog, as another holder of the data management would set
    // it.
    env.ctx.flags.dataManagement = true;
    bool modalSeen = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modalSeen = true;
            modal->close();
        }
    });
    for (const char* entry :
         {"Formelwerte neu berechnen", "Daten gegen Überschreiben sichern", "Sichern", "Daten exportieren"}) {
        dialog.menuEntry(QString::fromUtf8(entry))->trigger();
        // Each refused entry adds the same message instead of opening its dialog.
        EXPECT_EQ(env.ui.messages.last(), "Datenverwaltung ist bereits aktiv !") << entry;
    }
    // Even with a name answered, no plant is created while the flag is set: the count stays 1.
    env.ui.textAnswers = {QString("Neu")};
    dialog.btNeu()->click();
    EXPECT_EQ(env.plants.count, 1);
    // modalSeen stays false, so none of the refused operations ran a modal dialog.
    EXPECT_FALSE(modalSeen);
    EXPECT_TRUE(env.ctx.flags.dataManagement);  // the holder keeps it
}

TEST_F(PlantsDialogTest, PumpingStationThenNormalPlantTakeTheirOwnTemplates) {
    setPlants({"Basis"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    // With the pumping-station box checked, creation asks an extra yes/no question and copies the
    // P templates in place of the X ones.
    dialog.cbPumpstation()->setChecked(true);
    env.ui.textAnswers = {QString("Pumpwerk Süd")};
    env.ui.yesNoAnswers = {true};
    dialog.btNeu()->click();
    EXPECT_EQ(env.ui.prompts.last(), "Neue Anlage / Name der neuen Anlage ?");
    EXPECT_EQ(env.ui.questions.last(), "Neue Anlage wirklich als Pumpstation anlegen ?");
    // Each copied file's content names its template: PNAM32.TGB for a pumping station, XNAM32.TGB
    // for a normal plant.
    EXPECT_EQ(test::readFile(env.config.plantDir(2) + "/XNAM32.TGB"), "PNAM32.TGB");
    EXPECT_EQ(test::readFile(env.config.plantDir(2) + "/XGRUP.TGB"), "PGRUP.TGB");
    EXPECT_EQ(limitsOf(2, "Anlage", "Pumpstation"), "1");
    EXPECT_EQ(limitsOf(2, "Anlage", "Teilanlage"), "Pumpwerk Süd");
    EXPECT_EQ(limitsOf(2, "Fremd", "X"), "1");  // the template's other keys stay
    EXPECT_EQ(multi(2), "Pumpwerk Süd");
    // The 75 records are 31 January days, 29 February days in the leap year 2024 and 15 March
    // days.
    EXPECT_EQ(test::readRecords(env.config.plantDir(2) + "/DATA32.TGB").size(), 75u);  // 1 Jan .. 15 Mar
    EXPECT_EQ(env.plants.count, 2);

    dialog.cbPumpstation()->setChecked(false);
    env.ui.textAnswers = {std::nullopt};  // the proposal is offered, then cancelled: nothing happens
    dialog.btNeu()->click();
    EXPECT_EQ(env.plants.count, 2);
    // Both answers are used by this one click. The name with a line break is refused with a
    // message, the prompt is asked again, and Ost is taken.
    env.ui.textAnswers = {QString("Zeile\nzwei"), QString("Ost")};  // a line break is refused
    dialog.btNeu()->click();
    EXPECT_TRUE(env.ui.messages.contains("Der Anlagenname darf keine Zeilenumbrüche oder Steuerzeichen enthalten !"));
    EXPECT_EQ(test::readFile(env.config.plantDir(3) + "/XNAM32.TGB"), "XNAM32.TGB");
    // A normal plant gets no Pumpstation key at all.
    EXPECT_EQ(limitsOf(3, "Anlage", "Pumpstation"), "<absent>");
    EXPECT_EQ(multi(3), "Ost");
    EXPECT_EQ(dialog.plantList()->count(), 3);
}

TEST_F(PlantsDialogTest, PumpingStationDeclinedCreatesNothing) {
    setPlants({"Basis"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    dialog.cbPumpstation()->setChecked(true);
    env.ui.textAnswers = {QString("P")};
    env.ui.yesNoAnswers = {false};
    dialog.btNeu()->click();
    // Declining the question ends the creation before any plant directory is made.
    EXPECT_EQ(env.ui.messages.last(), "Anlage wurde nicht angelegt.");
    EXPECT_FALSE(QFileInfo::exists(env.config.plantDir(2)));
}

TEST_F(PlantsDialogTest, TheNinetyNinthPlantIsTheLast) {
    QStringList names;
    for (int i = 1; i <= 99; ++i) names << "A" + QString::number(i);
    setPlants(names);
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    // With 99 plants listed, creation is refused before the name prompt appears.
    dialog.btNeu()->click();
    EXPECT_EQ(env.ui.messages.last(),
              "Sie haben die maximale Anzahl von Anlagen überschritten !\r\nEine neue Anlage wird nicht angelegt.");
    EXPECT_TRUE(env.ui.prompts.isEmpty());
}

TEST_F(PlantsDialogTest, LeftoverDirectoryIsCompletedByTheCreation) {
    setPlants({"Basis"});
    env.makePlantDir(2);  // e.g. made for its online directory, without templates
    test::writeFile(env.config.plantDir(2) + "/LIMITS.INI", "[Anlage]\r\nOrt=Hier\r\n");
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    env.ui.textAnswers = {QString("Zwei")};
    dialog.btNeu()->click();
    // The existing directory is filled in: the templates are copied, and LIMITS.INI keeps its own
    // Ort key while gaining the plant name.
    EXPECT_EQ(test::readFile(env.config.plantDir(2) + "/XNAM32.TGB"), "XNAM32.TGB");
    EXPECT_EQ(limitsOf(2, "Anlage", "Ort"), "Hier");
    EXPECT_EQ(limitsOf(2, "Anlage", "Teilanlage"), "Zwei");
    EXPECT_EQ(env.plants.count, 2);
}

TEST_F(PlantsDialogTest, RenameWritesBothPlacesAndClosingSavesTheList) {
    setPlants({"Basis", "Alt"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    dialog.plantList()->setCurrentRow(1);
    dialog.nameField()->setText("Neu");
    // Renaming writes the name both to Multi/Anlage2 in the config file and to Teilanlage in the
    // plant's LIMITS.INI. It also updates the list row and keeps the selection.
    dialog.btUmbenennen()->click();
    EXPECT_EQ(multi(2), "Neu");
    EXPECT_EQ(limitsOf(2, "Anlage", "Teilanlage"), "Neu");
    EXPECT_EQ(dialog.plantList()->item(1)->text(), "Neu");
    EXPECT_EQ(dialog.selectedPlant(), 1);

    dialog.nameField()->clear();
    // An empty name field counts as no plant selected.
    dialog.btUmbenennen()->click();
    EXPECT_EQ(env.ui.messages.last(), "Sie haben keine Anlage ausgewählt !");

    // The flag is cleared beforehand, so the test can show that closing turns the lock check back
    // on.
    env.ctx.flags.lockCheckEnabled = false;
    dialog.btZurueck()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(env.ctx.flags.lockCheckEnabled);
    // Closing writes the whole list back to the Multi section.
    EXPECT_EQ(multi(1), "Basis");
    EXPECT_EQ(multi(2), "Neu");
}

// Administration commands and the day change load the plant names while the dialog is
// open: the list follows, and closing saves the names as they are now.
TEST_F(PlantsDialogTest, TheListFollowsEveryLoadAndClosingSavesTheCurrentNames) {
    setPlants({"Basis", "Alt"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    dialog.plantList()->setCurrentRow(1);
    dialog.nameField()->setText("wird getippt");

    // CreatePlant, run outside the dialog, appends plant 3 to the open list without moving the
    // selection.
    ASSERT_EQ(CreatePlant(env.ctx, env.plants, env.params, "Neu", PlantKind::TreatmentPlant),
              CreatePlantResult::Created);
    ASSERT_EQ(dialog.plantList()->count(), 3);
    EXPECT_EQ(dialog.plantList()->item(2)->text(), "Neu");
    EXPECT_EQ(dialog.selectedPlant(), 1);
    EXPECT_EQ(dialog.nameField()->text(), "wird getippt");  // the same plant: the typing stays

    // Renaming the selected plant itself replaces both its row text and the typed text in the
    // field.
    ASSERT_TRUE(RenamePlant(env.ctx, env.plants, 2, "Umbenannt"));
    EXPECT_EQ(dialog.plantList()->item(1)->text(), "Umbenannt");
    EXPECT_EQ(dialog.nameField()->text(), "Umbenannt");

    // Reloading the list keeps the three plants and does not duplicate them.
    LoadPlantList(env.ctx, env.plants, env.params);  // the day change
    EXPECT_EQ(dialog.plantList()->count(), 3);

    dialog.btZurueck()->click();
    EXPECT_EQ(multi(1), "Basis");
    EXPECT_EQ(multi(2), "Umbenannt");
    EXPECT_EQ(multi(3), "Neu");
}

TEST_F(PlantsDialogTest, ClosingLeavesTheDataManagementFlagToItsHolder) {
    setPlants({"Basis"});
    for (const bool held : {false, true}) {
        TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
        dialog.show();
        env.ctx.flags.dataManagement = held;  // e.g. a restore run by an administration command
        dialog.close();
        EXPECT_FALSE(dialog.isVisible());
        // Closing neither sets nor clears the flag: it keeps whichever value its holder gave it.
        EXPECT_EQ(env.ctx.flags.dataManagement, held);
    }
}

TEST_F(PlantsDialogTest, RenameKeepsALongNameWholeAsCreationDoes) {
    setPlants({"Basis", "Alt"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    const QString longName = "Kläranlage Oberes Mühlbachtal";  // 29 characters
    env.ui.textAnswers = {longName};
    // Creation stores the full 29 characters in the config file.
    dialog.btNeu()->click();
    EXPECT_EQ(multi(3), longName);
    dialog.plantList()->setCurrentRow(1);
    dialog.nameField()->setText(longName + " 2");
    dialog.btUmbenennen()->click();
    EXPECT_EQ(dialog.nameField()->text(), longName + " 2");
    EXPECT_EQ(multi(2), longName + " 2");
    EXPECT_EQ(limitsOf(2, "Anlage", "Teilanlage"), longName + " 2");
    EXPECT_EQ(env.plants.entries[2].name, longName.left(PlantTable::kNameLength));  // the 20-character form
    // Closing rewrites Multi from the full names, so the table's shortened form does not replace
    // them.
    dialog.btZurueck()->click();
    EXPECT_EQ(multi(2), longName + " 2");
}

TEST_F(PlantsDialogTest, GroupsPageListsAndDeletes) {
    setPlants({"Basis"});
    const QString dir = env.config.plantDir(1);
    // CxP.TXT lists three report groups. Monat and Jahr have their .CxP files, and Weg has none.
    test::writeFile(dir + "/CxP.TXT", "Monat\r\nJahr\r\nWeg\r\n");
    test::writeFile(dir + "/Monat.CxP", "x");
    test::writeFile(dir + "/Jahr.CxP", "x");
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    dialog.show();
    QComboBox* reports = dialog.groupBox(GroupKind::Report);
    EXPECT_TRUE(reports->isEnabled());
    // The report box is enabled and has one entry per line of CxP.TXT.
    EXPECT_EQ(reports->count(), 3);
    EXPECT_FALSE(dialog.groupBox(GroupKind::Graphic)->isEnabled());  // no CxG.TXT

    reports->setCurrentIndex(1);
    // Deleting Jahr removes both its file and its line, and confirms with a message.
    dialog.groupDelete(GroupKind::Report)->click();
    EXPECT_EQ(env.ui.messages.last(), "Berichtsgruppe gelöscht.");
    EXPECT_FALSE(QFileInfo::exists(dir + "/Jahr.CxP"));
    EXPECT_EQ(test::readFile(dir + "/CxP.TXT"), "Monat\r\nWeg\r\n");

    // An entry without its file only leaves the list.
    const int shown = env.ui.messages.size();
    reports->setCurrentIndex(1);
    // After the first delete, row 1 holds Weg.
    dialog.groupDelete(GroupKind::Report)->click();
    EXPECT_EQ(env.ui.messages.size(), shown);
    EXPECT_EQ(test::readFile(dir + "/CxP.TXT"), "Monat\r\n");
    EXPECT_TRUE(QFileInfo::exists(dir + "/Monat.CxP"));

    // A name that leads out of the plant directory is never deleted.
    test::writeFile(env.dir() + "/Geheim.CxP", "x");
    test::writeFile(dir + "/CxP.TXT", "../Geheim\r\n");
    // The page is opened again through its menu entry, so the delete works on the rewritten list
    // that holds only ../Geheim.
    dialog.menuEntry("Berichtsgruppen bearbeiten")->trigger();
    dialog.groupDelete(GroupKind::Report)->click();
    EXPECT_TRUE(QFileInfo::exists(env.dir() + "/Geheim.CxP"));
}

// The plant-data dialog on a plant directory with the given LIMITS.INI.
class PlantDataDialogTest : public PlantsDialogTest {
protected:
    void SetUp() override { setPlants({"Basis", "Nord"}); }
    // Plant 2's LIMITS.INI is replaced by the given bytes before a dialog opens it.
    void writeLimits(const QByteArray& content) { test::writeFile(env.config.plantDir(2) + "/LIMITS.INI", content); }
    // Fields that pass every check.
    static void makeValid(TFo_ini2& d) {
        d.field("Einwohner")->setText("1200");
        d.field("Ausbaugroesse")->setText("1500");
    }
};

TEST_F(PlantDataDialogTest, NewPlantShowsDefaultsAndRefusesUntilSizesAreNumbers) {
    writeLimits("[Anlage]\r\nTeilanlage=Nord\r\n[Monatsbericht]\r\nFremdwassertage=7\r\n");
    // The dialog works on the plant directory given by name, here plant 2.
    TFo_ini2 dialog(env.ctx, "@_ANL2");
    EXPECT_EQ(dialog.field("Teilanlage")->text(), "Nord");
    EXPECT_EQ(dialog.field("Einwohner")->text(), "nicht angegeben");
    EXPECT_EQ(dialog.field("Strasse")->text(), "-");
    // The stored 7 is shown as button id 0 and is saved back as 0 below.
    EXPECT_EQ(dialog.dryWeatherDays()->checkedId(), 0);
    EXPECT_EQ(dialog.permitLimit(4)->text(), "9999");  // P-Limit and P-Limit*10 absent
    // Opening already writes the P-Limit default to the file, before any save.
    EXPECT_EQ(limitsOf(2, "Jahresbericht", "P-Limit"), "9999");
    EXPECT_EQ(dialog.cbUebStart()->currentText(), "Mai");
    EXPECT_TRUE(dialog.rbSommer()->isChecked());
    EXPECT_FALSE(dialog.seTempIndex()->parentWidget()->isEnabled());

    // The save checks the inhabitants first and the design size second, and refuses while either
    // fails.
    dialog.btSpeichern()->click();
    EXPECT_EQ(env.ui.messages.last(), "Einwohnerzahl fehlerhaft !");
    dialog.field("Einwohner")->setText("1200");
    dialog.btSpeichern()->click();
    EXPECT_EQ(env.ui.messages.last(), "Ausbaugrösse fehlerhaft !");
    dialog.field("Ausbaugroesse")->setText("1500");
    dialog.declaredLimit(0)->setText("1.5");
    dialog.btSpeichern()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A decimal point typed by the operator is stored as a decimal comma.
    EXPECT_EQ(limitsOf(2, "Jahresbericht", "Erklärte_Grenzwerte_1"), "1,5");
    // The Bescheidsgrenzwerte keys count from 1, so permitLimit(4) is stored under _5.
    EXPECT_EQ(limitsOf(2, "Jahresbericht", "Bescheidsgrenzwerte_5"), "9999");
    EXPECT_EQ(limitsOf(2, "Monatsbericht", "Fremdwassertage"), "0");
    EXPECT_EQ(limitsOf(2, "Anlage", "Einwohner"), "1200");
}

TEST_F(PlantDataDialogTest, PhosphorusInTenthsIsConvertedExactly) {
    struct Case {
        const char* tenths;
        const char* shown;
    };
    // Tenths are divided by ten: 20 gives 2, 25 gives 2,5, and 123456 gives 12345,6, which is
    // shown as 9999.
    for (const Case c : {Case{"20", "2"}, Case{"25", "2,5"}, Case{"123456", "9999"}}) {
        writeLimits(QByteArray("[Jahresbericht]\r\nP-Limit*10=") + c.tenths + "\r\n");
        TFo_ini2 dialog(env.ctx, "@_ANL2");
        EXPECT_EQ(dialog.permitLimit(4)->text(), c.shown) << c.tenths;
        // The converted value is written back as P-Limit on opening.
        EXPECT_EQ(limitsOf(2, "Jahresbericht", "P-Limit"), c.shown) << c.tenths;
    }
}

TEST_F(PlantDataDialogTest, SaveChecksComeInTheirOrder) {
    writeLimits("[Anlage]\r\nEinwohner=10\r\nAusbaugroesse=20\r\n");
    TFo_ini2 dialog(env.ctx, "@_ANL2");
    // A September start after a May end is a period error, and it is reported before the invalid
    // inhabitants.
    dialog.cbUebStart()->setCurrentIndex(8);  // September
    dialog.cbUebEnde()->setCurrentIndex(4);   // May
    dialog.field("Einwohner")->setText("x");
    dialog.btSpeichern()->click();
    EXPECT_EQ(env.ui.messages.last(), "Falscher Zeitraum für Ablaufwerte !");
    EXPECT_TRUE(dialog.isVisible() || dialog.result() != QDialog::Accepted);
    // An October end fixes the period and the inhabitant count becomes valid, so the limit error
    // comes next.
    dialog.cbUebEnde()->setCurrentIndex(9);
    dialog.permitLimit(0)->setText("viel");
    dialog.field("Einwohner")->setText("10");
    dialog.btSpeichern()->click();
    EXPECT_EQ(env.ui.messages.last(), "Fehlerhafte Grenzwerte (BSB/CSB/N/P) ! Dezimaltrenner ?");
    // A failed check writes no key, not even the ones already valid.
    EXPECT_EQ(limitsOf(2, "Jahresbericht", "UebStart"), "<absent>");  // nothing written
}

TEST_F(PlantDataDialogTest, TemperatureIndexUsesTheEditedPlantsDefinitions) {
    ParameterEntry first, temp;
    first.index = 1;
    first.group = 1;
    first.name = "Wetter";
    temp.index = 42;
    temp.group = 1;
    temp.name = "Temp. Zulauf";
    test::writeFile(env.config.plantDir(2) + "/XNAM32.TGB", encodeParameterFile({first, temp}));
    // UeberZeit=0 opens the dialog in temperature mode with index 42.
    writeLimits("[Jahresbericht]\r\nUeberZeit=0\r\nTempIndex=42\r\n");
    const QString loadedBefore = env.params.plantDirName();
    TFo_ini2 dialog(env.ctx, "@_ANL2");
    EXPECT_TRUE(dialog.rbTemperatur()->isChecked());
    // The name comes from plant 2's own XNAM32.TGB.
    EXPECT_EQ(dialog.lbTempName()->text(), "(Temp. Zulauf)");
    dialog.seTempIndex()->setValue(43);
    EXPECT_EQ(dialog.lbTempName()->text(), "NICHT VORHANDEN !");
    dialog.btSpeichern()->click();  // sizes are "nicht angegeben", but the index comes first
    EXPECT_EQ(env.ui.messages.last(), "Fehlerhafter Index für <Temperatur Zulauf Biologie> !");
    // The failed index check also switches the mode back to summer.
    EXPECT_TRUE(dialog.rbSommer()->isChecked());

    dialog.rbTemperatur()->setChecked(true);
    dialog.seTempIndex()->setValue(42);
    makeValid(dialog);
    dialog.btSpeichern()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(limitsOf(2, "Jahresbericht", "UeberZeit"), "0");
    EXPECT_EQ(limitsOf(2, "Jahresbericht", "TempIndex"), "42");
    EXPECT_EQ(env.params.plantDirName(), loadedBefore);  // the server's loaded plant is untouched
}

TEST_F(PlantDataDialogTest, OpeningLogsNothingAboutAReinitialisedPlant) {
    // No annual report group; index 5 loaded second (position 1 counts as not there).
    test::writeFile(env.config.plantDir(2) + "/XNAM32.TGB",
                    encodeParameterFile({test::makeParameter(1, "Wetter"), test::makeParameter(5, "Zulauf")}));
    for (const char* limits : {"[Anlage]\r\nPumpstation=1\r\n", "[Anlage]\r\nOrt=Hier\r\n"}) {
        SCOPED_TRACE(limits);
        writeLimits(limits);
        // Only the log lines added while the dialog opens are examined.
        const int linesBefore = static_cast<int>(env.log.history().size());
        TFo_ini2 dialog(env.ctx, "@_ANL2");
        const QStringList added = env.log.history().mid(linesBefore);
        EXPECT_FALSE(added.join('\n').contains("wieder initialisiert")) << added.join('\n').toStdString();
        EXPECT_FALSE(added.join('\n').contains("JAHRESBERICHT")) << added.join('\n').toStdString();
        // Without a TempIndex key, the index shown is 5.
        EXPECT_EQ(dialog.seTempIndex()->value(), 5);
        EXPECT_EQ(dialog.lbTempName()->text(), "(Zulauf)");  // the definitions are loaded all the same
    }
}

TEST_F(PlantDataDialogTest, GeneralInformationTakesTheOlderNamesAsDefaults) {
    {
        IniFile ini(env.config.configPath);
        // Only the older Betriebsleiter key is set, and Name1 is left absent.
        ini.writeString("Personen", "Betriebsleiter", "Frau Keller");
    }
    TFo_INI1 dialog(env.ctx);
    EXPECT_EQ(dialog.roleLabel(1)->text(), "Gewässerschutzbeauftragter");
    EXPECT_EQ(dialog.nameField(0)->text(), "Frau Keller");
    // Opening copies the older name into Name1 at once, before any save.
    EXPECT_EQ(IniFile(env.config.configPath).readString("Personen", "Name1", ""), "Frau Keller");
    // An absent district is shown as ----.
    EXPECT_EQ(dialog.districtField()->text(), "----");
    dialog.districtField()->setText("Landkreis Süd");
    dialog.btSpeichern()->click();
    EXPECT_EQ(IniFile(env.config.configPath).readString("Anlage", "Landkreis", ""), "Landkreis Süd");
}

// The import opened from here withdraws a pending channel-data request, as the one from the
// main window does, once the operator loads a table.
TEST_F(PlantsDialogTest, TheImportWithdrawsAPendingChannelDataRequest) {
    setPlants({"Basis"});
    TFo_Anlage dialog(env.ctx, env.plants, env.params, env.users);
    AutoImport autoImport(env.ctx, env.params);
    // The AutoImport is handed over before the dialog shows, so the import dialog opened from it
    // can reach it.
    dialog.setAutoImport(&autoImport);
    dialog.show();
    // This leaves a channel-data request pending.
    autoImport.requestChannelData();
    dialog.plantList()->setCurrentRow(0);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* import = qobject_cast<TFo_Import*>(QApplication::activeModalWidget());
        if (!import) return;
        seen = true;
        env.ui.textAnswers = {std::nullopt};  // the file dialog is cancelled
        import->actionTextNew()->trigger();
        import->close();
    });
    // The timer runs inside the import dialog's loop. It triggers the new-table action with the
    // file choice cancelled, then closes the dialog.
    dialog.menuEntry(QStringLiteral("Daten importieren"))->trigger();
    EXPECT_TRUE(seen);
    // The request is withdrawn even though the file choice was cancelled.
    EXPECT_FALSE(autoImport.requestPending());
}

}  // namespace
}  // namespace karstell
