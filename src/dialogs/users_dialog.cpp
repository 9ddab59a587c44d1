/*
 * Builds the user and rights windows as thin views over UserAdmin and RightsAdmin. Each widget
 * event passes the selected list row to the admin object, and the window then reads the level back
 * from it, so the admin object holds all the state. Both dialogs call admin_.close() once, from
 * done(), whichever way they are closed. TPasswordDlg is a masked line edit with OK and Cancel.
 */
#include "dialogs/users_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace karstell {

TFo_Benutzer::TFo_Benutzer(ServerContext& ctx, UserStore& store, QWidget* parent)
    : QDialog(parent), admin_(ctx, store) {
    setWindowTitle(QStringLiteral(" Benutzerverwaltung"));
    auto* layout = new QHBoxLayout(this);
    list_ = new QListWidget(this);
    layout->addWidget(list_, 1);
    auto* side = new QVBoxLayout();
    level_ = new QComboBox(this);
    // Index 0 is a blank entry shown when no user is selected, and indices 1..4 are levels 1..4,
    // so the combo index is passed to setLevel unchanged as the level.
    level_->addItems({QString(), levelName(1), levelName(2), levelName(3), levelName(4)});
    level_->setToolTip(QStringLiteral("Bestimmt die Zugriffsrechte des Anwenders"));
    newButton_ = new QPushButton(QStringLiteral("Neuer Benutzer"), this);
    deleteButton_ = new QPushButton(QStringLiteral("Benutzer löschen"), this);
    passwordButton_ = new QPushButton(QStringLiteral("Kennwort ändern"), this);
    backButton_ = new QPushButton(QStringLiteral("Zurück"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{level_, newButton_, deleteButton_, passwordButton_})
        side->addWidget(w);
    side->addStretch(1);
    side->addWidget(backButton_);
    layout->addLayout(side);

    connect(list_, &QListWidget::currentRowChanged, this, [this] { showSelectedLevel(); });
    connect(level_, &QComboBox::activated, this, [this](int item) {
        if (list_->currentRow() < 0) {
            // With no user selected, the pick is undone by going back to the blank entry.
            level_->setCurrentIndex(0);
            return;
        }
        admin_.setLevel(list_->currentRow(), item);
        // The level is read back instead of keeping the pick, so the combo shows what the admin
        // object now holds.
        showSelectedLevel();
    });
    connect(newButton_, &QPushButton::clicked, this, [this] {
        const int row = admin_.newUser();
        // A negative row means no user was added, and the list stays as it is.
        if (row >= 0) rebuild(row);
    });
    connect(deleteButton_, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        // Selection stays on the same row, or moves to the new last row. Deleting row 4 of 5 users
        // leaves 4 names, and min(4, 3) = 3. Deleting the only user gives −1, which rebuild
        // handles as no selection.
        if (row >= 0 && admin_.deleteUser(row)) rebuild(std::min(row, static_cast<int>(admin_.names().size()) - 1));
    });
    connect(passwordButton_, &QPushButton::clicked, this, [this] {
        if (list_->currentRow() >= 0) admin_.changePassword(list_->currentRow());
    });
    connect(backButton_, &QPushButton::clicked, this, &QDialog::accept);
    rebuild(0);
}

void TFo_Benutzer::rebuild(int select) {
    list_->clear();
    list_->addItems(admin_.names());
    // Clamps the requested row into 0..count−1. Requesting 7 with 3 names selects row 2. With an
    // empty list nothing is selected and the level shows blank.
    if (list_->count() > 0) list_->setCurrentRow(std::max(0, std::min(select, list_->count() - 1)));
    showSelectedLevel();
}

void TFo_Benutzer::showSelectedLevel() {
    const int row = list_->currentRow();
    level_->setCurrentIndex(row < 0 ? 0 : admin_.shownLevel(row));
}

void TFo_Benutzer::done(int result) {
    // The guard keeps admin_.close() to a single call even if done() runs more than once.
    if (!closed_) {
        closed_ = true;
        admin_.close();
    }
    QDialog::done(result);
}

TFo_Rechte::TFo_Rechte(ServerContext& ctx, UserStore& store, QWidget* parent) : QDialog(parent), admin_(ctx, store) {
    setWindowTitle(QStringLiteral(" Benutzer-Rechte einstellen"));
    auto* layout = new QHBoxLayout(this);
    list_ = new QListWidget(this);
    list_->addItems(admin_.names());
    layout->addWidget(list_, 1);
    auto* box = new QGroupBox(QStringLiteral(" Berechtigung bis Stufe "), this);
    auto* boxLayout = new QVBoxLayout(box);
    group_ = new QButtonGroup(this);
    const QString items[] = {QStringLiteral(" 1 = Systemverwalter"), QStringLiteral(" 2 = Abwassermeister"),
                             QStringLiteral(" 3 = Facharbeiter"), QStringLiteral(" 4 = Besucher")};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(items[i], box);
        // The button id equals the level 1..4, so idClicked delivers the level directly and
        // level(int) finds the button by it.
        group_->addButton(radio, i + 1);
        boxLayout->addWidget(radio);
    }
    layout->addWidget(box);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { showSelectedLevel(); });
    // idClicked fires only on user clicks, not on setChecked, so showSelectedLevel never writes a
    // level back.
    connect(group_, &QButtonGroup::idClicked, this, [this](int level) {
        if (list_->currentRow() >= 0) admin_.setLevel(list_->currentRow(), level);
    });
    // Selecting row 0 fires currentRowChanged, which shows the first user's level. This list is
    // filled only once, here.
    if (list_->count() > 0) list_->setCurrentRow(0);
}

QRadioButton* TFo_Rechte::level(int level) const { return qobject_cast<QRadioButton*>(group_->button(level)); }

void TFo_Rechte::showSelectedLevel() {
    const int row = list_->currentRow();
    if (row < 0) return;
    // If shownLevel returns no 1..4 id, there is no button and the previous check stays.
    if (QAbstractButton* b = group_->button(admin_.shownLevel(row))) b->setChecked(true);
}

void TFo_Rechte::done(int result) {
    if (!closed_) {
        closed_ = true;
        admin_.close();
    }
    QDialog::done(result);
}

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral(" Kennwortabfrage"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Kennwort :"), this));
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Returns the typed text however the dialog was closed; the caller has to check exec's result.
QString TPasswordDlg::password() const { return edit_->text(); }

}  // namespace karstell
