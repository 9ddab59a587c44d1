#include "base/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace karstell {

bool writeFileAtomic(const QString& path, const QByteArray& content, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(content) != content.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

bool writeFileIfChanged(const QString& path, const QByteArray& content, QString* error) {
    QFile existing(path);
    if (existing.size() == content.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == content) {
        return true;
    }
    return writeFileAtomic(path, content, error);
}

QString joinPath(const QString& dir, const QString& name) {
    if (dir.isEmpty()) return name;
    if (dir.endsWith('/')) return dir + name;
    return dir + '/' + name;
}

QString resolveCaseInsensitive(const QString& dir, const QString& name) {
    const QString exact = joinPath(dir, name);
    if (QFileInfo::exists(exact)) return exact;
    const QDir d(dir);
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return joinPath(dir, entry);
    }
    return exact;
}

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == "." || name == "..") return false;
    for (QChar c : name) {
        if (c == '/' || c == '\\' || c.unicode() == 0) return false;
    }
    if (name.size() >= 2 && name.at(1) == ':') return false;
    return true;
}

int plantNumberFromDirName(const QString& name) {
    if (!name.startsWith(QLatin1String("@_ANL"), Qt::CaseInsensitive)) return -1;
    const QString digits = name.mid(5);
    if (digits.isEmpty() || digits.size() > 2) return -1;
    for (QChar c : digits) {
        if (c < '0' || c > '9') return -1;
    }
    if (digits.size() == 2 && digits.at(0) == '0') return -1;
    return digits.toInt();
}

}  // namespace karstell
