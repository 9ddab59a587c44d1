/*
 * Builds the ordered list of directories that may hold shipped files and searches it, nearest
 * first, for the templates directory or for a named file. Paths are cleaned before they are
 * compared, so "a/b/" and "a/b" count only once.
 */
#include "app/shipped_files.h"

#include "base/file_util.h"

#include <QDir>
#include <QFileInfo>

namespace karstell {

QStringList shippedDirectories(const QString& programDir, const QString& configuredShareDir) {
    QStringList dirs;
    // Empty entries are dropped, and a duplicate keeps the place of its first occurrence.
    const auto add = [&dirs](const QString& dir) {
        if (dir.isEmpty()) return;
        const QString clean = QDir::cleanPath(dir);
        if (!dirs.contains(clean)) dirs << clean;
    };
    add(programDir);
    // The share directory relative to the program directory, fixed when the program is built.
    add(joinPath(programDir, QStringLiteral(KARSTELL_SHARE_FROM_BIN)));
    add(configuredShareDir);
    return dirs;
}

QStringList shippedDirectories(const QString& programDir) {
    return shippedDirectories(programDir, QStringLiteral(KARSTELL_CONFIGURED_SHARE_DIR));
}

QString findTemplateDirectory(const QStringList& dirs) {
    for (const QString& dir : dirs) {
        const QString candidate = joinPath(dir, QStringLiteral("templates"));
        // Only a directory counts; a file named "templates" is passed over.
        if (QFileInfo(candidate).isDir()) return candidate;
    }
    return {};
}

QString findDirectoryWithFile(const QStringList& dirs, const QString& name) {
    for (const QString& dir : dirs) {
        if (QFileInfo(resolveCaseInsensitive(dir, name)).isFile()) return dir;
    }
    return {};
}

}  // namespace karstell
