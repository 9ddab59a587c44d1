// The .xlsx and .ods readers: zip archives (libzip, read from memory) of XML (pugixml).
#include "acquisition/spreadsheet_cells.h"

#include <zip.h>
#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace karstell::spreadsheet_detail {
namespace {

// ---- zip members -------------------------------------------------------------------------

struct ZipArchive {
    // The archive opened from memory. zip_discard closes it without writing anything back.
    zip_t* archive = nullptr;
    ~ZipArchive() {
        if (archive) zip_discard(archive);
    }
};

// The source does not free the bytes (the 0 argument), so they must outlive the archive. If the
// open fails, the source is freed here. On success the archive owns the source.
bool openZip(const QByteArray& bytes, ZipArchive& zip) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &err);
    if (!source) {
        zip_error_fini(&err);
        return false;
    }
    zip.archive = zip_open_from_source(source, ZIP_RDONLY, &err);
    if (!zip.archive) zip_source_free(source);
    zip_error_fini(&err);
    return zip.archive != nullptr;
}

bool hasMember(const ZipArchive& zip, const char* name) { return zip_name_locate(zip.archive, name, 0) >= 0; }

// Reads one member, at most kMaxSpreadsheetMemberSize bytes (whatever its directory entry
// claims).
bool readMember(const ZipArchive& zip, const std::string& name, std::string& out, QString& error) {
    out.clear();
    const zip_int64_t index = zip_name_locate(zip.archive, name.c_str(), 0);
    if (index < 0) {
        error = QStringLiteral("%1 fehlt").arg(QString::fromStdString(name));
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // A stat that fails, or that has no size, is not refused here; the counting loop below still
    // bounds the member.
    if (zip_stat_index(zip.archive, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > static_cast<zip_uint64_t>(kMaxSpreadsheetMemberSize)) {
        error = QStringLiteral("%1 ist zu groß").arg(QString::fromStdString(name));
        return false;
    }
    zip_file_t* file = zip_fopen_index(zip.archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        error = QStringLiteral("%1 nicht lesbar").arg(QString::fromStdString(name));
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            error = QStringLiteral("%1 beschädigt").arg(QString::fromStdString(name));
            break;
        }
        if (n == 0) break;
        // The check is made before appending, so out never holds more than
        // kMaxSpreadsheetMemberSize bytes.
        if (static_cast<qint64>(out.size()) + n > kMaxSpreadsheetMemberSize) {
            ok = false;
            error = QStringLiteral("%1 ist zu groß").arg(QString::fromStdString(name));
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    return ok;
}

// parse_ws_pcdata_single keeps a whitespace-only text when it is an element's only child, so a
// cell holding only blanks keeps them.
bool parseXml(const std::string& text, pugi::xml_document& doc) {
    return static_cast<bool>(
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single));
}

// Element name without its namespace prefix.
std::string_view localName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first element child with that local name, or a null node. pugixml lets calls on a null node
// return null or empty values, so lookups can be chained.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == name) return c;
    return {};
}

// Matches by local name like child, so "table:number-columns-repeated" matches
// "number-columns-repeated".
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view n = a.name();
        const std::size_t colon = n.find(':');
        if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == name) return a;
    }
    return {};
}

// ---- .xlsx ---------------------------------------------------------------------------

// All <t> texts below a node, without phonetic runs. False when the runs are nested
// deeper than kMaxDepth (no writer does that; the file is refused).
bool collectText(const pugi::xml_node& node, std::string& out, int depth = 0) {
    if (depth > kMaxDepth) return false;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view name = localName(c);
        if (name == "t") {
            out += c.text().get();
        } else if (name != "rPh" && !collectText(c, out, depth + 1)) {
            return false;
        }
    }
    return true;
}

const QString kTooDeep = QStringLiteral("zu tief verschachtelt");

enum class NumberStyle { Number, Date, Time };

