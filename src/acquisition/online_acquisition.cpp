#include "acquisition/online_acquisition.h"

#include "acquisition/online_value_file.h"
#include "acquisition/request_lists.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/german_format.h"
#include "base/log_text.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"
#include "formula/evaluate_formula.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace karstell {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kStopped = QStringLiteral("**************   Automatische Datenerfassung wird gestoppt.   **************");

bool traceEnabled(const ServerContext& ctx) { return ctx.config.debugLevel == 2 || ctx.config.debugLevel == 10; }

// `base` itself when nothing is there, else `base` + "." + n for the first free n.
QString freeName(const QString& base) {
    if (!pathEntryExists(base)) return base;
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = base + QLatin1Char('.') + QString::number(n);
        if (!pathEntryExists(candidate)) return candidate;
    }
    return {};
}

// Renames a file of an online directory and syncs the directory: a file kept aside keeps
// its name after a power failure. A failed sync is logged; the file has moved all the same.
bool moveFile(ServerContext& ctx, const QString& from, const QString& to) {
    bool synced = false;
    if (!renameFile(from, to, &synced)) return false;
    if (!synced) {
        ctx.log.LogLine(QStringLiteral("Verzeichnis ") + logSafe(QFileInfo(to).absolutePath()) +
                        QStringLiteral(" läßt sich nach dem Umbenennen nicht auf die Platte schreiben !"));
    }
    return true;
}

}  // namespace

OnlineAcquisition::OnlineAcquisition(ServerContext& ctx, ParameterTable& params) : ctx_(ctx), params_(params) {}

QString OnlineAcquisition::onlineDirectory(int k) const {
    const QStringList& dirs = ctx_.config.onlineDirs;
    if (k < 1 || k > dirs.size()) return {};
    return dirs.at(k - 1);
}

bool OnlineAcquisition::buttonVisible() const {
    return buttonState_ < 0 ? ctx_.run.onlineAcquisition : buttonState_ == 1;
}

void OnlineAcquisition::trace(const QString& text) {
    if (traceEnabled(ctx_)) ctx_.log.LogLine(text);
}

void OnlineAcquisition::stopAcquisition(const QString& text) {
    ctx_.run.switchAcquisitionOff(text);
    ctx_.log.LogLine(text);
}

bool OnlineAcquisition::TimerOnlineTimer() {
    // A tick that arrives while a poll lets events run would poll the same directories
    // from inside that poll; the running tick covers them.
    if (activeTicks_ > 0) return true;
    ++activeTicks_;
    bool timerOn = true;
    for (int k = 1; k <= ctx_.config.onlineCount; ++k) poll(k, timerOn);
    --activeTicks_;
    return timerOn;
}

void OnlineAcquisition::deleteLeftoverTempFile(int k) {
    const QString dir = onlineDirectory(k);
    if (dir.isEmpty()) return;
    const QString temp = joinPath(dir, QString::fromLatin1(kOnlineTempFileName));
    if (!pathEntryExists(temp)) return;
    // The values of an interrupted take-over are never thrown away unread: the file is kept
    // for the operator under a name of its own.
    const QString aside =
        freeName(temp + QLatin1Char('.') + formatDateTime(QStringLiteral("yyyymmdd_hhnnss"), ctx_.clock.now()));
    if (!aside.isEmpty() && moveFile(ctx_, temp, aside)) {
        ctx_.log.LogLine(QStringLiteral("Temporäre Online-Datei ") + temp + QStringLiteral(" wurde in ") + aside +
                         QStringLiteral(" umbenannt; ihre Werte wurden nicht übernommen."));
    } else {
        ctx_.log.LogLine(QStringLiteral("Temporäre Online-Datei ") + temp + QStringLiteral(" läßt sich nicht in ") +
                         aside + QStringLiteral(" umbenennen !"));
    }
}

void OnlineAcquisition::startupPoll(int k) {
    deleteLeftoverTempFile(k);
    bool timerOn = true;
    poll(k, timerOn);
}

