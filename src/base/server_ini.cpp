/*
 * Maps each serverini key descriptor onto the IniFile. Section, key and fallback are C strings
 * converted from UTF-8. Indexed keys get their number appended to the prefix. Integer and boolean
 * defaults are parsed from the fallback text. Reads pass straight through, and writes reach the
 * disk only through flush.
 */
#include "base/server_ini.h"

#include "base/server_config.h"
#include "base/server_log.h"

namespace karstell {

namespace {

QString text(const char* s) { return QString::fromUtf8(s); }
// Builds the key name of member n: prefix "Anlage" and n = 3 give "Anlage3". n is passed through
// unchecked.
QString indexed(const serverini::IndexedKey& key, int n) { return text(key.prefix) + QString::number(n); }

}  // namespace

ServerIni::ServerIni(const ServerConfig& config) : ini_(config.configPath) {}

QString ServerIni::read(const serverini::Key& key) const { return read(key, text(key.fallback)); }

QString ServerIni::read(const serverini::Key& key, const QString& fallback) const {
    return ini_.readString(text(key.section), text(key.key), fallback);
}

int ServerIni::readInteger(const serverini::Key& key) const {
    // A fallback of "" converts with toInt to 0, so an absent key whose default the caller derives
    // reads as 0.
    return ini_.readInteger(text(key.section), text(key.key), text(key.fallback).toInt());
}

bool ServerIni::readBool(const serverini::Key& key) const {
    // The fallback text is read as a number, so "1" means true and "0" or "" means false.
    return ini_.readBool(text(key.section), text(key.key), text(key.fallback).toInt() != 0);
}

QString ServerIni::read(const serverini::IndexedKey& key, int n) const { return read(key, n, text(key.fallback)); }

QString ServerIni::read(const serverini::IndexedKey& key, int n, const QString& fallback) const {
    return ini_.readString(text(key.section), indexed(key, n), fallback);
}

void ServerIni::write(const serverini::Key& key, const QString& value) {
    ini_.writeString(text(key.section), text(key.key), value);
}

void ServerIni::writeInteger(const serverini::Key& key, int value) {
    ini_.writeInteger(text(key.section), text(key.key), value);
}

void ServerIni::writeBool(const serverini::Key& key, bool value) {
    ini_.writeBool(text(key.section), text(key.key), value);
}

void ServerIni::write(const serverini::IndexedKey& key, int n, const QString& value) {
    ini_.writeString(text(key.section), indexed(key, n), value);
}

bool ServerIni::flush(ServerLog* log) {
    // The log is used only when writing fails; success stays silent.
    if (ini_.flush()) return true;
    if (log) log->LogLine(QStringLiteral("Fehler beim Schreiben von ") + ini_.path());
    return false;
}

}  // namespace karstell
