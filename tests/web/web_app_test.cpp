// The pages of karstell-web against a scripted diary server: parameter checks, login,
// sessions and the login brake, the server's refusals, and the bytes of what the pages show.
#include "web_app.h"
#include "acquisition/spreadsheet_reader.h"

#include "base/cp1252.h"
#include "base/tdatetime.h"
#include "diary/data32_format.h"
#include "diary/parameter_entry.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace karstell::web {
namespace {

using test::dateOf;

// A diary server in memory, answering the reading commands and the login as the real one
// does; `failure` makes every request fail the given way.
class ScriptedServer final : public ServerGateway {
public:
    // Keyed by the plant number that request parses from the frame; the inner map is ordered, so
    // begin() and rbegin() are the first and last day the DI reply reports.
    std::map<int, std::map<TDateTime, DiaryRecord>> diaries;  // plant -> day -> record
    // Parameter definitions per plant, sent encoded as the CN reply; a plant without an entry here
    // gets status NO.
    std::map<int, std::vector<ParameterEntry>> definitions;
    // Windows-1252, as the server keeps it.
    QByteArray serverIni =
        toCp1252(QStringLiteral("[Multi]\r\nAnlage1=Kläranlage Nord\r\nAnlage2=Pumpwerk\r\n\r\n"
                                "Anlage4=nicht geladen\r\n"));
    // Known names with their passwords; PP checks a login by rebuilding the request data the
    // client would send for the stored password and comparing.
    std::map<std::string, std::string> users{{"MEISTER", "GEHEIM1"}};
    // Set by a test to make every later request fail before any frame is built; only the test
    // resets it.
    GatewayFailure failure = GatewayFailure::None;
    // Every command asked, failed or not, in order; tests clear it and then expect it to stay
    // empty when a page must refuse without reaching the server.
    std::vector<std::string> commands;