bool OnlineAcquisition::btOnlineClick() {
    bool timerOn = true;
    ++activeTicks_;
    for (int k = 1; k <= ctx_.config.onlineCount; ++k) {
        deleteLeftoverTempFile(k);
        poll(k, timerOn);
    }
    --activeTicks_;
    ctx_.log.LogLine(QStringLiteral("Online-Datenerfassung manuell neu gestartet !"));
    ctx_.run.switchAcquisitionOn();
    return timerOn;
}

QString OnlineAcquisition::firstValueFile(const QString& dir, const QSet<QString>& skip) {
    // Sorted, so that the days of a backlog go in in calendar order.
    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!isOnlineValueFileName(name) || skip.contains(name)) continue;
        const QString path = joinPath(dir, name);
        qint64 size = 0;
        const FileStatus status = inspectFile(path, LinkRule::WithinDirectory, &size);
        if (status == FileStatus::Regular && size <= kMaxValueFileSize) {
            reportedEntries_.remove(path);
            return name;
        }
        if (status == FileStatus::Regular) {
            // Far more than any day's values: kept for the operator under another name.
            const QString aside = path + QStringLiteral(".zu_gross");
            const bool moved = !pathEntryExists(aside) && moveFile(ctx_, path, aside);
            if (moved || !reportedEntries_.contains(path)) {
                ctx_.log.LogLine(
                    QStringLiteral("Online-Datei ") + logSafe(path) + QStringLiteral(" ist zu groß (") +
                    QString::number(size) + QStringLiteral(" Bytes)") +
                    (moved ? QStringLiteral(" und wurde in ") + logSafe(aside) + QStringLiteral(" umbenannt.")
                           : QStringLiteral(" und wird nicht übernommen.")));
            }
            if (!moved) reportedEntries_.insert(path);
            continue;
        }
        // A pipe would stop the whole server on its first read, a link could lead anywhere:
        // such entries are left where they are and reported once.
        if (!reportedEntries_.contains(path)) {
            reportedEntries_.insert(path);
            ctx_.log.LogLine(QStringLiteral("Online-Datei ") + logSafe(path) + QStringLiteral(" wird übergangen : ") +
                             fileStatusText(status) + QStringLiteral(" !"));
        }
    }
    return {};
}

void OnlineAcquisition::poll(int k, bool& timerOn) {
    ServerConfig& cfg = ctx_.config;

    try {
        --warningCountdown_;
        if (warningCountdown_ < 1) {
            if (cfg.onlineWarning && view_) view_->showWarning();
            warningCountdown_ = kWarningCountdown;
            if (ctx_.run.onlineAcquisition && cfg.onlineWarning) {
                ctx_.log.LogLine(
                    QStringLiteral("**************   Tagebuch empfängt keine Online-Daten !   **************"));
            }
        }
    } catch (...) {
    }

    if (ctx_.flags.serverBusy || ctx_.flags.dataManagement) {
        buttonState_ = 0;
        ctx_.log.LogLine(QStringLiteral("Daten-Verwaltung/Aktualisierung. Kurzzeitig keine Online-Datenübernahme."));
        return;
    }
    buttonState_ = 1;
    timerOn = false;
    const QString dir = onlineDirectory(k);
    if (!ctx_.run.onlineAcquisition || dir.isEmpty()) {
        timerOn = true;
        return;
    }

    bool first = true;
    QSet<QString> kept;  // files that wait for a later tick
    for (;;) {
        if (!first) {
            // Between two files: client requests and other timers may run here.
            ctx_.processPendingEvents();
            if (ctx_.flags.dataManagement || !ctx_.run.onlineAcquisition) break;
        }
        first = false;
        const QString fileName = firstValueFile(dir, kept);
        if (fileName.isEmpty()) break;
        Outcome outcome = Outcome::EndPoll;
        try {
            outcome = processFile(k, dir, fileName);
        } catch (const std::exception&) {
            ctx_.log.LogLine(QStringLiteral("*********** Fehler bei der Online-Datenübernahme !"));
        } catch (...) {
            ctx_.log.LogLine(QStringLiteral("*********** Fehler bei der Online-Datenübernahme !"));
        }
        if (outcome == Outcome::TimerConflict) return;  // TimerOnline stays off
        if (outcome == Outcome::EndPoll) break;
        if (outcome == Outcome::KeepFile) kept.insert(fileName);
    }
    timerOn = true;
}

