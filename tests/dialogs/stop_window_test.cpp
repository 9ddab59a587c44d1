/*
 * Tests how a TFo_Stop window follows a StopCountdown. Before start the window is hidden. Start
 * shows it without making it modal, and each tick moves its progress bar towards a maximum of 8.
 * Its No button cancels the countdown and hides the window. A second start resets the bar to zero,
 * and the window hides itself when the eighth tick finishes the countdown.
 */
#include "dialogs/stop_window.h"
#include "base/stop_countdown.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(StopWindowTest, ShowsTheCountdownAndCancelsIt) {
    StopCountdown countdown;
    TFo_Stop window(countdown);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), " KARSTELL-Server wird beendet . . . . . .");
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.label()->text(), "Es sind noch noch Arbeitstationen mit dem Server verbunden !");
    EXPECT_EQ(window.btNein()->text(), "Nein, nicht beenden");
    EXPECT_EQ(window.progressBar()->maximum(), 8);

    int cancelled = 0, finished = 0;
    QObject::connect(&countdown, &StopCountdown::cancelled, [&] { ++cancelled; });
    QObject::connect(&countdown, &StopCountdown::finished, [&] { ++finished; });

    countdown.start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    for (int i = 0; i < 3; ++i) countdown.tick();
    EXPECT_EQ(window.progressBar()->value(), 3);
    // Clicking the button hides the window and also stops the countdown, which emits cancelled
    // exactly once.
    window.btNein()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(countdown.running());
    EXPECT_EQ(cancelled, 1);
    countdown.tick();  // a late tick of a cancelled countdown does nothing
    EXPECT_EQ(finished, 0);

    // The next stop starts from zero and the window goes when the time is up.
    countdown.start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.progressBar()->value(), 0);
    // Eight ticks reach the bar's maximum, and that is what emits finished.
    for (int i = 0; i < 8; ++i) countdown.tick();
    EXPECT_EQ(window.progressBar()->value(), 8);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(cancelled, 1);
}

}  // namespace
}  // namespace karstell
