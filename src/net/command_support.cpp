#include "net/command_support.h"

#include "app/server_context.h"
#include "base/file_util.h"
#include "diary/diary_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace karstell {

std::optional<int> requestPlant(ServerContext& ctx, const QString& plantField) {
    const int plant = plantNumberFromDirName(plantField);
    if (plant < 0) {
        ctx.log.LogLine(QStringLiteral("Ungültige Anlage im Header : ") + plantField);
        return std::nullopt;
    }
    return plant;
}

QString plantDirectory(const ServerContext& ctx, int plant) {
    return resolveCaseInsensitive(ctx.config.startDir, ctx.config.plantDirName(plant));
}

std::optional<QString> fileInDirectory(ServerContext& ctx, const QString& dir, const QString& name) {
    if (!isPlainFileName(name)) {
        ctx.log.LogLine(QStringLiteral("Ungültiger Dateiname : ") + name);
        return std::nullopt;
    }
    return resolveCaseInsensitive(dir, name);
}

bool isServerOwnFile(const ServerContext& ctx, const QString& path, FileUse use) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const auto is = [&name](const QString& other) { return name.compare(other, Qt::CaseInsensitive) == 0; };
    const bool inBase = QDir(info.absolutePath()) == QDir(ctx.config.startDir);
    // USER.TGB holds the passwords in exactly the form a login sends: whoever could read it
    // could log in as anybody.
    if (inBase && (is(QLatin1String(kSecretsFileName)) || is(QLatin1String(kInstanceLockFileName)) ||
                   is(QStringLiteral("USER.TGB")))) {
        return true;
    }
    if (use == FileUse::Read) return false;
    if (inBase && (is(QFileInfo(ctx.config.configPath).fileName()) || is(QStringLiteral("RECHTE.TGB")))) return true;
    return is(QStringLiteral("DATA32.TGB"));
}

std::optional<FileContent> readWholeFile(const QString& path, qint64 maxSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    FileContent content;
    content.size = file.size();
    if (content.size > maxSize) {
        content.readError = true;
        return content;
    }
    content.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || content.bytes.size() != content.size) {
        content.bytes.clear();
        content.readError = true;
    }
    return content;
}

bool openPlantDiary(const ServerContext& ctx, DiaryFile& file, int plant) {
    const QString exact = joinPath(ctx.config.plantDir(plant), QStringLiteral("DATA32.TGB"));
    if (file.openLogged(exact, 0, false)) return true;
    const QString resolved = DiaryFile::pathForPlant(ctx, ctx.config.plantDirName(plant));
    return resolved != exact && file.openLogged(resolved, 0, false);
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