OnlineAcquisition::Outcome OnlineAcquisition::processFile(int k, const QString& dir, const QString& fileName) {
    if (newProcessDataNotice_) {
        newProcessDataNotice_ = false;
        ctx_.sendBroadcast(QStringLiteral("Neue OPTRIX-Daten wurden abgerufen."), 0);
    }
    if (ctx_.flags.serverBusy) {
        const QString conflict =
            QStringLiteral("************** Timerkonflikt ! Vandrell Systems benachrichtigen. **************");
        ctx_.run.switchAcquisitionOff(conflict);
        ctx_.ui.showNotice(conflict);
        return Outcome::TimerConflict;
    }

    const QString source = joinPath(dir, fileName);
    const QString diaryPath = DiaryFile::pathForPlant(ctx_, ServerConfig::plantDirName(k));
    DiaryFile file(ctx_);
    std::uint16_t recordNo = 0;
    const DayLookup lookup = findDay(file, diaryPath, parseOnlineFileDate(fileName), recordNo);
    if (lookup != DayLookup::Found) return dayNotFound(lookup, source, diaryPath);

    const QString temp = joinPath(dir, QString::fromLatin1(kOnlineTempFileName));
    if (!moveToTemp(source, temp)) return Outcome::EndPoll;
    trace(QStringLiteral("******* ") + ServerConfig::plantDirName(k) + QStringLiteral(" *******"));
    return storeValues(k, fileName, {source, temp, diaryPath}, file, recordNo);
}

OnlineAcquisition::Outcome OnlineAcquisition::dayNotFound(DayLookup lookup, const QString& source,
                                                          const QString& diaryPath) {
    const QString later = QStringLiteral("Online-Datei ") + source + QStringLiteral(" wird später übernommen.") + kCrLf;
    switch (lookup) {
        case DayLookup::Found:
            break;
        case DayLookup::DiaryUnreadable:
            // No file of this plant can go in before the diary can be opened again.
            ctx_.log.LogLine(later + QStringLiteral("Tagebuchdatei ") + diaryPath +
                             QStringLiteral(" läßt sich nicht lesen !"));
            return Outcome::EndPoll;
        case DayLookup::RecordUnreadable:
            ctx_.log.LogLine(later + QStringLiteral("Der Datensatz des Tages in ") + diaryPath +
                             QStringLiteral(" läßt sich nicht lesen !"));
            return Outcome::KeepFile;
        case DayLookup::NotYet:
            ctx_.log.LogLine(later + QStringLiteral("Der Tag ist noch nicht in der Tagebuchdatei ") + diaryPath +
                             QStringLiteral(" enthalten."));
            return Outcome::KeepFile;
        case DayLookup::Continuity:
            moveAside(source, QStringLiteral("Die Datumsfolge der Tagebuchdatei ") + diaryPath +
                                  QStringLiteral(" ist fehlerhaft."));
            return Outcome::NextFile;
        case DayLookup::Never:
            ctx_.log.LogLine(QStringLiteral("***** Datei ") + source + QStringLiteral(" hat ein ") + kCrLf +
                             QStringLiteral("unzulässiges Datum und wird gelöscht !"));
            if (!QFile::remove(source)) {
                stopAcquisition(QStringLiteral("***** Temporäre Datei(2) ") + source +
                                QStringLiteral(" läßt sich nicht löschen !") + kCrLf + kStopped);
                return Outcome::EndPoll;
            }
            return Outcome::NextFile;
    }
    return Outcome::NextFile;
}

bool OnlineAcquisition::moveToTemp(const QString& source, const QString& temp) {
    if (QFileInfo::exists(temp) || QFileInfo(temp).isSymLink()) {
        stopAcquisition(
            QStringLiteral("Temporäre Online-Datei ") + temp + QStringLiteral(" ist noch vorhanden !") + kCrLf +
            QStringLiteral("**************    Automatische Datenerfassung wird gestoppt.     **************"));
        return false;
    }
    if (!moveFile(ctx_, source, temp)) {
        ctx_.log.LogLine(QStringLiteral("Online-Datei ") + source + QStringLiteral(" läßt sich") + kCrLf +
                         QStringLiteral("nicht in ") + temp + QStringLiteral(" umbenennen !") + kCrLf +
                         QStringLiteral("Automatische Datenerfassung übersprungen."));
        return false;
    }
    return true;
}

