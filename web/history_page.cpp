// The plot page ("Verlauf") and the data it draws: chosen parameters over a month, a year
// or a free period of up to ten years. The choice lives in the URL, so a view can be
// bookmarked and sent; the page's script fetches the data from the same parameters.
#include "web_app.h"

#include "base/german_format.h"
#include "diary/data32_format.h"
#include "url_params.h"

#include <algorithm>
#include <cmath>

namespace karstell::web {
namespace {

// The most series a plot may hold; both the page and its data refuse more.
constexpr std::size_t kMaxSeries = 8;

// from and to are both included, as whole day numbers.
struct Period {
    TDateTime from = 0;
    TDateTime to = 0;
    QString kind;  // "monat", "jahr", "frei"
};

// Errors go into q through fail and the period is still returned, so callers check q.ok(). "monat"
// runs from the first to the last day of that month (monat 2024-02 gives 01.02.2024 to
// 29.02.2024), "jahr" from 1 January to 31 December, and anything else is read as "frei": bis
// defaults to today, von to 30 days before bis.
Period periodOf(QueryReader& q, TDateTime today) {
    Period p;
    p.kind =
        q.choice(QStringLiteral("zeitraum"), {QStringLiteral("jahr"), QStringLiteral("monat"), QStringLiteral("frei")});
    int ty = 0, tm = 0, td = 0;
    decodeDate(today, ty, tm, td);
    if (p.kind == QLatin1String("monat")) {
        const auto [y, m] = q.month(QStringLiteral("monat"), {ty, tm});
        tryEncodeDate(y, m, 1, p.from);
        tryEncodeDate(y, m, daysInMonthOf(m, y), p.to);
    } else if (p.kind == QLatin1String("jahr")) {
        const int y = q.year(QStringLiteral("jahr"), ty);
        tryEncodeDate(y, 1, 1, p.from);
        tryEncodeDate(y, 12, 31, p.to);
    } else {
        p.to = q.date(QStringLiteral("bis"), today);
        p.from = q.date(QStringLiteral("von"), p.to - 30);
        if (p.from > p.to) q.fail(QStringLiteral("Der Beginn des Zeitraums liegt nach seinem Ende."));
        // A period ending exactly kMaxPeriodYears after its start still passes; one day more
        // fails.
        if (p.to > addYears(p.from, kMaxPeriodYears)) {
            q.fail(QStringLiteral("Der Zeitraum darf höchstens %1 Jahre umfassen.").arg(kMaxPeriodYears));
        }
    }
    return p;
}

// Index 5, name "Zulauf" and unit "m3" give "5 Zulauf [m3]"; an empty unit or "-" adds no bracket.
QString seriesLabel(int index, const QString& name, const QString& unit) {
    QString label = QStringLiteral("%1 %2").arg(index).arg(name);
    if (!unit.isEmpty() && unit != QLatin1String("-")) label += QStringLiteral(" [") + unit + ']';
    return label;
}

QString jsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c.unicode() < 0x20 || c == '<' || c == '>' || c == '&') {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
        } else {
            out += c;
        }
    }
    return out + '"';
}

// A value as a JSON number: the shortest text that reads back as the same double.
QString jsonNumber(double v) { return formatRoundTrip(v).replace(',', '.'); }

// The choice both the plot page and its data read from the address.
struct HistoryChoice {
    int plant = 0;
    // The indexes in the order the address gives them, which is also the order of the series.
    std::vector<int> chosen;
    Period period;
};

// Both handlers read the query through here, so the page and its data accept the same parameter
// names; allowOnly is called before any value is read.
HistoryChoice historyChoice(QueryReader& q, TDateTime today) {
    q.allowOnly({QStringLiteral("anlage"), QStringLiteral("p"), QStringLiteral("zeitraum"), QStringLiteral("monat"),
                 QStringLiteral("jahr"), QStringLiteral("von"), QStringLiteral("bis")});
    HistoryChoice c;
    c.plant = q.plant();
    c.chosen = q.indexes(QStringLiteral("p"));
    c.period = periodOf(q, today);
    return c;
}

}  // namespace

