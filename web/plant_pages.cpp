// The plants page and the day page.
#include "web_app.h"

#include "diary/data32_format.h"
#include "url_params.h"

namespace karstell::web {
namespace {

// Builds a link whose visible text is the formatted date; the href is escaped here, so callers
// pass it unescaped.
QString dateLink(const QString& href, TDateTime date) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(href), formatDate(date));
}

}  // namespace

// Builds one table row per plant name the server reports, numbered from 1 in list order. A server
// failure at any step discards the whole page and returns the failure page instead, framed with
// the number of the plant that failed.
WebResponse WebApp::plantsPage(const QUrlQuery& query) {
    QueryReader q(query);
    // The empty list means any query parameter at all turns the request into a 400.
    q.allowOnly({});
    // No plant is known yet, so plant 1 frames the error page.
    if (!q.ok()) return badRequest(q.error(), 1);
    const auto names = reader_.plantNames();
    if (!names.ok()) return serverFailure(names.failure, 1);
    QString body = QStringLiteral(
        "<div class=\"scroll\"><table class=\"plants\"><thead><tr><th>Nr.</th><th>Anlage</th><th>Erster Tag</th>"
        "<th>Letzter Tag</th><th>Letzter Tag mit Werten</th></tr></thead><tbody>");
    for (std::size_t i = 0; i < names.value->size(); ++i) {
        // Plant numbers are 1-based positions in the names list: names[0] is plant 1.
        const int plant = static_cast<int>(i) + 1;
        const auto range = reader_.range(plant);
        if (!range.ok()) return serverFailure(range.failure, plant);
        body += QStringLiteral("<tr><td class=\"num\">%1</td><td>%2</td>").arg(plant).arg(escaped((*names.value)[i]));
        // A plant without a date range has no diary: its three date cells merge into one notice,
        // and no parameters are fetched for it.
        if (!range.value->has_value()) {
            body += QStringLiteral("<td colspan=\"3\" class=\"novalue\">kein Tagebuch</td></tr>");
            continue;
        }
        const PlantRange r = **range.value;
        const auto params = reader_.parameters(plant);
        if (!params.ok()) return serverFailure(params.failure, plant);
        // The parameter definitions go along with the last diary day, r.last, as the point to
        // search from.
        const auto lastValues = reader_.lastDayWithValues(plant, r.last, *params.value);
        if (!lastValues.ok()) return serverFailure(lastValues.failure, plant);
        // The date is appended per link, e.g. plant 3 and day 2024-03-05 give
        // /tag?anlage=3&datum=2024-03-05.
        const QString dayHref = QStringLiteral("/tag?anlage=%1&datum=").arg(plant);
        body +=
            QStringLiteral("<td>%1</td><td>%2</td><td>%3</td></tr>")
                .arg(dateLink(dayHref + isoDate(r.first), r.first), dateLink(dayHref + isoDate(r.last), r.last),
                     lastValues.value->has_value() ? dateLink(dayHref + isoDate(**lastValues.value), **lastValues.value)
                                                   : QStringLiteral("<span class=\"novalue\">keine Werte</span>"));
    }
    body += QStringLiteral("</tbody></table></div>");
    // The table is emitted even when empty; the notice follows it.
    if (names.value->empty()) body += QStringLiteral("<p class=\"message\">Der Server meldet keine Anlagen.</p>");
    PageFrame frame(QStringLiteral("Anlagen"), NavItem::Plants);
    return WebResponse{200, QByteArrayLiteral("text/html; charset=utf-8"), renderPage(frame, body), {}};
}

