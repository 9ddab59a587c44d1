// File helpers shared by all subsystems.
#pragma once

#include <QByteArray>
#include <QString>

namespace karstell {

// Permissions of files the server creates: never an execute bit; the secrets (passwords,
// keys) readable by the server's user only.
inline constexpr unsigned kSharedFileMode = 0640;
inline constexpr unsigned kPrivateFileMode = 0600;

// Writes the whole content to a new temporary file in the same directory (`mode`), syncs
// it, renames it over `path` and syncs the directory, so readers see either the old or the
// new file, never a torn one, and the new one survives a power failure. A symbolic link at
// `path` is replaced itself, never written through; a directory there is not replaced.
// False with `error` also when the new file is in place but its directory could not be
// synced (a failing disk): the new content is then not safe yet.
bool writeFileAtomic(const QString& path, const QByteArray& content, QString* error = nullptr,
                     unsigned mode = kSharedFileMode);

// Like writeFileAtomic, but a regular file that already holds exactly this content is left
// alone (no write, no sync): for files rewritten often with mostly the same content.
bool writeFileIfChanged(const QString& path, const QByteArray& content, QString* error = nullptr,
                        unsigned mode = kSharedFileMode);

// The streaming form of writeFileAtomic, for files too large to build in memory: the
// content goes to a temporary file beside `target` (piece by piece through write(), or by
// a library that writes a file by name into temporaryPath()); commit() syncs it, renames it
// over the target (a link there is replaced itself) and syncs the directory. Until then the
// target is untouched, and a writer destroyed without commit() removes the temporary file.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& target, unsigned mode = kSharedFileMode);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file. False (with the reason) when the target is a directory
    // or nothing can be created beside it.
    bool open(QString* error = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    bool write(const QByteArray& bytes, QString* error = nullptr);
    QString temporaryPath() const;
    // Puts the content in place. False (the temporary file removed, the target unchanged)
    // when it cannot be synced or renamed.
    bool commit(QString* error = nullptr);
    void discard();

private:
    QByteArray target_;
    QByteArray temp_;
    unsigned mode_;
    int fd_ = -1;
};

// How a copy treats the target.
struct CopyOptions {
    // An existing target is left alone (the result is TargetExists).
    bool keepExisting = false;
};
// CannotOpen: the source (or a regular file of it) or the new file could not be opened;
// Failed: reading, writing or putting the copy in place failed (the target is unchanged).
enum class CopyResult { Copied, TargetExists, CannotOpen, Failed };

// Copies the regular file `source` (never a pipe or device) to `target` through a
// temporary file beside the target that is synced and renamed, so a reader never sees half
// a copy and a copy that was reported survives a power failure. New files get mode 0640.
// A copy in place whose directory could not be synced is Failed.
CopyResult copyFile(const QString& source, const QString& target, CopyOptions options = {}, QString* error = nullptr);

// Renames `from` to `to` as QFile::rename does (an existing `to` is never replaced) and
// syncs the directories involved, so the new name survives a power failure. False when
// nothing was renamed. A rename whose directory could not be synced is done all the same;
// `synced` (when given) tells whether it is safe on disk.
bool renameFile(const QString& from, const QString& to, bool* synced = nullptr);

// Creates the directory `path` (one level) and syncs its parent, so it survives a power
// failure together with what is written into it. False when it could not be created or
// its parent not synced.
bool makeDirectory(const QString& path);

// `dir` + "/" + `name`, or the existing entry of `dir` whose name matches `name` without
// regard to case when the exact name does not exist (installations come from a
// case-insensitive file system). When nothing matches, the exact join is returned.
QString resolveCaseInsensitive(const QString& dir, const QString& name);

// True for a plain file name as workstations may name one: not empty, no control
// character, none of \ / : * ? " < > |, not ending in a dot or blank, not only dots.
bool isPlainFileName(const QString& name);

// Plant directory names as they arrive from workstations: "@_ANL0" .. "@_ANL99" without
// leading zeros. Returns the plant number or -1.
int plantNumberFromDirName(const QString& name);

// Joins a directory and a name with exactly one '/'.
QString joinPath(const QString& dir, const QString& name);

}  // namespace karstell
