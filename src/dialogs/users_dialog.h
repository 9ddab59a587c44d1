// TFo_Benutzer (" Benutzerverwaltung") and TFo_Rechte (" Benutzer-Rechte einstellen"):
// the operator's windows onto the user and rights tables. The rules live in UserAdmin and
// RightsAdmin; closing writes the files.
#pragma once

#include "users/user_admin.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace karstell {

class TFo_Benutzer : public QDialog {
    Q_OBJECT
public:
    TFo_Benutzer(ServerContext& ctx, UserStore& store, QWidget* parent = nullptr);

    QListWidget* lbUser() const { return list_; }
    QComboBox* cbAttribut() const { return level_; }
    QPushButton* btNeu() const { return newButton_; }
    QPushButton* btLoeschen() const { return deleteButton_; }
    QPushButton* btKennwort() const { return passwordButton_; }
    QPushButton* btZurueck() const { return backButton_; }

    void done(int result) override;

private:
    void rebuild(int select);
    void showSelectedLevel();

    UserAdmin admin_;
    QListWidget* list_;
    QComboBox* level_;
    QPushButton* newButton_;
    QPushButton* deleteButton_;
    QPushButton* passwordButton_;
    QPushButton* backButton_;
    bool closed_ = false;
};

class TFo_Rechte : public QDialog {
    Q_OBJECT
public:
    TFo_Rechte(ServerContext& ctx, UserStore& store, QWidget* parent = nullptr);

    QListWidget* lbRechte() const { return list_; }
    QRadioButton* level(int level) const;  // 1..4

    void done(int result) override;

private:
    void showSelectedLevel();

    RightsAdmin admin_;
    QListWidget* list_;
    QButtonGroup* group_;
    bool closed_ = false;
};

// TPasswordDlg (" Kennwortabfrage"): a password prompt kept for the workstation-era
// window set; no operation of the server shows it.
class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    QString password() const;

private:
    QLineEdit* edit_;
};

}  // namespace karstell
