/*
 * Maps a plant's LIMITS.INI to PlantData and back, and handles the signatories, mayor and district
 * in the server INI. plantDataFields builds one table of named getter/setter pairs over PlantData
 * members, whose setters refuse line breaks or out-of-range numbers. LoadPlantData fills PlantData
 * with the key fallbacks, resets out-of-range numbers, moves the older tenths phosphorus limit
 * into "P-Limit" and flushes. SavePlantData checks first and then writes keys in a fixed order.
 * LoadGeneralInfo writes back what it read, so older unnumbered names end up in the numbered keys.
 */
#include "plants/plant_data.h"

#include "base/file_util.h"
#include "base/german_format.h"
#include "base/server_context.h"
#include "base/server_ini.h"
#include "diary/parameter_table.h"
#include "plants/limits_ini.h"

#include <QFileInfo>

#include <cmath>

namespace karstell {
namespace {

// Only the success flag of tryParseGermanDouble matters; the parsed value is discarded.
bool isNumber(const QString& text) {
    double v = 0;
    return tryParseGermanDouble(text, v);
}

// Accepts 1..INT32_MAX after trimming; "0", "-5", "12,5", "" and "nicht angegeben" all fail.
bool isPositiveWholeNumber(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok && v > 0 && v <= INT32_MAX;
}

// Prefix "Erklärte_Grenzwerte_" with 3 gives "Erklärte_Grenzwerte_3"; reading the prefix as UTF-8
// keeps the ä.
QString numbered(const char* prefix, int i) { return QString::fromUtf8(prefix) + QString::number(i); }
// Built once at static initialisation and used for the numbered limit keys.
const QString kLimitsSection = QString::fromLatin1(limits::kLimitsSection);

// Tenths of a phosphorus limit as the limit itself: at most one decimal, decimal comma.
QString fromTenths(int tenths) { return formatGeneral(std::min(tenths / 10.0, 9999.0)); }

// '.' and ',' both taken as the decimal mark and stored as the server's (the comma).
QString withDecimalComma(QString text) {
    // Every dot is replaced, so "1.5" becomes "1,5".
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

QString keyName(const limits::Key& key) { return QString::fromUtf8(key.key); }

// CR and LF are both refused, since either would split an INI line.
bool hasLineBreak(const QString& text) { return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')); }

// A text field of PlantData.
PlantDataField textField(const limits::Key& key, QString PlantData::*member) {
    // The getter copies the member; the setter returns false and leaves the member unchanged when
    // the value holds a line break.
    return {keyName(key), [member](const PlantData& d) { return d.*member; },
            [member](PlantData& d, const QString& v) {
                if (hasLineBreak(v)) return false;
                d.*member = v;
                return true;
            }};
}

// One of the five limits (BSB, CSB, NGes, NH4, P) of an array field.
PlantDataField limitField(const QString& key, std::array<QString, 5> PlantData::*member, std::size_t i) {
    // i selects BSB=0, CSB=1, NGes=2, NH4=3, P=4 within the array member.
    return {key, [member, i](const PlantData& d) { return (d.*member)[i]; },
            [member, i](PlantData& d, const QString& v) {
                if (hasLineBreak(v)) return false;
                (d.*member)[i] = v;
                return true;
            }};
}

// A whole-number field within [low, high].
PlantDataField numberField(const limits::Key& key, int PlantData::*member, int low, int high) {
    // The getter gives decimal text; the setter trims, parses as int and accepts low..high
    // inclusive, so a 1..12 field takes "5" but refuses "13" or "5a".
    return {keyName(key), [member](const PlantData& d) { return QString::number(d.*member); },
            [member, low, high](PlantData& d, const QString& v) {
                bool ok = false;
                const int n = v.trimmed().toInt(&ok);
                if (!ok || n < low || n > high) return false;
                d.*member = n;
                return true;
            }};
}

}  // namespace

const std::vector<PlantDataField>& plantDataFields() {
    // Initialised once on the first call and returned by reference from then on.
    static const std::vector<PlantDataField> fields = [] {
        std::vector<PlantDataField> f = {
            textField(limits::kPartName, &PlantData::name),
            textField(limits::kStreet, &PlantData::street),
            textField(limits::kPostCode, &PlantData::postCode),
            textField(limits::kTown, &PlantData::town),
            textField(limits::kPhone, &PlantData::phone),
            textField(limits::kMail, &PlantData::mail),
            textField(limits::kInhabitants, &PlantData::inhabitants),
            textField(limits::kLevyNumber, &PlantData::levyNumber),
            textField(limits::kNeighbourhood, &PlantData::neighbourhood),
            textField(limits::kDesignSize, &PlantData::designSize),
            textField(limits::kQmax, &PlantData::qmax),
        };
        // Permit limit fields are named by the plain keys ("BSB-Limit", ...), and the declared
        // limits by "Erklärte_Grenzwerte_1".."_5".
        for (std::size_t i = 0; i < 5; ++i)
            f.push_back(limitField(keyName(limits::kPermitLimits[i]), &PlantData::permitLimits, i));
        for (std::size_t i = 0; i < 5; ++i) {
            f.push_back(limitField(numbered(limits::kDeclaredLimitPrefix, static_cast<int>(i) + 1),
                                   &PlantData::declaredLimits, i));
        }
        f.push_back(textField(limits::kNightInflow, &PlantData::nightInflow));
        // The 0..2 range matches the reset in LoadPlantData.
        f.push_back(numberField(limits::kDryWeatherDays, &PlantData::dryWeatherDays, 0, 2));
        // Only "0" or "1" after trimming are accepted; text such as "true" is refused.
        f.push_back({keyName(limits::kCountInSummer),
                     [](const PlantData& d) { return d.countInSummer ? QStringLiteral("1") : QStringLiteral("0"); },
                     [](PlantData& d, const QString& v) {
                         if (v.trimmed() != QLatin1String("0") && v.trimmed() != QLatin1String("1")) return false;
                         d.countInSummer = v.trimmed() == QLatin1String("1");
                         return true;
                     }});
        f.push_back(numberField(limits::kSummerStart, &PlantData::summerStart, 1, 12));
        f.push_back(numberField(limits::kSummerEnd, &PlantData::summerEnd, 1, 12));
        f.push_back(numberField(limits::kTemperatureIndex, &PlantData::temperatureIndex, 1, 250));
        f.push_back(textField(limits::kTemperatureThreshold, &PlantData::temperatureThreshold));
        return f;
    }();
    return fields;
}

QString temperatureParameterLabel(const ParameterTable& definitions, int index) {
    const int pos = definitions.IndexToPosition(index);
    // An IndexToPosition result of 0 or 1 is shown as missing; only positions from 2 are labelled
    // by their parameter name.
    if (pos <= 1) return QStringLiteral("NICHT VORHANDEN !");
    return QStringLiteral("(") + definitions.position(pos).name + QStringLiteral(")");
}

bool LoadPlantData(ServerContext& ctx, const QString& plantDir, const QString& plantDirName, PlantData& data) {
    // A missing directory shows the message and returns false with data untouched.
    if (!QFileInfo(plantDir).isDir()) {
        ctx.ui.showMessage(QStringLiteral("Achtung ! Das Verzeichnis für Anlage ") + plantDirName +
                           QStringLiteral(" ist fehlerhaft. (1)"));
        return false;
    }
    LimitsIni ini(plantDir);
    data.name = ini.read(limits::kPartName);
    data.street = ini.read(limits::kStreet);
    data.postCode = ini.read(limits::kPostCode);
    data.town = ini.read(limits::kTown);
    data.phone = ini.read(limits::kPhone);
    data.mail = ini.read(limits::kMail);
    data.inhabitants = ini.read(limits::kInhabitants);
    data.levyNumber = ini.read(limits::kLevyNumber);
    data.neighbourhood = ini.read(limits::kNeighbourhood);
    data.designSize = ini.read(limits::kDesignSize);
    data.qmax = ini.read(limits::kQmax);
    data.nightInflow = ini.read(limits::kNightInflow);
    data.dryWeatherDays = ini.readInteger(limits::kDryWeatherDays);
    // An out-of-range value is reset to 0, the same as the key's fallback.
    if (data.dryWeatherDays < 0 || data.dryWeatherDays > 2) data.dryWeatherDays = 0;
    data.countInSummer = ini.readBool(limits::kCountInSummer);
    data.summerStart = ini.readInteger(limits::kSummerStart);
    data.summerEnd = ini.readInteger(limits::kSummerEnd);
    // A month outside 1..12 becomes 0, unlike the fallbacks 5 and 10 used when a key is absent.
    if (data.summerStart < 1 || data.summerStart > 12) data.summerStart = 0;
    if (data.summerEnd < 1 || data.summerEnd > 12) data.summerEnd = 0;
    data.temperatureIndex = ini.readInteger(limits::kTemperatureIndex);
    data.temperatureThreshold = ini.read(limits::kTemperatureThreshold);

    // Permit limits: phosphorus first (with the older form in tenths), then N, NH4, BSB, CSB.
    constexpr int kOrder[] = {4, 2, 3, 0, 1};
    // kOrder indexes kPermitLimits: 4=P, 2=NGes, 3=NH4, 0=BSB, 1=CSB. The first non-numeric value
    // is logged once and stops the loop, so that limit and every later one in this order keep
    // their previous data.
    for (const int i : kOrder) {
        QString value = ini.read(limits::kPermitLimits[static_cast<std::size_t>(i)]);
        if (!isNumber(value)) {
            ctx.log.LogLine(QStringLiteral("Fehler beim Lesen der P/N/BSB/CSB Grenzwerte (.ini-Datei) !"));
            break;
        }
        // An absent or exactly "9999" P-Limit is replaced from the tenths key and written back: 15
        // gives 1.5 and is stored as "1,5", while the tenths fallback 99999 gives 9999.9, capped
        // to 9999.
        if (i == 4 && value == QLatin1String(limits::kNoLimit)) {
            value = fromTenths(ini.readInteger(limits::kLimitPhosphorusTenths));
            ini.write(limits::kLimitPhosphorus, value);
        }
        data.permitLimits[static_cast<std::size_t>(i)] = value;
    }
    // Declared limits are read with the fallback "9999" and are not checked for being numeric
    // here.
    for (int i = 1; i <= 5; ++i) {
        data.declaredLimits[static_cast<std::size_t>(i - 1)] = ini.ini().readString(
            kLimitsSection, numbered(limits::kDeclaredLimitPrefix, i), QString::fromLatin1(limits::kNoLimit));
    }
    // The flush runs even when nothing was written; a failure is only logged, and the result stays
    // true.
    if (!ini.flush()) ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von ") + ini.path());
    return true;
}

bool SavePlantData(ServerContext& ctx, const QString& plantDir, PlantData& data, const ParameterTable& definitions) {
    auto refuse = [&](const char* text) {
        ctx.ui.showMessage(QString::fromUtf8(text));
        return false;
    };
    // The first failing check shows its message and returns false before LIMITS.INI is opened.
    if (!isNumber(data.nightInflow) || !isNumber(data.temperatureThreshold)) {
        return refuse("Fehlerhafter Wert für Nachtzufluß o. Zulauf-Temperatur ! Dezimaltrenner ?");
    }
    // Start after end is refused; both set to 0 by LoadPlantData passes.
    if (data.summerEnd < data.summerStart) return refuse("Falscher Zeitraum für Ablaufwerte !");
    // With summer counting off, the temperature parameter must have a position; otherwise
    // countInSummer is set back to true in the caller's data before refusing.
    if (!data.countInSummer && definitions.IndexToPosition(data.temperatureIndex) == 0) {
        data.countInSummer = true;
        return refuse("Fehlerhafter Index für <Temperatur Zulauf Biologie> !");
    }
    // The fallback "nicht angegeben" fails this check, so the field must be filled before saving.
    if (!isPositiveWholeNumber(data.inhabitants)) return refuse("Einwohnerzahl fehlerhaft !");
    if (!isPositiveWholeNumber(data.designSize)) return refuse("Ausbaugrösse fehlerhaft !");
    // These checks see the text as entered; the comma conversion happens only in the loop below.
    for (const QString& limit : data.permitLimits) {
        if (!isNumber(limit)) return refuse("Fehlerhafte Grenzwerte (BSB/CSB/N/P) ! Dezimaltrenner ?");
    }

    LimitsIni ini(plantDir);
    // Keys are written one by one as the checks pass; a later failure keeps them.
    auto finish = [&](bool ok) {
        if (!ini.flush()) ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von ") + ini.path());
        return ok;
    };
    // Declared limits are written one at a time: if the third is invalid, "Erklärte_Grenzwerte_1"
    // and "_2" are already set and are flushed by finish(false).
    for (int i = 1; i <= 5; ++i) {
        const QString value = withDecimalComma(data.declaredLimits[static_cast<std::size_t>(i - 1)]);
        if (!isNumber(value)) {
            refuse("Fehlerhafte erklärte Grenzwerte ! Dezimaltrenner ?");
            return finish(false);
        }
        ini.ini().writeString(kLimitsSection, numbered(limits::kDeclaredLimitPrefix, i), value);
    }
    for (int i = 1; i <= 5; ++i) {
        // The dot becomes a comma only in this numbered copy; the plain keys below get
        // data.permitLimits exactly as entered.
        const QString value = withDecimalComma(data.permitLimits[static_cast<std::size_t>(i - 1)]);
        if (!isNumber(value)) {
            refuse("Fehlerhafte Bescheidsgrenzwerte ! Dezimaltrenner ?");
            return finish(false);
        }
        ini.ini().writeString(kLimitsSection, numbered(limits::kPermitLimitPrefix, i), value);
    }
    // The plain limit keys are written in the order P, NGes, NH4, BSB, CSB.
    ini.write(limits::kLimitPhosphorus, data.permitLimits[4]);
    ini.write(limits::kLimitNitrogen, data.permitLimits[2]);
    ini.write(limits::kLimitAmmonium, data.permitLimits[3]);
    ini.write(limits::kLimitBod, data.permitLimits[0]);
    ini.write(limits::kLimitCod, data.permitLimits[1]);
    ini.writeInteger(limits::kSummerStart, data.summerStart);
    ini.writeInteger(limits::kSummerEnd, data.summerEnd);
    ini.writeBool(limits::kCountInSummer, data.countInSummer);
    ini.write(limits::kTemperatureThreshold, data.temperatureThreshold);
    ini.writeInteger(limits::kTemperatureIndex, data.temperatureIndex);
    ini.write(limits::kInhabitants, data.inhabitants);
    ini.write(limits::kPartName, data.name);
    ini.write(limits::kDesignSize, data.designSize);
    ini.write(limits::kLevyNumber, data.levyNumber);
    ini.write(limits::kQmax, data.qmax);
    ini.write(limits::kNeighbourhood, data.neighbourhood);
    ini.write(limits::kStreet, data.street);
    ini.write(limits::kPostCode, data.postCode);
    ini.write(limits::kTown, data.town);
    ini.write(limits::kPhone, data.phone);
    ini.write(limits::kMail, data.mail);
    ini.write(limits::kNightInflow, data.nightInflow);
    ini.writeInteger(limits::kDryWeatherDays, data.dryWeatherDays);
    return finish(true);
}

namespace {

// The three signatories: title, its default, and the key of the name before the names
// were numbered (the default of NameN).
struct Signatory {
    // The role used when the numbered role key has no value.
    const char* roleDefault;
    // The unnumbered key whose value is the fallback for this signatory's numbered name.
    const serverini::Key& oldName;
};
// Entry i describes signatory i+1 in the numbered keys.
const Signatory kSignatories[] = {
    {"Betriebsleiter", serverini::kOldOperationsManager},
    {"Gewässerschutzbeauftragter", serverini::kOldWaterProtection},
    {"Dienstvorgesetzter", serverini::kOldSuperior},
};

}  // namespace

GeneralInfo LoadGeneralInfo(ServerContext& ctx) {
    using namespace serverini;
    ServerIni ini(ctx.config);
    GeneralInfo info;
    // Each name falls back to its older key and is written back, so the numbered key is filled
    // from then on.
    for (int i = 0; i < 3; ++i) {
        const Signatory& s = kSignatories[i];
        const auto at = static_cast<std::size_t>(i);
        info.roles[at] = ini.read(kSignatoryRole, i + 1, QString::fromUtf8(s.roleDefault));
        info.names[at] = ini.read(kSignatoryName, i + 1, ini.read(s.oldName));
        ini.write(kSignatoryName, i + 1, info.names[at]);
    }
    info.mayor = ini.read(kMayor);
    info.district = ini.read(kDistrict);
    // Roles are written back, so their defaults are stored at the first load.
    for (int i = 0; i < 3; ++i) ini.write(kSignatoryRole, i + 1, info.roles[static_cast<std::size_t>(i)]);
    ini.flush(&ctx.log);
    return info;
}

// Roles are not written here; they are stored only by LoadGeneralInfo's write-back.
void SaveGeneralInfo(ServerContext& ctx, const GeneralInfo& info) {
    using namespace serverini;
    ServerIni ini(ctx.config);
    ini.write(kDistrict, info.district);
    ini.write(kMayor, info.mayor);
    for (int i = 0; i < 3; ++i) ini.write(kSignatoryName, i + 1, info.names[static_cast<std::size_t>(i)]);
    ini.flush(&ctx.log);
}

}  // namespace karstell
