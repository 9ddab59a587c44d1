/*
 * Builds the export window and runs the export synchronously inside startExport. Changing the
 * plant reloads its parameter list and the proposed file name. Date and format changes only
 * re-propose the name, which proposeTarget writes only while the field is empty or still holds the
 * previous proposal. startExport disables the inputs and passes callbacks that move the gauge and
 * read cancelRequested_. While running_ is set, cancelClicked and done only request a stop.
 * closeAfterRun_ carries a close made during the run until runDiaryExport has returned.
 */
#include "dialogs/export_dialog.h"

#include "base/server_context.h"
#include "dialogs/period_dialog.h"
#include "plants/plant_table.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace karstell {
ExportDialog::ExportDialog(ServerContext& ctx, const PlantTable& plants, ParameterTable& params, int selectedPlant,
                           QWidget* parent)
    : QDialog(parent), ctx_(ctx), params_(params) {
    setWindowTitle(QStringLiteral("Daten exportieren"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout();
    plantBox_ = new QComboBox(this);
    for (int n = 1; n <= plants.count; ++n) {
        // Plant n is named from names[n-1] when names is long enough, otherwise from entries[n];
        // the item data n is what plant() returns.
        const QString name = n - 1 < plants.names.size() ? plants.names.at(n - 1) : plants.entries[n].name;
        plantBox_->addItem(QString::number(n) + QStringLiteral("  ") + name, n);
    }
    // selectedPlant is a 0-based row, clamped into the list, e.g. 5 with three plants selects row
    // 2.
    plantBox_->setCurrentIndex(std::clamp(selectedPlant, 0, std::max(plantBox_->count() - 1, 0)));
    startDate_ = makeDatePicker(this);
    endDate_ = makeDatePicker(this);
    top->addWidget(new QLabel(QStringLiteral("Anlage"), this), 0, 0);
    top->addWidget(plantBox_, 0, 1, 1, 3);
    top->addWidget(new QLabel(QStringLiteral("Vom"), this), 1, 0);
    top->addWidget(startDate_, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("bis"), this), 1, 2);
    top->addWidget(endDate_, 1, 3);
    top->setColumnStretch(1, 1);
    top->setColumnStretch(3, 1);
    layout->addLayout(top);

    auto* parameters = new QGroupBox(QStringLiteral(" Parameter "), this);
    auto* parameterLayout = new QVBoxLayout(parameters);
    allParameters_ = new QRadioButton(QStringLiteral("Alle Parameter"), parameters);
    chosenParameters_ = new QRadioButton(QStringLiteral("Nur die ausgewählten :"), parameters);
    parameterList_ = new QListWidget(parameters);
    parameterList_->setMinimumHeight(140);
    parameterLayout->addWidget(allParameters_);
    parameterLayout->addWidget(chosenParameters_);
    parameterLayout->addWidget(parameterList_, 1);
    allParameters_->setChecked(true);
    parameterList_->setEnabled(false);
    layout->addWidget(parameters, 1);

    auto* formats = new QGroupBox(QStringLiteral(" Format "), this);
    auto* formatLayout = new QVBoxLayout(formats);
    csvFormat_ = new QRadioButton(QStringLiteral("CSV-Datei (Semikolon, Dezimalkomma)"), formats);
    xlsxFormat_ = new QRadioButton(QStringLiteral("Excel-Arbeitsmappe (.xlsx)"), formats);
    formatLayout->addWidget(csvFormat_);
    formatLayout->addWidget(xlsxFormat_);
    csvFormat_->setChecked(true);
    layout->addWidget(formats);

    auto* targetRow = new QHBoxLayout();
    targetRow->addWidget(new QLabel(QStringLiteral("Zieldatei"), this));
    targetFile_ = new QLineEdit(this);
    targetFile_->setMinimumWidth(320);
    targetRow->addWidget(targetFile_, 1);
    chooseButton_ = new QPushButton(QStringLiteral("..."), this);
    chooseButton_->setToolTip(QStringLiteral("Zieldatei wählen"));
    targetRow->addWidget(chooseButton_);
    layout->addLayout(targetRow);

    gauge_ = new QProgressBar(this);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    layout->addWidget(gauge_);
    auto* buttons = new QHBoxLayout();
    exportButton_ = new QPushButton(QStringLiteral("Exportieren"), this);
    cancelButton_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    buttons->addStretch(1);
    buttons->addWidget(exportButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    // The default period runs from the first of the current month to today, e.g. the 17th gives
    // the 1st to the 17th.
    const QDate today = toQDate(ctx_.clock.today());
    startDate_->setDate(QDate(today.year(), today.month(), 1));
    endDate_->setDate(today);
    // These run before the signals are connected below, so the first fill and proposal must be
    // called by hand.
    loadParameters();
    proposeTarget();

    connect(plantBox_, &QComboBox::currentIndexChanged, this, [this] {
        loadParameters();
        proposeTarget();
    });
    connect(startDate_, &QDateEdit::dateChanged, this, &ExportDialog::proposeTarget);
    connect(endDate_, &QDateEdit::dateChanged, this, &ExportDialog::proposeTarget);
    connect(chosenParameters_, &QRadioButton::toggled, parameterList_, &QWidget::setEnabled);
    // toggled fires on both check and uncheck of the Excel radio, so this runs once for every
    // format change in either direction.
    connect(xlsxFormat_, &QRadioButton::toggled, this, [this] {
        // A name of the operator's own keeps its stem; only the extension follows the format.
        const QString text = targetFile_->text();
        // format() already shows the new choice: switching to Excel turns "daten.csv" into
        // "daten.xlsx", while a field still equal to the proposal is left to proposeTarget.
        const QString from = format() == ExportFormat::Xlsx ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
        const QString to = format() == ExportFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
        if (text != proposedTarget_ && text.endsWith(from, Qt::CaseInsensitive))
            targetFile_->setText(text.left(text.size() - from.size()) + to);
        // The renamed own name differs from the proposal, so proposeTarget keeps it.
        proposeTarget();
    });
    connect(chooseButton_, &QPushButton::clicked, this, &ExportDialog::chooseTarget);
    connect(exportButton_, &QPushButton::clicked, this, [this] { startExport(); });
    connect(cancelButton_, &QPushButton::clicked, this, &ExportDialog::cancelClicked);
}

// With no plants the combo has no current data and this yields 0, which loadParameters treats as
// no plant.
int ExportDialog::plant() const { return plantBox_->currentData().toInt(); }

ExportFormat ExportDialog::format() const { return xlsxFormat_->isChecked() ? ExportFormat::Xlsx : ExportFormat::Csv; }

void ExportDialog::loadParameters() {
    parameterList_->clear();
    if (plant() < 1) return;
    // The index is right-justified to three places so the names line up, and it is stored as item
    // data for startExport.
    for (const ExportParameter& p : exportParameters(ctx_, params_, ServerConfig::plantDirName(plant()))) {
        QString text = QString::number(p.index).rightJustified(3) + QStringLiteral("  ") + p.name;
        if (!p.unit.isEmpty()) text += QStringLiteral(" (") + p.unit + ')';
        auto* item = new QListWidgetItem(text, parameterList_);
        item->setData(Qt::UserRole, p.index);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void ExportDialog::proposeTarget() {
    // Judged against the proposal about to be replaced; an emptied field counts as not own, so the
    // proposal comes back.
    const bool ownName = !targetFile_->text().isEmpty() && targetFile_->text() != proposedTarget_;
    proposedTarget_ = QDir(QDir::homePath())
                          .filePath(defaultExportFileName(plant(), fromQDate(startDate_->date()),
                                                          fromQDate(endDate_->date()), format()));
    if (!ownName) targetFile_->setText(proposedTarget_);
}

void ExportDialog::chooseTarget() {
    // The export asks itself before it replaces a file.
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Zieldatei wählen"), targetFile_->text(),
        format() == ExportFormat::Xlsx ? QStringLiteral("Excel-Arbeitsmappen (*.xlsx);;Alle Dateien (*)")
                                       : QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)"),
        nullptr, QFileDialog::DontConfirmOverwrite);
    // A cancelled file dialog returns an empty name, which leaves the field unchanged.
    if (!file.isEmpty()) targetFile_->setText(file);
}

ExportResult ExportDialog::startExport() {
    ExportRequest request;
    request.plantDirName = ServerConfig::plantDirName(plant());
    request.start = fromQDate(startDate_->date());
    request.end = fromQDate(endDate_->date());
    request.format = format();
    // A relative name is resolved against the working directory.
    request.targetFile = QFileInfo(targetFile_->text().trimmed()).absoluteFilePath();
    // An empty field would otherwise have become the working directory itself; it is passed on
    // empty instead.
    if (targetFile_->text().trimmed().isEmpty()) request.targetFile.clear();
    if (chosenParameters_->isChecked()) {
        for (int row = 0; row < parameterList_->count(); ++row) {
            const QListWidgetItem* item = parameterList_->item(row);
            if (item->checkState() == Qt::Checked) request.indexes.push_back(item->data(Qt::UserRole).toInt());
        }
        // With "Nur die ausgewählten" and nothing ticked, the export does not start and no state
        // changes.
        if (request.indexes.empty()) {
            ctx_.ui.showMessage(QStringLiteral("Sie haben keinen Parameter ausgewählt !"));
            ExportResult refused;
            refused.outcome = ExportOutcome::Refused;
            return refused;
        }
    }
    running_ = true;
    // Reset so that a stop requested during an earlier run does not end this one at once.
    cancelRequested_ = false;
    closeAfterRun_ = false;
    // cancelButton_ stays enabled so a stop can be requested during the run.
    for (QWidget* w : std::initializer_list<QWidget*>{plantBox_, startDate_, endDate_, allParameters_,
                                                      chosenParameters_, parameterList_, csvFormat_, xlsxFormat_,
                                                      targetFile_, chooseButton_, exportButton_})
        w->setEnabled(false);
    gauge_->setValue(0);
    ExportCallbacks callbacks;
    callbacks.progress = [this](int percent) { gauge_->setValue(percent); };
    callbacks.cancelRequested = [this] { return cancelRequested_; };
    // The callbacks are the only link to the run: progress moves the gauge, and cancelRequested
    // returns the flag that cancelClicked or done sets.
    const ExportResult result = runDiaryExport(ctx_, params_, request, ctx_.ui, callbacks);
    running_ = false;
    for (QWidget* w :
         std::initializer_list<QWidget*>{plantBox_, startDate_, endDate_, allParameters_, chosenParameters_, csvFormat_,
                                         xlsxFormat_, targetFile_, chooseButton_, exportButton_})
        w->setEnabled(true);
    parameterList_->setEnabled(chosenParameters_->isChecked());
    // A successful export closes the dialog. A failed or stopped one keeps it open, unless a close
    // came in during the run.
    if (result.ok()) {
        accept();
    } else if (closeAfterRun_) {
        // running_ is false by now, so this reject reaches QDialog::done and closes.
        reject();
    }
    return result;
}

void ExportDialog::cancelClicked() {
    // While running, the button only requests a stop; the dialog stays open.
    if (running_) {
        cancelRequested_ = true;
        return;
    }
    reject();
}

void ExportDialog::done(int result) {
    // A close while the export runs stops it after the current day; the window closes
    // once it has ended.
    if (running_) {
        cancelRequested_ = true;
        closeAfterRun_ = true;
        return;
    }
    // Every close path ends here: accept, reject, Escape and the window's close button.
    QDialog::done(result);
}

}  // namespace karstell
