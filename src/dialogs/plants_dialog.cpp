/*
 * Builds the plant administration window and routes its buttons and menu entries to the plant
 * operations of plants/plant_admin and to the dialogs for the selected plant. The selection lives
 * in selected_, a 0-based row of list_, mirrored by the number label (row + 1) and the name field;
 * selectPlant sets all three and refreshes both group boxes. The list is refilled from
 * plants_.names on every showing and whenever the table announces a load through namesLoaded,
 * which the destructor clears again. Operations on the diaries are refused while the
 * data-management flag is set, and closing goes through done, which saves the names first.
 */
#include "dialogs/plants_dialog.h"

#include "acquisition/request_lists.h"
#include "base/file_util.h"
#include "base/server_context.h"
#include "dialogs/backup_dialog.h"
#include "dialogs/export_dialog.h"
#include "dialogs/import_dialog.h"
#include "dialogs/lock_dialog.h"
#include "dialogs/plant_data_dialog.h"
#include "dialogs/recalculation_dialog.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"
#include "plants/plant_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace karstell {
namespace {

// Shown by every handler that needs a selected plant and finds none.
const QString kNoPlantSelected = QStringLiteral("Sie haben keine Anlage ausgewählt !");

// An administration command (or another dialog) works on the diaries: no second operation.
bool refusedWhileBusy(ServerContext& ctx) {
    // No message when the flag is clear; otherwise the caller must stop after the message.
    if (!ctx.flags.dataManagement) return false;
    ctx.ui.showMessage(kDataManagementActive);
    return true;
}

}  // namespace

