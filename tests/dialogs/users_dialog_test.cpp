/*
 * Tests the user dialog TFo_Benutzer and the rights dialog TFo_Rechte against a UserStore.
 * TestEnv's scripted ui answers the prompts and yes/no questions in order and records the
 * messages. The cases cover name rules, the twenty-user cap, deleting with the table closing up,
 * the password rules, filling a free slot, the level box, and the rights dialog saving and
 * broadcasting on close.
 */
#include "dialogs/users_dialog.h"
#include "support/test_env.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::TestEnv;

class UsersDialogTest : public ::testing::Test {
protected:
    // The first setting is the maintenance code. The second is the password a new user starts
    // with, stored scrambled, as the check on store.users[2] shows.
    UsersDialogTest() { store.settings = {"@tarn", "BTB24"}; }
    // Fills slots 0 to count-1 with U1, U2 and so on at level 2. Slots beyond count keep what they
    // held, so fill(20) after fill(2) tops the table up to twenty.
    void fill(int count) {
        for (int i = 0; i < count; ++i) {
            store.users[static_cast<std::size_t>(i)] = {"U" + QByteArray::number(i + 1), "", 2};
        }
    }
    TestEnv env;
    UserStore store;
};

TEST_F(UsersDialogTest, NewUserRulesAndTheTwentyUserLimit) {
    fill(2);
    TFo_Benutzer dialog(env.ctx, store);
    EXPECT_EQ(dialog.windowTitle(), " Benutzerverwaltung");
    EXPECT_EQ(dialog.cbAttribut()->currentText(), "Abwassermeister");
    // Each click uses one answer. The name with a space and the one with a separator are refused,
    // the cancelled box adds nothing, and only the last name is added, so two users become three.
    env.ui.textAnswers = {QString("Max Muster"), QString("a|b"), std::nullopt, QString("Meier")};
    for (int i = 0; i < 4; ++i) dialog.btNeu()->click();
    EXPECT_EQ(env.ui.messages.count("Sonder-und Leerzeichen sind nicht erlaubt !"), 2);
    EXPECT_EQ(env.ui.prompts.first(), "Neuer Benutzer / Benutzername ?");
    ASSERT_EQ(dialog.lbUser()->count(), 3);
    EXPECT_EQ(dialog.lbUser()->item(2)->text(), "Meier");
    // A new user gets level 4, which the level box shows as visitor.
    EXPECT_EQ(dialog.cbAttribut()->currentText(), "Besucher");
    EXPECT_EQ(store.users[2].level, 4);
    EXPECT_EQ(store.users[2].password, ScramblePassword("BTB24").value());

    // Twenty used slots reach the cap, so the next New is refused and the list stays at twenty.
    fill(20);
    TFo_Benutzer full(env.ctx, store);
    env.ui.textAnswers = {QString("Zuviel")};
    full.btNeu()->click();
    EXPECT_TRUE(env.ui.messages.contains("Es sind max. 20 Benutzer möglich !"));
    EXPECT_EQ(full.lbUser()->count(), 20);
}

TEST_F(UsersDialogTest, DeletingTheFifthOfTwentyMovesTheRestUp) {
    fill(20);
    TFo_Benutzer dialog(env.ctx, store);
    dialog.lbUser()->setCurrentRow(4);
    // The first click is answered No and changes nothing; the second is answered Yes and deletes
    // U5.
    env.ui.yesNoAnswers = {false, true};
    dialog.btLoeschen()->click();
    EXPECT_EQ(dialog.lbUser()->count(), 20);
    dialog.btLoeschen()->click();
    EXPECT_EQ(env.ui.questions.last(), "Benutzer > U5 < wirklich löschen ?");
    ASSERT_EQ(dialog.lbUser()->count(), 19);
    EXPECT_EQ(dialog.lbUser()->item(4)->text(), "U6");
    // Entries after the deleted one move up a slot, leaving the last slot free. Closing the dialog
    // writes this order to USER.TGB.
    EXPECT_FALSE(store.users[19].used());
    EXPECT_EQ(store.users[18].name, "U20");
    dialog.btZurueck()->click();
    EXPECT_EQ(decodeUsers(test::readFile(env.path("USER.TGB")))[4].name, "U6");
}

