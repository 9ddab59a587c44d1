/*
 * Imports a grid of text cells into one plant's diary, one dated row at a time. importLoop walks
 * the rows after the header and skips those with an empty date cell. Between rows it lets pending
 * events run, and it hands each row to rowImport. rowImport finds the day with dateLookup,
 * overwrites the values of the usable header indexes, reloads the target plant's definitions if
 * another plant got loaded meanwhile, runs the formulas, then reopens the diary to write and sync
 * the record. The first result other than kRowWritten ends the loop, and counts gathers what
 * happened for the log and the operator.
 */
#include "acquisition/import_engine.h"

#include "acquisition/online_value_file.h"
#include "acquisition/request_lists.h"
#include "base/file_util.h"
#include "base/german_format.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"
#include "formula/evaluate_formula.h"

#include <algorithm>

namespace karstell {
namespace {

// Any text that is not a whole decimal number gives 0: " 12 " gives 12, while "7a" and "" give 0.
int decimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// The same range is used by rowImport to choose the columns it writes and by headerCheckColumns to
// choose what it logs.
bool usableIndex(int index) { return index >= 1 && index <= data32::kParameterCount; }

// Per-value tracing is on only at debug levels 3 and 10.
bool importTraceEnabled(const ServerContext& ctx) { return ctx.config.debugLevel == 3 || ctx.config.debugLevel == 10; }

}  // namespace

// '/' is turned into '.', and the text is cut at the first two dots. "5/3/2021" gives day 5, month
// 3, year 2021. "5.3" leaves the year at 0, so acceptable() refuses it. "1.2.2021.x" reads its
// year part as "2021.x", which is not a number, so the year is 0.
ImportDate parseImportDate(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('/'), QLatin1Char('.'));
    ImportDate date;
    const qsizetype first = t.indexOf(QLatin1Char('.'));
    if (first < 0) {
        date.day = decimalOrZero(t);
        return date;
    }
    date.day = decimalOrZero(t.left(first));
    const qsizetype second = t.indexOf(QLatin1Char('.'), first + 1);
    if (second < 0) {
        date.month = decimalOrZero(t.mid(first + 1));
        return date;
    }
    date.month = decimalOrZero(t.mid(first + 1, second - first - 1));
    date.year = decimalOrZero(t.mid(second + 1));
    return date;
}

// clearWritten leaves the two cut counts alone, so the text after a loop still reports what the
// loader cut.
QString ImportCounts::text() const {
    return QStringLiteral(
               "%1 Zeilen geschrieben, %2 gesperrt, %3 Zellen abgelehnt, %4 Zeilen und %5 Spalten "
               "abgeschnitten.")
        .arg(rowsWritten)
        .arg(rowsLocked)
        .arg(cellsRefused)
        .arg(rowsCut)
        .arg(columnsCut);
}

ImportEngine::ImportEngine(ServerContext& ctx, ParameterTable& params) : ctx_(ctx), params_(params) {}

// Unlike clearWritten, this also resets the cut counts.
void ImportEngine::clearTable() {
    table_.resize(0, 0);
    counts = ImportCounts();
}

// Rows are checked from the bottom up. A row counts as empty only when every cell in it is empty.
// With no columns every row is empty, so the row count drops to 0.
void ImportEngine::dropTrailingEmptyRows() {
    int rows = table_.rowCount();
    while (rows > 0) {
        bool empty = true;
        for (int c = 0; c < table_.colCount() && empty; ++c) empty = table_.cell(c, rows - 1).isEmpty();
        if (!empty) break;
        --rows;
    }
    table_.setRowCount(rows);
}

// A cell that is not a number reads as 0 and fails the check, but the walk goes on, so later good
// cells still reach the list. An index above the usable range passes and is listed; rowImport
// skips its column later.
bool ImportEngine::headerCheckColumns(int firstColumn) {
    indexList_.clear();
    bool passed = true;
    for (int c = std::max(firstColumn, 0); c < table_.colCount(); ++c) {
        const QString text = table_.cell(c, 0);
        const int index = toIntDef(text, 0);
        if (index < 1) {
            passed = false;
            continue;
        }
        if (!usableIndex(index)) {
            ctx_.log.LogLine(QStringLiteral("Import : Index ") + QString::number(index) +
                             QStringLiteral(" in Spalte ") + QString::number(c) +
                             QStringLiteral(" ist kein Tagebuchwert (1..249) und wird übersprungen !"));
        }
        indexList_ << text;
    }
    return passed;
}