OnlineAcquisition::Outcome OnlineAcquisition::storeValues(int k, const QString& fileName, const FilePaths& paths,
                                                          DiaryFile& file, std::uint16_t recordNo) {
    const QString plantDirName = ServerConfig::plantDirName(k);
    if (!readValueFile(k, paths.temp, file)) {
        // The values are still in the temporary file; a leftover one stops the acquisition
        // until the operator has looked at it.
        stopAcquisition(QStringLiteral("Online-Datei ") + paths.temp + QStringLiteral(" läßt sich nicht lesen !") +
                        kCrLf + kStopped);
        return Outcome::EndPoll;
    }
    trace(QStringLiteral("Einlesen der Online-Daten abgeschlossen."));
    if (view_ && view_->warningVisible()) view_->closeWarning();
    warningCountdown_ = kWarningCountdown;

    if (Init_Names(ctx_, params_, plantDirName)) WriteRequestLists(ctx_, params_, plantDirName);
    evaluateFormulas(plantDirName, file);

    if (!file.open(paths.diary)) {
        // Nothing was written.
        putBack(paths.temp, paths.source);
        return Outcome::EndPoll;
    }
    // The value file goes only once its values are on disk.
    const bool written = file.Schreiben(recordNo);
    if (written && file.sync()) {
        trace(QStringLiteral("Online-Daten geschrieben. Datensatz = ") + QString::number(recordNo));
    } else if (written || file.descriptor().result != 0) {
        // An I/O error, not a refusal (locked day, wrong date).
        file.close();
        putBack(paths.temp, paths.source);
        return Outcome::EndPoll;
    }
    file.close();

    ctx_.sendRecordNotice(QStringLiteral("Online"), k, file.CurrentDate);
    if (k >= 1 && k <= kMaxOnlineDirectories) lastTaken_[static_cast<std::size_t>(k)] = {fileName, ctx_.clock.now()};

    if (QFileInfo::exists(paths.temp) && !QFile::remove(paths.temp)) {
        stopAcquisition(QStringLiteral("****** Temporäre Datei(1) ") + paths.temp +
                        QStringLiteral(" läßt sich nicht löschen !") + kCrLf + kStopped);
    }
    return Outcome::NextFile;
}

OnlineAcquisition::DayLookup OnlineAcquisition::findDay(DiaryFile& file, const QString& diaryPath,
                                                        const OnlineFileDate& date, std::uint16_t& recordNo) {
    if (!date.plausible()) return DayLookup::Never;
    // A diary that cannot be opened says nothing about the file's date: the file waits.
    if (!file.open(diaryPath)) return DayLookup::DiaryUnreadable;
    DayLookup result = DayLookup::Never;
    if (file.SucheDaten(date.year, date.month, date.day, recordNo)) {
        result = file.Lesen(recordNo) ? DayLookup::Found : DayLookup::RecordUnreadable;
    } else {
        // Only a day the diary can never have is thrown away. A read error says nothing
        // about the file, and a day just after the diary's end is tomorrow's (or today's,
        // before the day change has added its record): those files wait. Broken dates in
        // the diary do not mend themselves: that file is kept aside for the operator.
        using Failure = DiaryFile::SearchFailure;
        const Failure why = file.lastSearchFailure;
        TDateTime day = 0;
        const bool soon = tryEncodeDate(date.year, date.month, date.day, day) && day <= ctx_.clock.today() + 1;
        if (why == Failure::ReadError) {
            result = DayLookup::RecordUnreadable;
        } else if (why == Failure::Continuity) {
            result = DayLookup::Continuity;
        } else if (why == Failure::AfterEnd && soon) {
            result = DayLookup::NotYet;
        }
    }
    file.close();
    return result;
}

