/*
 * Runs one diary export and offers the helpers a caller needs to build its request. runDiaryExport
 * builds an ExportRun that checks the request, loads the plant's definitions into the shared table
 * and copies them, opens the diary, finds the records of the end and start dates, asks about an
 * existing target, then streams each record through an ExportSheetWriter into an AtomicFileWriter.
 * Every way out leaves its outcome in the ExportResult, and the target is replaced only after the
 * last day was written, the sheet finished and the file committed. exportParameters,
 * parseIndexList and defaultExportFileName do not depend on a run.
 */
#include "backup/diary_export.h"

#include "backup/export_sheet.h"

#include "base/file_util.h"
#include "base/german_format.h"
#include "base/long_job.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <sys/stat.h>

namespace karstell {
namespace {

using Column = ExportColumn;

// Holds references to the request, UI, callbacks and result of a single run, so it must not
// outlive the runDiaryExport call that made it.
class ExportRun {
public:
    ExportRun(ServerContext& ctx, const ExportRequest& request, OperatorUi& ui, const ExportCallbacks& callbacks,
              ExportResult& result)
        : ctx_(ctx), request_(request), ui_(ui), callbacks_(callbacks), result_(result), diary_(ctx) {}

    // The order is kept: cheap checks first, columns before the diary is opened, the end date
    // before the start, and the target last, so a refused request never gets the overwrite
    // question. result_.file is set first so that even a refused result names the target.
    void run(ParameterTable& shared) {
        result_.file = request_.targetFile;
        const int plant = plantNumberFromDirName(request_.plantDirName);
        if (plant < 1) return refuse(QStringLiteral("Ungültige Anlage : ") + request_.plantDirName);
        if (request_.targetFile.trimmed().isEmpty()) return refuse(QStringLiteral("Keine Zieldatei angegeben."));
        // Equal dates pass and give a one-day export.
        if (request_.end < request_.start) return refuse(QStringLiteral("Das Ende-Datum liegt vor dem Start-Datum !"));
        // chooseColumns has already shown its message and set Refused when it returns false.
        if (!chooseColumns(shared)) return;

        const QString path = DiaryFile::pathForPlant(ctx_, request_.plantDirName);
        if (!diary_.openLogged(path, 0, false)) return refuse(QStringLiteral("Fehler beim Öffnen von : ") + path);
        // Record numbers of the diary; writeFile widens them to int for the loop.
        std::uint16_t startRecord = 0, endRecord = 0;
        if (!find(request_.end, endRecord))
            return refuse(QStringLiteral("Ende-Datum nicht in der Datenbank gefunden !"));
        if (!find(request_.start, startRecord))
            return refuse(QStringLiteral("Start-Datum nicht in der Datenbank gefunden !"));
        if (!targetMayBeWritten()) return;
        writeFile(plant, startRecord, endRecord);
        diary_.close();
        // Only a Done run logs and reports; the other outcomes have shown their message in refuse,
        // fail or the cancel branch, and Declined shows none.
        if (result_.ok()) {
            ctx_.log.LogLine(QStringLiteral("Export ") + request_.plantDirName + QStringLiteral(" vom ") +
                             formatDate(request_.start) + QStringLiteral(" bis ") + formatDate(request_.end) +
                             QStringLiteral(" (") + QString::number(result_.parameters) +
                             QStringLiteral(" Parameter) nach ") + request_.targetFile);
            ui_.showMessage(QStringLiteral("Export abgeschlossen : ") + QString::number(result_.days) +
                            QStringLiteral(" Tage, ") + QString::number(result_.parameters) +
                            QStringLiteral(" Parameter.\r\nDatei : ") + request_.targetFile);
        }
    }

private:
    // Refused marks a request that was turned down on its own terms, before any day was read.
    void refuse(const QString& text) {
        ui_.showMessage(text);
        result_.outcome = ExportOutcome::Refused;
    }

    // Failed marks an error while reading the diary or writing the file.
    void fail(const QString& text) {
        ui_.showMessage(text);
        result_.outcome = ExportOutcome::Failed;
    }

