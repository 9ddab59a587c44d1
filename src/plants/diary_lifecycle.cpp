/*
 * Creates, extends, archives and checks each plant's diary of day records. LoadPlantList reads the
 * plant names from the server ini, then walks the plants from the highest number down. For each it
 * refreshes the name from the plant's limits ini, loads the value definitions and calls
 * EnsureDiaryFile. That creates a missing or empty diary from 1 January of the server year, then
 * CompleteDiaryFile appends fill records up to the server date and writes two archive copies.
 * CheckDiaryFile separately rewrites any record whose date does not follow its predecessor's by
 * one day.
 */
#include "plants/diary_lifecycle.h"

#include "base/file_util.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "base/server_ini.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"
#include "plants/limits_ini.h"
#include "plants/plant_directory.h"
#include "plants/plant_table.h"

#include <QDir>
#include <QFileInfo>

namespace karstell {
namespace {

QString plantDirName(int plant) { return ServerConfig::plantDirName(plant); }

QString diaryPath(const ServerContext& ctx, int plant) { return DiaryFile::pathForPlant(ctx, plantDirName(plant)); }

// No zero padding: day 1, month 3, year 2024 gives "1.3.2024".
QString dmy(int day, int month, int year) { return QStringLiteral("%1.%2.%3").arg(day).arg(month).arg(year); }

QString dmy(TDateTime date) {
    int y = 0, m = 0, d = 0;
    decodeDate(date, y, m, d);
    return dmy(d, m, y);
}

// Serializes one record into a zero-filled buffer of exactly kRecordSize bytes, ready to be
// appended to a raw diary block.
QByteArray recordBytes(const DiaryRecord& record) {
    QByteArray bytes(static_cast<qsizetype>(data32::kRecordSize), '\0');
    record.toBytes(reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

}  // namespace

void LoadPlantList(ServerContext& ctx, PlantTable& plants, ParameterTable& params, const DefinitionsLoaded& loaded) {
    // The workstations' read handles start afresh with every plant list (at start, at the
    // day change, after the plants dialog): none is kept for a plant no longer listed.
    ctx.readHandles.clear();
    {
        ServerIni ini(ctx.config);
        // The archive directory defaults to the start directory and is written back, so the ini
        // always holds the key after a load.
        QString archive = ini.read(serverini::kArchiveDirectory, ctx.config.startDir);
        ini.write(serverini::kArchiveDirectory, archive);
        plants.archiveDirectory = archive;
        plants.names.clear();
        plants.count = 0;
        // The first empty name ends the list: with names for 1, 2 and 4 but none for 3, count is 2
        // and plant 4 is never loaded.
        for (int i = 1; i <= PlantTable::kMaxPlants; ++i) {
            const QString name = ini.read(serverini::kPlantName, i);
            if (name.isEmpty()) break;
            plants.names << name;
            plants.count = i;
        }
    }
    plants.notifyNamesLoaded();
    // Without plant 1 nothing is loaded at all: no definitions, no diaries.
    if (plants.count < 1) {
        ctx.log.LogLine(QStringLiteral("Fehler : Basisanlage ist nicht eingetragen !"));
        return;
    }
    FlagGuard busy(ctx.flags.dataManagement);
    // Plant 1 is handled last, so currentDirName ends as plant 1's directory.
    for (int n = plants.count; n >= 1; --n) {
        const QString dir = plantDirName(n);
        plants.currentDirName = dir;
        QString part;
        PlantKind kind = PlantKind::TreatmentPlant;
        // Part name and pumping-station kind come only from an existing plant directory; otherwise
        // the plant stays a treatment plant with its ini name.
        if (QFileInfo(resolveCaseInsensitive(ctx.config.startDir, dir)).isDir()) {
            // A pumping station has no annual report group.
            const LimitsIni ini = LimitsIni::ofPlant(ctx, n);
            part = ini.read(limits::kPartName);
            if (ini.readBool(limits::kPumpStation)) kind = PlantKind::PumpingStation;
        } else {
            ctx.log.LogLine(QStringLiteral("Achtung ! Das Verzeichnis für Anlage ") + QString::number(n) +
                            QStringLiteral(" ist fehlerhaft. (3)"));
        }
        QString name;
        {
            ServerIni ini(ctx.config);
            // A non-empty part name from the limits ini replaces the name stored in the server
            // ini.
            if (!part.isEmpty()) {
                ini.write(serverini::kPlantName, n, part);
                name = part;
            } else {
                name = ini.read(serverini::kPlantName, n);
            }
            // A failed flush stops the whole load: the lower-numbered plants still to come get no
            // name, definitions or diary.
            if (!ini.flush(&ctx.log)) return;
        }
        ctx.log.LogLine(QStringLiteral("Anlage") + QString::number(n) + QStringLiteral(" : ") + name);
        // Entries are indexed by plant number itself, and the stored name is cut to kNameLength
        // characters.
        plants.entries[static_cast<std::size_t>(n)].name = name.left(PlantTable::kNameLength);
        // The loaded callback fires only when Init_Names succeeds, but the diary is ensured either
        // way.
        if (Init_Names(ctx, params, dir, kind) && loaded) loaded(dir);
        EnsureDiaryFile(ctx, plants, params, n, kind);
    }
}

void EnsureDiaryFile(ServerContext& ctx, PlantTable& plants, const ParameterTable& params, int plant, PlantKind kind) {
    {
        FlagGuard busy(ctx.flags.dataManagement);
        const QString path = diaryPath(ctx, plant);
        // A link counts as there even when it leads nowhere: it is never replaced.
        const bool exists = pathEntryExists(path);
        DiaryFile diary(ctx);
        const bool opened = diary.open(path, false);
        if (exists && !opened) {
            // Never re-create a diary that is there but cannot be opened: it holds data.
            ctx.log.LogLine(
                QStringLiteral("Fehler ! ") + path +
                QStringLiteral(" ist vorhanden, kann aber nicht geöffnet werden. Die Datei bleibt unverändert !"));
            return;
        }
        // A diary that is absent, or that opened with zero records, is rebuilt from scratch.
        if (!opened || diary.recordCount() == 0) {
            diary.close();
            const QString dirName = plantDirName(plant);
            if (!QFileInfo(resolveCaseInsensitive(ctx.config.startDir, dirName)).isDir()) {
                ctx.log.LogLine(QStringLiteral("Anlagenverzeichnis ") + dirName + QStringLiteral(" wird neu erzeugt."));
                CreatePlantDirectory(ctx, dirName, kind);
            }
            int ty = 0, tm = 0, td = 0;
            decodeDate(ctx.run.serverDate, ty, tm, td);
            ctx.log.LogLine(QStringLiteral("Die Tagebuchdatei ist noch nicht vorhanden und wird ab dem 1.1.") +
                            QString::number(ty) + QStringLiteral(" neu erzeugt."));
            // The pump-station switch is off again before the diary is made: every plant
            // starts with value 1 = 0.0.
            DiaryRecord blank;
            blank[1] = 0.0;
            QByteArray content;
            // Starts at 31.12 of the previous year so the first NextDay gives 1.1. With a server
            // date of 3.1.2024 the do-while writes 1.1, 2.1 and 3.1, three records; the loop
            // writes at least one record and stops at 400 at most.
            int d = 31, m = 12, y = ty - 1;
            do {
                NextDay(d, m, y);
                blank.setDate(d, m, y);
                content += recordBytes(blank);
            } while (!(d == td && m == tm && y == ty) &&
                     content.size() < 400 * static_cast<qsizetype>(data32::kRecordSize));
            // Written whole under a temporary name: a diary is either complete or absent.
            const QString target =
                exists ? path
                       : joinPath(resolveCaseInsensitive(ctx.config.startDir, dirName), QStringLiteral("DATA32.TGB"));
            QString error;
            const bool written = writeFileAtomic(target, content, &error);
            // Whatever was read under that name before is not read again.
            ctx.readHandles.drop(plant);
            // On failure CompleteDiaryFile is not reached, so no fill and no archive copies.
            if (!written) {
                ctx.ui.showNotice(QStringLiteral("Fehler bei Zugriff auf ") + target);
                return;
            }
        }
    }
    CompleteDiaryFile(ctx, plants, params, plant);
}

void CompleteDiaryFile(ServerContext& ctx, PlantTable& plants, const ParameterTable& params, int plant) {
    const QString path = diaryPath(ctx, plant);
    FlagGuard busy(ctx.flags.dataManagement);
    // Read before the diary is opened; it becomes value 1 of every appended record.
    const int weatherCode = LimitsIni::ofPlant(ctx, plant).readInteger(limits::kWeatherCode);
    DiaryFile diary(ctx);
    if (!diary.open(path, false) || diary.recordCount() < 1) {
        ctx.log.LogLine(QStringLiteral("Fehler ! ") + path + QStringLiteral(" ist nicht vorhanden !"));
        return;
    }
    PlantEntry& entry = plants.entries[static_cast<std::size_t>(plant)];
    DiaryRecord first, last;
    int count = diary.recordCount();
    // Only the first and last records are read: the first gives firstDate, the last gives the
    // values and date to continue from.
    if (!diary.readRecord(0, first) || !diary.readRecord(count - 1, last)) {
        ctx.ui.showNotice(QStringLiteral("Fehler bei Zugriff auf ") + path);
        return;
    }
    TDateTime firstDate = 0;
    // An undecodable first date leaves the entry's previous firstDate in place.
    if (first.date(firstDate)) entry.firstDate = firstDate;

    // Auto values only from this plant's own definitions (a plant whose XNAM32.TGB could
    // not be loaded leaves the previous plant's table in place).
    const bool ownDefinitions = params.plantDirName() == plantDirName(plant);
    DiaryRecord fill;
    // Values up to kLockIndex that the plant's definitions mark as automatic carry the last
    // record's value forward; every other value is kNoValue.
    for (int i = 1; i <= data32::kValueCount; ++i) {
        fill[i] = (ownDefinitions && i <= data32::kLockIndex && params.autoValue(i)) ? last[i] : data32::kNoValue;
    }
    // The pump-station switch is off at every load: every plant gets the weather code.
    fill[1] = weatherCode;

    int ld = 0, lm = 0, ly = 0;
    last.storedDate(ld, lm, ly);
    TDateTime lastDate = 0;
    const TDateTime today = ctx.run.serverDate;
    // An undecodable last date stops here: nothing is appended or archived, and the entry's
    // lastDate and recordCount stay as they were.
    if (!tryEncodeDate(ly, lm, ld, lastDate)) {
        ctx.log.LogLine(
            QStringLiteral("Fehler ! Datenbank muss repariert werden !\r\nMenüpunkt <Tagebuch> <Datenbank beim Start "
                           "prüfen> muss zur Reparatur eingeschaltet sein !"));
        ctx.log.LogLine(QStringLiteral(
            "Nach der Reparatur bitte Datenserver neu starten, um die fehlenden Datensätze nachzutragen!"));
        ctx.ui.showNotice(
            QStringLiteral("Fehler ! Datenbank muss repariert werden !\r\nMenüpunkt <Tagebuch> <Datenbank beim Start "
                           "prüfen>\r\nmuss zur Reparatur eingeschaltet sein !"));
        ctx.ui.showNotice(QStringLiteral(
            "Nach der Reparatur bitte Datenserver neu starten,\r\num die fehlenden Datensätze nachzutragen!"));
        return;
    }
    if (today - lastDate > 0) {
        int ty = 0, tm = 0, td = 0;
        decodeDate(today, ty, tm, td);
        ctx.log.LogLine(QStringLiteral("Datensätze vom ") + dmy(ld, lm, ly) + QStringLiteral(" bis zum ") +
                        dmy(td, tm, ty) + QStringLiteral(" werden automatisch nachgetragen. Wettercode=") +
                        QString::number(weatherCode));
        QByteArray content;
        // Whole days, truncated. With a last record of 28.2.2024 and a server date of 3.3.2024
        // this is 4, for 29.2, 1.3, 2.3 and 3.3.
        const int missing = static_cast<int>(today - lastDate);
        // Refused before anything is written, so the diary never partly grows past kMaxRecords.
        if (count + missing > data32::kMaxRecords) {
            ctx.log.LogLine(QStringLiteral("Fehler ! ") + path + QStringLiteral(" kann nicht über ") +
                            QString::number(data32::kMaxRecords) + QStringLiteral(" Datensätze hinaus wachsen !"));
            return;
        }
        content.reserve(static_cast<qsizetype>(missing) * static_cast<qsizetype>(data32::kRecordSize));
        // NextDay advances ld/lm/ly in place, so after the loop they hold the date of the last
        // appended record.
        for (int i = 0; i < missing; ++i) {
            NextDay(ld, lm, ly);
            fill.setDate(ld, lm, ly);
            content += recordBytes(fill);
        }
        // Appends at index count. Only on success does lastDate move to the last appended day; on
        // failure it stays at the old last record.
        if (diary.writeRaw(count, content)) {
            tryEncodeDate(ly, lm, ld, lastDate);
        } else {
            ctx.ui.showNotice(QStringLiteral("Fehler bei Zugriff auf ") + path);
        }
    }
    entry.lastDate = lastDate;
    // Re-read so the entry counts the appended records too.
    count = diary.recordCount();
    entry.recordCount = count;
    ctx.log.LogLine(path + QStringLiteral(" : ") + QString::number(count) + QStringLiteral(" Datensätze."));
    ctx.log.LogLine(QStringLiteral("Daten vom ") + dmy(entry.firstDate) + QStringLiteral(" bis zum ") + dmy(lastDate));
    ctx.log.LogLine(QStringLiteral("Datenauslagerung für ") + plantDirName(plant) + QStringLiteral(" ...."));
    // The year copy is written before the week copy; both read from the diary as just completed.
    ArchiveRecentRecords(ctx, plants, diary, 365, plant);
    ArchiveRecentRecords(ctx, plants, diary, 7, plant);
}

void ArchiveRecentRecords(ServerContext& ctx, const PlantTable& plants, DiaryFile& diary, int days, int plant) {
    const int count = diary.recordCount();
    // Covers records start..count counted from 1, which is days + 1 records. With count 400 and
    // days 365, start is 35 and 366 records are read from index 34. With count 5 and days 7, start
    // is clamped to 1 and all 5 are read.
    int start = count - days;
    if (start < 1) start = 1;
    // A plant number beyond the loaded names gives an empty name in the file name.
    const QString name = plant - 1 < plants.names.size() ? plants.names.at(plant - 1) : QString();
    const QString dirName = plantDirName(plant);
    QString archiveDir = plants.archiveDirectory.isEmpty() ? ctx.config.startDir : plants.archiveDirectory;
    // The year copy (days >= 10) has one fixed name that each load overwrites. Shorter copies
    // carry the current weekday number, so there is one per weekday.
    QString fileName = days >= 10
                           ? QStringLiteral("DATA32_") + dirName + '_' + fileNameSafe(name) + QStringLiteral(".TGB")
                           : QStringLiteral("DATA32_") + QString::number(dayOfWeek(ctx.clock.now())) + '_' + dirName +
                                 '_' + fileNameSafe(name) + QStringLiteral(".TGB");
    const QString archivePath = joinPath(archiveDir, fileName);
    ctx.processPendingEvents();
    QByteArray records;
    if (!diary.readRaw(start - 1, count - start + 1, records)) {
        ctx.log.LogLine(QStringLiteral("Fehler bei Datenauslagerung für ") + dirName + QStringLiteral(" !"));
        return;
    }
    // Only logged; the diary itself is not touched.
    if (!writeFileAtomic(archivePath, records)) {
        ctx.log.LogLine(QStringLiteral("Fehler ! ") + archivePath + QStringLiteral(" kann nicht erzeugt werden !"));
    }
}

void CheckAllDiaryFiles(ServerContext& ctx, const PlantTable& plants) {
    // Checks plants 1..count in order, each on its own, so a fault in one plant does not stop the
    // rest.
    for (int n = 1; n <= plants.count; ++n) CheckDiaryFile(ctx, n);
}

void CheckDiaryFile(ServerContext& ctx, int plant) {
    const QString dir = plantDirName(plant);
    const QString path = diaryPath(ctx, plant);
    FlagGuard busy(ctx.flags.dataManagement);
    const QString prefix = QStringLiteral("Fehler in ") + dir + QStringLiteral(" ! ");
    const qint64 size = QFileInfo(path).size();
    // A size that is not a whole number of records stops the check before any record is read or
    // repaired. A missing file has size 0, passes this test and is then reported as holding no
    // data.
    if (size % static_cast<qint64>(data32::kRecordSize) != 0) {
        ctx.log.LogLine(prefix + QStringLiteral("DATA32.TGB hat eine falsche Grösse !"));
        return;
    }
    DiaryFile diary(ctx);
    const bool opened = diary.open(path, false);
    const int count = opened ? diary.recordCount() : 0;
    ctx.progress(0, dir);
    // Counts records actually checked, the first included; the closing log line reports it, so a
    // read failure shows how far the check got.
    int position = 0;
    bool readFailed = false;
    if (count <= 0) {
        ctx.log.LogLine(prefix + QStringLiteral("DATA32.TGB enthält keine Daten !"));
    } else {
        DiaryRecord record;
        TDateTime date = 0;
        if (!diary.readRecord(0, record)) {
            readFailed = true;
        } else {
            position = 1;
            int d0 = 0, m0 = 0, y0 = 0;
            record.storedDate(d0, m0, y0);
            const bool firstValid = record.date(date);
            // Only logged; the first record is never rewritten.
            if (m0 != 1 || d0 != 1) ctx.log.LogLine(prefix + QStringLiteral("DATA32.TGB beginnt nicht am 1.Januar !"));
            if (!firstValid) {
                // Without a first date there is nothing to check the others against.
                ctx.log.LogLine(prefix + QStringLiteral("Datum-Encodierungsfehler in DATA32.TGB !"));
            } else {
                // Read in blocks: a diary of ten years is 3653 records.
                constexpr int kBlock = 1024;
                int lastPercent = -1;
                QByteArray block;
                // Blocks start at index 1, since record 0 was checked above, and run until count
                // or the first read failure.
                for (int firstInBlock = 1; firstInBlock < count && !readFailed; firstInBlock += kBlock) {
                    // An empty block counts as a read failure and ends the check.
                    if (!diary.readRaw(firstInBlock, kBlock, block) || block.isEmpty()) {
                        readFailed = true;
                        break;
                    }
                    // The last block may be shorter than kBlock; only the records actually read
                    // are checked.
                    const int inBlock = static_cast<int>(block.size() / static_cast<qsizetype>(data32::kRecordSize));
                    for (int i = 0; i < inBlock; ++i) {
                        const int n = firstInBlock + i;
                        // Each record must carry the day after the previous expected date, not
                        // after its own stored date. With dates 1.1, 2.1, 5.1, 4.1 the third is
                        // rewritten to 3.1 and the fourth then matches, so one bad record does not
                        // shift the rest.
                        const TDateTime expected = date + 1;
                        // The 64-bit product keeps n * 100 from overflowing; the progress callback
                        // is only called when the whole percentage changes.
                        const int percent = static_cast<int>(static_cast<long long>(n) * 100 / count);
                        if (percent != lastPercent) {
                            ctx.progress(percent, dir);
                            lastPercent = percent;
                        }
                        const DiaryRecord r = DiaryRecord::fromBytes(
                            reinterpret_cast<const unsigned char*>(block.constData()) +
                            static_cast<qsizetype>(i) * static_cast<qsizetype>(data32::kRecordSize));
                        ++position;
                        TDateTime stored = 0;
                        const bool valid = r.date(stored);
                        if (!valid)
                            ctx.log.LogLine(prefix + QStringLiteral("Datum-Encodierungsfehler in DATA32.TGB !"));
                        if (!valid || stored != expected) {
                            ctx.log.LogLine(prefix + QStringLiteral("Datum nicht kontinuierlich in DATA32.TGB !"));
                            // The date is repaired; every other value stays as read.
                            DiaryRecord repaired = r;
                            int y = 0, m = 0, d = 0;
                            decodeDate(expected, y, m, d);
                            repaired.setDate(d, m, y);
                            QByteArray bytes(static_cast<qsizetype>(data32::kRecordSize), '\0');
                            repaired.toBytes(reinterpret_cast<unsigned char*>(bytes.data()));
                            // Written back at index n, the same position the record was read from;
                            // a failure shows a notice and the check goes on.
                            if (!diary.writeRaw(n, bytes))
                                ctx.ui.showNotice(QStringLiteral("Fehler bei Zugriff auf ") + path);
                        }
                        // Advances even after a repair or a failed write, so the expected sequence
                        // stays one day per record.
                        date = expected;
                    }
                }
            }
        }
    }
    if (readFailed) ctx.log.LogLine(prefix + QStringLiteral("Lesefehler in DATA32.TGB !"));
    ctx.log.LogLine(path + QStringLiteral(" : ") + QString::number(position) +
                    QStringLiteral(" Datensätze überprüft."));
}

}  // namespace karstell
