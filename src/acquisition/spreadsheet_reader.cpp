#include "acquisition/spreadsheet_reader.h"

#include "acquisition/spreadsheet_cells.h"
#include "base/regular_file.h"
#include "base/tdatetime.h"

#include <QFile>
#include <QTemporaryFile>

#include <freexl.h>

#include <charconv>
#include <cmath>

namespace karstell {
namespace spreadsheet_detail {
namespace {

QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString dateText(int year, int month, int day) {
    return two(day) + QLatin1Char('.') + two(month) + QLatin1Char('.') +
           QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

QString timeText(int hour, int minute, int second) {
    return two(hour) + QLatin1Char(':') + two(minute) + QLatin1Char(':') + two(second);
}

}  // namespace

// A serial day number (days since 30.12.1899, fraction = time of day) as the sheet shows a
// date: dd.mm.yyyy, followed by the time when it is not midnight.
QString serialDateText(double serial, bool timeOnly) {
    if (!std::isfinite(serial) || serial < -657434.0 || serial > 2958465.0) return spreadsheetNumberText(serial);
    double day = std::floor(serial);
    long long seconds = std::llround((serial - day) * 86400.0);
    if (seconds >= 86400) {
        day += 1.0;
        seconds -= 86400;
    }
    const int h = static_cast<int>(seconds / 3600), m = static_cast<int>(seconds / 60 % 60),
              s = static_cast<int>(seconds % 60);
    if (timeOnly) return timeText(h, m, s);
    int year = 0, month = 0, dayOfMonth = 0;
    decodeDate(day, year, month, dayOfMonth);
    QString text = dateText(year, month, dayOfMonth);
    if (seconds != 0) text += QLatin1Char(' ') + timeText(h, m, s);
    return text;
}

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-ddThh:mm:ss[.fff]" (freexl, .ods) as
// the sheet shows it.
QString isoDateText(const QString& iso) {
    const QString datePart = iso.left(10);
    const QStringList ymd = datePart.split(QLatin1Char('-'));
    if (ymd.size() != 3) return iso;
    bool ok1 = false, ok2 = false, ok3 = false;
    const int y = ymd[0].toInt(&ok1), mo = ymd[1].toInt(&ok2), d = ymd[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3) return iso;
    QString text = dateText(y, mo, d);
    if (iso.size() > 11) {
        const QString time = iso.mid(11, 8);
        if (time != QLatin1String("00:00:00") && time.size() == 8) text += QLatin1Char(' ') + time;
    }
    return text;
}

}  // namespace spreadsheet_detail

namespace {

using spreadsheet_detail::CellSink;

// ---- .xls ----------------------------------------------------------------------------

struct FreexlHandle {
    const void* handle = nullptr;
    ~FreexlHandle() {
        if (handle) freexl_close(handle);
    }
};

bool readXls(const QByteArray& bytes, CellSink& sink, QString& error) {
    // libfreexl opens by name: it gets a private copy, never the operator's path (which
    // could be replaced by a pipe between our check and its open).
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        error = QStringLiteral("Temporäre Datei nicht schreibbar");
        return false;
    }
    FreexlHandle xls;
    const QByteArray name = QFile::encodeName(copy.fileName());
    int rc = freexl_open(name.constData(), &xls.handle);
    if (rc != FREEXL_OK) {
        error = QStringLiteral("keine lesbare .xls-Datei (%1)").arg(rc);
        return false;
    }
    unsigned int info = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK || info != FREEXL_BIFF_PLAIN) {
        error = QStringLiteral("Datei ist verschlüsselt");
        return false;
    }
    if (freexl_select_active_worksheet(xls.handle, 0) != FREEXL_OK) {
        error = QStringLiteral("kein Tabellenblatt");
        return false;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(xls.handle, &rows, &columns) != FREEXL_OK) {
        error = QStringLiteral("Größe des Tabellenblatts unbekannt");
        return false;
    }
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(xls.handle, r, c, &cell) != FREEXL_OK) continue;
            if (r >= static_cast<unsigned>(sink.maxRows()) || c >= sink.maxColumns()) {
                if (cell.type != FREEXL_CELL_NULL) sink.touch(r, c);
                continue;
            }
            QString text;
            switch (cell.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = spreadsheetNumberText(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    text = QString::fromUtf8(cell.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                    text = spreadsheet_detail::isoDateText(QString::fromUtf8(cell.value.text_value));
                    break;
                case FREEXL_CELL_TIME:
                    text = QString::fromUtf8(cell.value.text_value);
                    break;
                default:
                    break;
            }
            sink.put(r, c, text);
        }
    }
    return true;
}

}  // namespace

QString spreadsheetNumberText(double value) {
    if (!std::isfinite(value)) return QString();
    if (value == 0.0) return QStringLiteral("0");
    char buffer[400];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (res.ec != std::errc()) return QString();
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(res.ptr - buffer));
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

SpreadsheetRead readSpreadsheet(const QString& path, int maxRows, int maxColumns) {
    SpreadsheetRead out;
    const RegularFileRead file = readRegularFile(path, kMaxSpreadsheetFileSize, LinkRule::WithinDirectory);
    if (file.status != FileStatus::Regular) {
        out.error = file.status == FileStatus::TooLarge
                        ? QStringLiteral("Datei ist größer als %1 Bytes").arg(kMaxSpreadsheetFileSize)
                        : fileStatusText(file.status);
        return out;
    }
    const QByteArray& bytes = file.bytes;
    static const char kOle2[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    CellSink sink(maxRows, maxColumns);
    bool ok = false;
    if (bytes.startsWith(QByteArray(kOle2, 8))) {
        out.kind = SpreadsheetKind::Xls;
        ok = readXls(bytes, sink, out.error);
    } else if (bytes.startsWith("PK\x03\x04")) {
        ok = spreadsheet_detail::readZipSpreadsheet(bytes, sink, out.kind, out.error);
    } else {
        out.error = QStringLiteral("keine Tabellenkalkulations-Datei");
    }
    if (!ok) return out;
    sink.finish(out);
    out.ok = true;
    return out;
}

}  // namespace karstell
