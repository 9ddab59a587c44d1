// Windows-1252 codec: the only place where text crosses between Unicode (inside the
// program) and the code page of the files and the wire.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>

namespace karstell {

// Unicode -> Windows-1252. Characters the code page cannot hold become '?'.
QByteArray toCp1252(const QString& text);
// The same into `out`, which has room for text.size() bytes; returns the bytes written.
qsizetype toCp1252(QStringView text, char* out);

// Windows-1252 -> Unicode. The five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to
// the C1 control with the same number, as Windows does.
QString fromCp1252(const QByteArray& bytes);
QString fromCp1252(std::string_view bytes);

// The lines of a text the way a string list loads a file: CR LF, LF or CR end a line, a
// line break at the very end adds no empty line, and an empty text has no lines.
QStringList splitLines(const QString& text);
// The same for Windows-1252 file content.
QStringList splitTextLines(const QByteArray& content);

// One character, for callers that walk bytes.
char16_t cp1252ToUnicode(unsigned char byte);

}  // namespace karstell
