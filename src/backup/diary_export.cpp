#include "backup/diary_export.h"

#include "base/file_util.h"
#include "base/german_format.h"
#include "base/long_job.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <locale.h>
#include <sys/stat.h>

namespace karstell {
namespace {

// The csv text is handed to the file in pieces of about this size.
constexpr qsizetype kFlushBytes = 64 * 1024;
constexpr int kHeaderRows = 3;
const QString kLockedText = QStringLiteral("ja");
const QString kLockHeader = QStringLiteral("Gesperrt");

struct Column {
    int index = 0;
    QString name;
    QString unit;
};

bool isMissing(double value) { return data32::isNoValue(value) || !std::isfinite(value); }

// The cells of one export, written row by row into the temporary file.
class SheetWriter {
public:
    virtual ~SheetWriter() = default;
    virtual bool header(const std::vector<Column>& columns) = 0;
    virtual bool day(TDateTime date, const DiaryRecord& record, const std::vector<Column>& columns) = 0;
    // Completes the file (not yet put in place).
    virtual bool finish() = 0;
    QString error;
};

class CsvWriter final : public SheetWriter {
public:
    explicit CsvWriter(AtomicFileWriter& file) : file_(file) {}

    bool header(const std::vector<Column>& columns) override {
        buffer_ = QByteArrayLiteral("\xEF\xBB\xBF");
        QStringList indexes{QStringLiteral("Datum")}, names{QString()}, units{QString()};
        for (const Column& c : columns) {
            indexes << QString::number(c.index);
            names << c.name;
            units << c.unit;
        }
        indexes << QString::number(data32::kLockIndex);
        names << kLockHeader;
        units << QString();
        return line(indexes) && line(names) && line(units);
    }

    bool day(TDateTime date, const DiaryRecord& record, const std::vector<Column>& columns) override {
        QStringList cells{formatDate(date)};
        for (const Column& c : columns) {
            const double value = record[c.index];
            cells << (isMissing(value) ? QString() : formatRoundTrip(value));
        }
        cells << (record.isLocked() ? kLockedText : QString());
        return line(cells);
    }

    bool finish() override { return flush(); }

private:
    static QString quoted(const QString& cell) {
        if (!cell.contains(';') && !cell.contains('"') && !cell.contains('\n') && !cell.contains('\r')) return cell;
        return '"' + QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + '"';
    }

    bool line(const QStringList& cells) {
        QString text;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0) text += ';';
            text += quoted(cells.at(i));
        }
        buffer_ += text.toUtf8() + "\r\n";
        return buffer_.size() < kFlushBytes || flush();
    }

    bool flush() {
        if (buffer_.isEmpty()) return true;
        if (!file_.write(buffer_, &error)) return false;
        buffer_.clear();
        return true;
    }

    AtomicFileWriter& file_;
    QByteArray buffer_;
};

