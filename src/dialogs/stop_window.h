// TFo_Stop (" KARSTELL-Server wird beendet . . . . . ."): shows the stop countdown while
// workstations are being warned, on top of everything and not modal, so the server keeps
// serving meanwhile. "Nein, nicht beenden" cancels the stop. The window only observes the
// countdown: it appears when the countdown starts and goes when it ends either way.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace karstell {

class StopCountdown;

class TFo_Stop : public QWidget {
    Q_OBJECT
public:
    explicit TFo_Stop(StopCountdown& countdown, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* btNein() const { return cancelButton_; }

private:
    void showCentred();

    StopCountdown& countdown_;
    QLabel* label_;
    QProgressBar* progress_;
    QPushButton* cancelButton_;
};

}  // namespace karstell
