// A small plant for the acquisition tests: plant 1 with a diary of March 2024 (31 days,
// values i + small day offset), an online directory, and definitions where 12 and 13 are
// online and import values (group 1), 20 is the difference of 12 to the day before and
// 21 is twice 12 (group 2), 30 is defined without a formula (group 0).
#pragma once

#include "diary/diary_record.h"
#include "diary/init_names.h"
#include "diary/parameter_entry.h"
#include "support/test_env.h"

#include <QDir>
#include <QRegularExpression>

#include <vector>

namespace karstell::test {

inline ParameterEntry acquisitionEntry(int index, int group, const QString& formula = {}, std::uint8_t origin = 0) {
    ParameterEntry e =
        makeParameter(index, QStringLiteral("Wert %1").arg(index), QStringLiteral("mg/l"), formula, group);
    e.origin = origin;
    return e;
}

inline void writeAcquisitionDefinitions(const QString& plantDir) {
    const std::uint8_t both = xnam32::kOnlineBit | xnam32::kImportBit;
    writeFile(plantDir + "/XNAM32.TGB",
              encodeParameterFile({acquisitionEntry(12, 1, {}, both), acquisitionEntry(13, 1, {}, both),
                                   acquisitionEntry(20, 2, QStringLiteral("D00012")),
                                   acquisitionEntry(21, 2, QStringLiteral("W00012*2")), acquisitionEntry(30, 0)}));
}

// Log lines without the time stamp.
inline QStringList logTexts(const ServerLog& log) {
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}, \\d{2}:\\d{2}:\\d{2} > "));
    QStringList out;
    for (QString line : log.history()) out << line.remove(stamp);
    return out;
}

class AcquisitionPlant {
public:
    AcquisitionPlant() {
        plantDir = env.makePlantDir(1);
        onlineDir = plantDir + "/ONLINE";
        QDir().mkpath(onlineDir);
        env.config.onlineCount = 1;
        env.config.onlineDirs = {onlineDir};
        env.ctx.run.onlineAcquisition = true;
        writeDiary(diaryPath(), 2024, 3, 1, 31);
        writeAcquisitionDefinitions(plantDir);
        Init_Names(env.ctx, env.params, QStringLiteral("@_ANL1"));
    }

    QString diaryPath() const { return plantDir + "/DATA32.TGB"; }
    // Day of March 2024 as stored.
    DiaryRecord day(int d) const { return readRecords(diaryPath()).at(static_cast<std::size_t>(d - 1)); }
    QString online(const QString& name) const { return onlineDir + '/' + name; }
    QStringList onlineFiles() const { return QDir(onlineDir).entryList(QDir::Files, QDir::Name); }
    int logCount(const QString& fragment) const { return static_cast<int>(logTexts(env.log).filter(fragment).size()); }

    TestEnv env;
    QString plantDir;
    QString onlineDir;
};

}  // namespace karstell::test