// libxlsxwriter writes numbers with snprintf, which follows the numeric locale of the
// process: under a German one a sheet would get "1,5" where its XML needs "1.5". Its calls
// run with the C locale of this thread, and the previous one is back afterwards.
class CLocaleScope {
public:
    explicit CLocaleScope(locale_t c) : previous_(c ? uselocale(c) : nullptr) {}
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

class XlsxWriter final : public SheetWriter {
public:
    XlsxWriter(const QString& path, const QString& tempDir, int plant)
        : path_(QFile::encodeName(path)), tempDir_(QFile::encodeName(tempDir)),
          cLocale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
        const CLocaleScope scope(cLocale_);
        // Constant memory: each row goes to the library's temporary file when the next
        // one begins; the temporary files lie beside the target, not in a memory-backed /tmp.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tempDir_.data();
        workbook_ = workbook_new_opt(path_.constData(), &options);
        if (!workbook_) {
            error = QStringLiteral("Arbeitsmappe kann nicht angelegt werden");
            return;
        }
        sheet_ = workbook_add_worksheet(workbook_, (QStringLiteral("Anlage ") + QString::number(plant)).toUtf8());
        dateFormat_ = workbook_add_format(workbook_);
        format_set_num_format(dateFormat_, "dd.mm.yyyy");
    }
    ~XlsxWriter() override {
        if (workbook_) {
            const CLocaleScope scope(cLocale_);
            workbook_close(workbook_);
        }
        if (cLocale_) freelocale(cLocale_);
    }
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    bool header(const std::vector<Column>& columns) override {
        if (!workbook_ || !sheet_) return false;
        const CLocaleScope scope(cLocale_);
        const auto lockColumn = static_cast<lxw_col_t>(columns.size() + 1);
        worksheet_set_column(sheet_, 0, 0, 11, nullptr);
        worksheet_set_column(sheet_, 1, lockColumn, 12, nullptr);
        worksheet_freeze_panes(sheet_, kHeaderRows, 1);
        if (!check(worksheet_write_string(sheet_, 0, 0, "Datum", nullptr))) return false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!check(worksheet_write_number(sheet_, 0, static_cast<lxw_col_t>(i + 1), columns[i].index, nullptr)))
                return false;
        }
        if (!check(worksheet_write_number(sheet_, 0, lockColumn, data32::kLockIndex, nullptr))) return false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!text(1, static_cast<lxw_col_t>(i + 1), columns[i].name)) return false;
        }
        if (!text(1, lockColumn, kLockHeader)) return false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!text(2, static_cast<lxw_col_t>(i + 1), columns[i].unit)) return false;
        }
        row_ = kHeaderRows;
        return true;
    }

    bool day(TDateTime date, const DiaryRecord& record, const std::vector<Column>& columns) override {
        const CLocaleScope scope(cLocale_);
        int y = 0, m = 0, d = 0;
        decodeDate(date, y, m, d);
        lxw_datetime when{};
        when.year = y;
        when.month = m;
        when.day = d;
        if (!check(worksheet_write_datetime(sheet_, row_, 0, &when, dateFormat_))) return false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const double value = record[columns[i].index];
            if (isMissing(value)) continue;
            if (!check(worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(i + 1), value, nullptr)))
                return false;
        }
        if (record.isLocked() && !text(row_, static_cast<lxw_col_t>(columns.size() + 1), kLockedText)) return false;
        ++row_;
        return true;
    }

    bool finish() override {
        if (!workbook_) return false;
        const CLocaleScope scope(cLocale_);
        const lxw_error result = workbook_close(workbook_);
        workbook_ = nullptr;
        return check(result);
    }

private:
    bool check(lxw_error result) {
        if (result == LXW_NO_ERROR) return true;
        error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    bool text(lxw_row_t row, lxw_col_t column, const QString& value) {
        if (value.isEmpty()) return true;
        return check(worksheet_write_string(sheet_, row, column, value.toUtf8().constData(), nullptr));
    }

    QByteArray path_;
    QByteArray tempDir_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* dateFormat_ = nullptr;
    lxw_row_t row_ = 0;
    locale_t cLocale_;
};

class ExportRun {
public:
    ExportRun(ServerContext& ctx, const ExportRequest& request, OperatorUi& ui, const ExportCallbacks& callbacks,
              ExportResult& result)
        : ctx_(ctx), request_(request), ui_(ui), callbacks_(callbacks), result_(result), diary_(ctx) {}