    bool chooseColumns(ParameterTable& shared) {
        // The plant's definitions, then a copy of our own: between two days a request may
        // load another plant into the shared table. A load that failed leaves the previous
        // plant's definitions there; those never name this plant's columns.
        Init_Names(ctx_, shared, request_.plantDirName);
        if (shared.plantDirName() != request_.plantDirName) {
            refuse(QStringLiteral("Die Parameter der Anlage ") + request_.plantDirName +
                   QStringLiteral(" konnten nicht gelesen werden."));
            return false;
        }
        params_ = shared;
        // A copy, so the request stays untouched; given indexes are taken in their order as they
        // stand.
        std::vector<int> indexes = request_.indexes;
        if (indexes.empty()) {
            for (int i = 1; i <= data32::kParameterCount; ++i) {
                if (params_.definition(i) != nullptr) indexes.push_back(i);
            }
            if (indexes.empty()) {
                refuse(QStringLiteral("Für diese Anlage sind keine Parameter definiert."));
                return false;
            }
        }
        for (int index : indexes) {
            // An out-of-range index is never passed to definition() and gets the same refusal as
            // an undefined one.
            const ParameterDefinition* def =
                index >= 1 && index <= data32::kParameterCount ? params_.definition(index) : nullptr;
            if (def == nullptr) {
                refuse(QStringLiteral("Index ") + QString::number(index) +
                       QStringLiteral(" ist für diese Anlage nicht definiert !"));
                return false;
            }
            columns_.push_back({index, def->name.trimmed(), def->unit.trimmed()});
        }
        result_.parameters = static_cast<int>(columns_.size());
        return true;
    }

    // Only year, month and day go to SucheDaten; a time part of the date plays no role.
    bool find(TDateTime date, std::uint16_t& record) {
        int y = 0, m = 0, d = 0;
        decodeDate(date, y, m, d);
        return diary_.SucheDaten(y, m, d, record);
    }

    // An existing file is replaced only when the operator says so; a directory, link,
    // socket, pipe or device never (the file would take its place).
    bool targetMayBeWritten() {
        // lstat instead of stat: a symbolic link is seen as a link, fails S_ISREG and is refused
        // instead of being followed. When lstat fails, for example because the file does not exist
        // yet, writing may go ahead.
        struct stat st {};
        if (::lstat(QFile::encodeName(request_.targetFile).constData(), &st) != 0) return true;
        if (S_ISDIR(st.st_mode)) {
            refuse(QStringLiteral("Die Zieldatei ist ein Verzeichnis : ") + request_.targetFile);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            refuse(QStringLiteral("Die Zieldatei ist keine reguläre Datei : ") + request_.targetFile);
            return false;
        }
        // The question defaults to "no".
        if (ui_.askYesNo(QStringLiteral("Die Datei ") + request_.targetFile +
                             QStringLiteral(" gibt es bereits.\r\nÜberschreiben ?"),
                         false))
            return true;
        result_.outcome = ExportOutcome::Declined;
        return false;
    }

    void writeFile(int plant, int startRecord, int endRecord) {
        // Writing goes to the writer's temporary file; the target is put in place only by commit
        // at the end.
        AtomicFileWriter file(request_.targetFile);
        QString error;
        if (!file.open(&error)) {
            return fail(QStringLiteral("Fehler beim Anlegen von : ") + request_.targetFile + QStringLiteral(" (") +
                        error + ')');
        }
        std::unique_ptr<ExportSheetWriter> sheet;
        if (request_.format == ExportFormat::Xlsx) {
            // The workbook writer writes the temporary path itself and keeps libxlsxwriter's own
            // temporary files in the target's directory; the csv writer instead hands its bytes to
            // file.write through the sink.
            sheet = makeXlsxSheetWriter(file.temporaryPath(), QFileInfo(request_.targetFile).absolutePath(), plant);
        } else {
            sheet = makeCsvSheetWriter(
                [&file](const QByteArray& bytes, QString* failure) { return file.write(bytes, failure); });
        }
        const QString writeError = QStringLiteral("Fehler beim Schreiben von : ") + request_.targetFile;
        if (!sheet->header(columns_)) return fail(writeError + QStringLiteral(" (") + sheet->error + ')');

        LongJob job(ctx_, {.dataManagement = true, .serverBusy = false, .label = request_.plantDirName},
                    callbacks_.progress);
        // Example: records 10 to 39 give total 30, and step reports 1 of 30 up to 30 of 30.
        const qint64 total = endRecord - startRecord + 1;
        for (int r = startRecord; r <= endRecord; ++r) {
            DiaryRecord record;
            if (!diary_.readRecord(r, record)) return fail(QStringLiteral("Fehler beim Lesen der Tagebuchdatei !"));
            // The days must follow each other as the diary promises; a damaged file is not
            // exported under wrong dates.
            TDateTime date = 0;
            // Record startRecord + k must carry start + k days: with start 01.03. the third record
            // must be 03.03.; any gap or shift ends the export. dateOnly drops a time part of the
            // start.
            if (!record.date(date) || date != dateOnly(request_.start) + (r - startRecord))
                return fail(QStringLiteral("Fehlerhaftes Datum ! Export wird abgebrochen."));
            if (!sheet->day(date, record, columns_))
                return fail(writeError + QStringLiteral(" (") + sheet->error + ')');
            ++result_.days;
            const bool goOn = job.step(r - startRecord + 1, total);
            // A request through the callback becomes job.cancel(), so job.cancelled() covers it
            // and a cancel from the job itself alike.
            if (callbacks_.cancelRequested && callbacks_.cancelRequested()) job.cancel();
            // A stop after the last day stops nothing.
            if ((!goOn || job.cancelled()) && r < endRecord) {
                // Cancelled when the job was cancelled, Stopped when step returned false without a
                // cancel.
                result_.outcome = job.cancelled() ? ExportOutcome::Cancelled : ExportOutcome::Stopped;
                ctx_.log.LogLine(QStringLiteral("Export abgebrochen nach dem ") + formatDate(date) +
                                 QStringLiteral(" : ") + request_.plantDirName);
                ui_.showMessage(QStringLiteral("Export abgebrochen. Es wurde keine Datei geschrieben."));
                return;
            }
        }
        if (!sheet->finish()) return fail(writeError + QStringLiteral(" (") + sheet->error + ')');
        // The writer is released before commit, so nothing still holding the file or its temporary
        // path remains when the file is put in place.
        sheet.reset();
        if (!file.commit(&error)) return fail(writeError + QStringLiteral(" (") + error + ')');
        result_.outcome = ExportOutcome::Done;
    }

