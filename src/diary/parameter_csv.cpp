/*
 * Turns the semicolon-separated definition text into ParameterEntry values. parseParameterCsv
 * drops a leading byte-order mark, turns CRLF into LF and walks the lines, skipping blanks, '#'
 * lines and a header whose first field is "index". Each remaining line is split on ';': the
 * numbers go through parseField16, the flags through parseFlag, and everything after the seventh
 * field is joined back into the formula. Texts must come back unchanged from a Windows-1252 round
 * trip and fit the binary format's capacities. The first bad line ends parsing.
 */
#include "diary/parameter_csv.h"

#include <QStringList>

#include "base/cp1252.h"

namespace karstell {
namespace {

// Takes only 1 to 5 ASCII digits, so signs, spaces and exponents fail. The length cap keeps toInt
// at 99999 or less, and the 0xFFFF check then refuses 65536..99999: "65535" passes, "70000" fails.
bool parseField16(const QString& text, int& out) {
    if (text.isEmpty() || text.size() > 5) return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    const int v = text.toInt();
    if (v > 0xFFFF) return false;
    out = v;
    return true;
}

// "2", "true" or "yes" fail rather than count as off.
bool parseFlag(const QString& text, bool& out) {
    if (text.isEmpty() || text == QLatin1String("0")) {
        out = false;
        return true;
    }
    if (text == QLatin1String("1")) {
        out = true;
        return true;
    }
    return false;
}

// A character missing from the code page comes back changed after the round trip, so the
// comparison fails.
bool fitsCp1252(const QString& text) { return fromCp1252(toCp1252(text)) == text; }

}  // namespace

bool parseParameterCsv(const QString& text, std::vector<ParameterEntry>& out, QString* error) {
    out.clear();
    QString all = text;
    // Without this, the mark would stick to the first index field and make parseField16 fail.
    if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = all.split('\n');
    const auto fail = [error](int line, const QString& message) {
        if (error) *error = QStringLiteral("line %1: %2").arg(line).arg(message);
        return false;
    };
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        const int lineNo = n + 1;
        if (line.isEmpty() || line.startsWith('#')) continue;
        QStringList fields = line.split(';');
        // This is checked before the field count, so a short header line is still skipped.
        if (fields.first().trimmed().compare(QLatin1String("index"), Qt::CaseInsensitive) == 0) continue;
        if (fields.size() < 7)
            return fail(lineNo, QStringLiteral("expected index;group;name;unit;online;import;keep;formula"));
        // The formula is joined from the untrimmed fields, so spaces inside it stay and only its
        // ends are trimmed: "1;2;n;u;1;;; $Fa; b$" gives "$Fa; b$".
        const QString formula = fields.mid(7).join(';').trimmed();
        for (QString& f : fields) f = f.trimmed();

        ParameterEntry e;
        if (!parseField16(fields.at(0), e.index))
            return fail(lineNo, QStringLiteral("index must be a whole number 0..65535"));
        if (!parseField16(fields.at(1), e.group))
            return fail(lineNo, QStringLiteral("group must be a whole number 0..65535"));
        e.name = fields.at(2);
        e.unit = fields.at(3);
        e.formula = formula;
        bool online = false, import = false, keep = false;
        if (!parseFlag(fields.at(4), online)) return fail(lineNo, QStringLiteral("online must be 1, 0 or empty"));
        if (!parseFlag(fields.at(5), import)) return fail(lineNo, QStringLiteral("import must be 1, 0 or empty"));
        if (!parseFlag(fields.at(6), keep)) return fail(lineNo, QStringLiteral("keep must be 1, 0 or empty"));
        e.origin = static_cast<std::uint8_t>((online ? xnam32::kOnlineBit : 0) | (import ? xnam32::kImportBit : 0));
        e.keepByte = keep ? 1 : 0;
        if (!fitsCp1252(e.name) || !fitsCp1252(e.unit) || !fitsCp1252(e.formula)) {
            return fail(lineNo, QStringLiteral("text holds characters outside Windows-1252"));
        }
        // Every Windows-1252 character is one UTF-16 unit and one byte, so this count equals the
        // bytes the encoder will write.
        if (static_cast<std::size_t>(e.name.size()) > xnam32::kNameCapacity)
            return fail(lineNo, QStringLiteral("name longer than 30 characters"));
        if (static_cast<std::size_t>(e.unit.size()) > xnam32::kUnitCapacity)
            return fail(lineNo, QStringLiteral("unit longer than 8 characters"));
        if (static_cast<std::size_t>(e.formula.size()) > xnam32::kFormulaCapacity) {
            return fail(lineNo, QStringLiteral("formula longer than 50 characters"));
        }
        out.push_back(e);
    }
    return true;
}

}  // namespace karstell