    void run(ParameterTable& shared) {
        result_.file = request_.targetFile;
        const int plant = plantNumberFromDirName(request_.plantDirName);
        if (plant < 1) return refuse(QStringLiteral("Ungültige Anlage : ") + request_.plantDirName);
        if (request_.targetFile.trimmed().isEmpty()) return refuse(QStringLiteral("Keine Zieldatei angegeben."));
        if (request_.end < request_.start) return refuse(QStringLiteral("Das Ende-Datum liegt vor dem Start-Datum !"));
        if (!chooseColumns(shared)) return;

        const QString path = DiaryFile::pathForPlant(ctx_, request_.plantDirName);
        if (!diary_.openLogged(path, 0, false)) return refuse(QStringLiteral("Fehler beim Öffnen von : ") + path);
        std::uint16_t startRecord = 0, endRecord = 0;
        if (!find(request_.end, endRecord))
            return refuse(QStringLiteral("Ende-Datum nicht in der Datenbank gefunden !"));
        if (!find(request_.start, startRecord))
            return refuse(QStringLiteral("Start-Datum nicht in der Datenbank gefunden !"));
        if (!targetMayBeWritten()) return;
        writeFile(plant, startRecord, endRecord);
        diary_.close();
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
    void refuse(const QString& text) {
        ui_.showMessage(text);
        result_.outcome = ExportOutcome::Refused;
    }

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

    bool find(TDateTime date, std::uint16_t& record) {
        int y = 0, m = 0, d = 0;
        decodeDate(date, y, m, d);
        return diary_.SucheDaten(y, m, d, record);
    }

    // An existing file is replaced only when the operator says so; a directory, link,
    // socket, pipe or device never (the file would take its place).
    bool targetMayBeWritten() {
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
        if (ui_.askYesNo(QStringLiteral("Die Datei ") + request_.targetFile +
                             QStringLiteral(" gibt es bereits.\r\nÜberschreiben ?"),
                         false))
            return true;
        result_.outcome = ExportOutcome::Declined;
        return false;
    }

    void writeFile(int plant, int startRecord, int endRecord) {
        AtomicFileWriter file(request_.targetFile);
        QString error;
        if (!file.open(&error)) {
            return fail(QStringLiteral("Fehler beim Anlegen von : ") + request_.targetFile + QStringLiteral(" (") +
                        error + ')');
        }
        std::unique_ptr<SheetWriter> sheet;
        if (request_.format == ExportFormat::Xlsx) {
            sheet = std::make_unique<XlsxWriter>(file.temporaryPath(), QFileInfo(request_.targetFile).absolutePath(),
                                                 plant);
        } else {
            sheet = std::make_unique<CsvWriter>(file);
        }
        const QString writeError = QStringLiteral("Fehler beim Schreiben von : ") + request_.targetFile;
        if (!sheet->header(columns_)) return fail(writeError + QStringLiteral(" (") + sheet->error + ')');

        LongJob job(ctx_, {.dataManagement = true, .serverBusy = false, .label = request_.plantDirName},
                    callbacks_.progress);
        const qint64 total = endRecord - startRecord + 1;
        for (int r = startRecord; r <= endRecord; ++r) {
            DiaryRecord record;
            if (!diary_.readRecord(r, record)) return fail(QStringLiteral("Fehler beim Lesen der Tagebuchdatei !"));
            // The days must follow each other as the diary promises; a damaged file is not
            // exported under wrong dates.
            TDateTime date = 0;
            if (!record.date(date) || date != dateOnly(request_.start) + (r - startRecord))
                return fail(QStringLiteral("Fehlerhaftes Datum ! Export wird abgebrochen."));
            if (!sheet->day(date, record, columns_))
                return fail(writeError + QStringLiteral(" (") + sheet->error + ')');
            ++result_.days;
            const bool goOn = job.step(r - startRecord + 1, total);
            if (callbacks_.cancelRequested && callbacks_.cancelRequested()) job.cancel();
            // A stop after the last day stops nothing.
            if ((!goOn || job.cancelled()) && r < endRecord) {
                result_.outcome = job.cancelled() ? ExportOutcome::Cancelled : ExportOutcome::Stopped;
                ctx_.log.LogLine(QStringLiteral("Export abgebrochen nach dem ") + formatDate(date) +
                                 QStringLiteral(" : ") + request_.plantDirName);
                ui_.showMessage(QStringLiteral("Export abgebrochen. Es wurde keine Datei geschrieben."));
                return;
            }
        }
        if (!sheet->finish()) return fail(writeError + QStringLiteral(" (") + sheet->error + ')');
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

ExportResult runDiaryExport(ServerContext& ctx, ParameterTable& params, const ExportRequest& request, OperatorUi& ui,
                            const ExportCallbacks& callbacks) {
    ExportResult result;
    ExportRun(ctx, request, ui, callbacks, result).run(params);
    return result;
}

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

QString defaultExportFileName(int plant, TDateTime start, TDateTime end, ExportFormat format) {
    return QStringLiteral("Anlage") + QString::number(plant) + '_' + formatDate(start) + '_' + formatDate(end) +
           (format == ExportFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
}

}  // namespace karstell
