/*
 * Packs a SpreadsheetRead into one self-contained byte frame and unpacks it again. The frame is
 * the magic text, seven little-endian 32-bit header words (status, kind, used rows, used columns,
 * cut, row count, column count), one length-prefixed UTF-8 text, the cell count, then row, column
 * and text for each non-empty cell, and "END\n". Decoding checks each length against the bytes
 * left and each count against the caller's bounds, so a short, long or oversized frame gives
 * false.
 */
#include "acquisition/spreadsheet_frame.h"

#include <algorithm>
#include <cstring>

namespace karstell {
namespace {

constexpr char kMagic[] = "KSHEET1\n";
constexpr char kEnd[] = "END\n";
// Status 0 is a successful read; 1 is a refusal whose text is the error; 2 is a refusal whose text
// names the formula cell without a stored result.
constexpr quint32 kStatusRead = 0;
constexpr quint32 kStatusRefused = 1;
constexpr quint32 kStatusFormula = 2;

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void put32(QByteArray& out, quint32 v) {
    const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
                       static_cast<char>(v >> 24 & 0xFF)};
    out.append(b, 4);
}

// The prefix counts UTF-8 bytes, not characters: "ä" has length 2.
void putText(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    put32(out, static_cast<quint32>(utf8.size()));
    out.append(utf8);
}

class Cursor {
public:
    explicit Cursor(const QByteArray& b) : b_(b) {}
    // The literal is compared without its terminating zero, and the position moves only on a
    // match.
    bool take(const char* literal) {
        const qsizetype n = static_cast<qsizetype>(std::strlen(literal));
        if (b_.size() - pos_ < n || std::memcmp(b_.constData() + pos_, literal, static_cast<std::size_t>(n)) != 0)
            return false;
        pos_ += n;
        return true;
    }
    bool u32(quint32& v) {
        if (b_.size() - pos_ < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(b_.constData() + pos_);
        v = static_cast<quint32>(p[0]) | static_cast<quint32>(p[1]) << 8 | static_cast<quint32>(p[2]) << 16 |
            static_cast<quint32>(p[3]) << 24;
        pos_ += 4;
        return true;
    }
    bool text(QString& out) {
        quint32 n = 0;
        // The remaining size is compared in 64 bits, so a length near 2^32 cannot wrap and pass.
        if (!u32(n) || static_cast<quint64>(b_.size() - pos_) < n) return false;
        out = QString::fromUtf8(b_.constData() + pos_, static_cast<qsizetype>(n));
        pos_ += static_cast<qsizetype>(n);
        return true;
    }
    bool atEnd() const { return pos_ == b_.size(); }

private:
    const QByteArray& b_;
    qsizetype pos_ = 0;
};

}  // namespace

QByteArray encodeSpreadsheetFrame(const SpreadsheetRead& read) {
    QByteArray out(kMagic);
    put32(out, read.ok ? kStatusRead : (read.formulaCell.isEmpty() ? kStatusRefused : kStatusFormula));
    put32(out, static_cast<quint32>(read.kind));
    put32(out, static_cast<quint32>(read.usedRows));
    put32(out, static_cast<quint32>(read.usedColumns));
    put32(out, read.cut ? 1 : 0);
    put32(out, static_cast<quint32>(read.cells.rowCount()));
    put32(out, static_cast<quint32>(read.cells.colCount()));
    // The text is empty on success, otherwise the error or the formula cell's name, matching the
    // status above.
    putText(out, read.ok ? QString() : (read.formulaCell.isEmpty() ? read.error : read.formulaCell));
    // A first pass counts the non-empty cells because the count precedes them; cell() takes the
    // column first.
    quint32 count = 0;
    for (int r = 0; r < read.cells.rowCount(); ++r)
        for (int c = 0; c < read.cells.colCount(); ++c) count += read.cells.cell(c, r).isEmpty() ? 0 : 1;
    put32(out, count);
    for (int r = 0; r < read.cells.rowCount(); ++r) {
        for (int c = 0; c < read.cells.colCount(); ++c) {
            const QString text = read.cells.cell(c, r);
            if (text.isEmpty()) continue;
            put32(out, static_cast<quint32>(r));
            put32(out, static_cast<quint32>(c));
            putText(out, text);
        }
    }
    out.append(kEnd);
    return out;
}

bool decodeSpreadsheetFrame(const QByteArray& frame, int maxRows, int maxColumns, SpreadsheetRead& read) {
    read = SpreadsheetRead();
    Cursor in(frame);
    quint32 status = 0, kind = 0, usedRows = 0, usedColumns = 0, cut = 0, rows = 0, columns = 0, count = 0;
    QString text;
    if (!in.take(kMagic) || !in.u32(status) || !in.u32(kind) || !in.u32(usedRows) || !in.u32(usedColumns) ||
        !in.u32(cut) || !in.u32(rows) || !in.u32(columns) || !in.text(text) || !in.u32(count))
        return false;
    // A 2 × 3 grid allows at most 6 cells; used extents above 2^30 exceed what CellSink::finish
    // writes.
    if (status > kStatusFormula || kind > static_cast<quint32>(SpreadsheetKind::Ods) || cut > 1 ||
        rows > static_cast<quint32>(std::max(maxRows, 0)) || columns > static_cast<quint32>(std::max(maxColumns, 0)) ||
        usedRows > (1u << 30) || usedColumns > (1u << 30) || static_cast<quint64>(count) > quint64(rows) * columns)
        return false;
    read.kind = static_cast<SpreadsheetKind>(kind);
    read.usedRows = static_cast<int>(usedRows);
    read.usedColumns = static_cast<int>(usedColumns);
    read.cut = cut == 1;
    read.cells.resize(static_cast<int>(rows), static_cast<int>(columns));
    for (quint32 i = 0; i < count; ++i) {
        quint32 r = 0, c = 0;
        QString cell;
        // Every cell must lie inside the grid declared in the header.
        if (!in.u32(r) || !in.u32(c) || !in.text(cell) || r >= rows || c >= columns) return false;
        read.cells.setCell(static_cast<int>(c), static_cast<int>(r), cell);
    }
    // Bytes after "END\n" also reject the frame.
    if (!in.take(kEnd) || !in.atEnd()) return false;
    read.ok = status == kStatusRead;
    if (status == kStatusRefused) read.error = text;
    // The error text is rebuilt here from the cell name rather than carried in the frame.
    if (status == kStatusFormula) {
        read.formulaCell = text;
        read.error = QStringLiteral("Formel ohne gespeichertes Ergebnis in Zelle ") + text;
    }
    return true;
}

}  // namespace karstell
