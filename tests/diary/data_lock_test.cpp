/*
 * Tests runDataLock. It asks about the period, asks whether to cancel, then asks for a password,
 * and writes the lock index of every diary day in that period. The lock password locks the days;
 * the maintenance code unlocks them by writing 0. The fixture writes a ten-day diary with its
 * fourth day already locked, and the TestEnv ui scripts the answers while recording questions,
 * messages and the log. Cases cover refused days, every way the run ends without writing, date and
 * directory checks, a caller's own ui, workstation writes during and after a run, a closing server
 * and a failed final sync.
 */
#include "diary/data_lock.h"

#include "diary/diary_file.h"
#include "net/dispatcher.h"
#include "net/fake_session.h"
#include "net/write_commands.h"
#include "support/test_env.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// The lock password comes first and the maintenance code second; the tests check that neither ever
// reaches the log.
const DataLockSecrets kSecrets{QStringLiteral("klammer"), QStringLiteral("@tarn")};

using test::dateOf;

// Plant 1: a diary of 10 days from 01.01.2024; 04.01.2024 is locked already.
class DataLockTest : public ::testing::Test {
protected:
    DataLockTest() {
        plantDir = env.makePlantDir(1);
        test::writeDiary(diary(), 2024, 1, 1, 10);
        auto records = test::readRecords(diary());
        // A lock index of 999999.4 counts as locked. Record 3 is 04.01.2024, so a locking run over
        // it refuses that day and leaves the value as it is.
        records[3][data32::kLockIndex] = 999999.4;
        test::writeRecords(diary(), records);
    }

    QString diary() const { return plantDir + "/DATA32.TGB"; }
    std::vector<DiaryRecord> stored() const { return test::readRecords(diary()); }
    static bool locked(const DiaryRecord& r) { return r.isLocked(); }

    // Answers: "sperren ?" Yes, "Vorgang abbrechen ?" No, then the password.
    DataLockResult run(TDateTime start, TDateTime end, std::optional<QString> password) {
        env.ui.yesNoAnswers = {true, false};
        env.ui.textAnswers = {std::move(password)};
        return runDataLock(env.ctx, env.params, {QStringLiteral("@_ANL1"), start, end}, kSecrets);
    }

    test::TestEnv env{2024, 3, 15};
    QString plantDir;
};

TEST_F(DataLockTest, LockingAPeriodWithALockedDayLocksTheOthers) {
    const std::vector<DiaryRecord> before = stored();
    // The period 02.01 to 06.01 covers records 1 to 5. Record 3 is already locked, so four days
    // are written and one is refused.
    const DataLockResult r = run(dateOf(2024, 1, 2), dateOf(2024, 1, 6), QStringLiteral("klammer"));
    EXPECT_TRUE(r.succeeded());
    EXPECT_FALSE(r.unlocking);
    EXPECT_EQ(r.daysWritten, 4);
    EXPECT_EQ(r.daysRefused, 1);
    EXPECT_EQ(env.ui.questions, (QStringList{"Datensätze vom 02.01.2024 bis einschließlich 06.01.2024 sperren ?",
                                             "Vorgang abbrechen ?"}));
    EXPECT_EQ(env.ui.passwordPrompts, QStringList{"Sperren von Daten / Kennwort"});
    EXPECT_EQ(env.ui.messages, (QStringList{"Achtung : Sperre kann nicht einfach rückgängig gemacht werden ! ",
                                            "Sperren der Daten abgeschlossen."}));
    EXPECT_TRUE(env.log.contains(QStringLiteral(" : Datensatz gesperrt !  4.1.2024")));
    EXPECT_TRUE(env.log.contains(
        QStringLiteral("***** Datensätze vom 02.01.2024 bis einschließlich 06.01.2024 wurden gesperrt.")));
    EXPECT_FALSE(env.log.contains(QStringLiteral("klammer")));
    const auto after = stored();
    for (std::size_t n = 0; n < after.size(); ++n) {
        SCOPED_TRACE(n);
        const bool inPeriod = n >= 1 && n <= 5;
        EXPECT_EQ(locked(after[n]), inPeriod);
        if (inPeriod && n != 3) {
            // Newly locked days get exactly 999999.0.
            EXPECT_EQ(after[n][data32::kLockIndex], 999999.0);
        }
        // Fields 1 to 249 must stay as they were, because only the lock index is written.
        for (int i = 1; i <= 249; ++i) EXPECT_EQ(after[n][i], before[n][i]);
    }
    EXPECT_EQ(after[3][data32::kLockIndex], 999999.4);  // refused, so as it was
    EXPECT_TRUE(env.ctx.flags.lockCheckEnabled);
    EXPECT_FALSE(env.ctx.flags.dataManagement);
}

