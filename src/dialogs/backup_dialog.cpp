/*
 * Builds the modal backup-and-restore dialog and forwards the operator's input to the functions of
 * manual_backup. On its first show it takes over the data-management flag, loads the backup
 * directory from the ini file, fills the backup log list and sets both calendars from the plant's
 * dates. A click on the start calendar enables the action button for the mode. backup, showContent
 * and restore call their backup functions directly between beginRun and endRun; these disable the
 * controls and, through running_, make close and done do nothing. finish writes the path field
 * back and returns the flag, at most once, from done or from the destructor.
 */
#include "dialogs/backup_dialog.h"

#include "backup/manual_backup.h"
#include "base/server_config.h"
#include "base/server_context.h"
#include "base/server_ini.h"
#include "plants/plant_table.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace karstell {
namespace {

// "05. 03. 2025": day and month with two digits and a point each.
QString panelDate(TDateTime day) { return formatDateTime(QStringLiteral("dd. mm. yyyy"), day); }

}  // namespace

// selectedPlant is clamped to 0..kMaxPlants-1, so plant() stays within 1..kMaxPlants; an input of
// -1 becomes plant 1.
TFo_Sich::TFo_Sich(ServerContext& ctx, PlantTable& plants, BackupDialogMode mode, int selectedPlant, QWidget* parent)
    : QDialog(parent), ctx_(ctx), plants_(plants), mode_(mode),
      selectedPlant_(std::clamp(selectedPlant, 0, PlantTable::kMaxPlants - 1)) {
    // The mode decides the titles, which controls are usable and which button the start calendar
    // enables.
    const bool backupMode = mode_ == BackupDialogMode::Backup;
    setWindowTitle(QStringLiteral("Datensicherung"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    title_ =
        new QLabel(backupMode ? QStringLiteral("Daten sichern") : QStringLiteral("Gesicherte Daten zurückladen"), this);
    QFont big = title_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    title_->setFont(big);
    plantLabel_ = new QLabel(this);
    plantLabel_->setFont(big);
    auto* head = new QHBoxLayout();
    head->addWidget(title_);
    head->addStretch(1);
    head->addWidget(plantLabel_);
    layout->addLayout(head);

    // The period panel.
    auto* period = new QGridLayout();
    period->addWidget(new QLabel(QStringLiteral("von"), this), 0, 0);
    period->addWidget(new QLabel(QStringLiteral("bis einschliesslich"), this), 0, 1);
    startCalendar_ = new QCalendarWidget(this);
    endCalendar_ = new QCalendarWidget(this);
    for (QCalendarWidget* calendar : {startCalendar_, endCalendar_}) {
        // German month and day names whatever the process locale is.
        calendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
        calendar->setGridVisible(true);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    }
    period->addWidget(startCalendar_, 1, 0);
    period->addWidget(endCalendar_, 1, 1);
    layout->addLayout(period);

    auto* middle = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    // The group title names a directory for a backup and a file for a restore; choose() follows
    // the same split.
    driveBox_ = new QGroupBox(
        backupMode ? QStringLiteral(" Sicherungsverzeichnis") : QStringLiteral(" Sicherungsdatei "), this);
    auto* driveLayout = new QHBoxLayout(driveBox_);
    drive_ = new QLineEdit(driveBox_);
    chooseButton_ = new QPushButton(QStringLiteral("Wählen"), driveBox_);
    driveLayout->addWidget(drive_, 1);
    driveLayout->addWidget(chooseButton_);
    left->addWidget(driveBox_);
    masterData_ = new QCheckBox(QStringLiteral(" Mit Stammdaten sichern"), this);
    complete_ = new QCheckBox(QStringLiteral(" Alle Anlagen mit Stammdaten sichern"), this);
    reports_ = new QCheckBox(QStringLiteral("Mit Bemerkungen und Berichten"), this);
    // Enabled only while "all plants" is checked; see the toggled handler below.
    reports_->setEnabled(false);
    for (QCheckBox* box : {masterData_, complete_, reports_}) {
        left->addWidget(box);
        // The check boxes choose what a backup takes; a restore has nothing to choose.
        if (!backupMode) box->setEnabled(false);
    }

    // Shows the first and last day of a backup file or backup run. It is hidden on each first show
    // and appears through setDisplay.
    displayPanel_ = new QWidget(this);
    auto* display = new QHBoxLayout(displayPanel_);
    display->setContentsMargins(0, 0, 0, 0);
    displayFrom_ = new QLabel(displayPanel_);
    displayTo_ = new QLabel(displayPanel_);
    display->addWidget(new QLabel(QStringLiteral("Laufwerk enthält Daten"), displayPanel_));
    display->addWidget(new QLabel(QStringLiteral("vom"), displayPanel_));
    display->addWidget(displayFrom_);
    display->addWidget(new QLabel(QStringLiteral("bis"), displayPanel_));
    display->addWidget(displayTo_);
    display->addStretch(1);
    left->addWidget(displayPanel_);

    // Stays hidden until a run's progress callback first fires.
    progressPanel_ = new QWidget(this);
    auto* progress = new QHBoxLayout(progressPanel_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addWidget(new QLabel(QStringLiteral("Lese "), progressPanel_));
    progressDay_ = new QLabel(progressPanel_);
    progress->addWidget(progressDay_);
    progressBar_ = new QProgressBar(progressPanel_);
    progress->addWidget(progressBar_, 1);
    left->addWidget(progressPanel_);
    left->addStretch(1);
    middle->addLayout(left, 3);

    auto* right = new QVBoxLayout();
    right->addWidget(new QLabel(QStringLiteral("Sicherungen für diese Anlage"), this));
    // Backup log lines of the selected plant; clicking one copies its path into the path field.
    log_ = new QListWidget(this);
    right->addWidget(log_, 1);
    middle->addLayout(right, 2);
    layout->addLayout(middle);

    auto* buttons = new QHBoxLayout();
    backupButton_ = new QPushButton(QStringLiteral("Sichern"), this);
    contentButton_ = new QPushButton(QStringLiteral("Sicherungsinhalt ? "), this);
    restoreButton_ = new QPushButton(QStringLiteral(" Von Laufwerk laden"), this);
    backButton_ = new QPushButton(QStringLiteral(" Zurück"), this);
    // Without auto-default, Enter in the path field does not press one of these buttons.
    for (QPushButton* b : {backupButton_, contentButton_, restoreButton_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    buttons->addWidget(backButton_);
    layout->addLayout(buttons);
    // Both run buttons wait for a click on the start calendar. The content button is only usable
    // when restoring.
    backupButton_->setEnabled(false);
    contentButton_->setEnabled(!backupMode);
    restoreButton_->setEnabled(false);

    connect(startCalendar_, &QCalendarWidget::clicked, this, [this] { startCalendarClicked(); });
    connect(chooseButton_, &QPushButton::clicked, this, [this] { choose(); });
    connect(log_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item) logLineClicked(item->text());
    });
    // Unchecking "all plants" also clears the reports box, so its check cannot reach a later
    // BackupAllPlants call.
    connect(complete_, &QCheckBox::toggled, this, [this](bool on) {
        reports_->setEnabled(on);
        if (!on) reports_->setChecked(false);
    });
    connect(backupButton_, &QPushButton::clicked, this, [this] { backup(); });
    connect(contentButton_, &QPushButton::clicked, this, [this] { showContent(); });
    connect(restoreButton_, &QPushButton::clicked, this, [this] { restore(); });
    connect(backButton_, &QPushButton::clicked, this, &QDialog::accept);
}

void TFo_Sich::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent also fires on later shows, for example after a restore from minimized; the setup
    // below runs only on the first.
    if (shown_) return;
    shown_ = true;
    // Kept so that finish can put the flag back to what it was before.
    previousDataManagement_ = ctx_.flags.dataManagement;
    ctx_.flags.dataManagement = true;
    complete_->setChecked(false);
    drive_->setText(readBackupDrive(ServerIni(ctx_.config), ctx_.config));
    log_->clear();
    log_->addItems(ReadBackupLog(ctx_, plant()));

    // Indexed with the one-based plant(), while the fallback name below uses the zero-based row.
    const PlantEntry& entry = plants_.entries[static_cast<std::size_t>(plant())];
    plantLabel_->setText(entry.name.isEmpty() ? plants_.names.value(selectedPlant_) : entry.name);
    const TDateTime today = dateOnly(ctx_.clock.now());
    // A date of 0 or less counts as not set, and today is shown instead.
    startCalendar_->setSelectedDate(toQDate(entry.firstDate > 0 ? entry.firstDate : today));
    endCalendar_->setSelectedDate(toQDate(entry.lastDate > 0 ? entry.lastDate : today));
    displayPanel_->hide();
    progressPanel_->hide();
    if (mode_ == BackupDialogMode::Backup) {
        // After the window is up, so the hint appears above it.
        QTimer::singleShot(0, this, [this] {
            ctx_.ui.showMessage(QStringLiteral(
                "Bitte wählen Sie zuerst das Startdatum für die Sicherung mit Click auf den linken Kalender!"));
        });
    }
}

void TFo_Sich::closeEvent(QCloseEvent* event) {
    // The run calls pump events, so a window close can arrive in the middle of a run and is
    // refused.
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Restores the flag and saves the path even if done was never reached.
TFo_Sich::~TFo_Sich() { finish(); }

void TFo_Sich::finish() {
    // A dialog that was never shown has taken no flag and loaded no path, so nothing is written or
    // restored.
    if (closed_ || !shown_) return;
    closed_ = true;
    ServerIni ini(ctx_.config);
    writeBackupDrive(ini, drive_->text());
    ini.flush(&ctx_.log);
    ctx_.flags.dataManagement = previousDataManagement_;
}

void TFo_Sich::done(int result) {
    // The run lets events through; a close in between would pull the dialog from under it.
    if (running_) return;
    finish();
    QDialog::done(result);
}

// A calendar click in the middle of a run leaves the buttons as they are.
void TFo_Sich::startCalendarClicked() {
    if (running_) return;
    if (mode_ == BackupDialogMode::Backup) {
        backupButton_->setEnabled(true);
    } else {
        restoreButton_->setEnabled(true);
    }
}

void TFo_Sich::choose() {
    if (mode_ == BackupDialogMode::Backup) {
        if (const auto dir = ctx_.ui.chooseDirectory(QStringLiteral(" Verzeichnis auswählen"), drive_->text()))
            drive_->setText(*dir);
        return;
    }
    // After another file is chosen, the restore stays blocked until the start date is clicked
    // again.
    restoreButton_->setEnabled(false);
    const QFileInfo current(drive_->text());
    // The file dialog opens in the field's folder: "/media/x/A.TGB" gives "/media/x", while an
    // existing directory is used as it is.
    const QString dir = current.isDir() ? current.filePath() : current.path();
    if (const auto file = ctx_.ui.chooseOpenFile(QStringLiteral("Sicherungsdatei wählen"), dir,
                                                 QStringLiteral("Sicherungsdateien (*.TGB *.tgb);;Alle Dateien (*)")))
        drive_->setText(*file);
}

void TFo_Sich::logLineClicked(const QString& line) {
    // A line without a path leaves the field unchanged.
    const QString path = pathFromBackupLogLine(line);
    if (!path.isEmpty()) drive_->setText(path);
}

void TFo_Sich::setDisplay(TDateTime first, TDateTime last) {
    displayFrom_->setText(panelDate(first));
    displayTo_->setText(panelDate(last));
    displayPanel_->show();
}

void TFo_Sich::setProgress(TDateTime day, qint64 done, qint64 total) {
    // The maximum is at least 1, and done is clamped to 0..total; done 5 with total 0 gives
    // maximum 1 and value 0. A day of 0 or less leaves the day label as it was.
    progressBar_->setMaximum(static_cast<int>(std::max<qint64>(total, 1)));
    progressBar_->setValue(static_cast<int>(std::clamp<qint64>(done, 0, total)));
    if (day > 0) progressDay_->setText(panelDate(day));
}

void TFo_Sich::beginRun() {
    // Stores each widget's enabled state in runBlocked order, so endRun can restore the states
    // before the run.
    running_ = true;
    enabledBeforeRun_.clear();
    for (QWidget* w : runBlocked()) {
        enabledBeforeRun_.push_back(w->isEnabled());
        w->setEnabled(false);
    }
    progressDay_->clear();
    progressBar_->setValue(0);
}

void TFo_Sich::endRun() {
    running_ = false;
    const std::vector<QWidget*> widgets = runBlocked();
    // Matches saved states by index, so runBlocked must give the same order in both calls.
    for (std::size_t i = 0; i < widgets.size() && i < enabledBeforeRun_.size(); ++i)
        widgets[i]->setEnabled(enabledBeforeRun_[i]);
}

std::vector<QWidget*> TFo_Sich::runBlocked() const {
    return {backupButton_, contentButton_, restoreButton_, backButton_, chooseButton_,  drive_,
            masterData_,   complete_,      reports_,       log_,        startCalendar_, endCalendar_};
}

// Runs synchronously. The callbacks update the panels while the run lets events through, and
// running_ blocks a second start.
void TFo_Sich::backup() {
    if (running_) return;
    beginRun();
    BackupCallbacks callbacks;
    callbacks.progress = [this](TDateTime day, qint64 done, qint64 total) {
        progressPanel_->show();
        setProgress(day, done, total);
    };
    callbacks.showContent = [this](TDateTime first, TDateTime last) { setDisplay(first, last); };
    callbacks.logLineAdded = [this](int plant, const QString& line) {
        // Log lines of other plants, for example from a complete backup, are not listed here.
        if (plant == this->plant()) log_->addItem(line);
    };
    if (complete_->isChecked()) {
        // The complete backup takes no period and no master-data choice; the box is only checked
        // to show that master data goes along.
        masterData_->setChecked(true);
        BackupAllPlants(ctx_, plants_, drive_->text(), reports_->isChecked(), callbacks);
    } else {
        PeriodBackupRequest request;
        request.plant = plant();
        request.plantName = plantLabel_->text();
        request.start = fromQDate(startCalendar_->selectedDate());
        request.end = fromQDate(endCalendar_->selectedDate());
        request.targetDir = drive_->text();
        request.withMasterData = masterData_->isChecked();
        BackupPlant(ctx_, request, callbacks);
    }
    endRun();
}

void TFo_Sich::showContent() {
    if (running_) return;
    // Hidden first, so a failed inspection does not leave an earlier range on screen.
    displayPanel_->hide();
    beginRun();
    const BackupFileContent content = InspectBackupFile(ctx_, drive_->text());
    endRun();
    // On failure the calendars keep their dates.
    if (!content.ok) return;
    setDisplay(content.first, content.last);
    const PlantEntry& entry = plants_.entries[static_cast<std::size_t>(plant())];
    // The start never lies before the plant's first date: file data from 01. 01. and a plant first
    // date of 15. 03. give 15. 03.; a plant first date of 0 leaves the file's first day.
    startCalendar_->setSelectedDate(toQDate(std::max(content.first, entry.firstDate)));
    endCalendar_->setSelectedDate(toQDate(content.last));
    ctx_.ui.showMessage(QStringLiteral(
        "Bitte wählen Sie jetzt das Startdatum für die Rücksicherung mit Click auf den linken Kalender!"));
}

// Uses the calendar period and the chosen file. No content or log callbacks are set, so only the
// progress panel changes.
void TFo_Sich::restore() {
    if (running_) return;
    beginRun();
    RestoreRequest request;
    request.plant = plant();
    request.plantName = plantLabel_->text();
    request.start = fromQDate(startCalendar_->selectedDate());
    request.end = fromQDate(endCalendar_->selectedDate());
    request.backupFile = drive_->text();
    BackupCallbacks callbacks;
    callbacks.progress = [this](TDateTime day, qint64 done, qint64 total) {
        progressPanel_->show();
        setProgress(day, done, total);
    };
    RestorePlant(ctx_, plants_, request, callbacks);
    endRun();
}

}  // namespace karstell
