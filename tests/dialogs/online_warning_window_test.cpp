/*
 * Checks the warning window, which is non-modal and stays on top. It beeps on a two-second timer
 * only while shown, and closing it by its button or by closeWarning stops the timer and calls
 * onClosed each time.
 */
#include "dialogs/online_warning_window.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(OnlineWarningWindow, BeepsWhileShownAndReportsItsClose) {
    TFo_OnlineWarnung window;
    int beeps = 0;
    int closed = 0;
    // Both hooks are replaced before showing, so beeps and closes are counted instead of sounding.
    window.beep = [&] { ++beeps; };
    window.onClosed = [&] { ++closed; };
    EXPECT_EQ(window.windowTitle(), "   Warnung !");
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window.isModal());
    EXPECT_FALSE(window.beepTimer().isActive());

    window.showWarning();
    EXPECT_TRUE(window.warningVisible());
    EXPECT_TRUE(window.beepTimer().isActive());
    EXPECT_EQ(window.beepTimer().interval(), 2000);
    EXPECT_TRUE(
        window.bottomLabel()->text().startsWith("Falls diese Meldung mehrfach erscheint, informieren Sie bitte\n"));
    window.beepTick();
    // Showing the warning plus one tick add up to three calls of the hook.
    EXPECT_EQ(beeps, 3);

    window.closeButton()->click();
    EXPECT_FALSE(window.warningVisible());
    EXPECT_FALSE(window.beepTimer().isActive());
    EXPECT_EQ(closed, 1);

    // Closed by the acquisition (a file was read) counts the same.
    window.showWarning();
    window.closeWarning();
    EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace karstell
