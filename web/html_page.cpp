/*
 * Builds every HTML page of the web front. renderPage wraps a body that is already HTML with the
 * shared head, an optional navigation bar and a heading, and returns the whole page as UTF-8
 * bytes. messagePage and valueText prepare escaped text and display values for it. The navigation
 * links carry the frame's plant and day, so moving between the day, month and history pages keeps
 * the same plant and date.
 */
#include "html_page.h"

#include "base/german_format.h"
#include "diary/data32_format.h"
#include "url_params.h"

#include <cmath>

namespace karstell::web {

// Qt's toHtmlEscaped turns <, >, & and " into entities; text from callers or from the server
// passes through here before it enters the markup.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

QString valueText(double value) {
    // The diary's no-value marker and NaN or infinity all print as "kein Wert", so a table never
    // shows the raw marker number or "nan".
    if (data32::isNoValue(value) || !std::isfinite(value)) return QStringLiteral("kein Wert");
    return formatGeneral(value);
}

QByteArray renderPage(const PageFrame& frame, const QString& bodyHtml) {
    QString html;
    // The extra room covers the head and navigation, so the appends below rarely reallocate.
    html.reserve(bodyHtml.size() + 2048);
    html += QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    if (frame.refreshSeconds > 0) {
        // A value of 0 or below adds no refresh tag; 60, for example, makes the browser reload the
        // page every minute.
        html += QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">").arg(frame.refreshSeconds);
    }
    html += QStringLiteral("<title>") + escaped(frame.title) + QStringLiteral(" – KARSTELL</title>");
    html += QStringLiteral("<link rel=\"stylesheet\" href=\"/static/app.css\">");
    for (const QString& s : frame.styles)
        html += QStringLiteral("<link rel=\"stylesheet\" href=\"/static/%1\">").arg(s);
    for (const QString& s : frame.scripts) html += QStringLiteral("<script src=\"/static/%1\" defer></script>").arg(s);
    html += QStringLiteral("</head><body>");
    if (frame.navigation) {
        // A frame date of 0 means today, so the Tag link opens the current day and the Monat link
        // the current month.
        const TDateTime day = frame.date > 0 ? frame.date : dateOnly(systemNow());
        int y = 0, m = 0, d = 0;
        decodeDate(day, y, m, d);
        const QString plant = QString::number(frame.plant);
        // The item equal to frame.active gets class="active". The href is escaped so that the
        // query's & appears as &amp; inside the attribute.
        auto link = [&](NavItem item, const QString& href, const QString& text) {
            return QStringLiteral("<a href=\"%1\"%2>%3</a>")
                .arg(escaped(href), frame.active == item ? QStringLiteral(" class=\"active\"") : QString(), text);
        };
        html += QStringLiteral("<nav><span class=\"brand\">KARSTELL</span>");
        html += link(NavItem::Plants, QStringLiteral("/anlagen"), QStringLiteral("Anlagen"));
        html += link(NavItem::Day, QStringLiteral("/tag?anlage=%1&datum=%2").arg(plant, isoDate(day)),
                     QStringLiteral("Tag"));
        html += link(NavItem::Month, QStringLiteral("/monat?anlage=%1&monat=%2").arg(plant, isoMonth(y, m)),
                     QStringLiteral("Monat"));
        html += link(NavItem::History, QStringLiteral("/verlauf?anlage=%1").arg(plant), QStringLiteral("Verlauf"));
        // Logout is a form rather than a link, so it is sent as a POST.
        html += QStringLiteral(
            "<form method=\"post\" action=\"/abmelden\" class=\"logout\">"
            "<button type=\"submit\">Abmelden</button></form></nav>");
    }
    html += QStringLiteral("<main><h1>") + escaped(frame.title) + QStringLiteral("</h1>");
    html += bodyHtml;
    html += QStringLiteral("</main></body></html>\n");
    return html.toUtf8();
}

QByteArray messagePage(const PageFrame& frame, const QString& message) {
    return renderPage(frame, QStringLiteral("<p class=\"message\">") + escaped(message) + QStringLiteral("</p>"));
}

}  // namespace karstell::web