// Only builds widgets and wiring; the list is first filled when the dialog is shown or the names
// are loaded, so selected_ stays -1 until then.
TFo_Anlage::TFo_Anlage(ServerContext& ctx, PlantTable& plants, ParameterTable& params, const UserStore& users,
                       QWidget* parent)
    : QDialog(parent), ctx_(ctx), plants_(plants), params_(params), users_(users) {
    setWindowTitle(QStringLiteral("Anlagen verwalten"));
    auto* outer = new QVBoxLayout(this);
    menuBar_ = new QMenuBar(this);
    outer->setMenuBar(menuBar_);
    auto* columns = new QHBoxLayout();
    outer->addLayout(columns);

    // Left: new plant, rename, the list and the buttons.
    auto* left = new QVBoxLayout();
    auto* newRow = new QHBoxLayout();
    newButton_ = new QPushButton(QStringLiteral(" Neue Anlage"), this);
    pumpStation_ = new QCheckBox(QStringLiteral(" Anlage ist Pumpstation"), this);
    newRow->addWidget(newButton_);
    newRow->addWidget(pumpStation_);
    newRow->addStretch(1);
    left->addLayout(newRow);
    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(new QLabel(QStringLiteral("Anlage"), this));
    numberLabel_ = new QLabel(this);
    numberLabel_->setMinimumWidth(24);
    nameRow->addWidget(numberLabel_);
    // Whole names as at creation; where 20 characters are needed they are cut there.
    nameField_ = new QLineEdit(this);
    nameRow->addWidget(nameField_, 1);
    renameButton_ = new QPushButton(QStringLiteral(" Namen ändern"), this);
    nameRow->addWidget(renameButton_);
    left->addLayout(nameRow);
    list_ = new QListWidget(this);
    left->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout();
    importButton_ = new QPushButton(QStringLiteral("Importieren"), this);
    importButton_->setToolTip(QStringLiteral("Import aus einer Textdatei (Excel)"));
    recalcButton_ = new QPushButton(QStringLiteral("Neuberechnung"), this);
    recalcButton_->setToolTip(QStringLiteral("Formelwerte werden neu berechnet"));
    backButton_ = new QPushButton(QStringLiteral("Zurück"), this);
    buttons->addWidget(importButton_);
    buttons->addWidget(recalcButton_);
    buttons->addStretch(1);
    buttons->addWidget(backButton_);
    left->addLayout(buttons);
    // Stretch 3 here against 2 for the pages gives the left column three fifths of any extra
    // width.
    columns->addLayout(left, 3);

    // Right: the groups page.
    auto* pages = new QTabWidget(this);
    auto* groups = new QWidget(pages);
    auto* groupLayout = new QGridLayout(groups);
    reportGroups_ = new QComboBox(groups);
    graphicGroups_ = new QComboBox(groups);
    reportDelete_ = new QPushButton(QStringLiteral("Löschen"), groups);
    graphicDelete_ = new QPushButton(QStringLiteral("Löschen"), groups);
    groupLayout->addWidget(new QLabel(QStringLiteral("Berichte"), groups), 0, 0, 1, 2);
    groupLayout->addWidget(reportGroups_, 1, 0);
    groupLayout->addWidget(reportDelete_, 1, 1);
    groupLayout->addWidget(new QLabel(QStringLiteral("Grafik und Export"), groups), 2, 0, 1, 2);
    groupLayout->addWidget(graphicGroups_, 3, 0);
    groupLayout->addWidget(graphicDelete_, 3, 1);
    groupLayout->setColumnStretch(0, 1);
    // The empty fifth row takes the spare height, so the two group rows stay at the top.
    groupLayout->setRowStretch(4, 1);
    pages->addTab(groups, QStringLiteral("Gruppen"));
    columns->addWidget(pages, 2);

    // Menus.
    QMenu* functions = menuBar_->addMenu(QStringLiteral("Funktionen"));
    functions->addAction(QStringLiteral("Daten exportieren"), this, &TFo_Anlage::openExport);
    functions->addAction(QStringLiteral("Daten importieren"), this, &TFo_Anlage::openImport);
    functions->addAction(QStringLiteral("Formelwerte neu berechnen"), this, &TFo_Anlage::openRecalculation);
    functions->addAction(QStringLiteral("Daten gegen Überschreiben sichern"), this, &TFo_Anlage::openLocking);
    QMenu* backup = menuBar_->addMenu(QStringLiteral("Datensicherung"));
    // Lambdas here because openBackup needs the mode; both entries open the same dialog.
    backup->addAction(QStringLiteral("Sichern"), this, [this] { openBackup(false); });
    backup->addAction(QStringLiteral("Einlesen"), this, [this] { openBackup(true); });
    QMenu* operation = menuBar_->addMenu(QStringLiteral("Betriebsdaten"));
    operation->addAction(QStringLiteral("Allgemeine Angaben"), this, &TFo_Anlage::openGeneralInfo);
    operation->addAction(QStringLiteral(" Anlagendaten"), this, &TFo_Anlage::openPlantData);
    QMenu* values = menuBar_->addMenu(QStringLiteral("Messwerte"));
    // These entries only reload the group box of the selected plant; with no plant they show the
    // no-plant message.
    values->addAction(QStringLiteral("Berichtsgruppen bearbeiten"), this, [this] { refreshGroups(GroupKind::Report); });
    values->addAction(QStringLiteral("Grafikgruppen bearbeiten"), this, [this] { refreshGroups(GroupKind::Graphic); });
    connect(importButton_, &QPushButton::clicked, this, &TFo_Anlage::openImport);
    connect(recalcButton_, &QPushButton::clicked, this, &TFo_Anlage::openRecalculation);

    connect(newButton_, &QPushButton::clicked, this, &TFo_Anlage::CreatePlant);
    connect(renameButton_, &QPushButton::clicked, this, &TFo_Anlage::RenamePlant);
    connect(backButton_, &QPushButton::clicked, this, &TFo_Anlage::back);
    // A row of -1 arrives when the list loses its current row; it leaves selected_ as it is.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) selectPlant(row);
    });
    // Double-click selects the row first, so the plant data dialog opens for the clicked plant.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        selectPlant(list_->row(item));
        openPlantData();
    });
    connect(reportDelete_, &QPushButton::clicked, this, [this] { deleteSelectedGroup(GroupKind::Report); });
    connect(graphicDelete_, &QPushButton::clicked, this, [this] { deleteSelectedGroup(GroupKind::Graphic); });
    // The list follows every load of the plant names (day change, administration commands)
    // while the dialog exists, so closing never writes stale names back.
    plants_.namesLoaded = [this] { followPlantList(); };
    resize(620, 380);
}

TFo_Anlage::~TFo_Anlage() { plants_.namesLoaded = nullptr; }

// Searches one level of submenus only, comparing exact text including leading spaces; the first
// match wins.
QAction* TFo_Anlage::menuEntry(const QString& text) const {
    for (QAction* menu : menuBar_->actions()) {
        if (!menu->menu()) continue;
        for (QAction* entry : menu->menu()->actions()) {
            if (entry->text() == text) return entry;
        }
    }
    return nullptr;
}

// With no selection this would name plant 0, so callers check selected_ before using it.
QString TFo_Anlage::targetPlant() const { return ServerConfig::plantDirName(selected_ + 1); }

QString TFo_Anlage::plantDir(int index) const {
    // Index 0 resolves to plantDirName(1) under the start directory, matched without regard to
    // case.
    return resolveCaseInsensitive(ctx_.config.startDir, ServerConfig::plantDirName(index + 1));
}

