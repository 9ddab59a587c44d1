/*
 * Tests the modal directory chooser on a temporary tree holding Ruvalis/Export and Andere.
 * Cancelling keeps the start directory, accepting takes the highlighted entry or else the
 * directory shown, and a start that does not exist leaves the directory opened earlier in place.
 * Each test drives the running dialog from a zero-delay timer, because exec() blocks until the
 * dialog closes.
 */
#include "dialogs/directory_dialog.h"

#include "support/test_env.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace karstell {
namespace {

class DirectoryDialogTest : public ::testing::Test {
protected:
    // Both directories exist before any test builds a dialog, so setDirectory and openDirectory
    // find real paths; mkpath also creates the parent Ruvalis.
    DirectoryDialogTest() {
        QDir().mkpath(env.path("Ruvalis/Export"));
        QDir().mkpath(env.path("Andere"));
    }
    // Runs the dialog modally; `act` runs once it is shown.
    int exec(TFo_Directory& dialog, const std::function<void()>& act) {
        // A zero-delay single shot fires only once the event loop inside exec() runs, so `act`
        // sees the shown dialog; with the dialog as context the call is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, &dialog, act);
        return dialog.exec();
    }
    QListWidgetItem* item(TFo_Directory& dialog, const QString& text) {
        // Exact matching means ".." or "Export" must be the whole item text; a missing entry gives
        // nullptr, so callers skip the step instead of dereferencing.
        const auto found = dialog.directoryList()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    test::TestEnv env;
};

TEST_F(DirectoryDialogTest, CancelKeepsTheStartingDirectory) {
    TFo_Directory dialog;
    EXPECT_EQ(dialog.windowTitle(), " Verzeichnis auswählen");
    const QString start = env.path("Ruvalis");
    dialog.setDirectory(start);
    EXPECT_EQ(exec(dialog,
                   [&] {
                       dialog.openDirectory(env.path("Andere"));
                       dialog.cancelButton()->click();
                   }),
              QDialog::Rejected);
    // Moving to Andere before cancelling must not leak into directory(), which still reports the
    // start exactly as it was passed, not cleaned.
    EXPECT_EQ(dialog.directory(), start);
}

TEST_F(DirectoryDialogTest, TakesTheHighlightedOrTheCurrentDirectory) {
    TFo_Directory dialog;
    dialog.setDirectory(env.path("Ruvalis"));
    exec(dialog, [&] {
        EXPECT_EQ(dialog.currentPath(), QDir::cleanPath(env.path("Ruvalis")));
        EXPECT_NE(item(dialog, ".."), nullptr);
        if (QListWidgetItem* sub = item(dialog, "Export")) sub->setSelected(true);
        dialog.acceptButton()->click();
    });
    // With Export selected, accept returns that subdirectory rather than the shown Ruvalis.
    EXPECT_EQ(dialog.directory(), QDir::cleanPath(env.path("Ruvalis/Export")));

    // Going up with ".." and taking the directory shown.
    dialog.setDirectory(env.path("Ruvalis/Export"));
    exec(dialog, [&] {
        // Emitting itemActivated on ".." moves the view up to Ruvalis, which accept then returns.
        if (QListWidgetItem* up = item(dialog, "..")) emit dialog.directoryList()->itemActivated(up);
        dialog.acceptButton()->click();
    });
    EXPECT_EQ(dialog.directory(), QDir::cleanPath(env.path("Ruvalis")));
}

TEST_F(DirectoryDialogTest, StartThatDoesNotExistIsIgnored) {
    TFo_Directory dialog;
    dialog.openDirectory(env.path("Andere"));
    // The missing start is ignored, so the earlier openDirectory call decides the result.
    dialog.setDirectory(env.path("gibt-es-nicht"));
    exec(dialog, [&] { dialog.acceptButton()->click(); });
    EXPECT_EQ(dialog.directory(), QDir::cleanPath(env.path("Andere")));
}

}  // namespace
}  // namespace karstell
