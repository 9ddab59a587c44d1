#include "plants/plant_directory.h"

#include "base/file_util.h"
#include "base/server_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace karstell {
namespace {

struct RequiredCopy {
    const char* normal;
    const char* pumpStation;
    const char* target;
    const char* what;  // for the messages
};

constexpr RequiredCopy kRequired[] = {
    {"XNAM32.TGB", "PNAM32.TGB", "XNAM32.TGB", "Parameterdatei"},
    {"XGRUP.TGB", "PGRUP.TGB", "XGRUP.TGB", "Gruppendatei"},
    {"JPARM32.TGB", "PJPAR32.TGB", "JPARM32.TGB", "Jahresparameterdatei"},
};

constexpr const char* kOptional[] = {"EigenUeb_Bindung.TGB", "EigUebOnline.TXT"};

// A template copy that overwrites the target. 2 = source or target could not be opened,
// 1 = failure while copying, 0 = done (the numbers appear in the operator's message).
int blockCopy(const QString& source, const QString& target) {
    switch (copyFile(source, target)) {
        case CopyResult::Copied:
            return 0;
        case CopyResult::CannotOpen:
            return 2;
        case CopyResult::TargetExists:
        case CopyResult::Failed:
            break;
    }
    return 1;
}

// Copies source to target unless the target exists; logs and returns false on failure.
bool CopyDataFile(ServerContext& ctx, const QString& source, const QString& target) {
    switch (copyFile(source, target, CopyOptions{.keepExisting = true})) {
        case CopyResult::Copied:
            return true;
        case CopyResult::TargetExists:
            ctx.log.LogLine(QStringLiteral("Versuch der Kopie ") + source + QStringLiteral("  ->  ") + target +
                            QStringLiteral(" : Datei existiert schon."));
            return false;
        case CopyResult::CannotOpen:
        case CopyResult::Failed:
            break;
    }
    ctx.log.LogLine(QStringLiteral("Kopie ") + source + QStringLiteral("  ->  ") + target +
                    QStringLiteral(" fehlgeschlagen !"));
    return false;
}

}  // namespace

QStringList templateFileNames() {
    QStringList names;
    for (const RequiredCopy& c : kRequired)
        names << QString::fromLatin1(c.normal) << QString::fromLatin1(c.pumpStation);
    names << QStringLiteral("LIMITS.INI");
    for (const char* name : kOptional) names << QString::fromLatin1(name);
    return names;
}

QString fileNameSafe(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = '_';
    }
    return out;
}

bool CreatePlantDirectory(ServerContext& ctx, const QString& dirName, PlantKind kind) {
    if (!isPlainFileName(dirName)) return false;
    const QString base = ctx.config.startDir;
    // An installation copied from a case-insensitive file system may spell it "@_anl1".
    const QString plantDir = resolveCaseInsensitive(base, dirName);
    const bool pump = kind == PlantKind::PumpingStation;
    const QString limitsTarget = resolveCaseInsensitive(plantDir, QStringLiteral("LIMITS.INI"));
    if (QFileInfo::exists(resolveCaseInsensitive(plantDir, QStringLiteral("DATA32.TGB")))) {
        ctx.ui.showNotice(QStringLiteral(
            "Daten-Basisverzeichnis ist schon vorhanden\r\naber nicht in KARSTELLSERVER.INI eingetragen!"));
        // A plant with data keeps its definitions; only what is missing is added.
        for (const RequiredCopy& c : kRequired) {
            const QString target = resolveCaseInsensitive(plantDir, QString::fromLatin1(c.target));
            if (QFileInfo::exists(target)) continue;
            copyFile(resolveCaseInsensitive(base, QString::fromLatin1(pump ? c.pumpStation : c.normal)), target,
                     CopyOptions{.keepExisting = true});
        }
        if (!QFileInfo::exists(limitsTarget)) {
            CopyDataFile(ctx, resolveCaseInsensitive(base, QStringLiteral("LIMITS.INI")), limitsTarget);
        }
        return true;
    }
    // Synced into the data directory: a new plant's diary must not lose its directory.
    if (!QFileInfo(plantDir).isDir() && !makeDirectory(plantDir)) {
        ctx.ui.showNotice(
            QStringLiteral("Daten-Basisverzeichnis ist schon vorhanden\r\noder kann nicht angelegt werden !"));
    }
    for (const RequiredCopy& c : kRequired) {
        const QString source = resolveCaseInsensitive(base, QString::fromLatin1(pump ? c.pumpStation : c.normal));
        const int result = blockCopy(source, resolveCaseInsensitive(plantDir, QString::fromLatin1(c.target)));
        if (result != 0) {
            ctx.ui.showNotice(QStringLiteral("Fehler beim Kopieren der ") + QString::fromLatin1(c.what) +
                              QStringLiteral("(%1) !").arg(result));
            return false;
        }
    }
    // A directory left over from an earlier attempt may hold the plant's LIMITS.INI already.
    if (!QFileInfo::exists(limitsTarget) &&
        !CopyDataFile(ctx, resolveCaseInsensitive(base, QStringLiteral("LIMITS.INI")), limitsTarget)) {
        ctx.ui.showNotice(QStringLiteral("Fehler beim Kopieren der LIMITS.INI !"));
        return false;
    }
    for (const char* name : kOptional) {
        const QString file = QString::fromLatin1(name);
        const QString target = resolveCaseInsensitive(plantDir, file);
        if (QFileInfo::exists(target)) continue;
        if (!CopyDataFile(ctx, resolveCaseInsensitive(base, file), target)) {
            ctx.ui.showNotice(QStringLiteral("Fehler beim Kopieren der ") + file + QStringLiteral(" !"));
        }
    }
    return true;
}

}  // namespace karstell