// Query errors end in badRequest before the server is asked at all; a failure fetching the plant
// names or the definitions ends in serverFailure.
WebResponse WebApp::historyPage(const QUrlQuery& query) {
    QueryReader q(query);
    const auto [plant, chosen, period] = historyChoice(q, today());
    if (chosen.size() > kMaxSeries) q.fail(QStringLiteral("Höchstens %1 Parameter auf einmal.").arg(kMaxSeries));
    if (!q.ok()) return badRequest(q.error(), plant);

    const auto names = reader_.plantNames();
    if (!names.ok()) return serverFailure(names.failure, plant);
    const auto params = reader_.parameters(plant);
    if (!params.ok()) return serverFailure(params.failure, plant);

    PageFrame frame(QStringLiteral("Verlauf – %1").arg(plantTitle(plant, *names.value)), NavItem::History, true, plant);
    frame.scripts << QStringLiteral("filter.js");
    int ty = 0, tm = 0, td = 0, fy = 0, fm = 0, fd = 0;
    decodeDate(today(), ty, tm, td);
    // The inputs of the kinds not chosen show today's month and year; only the chosen kind shows
    // its own period.
    decodeDate(period.from, fy, fm, fd);

    // The option of the current kind is marked selected, so the form reopens with the same choice.
    auto option = [&](const char* value, const char* text) {
        return QStringLiteral("<option value=\"%1\"%2>%3</option>")
            .arg(QLatin1String(value), period.kind == QLatin1String(value) ? QStringLiteral(" selected") : QString(),
                 QString::fromUtf8(text));
    };
    QString body =
        QStringLiteral("<form method=\"get\" action=\"/verlauf\" class=\"history\"><div class=\"controls\">");
    body += plantSelect(plant, *names.value);
    body += QStringLiteral("<select name=\"zeitraum\" aria-label=\"Zeitraum\">") + option("monat", "Monat") +
            option("jahr", "Jahr") + option("frei", "Von – bis") + QStringLiteral("</select>");
    body += QStringLiteral("<label>Monat <input type=\"month\" name=\"monat\" value=\"%1\"></label>")
                .arg(isoMonth(period.kind == QLatin1String("monat") ? fy : ty,
                              period.kind == QLatin1String("monat") ? fm : tm));
    body +=
        QStringLiteral("<label>Jahr <input type=\"number\" name=\"jahr\" min=\"%1\" max=\"%2\" value=\"%3\"></label>")
            .arg(kMinYear)
            .arg(kMaxYear)
            .arg(period.kind == QLatin1String("jahr") ? fy : ty);
    body += QStringLiteral(
                "<label>von <input type=\"date\" name=\"von\" value=\"%1\"></label>"
                "<label>bis <input type=\"date\" name=\"bis\" value=\"%2\"></label>")
                .arg(isoDate(period.from), isoDate(period.to));
    body += QStringLiteral("<button type=\"submit\">Anzeigen</button></div>");
    // With a plot on the page the list folds away; it opens with one click.
    body += QStringLiteral(
                "<details class=\"choose\"%1><summary>Parameter wählen (%2 gewählt)</summary>"
                "<input type=\"search\" class=\"filter\" placeholder=\"Parameter suchen …\" "
                "aria-label=\"Parameter suchen\"><div class=\"choices\">")
                .arg(chosen.empty() ? QStringLiteral(" open") : QString())
                .arg(chosen.size());
    for (const Parameter& p : *params.value) {
        // A chosen index that is not among the plant's definitions gets no checkbox, so sending
        // the form again drops it.
        const bool on = std::find(chosen.begin(), chosen.end(), p.index) != chosen.end();
        body += QStringLiteral("<label><input type=\"checkbox\" name=\"p\" value=\"%1\"%2> %3 %4</label>")
                    .arg(p.index)
                    .arg(on ? QStringLiteral(" checked") : QString())
                    .arg(p.index)
                    .arg(escaped(p.name));
    }
    body += QStringLiteral("</div></details></form>");

    if (chosen.empty()) {
        body += QStringLiteral("<p class=\"message\">Bitte Parameter wählen und „Anzeigen“ drücken.</p>");
    } else {
        // dygraph.min.js goes before filter.js and plot.js in the script list.
        frame.scripts.prepend(QStringLiteral("dygraph.min.js"));
        frame.scripts << QStringLiteral("plot.js");
        frame.styles << QStringLiteral("dygraph.min.css");
        // The data address always uses zeitraum=frei with the concrete von and bis, so a month or
        // year view asks for exactly the days shown; it is escaped because it sits inside an HTML
        // attribute.
        QString dataQuery = QStringLiteral("anlage=%1&zeitraum=frei&von=%2&bis=%3")
                                .arg(plant)
                                .arg(isoDate(period.from), isoDate(period.to));
        for (int index : chosen) dataQuery += QStringLiteral("&p=%1").arg(index);
        body += QStringLiteral("<p class=\"period\">%1 bis %2</p>").arg(formatDate(period.from), formatDate(period.to));
        body += QStringLiteral(
                    "<div id=\"plot\" class=\"plot\" data-src=\"/verlauf/daten?%1\"></div>"
                    "<div id=\"legend\" class=\"legend\"></div>"
                    "<p class=\"hint\">Ziehen zum Vergrößern, Umschalt+Ziehen zum Verschieben, "
                    "Doppelklick zeigt wieder alles.</p>")
                    .arg(escaped(dataQuery));
    }
    return WebResponse{200, QByteArrayLiteral("text/html; charset=utf-8"), renderPage(frame, body), {}};
}

