/*
 * Turns each WebRequest into a WebResponse. handle calls route, which checks the method and then
 * serves static files, login and logout, and, only with a valid session, the page and data
 * handlers. The WebApp owns the sessions and the login throttle. Both clocks can be injected and
 * default to system time. Server failures and bad queries become 503 and 400 responses, as HTML
 * pages or plain text.
 */
#include "web_app.h"

#include "base/german_format.h"
#include "url_params.h"

#include <QDateTime>

#include <algorithm>

namespace karstell::web {
namespace {

// The largest login POST body in bytes; it is checked before any parsing.
constexpr qsizetype kMaxLoginBody = 4096;

// Leaves the content type at the WebResponse default.
WebResponse htmlResponse(int status, QByteArray body) {
    WebResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// 303 makes the browser follow up with a GET, e.g. after the login POST.
WebResponse redirect(const QByteArray& location) {
    WebResponse r;
    r.status = 303;
    r.headers.emplace_back("Location", location);
    return r;
}

WebResponse textResponse(int status, const QString& text) {
    WebResponse r;
    r.status = status;
    r.contentType = QByteArrayLiteral("text/plain; charset=utf-8");
    // A trailing newline ends the plain-text body.
    r.body = text.toUtf8() + '\n';
    return r;
}

}  // namespace

// Compares header names case-insensitively; returns the first match, or an empty array when none
// matches.
QByteArray WebResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

WebApp::WebApp(ServerGateway& gateway, WebSettings settings, std::map<QString, StaticFile> staticFiles, MsClock nowMs,
               DayClock today)
    : gateway_(gateway), reader_(gateway), settings_(settings), static_(std::move(staticFiles)),
      nowMs_(nowMs ? std::move(nowMs) : MsClock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      today_(today ? std::move(today) : DayClock([] { return dateOnly(systemNow()); })),
      sessions_(settings.sessionLifetimeMs), throttle_(settings.throttleFirstMs, settings.throttleMaxMs) {}

WebResponse WebApp::handle(const WebRequest& request) {
    WebResponse response = route(request);
    // Pages show the diary as it is now: nothing is kept by browsers or proxies.
    if (!request.path.startsWith(QStringLiteral("/static/")))
        response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// Scans the semicolon-separated cookie pairs for "name=" and returns the rest of the first match,
// or an empty array when none matches.
QByteArray WebApp::sessionToken(const WebRequest& request) const {
    const QByteArray name = QByteArray(kSessionCookie) + '=';
    for (QByteArray part : request.cookie.split(';')) {
        part = part.trimmed();
        if (part.startsWith(name)) return part.mid(name.size());
    }
    return {};
}

WebResponse WebApp::route(const WebRequest& request) {
    const QString& path = request.path;
    // HEAD is routed like GET.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (!get && !post) {
        WebResponse r = textResponse(405, QStringLiteral("Diese Anfrageart wird nicht unterstützt."));
        r.headers.emplace_back("Allow", "GET, POST");
        return r;
    }
    if (path.startsWith(QStringLiteral("/static/"))) {
        // mid(8) strips "/static/", so "/static/app.css" looks up "app.css" in the in-memory map.
        const auto it = static_.find(path.mid(8));
        if (!get || it == static_.end()) return textResponse(404, QStringLiteral("Diese Datei gibt es nicht."));
        WebResponse r;
        r.contentType = it->second.contentType;
        r.body = it->second.content;
        r.headers.emplace_back("Cache-Control", "max-age=3600");
        return r;
    }
    // GET shows the form and POST tries the login; neither needs a session.
    if (path == QLatin1String("/anmeldung")) return post ? login(request) : loginForm({}, 200);
    if (path == QLatin1String("/abmelden")) {
        if (!post) return textResponse(405, QStringLiteral("Abmelden geht nur über die Schaltfläche „Abmelden“."));
        return logout(request);
    }

    static const QStringList pages{QStringLiteral("/"),          QStringLiteral("/anlagen"),
                                   QStringLiteral("/tag"),       QStringLiteral("/monat"),
                                   QStringLiteral("/monat.csv"), QStringLiteral("/monat.xlsx"),
                                   QStringLiteral("/verlauf"),   QStringLiteral("/verlauf/daten")};
    // Unknown paths get a 404 before the session check, so they never redirect to the login.
    if (!pages.contains(path)) {
        return htmlResponse(404, messagePage(PageFrame{QStringLiteral("Nicht gefunden"), NavItem::None, false},
                                             QStringLiteral("Diese Seite gibt es nicht.")));
    }
    const bool data = path == QLatin1String("/monat.csv") || path == QLatin1String("/monat.xlsx") ||
                      path == QLatin1String("/verlauf/daten");
    // Data paths answer a plain-text 401; pages redirect to the login form instead.
    if (!sessions_.find(sessionToken(request), nowMs_())) {
        if (data) return textResponse(401, QStringLiteral("Bitte zuerst anmelden."));
        return redirect("/anmeldung");
    }
    // A POST to a known page, after the session check, gets 405.
    if (!get) return textResponse(405, QStringLiteral("Diese Seite wird nur gelesen."));
    if (path == QLatin1String("/")) return redirect("/anlagen");
    if (path == QLatin1String("/anlagen")) return plantsPage(request.query);
    if (path == QLatin1String("/tag")) return dayPage(request.query);
    if (path == QLatin1String("/monat")) return monthPage(request.query);
    if (path == QLatin1String("/monat.csv")) return monthDownload(request.query, false);
    if (path == QLatin1String("/monat.xlsx")) return monthDownload(request.query, true);
    if (path == QLatin1String("/verlauf")) return historyPage(request.query);
    // Only /verlauf/daten is left at this point.
    return historyData(request.query);
}

WebResponse WebApp::loginForm(const QString& message, int status) {
    QString body;
    if (!message.isEmpty()) body += QStringLiteral("<p class=\"message\">") + escaped(message) + QStringLiteral("</p>");
    body += QStringLiteral(
        "<form method=\"post\" action=\"/anmeldung\" class=\"login\">"
        "<label for=\"benutzer\">Benutzername</label>"
        "<input id=\"benutzer\" name=\"benutzer\" autocomplete=\"username\" required autofocus>"
        "<label for=\"kennwort\">Kennwort</label>"
        "<input id=\"kennwort\" name=\"kennwort\" type=\"password\" autocomplete=\"current-password\" required>"
        "<button type=\"submit\">Anmelden</button></form>"
        "<p class=\"hint\">Anmeldung mit dem Benutzer und Kennwort des KARSTELL-Datenservers. "
        "Die Ansicht ist schreibgeschützt.</p>");
    PageFrame frame{QStringLiteral("Anmeldung"), NavItem::None, false};
    return htmlResponse(status, renderPage(frame, body));
}

WebResponse WebApp::login(const WebRequest& request) {
    const std::int64_t now = nowMs_();
    if (const std::int64_t wait = throttle_.waitMs(request.client, now); wait > 0) {
        // Rounds up to whole seconds, so 1500 ms gives 2 and the stated wait is never shorter than
        // the real one.
        const auto seconds = (wait + 999) / 1000;
        WebResponse r = loginForm(
            QStringLiteral("Zu viele fehlgeschlagene Anmeldungen. Bitte in %1 s erneut versuchen.").arg(seconds), 429);
        r.headers.emplace_back("Retry-After", QByteArray::number(seconds));
        return r;
    }
    // Checked after the throttle, so a throttled client gets 429 first; an oversize body is not
    // counted as a failure.
    if (request.body.size() > kMaxLoginBody) return loginForm(QStringLiteral("Die Anmeldung ist zu lang."), 400);
    // Form encoding: '+' is a blank.
    QByteArray body = request.body;
    // QUrlQuery does not read '+' as a space, so it is turned into %20 first; a literal plus
    // arrives as %2B and stays a plus.
    body.replace('+', "%20");
    const QUrlQuery form(QString::fromUtf8(body));
    const QString user = form.queryItemValue(QStringLiteral("benutzer"), QUrl::FullyDecoded).trimmed();
    const QString password = form.queryItemValue(QStringLiteral("kennwort"), QUrl::FullyDecoded);
    // Empty or overlong input is refused without asking the server, with the same message as a
    // wrong password, and still counts as a failure.
    if (user.isEmpty() || password.isEmpty() || user.size() > 20 || password.size() > 30) {
        throttle_.failed(request.client, now);
        return loginForm(QStringLiteral("Anmeldung fehlgeschlagen: Benutzername oder Kennwort falsch."), 401);
    }
    const auto answer = reader_.login(user, password);
    // A server failure during login is not counted against the client address.
    if (!answer.ok()) return serverFailure(answer.failure, 1);
    // An empty optional in the value means the server rejected the user name or password.
    if (!answer.value->has_value()) {
        throttle_.failed(request.client, now);
        return loginForm(QStringLiteral("Anmeldung fehlgeschlagen: Benutzername oder Kennwort falsch."), 401);
    }
    // Success clears the address's failure history.
    throttle_.succeeded(request.client);
    const QByteArray token = sessions_.open(user, now);
    WebResponse r = redirect("/anlagen");
    // Max-Age is the session lifetime in seconds, matching when the store expires the session.
    QByteArray cookie = QByteArray(kSessionCookie) + '=' + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                        QByteArray::number(settings_.sessionLifetimeMs / 1000);
    // Secure is added only when the settings ask for it.
    if (settings_.secureCookie) cookie += "; Secure";
    r.headers.emplace_back("Set-Cookie", cookie);
    return r;
}

WebResponse WebApp::logout(const WebRequest& request) {
    // Closing an unknown token does nothing; the cookie is cleared with Max-Age=0 either way.
    sessions_.close(sessionToken(request));
    WebResponse r = redirect("/anmeldung");
    r.headers.emplace_back("Set-Cookie",
                           QByteArray(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    return r;
}

// Busy and Unreachable get their own texts, and every other value the no-reply text. The status is
// always 503 with Retry-After 30; page chooses between an HTML page and plain text.
WebResponse WebApp::serverFailure(GatewayFailure failure, int plant, bool page) {
    QString text;
    switch (failure) {
        case GatewayFailure::Busy:
            text = QString::fromUtf8(kBusyText);
            break;
        case GatewayFailure::Unreachable:
            text = QStringLiteral("Der Datenserver ist nicht erreichbar. Bitte später erneut versuchen.");
            break;
        default:
            text = QStringLiteral("Der Datenserver hat nicht rechtzeitig geantwortet. Bitte später erneut versuchen.");
    }
    WebResponse r =
        page ? htmlResponse(503,
                            messagePage(PageFrame{QStringLiteral("Nicht verfügbar"), NavItem::None, true, plant}, text))
             : textResponse(503, text);
    r.headers.emplace_back("Retry-After", "30");
    return r;
}

WebResponse WebApp::badRequest(const QString& message, int plant, bool page) {
    if (!page) return textResponse(400, message);
    return htmlResponse(
        400, messagePage(PageFrame{QStringLiteral("Ungültige Anfrage"), NavItem::None, true, plant}, message));
}

WebResponse WebApp::notFound(const QString& message, int plant) {
    return htmlResponse(404,
                        messagePage(PageFrame{QStringLiteral("Keine Daten"), NavItem::None, true, plant}, message));
}

QString WebApp::plantTitle(int plant, const std::vector<QString>& names) const {
    const QString number = QStringLiteral("Anlage %1").arg(plant);
    // A number outside the names list, e.g. plant 7 with 5 names, shows only "Anlage 7".
    if (plant < 1 || static_cast<std::size_t>(plant) > names.size()) return number;
    return number + QStringLiteral(" – ") + names[static_cast<std::size_t>(plant - 1)];
}

QString WebApp::plantSelect(int plant, const std::vector<QString>& names) const {
    QString html = QStringLiteral("<select name=\"anlage\" aria-label=\"Anlage\">");
    // The options run at least up to the requested plant, so a number beyond the list still
    // appears and is selected.
    const int count = std::max<int>(static_cast<int>(names.size()), plant);
    for (int n = 1; n <= count; ++n) {
        html += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                    .arg(n)
                    .arg(n == plant ? QStringLiteral(" selected") : QString())
                    .arg(escaped(plantTitle(n, names)));
    }
    return html + QStringLiteral("</select>");
}

}  // namespace karstell::web
