// Shared test fixtures: a temporary data directory with a context around a ManualClock
// and a ScriptedUi, and helpers that write small diary files.
#pragma once

#include "base/server_context.h"
#include "diary/diary_record.h"
#include "diary/parameter_entry.h"
#include "diary/parameter_table.h"
#include "plants/plant_table.h"
#include "users/user_tables.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace karstell::test {

// The day y-m-d as TDateTime (0 when the date does not exist).
inline TDateTime dateOf(int y, int m, int d) {
    TDateTime t = 0;
    tryEncodeDate(y, m, d, t);
    return t;
}

// The workstations as a test wants them: no connection and no effect unless set.
class FakeWorkstations : public Workstations {
public:
    int count() const override { return onCount ? onCount() : 0; }
    void broadcast(const QString& text, int kind) override {
        if (onBroadcast) onBroadcast(text, kind);
    }
    void recordNotice(const QString& text, int plant, TDateTime day) override {
        if (onNotice) onNotice(text, plant, day);
    }
    std::function<int()> onCount;
    std::function<void(const QString& text, int kind)> onBroadcast;
    std::function<void(const QString& text, int plant, TDateTime day)> onNotice;
};

class TestEnv {
public:
    // Clock starts at the given day, 12:00.
    explicit TestEnv(int year = 2024, int month = 3, int day = 15);

    QString dir() const { return config.startDir; }
    QString path(const QString& relative) const;
    // Creates "@_ANL<n>" and returns its path.
    QString makePlantDir(int plant) const;

    QTemporaryDir temp;
    ServerConfig config;
    ManualClock clock;
    ScriptedUi ui;
    ServerLog log;
    ServerContext ctx;
    FakeWorkstations stations;
    // The tables of the process.
    ParameterTable params;
    PlantTable plants;
    UserStore users;
};

// Creates "@_ANL<n>" in the data directory and returns its path.
QString makePlantDir(const QString& dataDir, int plant);
// One parameter definition as XNAM32.TGB holds it.
ParameterEntry makeParameter(int index, const QString& name, const QString& unit = {}, const QString& formula = {},
                             int group = 1);

// A day record for the date with value i = base + i for i in 1..249 (or all no-value).
DiaryRecord makeRecord(int year, int month, int day, bool filled = true);
// Writes `count` consecutive days starting at the date.
void writeDiary(const QString& path, int year, int month, int day, int count, bool filled = true);
void writeRecords(const QString& path, const std::vector<DiaryRecord>& records);
std::vector<DiaryRecord> readRecords(const QString& path);
QByteArray readFile(const QString& path);
// Runs a command-line tool of the project (30 s at most) and collects its output.
struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};
ToolRun runTool(const QString& program, const QStringList& args);
// karstell-data with the arguments.
inline ToolRun runData(const QStringList& args) { return runTool(QStringLiteral(KARSTELL_DATA_BIN), args); }
// karstell-admin for the data directory, with the arguments.
inline ToolRun runAdmin(const QString& dataDir, QStringList args) {
    args.prepend(dataDir);
    args.prepend(QStringLiteral("--data-dir"));
    return runTool(QStringLiteral(KARSTELL_ADMIN_BIN), args);
}

// Puts the template files a new plant is made from into the directory (small stand-ins).
void writeTemplates(const QString& dir);
void writeFile(const QString& path, const QByteArray& content);
// Puts a file into the directory as the programs that deliver to the server do: written
// under another name and renamed, so that the server never sees half a file.
void dropFile(const QString& dir, const QString& name, const QByteArray& content);
// Waits until the file is gone; true when it went within the time.
bool waitUntilGone(const QString& path, int timeoutMs = 8000);

}  // namespace karstell::test