    // Echoes command and plant in the header with status OK, then each branch fills the data or
    // turns the status to NO; a command with no branch gets an OK frame with empty data.
    GatewayReply request(const client::RequestFrame& r) override {
        commands.push_back(r.command);
        GatewayReply reply;
        if (failure != GatewayFailure::None) {
            reply.failure = failure;
            return reply;
        }
        client::Frame f;
        f.header.command = r.command;
        f.header.plant = r.plant;
        f.header.status = "OK";
        // The plant number is whatever follows the first five characters of the plant field.
        const int plant = std::stoi(r.plant.substr(5));
        TDateTime date = 0;
        // When the date does not parse, date stays 0; DR then looks up that value and RX takes its
        // month.
        tryParseDate(QString::fromStdString(r.date), date);
        auto& diary = diaries[plant];
        if (r.command == "CA") {
            f.data = serverIni.toStdString();
        } else if (r.command == "CN") {
            // Even with status NO the data carry the encoding of an empty list, since the map
            // lookup below inserts one.
            if (definitions.count(plant) == 0) f.header.status = "NO";
            f.data = encodeParameterFile(definitions[plant]).toStdString();
        } else if (r.command == "DI") {
            // A plant without days answers NO with the server's error text; the plants page shows
            // such a plant as having no diary.
            if (diary.empty()) {
                f.header.status = "NO";
                f.data = "Fehler in CheckData !";
            } else {
                const double first = diary.begin()->first, last = diary.rbegin()->first;
                const std::int32_t count = static_cast<std::int32_t>(diary.size());
                // 21 bytes: the first day as a double at offset 0, the last day at 8, byte 16 left
                // zero, and the day count as a 32-bit integer at 17; for the days 1, 2 and 4 March
                // the count is 3.
                f.data.resize(21, '\0');
                std::memcpy(f.data.data(), &first, 8);
                std::memcpy(f.data.data() + 8, &last, 8);
                std::memcpy(f.data.data() + 17, &count, 4);
            }
        } else if (r.command == "DR") {
            // Found by exact TDateTime, so dateOf and the parsed request date must yield the same
            // value.
            const auto it = diary.find(date);
            if (it == diary.end()) {
                f.header.status = "NO";
            } else {
                f.data = client::encodeDayRecord(it->second);
            }
        } else if (r.command == "RX") {
            // RX sends every record whose year and month match the requested date, one after
            // another in day order; a month without records answers NO.
            int y = 0, m = 0, d = 0;
            decodeDate(date, y, m, d);
            for (const auto& [day, record] : diary) {
                int ry = 0, rm = 0, rd = 0;
                decodeDate(day, ry, rm, rd);
                if (ry == y && rm == m) f.data += client::encodeDayRecord(record);
            }
            if (f.data.empty()) f.header.status = "NO";
        } else if (r.command == "PP") {
            // The stored name, or its lower- or upper-case form, as the server matches it.
            auto it = users.begin();
            // Stops at the first stored name equal to the given one or to its lower- or upper-case
            // form: meister matches MEISTER, but a mixed form such as Meister does not.
            for (; it != users.end(); ++it) {
                const QByteArray stored = QByteArray::fromStdString(it->first);
                const QByteArray given = QByteArray::fromStdString(r.name);
                if (stored == given || stored.toLower() == given || stored.toUpper() == given) break;
            }
            // For a known name the expected request is rebuilt from the stored password without a
            // session value; an unknown name leaves nothing to compare, so the login is refused.
            const auto scrambled = it == users.end()
                                       ? std::nullopt
                                       : client::loginRequest(r.plant, r.date, r.name, it->second, std::nullopt);
            if (scrambled && scrambled->data == r.data) {
                // A one-byte data block with status OK is the accepted login.
                f.data = std::string(1, '\x03');
            } else {
                f.header.status = "NO";
            }
        }
        reply.frame = f;
        return reply;
    }
    int generation() const override { return 1; }
};

// Builds a parameter definition; name and unit are read as UTF-8 so literals with umlauts and
// superscripts arrive intact, the formula as Latin-1.
ParameterEntry entry(int index, const char* name, const char* unit, const char* formula = "") {
    ParameterEntry e;
    e.index = index;
    e.name = QString::fromUtf8(name);
    e.unit = QString::fromUtf8(unit);
    e.formula = QString::fromLatin1(formula);
    return e;
}

// A diary record for one day with the given index values; locked sets the lock index to the lock
// value, which the pages show as a locked day and the CSV as ja in column 250.
DiaryRecord day(int y, int m, int d, std::map<int, double> values, bool locked = false) {
    DiaryRecord r;
    // setDate takes day, month, year, the reverse of this helper's argument order.
    r.setDate(d, m, y);
    for (const auto& [index, value] : values) r[index] = value;
    if (locked) r[data32::kLockIndex] = data32::kLockValue;
    return r;
}

class WebAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Indexes 0 and 185 are defined, but no page may show them; index 30 carries a formula and
        // must show as a formula row.
        server.definitions[1] = {entry(12, "Zulauf", "m³/d"), entry(21, "Temperatur", "°C"), entry(0, "Kopf", ""),
                                 entry(30, "Last", "kg/d", "S12*21"), entry(185, "Jahr", "")};
        auto& diary = server.diaries[1];
        diary[dateOf(2025, 3, 1)] = day(2025, 3, 1, {{12, 1500.25}, {21, 7.5}, {30, 11251.875}});
        // 2 March is locked and has only index 12; 3 March is left out so pages can be tested on a
        // missing day.
        diary[dateOf(2025, 3, 2)] = day(2025, 3, 2, {{12, 1400}}, true);
        diary[dateOf(2025, 3, 4)] = day(2025, 3, 4, {{12, 0.1}, {21, -2}});
        // The clock reads nowMs, so tests move time by changing that field; today is fixed to 4
        // March 2025, which the day page uses when no date is given.
        app = std::make_unique<WebApp>(
            server, WebSettings{},
            std::map<QString, StaticFile>{{QStringLiteral("app.css"), StaticFile{"text/css", "body{}"}}},
            [this] { return nowMs; }, [] { return dateOf(2025, 3, 4); });
    }

    WebResponse get(const QString& target, const QByteArray& cookie = {}) {
        WebRequest r;
        r.method = "GET";
        // Splits the target at the first question mark into path and query, as a request line
        // would arrive.
        const qsizetype q = target.indexOf('?');
        r.path = q < 0 ? target : target.left(q);
        if (q >= 0) r.query = QUrlQuery(target.mid(q + 1));
        r.cookie = cookie;
        r.client = QStringLiteral("192.0.2.7");
        return app->handle(r);
    }
    WebResponse post(const QString& path, const QByteArray& body, const QByteArray& cookie = {},
                     const QString& client = QStringLiteral("192.0.2.7")) {
        WebRequest r;
        r.method = "POST";
        r.path = path;
        r.body = body;
        r.cookie = cookie;
        r.client = client;
        return app->handle(r);
    }
    // Logs in and returns the cookie to send.
    QByteArray login() {
        const WebResponse r = post(QStringLiteral("/anmeldung"), "benutzer=meister&kennwort=GEHEIM1");
        EXPECT_EQ(r.status, 303);
        const QByteArray setCookie = r.header("Set-Cookie");
        // Keeps only name=value before the first semicolon, the form a browser sends back in its
        // Cookie header.
        return setCookie.left(setCookie.indexOf(';'));
    }
    static QString text(const WebResponse& r) { return QString::fromUtf8(r.body); }

    ScriptedServer server;
    std::int64_t nowMs = 1'000'000;
    std::unique_ptr<WebApp> app;
};