// Stops at the first bad cell, so the list holds only the rows before it.
bool ImportEngine::headerCheckRows() {
    indexList_.clear();
    for (int r = 0; r < table_.rowCount(); ++r) {
        const QString text = table_.cell(0, r);
        if (toIntDef(text, 0) < 1) return false;
        indexList_ << text;
    }
    return true;
}

int ImportEngine::dateLookup(DiaryFile& file, const QString& diaryPath, const QString& dateText,
                             std::uint16_t& recordNo) {
    const ImportDate date = parseImportDate(dateText);
    // A malformed date is refused before the diary is touched.
    if (!date.acceptable()) return kRowFailed;
    if (!file.open(diaryPath)) return kDiaryUnusable;
    // Only a diary that cannot be opened at all is worth another try later. A day the
    // diary does not have, broken dates or a record that cannot be read do not mend
    // themselves: the row fails (and with it the rest of the table), and an automatic
    // delivery is not imported again and again over the rows before it.
    const int result =
        file.SucheDaten(date.year, date.month, date.day, recordNo) && file.Lesen(recordNo) ? kRowWritten : kRowFailed;
    // The file is closed even after a good read. CurrentRecord keeps the values, and rowImport
    // reopens the file for the write.
    file.close();
    return result;
}

void ImportEngine::ensureDefinitions(const QString& targetPlant) {
    // Events that ran between two rows may have loaded another plant.
    if (params_.plantDirName() != targetPlant && Init_Names(ctx_, params_, targetPlant)) {
        WriteRequestLists(ctx_, params_, targetPlant);
    }
}

// Formulas run in the parameter table's display order, each one getting the current and the
// previous record. An exception ends the walk quietly, and rowImport still writes whatever was
// computed up to that point.
void ImportEngine::evaluateFormulas(DiaryFile& file) {
    const int debugIndex = ctx_.config.debugIndex;
    try {
        const ParameterTable& params = params_;
        for (int index : params.displayOrder()) {
            EvaluateFormula(ctx_, params, index, file.CurrentRecord, file.PreviousRecord);
            if (debugIndex > 0 && index == debugIndex && DiaryRecord::valid(index)) {
                ctx_.log.LogLine(QStringLiteral("Nach Formel : DebugIndex ") + QString::number(index) +
                                 QStringLiteral(" = ") + formatFixed(file.CurrentRecord[index], 2));
            }
        }
    } catch (...) {
    }
}

