/*
 * Two settings dialogs over stored files. TFo_INI1 edits the general information (three names
 * beside their role captions, the mayor and the district) through LoadGeneralInfo and
 * SaveGeneralInfo. TFo_ini2 edits one plant's data on four tabs; it first loads the plant's
 * definitions into its own definitions_, because the temperature parameter's label is looked up
 * there. LoadPlantData then fills a PlantData, which fill() spreads over the widgets. Saving runs
 * the other way: collect() reads every widget back into a PlantData, SavePlantData writes it, and
 * the dialog accepts only when that call succeeds.
 */
#include "dialogs/plant_data_dialog.h"

#include "base/file_util.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "diary/init_names.h"
#include "plants/limits_ini.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace karstell {
namespace {

// Builds the Speichern/Abbrechen row used by both dialogs, pushed to the right by the leading
// stretch, and returns the two buttons through the reference parameters. Speichern is the default
// button, so pressing Enter in a line edit triggers it.
QHBoxLayout* buttonRow(QWidget* parent, QPushButton*& save, QPushButton*& cancel) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    save = new QPushButton(QStringLiteral("Speichern"), parent);
    cancel = new QPushButton(QStringLiteral("Abbrechen"), parent);
    save->setDefault(true);
    row->addWidget(save);
    row->addWidget(cancel);
    return row;
}

// Each field gets an object name so that TFo_ini2::field can find it later; for example,
// field("PLZ") returns the postcode edit.
QLineEdit* addField(QFormLayout* form, QWidget* parent, const QString& label, const char* objectName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    form->addRow(label, edit);
    return edit;
}

// Row k of the limits grid: its label is kLimitRows[k], and permit_[k] and declared_[k] correspond
// to permitLimits[k] and declaredLimits[k] of PlantData in fill() and collect().
constexpr const char* kLimitRows[] = {"BSB", "CSB", "Nges", "NH4", "P"};

}  // namespace

TFo_INI1::TFo_INI1(ServerContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setWindowTitle(QStringLiteral("Einstellungen"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    const GeneralInfo info = LoadGeneralInfo(ctx_);
    // The three role captions come from the loaded info and are shown as fixed labels; only the
    // names beside them are editable and saved.
    for (std::size_t i = 0; i < 3; ++i) {
        roles_[i] = new QLabel(info.roles[i], page);
        names_[i] = new QLineEdit(info.names[i], page);
        roles_[i]->setBuddy(names_[i]);
        form->addRow(roles_[i], names_[i]);
    }
    mayor_ = new QLineEdit(info.mayor, page);
    form->addRow(QStringLiteral("Bürgermeister"), mayor_);
    district_ = new QLineEdit(info.district, page);
    form->addRow(QStringLiteral("Landkreis"), district_);
    tabs->addTab(page, QStringLiteral(" Allgemeine Angaben"));
    layout->addWidget(tabs);
    layout->addLayout(buttonRow(this, saveButton_, cancelButton_));
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        // Built from the edit fields only; the role captions are not read back.
        GeneralInfo out;
        for (std::size_t i = 0; i < 3; ++i) out.names[i] = names_[i]->text();
        out.mayor = mayor_->text();
        out.district = district_->text();
        SaveGeneralInfo(ctx_, out);
        accept();
    });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, sizeHint().height());
}

