/*
 * A warning window that is always on top and not modal, which callers of OnlineWarningView show,
 * close and query. While it is shown, beepTimer_ fires every 2000 ms and each tick calls beep
 * three times. Hiding stops the timer and calls onClosed, so every way of closing the window goes
 * through the same exit.
 */
#include "dialogs/online_warning_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace karstell {
namespace {

const QString kSupportText = QStringLiteral(
    "Falls diese Meldung mehrfach erscheint, informieren Sie bitte\n"
    "Vandrell Systems (Support für das Betriebstagebuch).");

}  // namespace

TFo_OnlineWarnung::TFo_OnlineWarnung(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Fo_OnlineWarnung"));
    setWindowTitle(QStringLiteral("   Warnung !"));
    setModal(false);
    setFixedSize(992, 248);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 0));  // lime
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QLabel(QStringLiteral("Tagebuch empfängt keine Online-Daten !"), this);
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(48);
    big.setBold(true);
    top->setFont(big);
    top->setAlignment(Qt::AlignCenter);
    top->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    button1_ = new QPushButton(QStringLiteral("Fenster schliessen"), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    bottom_ = new QLabel(this);
    bottom_->setAlignment(Qt::AlignCenter);
    bottom_->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    layout->addWidget(top);
    layout->addWidget(button1_, 0, Qt::AlignCenter);
    layout->addWidget(bottom_);

    // Held in a std::function so it can be replaced; beepTick does nothing while it is empty.
    beep = [] { QApplication::beep(); };
    beepTimer_.setInterval(2000);
    connect(&beepTimer_, &QTimer::timeout, this, &TFo_OnlineWarnung::beepTick);
    connect(button1_, &QPushButton::clicked, this, &QWidget::close);
}

void TFo_OnlineWarnung::showWarning() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres the window on the primary screen: on a 1920x1080 screen at 0,0, the 992x248
        // window is placed at 464,416.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Calling raise() after show() also brings a window that is already visible back to the front.
    show();
    raise();
}

void TFo_OnlineWarnung::beepTick() {
    if (!beep) return;
    for (int i = 0; i < 3; ++i) beep();
}

void TFo_OnlineWarnung::showEvent(QShowEvent* event) {
    bottom_->setText(kSupportText);
    // QTimer sends its first timeout one interval after start, so the first three beeps come 2
    // seconds after the window appears.
    beepTimer_.start();
    QDialog::showEvent(event);
}

void TFo_OnlineWarnung::hideEvent(QHideEvent* event) {
    // Every way out (button, title bar, Escape, the next file read) ends up here.
    beepTimer_.stop();
    if (onClosed) onClosed();
    QDialog::hideEvent(event);
}

}  // namespace karstell
