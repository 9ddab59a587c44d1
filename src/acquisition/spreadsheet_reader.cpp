/*
 * Parses the bytes of a spreadsheet file into a SpreadsheetRead and supplies the text formatting
 * that both readers share. parseSpreadsheet picks the reader from the first bytes of the content.
 * For an OLE2 compound file, CompoundFile and declaredXlsCells first add up the sheet sizes the
 * workbook declares, and only then does readXls hand the file to libfreexl. A zip archive goes to
 * spreadsheet_detail::readZipSpreadsheet. Both readers write cells into one CellSink, which finish
 * copies into the result. The formatting helpers here (numbers, serial and ISO dates, cell names)
 * are also called from the zip reader.
 */
#include "acquisition/spreadsheet_reader.h"

#include "acquisition/spreadsheet_cells.h"
#include "base/tdatetime.h"

#include <QFile>
#include <QTemporaryFile>

#include <freexl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace karstell {
namespace spreadsheet_detail {
namespace {

// Two-digit zero-padded field, for example 5 becomes "05".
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
    // Infinite, NaN and out-of-range serials are shown as plain numbers instead of being converted
    // to a date.
    if (!std::isfinite(serial) || serial < -657434.0 || serial > 2958465.0) return spreadsheetNumberText(serial);
    double day = std::floor(serial);
    // The time of day is rounded to whole seconds. For example, a fraction of 0.75 gives 64800 s,
    // which is 18:00:00.
    long long seconds = std::llround((serial - day) * 86400.0);
    // Rounding can give a full 86400 s, such as a fraction just under 1. That carries into the
    // next day at 00:00:00, so the time never reads 24:00:00.
    if (seconds >= 86400) {
        day += 1.0;
        seconds -= 86400;
    }
    const int h = static_cast<int>(seconds / 3600), m = static_cast<int>(seconds / 60 % 60),
              s = static_cast<int>(seconds % 60);
    if (timeOnly) return timeText(h, m, s);
    int year = 0, month = 0, dayOfMonth = 0;
    // The day count goes to decodeDate, which fills the year, month and day shown.
    decodeDate(day, year, month, dayOfMonth);
    QString text = dateText(year, month, dayOfMonth);
    if (seconds != 0) text += QLatin1Char(' ') + timeText(h, m, s);
    return text;
}

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-ddThh:mm:ss[.fff]" (freexl, .ods) as
// the sheet shows it.
QString isoDateText(const QString& iso) {
    // Only the first ten characters are taken as the date. Anything that does not split into three
    // integers on '-' is returned unchanged.
    const QString datePart = iso.left(10);
    const QStringList ymd = datePart.split(QLatin1Char('-'));
    if (ymd.size() != 3) return iso;
    bool ok1 = false, ok2 = false, ok3 = false;
    const int y = ymd[0].toInt(&ok1), mo = ymd[1].toInt(&ok2), d = ymd[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3) return iso;
    QString text = dateText(y, mo, d);
    // The time is read only from characters 12 to 19, so fractional seconds and a zone suffix are
    // dropped. A time shorter than 8 characters or equal to midnight is left out.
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
    // The libfreexl handle; the destructor closes it on every return path of readXls.
    const void* handle = nullptr;
    ~FreexlHandle() {
        if (handle) freexl_close(handle);
    }
};

// ---- declared sheet sizes -------------------------------------------------------------
//
// libfreexl sets up a cell table for every sheet as large as the sheet's DIMENSIONS record
// declares, whatever the file holds: a few kilobytes could ask for hundreds of megabytes.
// So the declared sizes are read first, with a minimal walk of the compound file (header,
// FAT, directory, the "Workbook" stream, also from the mini stream) and of the BIFF
// records in it. Every offset and chain is checked against the file; a file this walk
// cannot follow is refused (libfreexl could not read it either).

constexpr quint32 kEndOfChain = 0xFFFFFFFEu;
constexpr quint32 kFreeSector = 0xFFFFFFFFu;
constexpr int kDirectoryEntrySize = 128;

// Reads two little-endian bytes. Callers must make sure off + 1 lies inside b.
quint16 le16(const QByteArray& b, qint64 off) {
    return static_cast<quint16>(static_cast<unsigned char>(b[off]) | static_cast<unsigned char>(b[off + 1]) << 8);
}

quint32 le32(const QByteArray& b, qint64 off) {
    return static_cast<quint32>(le16(b, off)) | static_cast<quint32>(le16(b, off + 2)) << 16;
}

// Walks only as much of the compound file as is needed to reach one stream. It keeps a reference
// to the bytes, so they must outlive the object. open must succeed before stream is called,
// because stream uses the FAT and directory that open builds.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& bytes) : b_(bytes) {}