TEST_F(WebAppTest, EveryUrlParameterIsCheckedBeforeTheServerIsAsked) {
    const QByteArray cookie = login();
    struct Case {
        const char* target;
        int status;
        const char* message;
    };
    // Each case must be refused with 400 and the message: plants 0 and 100 and indexes 0 and 251
    // lie just outside the accepted ranges, 2025-02-29 is no date, and a parameter given twice or
    // unknown to the page is refused as well.
    const Case cases[] = {
        {"/tag?anlage=0", 400, "Ungültige Anlage „0“"},
        {"/tag?anlage=100", 400, "Ungültige Anlage „100“"},
        {"/tag?anlage=1x", 400, "Ungültige Anlage"},
        {"/tag?anlage=-1", 400, "Ungültige Anlage"},
        {"/tag?anlage=1&anlage=2", 400, "mehrfach"},
        {"/tag?anlage=1&datei=/etc/passwd", 400, "Unbekannter Parameter „datei“"},
        {"/anlagen?x=1", 400, "Unbekannter Parameter „x“"},
        {"/verlauf/daten?p=12&tag=1", 400, "Unbekannter Parameter „tag“"},
        {"/tag?datum=2025-02-29", 400, "Ungültiges Datum"},
        {"/tag?datum=01.03.2025", 400, "Ungültiges Datum"},
        {"/tag?datum=2025-3-1", 400, "Ungültiges Datum"},
        {"/monat?monat=2025-13", 400, "Ungültiger Monat"},
        {"/monat?p=0", 400, "Ungültiger Index „0“"},
        {"/monat?p=251", 400, "Ungültiger Index „251“"},
        {"/monat?p=12,x", 400, "Ungültiger Index"},
        {"/monat.csv?anlage=100", 400, "Ungültige Anlage"},
        {"/verlauf?p=12&zeitraum=woche", 400, "Ungültige Auswahl"},
        {"/verlauf?p=12&zeitraum=frei&von=2015-01-01&bis=2025-01-02", 400, "höchstens 10 Jahre"},
        {"/verlauf/daten?p=12&zeitraum=frei&von=2025-03-02&bis=2025-03-01", 400, "nach seinem Ende"},
        {"/verlauf/daten?p=12&zeitraum=jahr&jahr=99999", 400, "Ungültiges Jahr"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the check below shows that this request never reached the
        // gateway.
        server.commands.clear();
        const WebResponse r = get(QString::fromUtf8(c.target), cookie);
        EXPECT_EQ(r.status, c.status) << c.target;
        // The message is compared in HTML-escaped form, as the page body carries it.
        EXPECT_TRUE(text(r).contains(QString::fromUtf8(c.message).toHtmlEscaped())) << c.target << "\n"
                                                                                    << r.body.constData();
        EXPECT_TRUE(server.commands.empty()) << c.target;
    }
    // Ten years exactly is allowed.
    EXPECT_EQ(get(QStringLiteral("/verlauf/daten?p=12&zeitraum=frei&von=2015-01-01&bis=2025-01-01"), cookie).status,
              200);
}

// A token the store never issued counts as no session: pages redirect to the login, the CSV and
// plot-data endpoints answer 401, and static files are served anyway.
TEST_F(WebAppTest, WithoutSessionPagesGoToTheLoginAndDataAreRefused) {
    for (const char* page : {"/", "/anlagen", "/tag", "/monat", "/verlauf"}) {
        const WebResponse r = get(QString::fromLatin1(page), "karstell_sitzung=0123456789abcdef");
        EXPECT_EQ(r.status, 303) << page;
        EXPECT_EQ(r.header("Location"), "/anmeldung") << page;
    }
    EXPECT_EQ(get(QStringLiteral("/monat.csv?anlage=1")).status, 401);
    EXPECT_EQ(get(QStringLiteral("/verlauf/daten?p=12")).status, 401);
    EXPECT_EQ(get(QStringLiteral("/static/app.css")).status, 200);
    // A path that climbs out of /static/ with .. is answered 404.
    EXPECT_EQ(get(QStringLiteral("/static/../web_app.cpp")).status, 404);
    EXPECT_TRUE(server.commands.empty());
}

TEST_F(WebAppTest, LoginSessionLifetimeAndLogout) {
    const WebResponse r = post(QStringLiteral("/anmeldung"), "benutzer=meister&kennwort=GEHEIM1");
    ASSERT_EQ(r.status, 303);
    const QByteArray setCookie = r.header("Set-Cookie");
    EXPECT_TRUE(setCookie.startsWith("karstell_sitzung=")) << setCookie.constData();
    for (const char* attribute : {"; HttpOnly", "; SameSite=Strict", "; Max-Age=28800", "; Path=/"}) {
        EXPECT_TRUE(setCookie.contains(attribute)) << attribute;
    }
    // The 17 characters of the cookie name and its = are skipped; the token itself must be 64
    // characters long.
    const QByteArray token = setCookie.mid(17, setCookie.indexOf(';') - 17);
    EXPECT_EQ(token.size(), 64);
    // A second cookie in front checks that the session cookie is found inside a list of several.
    const QByteArray cookie = "andere=1; karstell_sitzung=" + token;
    EXPECT_EQ(get(QStringLiteral("/anlagen"), cookie).status, 200);
    // A second login gets another token.
    EXPECT_NE(login(), "karstell_sitzung=" + token);

    // Max-Age 28800 s is 28,800,000 ms: one millisecond before that the session still works, and
    // at exactly 8 h it has ended and the page redirects.
    nowMs += 8LL * 3600 * 1000 - 1;
    EXPECT_EQ(get(QStringLiteral("/anlagen"), cookie).status, 200);
    nowMs += 1;
    EXPECT_EQ(get(QStringLiteral("/anlagen"), cookie).status, 303);

    const QByteArray fresh = login();
    // Logout is a POST with the session cookie; it expires the cookie with Max-Age=0 and drops the
    // session, so the same cookie redirects afterwards.
    const WebResponse out = post(QStringLiteral("/abmelden"), {}, fresh);
    EXPECT_EQ(out.status, 303);
    EXPECT_TRUE(out.header("Set-Cookie").contains("Max-Age=0"));
    EXPECT_EQ(get(QStringLiteral("/anlagen"), fresh).status, 303);
}

TEST_F(WebAppTest, FailedLoginsAreSlowedDownPerAddress) {
    const QByteArray wrong = "benutzer=meister&kennwort=FALSCH";
    const QByteArray right = "benutzer=meister&kennwort=GEHEIM1";
    EXPECT_EQ(post(QStringLiteral("/anmeldung"), wrong).status, 401);
    // A failed login from another address shows the failure text and is counted for that address
    // only, so the first address still waits 1 s below.
    EXPECT_TRUE(text(post(QStringLiteral("/anmeldung"), "benutzer=nie&kennwort=X", {}, QStringLiteral("192.0.2.8")))
                    .contains(QStringLiteral("Anmeldung fehlgeschlagen")));
    // Within the second even the right password waits, and the server is not asked.
    server.commands.clear();
    // One failure holds this address for 1 s; during that time even the right password gets 429
    // and no command reaches the server.
    const WebResponse held = post(QStringLiteral("/anmeldung"), right);
    EXPECT_EQ(held.status, 429);
    EXPECT_TRUE(text(held).contains(QStringLiteral("Bitte in 1 s erneut versuchen")));
    EXPECT_TRUE(server.commands.empty());
    // 1 s, 2 s, 4 s ... up to 30 s.
    const std::int64_t waits[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    // In each round, one millisecond short of the wait still gives 429; at the wait a wrong
    // password is checked, fails with 401 and doubles the next wait: 1, 2, 4, 8, 16 s, then 32 s
    // is capped to 30 s and stays there.
    for (std::int64_t wait : waits) {
        nowMs += wait - 1;
        EXPECT_EQ(post(QStringLiteral("/anmeldung"), wrong).status, 429) << wait;
        nowMs += 1;
        EXPECT_EQ(post(QStringLiteral("/anmeldung"), wrong).status, 401) << wait;
    }
    nowMs += 30000;
    // After the last 30 s the right password is let through and resets the count: the next failure
    // answers 401 at once, and the one after it waits only 1 s again.
    EXPECT_EQ(post(QStringLiteral("/anmeldung"), right).status, 303);
    EXPECT_EQ(post(QStringLiteral("/anmeldung"), wrong).status, 401);  // counting starts again
    nowMs += 1000;
    EXPECT_EQ(post(QStringLiteral("/anmeldung"), wrong).status, 401);
}

// With each failure kind set, every page and data endpoint answers 503 with that kind's text
// instead of its content.
TEST_F(WebAppTest, ServerRefusalsGive503WithTheirReason) {
    const QByteArray cookie = login();
    struct Case {
        GatewayFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {GatewayFailure::Busy, "Alle Arbeitsplätze sind belegt. Bitte später erneut versuchen."},
        {GatewayFailure::Unreachable, "Der Datenserver ist nicht erreichbar."},
        {GatewayFailure::NoReply, "nicht rechtzeitig geantwortet"},
    };
    for (const Case& c : cases) {
        server.failure = c.failure;
        for (const char* page : {"/anlagen", "/tag?anlage=1&datum=2025-03-01", "/monat", "/monat.csv", "/verlauf?p=12",
                                 "/verlauf/daten?p=12"}) {
            const WebResponse r = get(QString::fromLatin1(page), cookie);
            EXPECT_EQ(r.status, 503) << page;
            EXPECT_TRUE(text(r).contains(QString::fromUtf8(c.text))) << page;
        }
    }
    // A login the busy server refuses is also a 503, not a failed login.
    server.failure = GatewayFailure::Busy;
    const WebResponse r =
        post(QStringLiteral("/anmeldung"), "benutzer=meister&kennwort=GEHEIM1", {}, QStringLiteral("192.0.2.9"));
    EXPECT_EQ(r.status, 503);
    EXPECT_TRUE(text(r).contains(QString::fromUtf8(kBusyText)));
}

TEST_F(WebAppTest, OnlyGetAndPostAreServed) {
    const QByteArray cookie = login();
    WebRequest r;
    r.path = QStringLiteral("/tag");
    r.cookie = cookie;
    // Methods other than GET and POST get 405; each path also takes only its own method, POST for
    // logout and GET for pages.
    for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS"}) {
        r.method = method;
        EXPECT_EQ(app->handle(r).status, 405) << method;
    }
    EXPECT_EQ(post(QStringLiteral("/tag"), {}, cookie).status, 405);
    EXPECT_EQ(get(QStringLiteral("/abmelden"), cookie).status, 405);
    EXPECT_EQ(get(QStringLiteral("/etc/passwd"), cookie).status, 404);
}

TEST_F(WebAppTest, DayPageShowsEveryDefinedParameterAsTheServerSentIt) {
    const QByteArray cookie = login();
    const WebResponse r = get(QStringLiteral("/tag?anlage=1&datum=2025-03-01"), cookie);
    ASSERT_EQ(r.status, 200);
    const QString page = text(r);
    // The heading combines date, plant number and the plant name from the CA ini, which arrives in
    // Windows-1252.
    EXPECT_TRUE(page.contains(QStringLiteral("Tag 01.03.2025 – Anlage 1 – Kläranlage Nord")));
    // Values show with a decimal comma and as many decimals as stored: 1500.25 becomes 1500,25 and
    // 7.5 becomes 7,5.
    EXPECT_TRUE(
        page.contains(QStringLiteral("<td class=\"num\">12</td><td>Zulauf</td><td>m³/d</td>"
                                     "<td class=\"value\">1500,25</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"value\">7,5</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr class=\"formula\"><td class=\"num\">30</td><td>Last <span")));
    EXPECT_TRUE(page.contains(QStringLiteral("11251,875")));
    // Indexes 0 and 185 are defined but get no row on the page.
    EXPECT_FALSE(page.contains(QStringLiteral("Kopf")));  // no diary value
    EXPECT_FALSE(page.contains(QStringLiteral(">Jahr<")));
    EXPECT_FALSE(page.contains(QStringLiteral("gesperrt.")));
    // A page for an explicit date has no refresh meta tag and no inline script; only today's page
    // reloads itself.
    EXPECT_FALSE(page.contains(QStringLiteral("http-equiv=\"refresh\"")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    // The previous-day link crosses the month: from 1 March it leads to 28 February 2025.
    EXPECT_TRUE(page.contains(QStringLiteral("datum=2025-02-28\">« Vortag")));

    const QString locked = text(get(QStringLiteral("/tag?anlage=1&datum=2025-03-02"), cookie));
    EXPECT_TRUE(locked.contains(QStringLiteral("Dieser Tag ist gesperrt.")));
    // On the locked 2 March index 21 has no value and shows kein Wert.
    EXPECT_TRUE(locked.contains(QStringLiteral("<td class=\"value novalue\">kein Wert</td>")));

    // Today's page reloads itself; a day without a record says so.
    EXPECT_TRUE(text(get(QStringLiteral("/tag?anlage=1"), cookie)).contains(QStringLiteral("content=\"30\"")));
    // 3 March has no record, so DR answers NO and the page is a 404 that names date and plant.
    const WebResponse missing = get(QStringLiteral("/tag?anlage=1&datum=2025-03-03"), cookie);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(
        text(missing).contains(QStringLiteral("Für den 03.03.2025 gibt es in Anlage 1 – Kläranlage Nord keinen "
                                              "Datensatz.")));
}

TEST_F(WebAppTest, PlantsPageListsTheServersPlantsWithTheirDays) {
    const QByteArray cookie = login();
    // 5 March has a record without values, so it becomes the diary's last day while 4 March stays
    // the last day with values.
    server.diaries[1][dateOf(2025, 3, 5)] = day(2025, 3, 5, {});  // a day without entries
    const QString page = text(get(QStringLiteral("/anlagen"), cookie));
    // Plant 1 row: first day 1 March, last day 5 March, then 4 March; the & in the links is
    // escaped as &amp;.
    EXPECT_TRUE(
        page.contains(QStringLiteral("<td>Kläranlage Nord</td><td><a href=\"/tag?anlage=1&amp;datum=2025-03-01\">"
                                     "01.03.2025</a></td><td><a href=\"/tag?anlage=1&amp;datum=2025-03-05\">"
                                     "05.03.2025</a></td><td><a href=\"/tag?anlage=1&amp;datum=2025-03-04\">"
                                     "04.03.2025</a></td>")))
        << page.toStdString();
    // Plant 2 has no days, DI answers NO, and its three date columns merge into kein Tagebuch.
    EXPECT_TRUE(
        page.contains(QStringLiteral("<td>Pumpwerk</td><td colspan=\"3\" class=\"novalue\">kein Tagebuch</td>")));
    // The ini has no Anlage3, so Anlage4 after it is never read.
    EXPECT_FALSE(page.contains(QStringLiteral("nicht geladen")));
}

TEST_F(WebAppTest, MonthCsvIsTheExportLayout) {
    const QByteArray cookie = login();
    // The p list sets both the choice and the column order: 21 before 12, then the lock column
    // 250.
    const WebResponse r = get(QStringLiteral("/monat.csv?anlage=1&monat=2025-03&p=21,12"), cookie);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/csv; charset=utf-8");
    // The file name spans the whole month, 01.03 to 31.03, although the last record is on 4 March.
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"Anlage1_01.03.2025_31.03.2025.csv\"");
    // Three header rows (index, name, unit), then one row per existing day with CRLF endings:
    // empty fields for missing values, ja in the lock column for the locked day, and no row for 3
    // March.
    EXPECT_EQ(r.body, QByteArray("\xEF\xBB\xBF"
                                 "Datum;21;12;250\r\n"
                                 ";Temperatur;Zulauf;Gesperrt\r\n"
                                 ";°C;m³/d;\r\n"
                                 "01.03.2025;7,5;1500,25;\r\n"
                                 "02.03.2025;;1400;ja\r\n"
                                 "04.03.2025;-2;0,1;\r\n"));
    // Without a choice: every parameter.
    const WebResponse all = get(QStringLiteral("/monat.csv?anlage=1&monat=2025-03"), cookie);
    // Without p the columns follow the definition order 12, 21, 30 and leave out 0 and 185.
    EXPECT_TRUE(all.body.contains("Datum;12;21;30;250\r\n")) << all.body.constData();
    EXPECT_TRUE(all.body.contains("01.03.2025;1500,25;7,5;11251,875;\r\n"));
}

TEST_F(WebAppTest, MonthWorkbookHoldsTheCellsOfTheCsv) {
    const QByteArray cookie = login();
    const WebResponse r = get(QStringLiteral("/monat.xlsx?anlage=1&monat=2025-03&p=21,12"), cookie);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"Anlage1_01.03.2025_31.03.2025.xlsx\"");
    // Read back as an import reads a workbook: the same cells as the csv, dates as dates.
    const SpreadsheetRead sheet = parseSpreadsheet(r.body, 50, 10);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    const std::vector<QStringList> expected = {
        {"Datum", "21", "12", "250"},     {"", "Temperatur", "Zulauf", "Gesperrt"},
        {"", "°C", "m³/d", ""},           {"01.03.2025", "7,5", "1500,25", ""},
        {"02.03.2025", "", "1400", "ja"}, {"04.03.2025", "-2", "0,1", ""}};
    ASSERT_EQ(sheet.cells.rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < sheet.cells.rowCount(); ++row) {
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(sheet.cells.cell(col, row), expected[row].at(col)) << "row " << row << " col " << col;
    }
    // Without a cookie the workbook is refused just like the CSV.
    EXPECT_EQ(get(QStringLiteral("/monat.xlsx?anlage=1&monat=2025-03")).status, 401);
}

TEST_F(WebAppTest, MonthPageHasTheChosenColumnsAndTheirStatistics) {
    const QByteArray cookie = login();
    const QString page = text(get(QStringLiteral("/monat?anlage=1&monat=2025-03&p=12"), cookie));
    EXPECT_TRUE(page.contains(QStringLiteral("März 2025")));
    const qsizetype foot = page.indexOf(QStringLiteral("<tfoot>"));
    ASSERT_GT(foot, 0);
    const QString stats = page.mid(foot);
    // Statistics over index 12 in March: 1500.25, 1400 and 0.1 give minimum 0,1, maximum 1500,25,
    // sum 2900,35 and mean 2900.35 / 3 = 966,783333, shown with six decimals.
    EXPECT_TRUE(stats.contains(QStringLiteral("<th>Minimum</th><td>0,1</td>")));
    EXPECT_TRUE(stats.contains(QStringLiteral("<th>Maximum</th><td>1500,25</td>")));
    EXPECT_TRUE(stats.contains(QStringLiteral("<th>Mittelwert</th><td>966,783333</td>")));
    EXPECT_TRUE(stats.contains(QStringLiteral("<th>Summe</th><td>2900,35</td>")));
    // Both download links repeat the page's plant, month and choice.
    EXPECT_TRUE(page.contains(QStringLiteral("/monat.csv?anlage=1&monat=2025-03&p=12")));
    EXPECT_TRUE(page.contains(QStringLiteral("/monat.xlsx?anlage=1&monat=2025-03&p=12")));
}

// From 28 February to 5 March every day gets a row: days without a record, and indexes a record
// lacks, are null; numbers use a decimal point, as JSON requires.
TEST_F(WebAppTest, PlotDataHaveGapsForMissingDaysAndASecondAxisForASecondUnit) {
    const QByteArray cookie = login();
    const WebResponse r =
        get(QStringLiteral("/verlauf/daten?anlage=1&zeitraum=frei&von=2025-02-28&bis=2025-03-05&p=12&p=21"), cookie);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json");
    // The first series' unit m³/d is on axis y, the second unit °C on y2.
    EXPECT_EQ(text(r), QStringLiteral("{\"labels\":[\"Datum\",\"12 Zulauf [m³/d]\",\"21 Temperatur [°C]\"],"
                                      "\"units\":[\"m³/d\",\"°C\"],\"axes\":[\"y\",\"y2\"],"
                                      "\"von\":\"2025-02-28\",\"bis\":\"2025-03-05\",\"rows\":["
                                      "[\"2025-02-28\",null,null],[\"2025-03-01\",1500.25,7.5],"
                                      "[\"2025-03-02\",1400,null],[\"2025-03-03\",null,null],"
                                      "[\"2025-03-04\",0.1,-2],[\"2025-03-05\",null,null]]}"));
    // The page itself names the data and loads the scripts as files.
    const QString page = text(get(QStringLiteral("/verlauf?anlage=1&zeitraum=jahr&jahr=2025&p=12&p=21"), cookie));
    // A year choice becomes a frei range from 1 January to 31 December in the data URL, escaped
    // with &amp; inside the attribute.
    EXPECT_TRUE(
        page.contains(QStringLiteral("data-src=\"/verlauf/daten?anlage=1&amp;zeitraum=frei&amp;von=2025-01-01&amp;"
                                     "bis=2025-12-31&amp;p=12&amp;p=21\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("<script src=\"/static/dygraph.min.js\" defer></script>")));
    // No absolute http or https URL appears on the page, so scripts and data come only from this
    // server's paths.
    EXPECT_FALSE(page.contains(QStringLiteral("http:")));
    EXPECT_FALSE(page.contains(QStringLiteral("https:")));
}

TEST(PlantNames, AreReadUpToTheFirstEmptyName) {
    // Only the [multi] section counts, matched regardless of case, as are the keys: Anlage1 under
    // [Allgemein] is ignored, the quotes around Zwei are dropped, and the empty Anlage3 ends the
    // list before Anlage4.
    const auto names =
        parsePlantNames(QByteArrayLiteral("[Allgemein]\r\nAnlage1=falsch\r\n[multi]\r\nANLAGE2=\"Zwei\"\r\n"
                                          "Anlage1=Eins\r\nAnlage3=\r\nAnlage4=Vier\r\n"));
    // Names come back ordered by their number, not by their order in the file.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], QStringLiteral("Eins"));
    EXPECT_EQ(names[1], QStringLiteral("Zwei"));
}

}  // namespace
}  // namespace karstell::web

namespace karstell::web {
namespace {

TEST(SessionStore, TokensAreUniqueAndTheNumberIsBounded) {
    SessionStore store(1000);
    const QByteArray first = store.open(QStringLiteral("a"), 0);
    std::set<QByteArray> tokens{first};
    // Sessions opened at times 1 to kMaxSessions-1 after the first at 0, so the first is the
    // oldest.
    for (std::size_t i = 1; i < SessionStore::kMaxSessions; ++i) {
        tokens.insert(store.open(QStringLiteral("b"), static_cast<std::int64_t>(i)));
    }
    EXPECT_EQ(tokens.size(), SessionStore::kMaxSessions);
    ASSERT_NE(store.find(first, 500), nullptr);
    // One more: the session that would end first makes room.
    const QByteArray last = store.open(QStringLiteral("c"), 600);
    EXPECT_EQ(store.size(), SessionStore::kMaxSessions);
    EXPECT_EQ(store.find(first, 600), nullptr);
    ASSERT_NE(store.find(last, 600), nullptr);
    EXPECT_EQ(store.find(last, 600)->user, QStringLiteral("c"));
}

}  // namespace
}  // namespace karstell::web