// Scans the format code up to the first ';', ignoring quoted literals, bracketed parts and the
// character after \, _ or *. Any d, y, j or t makes it a date; otherwise h or s makes it a time.
// For example, "dd.mm.yyyy" is Date, "hh:mm:ss" is Time and "0.00" is Number.
NumberStyle styleOfFormatCode(std::string_view code) {
    bool date = false, time = false;
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (quoted) {
            if (ch == '"') quoted = false;
            continue;
        }
        if (bracket) {
            if (ch == ']') bracket = false;
            continue;
        }
        if (ch == '"') {
            quoted = true;
        } else if (ch == '[') {
            bracket = true;
        } else if (ch == '\\' || ch == '_' || ch == '*') {
            // The next character belongs to the escape or fill code and is skipped unread.
            ++i;
        } else if (ch == ';') {
            break;  // the first section decides
        } else {
            // Setting bit 0x20 turns ASCII capitals into lower case, so "DD" counts like "dd".
            const char l = static_cast<char>(ch | 0x20);
            if (l == 'd' || l == 'y' || l == 'j' || l == 't') date = true;
            if (l == 'h' || l == 's') time = true;
        }
    }
    if (date) return NumberStyle::Date;
    if (time) return NumberStyle::Time;
    return NumberStyle::Number;
}

// Built-in format ids have no format code in the file, so they are classed by fixed id ranges. Ids
// outside the listed ranges are Number.
NumberStyle styleOfBuiltinFormat(int id) {
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberStyle::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return NumberStyle::Time;
    return NumberStyle::Number;
}

// Column letters of a reference ("AB12") to a 0-based column, the digits to a 0-based row.
bool parseCellReference(std::string_view ref, qint64& row, qint64& column) {
    std::size_t i = 0;
    qint64 col = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        col = col * 26 + ((ref[i] | 0x20) - 'a' + 1);
        if (col > (1 << 20)) return false;
        ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return false;
        r = r * 10 + (ref[i] - '0');
        if (r > (1 << 24)) return false;
    }
    if (r < 1) return false;
    row = r - 1;
    column = col - 1;
    return true;
}

// The path of the workbook's first sheet, through its relationship. False when the
// relationships are there but damaged.
bool firstSheetPath(const ZipArchive& zip, const pugi::xml_node& firstSheet, std::string& sheetPath, QString& error) {
    sheetPath = "xl/worksheets/sheet1.xml";
    const std::string relId = attribute(firstSheet, "id").value();
    std::string relsText;
    pugi::xml_document rels;
    const char* relsName = "xl/_rels/workbook.xml.rels";
    if (relId.empty() || !hasMember(zip, relsName)) return true;
    if (!readMember(zip, relsName, relsText, error)) return false;
    if (!parseXml(relsText, rels)) {
        error = QStringLiteral("xl/_rels/workbook.xml.rels beschädigt");
        return false;
    }
    for (pugi::xml_node r = rels.document_element().first_child(); r; r = r.next_sibling()) {
        if (localName(r) != "Relationship" || relId != r.attribute("Id").value()) continue;
        const std::string target = r.attribute("Target").value();
        if (!target.empty() && target.front() == '/') {
            sheetPath = target.substr(1);
        } else if (!target.empty()) {
            sheetPath = "xl/" + target;
        }
        break;
    }
    return true;
}

// The shared strings of the workbook (none when it has no such part).
bool readSharedStrings(const ZipArchive& zip, std::vector<QString>& shared, QString& error) {
    // No shared-strings part is not an error. Any "s" cell that follows then refers to an index
    // that does not exist and refuses the file.
    if (!hasMember(zip, "xl/sharedStrings.xml")) return true;
    std::string text;
    pugi::xml_document sst;
    if (!readMember(zip, "xl/sharedStrings.xml", text, error)) return false;
    if (!parseXml(text, sst)) {
        error = QStringLiteral("xl/sharedStrings.xml beschädigt");
        return false;
    }
    for (pugi::xml_node si = sst.document_element().first_child(); si; si = si.next_sibling()) {
        if (localName(si) != "si") continue;
        std::string s;
        if (!collectText(si, s)) {
            error = QStringLiteral("xl/sharedStrings.xml ") + kTooDeep;
            return false;
        }
        shared.push_back(QString::fromStdString(s));
    }
    return true;
}

