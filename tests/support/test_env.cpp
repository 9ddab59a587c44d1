/*
 * Implements the shared test fixtures and file helpers. TestEnv points its ServerConfig at its own
 * temporary directory, sets the manual clock to noon of the chosen day and gives the context the
 * fake workstations. The free helpers build parameter entries and day records, write and read
 * diary files as back-to-back records of data32::kRecordSize bytes, run the project's command-line
 * tools and write or drop files. writeFile and dropFile check with gtest assertions, so a failing
 * open or rename marks the test failed and returns from that helper.
 */
#include "support/test_env.h"

#include "base/file_util.h"
#include "plants/plant_directory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace karstell::test {

// log needs clock and ctx needs config, log, clock and ui, so this relies on those members being
// declared before log and ctx in the class.
TestEnv::TestEnv(int year, int month, int day) : log(clock), ctx(config, log, clock, ui) {
    // The trailing '/' lets path() and configPath simply append a file name.
    config.startDir = temp.path() + '/';
    config.configPath = config.startDir + "karstellserver.ini";
    // d starts at 0, which is what remains if tryEncodeDate does not set it.
    TDateTime d = 0;
    tryEncodeDate(year, month, day, d);
    // The whole part of a TDateTime is the day, so adding 0.5 sets the clock to 12:00 of that day.
    clock.set(d + 0.5);
    // The server date keeps only the day, without the 0.5.
    ctx.run.serverDate = d;
    // Keeping the history is what lets tests check lines with log.contains() and log.history().
    log.keepHistory(true);
    log.setLogDirectory(temp.path());
    ctx.workstations = &stations;
}

QString TestEnv::path(const QString& relative) const { return config.startDir + relative; }

QString TestEnv::makePlantDir(int plant) const { return test::makePlantDir(config.startDir, plant); }

QString makePlantDir(const QString& dataDir, int plant) {
    const QString p = joinPath(dataDir, ServerConfig::plantDirName(plant));
    QDir().mkpath(p);
    return p;
}

ParameterEntry makeParameter(int index, const QString& name, const QString& unit, const QString& formula, int group) {
    ParameterEntry p;
    p.index = index;
    p.group = group;
    p.name = name;
    p.unit = unit;
    p.formula = formula;
    return p;
}

DiaryRecord makeRecord(int year, int month, int day, bool filled) {
    DiaryRecord r;
    TDateTime d = 0;
    tryEncodeDate(year, month, day, d);
    if (filled) {
        // Each index gets a different value, and each later day adds 0.001: at d = 45000 index 7
        // holds 7, and one day later it holds 7.001. Without `filled` the values stay as the
        // record was constructed.
        for (int i = 1; i <= data32::kParameterCount; ++i) r[i] = i + (d - 45000.0) / 1000.0;
    }
    r[data32::kLockIndex] = 0.0;
    r.setDate(day, month, year);
    return r;
}

void writeRecords(const QString& path, const std::vector<DiaryRecord>& records) {
    // The buffer is zero-filled and sized for all records; record i writes its bytes at offset i *
    // kRecordSize.
    QByteArray bytes(static_cast<qsizetype>(records.size() * data32::kRecordSize), '\0');
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].toBytes(reinterpret_cast<unsigned char*>(bytes.data()) + i * data32::kRecordSize);
    }
    writeFile(path, bytes);
}

void writeDiary(const QString& path, int year, int month, int day, int count, bool filled) {
    std::vector<DiaryRecord> records;
    TDateTime d = 0;
    tryEncodeDate(year, month, day, d);
    for (int i = 0; i < count; ++i) {
        int y = 0, m = 0, dd = 0;
        // Adding whole days to d crosses month and year ends, so a run from 31.12.2023 with count
        // 2 gives 31.12.2023 and 01.01.2024.
        decodeDate(d + i, y, m, dd);
        records.push_back(makeRecord(y, m, dd, filled));
    }
    writeRecords(path, records);
}

std::vector<DiaryRecord> readRecords(const QString& path) {
    const QByteArray bytes = readFile(path);
    std::vector<DiaryRecord> out;
    // The loop stops once fewer than kRecordSize bytes remain, so a trailing partial record is
    // ignored; a missing file reads as empty and gives no records.
    for (qsizetype off = 0; off + static_cast<qsizetype>(data32::kRecordSize) <= bytes.size();
         off += static_cast<qsizetype>(data32::kRecordSize)) {
        out.push_back(DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(bytes.constData()) + off));
    }
    return out;
}

ToolRun runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

void writeTemplates(const QString& dir) {
    for (const QString& name : templateFileNames()) {
        // LIMITS.INI gets a bare "[Anlage]" section header; every other template is written empty.
        writeFile(joinPath(dir, name), name == QLatin1String("LIMITS.INI") ? QByteArray("[Anlage]\r\n") : QByteArray());
    }
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

void dropFile(const QString& dir, const QString& name, const QByteArray& content) {
    // The content goes under name + ".part" first; QFile::rename returns false when the target
    // name already exists.
    const QString part = joinPath(dir, name + QStringLiteral(".part"));
    writeFile(part, content);
    ASSERT_TRUE(QFile::rename(part, joinPath(dir, name))) << part.toStdString();
}

bool waitUntilGone(const QString& path, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (QFileInfo::exists(path) && t.elapsed() < timeoutMs) QThread::msleep(20);
    // Checked once more after the loop, so a file that vanishes right at the deadline still counts
    // as gone.
    return !QFileInfo::exists(path);
}

}  // namespace karstell::test
