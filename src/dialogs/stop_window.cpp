/*
 * Builds an always-on-top window that only mirrors a StopCountdown. The constructor connects the
 * countdown's started, ticked, finished and cancelled signals to show, fill and hide the window,
 * and connects the cancel button to the countdown's cancel. The window has no timer of its own,
 * and showCentred is the only place that shows it.
 */
#include "dialogs/stop_window.h"

#include "base/stop_countdown.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace karstell {

TFo_Stop::TFo_Stop(StopCountdown& countdown, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      countdown_(countdown) {
    setObjectName(QStringLiteral("Fo_Stop"));
    setWindowTitle(QStringLiteral(" KARSTELL-Server wird beendet . . . . . ."));
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(QStringLiteral("Es sind noch noch Arbeitstationen mit dem Server verbunden !"), this);
    progress_ = new QProgressBar(this);
    // Ticked passes its tick count straight to setValue, so the range has to end at kTicks for the
    // bar to be full on the last tick.
    progress_->setRange(0, StopCountdown::kTicks);
    progress_->setValue(0);
    cancelButton_ = new QPushButton(QStringLiteral("Nein, nicht beenden"), this);
    layout->addWidget(label_);
    layout->addWidget(progress_);
    layout->addWidget(cancelButton_, 0, Qt::AlignHCenter);

    connect(cancelButton_, &QPushButton::clicked, &countdown_, &StopCountdown::cancel);
    connect(&countdown_, &StopCountdown::started, this, [this] {
        // A countdown that was cancelled leaves the bar where it stopped, so each new start resets
        // it first.
        progress_->setValue(0);
        showCentred();
    });
    connect(&countdown_, &StopCountdown::ticked, progress_, &QProgressBar::setValue);
    connect(&countdown_, &StopCountdown::finished, this, &QWidget::hide);
    connect(&countdown_, &StopCountdown::cancelled, this, &QWidget::hide);
}

void TFo_Stop::showCentred() {
    // The size must be final before centring, because the position is computed from width() and
    // height().
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // For example, a 1920×1080 screen at the origin and a 400×120 window give x = (1920 − 400)
        // / 2 = 760 and y = (1080 − 120) / 2 = 480.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    show();
    raise();
}

}  // namespace karstell