// plantDir_ is the plant's directory under the start directory, found regardless of the letter
// case of plantDirName.
TFo_ini2::TFo_ini2(ServerContext& ctx, const QString& plantDirName, QWidget* parent)
    : QDialog(parent), ctx_(ctx), plantDir_(resolveCaseInsensitive(ctx.config.startDir, plantDirName)) {
    setWindowTitle(QStringLiteral("Einstellungen"));
    // A private copy for the names beside the temperature index: the server's loaded plant
    // stays as it is, so the load reports nothing of a re-initialised plant.
    const PlantKind kind =
        LimitsIni(plantDir_).readBool(limits::kPumpStation) ? PlantKind::PumpingStation : PlantKind::TreatmentPlant;
    // The pump-station flag in the limits file decides whether the definitions load as a pumping
    // station or as a treatment plant. This load has to come before fill(), which looks up the
    // temperature parameter's label in definitions_.
    Init_Names(ctx_, definitions_, plantDirName, kind, NamesReport::Quiet);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);

    // "Ortsdaten"
    auto* place = new QWidget(pages_);
    auto* placeForm = new QFormLayout(place);
    name_ = addField(placeForm, place, QStringLiteral("Name der Anlage "), "Teilanlage");
    street_ = addField(placeForm, place, QStringLiteral("Strasse"), "Strasse");
    postCode_ = addField(placeForm, place, QStringLiteral("PLZ"), "PLZ");
    town_ = addField(placeForm, place, QStringLiteral("Ort"), "Ort");
    phone_ = addField(placeForm, place, QStringLiteral("Telefon"), "Telefon");
    mail_ = addField(placeForm, place, QStringLiteral("E-Mail"), "E-Mail");
    inhabitants_ = addField(placeForm, place, QStringLiteral("Einwohner"), "Einwohner");
    levyNumber_ = addField(placeForm, place, QStringLiteral("Abgabenummer"), "Abgabenummer");
    neighbourhood_ = addField(placeForm, place, QStringLiteral("Nachbarschaft"), "Nachbarschaft");
    pages_->addTab(place, QStringLiteral("Ortsdaten"));

    // "Betriebsparameter"
    auto* operation = new QWidget(pages_);
    auto* opLayout = new QVBoxLayout(operation);
    auto* opForm = new QFormLayout();
    designSize_ = addField(opForm, operation, QStringLiteral("Ausbaugröße"), "Ausbaugroesse");
    qmax_ = addField(opForm, operation, QStringLiteral("Qmax [l/s]"), "Qmax");
    opLayout->addLayout(opForm);
    auto* limitsGrid = new QGridLayout();
    limitsGrid->addWidget(new QLabel(QStringLiteral("Bescheidswerte"), operation), 0, 1);
    limitsGrid->addWidget(new QLabel(QStringLiteral("Erklärte Werte"), operation), 0, 2);
    for (int i = 0; i < 5; ++i) {
        const auto k = static_cast<std::size_t>(i);
        limitsGrid->addWidget(new QLabel(QString::fromLatin1(kLimitRows[k]), operation), i + 1, 0);
        permit_[k] = new QLineEdit(operation);
        declared_[k] = new QLineEdit(operation);
        for (QLineEdit* e : {permit_[k], declared_[k]})
            e->setToolTip(QStringLiteral("999 eingeben, wenn es keinen Grenzwert gibt"));
        limitsGrid->addWidget(permit_[k], i + 1, 1);
        limitsGrid->addWidget(declared_[k], i + 1, 2);
    }
    opLayout->addLayout(limitsGrid);
    opLayout->addWidget(new QLabel(QStringLiteral("(9999 = kein Grenzwert vorhanden)"), operation));
    opLayout->addStretch(1);
    pages_->addTab(operation, QStringLiteral("Betriebsparameter"));

    // " Fremdwasserberechnung "
    auto* infiltration = new QWidget(pages_);
    auto* infLayout = new QVBoxLayout(infiltration);
    auto* inflowRow = new QHBoxLayout();
    inflowRow->addWidget(new QLabel(QStringLiteral("Geschätzter Nachtzufluß :"), infiltration));
    nightInflow_ = new QLineEdit(infiltration);
    nightInflow_->setMaximumWidth(80);
    inflowRow->addWidget(nightInflow_);
    inflowRow->addWidget(new QLabel(QStringLiteral(" l/s"), infiltration));
    inflowRow->addWidget(new QLabel(QStringLiteral("(Einwohner & Industrie)"), infiltration));
    inflowRow->addStretch(1);
    infLayout->addLayout(inflowRow);
    auto* daysBox = new QGroupBox(QStringLiteral(" Diese Tage für TW-Zulauf berücksichtigen : "), infiltration);
    auto* daysLayout = new QVBoxLayout(daysBox);
    // Button ids 0, 1 and 2 follow the order of dayTexts and are the values stored as
    // dryWeatherDays.
    dryDays_ = new QButtonGroup(this);
    const QString dayTexts[] = {QStringLiteral(" Nur Werktage (Montag..Freitag)"),
                                QStringLiteral(" Werktage + Samstag"), QStringLiteral(" Alle Wochentage")};
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(dayTexts[i], daysBox);
        dryDays_->addButton(rb, i);
        daysLayout->addWidget(rb);
    }
    infLayout->addWidget(daysBox);
    infLayout->addStretch(1);
    pages_->addTab(infiltration, QStringLiteral(" Fremdwasserberechnung "));

    // " Ablaufwerte "
    auto* effluent = new QWidget(pages_);
    auto* effLayout = new QVBoxLayout(effluent);
    auto* ruleBox = new QGroupBox(QStringLiteral(" Überschreitungen berücksichtigen "), effluent);
    auto* ruleLayout = new QGridLayout(ruleBox);
    // Both radio buttons have ruleBox as parent, so Qt's auto-exclusivity makes checking one
    // uncheck the other. Only summerRule_'s toggled signal is connected, and it fires for either
    // choice.
    summerRule_ = new QRadioButton(QStringLiteral(" während der"), ruleBox);
    temperatureRule_ = new QRadioButton(QStringLiteral(" wenn die Temperatur"), ruleBox);
    monthPanel_ = new QWidget(ruleBox);
    auto* monthLayout = new QHBoxLayout(monthPanel_);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    monthStart_ = new QComboBox(monthPanel_);
    monthEnd_ = new QComboBox(monthPanel_);
    // Index 0 is month 1: fill() subtracts 1 from summerStart and summerEnd and collect() adds it
    // back, so May (5) is index 4.
    for (int m = 1; m <= 12; ++m) {
        monthStart_->addItem(MonthName(m));
        monthEnd_->addItem(MonthName(m));
    }
    monthLayout->addWidget(new QLabel(QStringLiteral("Sommermonate von"), monthPanel_));
    monthLayout->addWidget(monthStart_);
    monthLayout->addWidget(new QLabel(QStringLiteral("bis einschließlich"), monthPanel_));
    monthLayout->addWidget(monthEnd_);
    monthLayout->addStretch(1);
    temperaturePanel_ = new QWidget(ruleBox);
    auto* tempLayout = new QHBoxLayout(temperaturePanel_);
    tempLayout->setContentsMargins(0, 0, 0, 0);
    temperatureIndex_ = new QSpinBox(temperaturePanel_);
    // QSpinBox clamps values outside 2..180 to the nearer end, so a stored index of 1 is shown as
    // 2 and saved again as 2.
    temperatureIndex_->setRange(2, 180);
    temperatureName_ = new QLabel(temperaturePanel_);
    temperatureThreshold_ = new QLineEdit(temperaturePanel_);
    temperatureThreshold_->setMaximumWidth(60);
    tempLayout->addWidget(new QLabel(QStringLiteral("bei Parameter Nr."), temperaturePanel_));
    tempLayout->addWidget(temperatureIndex_);
    tempLayout->addWidget(temperatureName_);
    tempLayout->addWidget(new QLabel(QStringLiteral(">="), temperaturePanel_));
    tempLayout->addWidget(temperatureThreshold_);
    tempLayout->addWidget(new QLabel(QStringLiteral("°C"), temperaturePanel_));
    tempLayout->addWidget(new QLabel(QStringLiteral("beträgt."), temperaturePanel_));
    tempLayout->addStretch(1);
    ruleLayout->addWidget(summerRule_, 0, 0);
    ruleLayout->addWidget(monthPanel_, 0, 1);
    ruleLayout->addWidget(temperatureRule_, 1, 0);
    ruleLayout->addWidget(temperaturePanel_, 1, 1);
    effLayout->addWidget(ruleBox);
    effLayout->addStretch(1);
    pages_->addTab(effluent, QStringLiteral(" Ablaufwerte "));

    layout->addWidget(pages_);
    layout->addLayout(buttonRow(this, saveButton_, cancelButton_));

    connect(summerRule_, &QRadioButton::toggled, this, [this](bool on) { showRule(on); });
    // Relabels the parameter on every change of the index, using the dialog's own definitions_.
    connect(temperatureIndex_, &QSpinBox::valueChanged, this,
            [this](int index) { temperatureName_->setText(temperatureParameterLabel(definitions_, index)); });
    connect(saveButton_, &QPushButton::clicked, this, &TFo_ini2::save);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    // Filled only after all widgets and connections exist, so setting a value that differs from
    // the current one also runs the handlers above.
    PlantData data;
    LoadPlantData(ctx_, plantDir_, plantDirName, data);
    fill(data);
    resize(560, sizeHint().height());
}

