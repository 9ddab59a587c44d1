// The command line of karstell-admin: what reaches the server, and what is refused before.
#include "admin_args.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace karstell::admin {
namespace {

// QJsonObject keeps its keys sorted, so the compact text lists keys alphabetically whatever order
// the options came in; the expected strings below are written in that order.
QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Besides option order, the cases pin down defaults and conversions: "log" alone asks for 50
// lines, recalc sends protocol true unless --no-protocol, a limits value is split at its first '='
// only ("Ort=Bad Mühl=bach"), the outlier bound "-1.5" is sent as "-1,5" while "99" is unchanged,
// "14, 15" becomes the array [14,15], and relative file and directory arguments become absolute.
TEST(AdminCommandLine, OptionsBeforeOrAfterThePositionalsGiveTheSameRequest) {
    // Relative paths in the expected requests are prefixed with this directory.
    const QString cwd = QDir::currentPath();
    struct Case {
        QStringList args;
        QString request;  // compact JSON
    };
    const Case cases[] = {
        {{"log", "-n", "5", "-f"}, R"({"command":"log","follow":true,"lines":5})"},
        {{"log"}, R"({"command":"log","lines":50})"},
        {{"stop", "--now"}, R"({"command":"stop","now":true})"},
        {{"limits", "set", "2", "Einwohner=12000", "Ort=Bad Mühl=bach"},
         R"({"command":"limits-set","plant":2,"values":{"Einwohner":"12000","Ort":"Bad Mühl=bach"}})"},
        {{"lock", "3", "--from", "01.01.2024", "--to", "02.01.2024", "--yes"},
         R"({"command":"lock","from":"01.01.2024","plant":3,"to":"02.01.2024","yes":true})"},
        {{"lock", "--to", "02.01.2024", "3", "--from", "01.01.2024", "--yes"},
         R"({"command":"lock","from":"01.01.2024","plant":3,"to":"02.01.2024","yes":true})"},
        {{"recalc", "1", "--from", "01.01.2024", "--to", "31.01.2024", "--index", "12", "--outliers", "-1.5", "99",
          "--delete-zero"},
         R"({"all":false,"command":"recalc","deleteAll":false,"deleteZero":true,"from":"01.01.2024","index":12,)"
         R"("outliersMax":"99","outliersMin":"-1,5","plant":1,"protocol":true,"to":"31.01.2024"})"},
        {{"recalc", "1", "--all", "--from", "01.01.2024", "--to", "31.01.2024", "--no-protocol"},
         R"({"all":true,"command":"recalc","deleteAll":false,"deleteZero":false,"from":"01.01.2024","plant":1,)"
         R"("protocol":false,"to":"31.01.2024"})"},
        {{"restore", "2", "--file", "sich/PDATA32_Nord.TGB", "--from", "01.01.2024", "--to", "02.01.2024",
          "--other-plant", "--yes"},
         R"({"append":false,"command":"restore","complete":false,"file":")" + cwd +
             R"(/sich/PDATA32_Nord.TGB","from":"01.01.2024","masterData":false,"otherPlant":true,"plant":2,)"
             R"("reports":false,"to":"02.01.2024","yes":true})"},
        {{"backup-info", "sich/PDATA32_Nord.TGB"},
         R"({"command":"backup-info","file":")" + cwd + R"(/sich/PDATA32_Nord.TGB"})"},
        {{"import", "1", "werte.txt", "--no-header", "--indexes", "14, 15", "--start", "20.02.2024"},
         R"({"command":"import","dateColumn":false,"file":")" + cwd +
             R"(/werte.txt","indexes":[14,15],"layout":"column","noHeader":true,"plant":1,"separator":"tab",)"
             R"("start":"20.02.2024"})"},
        {{"backup", "--complete", "--dir", "sich"},
         R"({"append":false,"command":"backup","complete":true,"dir":")" + cwd +
             R"(/sich","masterData":false,"reports":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // "--json" is prepended to every case, and the test also checks that it sets inv.json.
        const Invocation inv = parseCommandLine(QStringList{"--json"} + c.args);
        EXPECT_TRUE(inv.usageError.isEmpty()) << inv.usageError.toStdString();
        EXPECT_TRUE(inv.json);
        EXPECT_EQ(compact(inv.request), c.request);
    }
}