// The number style of each cell format (cellXfs), by its number format (none without a
// styles part). False when the styles part is damaged: dates could not be told.
bool readCellStyles(const ZipArchive& zip, std::vector<NumberStyle>& cellStyles, QString& error) {
    std::string text;
    pugi::xml_document styles;
    if (!hasMember(zip, "xl/styles.xml")) return true;
    if (!readMember(zip, "xl/styles.xml", text, error)) return false;
    if (!parseXml(text, styles)) {
        error = QStringLiteral("xl/styles.xml beschädigt");
        return false;
    }
    std::map<int, NumberStyle> custom;
    const pugi::xml_node root = styles.document_element();
    for (pugi::xml_node f = child(root, "numFmts").first_child(); f; f = f.next_sibling()) {
        custom[f.attribute("numFmtId").as_int()] = styleOfFormatCode(f.attribute("formatCode").value());
    }
    for (pugi::xml_node xf = child(root, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
        if (localName(xf) != "xf") continue;
        const int id = xf.attribute("numFmtId").as_int();
        const auto it = custom.find(id);
        cellStyles.push_back(it != custom.end() ? it->second : styleOfBuiltinFormat(id));
    }
    return true;
}

// What the workbook needs to show a cell as the sheet does.
struct XlsxLookups {
    std::vector<QString> shared;
    std::vector<NumberStyle> cellStyles;
    bool date1904 = false;
};

// One cell ("c" element) as the sheet shows it. False when the file is refused over it
// (error set): a shared text that is not there, a formula without a stored result.
bool xlsxCellText(const pugi::xml_node& c, const XlsxLookups& lookups, QString& text, QString& error,
                  bool& formulaWithoutResult) {
    text.clear();
    const std::string_view type = c.attribute("t").value();
    const pugi::xml_node v = child(c, "v");
    // A formula cell needs a non-empty v, except str and inlineStr cells, whose text is their
    // result. For example, <c><f>A1+1</f></c> with no v is refused.
    if (child(c, "f") && type != "str" && type != "inlineStr" && (!v || *v.text().get() == '\0')) {
        formulaWithoutResult = true;
        return false;
    }
    if (type == "s") {
        if (!v) return true;  // an empty cell that only carries the type
        const char* raw = v.text().get();
        const char* end = raw + std::strlen(raw);
        long long index = -1;
        // The whole value must be a non-negative integer below the number of shared strings.
        // Trailing characters such as "3x" also refuse the file.
        const auto res = std::from_chars(raw, end, index);
        if (res.ec != std::errc() || res.ptr != end || index < 0 ||
            index >= static_cast<long long>(lookups.shared.size())) {
            error = QStringLiteral("Verweis auf einen gemeinsamen Text, den es nicht gibt (%1)")
                        .arg(QString::fromUtf8(raw).left(20));
            return false;
        }
        text = lookups.shared[static_cast<std::size_t>(index)];
        return true;
    }
    if (type == "inlineStr") {
        std::string s;
        if (!collectText(child(c, "is"), s)) {
            error = QStringLiteral("Zelltext ") + kTooDeep;
            return false;
        }
        text = QString::fromStdString(s);
        return true;
    }
    if (type == "str" || type == "e") {
        text = QString::fromUtf8(v.text().get());
        return true;
    }
    if (type == "b") {
        // Any value that reads as non-zero becomes "1", so "1" and "2" both show as 1.
        if (v) text = v.text().as_int() != 0 ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    }
    if (type == "d") {
        // An ISO 8601 date (strict Office Open XML).
        if (v) text = isoDateText(QString::fromUtf8(v.text().get()));
        return true;
    }
    // A cell without a value is empty.
    if (!v) return true;
    const char* raw = v.text().get();
    double value = 0.0;
    const char* end = raw + std::strlen(raw);
    const auto res = std::from_chars(raw, end, value);
    // A value that is not entirely a number is kept as its raw text, not refused.
    if (res.ec != std::errc() || res.ptr != end) {
        text = QString::fromUtf8(raw);
        return true;
    }
    // A missing or out-of-range style index counts as Number, so the value is shown as a plain
    // number.
    const std::size_t style = static_cast<std::size_t>(c.attribute("s").as_uint(0));
    const NumberStyle ns = style < lookups.cellStyles.size() ? lookups.cellStyles[style] : NumberStyle::Number;
    if (ns == NumberStyle::Number) {
        text = spreadsheetNumberText(value);
    } else {
        // Under the 1904 date system, 1462 days are added to move the serial onto the day count
        // serialDateText expects.
        text = serialDateText(lookups.date1904 ? value + 1462.0 : value, ns == NumberStyle::Time);
    }
    return true;
}

// Reads the workbook, its date system and the first sheet entry first, then the shared strings and
// styles, and only then the sheet. Every cell of the sheet can then be turned into text in one
// pass, and any part that fails stops the read with its error.
bool readXlsx(const ZipArchive& zip, CellSink& sink, QString& error) {
    std::string text;
    pugi::xml_document workbook;
    if (!readMember(zip, "xl/workbook.xml", text, error)) return false;
    if (!parseXml(text, workbook)) {
        error = QStringLiteral("xl/workbook.xml beschädigt");
        return false;
    }
    const pugi::xml_node wb = workbook.document_element();
    XlsxLookups lookups;
    const pugi::xml_attribute date1904 = attribute(child(wb, "workbookPr"), "date1904");
    lookups.date1904 =
        date1904 && (std::string_view(date1904.value()) == "1" || std::string_view(date1904.value()) == "true");
    // The first sheet in the workbook's order.
    const pugi::xml_node firstSheet = child(child(wb, "sheets"), "sheet");
    if (!firstSheet) {
        error = QStringLiteral("kein Tabellenblatt");
        return false;
    }
    std::string sheetPath;
    if (!firstSheetPath(zip, firstSheet, sheetPath, error)) return false;
    if (!readSharedStrings(zip, lookups.shared, error)) return false;
    if (!readCellStyles(zip, lookups.cellStyles, error)) return false;

    pugi::xml_document sheet;
    if (!readMember(zip, sheetPath, text, error)) return false;
    if (!parseXml(text, sheet)) {
        error = QStringLiteral("Tabellenblatt beschädigt");
        return false;
    }
    // Frees the sheet's raw XML, which pugixml has parsed into its own copy, before the cells are
    // walked.
    text.clear();
    text.shrink_to_fit();
    const pugi::xml_node data = child(sheet.document_element(), "sheetData");
    qint64 row = -1;
    for (pugi::xml_node r = data.first_child(); r; r = r.next_sibling()) {
        if (localName(r) != "row") continue;
        const pugi::xml_attribute rowNumber = r.attribute("r");
        // A row without r follows the previous row; the first such row becomes 0. An r of 0 or
        // less gives a negative row, which is skipped.
        row = rowNumber ? rowNumber.as_llong() - 1 : row + 1;
        if (row < 0) continue;
        // The column restarts in each row, so a cell without a usable reference follows the
        // previous cell of its row. For example, after "C5" it becomes column 3.
        qint64 column = -1;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (localName(c) != "c") continue;
            qint64 cellRow = row;
            const pugi::xml_attribute ref = c.attribute("r");
            // A usable reference sets both row and column from the reference, so a cell can land
            // outside its row element's row.
            if (!ref || !parseCellReference(ref.value(), cellRow, column)) ++column;
            QString cellText;
            bool formulaWithoutResult = false;
            if (!xlsxCellText(c, lookups, cellText, error, formulaWithoutResult)) {
                if (formulaWithoutResult) {
                    sink.formulaCell = spreadsheetCellName(cellRow, column);
                    error = QStringLiteral("Formel ohne gespeichertes Ergebnis in Zelle ") + sink.formulaCell;
                } else {
                    // Other refusals are prefixed with the cell name, for example "C5: " followed
                    // by the shared-text error.
                    error = spreadsheetCellName(cellRow, column) + QStringLiteral(": ") + error;
                }
                return false;
            }
            sink.put(cellRow, column, cellText);
        }
    }
    return true;
}