// Looks up a line edit by the object name that addField gave it; returns nullptr for a name that
// no child has.
QLineEdit* TFo_ini2::field(const QString& objectName) const { return findChild<QLineEdit*>(objectName); }

void TFo_ini2::fill(const PlantData& data) {
    name_->setText(data.name);
    street_->setText(data.street);
    postCode_->setText(data.postCode);
    town_->setText(data.town);
    phone_->setText(data.phone);
    mail_->setText(data.mail);
    inhabitants_->setText(data.inhabitants);
    levyNumber_->setText(data.levyNumber);
    neighbourhood_->setText(data.neighbourhood);
    designSize_->setText(data.designSize);
    qmax_->setText(data.qmax);
    for (std::size_t i = 0; i < 5; ++i) {
        permit_[i]->setText(data.permitLimits[i]);
        declared_[i]->setText(data.declaredLimits[i]);
    }
    nightInflow_->setText(data.nightInflow);
    // dryWeatherDays is used directly as a button id of dryDays_, so it is expected to be 0, 1 or
    // 2.
    dryDays_->button(data.dryWeatherDays)->setChecked(true);
    monthStart_->setCurrentIndex(data.summerStart - 1);
    monthEnd_->setCurrentIndex(data.summerEnd - 1);
    temperatureIndex_->setValue(data.temperatureIndex);
    // Set explicitly because setValue emits valueChanged only when the value changes. With the
    // spin box already clamped to 2 and a stored index of 2, the label would otherwise stay empty.
    // Reading value() back gives the label for the clamped index.
    temperatureName_->setText(temperatureParameterLabel(definitions_, temperatureIndex_->value()));
    temperatureThreshold_->setText(data.temperatureThreshold);
    (data.countInSummer ? summerRule_ : temperatureRule_)->setChecked(true);
    // Checking temperatureRule_ while summerRule_ is still unchecked leaves summerRule_ unchanged,
    // so no toggled signal arrives; this explicit call sets the panels in every case.
    showRule(data.countInSummer);
}

