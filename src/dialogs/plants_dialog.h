// TFo_Anlage ("Anlagen verwalten"): the operator's entry to everything that concerns one
// plant. Lists the plants, creates (treatment plant or pumping station) and renames them,
// shows and deletes report and graphic groups, and opens the plant-data, import, export,
// recalculation, locking and backup dialogs for the selected plant. Not modal: client
// commands, timers and the day change go on while it is open; the operations that need
// the diary to themselves set the data-management flag while they run. The plant
// operations live in plants/plant_admin, so the command-line administration does the same.
#pragma once

#include "plants/plant_admin.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;

namespace karstell {

class ParameterTable;
class AutoImport;
class ServerContext;
struct PlantTable;
struct UserStore;

class TFo_Anlage : public QDialog {
    Q_OBJECT
public:
    // `users` holds the lock password the locking dialog asks for.
    TFo_Anlage(ServerContext& ctx, PlantTable& plants, ParameterTable& params, const UserStore& users,
               QWidget* parent = nullptr);
    ~TFo_Anlage() override;

    // 0-based index into the list (SelectedPlant), -1 when none.
    int selectedPlant() const { return selected_; }
    // "@_ANL" + (SelectedPlant + 1): the target plant of import, recalculation and locking.
    QString targetPlant() const;
    void selectPlant(int index);
    // The automatic import whose pending channel-data request the import dialog withdraws
    // when the operator loads or checks a table (none: nothing to withdraw).
    void setAutoImport(AutoImport* autoImport) { autoImport_ = autoImport; }

    // The handlers of the buttons and menu entries (also for tests).
    void CreatePlant();
    void RenamePlant();
    void ReloadPlantNames();
    // Shows the names as loaded last, keeping the selection where it can.
    void followPlantList();
    void openPlantData();
    void openGeneralInfo();
    void openImport();
    void openRecalculation();
    void openLocking();
    void openExport();
    void openBackup(bool restore);
    void refreshGroups(GroupKind kind);
    void deleteSelectedGroup(GroupKind kind);
    void back();

    QListWidget* plantList() const { return list_; }
    QLineEdit* nameField() const { return nameField_; }
    QLabel* plantNumber() const { return numberLabel_; }
    QCheckBox* cbPumpstation() const { return pumpStation_; }
    QPushButton* btNeu() const { return newButton_; }
    QPushButton* btUmbenennen() const { return renameButton_; }
    QPushButton* btImport() const { return importButton_; }
    QPushButton* btNeuberechnung() const { return recalcButton_; }
    QPushButton* btZurueck() const { return backButton_; }
    QComboBox* groupBox(GroupKind kind) const { return kind == GroupKind::Report ? reportGroups_ : graphicGroups_; }
    QPushButton* groupDelete(GroupKind kind) const {
        return kind == GroupKind::Report ? reportDelete_ : graphicDelete_;
    }
    QMenuBar* menus() const { return menuBar_; }
    // A menu entry by its text ("Sichern", " Anlagendaten", ...), or nullptr.
    QAction* menuEntry(const QString& text) const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AutoImport* autoImport_ = nullptr;
    // Runs a modal dialog with the data-management flag set, then loads plant 1 again.
    template <typename Open>
    void runWithPlantOneAfter(Open open);
    void loadPlantOne();
    bool saveNamesOnClose();
    QString plantDir(int index) const;

    ServerContext& ctx_;
    PlantTable& plants_;
    ParameterTable& params_;
    const UserStore& users_;
    int selected_ = -1;
    QMenuBar* menuBar_;
    QListWidget* list_;
    QLineEdit* nameField_;
    QLabel* numberLabel_;
    QCheckBox* pumpStation_;
    QPushButton* newButton_;
    QPushButton* renameButton_;
    QPushButton* importButton_;
    QPushButton* recalcButton_;
    QPushButton* backButton_;
    QComboBox* reportGroups_;
    QComboBox* graphicGroups_;
    QPushButton* reportDelete_;
    QPushButton* graphicDelete_;
};

}  // namespace karstell