// Shows every defined parameter's value for one plant on one day, with links to the neighbouring
// days and a form to pick plant and date. The query is checked first, then names, parameters and
// the day record are fetched in that order, and each failure ends the request.
WebResponse WebApp::dayPage(const QUrlQuery& query) {
    QueryReader q(query);
    q.allowOnly({QStringLiteral("anlage"), QStringLiteral("datum")});
    // Both values are read before ok() is checked, so the plant (or its fallback 1) can frame the
    // error page even when only the date is invalid.
    const int plant = q.plant();
    // A missing or empty datum falls back to today.
    const TDateTime date = q.date(QStringLiteral("datum"), today());
    if (!q.ok()) return badRequest(q.error(), plant);

    const auto names = reader_.plantNames();
    if (!names.ok()) return serverFailure(names.failure, plant);
    const auto params = reader_.parameters(plant);
    if (!params.ok()) return serverFailure(params.failure, plant);
    // An empty optional in the value means the server has no record for that day; that case
    // becomes a 404 further down.
    const auto record = reader_.day(plant, date);
    if (!record.ok()) return serverFailure(record.failure, plant);

    PageFrame frame(QStringLiteral("Tag %1 – %2").arg(formatDate(date), plantTitle(plant, *names.value)), NavItem::Day,
                    true, plant);
    frame.date = date;
    // Today's values still change (online data, entries at the workstations).
    if (date == today()) frame.refreshSeconds = settings_.todayRefreshSeconds;

    QString body = QStringLiteral("<form method=\"get\" action=\"/tag\" class=\"controls\">");
    // The links step by whole days, e.g. 2024-03-01 minus 1 gives 2024-02-29. They are shown
    // whether or not that day has a record.
    body += QStringLiteral("<a class=\"step\" href=\"/tag?anlage=%1&datum=%2\">« Vortag</a>")
                .arg(plant)
                .arg(isoDate(date - 1));
    // The select inside the GET form submits anlage together with datum.
    body += plantSelect(plant, *names.value);
    body += QStringLiteral(
                "<input type=\"date\" name=\"datum\" value=\"%1\" aria-label=\"Datum\">"
                "<button type=\"submit\">Anzeigen</button>")
                .arg(isoDate(date));
    body += QStringLiteral("<a class=\"step\" href=\"/tag?anlage=%1&datum=%2\">Folgetag »</a></form>")
                .arg(plant)
                .arg(isoDate(date + 1));

    // A missing record still renders the frame and the navigation, so the user can step on, but
    // with status 404.
    if (!record.value->has_value()) {
        body += QStringLiteral("<p class=\"message\">Für den %1 gibt es in %2 keinen Datensatz.</p>")
                    .arg(formatDate(date), escaped(plantTitle(plant, *names.value)));
        return WebResponse{404, QByteArrayLiteral("text/html; charset=utf-8"), renderPage(frame, body), {}};
    }
    const DiaryRecord& r = **record.value;
    // A locked day still lists its values; the notice only precedes the table.
    if (r.isLocked()) body += QStringLiteral("<p class=\"locked\">&#128274; Dieser Tag ist gesperrt.</p>");

    // One row per defined parameter. Later per-value details (who changed a value, when)
    // belong in further cells of these rows.
    body += QStringLiteral(
        "<div class=\"scroll\"><table class=\"day\"><thead><tr><th>Nr.</th><th>Parameter</th>"
        "<th>Einheit</th><th>Wert</th></tr></thead><tbody>");
    // Rows follow the order of the parameter definitions; p.index picks the value out of the
    // record.
    for (const Parameter& p : *params.value) {
        const double v = r[p.index];
        // A value equal to the data32 no-value marker gets the extra novalue class on its cell.
        const bool missing = data32::isNoValue(v);
        body +=
            QStringLiteral("<tr%1><td class=\"num\">%2</td><td>%3%4</td><td>%5</td><td class=\"value%6\">%7</td></tr>")
                .arg(p.formula ? QStringLiteral(" class=\"formula\"") : QString())
                .arg(p.index)
                .arg(escaped(p.name),
                     p.formula ? QStringLiteral(" <span class=\"mark\" title=\"Formelwert\">ƒ</span>") : QString(),
                     escaped(p.unit), missing ? QStringLiteral(" novalue") : QString(), escaped(valueText(v)));
    }
    body += QStringLiteral("</tbody></table></div>");
    if (params.value->empty()) body += QStringLiteral("<p class=\"message\">Die Anlage hat keine Parameter.</p>");
    // The legend is always appended, even when no parameter is a formula.
    body += QStringLiteral("<p class=\"hint\"><span class=\"mark\">ƒ</span> Formelwert (vom Server berechnet)</p>");
    // A found record gives 200 even when the plant has no parameters.
    return WebResponse{200, QByteArrayLiteral("text/html; charset=utf-8"), renderPage(frame, body), {}};
}

}  // namespace karstell::web