    bool open() {
        // 512 bytes is the smallest file that holds every header field read below.
        if (b_.size() < 512) return false;
        const quint16 shift = le16(b_, 0x1E);
        // The header value is used as a power of two, so sectors are 512 or 4096 bytes. Any other
        // value refuses the file.
        if (shift != 9 && shift != 12) return false;
        sectorSize_ = qint64(1) << shift;
        const quint16 miniShift = le16(b_, 0x20);
        if (miniShift != 6) return false;
        miniCutoff_ = le32(b_, 0x38);
        // The FAT sectors: 109 in the header, the rest in the DIFAT chain.
        std::vector<quint32> fatSectors;
        // No valid chain can be longer than the number of sectors in the file. That bound stops
        // cyclic chains.
        const qint64 maxSectors = b_.size() / sectorSize_ + 1;
        for (int i = 0; i < 109; ++i) {
            const quint32 sid = le32(b_, 0x4C + 4 * i);
            if (sid == kFreeSector || sid == kEndOfChain) break;
            fatSectors.push_back(sid);
        }
        quint32 difat = le32(b_, 0x44);
        // The step bound ends a DIFAT chain that loops back on itself.
        for (qint64 steps = 0; difat != kEndOfChain && difat != kFreeSector; ++steps) {
            qint64 off = 0;
            if (steps > maxSectors || !sectorOffset(difat, off)) return false;
            // The last four bytes of each DIFAT sector hold the next DIFAT sector, not a FAT
            // sector. For example, a 512-byte sector holds 127 entries plus that link.
            const qint64 perSector = sectorSize_ / 4 - 1;
            for (qint64 i = 0; i < perSector; ++i) {
                const quint32 sid = le32(b_, off + 4 * i);
                if (sid != kFreeSector && sid != kEndOfChain) fatSectors.push_back(sid);
            }
            difat = le32(b_, off + 4 * perSector);
        }
        if (static_cast<qint64>(fatSectors.size()) > maxSectors) return false;
        for (quint32 sid : fatSectors) {
            qint64 off = 0;
            if (!sectorOffset(sid, off)) return false;
            // Each FAT sector contributes sectorSize_ / 4 entries; the FAT is indexed by sector
            // number.
            for (qint64 i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(le32(b_, off + 4 * i));
        }
        return readChain(le32(b_, 0x30), directory_) && directory_.size() >= kDirectoryEntrySize;
    }

    // The content of the stream named `name` (type 2) of the root storage's directory.
    bool stream(const QString& name, QByteArray& out) {
        // Scans every 128-byte entry. The first stream whose name matches, ignoring case, decides
        // the result.
        for (qint64 e = 0; e + kDirectoryEntrySize <= directory_.size(); e += kDirectoryEntrySize) {
            if (static_cast<unsigned char>(directory_[e + 0x42]) != 2) continue;
            // The stored name length counts bytes including the two-byte terminator and is capped
            // at 64. For example, "Workbook" is stored as 18, so the loop reads 8 UTF-16 units.
            const int nameBytes = std::min<int>(le16(directory_, e + 0x40), 64);
            QString entryName;
            for (int i = 0; i + 1 < nameBytes - 1; i += 2) entryName += QChar(le16(directory_, e + i));
            if (entryName.compare(name, Qt::CaseInsensitive) != 0) continue;
            const quint32 start = le32(directory_, e + 0x74);
            const qint64 size = le32(directory_, e + 0x78);
            // Streams smaller than the cutoff live in 64-byte mini sectors inside the mini stream.
            // That stream's chain starts in the first directory entry, and the mini FAT chain is
            // named in the header.
            if (size < miniCutoff_) {
                QByteArray miniStream, miniFatBytes;
                if (!readChain(le32(directory_, 0x74), miniStream)) return false;
                if (!readChain(le32(b_, 0x3C), miniFatBytes)) return false;
                out.clear();
                quint32 sid = start;
                for (qint64 steps = 0; sid != kEndOfChain; ++steps) {
                    const qint64 off = qint64(sid) * 64;
                    // Each mini sector, and its link in the mini FAT, must lie inside the data
                    // read. The step count bounds a looping mini chain to the size of the mini
                    // FAT.
                    if (steps * 4 > miniFatBytes.size() || off + 64 > miniStream.size() ||
                        qint64(sid) * 4 + 4 > miniFatBytes.size())
                        return false;
                    out.append(miniStream.constData() + off, 64);
                    sid = le32(miniFatBytes, qint64(sid) * 4);
                }
            } else if (!readChain(start, out)) {
                return false;
            }
            // Chains are read in whole sectors, so the result is cut to the declared size. A chain
            // shorter than that size refuses the stream.
            if (out.size() < size) return false;
            out.truncate(size);
            return true;
        }
        return false;
    }

private:
    // Sector 0 starts after the header, which takes one sector. For example, with 512-byte
    // sectors, sector 3 lies at (3 + 1) × 512 = 2048. The sector must end inside the file, and
    // chain markers are rejected.
    bool sectorOffset(quint32 sid, qint64& off) const {
        off = (qint64(sid) + 1) * sectorSize_;
        return sid < kEndOfChain - 1 && off + sectorSize_ <= b_.size();
    }

    // Follows the FAT from sid to the end marker. A chain longer than the FAT has entries must
    // contain a cycle, so it refuses.
    bool readChain(quint32 sid, QByteArray& out) const {
        out.clear();
        for (std::size_t steps = 0; sid != kEndOfChain; ++steps) {
            qint64 off = 0;
            if (steps > fat_.size() || sid >= fat_.size() || !sectorOffset(sid, off)) return false;
            out.append(b_.constData() + off, static_cast<qsizetype>(sectorSize_));
            sid = fat_[sid];
        }
        return true;
    }

    const QByteArray& b_;
    qint64 sectorSize_ = 512;
    qint64 miniCutoff_ = 4096;
    std::vector<quint32> fat_;
    QByteArray directory_;
};

// The number of cells all DIMENSIONS records of the workbook declare, or -1 when the
// workbook cannot be followed.
qint64 declaredXlsCells(const QByteArray& bytes) {
    CompoundFile file(bytes);
    QByteArray workbook;
    if (!file.open() ||
        (!file.stream(QStringLiteral("Workbook"), workbook) && !file.stream(QStringLiteral("Book"), workbook)))
        return -1;
    qint64 cells = 0;
    for (qint64 pos = 0; pos + 4 <= workbook.size();) {
        const quint16 id = le16(workbook, pos);
        const quint16 length = le16(workbook, pos + 2);
        // The body is read only when at least 14 bytes are declared and present, so both size
        // fields lie inside the stream.
        if (id == 0x0200 && length >= 14 && pos + 4 + 14 <= workbook.size()) {
            const qint64 rows = le32(workbook, pos + 8);      // last row + 1
            const qint64 columns = le16(workbook, pos + 14);  // last column + 1
            cells += rows * columns;
        }
        pos += 4 + length;
    }
    return cells;
}

// Refuses before libfreexl runs when the declared size is too large, because libfreexl allocates
// the declared table up front. After that, only the first sheet is read, cell by cell over the
// dimensions libfreexl reports.
bool readXls(const QByteArray& bytes, const QString& xlsPath, CellSink& sink, QString& error) {
    const qint64 declared = declaredXlsCells(bytes);
    if (declared < 0) {
        error = QStringLiteral("keine lesbare .xls-Datei");
        return false;
    }
    if (declared > kMaxXlsDeclaredCells) {
        error = QStringLiteral("Tabellenblätter zu groß (%1 Zellen)").arg(declared);
        return false;
    }
    // libfreexl opens by name: it gets the name of the very bytes checked above (the
    // reading program's descriptor) or a private copy, never the operator's path (which
    // could be replaced by a pipe between our check and its open).
    QTemporaryFile copy;
    QByteArray name = QFile::encodeName(xlsPath);
    if (xlsPath.isEmpty()) {
        // The bytes are written out and flushed before libfreexl opens the file by name. The
        // temporary file stays until copy leaves scope at the end of this function.
        if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
            error = QStringLiteral("Temporäre Datei nicht schreibbar");
            return false;
        }
        name = QFile::encodeName(copy.fileName());
    }
    FreexlHandle xls;
    int rc = freexl_open(name.constData(), &xls.handle);
    if (rc != FREEXL_OK) {
        error = QStringLiteral("keine lesbare .xls-Datei (%1)").arg(rc);
        return false;
    }
    unsigned int info = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK) {
        error = QStringLiteral("keine lesbare .xls-Datei");
        return false;
    }
    // Only a workbook reported as plain is read; any other password state is reported as
    // encrypted.
    if (info != FREEXL_BIFF_PLAIN) {
        error = QStringLiteral("Datei ist verschlüsselt");
        return false;
    }
    // Index 0: the first sheet, whatever sheet was active when the file was saved.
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
            // A cell that libfreexl cannot return is skipped and produces no entry.
            if (freexl_get_cell_value(xls.handle, r, c, &cell) != FREEXL_OK) continue;
            // Cells outside the bounds get no text. Non-empty ones are passed to sink.touch, which
            // is how the sink learns of cells beyond the cut.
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
                // Null cells and types not listed here are put with empty text.
                default:
                    break;
            }
            sink.put(r, c, text);
        }
    }
    return true;
}

}  // namespace