void TFo_Anlage::showEvent(QShowEvent* event) {
    // Reloaded before the base class shows the window, so the list is filled when it appears.
    ReloadPlantNames();
    QDialog::showEvent(event);
}

void TFo_Anlage::ReloadPlantNames() {
    karstell::ReloadPlantNames(ctx_, plants_);
    followPlantList();
    // Reset after the list follows, so a fresh reload always lands on row 0 whenever plants_.count
    // is positive, discarding any name typed into the field.
    selected_ = -1;
    if (plants_.count > 0) selectPlant(0);
}

void TFo_Anlage::followPlantList() {
    // The name shown for the selected row before the refill; empty when nothing valid is selected.
    const QString shownName = selected_ >= 0 && selected_ < list_->count() ? list_->item(selected_)->text() : QString();
    {
        // Blocked so clearing and refilling emit no currentRowChanged and trigger no selectPlant
        // halfway through.
        const QSignalBlocker block(list_);
        list_->clear();
        list_->addItems(plants_.names);
    }
    if (list_->count() == 0) {
        selected_ = -1;
        numberLabel_->clear();
        nameField_->clear();
        return;
    }
    // Example: selected_ 5 with three rows left gives row 2 and a new selection; selected_ -1 with
    // rows gives row 0, which differs from -1 and so selects the first plant.
    const int row = std::clamp(selected_, 0, static_cast<int>(list_->count()) - 1);
    if (row == selected_ && list_->item(row)->text() == shownName) {
        // Same plant, same name: a name being typed into the field stays.
        const QSignalBlocker block(list_);
        list_->setCurrentRow(row);
        return;
    }
    // The selected plant moved or was renamed: selecting again overwrites the name field and
    // reloads both groups.
    selectPlant(row);
}

void TFo_Anlage::selectPlant(int index) {
    // Out-of-range indices are ignored and the selection stays as it was.
    if (index < 0 || index >= list_->count()) return;
    selected_ = index;
    {
        const QSignalBlocker block(list_);
        list_->setCurrentRow(index);
    }
    // The label is 1-based, and RenamePlant reads the plant number back from it.
    numberLabel_->setText(QString::number(index + 1));
    nameField_->setText(list_->item(index)->text());
    refreshGroups(GroupKind::Report);
    refreshGroups(GroupKind::Graphic);
}

void TFo_Anlage::CreatePlant() {
    if (refusedWhileBusy(ctx_)) return;
    if (plants_.count >= PlantTable::kMaxPlants) {
        karstell::CreatePlant(ctx_, plants_, params_, QString(), PlantKind::TreatmentPlant);  // shows the refusal
        return;
    }
    // Example: with three plants the proposal is "Neue Anlage 4".
    const QString proposal = QStringLiteral("Neue Anlage ") + QString::number(plants_.count + 1);
    std::optional<QString> name;
    // A name the INI files cannot hold is asked for again.
    while (true) {
        // After a rejected name the operator's own entry is offered again, not the proposal;
        // cancelling ends without creating anything.
        name = ctx_.ui.askText(QStringLiteral("Neue Anlage"), QStringLiteral("Name der neuen Anlage ?"),
                               name.value_or(proposal));
        if (!name) return;
        const auto problem = plantNameProblem(*name);
        if (!problem) break;
        ctx_.ui.showMessage(*problem);
    }
    PlantKind kind = PlantKind::TreatmentPlant;
    if (pumpStation_->isChecked()) {
        // Declining cancels the creation entirely instead of creating a treatment plant.
        if (!ctx_.ui.askYesNo(QStringLiteral("Neue Anlage wirklich als Pumpstation anlegen ?"), false)) {
            ctx_.ui.showMessage(QStringLiteral("Anlage wurde nicht angelegt."));
            return;
        }
        kind = PlantKind::PumpingStation;
    }
    // The list follows the new plant through the names' load notice.
    karstell::CreatePlant(ctx_, plants_, params_, *name, kind);
}

void TFo_Anlage::RenamePlant() {
    if (refusedWhileBusy(ctx_)) return;
    // The number comes from the label, not selected_; an empty label gives toInt() 0 and so the
    // no-plant message.
    const int plant = numberLabel_->text().toInt();
    if (plant <= 0 || nameField_->text().isEmpty()) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    if (!karstell::RenamePlant(ctx_, plants_, plant, nameField_->text())) return;
    // Kept before reloading, because ReloadPlantNames always selects row 0; selectPlant(keep)
    // returns to the renamed plant.
    const int keep = plant - 1;
    ReloadPlantNames();
    selectPlant(keep);
}