// Each case expects only the start of the message, so text after it may change without breaking
// the test.
TEST(AdminCommandLine, UsageErrorsAreCaughtBeforeTheServerIsAsked) {
    struct Case {
        QStringList args;
        const char* error;  // the start of the usage error
    };
    // Covered: a missing command or subcommand, an unknown command or option, too many or too few
    // arguments, a missing or non-numeric assignment, a missing --to, conflicting or out-of-range
    // import options, recalc needing exactly one of --all and --index, an incomplete --outliers, a
    // negative -n, and --data-dir without a directory.
    const Case cases[] = {
        {{}, "kein Kommando angegeben"},
        {{"plants"}, "unbekanntes oder fehlendes Unterkommando zu plants"},
        {{"gibtsnicht"}, "unbekanntes Kommando gibtsnicht"},
        {{"stop", "jetzt"}, "stop: zu viele Argumente"},
        {{"limits", "set", "1"}, "limits set: keine Zuweisung"},
        {{"limits", "set", "1", "Einwohner"}, "limits set: Einwohner ist keine Zuweisung"},
        {{"limits", "set", "x", "A=1"}, "limits set: x ist keine Zahl"},
        {{"lock", "1", "--from", "01.01.2024"}, "lock: --to fehlt"},
        {{"import", "1", "f.txt", "--no-header", "--start", "01.01.2024"}, "import: --no-header und --indexes"},
        {{"import", "1", "f.txt", "--no-header", "--indexes", "12,251", "--start", "01.01.2024"},
         "import: --indexes braucht Indizes 1..250"},
        {{"import", "1", "f.txt", "--date-column", "--start", "01.01.2024"}, "import: --separator"},
        {{"recalc", "1", "--from", "01.01.2024", "--to", "02.01.2024"}, "recalc: genau eins von --all und --index"},
        {{"recalc", "1", "--all", "--outliers", "1"}, "--outliers braucht MIN und MAX"},
        {{"recalc", "1", "--all", "--from", "01.01.2024", "--to", "02.01.2024", "--protocol", "p.txt", "--no-protocol"},
         "recalc: --protocol FILE und --no-protocol"},
        {{"backup-info"}, "backup-info: Argument fehlt"},
        {{"log", "-n", "-3"}, "log: -n braucht eine Zahl >= 0"},
        {{"status", "--unbekannt"}, "unbekannte Option --unbekannt für status"},
        {{"--data-dir"}, "--data-dir braucht ein Verzeichnis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Invocation inv = parseCommandLine(c.args);
        EXPECT_TRUE(inv.usageError.startsWith(QString::fromUtf8(c.error))) << inv.usageError.toStdString();
        // A usage error never turns into a help request.
        EXPECT_FALSE(inv.help);
    }
}

// lock gets a "Kennwort: " prompt and no "code" key in its request; unlock with --code-file keeps
// that file name and uses the "Wartungscode: " prompt. "--help" after a command gives that
// command's own help text, here listing both limits forms.
TEST(AdminCommandLine, CodesAreNeverTakenFromTheCommandLine) {
    const Invocation lock = parseCommandLine({"lock", "1", "--from", "01.01.2024", "--to", "02.01.2024"});
    EXPECT_EQ(lock.codePrompt, "Kennwort: ");
    EXPECT_FALSE(lock.request.contains("code"));
    const Invocation unlock =
        parseCommandLine({"unlock", "1", "--from", "01.01.2024", "--to", "02.01.2024", "--code-file", "c.txt"});
    EXPECT_EQ(unlock.codePrompt, "Wartungscode: ");
    EXPECT_EQ(unlock.codeFile, "c.txt");
    const Invocation help = parseCommandLine({"limits", "--help"});
    EXPECT_TRUE(help.help);
    EXPECT_TRUE(help.helpText.contains("limits show N")) << help.helpText.toStdString();
    EXPECT_TRUE(help.helpText.contains("limits set N")) << help.helpText.toStdString();
}

}  // namespace
}  // namespace karstell::admin
