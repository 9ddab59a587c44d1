// libFuzzer target for the spreadsheet parsers (the code karstell-sheet runs): .xls through
// libfreexl and the compound-file pre-check, .xlsx and .ods through libzip and pugixml, and
// the framed answer the server reads back. Built by tests/fuzz/run-spreadsheet-fuzz with
// clang, AddressSanitizer and UBSan; not part of the regular build.
//
// Input: byte 0 chooses what the rest is (low two bits):
//   0  the bytes of a file as they are (an .xls, a zip, anything);
//   1  an .xlsx: the rest split at byte 0x1E into the sheet, the shared strings, the styles
//      and the workbook part (missing parts get a small valid default), zipped uncompressed;
//   2  an .ods: the rest is content.xml, zipped uncompressed;
//   3  an .xls: tests/data/import/tabelle.xls with the rest written over it from an
//      offset behind the header that the first byte of the rest chooses (so mutations
//      reach the directory and the records of a file that is otherwise sound).
// Bits 2..7 of byte 0 pick the bounds (rows and columns 0..63).
//
// libfreexl itself is not fuzzed here: it is known to crash on damaged files, and that is
// what karstell-sheet contains (the SpreadsheetProcess tests show it). The target links a
// stand-in for it instead, which serves a sheet made of the file's own bytes, so the
// compound-file check before the library and the conversion of its cells after it are
// fuzzed as they run in karstell-sheet.
//
// Besides the sanitizers the target checks: a read result stays inside its bounds and its
// used block, a refused one has a reason, and the framed answer decodes to the same
// result; a frame cut anywhere is refused by the reader.
#include "acquisition/spreadsheet_frame.h"
#include "acquisition/spreadsheet_reader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <freexl.h>
#include <zip.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace karstell;

// ---- the stand-in for libfreexl ----------------------------------------------------------

namespace {
QByteArray xlsBytes;
const char* const kTexts[] = {"Datum", "2024-03-15", "2024-03-16 13:05:00", "12:30:00", "", "x\xC3\xA4"};
}  // namespace

extern "C" {
int freexl_open(const char* path, const void** handle) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) return FREEXL_FILE_NOT_FOUND;
    xlsBytes = f.readAll();
    if (xlsBytes.size() < 520) return FREEXL_CFBF_INVALID_SIGNATURE;
    *handle = &xlsBytes;
    return FREEXL_OK;
}
int freexl_close(const void*) { return FREEXL_OK; }
int freexl_get_info(const void*, unsigned short what, unsigned int* info) {
    *info = what == FREEXL_BIFF_PASSWORD && (xlsBytes[516] & 0x40) ? FREEXL_BIFF_OBFUSCATED : FREEXL_BIFF_PLAIN;
    return FREEXL_OK;
}
int freexl_select_active_worksheet(const void*, unsigned short) { return FREEXL_OK; }
int freexl_worksheet_dimensions(const void*, unsigned int* rows, unsigned short* columns) {
    *rows = static_cast<unsigned char>(xlsBytes[512]) % 400;
    *columns = static_cast<unsigned char>(xlsBytes[513]) % 400;
    return FREEXL_OK;
}
int freexl_get_cell_value(const void*, unsigned int row, unsigned short column, FreeXL_CellValue* value) {
    const unsigned char b = static_cast<unsigned char>(xlsBytes[(row * 31 + column * 7) % xlsBytes.size()]);
    const unsigned char v = static_cast<unsigned char>(xlsBytes[(row * 17 + column * 13 + 1) % xlsBytes.size()]);
    switch (b % 8) {
        case 0:
            value->type = FREEXL_CELL_INT;
            value->value.int_value = v * 1000 - 7;
            break;
        case 1:
            value->type = FREEXL_CELL_DOUBLE;
            value->value.double_value = (v - 128) / 8.0 * (b % 3 ? 1e-9 : 1e12);
            break;
        case 2:
            value->type = FREEXL_CELL_TEXT;
            value->value.text_value = kTexts[v % 6];
            break;
        case 3:
            value->type = FREEXL_CELL_SST_TEXT;
            value->value.text_value = kTexts[v % 6];
            break;
        case 4:
            value->type = FREEXL_CELL_DATE;
            value->value.text_value = kTexts[v % 6];
            break;
        case 5:
            value->type = FREEXL_CELL_DATETIME;
            value->value.text_value = kTexts[v % 6];
            break;
        case 6:
            value->type = FREEXL_CELL_TIME;
            value->value.text_value = kTexts[v % 6];
            break;
        default:
            value->type = FREEXL_CELL_NULL;
            break;
    }
    return v == 255 ? FREEXL_ILLEGAL_CELL_ROW_COL : FREEXL_OK;
}
}

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "spreadsheet_fuzz: %s\n", what);
    abort();
}