PlantData TFo_ini2::collect() const {
    PlantData data;
    data.name = name_->text();
    data.street = street_->text();
    data.postCode = postCode_->text();
    data.town = town_->text();
    data.phone = phone_->text();
    data.mail = mail_->text();
    data.inhabitants = inhabitants_->text();
    data.levyNumber = levyNumber_->text();
    data.neighbourhood = neighbourhood_->text();
    data.designSize = designSize_->text();
    data.qmax = qmax_->text();
    for (std::size_t i = 0; i < 5; ++i) {
        data.permitLimits[i] = permit_[i]->text();
        data.declaredLimits[i] = declared_[i]->text();
    }
    data.nightInflow = nightInflow_->text();
    // checkedId() returns -1 while no button is checked; that becomes 0, the first choice (working
    // days only).
    data.dryWeatherDays = std::max(0, dryDays_->checkedId());
    data.countInSummer = summerRule_->isChecked();
    data.summerStart = monthStart_->currentIndex() + 1;
    data.summerEnd = monthEnd_->currentIndex() + 1;
    data.temperatureIndex = temperatureIndex_->value();
    data.temperatureThreshold = temperatureThreshold_->text();
    return data;
}

void TFo_ini2::showRule(bool summer) {
    // Only the chosen rule's panel is editable: the summer rule enables the months and disables
    // the temperature row, and the temperature rule does the reverse.
    monthPanel_->setEnabled(summer);
    temperaturePanel_->setEnabled(!summer);
}

void TFo_ini2::save() {
    PlantData data = collect();
    // collect() read countInSummer from summerRule_, so the check below can only find a difference
    // when SavePlantData has changed data.
    const bool ok = SavePlantData(ctx_, plantDir_, data, definitions_);
    // A temperature index the plant does not define switches to the summer months.
    if (data.countInSummer && !summerRule_->isChecked()) summerRule_->setChecked(true);
    // The dialog stays open when SavePlantData reports failure, so the operator can correct the
    // entries.
    if (ok) accept();
}

}  // namespace karstell
