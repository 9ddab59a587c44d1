// The pages of karstell-web, independent of the HTTP library: a request (method, path,
// query, cookie, body, client address) goes in, a response (status, type, headers, body)
// comes out. Everything the pages show comes from the diary server through the gateway;
// nothing here writes anywhere. The HTTP front end (http_front) only translates.
//
//   GET  /anmeldung          login form            POST /anmeldung   login
//   POST /abmelden           logout
//   GET  /anlagen            every plant with its diary's days
//   GET  /tag                one day: anlage, datum (yyyy-mm-dd)
//   GET  /monat, /monat.csv, /monat.xlsx
//                            a month (page, export csv, export workbook): anlage, monat
//                            (yyyy-mm), p (indexes)
//   GET  /verlauf            plot page: anlage, p, zeitraum (monat|jahr|frei), monat, jahr, von, bis
//   GET  /verlauf/daten      the plot's data (JSON), same parameters
//   GET  /static/NAME        style sheets and scripts (no login needed)
#pragma once

#include "diary_reader.h"
#include "html_page.h"
#include "session_store.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace karstell::web {

struct WebRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;
    QUrlQuery query;
    QByteArray cookie;  // the Cookie header
    QByteArray body;
    QString client;  // the peer address, for the login brake
};

struct WebResponse {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("text/html; charset=utf-8");
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
};

struct StaticFile {
    QByteArray contentType;
    QByteArray content;
};

struct WebSettings {
    std::int64_t sessionLifetimeMs = 8LL * 3600 * 1000;
    std::int64_t throttleFirstMs = 1000;
    std::int64_t throttleMaxMs = 30000;
    int todayRefreshSeconds = 30;
    bool secureCookie = false;  // set when the pages go out over TLS
};

inline constexpr char kSessionCookie[] = "karstell_sitzung";
inline constexpr char kBusyText[] = "Alle Arbeitsplätze sind belegt. Bitte später erneut versuchen.";

class WebApp {
public:
    using MsClock = std::function<std::int64_t()>;
    using DayClock = std::function<TDateTime()>;

    WebApp(ServerGateway& gateway, WebSettings settings, std::map<QString, StaticFile> staticFiles, MsClock nowMs = {},
           DayClock today = {});

    WebResponse handle(const WebRequest& request);

    std::size_t sessionCount() const { return sessions_.size(); }

private:
    WebResponse route(const WebRequest& request);
    WebResponse loginForm(const QString& message, int status);
    WebResponse login(const WebRequest& request);
    WebResponse logout(const WebRequest& request);
    WebResponse plantsPage(const QUrlQuery& query);
    WebResponse dayPage(const QUrlQuery& query);
    WebResponse monthPage(const QUrlQuery& query);
    // csv, or .xlsx with `xlsx`: the month in the export's layout.
    WebResponse monthDownload(const QUrlQuery& query, bool xlsx);
    WebResponse historyPage(const QUrlQuery& query);
    WebResponse historyData(const QUrlQuery& query);

    // 503 with the reason, for pages and for data.
    WebResponse serverFailure(GatewayFailure failure, int plant, bool page = true);
    WebResponse badRequest(const QString& message, int plant, bool page = true);
    WebResponse notFound(const QString& message, int plant);
    QByteArray sessionToken(const WebRequest& request) const;
    // The plant's name for headings ("Anlage n" when the server lists none).
    QString plantTitle(int plant, const std::vector<QString>& names) const;
    // A <select> of the plants (for the forms of the pages).
    QString plantSelect(int plant, const std::vector<QString>& names) const;
    TDateTime today() const { return today_(); }

    ServerGateway& gateway_;
    DiaryReader reader_;
    WebSettings settings_;
    std::map<QString, StaticFile> static_;
    MsClock nowMs_;
    DayClock today_;
    SessionStore sessions_;
    LoginThrottle throttle_;
};

}  // namespace karstell::web
