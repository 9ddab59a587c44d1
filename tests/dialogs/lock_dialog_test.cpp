/*
 * Tests the lock dialog on plant 1 with a ten-day diary. It covers the controls and the linked
 * date pickers, locking a date range after a yes answer and a password, and the lock check being
 * switched on whenever the dialog closes. workstationWrite sends a diary record through a
 * dispatcher with the writing commands registered, as a workstation would. It shows that locked
 * days refuse the write while open days accept it.
 */
#include "dialogs/lock_dialog.h"

#include "net/dispatcher.h"
#include "net/fake_session.h"
#include "net/write_commands.h"
#include "support/test_env.h"

#include <QDateEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Plant 1: a diary of 10 days from 01.03.2024; the secrets are the defaults.
class LockDialogTest : public ::testing::Test {
protected:
    LockDialogTest() {
        diary = env.makePlantDir(1) + "/DATA32.TGB";
        test::writeDiary(diary, 2024, 3, 1, 10);
        // The users are loaded before any dialog is built, because each dialog receives env.users
        // for the password check.
        env.users.load(env.ctx);
    }

    // A workstation's "DZ" write of the record: "OK" or "NO".
    std::string workstationWrite(const DiaryRecord& record) {
        Dispatcher dispatcher(env.ctx);
        test::FakeSession session;
        registerWritingCommands(dispatcher, [&session] { return SessionList{&session}; });
        // The record is serialized into a zeroed block of data32::kRecordSize bytes, and the
        // record's own date picks the diary day in the request.
        std::string block(data32::kRecordSize, '\0');
        record.toBytes(reinterpret_cast<unsigned char*>(block.data()));
        TDateTime d = 0;
        record.date(d);
        // A failed run or an empty reply list gives "no reply"; otherwise the result is the status
        // of the last reply header.
        if (!session.run(dispatcher, test::requestBytes("@_ANL1", formatDate(d).toStdString(), "DZ", {}, block)))
            return "no reply";
        return session.sent.empty() ? "no reply" : session.last().header.status;
    }

    test::TestEnv env{2024, 3, 15};
    QString diary;
};

TEST_F(LockDialogTest, ControlsAndDatePickers) {
    TFo_Sperren dialog(env.ctx, env.params, env.users, QStringLiteral("@_ANL1"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), " Daten gegen Überschreiben sichern");
    QStringList labels;
    for (QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Vom"));
    EXPECT_TRUE(labels.contains("bis"));
    EXPECT_EQ(dialog.bt_Start()->text(), "Daten sperren");
    EXPECT_EQ(dialog.BitBtn1()->text(), "Abbrechen");
    EXPECT_FALSE(dialog.bt_Start()->isEnabled());
    // The start date defaults to the environment's day, 15.03.2024, and locking stays disabled
    // until a date is picked.
    EXPECT_EQ(dialog.StartDate()->date(), QDate(2024, 3, 15));
    EXPECT_EQ(dialog.Gauge1()->value(), 0);
    // A start date also sets the end date; an end date is only taken over.
    dialog.StartDate()->setDate(QDate(2024, 3, 3));
    EXPECT_EQ(dialog.EndDate()->date(), QDate(2024, 3, 3));
    EXPECT_TRUE(dialog.bt_Start()->isEnabled());
    dialog.EndDate()->setDate(QDate(2024, 3, 6));
    EXPECT_EQ(dialog.StartDate()->date(), QDate(2024, 3, 3));
}

TEST_F(LockDialogTest, LockingClosesTheDialogAndWorkstationWritesAreRefused) {
    TFo_Sperren dialog(env.ctx, env.params, env.users, QStringLiteral("@_ANL1"));
    dialog.show();
    dialog.StartDate()->setDate(QDate(2024, 3, 3));
    dialog.EndDate()->setDate(QDate(2024, 3, 5));
    // Yes and then no are queued for the dialog's questions, and the text answer is taken as the
    // password.
    env.ui.yesNoAnswers = {true, false};
    env.ui.textAnswers = {QStringLiteral("klammer")};
    dialog.bt_Start()->click();
    EXPECT_EQ(env.ui.passwordPrompts, QStringList{"Sperren von Daten / Kennwort"});
    EXPECT_EQ(env.ui.messages.last(), "Sperren der Daten abgeschlossen.");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.bt_Start()->isEnabled());
    EXPECT_EQ(dialog.Gauge1()->value(), 4);
    EXPECT_TRUE(env.ctx.flags.lockCheckEnabled);
    const auto records = test::readRecords(diary);
    // The diary starts on 01.03, so records 2 to 4 are 03.03 to 05.03; every other record stays
    // unlocked.
    for (std::size_t n = 0; n < records.size(); ++n) EXPECT_EQ(records[n].isLocked(), n >= 2 && n <= 4) << n;

    // Writing back a changed locked day is refused, while an open day is accepted; the locked
    // record on disk keeps its values.
    DiaryRecord locked = records[3];
    locked[9] = 1.5;
    EXPECT_EQ(workstationWrite(locked), "NO");
    DiaryRecord open = records[5];
    open[9] = 1.5;
    EXPECT_EQ(workstationWrite(open), "OK");
    EXPECT_EQ(test::readRecords(diary)[3].values(), records[3].values());
}

TEST_F(LockDialogTest, EveryCloseSwitchesTheLockCheckOn) {
    {
        TFo_Sperren dialog(env.ctx, env.params, env.users, QStringLiteral("@_ANL1"));
        dialog.show();
        // The flag is cleared after show, so only closing the dialog can set it again.
        env.ctx.flags.lockCheckEnabled = false;
        dialog.BitBtn1()->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(env.ctx.flags.lockCheckEnabled);
    }
    // A wrong password: nothing written, the dialog closes all the same.
    const QByteArray before = test::readFile(diary);
    TFo_Sperren dialog(env.ctx, env.params, env.users, QStringLiteral("@_ANL1"));
    dialog.show();
    // A wrong password leaves the diary unchanged byte for byte, yet the dialog still closes and
    // switches the lock check on.
    dialog.StartDate()->setDate(QDate(2024, 3, 1));
    env.ctx.flags.lockCheckEnabled = false;
    env.ui.yesNoAnswers = {true, false};
    env.ui.textAnswers = {QStringLiteral("falsch")};
    dialog.bt_Start()->click();
    EXPECT_EQ(env.ui.messages.last(), "Daten wurden nicht gesperrt.");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(env.ctx.flags.lockCheckEnabled);
    EXPECT_EQ(test::readFile(diary), before);
}

}  // namespace
}  // namespace karstell