// ---- .ods ----------------------------------------------------------------------------

// Text of a paragraph with its spans; <text:s/> is a blank, <text:tab/> a TAB. Nesting
// deeper than any writer produces is ignored.
void paragraphText(const pugi::xml_node& node, std::string& s, int depth) {
    if (depth > 32) return;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
            s += n.value();
        } else if (n.type() != pugi::node_element) {
            continue;
        } else if (localName(n) == "s") {
            s.append(static_cast<std::size_t>(std::clamp(attribute(n, "c").as_int(1), 1, 1024)), ' ');
        } else if (localName(n) == "tab") {
            s += '\t';
        } else if (localName(n) == "line-break") {
            s += '\n';
        } else {
            paragraphText(n, s, depth + 1);
        }
    }
}

// One cell as the sheet shows it; false for a formula without a stored result.
bool odsCellText(const pugi::xml_node& cell, QString& text) {
    text.clear();
    const std::string_view type = attribute(cell, "value-type").value();
    const bool formula = static_cast<bool>(attribute(cell, "formula"));
    if (type == "float" || type == "percentage" || type == "currency") {
        const pugi::xml_attribute valueAttribute = attribute(cell, "value");
        if (formula && !valueAttribute) return false;
        const char* raw = valueAttribute.value();
        double value = 0.0;
        const char* end = raw + std::strlen(raw);
        const auto res = std::from_chars(raw, end, value);
        if (res.ec == std::errc() && res.ptr == end) {
            text = spreadsheetNumberText(value);
            return true;
        }
    } else if (type == "date") {
        const pugi::xml_attribute dateValue = attribute(cell, "date-value");
        if (formula && !dateValue) return false;
        text = isoDateText(QString::fromUtf8(dateValue.value()));
        return true;
    } else if (type == "boolean") {
        const pugi::xml_attribute b = attribute(cell, "boolean-value");
        if (formula && !b) return false;
        text = std::string_view(b.value()) == "true" ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    } else if (type.empty() && formula) {
        return false;
    }
    // Strings, times and everything else: the text as the sheet shows it.
    bool first = true;
    for (pugi::xml_node p = cell.first_child(); p; p = p.next_sibling()) {
        if (localName(p) != "p") continue;
        if (!first) text += QLatin1Char('\n');
        first = false;
        std::string s;
        paragraphText(p, s, 0);
        text += QString::fromStdString(s);
    }
    return true;
}