TEST_F(DataLockTest, UnlockingWritesZeroIntoEveryDayOfThePeriod) {
    // Locks the whole diary first, so every day outside the later unlock period still reads
    // 999999.0.
    run(dateOf(2024, 1, 1), dateOf(2024, 1, 10), QStringLiteral("klammer"));
    env.ui.messages.clear();
    // The maintenance code turns the run into an unlocking one, which writes 0 into all six days
    // from 03.01 to 08.01 and refuses none.
    const DataLockResult r = run(dateOf(2024, 1, 3), dateOf(2024, 1, 8), QStringLiteral("@tarn"));
    EXPECT_TRUE(r.succeeded());
    EXPECT_TRUE(r.unlocking);
    EXPECT_EQ(r.daysWritten, 6);
    EXPECT_EQ(r.daysRefused, 0);
    EXPECT_EQ(env.ui.messages.last(), "Sperren der Daten abgeschlossen.");
    EXPECT_TRUE(env.log.contains(
        QStringLiteral("***** Datensätze vom 03.01.2024 bis einschließlich 08.01.2024 wurden ENTSPERRT.")));
    EXPECT_FALSE(env.log.contains(QStringLiteral("@tarn")));
    const auto after = stored();
    for (std::size_t n = 0; n < after.size(); ++n) {
        const bool inPeriod = n >= 2 && n <= 7;
        EXPECT_EQ(after[n][data32::kLockIndex], inPeriod ? 0.0 : 999999.0) << n;
    }
    // The unlocking run never switched the check off for anybody else.
    EXPECT_TRUE(env.ctx.flags.lockCheckEnabled);
}