void OnlineAcquisition::moveAside(const QString& source, const QString& why) {
    const QString aside = freeName(source + QStringLiteral(".nicht_uebernommen"));
    if (!aside.isEmpty() && moveFile(ctx_, source, aside)) {
        ctx_.log.LogLine(QStringLiteral("Online-Datei ") + source + QStringLiteral(" wird nicht übernommen : ") + why +
                         kCrLf + QStringLiteral("Die Werte bleiben in ") + aside + QStringLiteral(" erhalten."));
    } else {
        ctx_.log.LogLine(QStringLiteral("Online-Datei ") + source + QStringLiteral(" wird nicht übernommen : ") + why +
                         kCrLf + QStringLiteral("Sie läßt sich nicht umbenennen !"));
    }
}

void OnlineAcquisition::putBack(const QString& temp, const QString& source) {
    ctx_.log.LogLine(QStringLiteral("*********** Kann Online-Daten nicht schreiben !"));
    // The values go back under the file's own name for a later tick. A new file of the
    // same day may have arrived meanwhile: then they are kept under a name of their own.
    const QString target = freeName(source);
    if (!target.isEmpty() && moveFile(ctx_, temp, target)) {
        if (target == source) {
            ctx_.log.LogLine(QStringLiteral("Online-Datei ") + source + QStringLiteral(" wird später übernommen."));
        } else {
            ctx_.log.LogLine(QStringLiteral("Online-Datei ") + source + QStringLiteral(" ist neu eingetroffen; ") +
                             QStringLiteral("die nicht geschriebenen Werte bleiben in ") + target +
                             QStringLiteral(" erhalten."));
        }
        return;
    }
    ctx_.log.LogLine(QStringLiteral("Online-Datei ") + temp + QStringLiteral(" läßt sich nicht in ") + source +
                     QStringLiteral(" zurückbenennen !"));
}

bool OnlineAcquisition::readValueFile(int k, const QString& tempPath, DiaryFile& file) {
    const RegularFileRead input = readRegularFile(tempPath, kMaxValueFileSize, LinkRule::WithinDirectory);
    if (input.status != FileStatus::Regular) return false;
    const QByteArray& content = input.bytes;

    const std::vector<int>& wanted = params_.onlineList(k);
    const QStringList lines = splitTextLines(content);
    for (qsizetype i = 0; i < lines.size();) {
        const QString indexLine = lines.at(i++);
        if (i >= lines.size()) {
            ctx_.log.LogLine(QStringLiteral("*********** Fehlerhafte Online-Datei !"));
            break;
        }
        const QString valueLine = lines.at(i++);
        trace(indexLine + QStringLiteral(" = ") + valueLine);
        QString valueText = valueLine;
        if (valueText.isEmpty()) {
            trace(QStringLiteral("++++ Fehlender Online-Wert !"));
            valueText = QString::fromLatin1(kMissingOnlineValue);
        }
        valueText.replace(QLatin1Char('.'), QLatin1Char(','));
        double value = 0.0;
        if (!parseExchangeValue(valueText, value)) {
            ctx_.log.LogLine(QStringLiteral("*********** Fehlerhafter Online-Wert !"));
            break;
        }
        const int index = toIntDef(indexLine, -1);
        // The online list only names parameter indexes; the range test keeps the lock flag
        // and the date out of reach even so.
        if (index >= 1 && index <= data32::kParameterCount &&
            std::find(wanted.begin(), wanted.end(), index) != wanted.end()) {
            file.CurrentRecord[index] = value;
            trace(QStringLiteral("Index ") + indexLine + QStringLiteral(" zugewiesen : ") + valueText);
        }
    }
    return true;
}

void OnlineAcquisition::evaluateFormulas(const QString& plantDirName, DiaryFile& file) {
    // Init_Names keeps the previous plant's definitions when this plant's cannot be
    // loaded; those formulas must not run on this plant's record.
    if (params_.plantDirName() != plantDirName) return;
    try {
        const ParameterTable& params = params_;
        for (int index : params.displayOrder()) {
            EvaluateFormula(ctx_, params, index, file.CurrentRecord, file.PreviousRecord);
            const ParameterDefinition* def = params.definition(index);
            if (def != nullptr && def->formula().size() >= 2 && DiaryRecord::valid(index)) {
                trace(QStringLiteral("Index ") + QString::number(index) + QStringLiteral(",  Formel : ") +
                      def->formula() + QStringLiteral("   ,neuer Wert ") + formatFixed(file.CurrentRecord[index], 3));
            }
        }
    } catch (...) {
    }
}

}  // namespace karstell
