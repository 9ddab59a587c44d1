/*
 * Implements LimitsIni as a thin layer over IniFile. Each accessor turns a limits::Key's section,
 * key and fallback from UTF-8 literals into QStrings and forwards them to the matching IniFile
 * call.
 */
#include "plants/limits_ini.h"

#include "base/file_util.h"
#include "base/server_config.h"
#include "base/server_context.h"

namespace karstell {

namespace {

// Every section, key and fallback in the limits table is a UTF-8 literal, and this converts it for
// IniFile.
QString text(const char* s) { return QString::fromUtf8(s); }

}  // namespace

LimitsIni::LimitsIni(const QString& plantDir)
    : ini_(resolveCaseInsensitive(plantDir, QString::fromLatin1(limits::kFileName))) {}

// The plant directory "@_ANL<n>" is resolved under the start directory without regard to case; the
// constructor then looks up LIMITS.INI inside it the same way.
LimitsIni LimitsIni::ofPlant(const ServerContext& ctx, int plant) {
    return LimitsIni(resolveCaseInsensitive(ctx.config.startDir, ServerConfig::plantDirName(plant)));
}

QString LimitsIni::read(const limits::Key& key) const {
    return ini_.readString(text(key.section), text(key.key), text(key.fallback));
}

int LimitsIni::readInteger(const limits::Key& key) const {
    // The fallback text is parsed with QString::toInt, so a text fallback such as "nicht
    // angegeben" gives 0.
    return ini_.readInteger(text(key.section), text(key.key), text(key.fallback).toInt());
}

bool LimitsIni::readBool(const limits::Key& key) const {
    // Any nonzero numeric fallback means true: "1" gives true, while "0" or a non-numeric text
    // gives false.
    return ini_.readBool(text(key.section), text(key.key), text(key.fallback).toInt() != 0);
}

bool LimitsIni::exists(const limits::Key& key) const { return ini_.valueExists(text(key.section), text(key.key)); }

void LimitsIni::write(const limits::Key& key, const QString& value) {
    ini_.writeString(text(key.section), text(key.key), value);
}

void LimitsIni::writeInteger(const limits::Key& key, int value) {
    ini_.writeInteger(text(key.section), text(key.key), value);
}

void LimitsIni::writeBool(const limits::Key& key, bool value) {
    ini_.writeBool(text(key.section), text(key.key), value);
}

}  // namespace karstell