TEST_F(UsersDialogTest, PasswordsAreUpperCasedCheckedAndScrambled) {
    fill(1);
    TFo_Benutzer dialog(env.ctx, store);
    struct Case {
        std::optional<QString> typed;
        const char* message;
        QByteArray stored;
    };
    const Case cases[] = {
        {QString("ab1"), "Passwort in < *** > geändert.", ScramblePassword("AB1").value()},
        {QString("ab-1"), "Nur die Zeichen A..Z und 0..9 sind erlaubt !", ScramblePassword("AB1").value()},
        // "ß" has no upper-case letter of its own: refused, never stored as "SS".
        {QString("straße1"), "Nur die Zeichen A..Z und 0..9 sind erlaubt !", ScramblePassword("AB1").value()},
        {QString("x"), "Das Kennwort muß mindestens zwei Zeichen lang sein !", ScramblePassword("AB1").value()},
        {std::nullopt, "Passwort nicht geändert.", ScramblePassword("AB1").value()},
        {QString("@tarn"), "Passwort in < ***** > geändert.", "@tarn"},
    };
    // All cases change the same user, so a refused or cancelled case leaves the password of the
    // case before it. Typing the maintenance code stores it as typed, unscrambled. The stars in
    // each message count the typed characters.
    for (const Case& c : cases) {
        env.ui.textAnswers = {c.typed};
        dialog.btKennwort()->click();
        EXPECT_EQ(env.ui.messages.last(), QString::fromUtf8(c.message));
        EXPECT_EQ(store.users[0].password, c.stored);
    }
}

TEST_F(UsersDialogTest, NewUserInAGapIsTheSelectedOne) {
    fill(3);
    store.users[1] = UserEntry{};  // a table from disk with a free entry between used ones
    TFo_Benutzer dialog(env.ctx, store);
    env.ui.textAnswers = {QString("Neu")};
    // New fills the free slot at index 1 and selects it, so the password change that follows goes
    // there and not to index 2.
    dialog.btNeu()->click();
    ASSERT_EQ(dialog.lbUser()->count(), 3);
    EXPECT_EQ(dialog.lbUser()->currentItem()->text(), "Neu");
    env.ui.textAnswers = {QString("neu1")};
    dialog.btKennwort()->click();
    EXPECT_EQ(store.users[1].password, ScramblePassword("NEU1").value());
    EXPECT_NE(store.users[2].password, ScramblePassword("NEU1").value());
}

TEST_F(UsersDialogTest, LevelBoxStoresTheChosenLevel) {
    fill(2);
    TFo_Benutzer dialog(env.ctx, store);
    dialog.lbUser()->setCurrentRow(1);
    dialog.cbAttribut()->setCurrentIndex(1);
    // Emitting activated writes the level of that box index into the selected user; index 1 stores
    // level 1.
    emit dialog.cbAttribut()->activated(1);
    EXPECT_EQ(store.users[1].level, 1);
    emit dialog.cbAttribut()->activated(0);  // the blank item means visitor
    EXPECT_EQ(store.users[1].level, 4);
}

TEST_F(UsersDialogTest, RightsRadioGroupSetsTheLevelAndClosingTellsTheWorkstations) {
    store.rights = defaultRights();
    store.rights[1].level = 9;  // shown as 1
    int broadcasts = 0;
    env.stations.onCount = [] { return 2; };
    env.stations.onBroadcast = [&](const QString& text, int kind) {
        EXPECT_EQ(text, "Rechte");
        EXPECT_EQ(kind, 2);
        ++broadcasts;
    };
    TFo_Rechte dialog(env.ctx, store);
    EXPECT_EQ(dialog.windowTitle(), " Benutzer-Rechte einstellen");
    EXPECT_EQ(dialog.lbRechte()->count(), 10);
    dialog.lbRechte()->setCurrentRow(1);
    EXPECT_TRUE(dialog.level(1)->isChecked());
    // Clicking a radio button writes its level into the selected right at once. reject() then
    // broadcasts to the workstations once and saves RECHTE.TGB.
    dialog.level(3)->click();
    EXPECT_EQ(store.rights[1].level, 3);
    dialog.reject();
    EXPECT_EQ(broadcasts, 1);
    EXPECT_EQ(decodeRights(test::readFile(env.path("RECHTE.TGB")))[1].level, 3);
}

}  // namespace
}  // namespace karstell
