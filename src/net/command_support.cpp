#include "net/command_support.h"

#include "base/file_util.h"
#include "base/log_text.h"
#include "base/server_context.h"
#include "diary/diary_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace karstell {

std::optional<int> requestPlant(ServerContext& ctx, const QString& plantField) {
    const int plant = plantNumberFromDirName(plantField);
    if (plant < 0) {
        ctx.log.LogLine(QStringLiteral("Ungültige Anlage im Header : ") + logSafe(plantField));
        return std::nullopt;
    }
    return plant;
}

QString plantDirectory(const ServerContext& ctx, int plant) {
    return resolveCaseInsensitive(ctx.config.startDir, ctx.config.plantDirName(plant));
}

std::optional<QString> fileInDirectory(ServerContext& ctx, const QString& dir, const QString& name) {
    if (!isPlainFileName(name)) {
        ctx.log.LogLine(QStringLiteral("Ungültiger Dateiname : ") + logSafe(name));
        return std::nullopt;
    }
    return resolveCaseInsensitive(dir, name);
}

namespace {

// The directory with symbolic links resolved (as given when it does not exist).
QString resolvedDirectory(const QString& dir) {
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// `path` with its directory resolved; its last part need not exist.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    return joinPath(resolvedDirectory(info.absolutePath()), info.fileName());
}

bool matches(const QString& name, const QRegularExpression& pattern) { return pattern.match(name).hasMatch(); }

}  // namespace

bool isServerOwnFile(const ServerContext& ctx, const QString& path, FileUse use) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const auto is = [&name](const QString& other) { return name.compare(other, Qt::CaseInsensitive) == 0; };
    const QString dir = resolvedDirectory(info.absolutePath());
    const bool inBase = dir == resolvedDirectory(ctx.config.startDir);
    // USER.TGB holds the passwords in exactly the form a login sends: whoever could read it
    // could log in as anybody.
    if (inBase && (is(QLatin1String(kSecretsFileName)) || is(QLatin1String(kInstanceLockFileName)) ||
                   is(QStringLiteral("USER.TGB")))) {
        return true;
    }
    if (use == FileUse::Read) return false;

    static const QRegularExpression kLogFile(QStringLiteral("^SERVER_LOG(\\.[0-9]+)?\\.TXT$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kPlantDir(QStringLiteral("^@_ANL[0-9]+$"),
                                              QRegularExpression::CaseInsensitiveOption);
    // The diary, its archives and its journal change only through the day-record commands.
    static const QRegularExpression kDiaryFile(QStringLiteral("^DATA32(_.*)?\\.(TGB|JNL)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (matches(name, kDiaryFile)) return true;
    if (inBase && (is(QFileInfo(ctx.config.configPath).fileName()) || is(QStringLiteral("RECHTE.TGB")) ||
                   is(QLatin1String(kControlSocketFileName)) || matches(name, kLogFile) || matches(name, kPlantDir))) {
        return true;
    }
    // The server's own programs and templates beside it.
    if (QCoreApplication::instance() != nullptr && dir == resolvedDirectory(QCoreApplication::applicationDirPath())) {
        for (const char* own :
             {"karstellserver", "karstell-client", "karstell-data", "karstell-admin", "karstell-sheet", "templates"}) {
            if (is(QLatin1String(own))) return true;
        }
    }
    // The program the operator starts from the menu, and every directory the server works
    // in: a file put in their place would run, or block the backups and the acquisition.
    const QString target = resolvedPath(path);
    QStringList reserved{ctx.config.parameterProgram, ctx.config.backupRoot, ctx.config.tempOnlineDir,
                         ctx.config.ruvalisDir};
    reserved += ctx.config.onlineDirs;
    for (const QString& other : reserved) {
        if (other.isEmpty()) continue;
        QString clean = QDir::cleanPath(QFileInfo(other).absoluteFilePath());
        if (target.compare(resolvedPath(clean), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

std::optional<FileContent> readWholeFile(const QString& path, qint64 maxSize, LinkRule links) {
    const RegularFileRead read = readRegularFile(path, maxSize, links);
    FileContent content;
    content.size = read.size;
    switch (read.status) {
        case FileStatus::Regular:
            content.bytes = read.bytes;
            return content;
        case FileStatus::TooLarge:
        case FileStatus::ReadError:
            content.readError = true;
            return content;
        case FileStatus::Missing:
        case FileStatus::NotRegular:
        case FileStatus::LinkOutside:
            break;
    }
    return std::nullopt;
}

bool openPlantDiary(const ServerContext& ctx, DiaryFile& file, int plant) {
    const QString exact = ctx.config.plantFilePath(plant, u"DATA32.TGB");
    if (file.openForReading(plant, exact)) return true;
    // An installation from a case-insensitive file system: the name found by the last
    // search, before the directories are searched again.
    const QString known = ctx.readHandles.pathOf(plant);
    if (!known.isEmpty() && known != exact && file.openForReading(plant, known)) return true;
    const QString resolved = DiaryFile::pathForPlant(ctx, ctx.config.plantDirName(plant));
    return resolved != exact && resolved != known && file.openForReading(plant, resolved);
}

bool diaryRange(DiaryFile& file, std::int32_t& count, TDateTime& first, TDateTime& last) {
    count = file.recordCount();
    if (count < 1) return false;
    DiaryRecord record;
    if (!file.readRecord(0, record) || !record.date(first)) return false;
    if (!file.readRecord(count - 1, record) || !record.date(last)) return false;
    return true;
}

}  // namespace karstell