WebResponse WebApp::historyData(const QUrlQuery& query) {
    QueryReader q(query);
    const auto [plant, chosen, period] = historyChoice(q, today());
    // The data requires at least one parameter, which the page itself does not.
    if (chosen.empty()) q.fail(QStringLiteral("Kein Parameter gewählt."));
    if (chosen.size() > kMaxSeries) q.fail(QStringLiteral("Höchstens %1 Parameter auf einmal.").arg(kMaxSeries));
    if (!q.ok()) return badRequest(q.error(), plant, false);

    const auto params = reader_.parameters(plant);
    if (!params.ok()) return serverFailure(params.failure, plant, false);

    // Labels, units and the axis of each series: the first unit on the left, a second one
    // on the right (further units stay on the left).
    QStringList labels{QStringLiteral("\"Datum\"")}, units, axes;
    QString leftUnit, rightUnit;
    // The first series sets the left unit and the first other unit becomes the right one: units
    // mg/l, m3, mg/l, kWh give y, y2, y, y.
    for (int index : chosen) {
        const auto it = std::find_if(params.value->begin(), params.value->end(),
                                     [index](const Parameter& p) { return p.index == index; });
        // An index without a definition is labelled "Index N" and has no unit.
        const QString name = it != params.value->end() ? it->name : QStringLiteral("Index %1").arg(index);
        const QString unit = it != params.value->end() ? it->unit : QString();
        labels << jsonString(seriesLabel(index, name, unit));
        units << jsonString(unit);
        if (axes.isEmpty()) leftUnit = unit;
        if (unit != leftUnit && rightUnit.isNull()) rightUnit = unit;
        axes << (unit != leftUnit && unit == rightUnit ? QStringLiteral("\"y2\"") : QStringLiteral("\"y\""));
    }

    QString rows;
    // Reserves about 16 characters per day for the date plus 12 per series.
    rows.reserve(static_cast<qsizetype>((period.to - period.from + 1) * (16 + 12 * chosen.size())));
    int y = 0, m = 0, d = 0;
    decodeDate(period.from, y, m, d);
    // expected is the next day still owed a row; every day from from to to gets exactly one row,
    // in date order.
    TDateTime expected = period.from;
    bool firstRow = true;
    auto emptyRow = [&](TDateTime day) {
        rows += (firstRow ? QStringLiteral("[\"") : QStringLiteral(",[\"")) + isoDate(day) + '"';
        for (std::size_t i = 0; i < chosen.size(); ++i) rows += QStringLiteral(",null");
        rows += ']';
        firstRow = false;
    };
    // One month per pass, beginning with the month of from; each pass moves on to the next month.
    while (expected <= period.to) {
        const auto records = reader_.month(plant, y, m);
        if (!records.ok()) return serverFailure(records.failure, plant, false);
        for (const DiaryRecord& r : *records.value) {
            TDateTime day = 0;
            // Records without a readable date, before expected or after the period are skipped,
            // which also drops a repeated day.
            if (!r.date(day) || day < expected || day > period.to) continue;
            // Days without a record are gaps in the plot.
            for (; expected < day; expected += 1) emptyRow(expected);
            rows += (firstRow ? QStringLiteral("[\"") : QStringLiteral(",[\"")) + isoDate(day) + '"';
            for (int index : chosen) {
                const double v = r[index];
                // The no-value marker and non-finite values become null, a gap in the plot.
                rows += ',' + (data32::isNoValue(v) || !std::isfinite(v) ? QStringLiteral("null") : jsonNumber(v));
            }
            rows += ']';
            firstRow = false;
            expected = day + 1;
        }
        TDateTime monthEnd = 0;
        tryEncodeDate(y, m, daysInMonthOf(m, y), monthEnd);
        // Days after the month's last record, up to the month's end or the period's end, get null
        // rows. For 30.01 to 02.02 with a record only on 31.01: January gives null for 30.01 and
        // the values of 31.01; February gives null rows for 01.02 and 02.02, and expected then
        // passes to.
        for (; expected <= std::min(monthEnd, period.to); expected += 1) emptyRow(expected);
        // December rolls over to January of the next year.
        if (++m == 13) {
            m = 1;
            ++y;
        }
    }
    // The rows go in unchanged after the header fields; von and bis repeat the period as ISO
    // dates.
    const QString json =
        QStringLiteral("{\"labels\":[%1],\"units\":[%2],\"axes\":[%3],\"von\":\"%4\",\"bis\":\"%5\",\"rows\":[")
            .arg(labels.join(','), units.join(','), axes.join(','), isoDate(period.from), isoDate(period.to)) +
        rows + QStringLiteral("]}");
    WebResponse r;
    r.contentType = QByteArrayLiteral("application/json");
    r.body = json.toUtf8();
    return r;
}

}  // namespace karstell::web