// Example header "Datum", "12", "300", "x": only column 1 (index 12) is written. 300 is outside
// the range, and "x" reads as -1.
int ImportEngine::rowImport(const QString& targetPlant, int row, ImportMode mode) {
    const bool interactive = mode == ImportMode::Interactive;
    const QString rowText = QString::number(row);
    const QString diaryPath = DiaryFile::pathForPlant(ctx_, targetPlant);
    DiaryFile file(ctx_);
    std::uint16_t recordNo = 0;
    const int found = dateLookup(file, diaryPath, table_.cell(0, row), recordNo);
    if (found != kRowWritten) {
        if (interactive)
            ctx_.ui.showMessage(QStringLiteral("Fehler(1) ! Import in Zeile ") + rowText +
                                QStringLiteral(" abgebrochen."));
        return found;
    }

    // Only the last usable column decides whether the row fails. If index 12 is bad and 13 is
    // good, the row is written without 12 and one refused cell is counted. If 12 is good and 13 is
    // bad, the row fails.
    bool lastUsableColumnFailed = false;
    for (int c = 1; c < table_.colCount(); ++c) {
        const QString indexText = table_.cell(c, 0);
        const int index = toIntDef(indexText, -1);
        if (!usableIndex(index)) continue;
        QString valueText = table_.cell(c, row).trimmed();
        // An empty cell is given the missing-value text and parsed like any other value.
        if (valueText.isEmpty()) valueText = QString::fromLatin1(kMissingOnlineValue);
        double value = 0.0;
        if (!parseExchangeValue(valueText, value)) {
            ctx_.log.LogLine(QStringLiteral("*********** Fehlerhafter Import-Wert bei Index ") + indexText +
                             QStringLiteral(" !"));
            ++counts.cellsRefused;
            lastUsableColumnFailed = true;
            continue;
        }
        lastUsableColumnFailed = false;
        file.CurrentRecord[index] = value;
        // The log text is formatted from the record after assignment, with two decimals.
        const QString stored = formatFixed(file.CurrentRecord[index], 2);
        // Per-value logging applies only to automatic imports.
        if (perValueLogging && !interactive) {
            ctx_.log.LogLine(QStringLiteral("* Index ") + QString::number(index) + QStringLiteral(" importiert: ") +
                             stored);
        }
        if (importTraceEnabled(ctx_)) {
            ctx_.log.LogLine(QStringLiteral("Datensatz ") + QString::number(recordNo) + QStringLiteral(", Wert[") +
                             QString::number(index) + QStringLiteral("] = ") + stored);
        }
        if (ctx_.config.debugIndex > 0 && ctx_.config.debugIndex == index) {
            ctx_.log.LogLine(QStringLiteral("Import : DebugIndex ") + QString::number(index) + QStringLiteral(" = ") +
                             stored);
        }
    }
    if (lastUsableColumnFailed) {
        if (interactive)
            ctx_.ui.showMessage(QStringLiteral("Fehler(2) ! Import in Zeile ") + rowText +
                                QStringLiteral(" abgebrochen."));
        return kRowFailed;
    }

    // Runs after the values are in the record and right before the formulas, because events
    // between rows may have loaded another plant.
    ensureDefinitions(targetPlant);
    // Without the target's own definitions (file missing or damaged) no formula runs.
    if (params_.plantDirName() == targetPlant) evaluateFormulas(file);

    // A locked day or a changed date is refused and counts as done; an I/O error does not.
    // A row counts as written only once it is on disk: the delivery is deleted after the run.
    const bool opened = file.open(diaryPath);
    const bool written = opened && file.Schreiben(recordNo);
    // If Schreiben fails with descriptor result 0, the day was refused (locked or carrying another
    // date), and it is counted in rowsLocked as done. Any other failure to open, write or sync
    // returns kDiaryUnusable.
    if (!opened || (!written && file.descriptor().result != 0) || (written && !file.sync())) {
        ctx_.log.LogLine(QStringLiteral("Import : Kein Schreiben möglich !"));
        file.close();
        return kDiaryUnusable;
    }
    file.close();
    if (written) {
        ++counts.rowsWritten;
    } else {
        ++counts.rowsLocked;
    }
    return kRowWritten;
}

int ImportEngine::importLoop(const QString& targetPlant, ImportMode mode) {
    // A nested call coming from the events processed between rows is refused before running_ or
    // counts change.
    if (running_) return kRowFailed;
    if (plantNumberFromDirName(targetPlant) < 1) {
        ctx_.log.LogLine(QStringLiteral("Import : Ungültige Anlage ") + targetPlant + QStringLiteral(" !"));
        return kRowFailed;
    }
    running_ = true;
    // Keeps the loader's cut counts.
    counts.clearWritten();
    const QString diaryPath = DiaryFile::pathForPlant(ctx_, targetPlant);
    ctx_.log.LogLine(QStringLiteral("Import von ") + QString::number(std::max(table_.rowCount() - 1, 0)) +
                     QStringLiteral(" Zeilen nach ") + diaryPath);
    // Stays kNoRowTried when the table has only a header or every date cell is blank.
    int result = kNoRowTried;
    bool tried = false;
    for (int r = 1; r < table_.rowCount(); ++r) {
        if (table_.cell(0, r).trimmed().isEmpty()) continue;
        // Between two days: client requests and timers may run.
        if (tried) ctx_.processPendingEvents();
        tried = true;
        result = rowImport(targetPlant, r, mode);
        if (result != kRowWritten) {
            ctx_.log.LogLine(QStringLiteral("Import : Break bei ") + QString::number(r));
            break;
        }
    }
    ctx_.log.LogLine(QStringLiteral("Import beendet."));
    ctx_.log.LogLine(QStringLiteral("Import : ") + counts.text());
    // Cleared before the final message is shown.
    running_ = false;
    // Automatic imports only log, whatever the result. Interactive ones show a failure with its
    // numeric result.
    if (mode == ImportMode::Automatic) {
        ctx_.log.LogLine(QStringLiteral("Automatischer Import abgeschlossen."));
    } else if (result != kRowWritten) {
        ctx_.ui.showMessage(QStringLiteral("Import nicht erfolgreich. ") + QString::number(result) +
                            QStringLiteral("\r\n") + counts.text());
    } else {
        ctx_.ui.showMessage(QStringLiteral("Import erfolgreich abgeschlossen.\r\n") + counts.text());
    }
    return result;
}

}  // namespace karstell