    ServerContext& ctx_;
    const ExportRequest& request_;
    OperatorUi& ui_;
    const ExportCallbacks& callbacks_;
    ExportResult& result_;
    DiaryFile diary_;
    ParameterTable params_;
    std::vector<Column> columns_;
};

}  // namespace

// The result starts as Failed and is set to Done only at the end of writeFile.
ExportResult runDiaryExport(ServerContext& ctx, ParameterTable& params, const ExportRequest& request, OperatorUi& ui,
                            const ExportCallbacks& callbacks) {
    ExportResult result;
    ExportRun(ctx, request, ui, callbacks, result).run(params);
    return result;
}

// A load that failed leaves another plant's name in the table, and the list stays empty.
std::vector<ExportParameter> exportParameters(ServerContext& ctx, ParameterTable& params, const QString& plantDirName) {
    std::vector<ExportParameter> list;
    Init_Names(ctx, params, plantDirName);
    if (params.plantDirName() != plantDirName) return list;
    for (int i = 1; i <= data32::kParameterCount; ++i) {
        if (const ParameterDefinition* def = params.definition(i))
            list.push_back({i, def->name.trimmed(), def->unit.trimmed()});
    }
    return list;
}

// Example: " 12, 21,12 " gives {12, 21}; "12,,7", "0012", "+5" and the empty text fail. Only up to
// three plain digits in range count, and out is changed only on success.
bool parseIndexList(const QString& text, std::vector<int>& out, QString* error) {
    std::vector<int> indexes;
    for (const QString& part : text.split(',')) {
        const QString item = part.trimmed();
        const bool digits = !item.isEmpty() && item.size() <= 3 &&
                            std::all_of(item.begin(), item.end(), [](QChar c) { return c >= '0' && c <= '9'; });
        const int index = digits ? item.toInt() : 0;
        if (index < 1 || index > data32::kParameterCount) {
            if (error)
                *error = (item.isEmpty() ? QStringLiteral("Leerer Eintrag") : QStringLiteral("\"") + item + '"') +
                         QStringLiteral(" in der Indexliste: erlaubt sind Indizes 1..249, durch Komma getrennt.");
            return false;
        }
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) indexes.push_back(index);
    }
    out = std::move(indexes);
    return true;
}

// Example: plant 3, 01.01.2024 to 31.01.2024, Csv gives "Anlage3_01.01.2024_31.01.2024.csv".
QString defaultExportFileName(int plant, TDateTime start, TDateTime end, ExportFormat format) {
    return QStringLiteral("Anlage") + QString::number(plant) + '_' + formatDate(start) + '_' + formatDate(end) +
           (format == ExportFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
}

}  // namespace karstell
