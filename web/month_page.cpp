// The month page (days down, chosen parameters across, with minimum, maximum, mean and
// sum) and its CSV download in the layout of the diary export.
#include "web_app.h"

#include "backup/export_sheet.h"
#include "base/german_format.h"
#include "diary/data32_format.h"
#include "url_params.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

namespace karstell::web {
namespace {

// Number of columns the page shows when the query names no parameter.
constexpr std::size_t kDefaultColumns = 12;

// One table column: a parameter index with the name and unit from the plant's parameter list.
struct Column {
    int index = 0;
    QString name;
    QString unit;
};

// The chosen indexes with their names; without a choice the first twelve parameters.
std::vector<Column> columnsOf(const std::vector<int>& chosen, const std::vector<Parameter>& params) {
    std::vector<Column> out;
    if (chosen.empty()) {
        // A plant with 5 parameters gives 5 columns; one with 40 gives its first 12, in list
        // order.
        for (std::size_t i = 0; i < params.size() && i < kDefaultColumns; ++i) {
            out.push_back(Column{params[i].index, params[i].name, params[i].unit});
        }
        return out;
    }
    // The chosen order is kept, and duplicates are kept too. An index missing from the list still
    // gets a column without a unit: "Sperrkennung" for the lock index, otherwise a name like
    // "Index 999" for p=999.
    for (int index : chosen) {
        const auto it =
            std::find_if(params.begin(), params.end(), [index](const Parameter& p) { return p.index == index; });
        if (it != params.end()) {
            out.push_back(Column{index, it->name, it->unit});
        } else {
            out.push_back(Column{
                index,
                index == data32::kLockIndex ? QStringLiteral("Sperrkennung") : QStringLiteral("Index %1").arg(index),
                QString()});
        }
    }
    return out;
}

// A value enters the table and the statistics only if it is neither the no-value marker nor NaN or
// infinite.
bool present(double v) { return !data32::isNoValue(v) && std::isfinite(v); }

// Rounds away the binary noise of sums and means for the display.
QString statText(double v) { return formatGeneral(std::round(v * 1e6) / 1e6); }

}  // namespace

WebResponse WebApp::monthPage(const QUrlQuery& query) {
    QueryReader q(query);
    q.allowOnly({QStringLiteral("anlage"), QStringLiteral("monat"), QStringLiteral("p")});
    const int plant = q.plant();
    int ty = 0, tm = 0, td = 0;
    decodeDate(today(), ty, tm, td);
    // Without "monat" the page shows the current month, taken from today().
    const auto [year, month] = q.month(QStringLiteral("monat"), {ty, tm});
    const std::vector<int> chosen = q.indexes(QStringLiteral("p"));
    // All query values are read first and checked once, so a bad request ends here before the
    // server is asked anything.
    if (!q.ok()) return badRequest(q.error(), plant);

    // Three server queries run in order: plant names for the title and plant selector, the
    // parameter list for column names, and the month's records. The first failure ends the page
    // through serverFailure.
    const auto names = reader_.plantNames();
    if (!names.ok()) return serverFailure(names.failure, plant);
    const auto params = reader_.parameters(plant);
    if (!params.ok()) return serverFailure(params.failure, plant);
    const auto records = reader_.month(plant, year, month);
    if (!records.ok()) return serverFailure(records.failure, plant);
    const std::vector<Column> columns = columnsOf(chosen, *params.value);

    PageFrame frame(QStringLiteral("%1 %2 – %3").arg(MonthName(month)).arg(year).arg(plantTitle(plant, *names.value)),
                    NavItem::Month, true, plant);
    TDateTime first = 0;
    // The frame's date becomes the first of the month, so the navigation's Tag link opens that day
    // and its Monat link stays on this month.
    tryEncodeDate(year, month, 1, first);
    frame.date = first;
    frame.scripts << QStringLiteral("filter.js");

    QString choice;
    // The shown columns become a repeated suffix, for example "&p=3&p=7" for indexes 3 and 7. The
    // step and download links therefore keep the same columns, including the twelve defaults when
    // nothing was chosen.
    for (const Column& c : columns) choice += QStringLiteral("&p=%1").arg(c.index);
    // Stepping wraps the year: month 1 goes back to month 12 of the previous year, and month 12
    // forward to month 1 of the next.
    const int prevYear = month == 1 ? year - 1 : year, prevMonth = month == 1 ? 12 : month - 1;
    const int nextYear = month == 12 ? year + 1 : year, nextMonth = month == 12 ? 1 : month + 1;
    QString body = QStringLiteral("<form method=\"get\" action=\"/monat\" class=\"controls\">");
    body += QStringLiteral("<a class=\"step\" href=\"/monat?anlage=%1&monat=%2%3\">« Vormonat</a>")
                .arg(plant)
                .arg(isoMonth(prevYear, prevMonth), choice);
    body += plantSelect(plant, *names.value);
    body += QStringLiteral("<input type=\"month\" name=\"monat\" value=\"%1\" aria-label=\"Monat\">")
                .arg(isoMonth(year, month));
    // Hidden p fields make submitting a new plant or month keep the current columns.
    for (const Column& c : columns)
        body += QStringLiteral("<input type=\"hidden\" name=\"p\" value=\"%1\">").arg(c.index);
    body += QStringLiteral("<button type=\"submit\">Anzeigen</button>");
    body += QStringLiteral("<a class=\"step\" href=\"/monat?anlage=%1&monat=%2%3\">Folgemonat »</a>")
                .arg(plant)
                .arg(isoMonth(nextYear, nextMonth), choice);
    // Both download links carry the same plant, month and columns as the page and are answered by
    // monthDownload.
    body += QStringLiteral(
                "<a class=\"download\" href=\"/monat.csv?anlage=%1&monat=%2%3\">CSV herunterladen</a>"
                "<a class=\"download\" href=\"/monat.xlsx?anlage=%1&monat=%2%3\">Excel-Datei herunterladen</a></form>")
                .arg(plant)
                .arg(isoMonth(year, month), choice);

    // An empty month still gets the table with its header; every footer cell then stays empty,
    // because all counts are 0.
    if (records.value->empty()) {
        body += QStringLiteral("<p class=\"message\">Für diesen Monat gibt es keine Datensätze.</p>");
    }
    body += QStringLiteral("<div class=\"scroll table-month\"><table class=\"month\"><thead><tr><th>Datum</th>");
    for (const Column& c : columns) {
        body += QStringLiteral("<th><span class=\"idx\">%1</span> %2<br><span class=\"unit\">%3</span></th>")
                    .arg(c.index)
                    .arg(escaped(c.name), escaped(c.unit));
    }
    body += QStringLiteral("</tr></thead><tbody>");
    // Running statistics per column. count holds the number of present values, so the first
    // present value seeds minimum and maximum regardless of the initial 0, and the mean is sum /
    // count.
    std::vector<double> minimum(columns.size(), 0), maximum(columns.size(), 0), sum(columns.size(), 0);
    std::vector<int> count(columns.size(), 0);
    for (const DiaryRecord& r : *records.value) {
        TDateTime d = 0;
        r.date(d);
        // Each row's date links to the day page; locked records get the locked-row class and a
        // lock symbol.
        body += QStringLiteral("<tr%1><th><a href=\"/tag?anlage=%2&datum=%3\">%4</a>%5</th>")
                    .arg(r.isLocked() ? QStringLiteral(" class=\"locked-row\"") : QString())
                    .arg(plant)
                    .arg(isoDate(d), formatDate(d),
                         r.isLocked() ? QStringLiteral(" <span title=\"gesperrt\">&#128274;</span>") : QString());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const double v = r[columns[i].index];
            if (!present(v)) {
                body += QStringLiteral("<td class=\"novalue\"></td>");
                continue;
            }
            // Worked example: the values 4, (no value), 2 and 6 give minimum 2, maximum 6, sum 12
            // and count 3, so the mean is 4.
            if (count[i] == 0 || v < minimum[i]) minimum[i] = v;
            if (count[i] == 0 || v > maximum[i]) maximum[i] = v;
            sum[i] += v;
            ++count[i];
            body += QStringLiteral("<td>") + formatGeneral(v) + QStringLiteral("</td>");
        }
        body += QStringLiteral("</tr>");
    }
    body += QStringLiteral("</tbody><tfoot>");
    const QString rowNames[] = {QStringLiteral("Minimum"), QStringLiteral("Maximum"), QStringLiteral("Mittelwert"),
                                QStringLiteral("Summe")};
    // Four footer rows follow rowNames, and the selector below picks the matching value; a column
    // without any present value gets empty cells in all four rows.
    for (int row = 0; row < 4; ++row) {
        body += QStringLiteral("<tr><th>") + rowNames[row] + QStringLiteral("</th>");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (count[i] == 0) {
                body += QStringLiteral("<td></td>");
                continue;
            }
            const double v = row == 0 ? minimum[i] : row == 1 ? maximum[i] : row == 2 ? sum[i] / count[i] : sum[i];
            // Rounding to six decimals makes a sum such as 0.30000000000000004 display as 0.3.
            body += QStringLiteral("<td>") + statText(v) + QStringLiteral("</td>");
        }
        body += QStringLiteral("</tr>");
    }
    body += QStringLiteral("</tfoot></table></div>");

    // The choice of columns.
    body += QStringLiteral(
                "<details class=\"choose\"><summary>Parameter wählen</summary>"
                "<form method=\"get\" action=\"/monat\"><input type=\"hidden\" name=\"anlage\" value=\"%1\">"
                "<input type=\"hidden\" name=\"monat\" value=\"%2\">"
                "<input type=\"search\" class=\"filter\" placeholder=\"Parameter suchen …\" "
                "aria-label=\"Parameter suchen\"><div class=\"choices\">")
                .arg(plant)
                .arg(isoMonth(year, month));
    // Lists every parameter of the plant with a checkbox, ticking those shown now. A chosen index
    // that is not in the list has no checkbox, so submitting this form drops it.
    for (const Parameter& p : *params.value) {
        const bool on =
            std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.index == p.index; });
        body += QStringLiteral("<label><input type=\"checkbox\" name=\"p\" value=\"%1\"%2> %3 %4</label>")
                    .arg(p.index)
                    .arg(on ? QStringLiteral(" checked") : QString())
                    .arg(p.index)
                    .arg(escaped(p.name));
    }
    body += QStringLiteral("</div><button type=\"submit\">Anzeigen</button></form></details>");
    return WebResponse{200, QByteArrayLiteral("text/html; charset=utf-8"), renderPage(frame, body), {}};
}