// The cells of one row ("table-row" element) into the sink; `row` is the row's first
// index and moves on by its repeat.
bool odsRow(const pugi::xml_node& r, CellSink& sink, qint64& row) {
    // Repeats are clamped to between 1 and kMaxRepeat. A missing attribute counts as 1.
    const qint64 rowRepeat = std::clamp<qint64>(attribute(r, "number-rows-repeated").as_llong(1), 1, kMaxRepeat);
    // The cells of one row once; a repeated row repeats them.
    std::vector<std::pair<qint64, QString>> cells;
    qint64 column = 0;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
        const std::string_view cname = localName(c);
        if (cname != "table-cell" && cname != "covered-table-cell") continue;
        const qint64 repeat = std::clamp<qint64>(attribute(c, "number-columns-repeated").as_llong(1), 1, kMaxRepeat);
        QString text;
        if (!odsCellText(c, text)) {
            sink.formulaCell = spreadsheetCellName(row, column);
            return false;
        }
        if (!text.isEmpty()) {
            // Only the repetitions inside maxColumns are stored. For example, with maxColumns 10,
            // a cell at column 8 repeated 5 times is stored at columns 8 and 9, plus an empty
            // marker at column 12.
            const qint64 inside = std::clamp<qint64>(sink.maxColumns() - column, 0, repeat);
            for (qint64 k = 0; k < inside; ++k) cells.emplace_back(column + k, text);
            // The empty marker stands for the last repeated column that was cut; below, it is
            // passed to sink.touch instead of sink.put.
            if (inside < repeat) cells.emplace_back(column + repeat - 1, QString());
        }
        column += repeat;
    }
    if (!cells.empty()) {
        // The same cut for rows. For example, with maxRows 100, a row starting at 98 repeated 1000
        // times writes rows 98 and 99. Its last cell is then touched at row 1097.
        const qint64 inside = std::clamp<qint64>(sink.maxRows() - row, 0, rowRepeat);
        for (qint64 k = 0; k < inside; ++k) {
            for (const auto& [col, text] : cells) {
                if (text.isEmpty()) {
                    sink.touch(row + k, col);
                } else {
                    sink.put(row + k, col, text);
                }
            }
        }
        if (inside < rowRepeat) sink.touch(row + rowRepeat - 1, cells.back().first);
    }
    // The row index advances by the full repeat, even for a row with no cells, so later rows keep
    // their positions.
    row += rowRepeat;
    return true;
}