// to_chars in fixed format with no precision gives the shortest text that reads back to the same
// double. The point then becomes a comma. For example, 7.5 becomes "7,5" and 0.001 becomes
// "0,001". Infinite values and values that cannot be formatted give an empty text.
QString spreadsheetNumberText(double value) {
    if (!std::isfinite(value)) return QString();
    // Because -0.0 == 0.0 holds, negative zero also comes out as "0" and never "-0".
    if (value == 0.0) return QStringLiteral("0");
    // Large enough for any finite double in fixed notation, where the largest has about 309 digits
    // before the point.
    char buffer[400];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (res.ec != std::errc()) return QString();
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(res.ptr - buffer));
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

// Bijective base 26: A to Z, then AA. For example, column 2, row 4 gives "C5". Column 26 takes c =
// 27, giving 'A', then c = 1, giving 'A', so the result is "AA1" for row 0.
QString spreadsheetCellName(qint64 row, qint64 column) {
    QString letters;
    for (qint64 c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(static_cast<char16_t>('A' + (c - 1) % 26)));
    return letters + QString::number(row + 1);
}

SpreadsheetRead parseSpreadsheet(const QByteArray& bytes, int maxRows, int maxColumns, const QString& xlsPath) {
    SpreadsheetRead out;
    // The size is checked here as well, because the fuzzer calls this directly without
    // readSpreadsheet's file check.
    if (bytes.size() > kMaxSpreadsheetFileSize) {
        out.error = QStringLiteral("Datei ist größer als %1 Bytes").arg(kMaxSpreadsheetFileSize);
        return out;
    }
    static const char kOle2[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    CellSink sink(maxRows, maxColumns);
    bool ok = false;
    if (bytes.startsWith(QByteArray(kOle2, 8))) {
        out.kind = SpreadsheetKind::Xls;
        ok = readXls(bytes, xlsPath, sink, out.error);
    } else if (bytes.startsWith("PK\x03\x04")) {
        ok = spreadsheet_detail::readZipSpreadsheet(bytes, sink, out.kind, out.error);
    } else {
        out.error = QStringLiteral("keine Tabellenkalkulations-Datei");
    }
    // Copied before the ok check, so a file refused over a formula cell still reports that cell.
    out.formulaCell = sink.formulaCell;
    if (!ok) return out;
    // finish runs only after a successful read, so a refused file never carries a partial table.
    sink.finish(out);
    out.ok = true;
    return out;
}

}  // namespace karstell
