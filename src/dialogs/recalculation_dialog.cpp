/*
 * Lets the operator recalculate one plant's formula values over a date range, either for a single
 * index or for all, optionally deleting zero, all or outlying values and replacing missing ones.
 * The checkboxes and the index panel constrain each other: zero deletion and setting missing
 * values ask for an index and lock the panel, while choosing all formulas clears every option.
 * start() gathers the field texts, has parseRecalculationTexts turn them into options and runs
 * runRecalculation to its end, feeding the gauge and the protocol memo from its callbacks;
 * running_ keeps the dialog from closing until it returns.
 */
#include "dialogs/recalculation_dialog.h"

#include "base/server_context.h"
#include "dialogs/period_dialog.h"
#include "formula/recalculation.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace karstell {
TFo_Neuberechnung::TFo_Neuberechnung(ServerContext& ctx, ParameterTable& params, const QString& plantDirName,
                                     QWidget* parent)
    : QDialog(parent), ctx_(ctx), params_(params), plantDirName_(plantDirName) {
    setWindowTitle(QStringLiteral(" Neuberechnung der Formelwerte"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    indexPanel_ = new QWidget(this);
    auto* panel = new QGridLayout(indexPanel_);
    rbIndex_ = new QRadioButton(QStringLiteral(" Nur diesen Index :"), indexPanel_);
    rbIndex_->setChecked(true);
    edIndex_ = new QLineEdit(QStringLiteral("0"), indexPanel_);
    rbAlle_ = new QRadioButton(QStringLiteral(" Alle Formelwerte / Null-Werte"), indexPanel_);
    panel->addWidget(rbIndex_, 0, 0);
    panel->addWidget(edIndex_, 0, 1);
    panel->addWidget(rbAlle_, 1, 0, 1, 2);
    layout->addWidget(indexPanel_);

    auto* options = new QGridLayout();
    cbNull_ = new QCheckBox(QStringLiteral(" Null-Werte löschen"), this);
    cbLoesch_ = new QCheckBox(QStringLiteral(" Alle Werte löschen"), this);
    cbMinMax_ = new QCheckBox(QStringLiteral(" Ausreißer löschen"), this);
    eMin_ = new QLineEdit(QStringLiteral("-999998"), this);
    eMax_ = new QLineEdit(QStringLiteral("999998"), this);
    cbSetzen_ = new QCheckBox(QStringLiteral("n.v. setzen auf"), this);
    cbSetzen_->setToolTip(QStringLiteral("nicht vorhandene Werte"));
    eSetzen_ = new QLineEdit(QStringLiteral("0"), this);
    options->addWidget(cbNull_, 0, 0);
    options->addWidget(cbLoesch_, 1, 0);
    options->addWidget(cbMinMax_, 2, 0);
    options->addWidget(eMin_, 2, 1);
    options->addWidget(eMax_, 2, 2);
    options->addWidget(cbSetzen_, 3, 0);
    options->addWidget(eSetzen_, 3, 1);
    layout->addLayout(options);

    auto* period = new QHBoxLayout();
    startDate_ = makeDatePicker(this);
    endDate_ = makeDatePicker(this);
    period->addWidget(startDate_);
    period->addWidget(endDate_);
    layout->addLayout(period);

    auto* buttons = new QHBoxLayout();
    btStart_ = new QPushButton(QStringLiteral(" Start"), this);
    btBack_ = new QPushButton(QStringLiteral("Zurück"), this);
    cbProt_ = new QCheckBox(QStringLiteral("Protokoll erzeugen"), this);
    // The protocol is produced unless the operator unchecks this.
    cbProt_->setChecked(true);
    btSave_ = new QPushButton(QStringLiteral("Protokoll sichern"), this);
    btLoad_ = new QPushButton(QStringLiteral("Protokoll laden"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{btStart_, btBack_, cbProt_, btSave_, btLoad_})
        buttons->addWidget(w);
    layout->addLayout(buttons);

    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    layout->addWidget(memo_, 1);
    gauge_ = new QProgressBar(this);
    // A start range only; the progress callback replaces the maximum.
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    layout->addWidget(gauge_);

    // Start stays disabled until the start date is changed.
    resetToToday();

    connect(rbAlle_, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        // Choosing all formulas clears the four value options; the protocol box is left as it is.
        for (QCheckBox* box : {cbNull_, cbLoesch_, cbMinMax_, cbSetzen_}) box->setChecked(false);
    });
    // Connected to clicked, not toggled, so the setChecked(false) calls inside the handlers do not
    // ask again.
    connect(cbNull_, &QCheckBox::clicked, this, [this](bool on) { indexOptionClicked(cbNull_, on); });
    connect(cbSetzen_, &QCheckBox::clicked, this, [this](bool on) { indexOptionClicked(cbSetzen_, on); });
    connect(cbLoesch_, &QCheckBox::clicked, this, [this](bool on) { deleteOptionClicked(cbLoesch_, on); });
    connect(cbMinMax_, &QCheckBox::clicked, this, [this](bool on) { deleteOptionClicked(cbMinMax_, on); });
    // Only a change of the start date enables Start, and never while a run is going on.
    connect(startDate_, &QDateEdit::dateChanged, this, [this] { btStart_->setEnabled(!running_); });
    connect(btStart_, &QPushButton::clicked, this, [this] { start(); });
    connect(btBack_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btSave_, &QPushButton::clicked, this, [this] {
        // Splitting empty text yields one empty string; it is dropped so an empty memo saves no
        // lines.
        QStringList lines = memo_->toPlainText().split('\n');
        if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
        saveProtocol(ctx_, lines);
    });
    connect(btLoad_, &QPushButton::clicked, this,
            [this] { memo_->setPlainText(loadProtocol(ctx_).join(QLatin1Char('\n'))); });
}

void TFo_Neuberechnung::resetToToday() {
    const QDate today = toQDate(ctx_.clock.today());
    for (QDateEdit* picker : {startDate_, endDate_}) {
        // Blocked so the reset itself does not enable Start through dateChanged.
        const QSignalBlocker block(picker);
        picker->setDate(today);
    }
    btStart_->setEnabled(false);
}

void TFo_Neuberechnung::showEvent(QShowEvent* event) {
    // Every showing starts from today with an empty gauge and Start disabled.
    resetToToday();
    gauge_->setValue(0);
    QDialog::showEvent(event);
}

// cbNull and cbSetzen work on one index: it is asked for and the index panel is locked.
void TFo_Neuberechnung::indexOptionClicked(QCheckBox* box, bool checked) {
    if (!checked) {
        indexPanel_->setEnabled(true);
        return;
    }
    if (rbAlle_->isChecked()) {
        ctx_.ui.showMessage(box == cbSetzen_ ? QStringLiteral("Sie können nur einzelne Indizes auf Null setzen !")
                                             : QStringLiteral("Sie können nur einzelne Indizes löschen !"));
        box->setChecked(false);
        return;
    }
    const std::optional<QString> index =
        ctx_.ui.askText(QStringLiteral("Index zum Löschen eingeben"), QStringLiteral("Welcher Index ?"), QString());
    if (!index) {
        box->setChecked(false);
        return;
    }
    rbIndex_->setChecked(true);
    edIndex_->setText(*index);
    indexPanel_->setEnabled(false);
}

void TFo_Neuberechnung::deleteOptionClicked(QCheckBox* box, bool checked) {
    // The delete options need a single index but, unlike the others, leave the index panel
    // unlocked.
    if (checked && rbAlle_->isChecked()) {
        ctx_.ui.showMessage(QStringLiteral("Sie können nur einzelne Indizes löschen !"));
        box->setChecked(false);
    }
}

void TFo_Neuberechnung::start() {
    RecalculationTexts texts;
    texts.allFormulas = rbAlle_->isChecked();
    texts.index = edIndex_->text();
    texts.removeZeros = cbNull_->isChecked();
    texts.removeAll = cbLoesch_->isChecked();
    texts.removeOutliers = cbMinMax_->isChecked();
    texts.minimum = eMin_->text();
    texts.maximum = eMax_->text();
    texts.setMissing = cbSetzen_->isChecked();
    texts.replacement = eSetzen_->text();
    texts.writeProtocol = cbProt_->isChecked();

    memo_->clear();
    // Unlocked again only after the index text has been read.
    indexPanel_->setEnabled(true);
    RecalculationRequest request;
    request.plantDirName = plantDirName_;
    request.start = fromQDate(startDate_->date());
    request.end = fromQDate(endDate_->date());
    request.options = parseRecalculationTexts(texts);

    running_ = true;
    btStart_->setEnabled(false);
    btBack_->setEnabled(false);
    // The protocol lines appear as they come, so they are there when the closing message shows.
    runRecalculation(
        ctx_, params_, request, ctx_.ui,
        [this](int record, int last) {
            // Example: a last record of 0 gives the range 0..1, so the bar never gets a zero
            // maximum.
            gauge_->setMaximum(std::max(last, 1));
            gauge_->setValue(record);
        },
        [this](const QString& line) { memo_->appendPlainText(line); });
    // Runs only after runRecalculation returns; Start and Zurück are usable again.
    running_ = false;
    btStart_->setEnabled(true);
    btBack_->setEnabled(true);
}

void TFo_Neuberechnung::done(int result) {
    if (running_) return;  // the run ends first (it stops by itself when the server closes)
    // Start is disabled for the next showing until the start date changes.
    btStart_->setEnabled(false);
    btBack_->setEnabled(true);
    QDialog::done(result);
}

}  // namespace karstell
