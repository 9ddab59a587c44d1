// The operator's plant data, without widgets: one plant's LIMITS.INI as the plant-data
// dialog shows and checks it ("Anlagendaten"), and the server-wide report signatories in
// karstellserver.ini ("Allgemeine Angaben"). Validation messages go through ctx.ui.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace karstell {

class ParameterTable;
class ServerContext;

// The fields of the plant-data dialog as text, the way the operator types them.
struct PlantData {
    // "Ortsdaten"
    QString name, street, postCode, town, phone, mail;
    QString inhabitants, levyNumber, neighbourhood;
    // "Betriebsparameter": design size, Qmax, and the limits in the order BSB, CSB, NGes, NH4, P
    QString designSize, qmax;
    std::array<QString, 5> permitLimits;
    std::array<QString, 5> declaredLimits;
    // " Fremdwasserberechnung "
    QString nightInflow;
    int dryWeatherDays = 0;  // 0 Monday..Friday, 1 with Saturday, 2 every day
    // " Ablaufwerte ": summer months (true) or the temperature rule (false)
    bool countInSummer = true;
    int summerStart = 5;  // 1..12; 0 = nothing selected
    int summerEnd = 10;
    int temperatureIndex = 5;
    QString temperatureThreshold;
};

// Fills `data` from the LIMITS.INI of the plant directory (absolute path), with the
// defaults of absent keys. A phosphorus limit still stored in tenths ("P-Limit*10") is
// converted and written as "P-Limit". A limit that is not a number ends the reading of the
// limits with a log line; the limits after it keep what `data` held. Returns false with
// "Achtung ! Das Verzeichnis für Anlage <dir> ist fehlerhaft. (1)" when the plant
// directory is missing.
bool LoadPlantData(ServerContext& ctx, const QString& plantDir, const QString& plantDirName, PlantData& data);

// Checks the fields in the dialog's order and writes them key by key. On a failed check
// the message is shown and false returned (the dialog stays open); a failed temperature
// index also switches `data` to the summer-month rule. `definitions` are the parameter
// definitions of the plant being edited.
bool SavePlantData(ServerContext& ctx, const QString& plantDir, PlantData& data, const ParameterTable& definitions);

// The fields of PlantData by their LIMITS.INI keys, for the command-line administration
// ("limits show" / "limits set"): the text of a field, and taking a text into it. A
// whole-number field takes only a whole number in its range; no field takes a line break
// (it would add lines to the INI file). SavePlantData checks the rest as for the dialog.
struct PlantDataField {
    QString key;
    std::function<QString(const PlantData&)> get;
    std::function<bool(PlantData&, const QString&)> set;
};
const std::vector<PlantDataField>& plantDataFields();

// The name shown beside the temperature index: "(" + name + ")", or "NICHT VORHANDEN !".
QString temperatureParameterLabel(const ParameterTable& definitions, int index);

// The report signatories ("Allgemeine Angaben"), server-wide in karstellserver.ini.
struct GeneralInfo {
    std::array<QString, 3> roles;  // labels of the three name fields
    std::array<QString, 3> names;
    QString mayor;
    QString district;
};
// Reads the fields; the names default to the older keys and are written back together
// with the role titles.
GeneralInfo LoadGeneralInfo(ServerContext& ctx);
void SaveGeneralInfo(ServerContext& ctx, const GeneralInfo& info);

}  // namespace karstell
