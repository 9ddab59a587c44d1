/*
 * Two ExportSheetWriter implementations turn the calls header, day for each day in order, and
 * finish into csv text or an xlsx workbook. CsvWriter collects its lines in a buffer and hands it
 * to the sink whenever it reaches kFlushBytes and once more in finish. XlsxWriter writes cells
 * straight through libxlsxwriter, advancing row_ by one per day, and runs each library call inside
 * a CLocaleScope. Both put the lock column after the chosen columns and leave a missing value as
 * an empty cell.
 */
#include "backup/export_sheet.h"

#include "base/german_format.h"
#include "diary/data32_format.h"

#include <QFile>

#include <xlsxwriter.h>

#include <cmath>
#include <utility>

#include <locale.h>

namespace karstell {
namespace {

// The csv text is handed to the file in pieces of about this size.
constexpr qsizetype kFlushBytes = 64 * 1024;
// Both writers use these for the lock column.
const QString kLockedText = QStringLiteral("ja");
const QString kLockHeader = QStringLiteral("Gesperrt");

// The no-value marker as well as NaN or infinity give an empty cell.
bool isMissing(double value) { return data32::isNoValue(value) || !std::isfinite(value); }

class CsvWriter final : public ExportSheetWriter {
public:
    explicit CsvWriter(ExportSink sink) : sink_(std::move(sink)) {}

    // header starts the buffer with the UTF-8 byte order mark, so it must be the first call.
    bool header(const std::vector<ExportColumn>& columns) override {
        buffer_ = QByteArrayLiteral("\xEF\xBB\xBF");
        QStringList indexes{QStringLiteral("Datum")}, names{QString()}, units{QString()};
        for (const ExportColumn& c : columns) {
            indexes << QString::number(c.index);
            names << c.name;
            units << c.unit;
        }
        indexes << QString::number(data32::kLockIndex);
        names << kLockHeader;
        units << QString();
        // The && stops at the first line whose flush fails, leaving error as the sink set it.
        return line(indexes) && line(names) && line(units);
    }

    bool day(TDateTime date, const DiaryRecord& record, const std::vector<ExportColumn>& columns) override {
        QStringList cells{formatDate(date)};
        for (const ExportColumn& c : columns) {
            const double value = record[c.index];
            cells << (isMissing(value) ? QString() : formatRoundTrip(value));
        }
        cells << (record.isLocked() ? kLockedText : QString());
        return line(cells);
    }

    bool finish() override { return flush(); }

private:
    static QString quoted(const QString& cell) {
        // Example: a"b;c becomes "a""b;c" with the quotes doubled and the whole cell quoted.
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
        // Below 64 KiB the line only waits in the buffer; from then on the whole buffer goes to
        // the sink.
        return buffer_.size() < kFlushBytes || flush();
    }

    bool flush() {
        if (buffer_.isEmpty()) return true;
        // On a failed sink the buffer is kept and error holds the sink's reason.
        if (!sink_(buffer_, &error)) return false;
        buffer_.clear();
        return true;
    }

    ExportSink sink_;
    QByteArray buffer_;
};

// libxlsxwriter writes numbers with snprintf, which follows the numeric locale of the
// process: under a German one a sheet would get "1,5" where its XML needs "1.5". Its calls
// run with the C locale of this thread, and the previous one is back afterwards.
class CLocaleScope {
public:
    // A null locale, from a failed newlocale, switches nothing and the destructor then restores
    // nothing; otherwise uselocale's previous locale is put back.
    explicit CLocaleScope(locale_t c) : previous_(c ? uselocale(c) : nullptr) {}
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

class XlsxWriter final : public ExportSheetWriter {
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
        // With no workbook, header returns false and error holds this text.
        if (!workbook_) {
            error = QStringLiteral("Arbeitsmappe kann nicht angelegt werden");
            return;
        }
        // Example: plant 3 gives the sheet "Anlage 3".
        sheet_ = workbook_add_worksheet(workbook_, (QStringLiteral("Anlage ") + QString::number(plant)).toUtf8());
        dateFormat_ = workbook_add_format(workbook_);
        format_set_num_format(dateFormat_, "dd.mm.yyyy");
    }
    // Closes the workbook only when finish was not reached, as after a stopped run; finish sets
    // workbook_ to null.
    ~XlsxWriter() override {
        if (workbook_) {
            const CLocaleScope scope(cLocale_);
            workbook_close(workbook_);
        }
        if (cLocale_) freelocale(cLocale_);
    }
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    bool header(const std::vector<ExportColumn>& columns) override {
        if (!workbook_ || !sheet_) return false;
        const CLocaleScope scope(cLocale_);
        // Column 0 holds the date, so with three chosen columns the lock column is 4.
        const auto lockColumn = static_cast<lxw_col_t>(columns.size() + 1);
        worksheet_set_column(sheet_, 0, 0, 11, nullptr);
        worksheet_set_column(sheet_, 1, lockColumn, 12, nullptr);
        // Freezes the three header rows and the date column.
        worksheet_freeze_panes(sheet_, kExportHeaderRows, 1);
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
        // The unit row has nothing in the date or lock column, as in the csv.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!text(2, static_cast<lxw_col_t>(i + 1), columns[i].unit)) return false;
        }
        // The first day goes to row 3, the fourth row of the sheet.
        row_ = kExportHeaderRows;
        return true;
    }

    bool day(TDateTime date, const DiaryRecord& record, const std::vector<ExportColumn>& columns) override {
        const CLocaleScope scope(cLocale_);
        int y = 0, m = 0, d = 0;
        decodeDate(date, y, m, d);
        lxw_datetime when{};
        when.year = y;
        when.month = m;
        when.day = d;
        // Only year, month and day are set; the time stays zero.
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
        // Closing writes the file; workbook_ becomes null so the destructor does not close it
        // again.
        const lxw_error result = workbook_close(workbook_);
        workbook_ = nullptr;
        return check(result);
    }

private:
    // Keeps libxlsxwriter's message in error for the caller's failure text.
    bool check(lxw_error result) {
        if (result == LXW_NO_ERROR) return true;
        error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    bool text(lxw_row_t row, lxw_col_t column, const QString& value) {
        // Empty text is not written, so the cell stays blank.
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

}  // namespace

std::unique_ptr<ExportSheetWriter> makeCsvSheetWriter(ExportSink sink) {
    return std::make_unique<CsvWriter>(std::move(sink));
}

std::unique_ptr<ExportSheetWriter> makeXlsxSheetWriter(const QString& path, const QString& tempDir, int plant) {
    return std::make_unique<XlsxWriter>(path, tempDir, plant);
}

}  // namespace karstell