// The rows of a table, also inside row groups, header rows and row blocks, in document
// order. Iterative: the nesting of groups is followed on an explicit stack of at most
// kMaxDepth levels; deeper nesting refuses the file.
bool walkOdsRows(const pugi::xml_node& table, CellSink& sink, QString& error) {
    qint64 row = 0;
    std::vector<pugi::xml_node> stack;  // the next sibling to visit on each level
    pugi::xml_node r = table.first_child();
    for (;;) {
        if (!r) {
            if (stack.empty()) return true;
            r = stack.back();
            stack.pop_back();
            continue;
        }
        const std::string_view name = localName(r);
        if (name == "table-row-group" || name == "table-header-rows" || name == "table-rows") {
            // kMaxDepth open groups are the most allowed, so one more nested group refuses the
            // file.
            if (static_cast<int>(stack.size()) >= kMaxDepth) {
                error = QStringLiteral("Zeilengruppen ") + kTooDeep;
                return false;
            }
            stack.push_back(r.next_sibling());
            r = r.first_child();
            continue;
        }
        // odsRow fails only for a formula cell without a result, so this error text and
        // sink.formulaCell go together.
        if (name == "table-row" && !odsRow(r, sink, row)) {
            error = QStringLiteral("Formel ohne gespeichertes Ergebnis in Zelle ") + sink.formulaCell;
            return false;
        }
        r = r.next_sibling();
    }
}

bool readOds(const ZipArchive& zip, CellSink& sink, QString& error) {
    std::string text;
    if (!readMember(zip, "content.xml", text, error)) return false;
    pugi::xml_document content;
    if (!parseXml(text, content)) {
        error = QStringLiteral("content.xml beschädigt");
        return false;
    }
    const pugi::xml_node spreadsheet = child(child(content.document_element(), "body"), "spreadsheet");
    // Only the first table of the spreadsheet body is read, which is the first sheet.
    const pugi::xml_node table = child(spreadsheet, "table");
    if (!table) {
        error = QStringLiteral("kein Tabellenblatt");
        return false;
    }
    return walkOdsRows(table, sink, error);
}

}  // namespace

// An archive is treated as .xlsx when it has xl/workbook.xml and as .ods when it has content.xml.
// The .xlsx test comes first, so an archive holding both is read as .xlsx. kind stays Unknown when
// the archive cannot be opened or has neither member.
bool readZipSpreadsheet(const QByteArray& bytes, CellSink& sink, SpreadsheetKind& kind, QString& error) {
    kind = SpreadsheetKind::Unknown;
    ZipArchive zip;
    if (!openZip(bytes, zip)) {
        error = QStringLiteral("Zip-Archiv beschädigt");
        return false;
    }
    if (hasMember(zip, "xl/workbook.xml")) {
        kind = SpreadsheetKind::Xlsx;
        return readXlsx(zip, sink, error);
    }
    if (hasMember(zip, "content.xml")) {
        kind = SpreadsheetKind::Ods;
        return readOds(zip, sink, error);
    }
    error = QStringLiteral("weder .xlsx noch .ods");
    return false;
}

}  // namespace karstell::spreadsheet_detail
