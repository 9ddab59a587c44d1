// TFo_Neuberechnung (" Neuberechnung der Formelwerte"): the operator's window onto the
// recalculation over a period (formula/recalculation.h). It only collects the options and
// the period, enforces the option rules of its check boxes and shows the protocol; the run
// itself, its checks, questions and messages are runRecalculation's.
//
// Opening: the plants dialog creates it for the selected plant and shows it modally while
// the data-management flag is set, e.g.
//
//   TFo_Neuberechnung dialog(ctx, params, ServerConfig::plantDirName(plant), this);
//   dialog.exec();
//   // afterwards the plants dialog loads the definitions of "@_ANL1" again
//
// `ctx` and `params` (the process's parameter table; the run loads the plant into it)
// must outlive the dialog. `plantDirName` is "@_ANL<n>".
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace karstell {

class ParameterTable;
class ServerContext;

class TFo_Neuberechnung : public QDialog {
    Q_OBJECT
public:
    TFo_Neuberechnung(ServerContext& ctx, ParameterTable& params, const QString& plantDirName,
                      QWidget* parent = nullptr);

    QRadioButton* rb_index() const { return rbIndex_; }
    QLineEdit* ed_index() const { return edIndex_; }
    QRadioButton* rbAlle() const { return rbAlle_; }
    QWidget* indexPanel() const { return indexPanel_; }
    QCheckBox* cbNull() const { return cbNull_; }
    QCheckBox* cbLoesch() const { return cbLoesch_; }
    QCheckBox* cbMinMax() const { return cbMinMax_; }
    QLineEdit* eMin() const { return eMin_; }
    QLineEdit* eMax() const { return eMax_; }
    QCheckBox* cbSetzen() const { return cbSetzen_; }
    QLineEdit* eSetzen() const { return eSetzen_; }
    QDateEdit* StartDate() const { return startDate_; }
    QDateEdit* EndDate() const { return endDate_; }
    QPushButton* Bt_Start() const { return btStart_; }
    QPushButton* Bt_Back() const { return btBack_; }
    QCheckBox* CB_Prot() const { return cbProt_; }
    QPushButton* Button1() const { return btSave_; }
    QPushButton* Button3() const { return btLoad_; }
    QPlainTextEdit* Memo1() const { return memo_; }
    QProgressBar* Gauge1() const { return gauge_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void resetToToday();
    void indexOptionClicked(QCheckBox* box, bool checked);
    void deleteOptionClicked(QCheckBox* box, bool checked);
    void start();

    ServerContext& ctx_;
    ParameterTable& params_;
    QString plantDirName_;
    bool running_ = false;

    QWidget* indexPanel_;
    QRadioButton* rbIndex_;
    QLineEdit* edIndex_;
    QRadioButton* rbAlle_;
    QCheckBox* cbNull_;
    QCheckBox* cbLoesch_;
    QCheckBox* cbMinMax_;
    QLineEdit* eMin_;
    QLineEdit* eMax_;
    QCheckBox* cbSetzen_;
    QLineEdit* eSetzen_;
    QDateEdit* startDate_;
    QDateEdit* endDate_;
    QPushButton* btStart_;
    QPushButton* btBack_;
    QCheckBox* cbProt_;
    QPushButton* btSave_;
    QPushButton* btLoad_;
    QPlainTextEdit* memo_;
    QProgressBar* gauge_;
};

}  // namespace karstell
