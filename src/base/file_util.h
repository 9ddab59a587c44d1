// File helpers shared by all subsystems.
#pragma once

#include <QByteArray>
#include <QString>

namespace karstell {

// Writes the whole content to a temporary file in the same directory and renames it over
// `path`, so readers see either the old or the new file, never a torn one.
bool writeFileAtomic(const QString& path, const QByteArray& content, QString* error = nullptr);

// Like writeFileAtomic, but a file that already holds exactly this content is left alone
// (no write, no sync): for files rewritten often with mostly the same content.
bool writeFileIfChanged(const QString& path, const QByteArray& content, QString* error = nullptr);

// `dir` + "/" + `name`, or the existing entry of `dir` whose name matches `name` without
// regard to case when the exact name does not exist (installations come from a
// case-insensitive file system). When nothing matches, the exact join is returned.
QString resolveCaseInsensitive(const QString& dir, const QString& name);

// True for a plain file name: not empty, no '/' or '\\', not "." or "..", no NUL, no drive
// prefix such as "C:".
bool isPlainFileName(const QString& name);

// Plant directory names as they arrive from workstations: "@_ANL0" .. "@_ANL99" without
// leading zeros. Returns the plant number or -1.
int plantNumberFromDirName(const QString& name);

// Joins a directory and a name with exactly one '/'.
QString joinPath(const QString& dir, const QString& name);

}  // namespace karstell
