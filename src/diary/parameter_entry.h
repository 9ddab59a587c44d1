// One XNAM32.TGB entry in memory, its byte coding, and whole-file reading and writing for
// the tools and fixtures. The server's own loading (with its checks and log lines) is
// Init_Names; this is the plain codec underneath.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "diary/parameter_format.h"

namespace karstell {

struct ParameterEntry {
    int index = 0;  // 0..65535 as stored
    int group = 0;  // 0..65535 as stored
    QString name;   // at most 30 characters
    QString unit;   // at most 8
    QString textA, textB, textC;
    double numberA = 0.0, numberB = 0.0, numberC = 0.0, numberD = 0.0;
    std::uint8_t keepByte = 0;  // 1 = KeepOnMissing; any other value = off
    std::uint8_t attribute = 0;
    std::uint8_t origin = 0;  // xnam32::kOnlineBit, xnam32::kImportBit
    QString formula;          // as stored, at most 50 characters

    bool keepOnMissing() const { return keepByte == 1; }
    bool isOnline() const { return (origin & xnam32::kOnlineBit) != 0; }
    bool isImport() const { return (origin & xnam32::kImportBit) != 0; }
};

// Decodes exactly xnam32::kEntrySize bytes. A length byte beyond its field's capacity is
// cut to the capacity.
ParameterEntry decodeParameterEntry(const unsigned char* in);

// Encodes into exactly xnam32::kEntrySize bytes (unread bytes become 0). Index and group
// are cut to 16 bits, texts to their capacity; characters outside Windows-1252 become '?'.
// Returns false when anything had to be cut.
bool encodeParameterEntry(const ParameterEntry& entry, unsigned char* out);

QByteArray encodeParameterFile(const std::vector<ParameterEntry>& entries);

// Reads all entries of a definition file. Fails with a message (English, for the tools)
// when the file cannot be read or its size is not a multiple of 178 bytes.
bool readParameterFile(const QString& path, std::vector<ParameterEntry>& out, QString* error);

}  // namespace karstell
