/*
 * Lets the operator pick a period of days and runs runDataLock over it for one plant, with
 * progress shown in the gauge. Each time the window is shown, both pickers reset to today and the
 * start button is disabled. Changing the start date copies it to the end date and enables the
 * button. start() sets running_ for the length of the run, and done() refuses to close while it is
 * set; whenever the window does close, the lock check flag is switched on.
 */
#include "dialogs/lock_dialog.h"

#include "base/cp1252.h"
#include "base/server_context.h"
#include "dialogs/period_dialog.h"
#include "diary/data_lock.h"
#include "users/user_tables.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace karstell {
TFo_Sperren::TFo_Sperren(ServerContext& ctx, ParameterTable& params, const UserStore& users,
                         const QString& plantDirName, QWidget* parent)
    : QDialog(parent), ctx_(ctx), params_(params), users_(users), plantDirName_(plantDirName) {
    setWindowTitle(QStringLiteral(" Daten gegen Überschreiben sichern"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* period = new QGridLayout();
    startDate_ = makeDatePicker(this);
    endDate_ = makeDatePicker(this);
    period->addWidget(new QLabel(QStringLiteral("Vom"), this), 0, 0);
    period->addWidget(startDate_, 0, 1);
    period->addWidget(new QLabel(QStringLiteral("bis"), this), 1, 0);
    period->addWidget(endDate_, 1, 1);
    layout->addLayout(period);
    auto* buttons = new QHBoxLayout();
    btStart_ = new QPushButton(QStringLiteral("Daten sperren"), this);
    btCancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    buttons->addWidget(btStart_);
    buttons->addWidget(btCancel_);
    layout->addLayout(buttons);
    gauge_ = new QProgressBar(this);
    gauge_->setRange(0, 100);
    layout->addWidget(gauge_);

    resetToToday();

    // A start date also sets the end date to the same day; an end date is only taken over.
    connect(startDate_, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        endDate_->setDate(date);
        btStart_->setEnabled(!running_);
    });
    connect(btStart_, &QPushButton::clicked, this, [this] { start(); });
    connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TFo_Sperren::resetToToday() {
    const QDate today = toQDate(ctx_.clock.today());
    for (QDateEdit* picker : {startDate_, endDate_}) {
        // Blocking signals stops the start-date handler from copying the date and enabling the
        // button, so after a reset the button comes on only when the operator changes the start
        // date.
        const QSignalBlocker block(picker);
        picker->setDate(today);
    }
    btStart_->setEnabled(false);
    gauge_->setValue(0);
}

void TFo_Sperren::showEvent(QShowEvent* event) {
    resetToToday();
    QDialog::showEvent(event);
}

void TFo_Sperren::start() {
    DataLockRequest request;
    request.plantDirName = plantDirName_;
    request.start = fromQDate(startDate_->date());
    request.end = fromQDate(endDate_->date());
    const DataLockSecrets secrets{fromCp1252(users_.lockPassword), fromCp1252(users_.settings.maintenanceCode)};
    // Set before the run so that done() ignores Abbrechen, Escape or the title-bar close until
    // runDataLock returns.
    running_ = true;
    btStart_->setEnabled(false);
    btCancel_->setEnabled(false);
    runDataLock(ctx_, params_, request, secrets, [this](int record, int last) {
        // At least 1, so a run that reports last = 0 still gives the bar a range of 0..1 rather
        // than 0..0.
        gauge_->setMaximum(std::max(last, 1));
        gauge_->setValue(record);
    });
    // Cleared before accept(), which goes through done(); if it were still set, done() would
    // return early and the dialog would stay open.
    running_ = false;
    btCancel_->setEnabled(true);
    accept();
}

void TFo_Sperren::done(int result) {
    if (running_) return;  // the run ends first (it stops by itself when the server closes)
    // However the window closes, the lock check is on afterwards.
    ctx_.flags.lockCheckEnabled = true;
    btStart_->setEnabled(false);
    QDialog::done(result);
}

}  // namespace karstell