TEST_F(DataLockTest, NothingChangesWithoutTheRightPasswordOrConfirmation) {
    const QByteArray before = test::readFile(diary());
    struct Case {
        const char* what;
        std::deque<bool> answers;
        std::optional<QString> password;
    };
    // Each case must end NotDone with the not-locked message and leave the file unchanged byte for
    // byte. The cases are a password differing only in case, an empty or cancelled password box,
    // No to the period, and Yes to cancelling.
    const Case cases[] = {
        {"wrong password", {true, false}, QStringLiteral("Klammer")},
        {"empty password", {true, false}, QString()},
        {"password box cancelled", {true, false}, std::nullopt},
        {"period not confirmed", {false}, QStringLiteral("klammer")},
        {"cancelled at the warning", {true, true}, QStringLiteral("klammer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.ui.messages.clear();
        env.ui.yesNoAnswers = c.answers;
        env.ui.textAnswers = {c.password};
        const DataLockResult r = runDataLock(
            env.ctx, env.params, {QStringLiteral("@_ANL1"), dateOf(2024, 1, 1), dateOf(2024, 1, 10)}, kSecrets);
        EXPECT_EQ(r.outcome, DataLockOutcome::NotDone);
        EXPECT_EQ(env.ui.messages.last(), "Daten wurden nicht gesperrt.");
        EXPECT_EQ(test::readFile(diary()), before);
    }
    EXPECT_FALSE(env.log.contains(QStringLiteral("wurden gesperrt.")));
    // An unset code never matches an empty answer.
    env.ui.yesNoAnswers = {true, false};
    env.ui.textAnswers = {QString()};
    const DataLockResult r = runDataLock(
        env.ctx, env.params, {QStringLiteral("@_ANL1"), dateOf(2024, 1, 1), dateOf(2024, 1, 10)}, DataLockSecrets{});
    EXPECT_EQ(r.outcome, DataLockOutcome::NotDone);
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(DataLockTest, EndBeforeStartWritesNothingButLogsAndSucceeds) {
    const QByteArray before = test::readFile(diary());
    // An end before the start selects no days, so nothing is written. The run still reports
    // success and logs the reversed period as it was given.
    const DataLockResult r = run(dateOf(2024, 1, 8), dateOf(2024, 1, 2), QStringLiteral("klammer"));
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.daysWritten, 0);
    EXPECT_EQ(env.ui.messages.last(), "Sperren der Daten abgeschlossen.");
    EXPECT_TRUE(env.log.contains(
        QStringLiteral("***** Datensätze vom 08.01.2024 bis einschließlich 02.01.2024 wurden gesperrt.")));
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(DataLockTest, DatesOutsideTheDiaryEndTheRun) {
    const QByteArray before = test::readFile(diary());
    // 12.01.2024 is past the last record, 10.01.2024, so the run ends DateNotFound with two
    // messages.
    EXPECT_EQ(run(dateOf(2024, 1, 2), dateOf(2024, 1, 12), QStringLiteral("klammer")).outcome,
              DataLockOutcome::DateNotFound);
    EXPECT_EQ(env.ui.messages,
              (QStringList{"Ende-Datum nicht in der Datenbank gefunden !", "Daten wurden nicht gesperrt."}));
    env.ui.messages.clear();
    // A start before the first record is reported as a start-date error. Neither date failure gets
    // as far as the password prompt.
    EXPECT_EQ(run(dateOf(2023, 12, 2), dateOf(2024, 1, 2), QStringLiteral("klammer")).outcome,
              DataLockOutcome::DateNotFound);
    EXPECT_EQ(env.ui.messages.first(), "Start-Datum nicht in der Datenbank gefunden !");
    EXPECT_TRUE(env.ui.passwordPrompts.isEmpty());
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(DataLockTest, OnlyPlantDirectoriesWithADiaryAreOpened) {
    // Each name must fail at opening with one message and before any question. These are a plant
    // without a diary, a name climbing out with .., a name with .. even where it would lead back
    // to @_ANL1, and an empty name.
    for (const char* plant : {"@_ANL2", "../@_ANL1", "@_ANL1/../@_ANL1", ""}) {
        SCOPED_TRACE(plant);
        env.ui.messages.clear();
        const DataLockResult r = runDataLock(
            env.ctx, env.params, {QString::fromUtf8(plant), dateOf(2024, 1, 1), dateOf(2024, 1, 2)}, kSecrets);
        EXPECT_EQ(r.outcome, DataLockOutcome::OpenFailed);
        ASSERT_EQ(env.ui.messages.size(), 1);
        EXPECT_TRUE(env.ui.messages.first().startsWith("Fehler beim Öffnen von : "));
        EXPECT_TRUE(env.ui.questions.isEmpty());
    }
}

TEST_F(DataLockTest, ACallerWithoutOperatorAnswersThroughItsOwnUi) {
    // The server's own ui (headless: safe answers, no password) is never asked.
    ScriptedUi answers;
    answers.yesNoAnswers = {true, false};
    answers.textAnswers = {QStringLiteral("klammer")};
    // A ScriptedUi passed last receives every question, prompt and message, and the result carries
    // the same messages.
    const DataLockResult r = runDataLock(
        env.ctx, env.params, {QStringLiteral("@_ANL1"), dateOf(2024, 1, 5), dateOf(2024, 1, 6)}, kSecrets, answers);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.messages, answers.messages);
    EXPECT_EQ(answers.messages.last(), "Sperren der Daten abgeschlossen.");
    EXPECT_TRUE(env.ui.messages.isEmpty());
    EXPECT_TRUE(env.ui.questions.isEmpty());
    // Record 5 is 06.01.2024, the end of the period.
    EXPECT_TRUE(stored()[5].isLocked());
}

// What a workstation's "DZ" write of the day gets back: "OK" or "NO".
std::string workstationWrite(test::TestEnv& env, const DiaryRecord& record) {
    // Each call builds its own dispatcher and session, so no reply from an earlier call can be
    // read.
    Dispatcher dispatcher(env.ctx);
    test::FakeSession session;
    registerWritingCommands(dispatcher, [&session] { return SessionList{&session}; });
    // The request body is the record converted to exactly kRecordSize bytes.
    std::string block(data32::kRecordSize, '\0');
    record.toBytes(reinterpret_cast<unsigned char*>(block.data()));
    TDateTime d = 0;
    record.date(d);
    // The header date is taken from the record, so the write goes to that record's own day.
    if (!session.run(dispatcher, test::requestBytes("@_ANL1", formatDate(d).toStdString(), "DZ", {}, block)))
        return "no reply";
    return session.sent.empty() ? "no reply" : session.last().header.status;
}

TEST_F(DataLockTest, WritesToLockedDaysAreRefusedDuringAndAfterAnUnlockingRun) {
    run(dateOf(2024, 1, 1), dateOf(2024, 1, 10), QStringLiteral("klammer"));
    // While the unlocking run lets events through after its first day, a workstation writes
    // the last day of the period, still locked: refused.
    DiaryRecord lastDay = stored()[9];
    lastDay[7] = 4711.0;
    std::string during;
    bool checkWasOn = false;
    // The zero-delay timer fires from inside the run once it lets events through. It notes the
    // lock-check flag at that moment and then tries the write.
    QTimer::singleShot(0, [&] {
        checkWasOn = env.ctx.flags.lockCheckEnabled;
        during = workstationWrite(env, lastDay);
    });
    const DataLockResult r = run(dateOf(2024, 1, 1), dateOf(2024, 1, 10), QStringLiteral("@tarn"));
    EXPECT_TRUE(r.succeeded());
    // Day 10 was still locked when the write came, so it is refused and its field 7 keeps the old
    // value.
    EXPECT_EQ(during, "NO");
    EXPECT_TRUE(checkWasOn);
    EXPECT_NE(stored()[9][7], 4711.0);
    EXPECT_EQ(stored()[9][data32::kLockIndex], 0.0);  // the run itself did unlock it

    // Locked again: a workstation write is refused; unlocked days take it.
    run(dateOf(2024, 1, 5), dateOf(2024, 1, 5), QStringLiteral("klammer"));
    DiaryRecord fifth = stored()[4];
    fifth[7] = 4711.0;
    EXPECT_EQ(workstationWrite(env, fifth), "NO");
    DiaryRecord sixth = stored()[5];
    sixth[7] = 4711.0;
    EXPECT_EQ(workstationWrite(env, sixth), "OK");
    EXPECT_EQ(stored()[5][7], 4711.0);
    EXPECT_NE(stored()[4][7], 4711.0);
}

TEST_F(DataLockTest, AClosingServerStopsTheRunAfterTheCurrentDay) {
    // The timer fires after the first day, so exactly one day is written and logged as a one-day
    // period before the run stops.
    QTimer::singleShot(0, [this] { env.ctx.flags.closePending = true; });
    const DataLockResult r = run(dateOf(2024, 1, 1), dateOf(2024, 1, 10), QStringLiteral("klammer"));
    EXPECT_EQ(r.outcome, DataLockOutcome::StoppedByClose);
    EXPECT_EQ(r.daysWritten, 1);
    EXPECT_TRUE(env.log.contains(
        QStringLiteral("***** Datensätze vom 01.01.2024 bis einschließlich 01.01.2024 wurden gesperrt.")));
    EXPECT_TRUE(env.log.contains(QStringLiteral("***** Vorgang abgebrochen : Server wird beendet.")));
    // After a stopped run the completion message is never shown; the warning stays the last box.
    EXPECT_EQ(env.ui.messages.last(), "Achtung : Sperre kann nicht einfach rückgängig gemacht werden ! ");
    const auto after = stored();
    EXPECT_TRUE(after[0].isLocked());
    EXPECT_FALSE(after[1].isLocked());
}

TEST_F(DataLockTest, AFailedFinalSyncIsWhatTheLogSaysAsWellAsTheBox) {
    // In both directions the failed final sync makes the run fail. The log then says the period
    // was not surely locked or unlocked, instead of saying it was done.
    for (const bool unlocking : {false, true}) {
        SCOPED_TRACE(unlocking);
        env.ui.yesNoAnswers = {true, false};
        env.ui.textAnswers = {unlocking ? QStringLiteral("@tarn") : QStringLiteral("klammer")};
        DataLockRequest request{QStringLiteral("@_ANL1"), dateOf(2024, 1, 5), dateOf(2024, 1, 7)};
        request.testFailFinalSync = true;
        const DataLockResult r = runDataLock(env.ctx, env.params, request, kSecrets);
        EXPECT_FALSE(r.succeeded());
        EXPECT_EQ(env.ui.messages.last(), "Daten wurden nicht gesperrt.");
        const QString period = "***** Datensätze vom 05.01.2024 bis einschließlich 07.01.2024 wurden ";
        EXPECT_FALSE(env.log.contains(period + (unlocking ? "ENTSPERRT." : "gesperrt.")));
        EXPECT_TRUE(env.log.contains(period + (unlocking ? "nicht sicher ENTSPERRT" : "nicht sicher gesperrt") +
                                     " : Fehler beim Schreiben !"));
    }
}

TEST(DataLockSecretsTest, ThePasswordsAreSettingsWithTheBuiltInDefaults) {
    test::TestEnv env;
    env.users.load(env.ctx);
    EXPECT_EQ(env.users.lockPassword, "klammer");
    EXPECT_EQ(env.users.settings.maintenanceCode, "@tarn");
    // Values from the Benutzer section of this file replace the built-in defaults, and a value
    // with a space is taken whole.
    test::writeFile(env.path("karstellserver.secrets.ini"),
                    "[Benutzer]\r\nSperrkennwort=Schloss 9\r\nWartungscode=w4rt\r\n");
    env.users.load(env.ctx);
    EXPECT_EQ(env.users.lockPassword, "Schloss 9");
    EXPECT_EQ(env.users.settings.maintenanceCode, "w4rt");
}

}  // namespace
}  // namespace karstell