QByteArray zipped(const std::vector<std::pair<std::string, QByteArray>>& members) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    zip_source_keep(buffer);
    for (const auto& [name, data] : members) {
        zip_source_t* s = zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(z);
    QByteArray out;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        out.resize(static_cast<qsizetype>(st.size));
        zip_source_read(buffer, out.data(), st.size);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&err);
    return out;
}

QByteArray xlsxOf(const QByteArray& rest) {
    QList<QByteArray> parts = rest.split('\x1e');
    const char* wb =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const char* rels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    std::vector<std::pair<std::string, QByteArray>> members{
        {"xl/workbook.xml", parts.size() > 3 ? parts[3] : QByteArray(wb)},
        {"xl/_rels/workbook.xml.rels", QByteArray(rels)},
        {"xl/worksheets/sheet1.xml", parts.value(0)},
    };
    if (parts.size() > 1) members.emplace_back("xl/sharedStrings.xml", parts[1]);
    if (parts.size() > 2) members.emplace_back("xl/styles.xml", parts[2]);
    return zipped(members);
}

QByteArray xlsOf(const QByteArray& rest) {
    static const QByteArray base = [] {
        QFile f(QStringLiteral(KARSTELL_SOURCE_DIR "/tests/data/import/tabelle.xls"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QByteArray bytes = base;
    if (rest.isEmpty() || bytes.isEmpty()) return bytes;
    const qsizetype at = 512 + (static_cast<unsigned char>(rest[0]) * 16) % std::max<qsizetype>(bytes.size() - 512, 1);
    for (qsizetype i = 1; i < rest.size() && at + i - 1 < bytes.size(); ++i) bytes[at + i - 1] = rest[i];
    return bytes;
}

const QString& xlsPath() {
    static const QString path = [] {
        const char* dir = std::getenv("KARSTELL_FUZZ_TMPDIR");
        return QString::fromLocal8Bit(dir ? dir : "/tmp") +
               QStringLiteral("/karstell-sheet-fuzz-%1.xls").arg(::getpid());
    }();
    return path;
}

void check(const QByteArray& bytes, int rows, int columns) {
    // libfreexl opens by name: the bytes go into this process's own file.
    QFile f(xlsPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) fail("temp file");
    f.close();
    const SpreadsheetRead read = parseSpreadsheet(bytes, rows, columns, xlsPath());
    if (read.ok) {
        if (read.cells.rowCount() > rows || read.cells.colCount() > columns) fail("block beyond the bounds");
        if (read.cells.rowCount() > read.usedRows || read.cells.colCount() > read.usedColumns)
            fail("block beyond the used block");
        if (read.cut != (read.usedRows > rows || read.usedColumns > columns)) fail("cut flag");
    } else if (read.error.isEmpty()) {
        fail("refused without a reason");
    }
    const QByteArray frame = encodeSpreadsheetFrame(read);
    SpreadsheetRead back;
    if (!decodeSpreadsheetFrame(frame, rows, columns, back)) fail("frame not read back");
    if (back.ok != read.ok || back.kind != read.kind || back.usedRows != read.usedRows ||
        back.usedColumns != read.usedColumns || back.cut != read.cut || back.formulaCell != read.formulaCell ||
        back.cells.rowCount() != read.cells.rowCount() || back.cells.colCount() != read.cells.colCount())
        fail("frame differs");
    for (int r = 0; r < read.cells.rowCount(); ++r)
        for (int c = 0; c < read.cells.colCount(); ++c)
            if (back.cells.cell(c, r) != read.cells.cell(c, r)) fail("cell differs");
    SpreadsheetRead cut;
    if (frame.size() > 1 &&
        decodeSpreadsheetFrame(frame.left(frame.size() - 1 - (frame.size() * 7919 % (frame.size() - 1))), rows, columns,
                               cut))
        fail("cut frame accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0] & 3;
    const int bound = data[0] >> 2;
    // Small bounds keep each run fast; cutting at them is what is checked.
    const int rows = bound;
    const int columns = (bound * 7 + 5) % 64;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (mode) {
        case 0:
            check(rest, rows, columns);
            break;
        case 1:
            check(xlsxOf(rest), rows, columns);
            break;
        case 2:
            check(zipped({{"mimetype", QByteArray("application/vnd.oasis.opendocument.spreadsheet")},
                          {"content.xml", rest}}),
                  rows, columns);
            break;
        default:
            check(xlsOf(rest), rows, columns);
            break;
    }
    return 0;
}
