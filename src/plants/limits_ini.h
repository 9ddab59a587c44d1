// LIMITS.INI, the small INI file in every plant directory: the plant's descriptive data,
// the report settings and per-parameter settings. The workstations receive the whole file
// ("CA"); the server reads and writes the keys below. Every reader and writer names a key
// through this table, so no section or key is spelled twice. The per-parameter sections
// ("AutoWerte", the three formula sections, "Textausgabe") belong to the parameter
// definitions and are read there.
#pragma once

#include "base/ini_file.h"

#include <QString>

#include <array>

namespace karstell {

class ServerContext;

namespace limits {

struct Key {
    const char* section;
    const char* key;
    const char* fallback;  // the value shown or used when the key is absent
};

inline constexpr char kFileName[] = "LIMITS.INI";
inline constexpr char kNotGiven[] = "nicht angegeben";
inline constexpr char kNoLimit[] = "9999";

// [Anlage]
inline constexpr Key kPartName{"Anlage", "Teilanlage", ""};
inline constexpr Key kPumpStation{"Anlage", "Pumpstation", ""};
inline constexpr Key kInhabitants{"Anlage", "Einwohner", kNotGiven};
inline constexpr Key kDesignSize{"Anlage", "Ausbaugroesse", kNotGiven};
inline constexpr Key kLevyNumber{"Anlage", "Abgabenummer", kNotGiven};
inline constexpr Key kQmax{"Anlage", "Qmax", kNotGiven};
inline constexpr Key kNeighbourhood{"Anlage", "Nachbarschaft", kNotGiven};
inline constexpr Key kStreet{"Anlage", "Strasse", "-"};
inline constexpr Key kPostCode{"Anlage", "PLZ", "-"};
inline constexpr Key kTown{"Anlage", "Ort", "-"};
inline constexpr Key kPhone{"Anlage", "Telefon", "-"};
inline constexpr Key kMail{"Anlage", "E-Mail", "-"};
// Date of the last successful manual backup of the plant, in the short date format.
inline constexpr Key kLastBackup{"Anlage", "Sicherung", ""};
// [Programm]: weather code written into value 1 of automatically appended records.
inline constexpr Key kWeatherCode{"Programm", "Wetter", "0"};
// [Monatsbericht]
inline constexpr Key kNightInflow{"Monatsbericht", "Nachtzufluss", "16"};
inline constexpr Key kDryWeatherDays{"Monatsbericht", "Fremdwassertage", "0"};
// [Jahresbericht]
inline constexpr Key kCountInSummer{"Jahresbericht", "UeberZeit", "1"};
inline constexpr Key kSummerStart{"Jahresbericht", "UebStart", "5"};
inline constexpr Key kSummerEnd{"Jahresbericht", "UebEnde", "10"};
inline constexpr Key kTemperatureIndex{"Jahresbericht", "TempIndex", "5"};
inline constexpr Key kTemperatureThreshold{"Jahresbericht", "UeberTemp", "12"};
inline constexpr Key kLimitBod{"Jahresbericht", "BSB-Limit", kNoLimit};
inline constexpr Key kLimitCod{"Jahresbericht", "CSB-Limit", kNoLimit};
inline constexpr Key kLimitNitrogen{"Jahresbericht", "NGes-Limit", kNoLimit};
inline constexpr Key kLimitAmmonium{"Jahresbericht", "NH4-Limit", kNoLimit};
inline constexpr Key kLimitPhosphorus{"Jahresbericht", "P-Limit", kNoLimit};
// Older form of the phosphorus limit in tenths; read only to fill an unset "P-Limit".
inline constexpr Key kLimitPhosphorusTenths{"Jahresbericht", "P-Limit*10", "99999"};
// The five permit limits in the order BSB, CSB, NGes, NH4, P.
inline constexpr std::array<Key, 5> kPermitLimits{kLimitBod, kLimitCod, kLimitNitrogen, kLimitAmmonium,
                                                  kLimitPhosphorus};
// Numbered keys (1..5 in the order BSB, CSB, NGes, NH4, P).
inline constexpr char kLimitsSection[] = "Jahresbericht";
inline constexpr char kPermitLimitPrefix[] = "Bescheidsgrenzwerte_";  // written only
inline constexpr char kDeclaredLimitPrefix[] = "Erklärte_Grenzwerte_";

}  // namespace limits

// A plant's LIMITS.INI, read and written by key.
class LimitsIni {
public:
    // The file of plant directory `plantDir` (absolute path, the file name is looked up
    // without regard to case).
    explicit LimitsIni(const QString& plantDir);
    // The file of plant n ("@_ANL<n>") of the data base directory.
    static LimitsIni ofPlant(const ServerContext& ctx, int plant);

    QString read(const limits::Key& key) const;
    int readInteger(const limits::Key& key) const;
    bool readBool(const limits::Key& key) const;
    bool exists(const limits::Key& key) const;
    void write(const limits::Key& key, const QString& value);
    void writeInteger(const limits::Key& key, int value);
    void writeBool(const limits::Key& key, bool value);
    bool flush() { return ini_.flush(); }
    const QString& path() const { return ini_.path(); }
    // For the numbered keys ("Erklärte_Grenzwerte_<i>", ...).
    IniFile& ini() { return ini_; }

private:
    IniFile ini_;
};

}  // namespace karstell