void TFo_Anlage::openPlantData() {
    // An empty name field counts as no selection as well.
    if (selected_ < 0 || nameField_->text().isEmpty()) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    TFo_ini2 dialog(ctx_, targetPlant(), this);
    dialog.exec();
}

void TFo_Anlage::openGeneralInfo() {
    TFo_INI1 dialog(ctx_, this);
    dialog.exec();
}

template <typename Open>
void TFo_Anlage::runWithPlantOneAfter(Open open) {
    // The guard object lives until the function returns, so loadPlantOne also runs before it is
    // destroyed.
    FlagGuard busy(ctx_.flags.dataManagement);
    open();
    loadPlantOne();
}

void TFo_Anlage::openImport() {
    if (refusedWhileBusy(ctx_)) return;
    if (selected_ < 0) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    // Import does not go through runWithPlantOneAfter; the dialog gets the automatic import, which
    // may be null.
    TFo_Import dialog(ctx_, params_, targetPlant(), this);
    dialog.setAutoImport(autoImport_);
    dialog.exec();
}

void TFo_Anlage::openRecalculation() {
    if (refusedWhileBusy(ctx_)) return;
    if (selected_ < 0) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    runWithPlantOneAfter([this] {
        TFo_Neuberechnung dialog(ctx_, params_, targetPlant(), this);
        dialog.exec();
    });
}

void TFo_Anlage::openLocking() {
    if (refusedWhileBusy(ctx_)) return;
    if (selected_ < 0) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    runWithPlantOneAfter([this] {
        TFo_Sperren dialog(ctx_, params_, users_, targetPlant(), this);
        dialog.exec();
    });
}

void TFo_Anlage::openExport() {
    if (refusedWhileBusy(ctx_)) return;
    if (selected_ < 0) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    runWithPlantOneAfter([this] {
        // Export receives the 0-based index and the plant table rather than a directory name.
        ExportDialog dialog(ctx_, plants_, params_, selected_, this);
        dialog.exec();
    });
}

void TFo_Anlage::openBackup(bool restore) {
    if (refusedWhileBusy(ctx_)) return;
    TFo_Sich dialog(ctx_, plants_, restore ? BackupDialogMode::Restore : BackupDialogMode::Backup,
                    std::max(selected_, 0), this);
    dialog.exec();
}

void TFo_Anlage::refreshGroups(GroupKind kind) {
    if (selected_ < 0 || nameField_->text().isEmpty()) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    QComboBox* box = groupBox(kind);
    box->clear();
    // A missing list (nullopt) disables the box and leaves it empty; an empty list keeps it
    // enabled but empty.
    const auto names = ReadGroupList(plantDir(selected_), kind);
    box->setEnabled(names.has_value());
    if (!names) return;
    box->addItems(*names);
    if (box->count() > 0) box->setCurrentIndex(0);
}

void TFo_Anlage::deleteSelectedGroup(GroupKind kind) {
    if (selected_ < 0 || nameField_->text().isEmpty()) {
        ctx_.ui.showMessage(kNoPlantSelected);
        return;
    }
    QComboBox* box = groupBox(kind);
    // Nothing to delete in an empty box; no message.
    if (box->count() == 0) return;
    DeleteGroup(ctx_, plantDir(selected_), kind, box->currentText());
    // Reloaded so the box shows the groups that remain.
    refreshGroups(kind);
}

void TFo_Anlage::loadPlantOne() {
    const QString first = ServerConfig::plantDirName(1);
    // Request lists are rewritten only when plant 1's names loaded; the selection then jumps to
    // the first row.
    if (Init_Names(ctx_, params_, first)) WriteRequestLists(ctx_, params_, first);
    selectPlant(0);
}

void TFo_Anlage::back() {
    // close() ends in done, so the names are saved after plant 1 is loaded.
    loadPlantOne();
    close();
}

bool TFo_Anlage::saveNamesOnClose() {
    // The data-management flag belongs to whoever set it (an operation of this dialog has
    // released it already; an administration command may hold it right now).
    ctx_.flags.lockCheckEnabled = true;
    // The names as loaded last, which the list shows: never an older copy.
    return SavePlantNames(ctx_, plants_);
}

void TFo_Anlage::done(int result) {
    // Escape and reject() close the dialog too: the names are saved the same way.
    if (!saveNamesOnClose()) return;
    QDialog::done(result);
}

}  // namespace karstell
