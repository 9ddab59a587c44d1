// TFo_Import ("Import von Daten"): the operator's import of a text or spreadsheet file into
// the diary of one plant. The work is done by ManualImport (acquisition/manual_import.h);
// the dialog holds the options, shows the import table for editing and drives the steps:
// load ("Importdatei wählen und einlesen"), check the header ("Tabelle OK"), import
// ("Jetzt importieren") by the date column or from a start date on.
//
// Opened modally from the plants dialog with the selected plant as target:
//
//     TFo_Import dialog(ctx, params, QStringLiteral("@_ANL3"), this);
//     dialog.setAutoImport(&acquisition.autoImport);  // optional
//     dialog.exec();
//
// `targetPlant` is the plant directory name "@_ANL<n>" ("@_ANL" + number, as the plant list names it); a name that is
// no plant directory imports nothing (logged). `params` is the process's parameter table:
// the import loads the target's definitions into it (Init_Names). With setAutoImport, the
// loads of "Textdatei (neue Methode)" and "Tabelle OK" withdraw a pending channel-data
// request, as the operator's import takes precedence.
//
// While the dialog is shown the data-management flag is set (the online poll waits);
// closing clears the index list and restores the flag.
#pragma once

#include "acquisition/manual_import.h"

#include <QDate>
#include <QDialog>

class QAction;
class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QWidget;

namespace karstell {

class AutoImport;

class TFo_Import : public QDialog {
    Q_OBJECT
public:
    TFo_Import(ServerContext& ctx, ParameterTable& params, const QString& targetPlant, QWidget* parent = nullptr);
    ~TFo_Import() override;

    void setAutoImport(AutoImport* autoImport) { autoImport_ = autoImport; }
    ManualImport& manualImport() { return import_; }

    // The options as chosen now.
    ImportLayout layout() const;

    // Controls, for the plants dialog and the tests.
    QWidget* panel1() const { return panel_; }
    QButtonGroup* rgTrenner() const { return separatorGroup_; }
    QButtonGroup* rgBez() const { return headerGroup_; }
    QButtonGroup* rgAnordnung() const { return layoutGroup_; }
    QButtonGroup* rgDatum() const { return dateGroup_; }
    QGroupBox* rgAnordnungBox() const { return layoutBox_; }
    QTableWidget* impGrid() const { return grid_; }
    QListWidget* listb1() const { return list_; }
    QCheckBox* checkBox1() const { return fixRow_; }
    QCheckBox* checkBox2() const { return fixColumn_; }
    QDateEdit* calStart() const { return calStart_; }
    QPushButton* btTabOk() const { return tabOk_; }
    QPushButton* btDoit() const { return doit_; }
    QPushButton* button2() const { return back_; }
    QCheckBox* cbAufheben() const { return lift_; }
    QLabel* tableLabel() const { return tableLabel_; }
    QAction* actionExcel() const { return excelAction_; }
    QAction* actionTextNew() const { return textNewAction_; }
    QAction* actionTextOld() const { return textOldAction_; }
    bool startDateChosen() const { return startChosen_; }

    // The handlers of the menu entries, buttons and the date picker.
    void Textdatei1Click();
    void TextdateialteMethode1Click();
    void MSExcelDateixls1Click();
    void bt_TabOkClick();
    void calStartCloseUp();
    void BtDoitClick();
    void CheckBox1Click();
    void CheckBox2Click();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void optionsChanged();
    void showExample();
    void showTable();
    void takeTableFromGrid();
    void showIndexList();
    void applyFixing();
    void afterLoad();
    void setRunning(bool running);

    ServerContext& ctx_;
    ManualImport import_;
    AutoImport* autoImport_ = nullptr;

    QWidget* panel_ = nullptr;
    QButtonGroup* separatorGroup_ = nullptr;
    QButtonGroup* headerGroup_ = nullptr;
    QButtonGroup* layoutGroup_ = nullptr;
    QButtonGroup* dateGroup_ = nullptr;
    QGroupBox* layoutBox_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QListWidget* list_ = nullptr;
    QCheckBox* fixRow_ = nullptr;
    QCheckBox* fixColumn_ = nullptr;
    QDateEdit* calStart_ = nullptr;
    QPushButton* tabOk_ = nullptr;
    QPushButton* doit_ = nullptr;
    QPushButton* back_ = nullptr;
    QCheckBox* lift_ = nullptr;
    QLabel* tableLabel_ = nullptr;
    QAction* excelAction_ = nullptr;
    QAction* textNewAction_ = nullptr;
    QAction* textOldAction_ = nullptr;

    bool startChosen_ = false;
    QDate startDate_;
    bool flagSet_ = false;
    bool previousDataManagement_ = false;
    bool running_ = false;
};

}  // namespace karstell