// The month as the export writes it: csv, or .xlsx through a workbook in a private
// temporary directory (libxlsxwriter writes files only), read back and removed.
WebResponse WebApp::monthDownload(const QUrlQuery& query, bool xlsx) {
    // One 500 answer serves every failure to write the sheet or to read the workbook back.
    const auto unwritten = [] {
        return WebResponse{500,
                           QByteArrayLiteral("text/plain; charset=utf-8"),
                           QStringLiteral("Die Datei kann nicht geschrieben werden.\n").toUtf8(),
                           {}};
    };
    QueryReader q(query);
    q.allowOnly({QStringLiteral("anlage"), QStringLiteral("monat"), QStringLiteral("p")});
    const int plant = q.plant();
    int ty = 0, tm = 0, td = 0;
    decodeDate(today(), ty, tm, td);
    const auto [year, month] = q.month(QStringLiteral("monat"), {ty, tm});
    std::vector<int> chosen = q.indexes(QStringLiteral("p"));
    if (!q.ok()) return badRequest(q.error(), plant, false);
    const auto params = reader_.parameters(plant);
    if (!params.ok()) return serverFailure(params.failure, plant, false);
    const auto records = reader_.month(plant, year, month);
    if (!records.ok()) return serverFailure(records.failure, plant, false);

    // The lock mark is the export's last column anyway.
    std::erase(chosen, data32::kLockIndex);
    std::vector<ExportColumn> columns;
    // Without a choice the download holds every parameter of the plant, not just the first twelve
    // the page shows.
    if (chosen.empty()) {
        for (const Parameter& p : *params.value) columns.push_back(ExportColumn{p.index, p.name, p.unit});
    } else {
        for (const Column& c : columnsOf(chosen, *params.value))
            columns.push_back(ExportColumn{c.index, c.name, c.unit});
    }

    QByteArray out;
    // The directory is created for both formats; its destructor removes it, together with the
    // workbook, when the function returns.
    QTemporaryDir workDir;
    const QString workbookPath = workDir.filePath(QStringLiteral("monat.xlsx"));
    std::unique_ptr<ExportSheetWriter> sheet;
    if (xlsx) {
        // An unusable temporary directory matters only for .xlsx; CSV never touches it.
        if (!workDir.isValid()) return unwritten();
        sheet = makeXlsxSheetWriter(workbookPath, workDir.path(), plant);
    } else {
        // The CSV writer's callback appends each chunk to out and always reports success.
        sheet = makeCsvSheetWriter([&out](const QByteArray& bytes, QString*) {
            out += bytes;
            return true;
        });
    }
    bool written = sheet->header(columns);
    for (const DiaryRecord& r : *records.value) {
        TDateTime d = 0;
        r.date(d);
        // Once a step fails, the && skips every later day call, but the loop still runs to its
        // end.
        written = written && sheet->day(d, r, columns);
    }
    written = written && sheet->finish();
    sheet.reset();
    // For .xlsx the bytes are read back from the workbook file; for CSV, out already holds them.
    if (xlsx && written) {
        QFile workbook(workbookPath);
        written = workbook.open(QIODevice::ReadOnly);
        if (written) out = workbook.readAll();
    }
    if (!written) return unwritten();

    // The file name spans the first and last day of the month. For example, plant 2 and February
    // of a leap year give a name from the 1st to the 29th.
    TDateTime first = 0, last = 0;
    tryEncodeDate(year, month, 1, first);
    tryEncodeDate(year, month, daysInMonthOf(month, year), last);
    WebResponse r;
    r.contentType = xlsx ? QByteArrayLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
                         : QByteArrayLiteral("text/csv; charset=utf-8");
    r.body = out;
    // An attachment disposition makes the browser save the file instead of showing it; the header
    // value is converted to Latin-1 bytes.
    r.headers.emplace_back("Content-Disposition", QStringLiteral("attachment; filename=\"Anlage%1_%2_%3.%4\"")
                                                      .arg(plant)
                                                      .arg(formatDate(first), formatDate(last),
                                                           xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv"))
                                                      .toLatin1());
    return r;
}

}  // namespace karstell::web
