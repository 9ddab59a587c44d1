// TFo_OnlineWarnung: the loud window that appears when no online values have arrived for a
// while. Always on top, not modal; it beeps three times every 2 seconds while it is shown
// and tells the acquisition when it closes (the countdown then starts again).
#pragma once

#include "acquisition/online_acquisition.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

namespace karstell {

class TFo_OnlineWarnung : public QDialog, public OnlineWarningView {
    Q_OBJECT
public:
    explicit TFo_OnlineWarnung(QWidget* parent = nullptr);

    void showWarning() override;
    void closeWarning() override { close(); }
    bool warningVisible() const override { return isVisible(); }

    // Called when the window closes (FormClose).
    std::function<void()> onClosed;
    // The beep; a plain system beep by default (silent where the platform has none).
    std::function<void()> beep;

    QPushButton* closeButton() const { return button1_; }
    QLabel* bottomLabel() const { return bottom_; }
    const QTimer& beepTimer() const { return beepTimer_; }
    // One tick of the beep timer: three beeps.
    void beepTick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* bottom_ = nullptr;
    QPushButton* button1_ = nullptr;
    QTimer beepTimer_;
};

}  // namespace karstell
