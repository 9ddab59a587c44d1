#include "admin_args.h"

#include "export_args.h"

#include "base/german_format.h"

#include <QFileInfo>
#include <QJsonArray>

#include <map>
#include <set>

namespace karstell::admin {
namespace {

struct CommandSpec {
    QString name;              // "plants create"
    QString json;              // request command
    QStringList positionals;   // names of the positional arguments, in order
    std::set<QString> flags;   // options without value
    std::set<QString> values;  // options with one value
    QString help;
    bool needsCode = false;
    bool moreArguments = false;  // further positional arguments after the named ones
};

const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> table = {
        {"status",
         "status",
         {},
         {},
         {},
         "status\n  Zustand des Servers: Datenverzeichnis, Laufzeit, Port, verbundene\n  Arbeitsstationen, "
         "Online-Erfassung, Sicherung, Merker, Sperrprüfung.\n"},
        {"log",
         "log",
         {},
         {"-f", "--follow"},
         {"-n"},
         "log [-n N] [-f]\n  Die letzten N Zeilen des Server-Protokolls (Vorgabe 50, höchstens 1000);\n  mit -f "
         "folgen die neuen Zeilen, bis das Kommando abgebrochen wird (Strg+C).\n"},
        {"stop",
         "stop",
         {},
         {"--now"},
         {},
         "stop [--now]\n  Beendet den Server wie das Stop-Signal: verbundene Arbeitsstationen werden\n  gewarnt und "
         "der Server endet nach dem Countdown; mit --now sofort.\n"},
        {"broadcast",
         "broadcast",
         {"text"},
         {},
         {},
         "broadcast TEXT\n  Rundruf an alle Arbeitsstationen (höchstens 907 Zeichen).\n"},
        {"acquisition restart",
         "acquisition-restart",
         {},
         {},
         {},
         "acquisition restart\n  Startet die Online-Erfassung wieder (wie die Schaltfläche \"Online-Daten\").\n"},
        {"backup-now",
         "backup-now",
         {},
         {},
         {},
         "backup-now\n  Führt die wöchentliche Vollsicherung sofort aus (\"Jetzt sichern\").\n"},
        {"plants list",
         "plants-list",
         {},
         {},
         {},
         "plants list\n  Die Anlagen mit Nummer, Name und Zeitraum des Tagebuchs.\n"},
        {"plants create",
         "plants-create",
         {"name"},
         {"--pump-station", "--yes"},
         {},
         "plants create NAME [--pump-station] [--yes]\n  Legt eine neue Anlage an; als Pumpstation nur mit --yes.\n"},
        {"plants rename", "plants-rename", {"plant", "name"}, {}, {}, "plants rename N NAME\n  Benennt Anlage N um.\n"},
        {"limits show",
         "limits-show",
         {"plant"},
         {},
         {},
         "limits show N\n  Die Anlagendaten (LIMITS.INI) der Anlage N als SCHLÜSSEL=WERT.\n"},
        {"limits set",
         "limits-set",
         {"plant"},
         {},
         {},
         "limits set N SCHLÜSSEL=WERT ...\n  Ändert Anlagendaten der Anlage N; geprüft und gespeichert wie im Dialog\n "
         " "
         "\"Anlagendaten\" (Schlüssel wie bei limits show).\n",
         false,
         true},
        {"users list", "users-list", {}, {}, {}, "users list\n  Die Benutzer mit ihrer Stufe.\n"},
        {"users add",
         "users-add",
         {"name"},
         {},
         {},
         "users add NAME\n  Legt einen Benutzer an (Stufe 4, Vorgabe-Kennwort).\n"},
        {"users delete",
         "users-delete",
         {"name"},
         {"--yes"},
         {},
         "users delete NAME --yes\n  Löscht einen Benutzer.\n"},
        {"users level",
         "users-level",
         {"name", "level"},
         {},
         {},
         "users level NAME LEVEL\n  Setzt die Stufe (1..4) eines Benutzers.\n"},
        {"users reset-password",
         "users-reset-password",
         {"name"},
         {},
         {"--code-file"},
         "users reset-password NAME [--code-file F]\n  Setzt ein neues Kennwort; es wird ohne Echo vom Terminal "
         "gelesen\n  (oder aus der ersten Zeile von F).\n",
         true},
        {"lock",
         "lock",
         {"plant"},
         {"--yes"},
         {"--from", "--to", "--code-file"},
         "lock N --from TT.MM.JJJJ --to TT.MM.JJJJ [--code-file F] --yes\n  Sperrt die Tage des Zeitraums. Das "
         "Sperrkennwort wird ohne Echo vom Terminal\n  gelesen (oder aus der ersten Zeile von F), nie von der "
         "Befehlszeile.\n",
         true},
        {"unlock",
         "unlock",
         {"plant"},
         {"--yes"},
         {"--from", "--to", "--code-file"},
         "unlock N --from TT.MM.JJJJ --to TT.MM.JJJJ [--code-file F] --yes\n  Hebt die Sperre des Zeitraums auf (mit "
         "dem Wartungscode, ohne Echo gelesen\n  oder aus der ersten Zeile von F).\n",
         true},
        {"recalc",
         "recalc",
         {"plant"},
         {"--yes", "--all", "--delete-zero", "--delete-all"},
         {"--from", "--to", "--index", "--set-missing", "--protocol"},
         "recalc N --from D --to D (--all | --index I [--delete-zero] [--delete-all]\n       [--outliers MIN MAX] "
         "[--set-missing V]) [--protocol FILE] --yes\n  Berechnet die Formelwerte des Zeitraums neu; --protocol "
         "schreibt das Protokoll nach FILE.\n"},
        {"backup",
         "backup",
         {"plant"},
         {"--yes", "--master-data", "--append", "--complete", "--reports"},
         {"--from", "--to", "--dir"},
         "backup N --from D --to D --dir DIR [--master-data] [--append] [--yes]\nbackup --complete --dir DIR "
         "[--reports]\n  Sichert den Zeitraum der Anlage N nach DIR/PDATA32_<Name>.TGB (eine vorhandene\n  Sicherung "
         "wird nur mit --yes überschrieben, mit --append ergänzt), oder mit\n  --complete alle Anlagen mit Stammdaten "
         "nach DIR/jjjj_mm_tt/.\n"},
        {"restore",
         "restore",
         {"plant"},
         {"--yes"},
         {"--file", "--from", "--to"},
         "restore N --file F --from D --to D --yes\n  Sichert den Zeitraum aus der Sicherungsdatei F in das Tagebuch "
         "der Anlage N zurück.\n"},
        {"import",
         "import",
         {"plant", "file"},
         {"--yes", "--date-column", "--no-header"},
         {"--separator", "--layout", "--start", "--indexes"},
         "import N FILE [--separator semicolon|tab] [--layout column|row]\n       [--no-header --indexes I,J,...] "
         "(--date-column | --start D) --yes\n  Importiert eine Text-, .xls-, .xlsx- oder .ods-Datei in Anlage N: nach "
         "der\n  Datumsspalte oder in die Tage ab D. Die Kopfzeile (bei --layout row die erste\n  Spalte) enthält die "
         "Indizes; mit --no-header hat die Datei keine und die\n  Indizes werden mit --indexes angegeben.\n"},
        {"export",
         "export",
         {"plant"},
         {"--yes"},
         {"--from", "--to", "--params", "--format", "--out"},
         "export N --from D --to D [--params all|I,J,...] [--format csv|xlsx] [--out FILE] [--yes]\n  Schreibt die "
         "Tageswerte des Zeitraums der Anlage N für die Tabellenkalkulation:\n  CSV (Semikolon, Dezimalkomma, UTF-8) "
         "oder .xlsx. Ohne --params alle definierten\n  Parameter; ohne --format csv, außer FILE endet auf .xlsx; ohne "
         "--out\n  Anlage<N>_<von>_<bis>.csv (.xlsx) im aktuellen Verzeichnis. Eine vorhandene\n  Datei wird nur mit "
         "--yes überschrieben.\n"},
    };
    return table;
}

const QString kUsage = QStringLiteral("Usage: karstell-admin [--data-dir DIR] [--json] COMMAND ...\n");

}  // namespace

QString generalHelp() {
    QString text = kUsage + QStringLiteral(
                                "\nVerwaltung eines laufenden KARSTELL-Datenservers über den lokalen Kanal\n"
                                "DIR/karstellserver.sock (nur für den Benutzer des Servers und root).\n\n"
                                "  --data-dir DIR  Datenverzeichnis des Servers (Vorgabe: Programmverzeichnis)\n"
                                "  --json          Ergebnisse maschinenlesbar (ein JSON-Objekt)\n"
                                "  --help          diese Hilfe; COMMAND --help die Hilfe des Kommandos\n\n"
                                "Kommandos:\n");
    for (const CommandSpec& spec : commands()) text += QStringLiteral("  ") + spec.help.section('\n', 0, 0) + '\n';
    text += QStringLiteral(
        "\nExit-Codes: 0 ausgeführt, 1 abgelehnt oder fehlgeschlagen, 2 Aufruf falsch,\n"
        "3 Server läuft nicht.\n");
    return text;
}

std::optional<QString> codeFromFileContent(const QByteArray& content, QString* error) {
    QByteArray line = content;
    const qsizetype end = line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) {
        if (error) *error = QStringLiteral("Die Kennwortdatei enthält kein Kennwort in der ersten Zeile.");
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

Invocation parseCommandLine(const QStringList& args) {
    Invocation inv;
    int i = 0;
    // Global options before the command.
    for (; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--json")) {
            inv.json = true;
        } else if (a == QLatin1String("--data-dir")) {
            if (i + 1 >= args.size()) {
                inv.usageError = QStringLiteral("--data-dir braucht ein Verzeichnis");
                return inv;
            }
            inv.dataDir = args.at(++i);
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            inv.help = true;
            inv.helpText = generalHelp();
            return inv;
        } else {
            break;
        }
    }
    if (i >= args.size()) {
        inv.usageError = QStringLiteral("kein Kommando angegeben");
        return inv;
    }
    // The command: one word, or two for the groups.
    const CommandSpec* spec = nullptr;
    const QString first = args.at(i);
    for (const CommandSpec& s : commands()) {
        const QStringList words = s.name.split(' ');
        if (words.at(0) != first) continue;
        if (words.size() == 1) {
            spec = &s;
            i += 1;
            break;
        }
        if (i + 1 < args.size() && args.at(i + 1) == words.at(1)) {
            spec = &s;
            i += 2;
            break;
        }
    }
    if (!spec) {
        bool group = false;
        for (const CommandSpec& s : commands()) {
            if (s.name.startsWith(first + ' ')) {
                group = true;
                if (i + 1 < args.size() && (args.at(i + 1) == QLatin1String("--help"))) {
                    inv.help = true;
                    inv.helpText += s.help;
                }
            }
        }
        if (inv.help) return inv;
        inv.usageError = group ? QStringLiteral("unbekanntes oder fehlendes Unterkommando zu ") + first
                               : QStringLiteral("unbekanntes Kommando ") + first;
        return inv;
    }

    QStringList positionals;
    std::map<QString, QString> values;
    std::set<QString> flags;
    QJsonArray outliers;
    bool onlyPositionals = false;
    for (; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool looksLikeOption = a.startsWith('-') && a.size() > 1 && !a.at(1).isDigit();
        if (onlyPositionals || !looksLikeOption) {
            positionals << a;
        } else if (a == QLatin1String("--")) {
            onlyPositionals = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            inv.help = true;
            inv.helpText = QStringLiteral("Usage: karstell-admin [--data-dir DIR] [--json] ") + spec->help;
            return inv;
        } else if (a == QLatin1String("--json")) {
            inv.json = true;
        } else if (spec->flags.count(a)) {
            flags.insert(a);
        } else if (spec->values.count(a)) {
            if (i + 1 >= args.size()) {
                inv.usageError = a + QStringLiteral(" braucht einen Wert");
                return inv;
            }
            values[a] = args.at(++i);
        } else if (spec->json == QLatin1String("recalc") && a == QLatin1String("--outliers")) {
            if (i + 2 >= args.size()) {
                inv.usageError = QStringLiteral("--outliers braucht MIN und MAX");
                return inv;
            }
            // Sent as the dialog's fields hold them: decimal comma (a point is taken as well).
            const QString minimum = QString(args.at(i + 1)).replace('.', ',');
            const QString maximum = QString(args.at(i + 2)).replace('.', ',');
            double checked = 0;
            if (!tryParseGermanDouble(minimum, checked) || !tryParseGermanDouble(maximum, checked)) {
                inv.usageError = QStringLiteral("--outliers braucht zwei Zahlen");
                return inv;
            }
            outliers = {minimum, maximum};
            i += 2;
        } else {
            inv.usageError = QStringLiteral("unbekannte Option ") + a + QStringLiteral(" für ") + spec->name;
            return inv;
        }
    }
    const bool complete = spec->json == QLatin1String("backup") && flags.count(QStringLiteral("--complete")) > 0;
    const qsizetype wanted = complete ? 0 : spec->positionals.size();
    if (positionals.size() < wanted || (positionals.size() > wanted && !spec->moreArguments)) {
        inv.usageError =
            spec->name + QStringLiteral(": ") +
            (positionals.size() < wanted ? QStringLiteral("Argument fehlt") : QStringLiteral("zu viele Argumente"));
        return inv;
    }

    QJsonObject& r = inv.request;
    r.insert(QStringLiteral("command"), spec->json);
    if (flags.count(QStringLiteral("--yes"))) r.insert(QStringLiteral("yes"), true);
    for (int p = 0; p < wanted; ++p) {
        const QString& name = spec->positionals.at(p);
        if (name == QLatin1String("plant") || name == QLatin1String("level")) {
            bool ok = false;
            const int number = positionals.at(p).toInt(&ok);
            if (!ok) {
                inv.usageError =
                    spec->name + QStringLiteral(": ") + positionals.at(p) + QStringLiteral(" ist keine Zahl");
                return inv;
            }
            r.insert(name, number);
        } else {
            r.insert(name, positionals.at(p));
        }
    }
    const auto need = [&](const QString& option) {
        if (values.count(option)) return true;
        inv.usageError = spec->name + QStringLiteral(": ") + option + QStringLiteral(" fehlt");
        return false;
    };
    if (spec->json == QLatin1String("log")) {
        int lines = 50;
        if (values.count(QStringLiteral("-n"))) {
            bool ok = false;
            lines = values[QStringLiteral("-n")].toInt(&ok);
            if (!ok || lines < 0) {
                inv.usageError = QStringLiteral("log: -n braucht eine Zahl >= 0");
                return inv;
            }
        }
        r.insert(QStringLiteral("lines"), lines);
        if (flags.count(QStringLiteral("-f")) || flags.count(QStringLiteral("--follow")))
            r.insert(QStringLiteral("follow"), true);
    }
    if (spec->json == QLatin1String("stop")) r.insert(QStringLiteral("now"), flags.count(QStringLiteral("--now")) > 0);
    if (spec->json == QLatin1String("limits-set")) {
        QJsonObject assignments;
        for (qsizetype p = wanted; p < positionals.size(); ++p) {
            const qsizetype eq = positionals.at(p).indexOf('=');
            if (eq <= 0) {
                inv.usageError = QStringLiteral("limits set: ") + positionals.at(p) +
                                 QStringLiteral(" ist keine Zuweisung SCHLÜSSEL=WERT");
                return inv;
            }
            assignments.insert(positionals.at(p).left(eq), positionals.at(p).mid(eq + 1));
        }
        if (assignments.isEmpty()) {
            inv.usageError = QStringLiteral("limits set: keine Zuweisung SCHLÜSSEL=WERT angegeben");
            return inv;
        }
        r.insert(QStringLiteral("values"), assignments);
    }
    if (spec->json == QLatin1String("plants-create"))
        r.insert(QStringLiteral("pumpStation"), flags.count(QStringLiteral("--pump-station")) > 0);
    if (spec->json == QLatin1String("backup") || spec->json == QLatin1String("restore")) {
        // The server runs elsewhere: paths go there absolute.
        const QString pathOption =
            spec->json == QLatin1String("backup") ? QStringLiteral("--dir") : QStringLiteral("--file");
        if (!need(pathOption)) return inv;
        r.insert(spec->json == QLatin1String("backup") ? QStringLiteral("dir") : QStringLiteral("file"),
                 QFileInfo(values[pathOption]).absoluteFilePath());
        r.insert(QStringLiteral("complete"), complete);
        r.insert(QStringLiteral("reports"), flags.count(QStringLiteral("--reports")) > 0);
        r.insert(QStringLiteral("masterData"), flags.count(QStringLiteral("--master-data")) > 0);
        r.insert(QStringLiteral("append"), flags.count(QStringLiteral("--append")) > 0);
    }
    if (spec->json == QLatin1String("import")) {
        const QString separator =
            values.count(QStringLiteral("--separator")) ? values[QStringLiteral("--separator")] : QStringLiteral("tab");
        const QString layout =
            values.count(QStringLiteral("--layout")) ? values[QStringLiteral("--layout")] : QStringLiteral("column");
        const bool dateColumn = flags.count(QStringLiteral("--date-column")) > 0;
        const bool start = values.count(QStringLiteral("--start")) > 0;
        if ((separator != QLatin1String("semicolon") && separator != QLatin1String("tab")) ||
            (layout != QLatin1String("column") && layout != QLatin1String("row")) || dateColumn == start) {
            inv.usageError = QStringLiteral(
                "import: --separator semicolon|tab, --layout column|row und genau eins "
                "von --date-column und --start D");
            return inv;
        }
        r.insert(QStringLiteral("file"), QFileInfo(positionals.at(1)).absoluteFilePath());
        r.insert(QStringLiteral("separator"), separator);
        r.insert(QStringLiteral("layout"), layout);
        r.insert(QStringLiteral("dateColumn"), dateColumn);
        if (start) r.insert(QStringLiteral("start"), values[QStringLiteral("--start")]);
        const bool noHeader = flags.count(QStringLiteral("--no-header")) > 0;
        const bool indexes = values.count(QStringLiteral("--indexes")) > 0;
        if (noHeader != indexes) {
            inv.usageError = QStringLiteral("import: --no-header und --indexes I,J,... gehören zusammen");
            return inv;
        }
        if (noHeader) {
            QJsonArray list;
            for (const QString& item : values[QStringLiteral("--indexes")].split(',')) {
                bool ok = false;
                const int index = item.trimmed().toInt(&ok);
                if (!ok || index < 1 || index > 250) {
                    inv.usageError = QStringLiteral("import: --indexes braucht Indizes 1..250, durch Komma getrennt");
                    return inv;
                }
                list.append(index);
            }
            r.insert(QStringLiteral("noHeader"), true);
            r.insert(QStringLiteral("indexes"), list);
        }
    }
    if (spec->json == QLatin1String("lock") || spec->json == QLatin1String("unlock") ||
        spec->json == QLatin1String("recalc") || (spec->json == QLatin1String("backup") && !complete) ||
        spec->json == QLatin1String("restore")) {
        if (!need(QStringLiteral("--from")) || !need(QStringLiteral("--to"))) return inv;
        r.insert(QStringLiteral("from"), values[QStringLiteral("--from")]);
        r.insert(QStringLiteral("to"), values[QStringLiteral("--to")]);
    }
    if (spec->json == QLatin1String("recalc")) {
        const bool all = flags.count(QStringLiteral("--all")) > 0;
        const bool index = values.count(QStringLiteral("--index")) > 0;
        if (all == index) {
            inv.usageError = QStringLiteral("recalc: genau eins von --all und --index I");
            return inv;
        }
        r.insert(QStringLiteral("all"), all);
        if (index) {
            bool ok = false;
            const int value = values[QStringLiteral("--index")].toInt(&ok);
            if (!ok) {
                inv.usageError = QStringLiteral("recalc: --index braucht eine Zahl");
                return inv;
            }
            r.insert(QStringLiteral("index"), value);
        }
        r.insert(QStringLiteral("deleteZero"), flags.count(QStringLiteral("--delete-zero")) > 0);
        r.insert(QStringLiteral("deleteAll"), flags.count(QStringLiteral("--delete-all")) > 0);
        if (!outliers.isEmpty()) {
            r.insert(QStringLiteral("outliersMin"), outliers.at(0));
            r.insert(QStringLiteral("outliersMax"), outliers.at(1));
        }
        if (values.count(QStringLiteral("--set-missing"))) {
            bool ok = false;
            const int value = values[QStringLiteral("--set-missing")].toInt(&ok);
            if (!ok) {
                inv.usageError = QStringLiteral("recalc: --set-missing braucht eine ganze Zahl");
                return inv;
            }
            r.insert(QStringLiteral("setMissing"), value);
        }
        if (values.count(QStringLiteral("--protocol"))) {
            inv.protocolFile = values[QStringLiteral("--protocol")];
            r.insert(QStringLiteral("protocol"), true);
        }
    }
    if (spec->json == QLatin1String("export") && !finishExportRequest(inv, values)) return inv;
    if (spec->needsCode) {
        if (values.count(QStringLiteral("--code-file"))) inv.codeFile = values[QStringLiteral("--code-file")];
        inv.codePrompt = spec->json == QLatin1String("users-reset-password") ? QStringLiteral("Neues Kennwort: ")
                         : spec->json == QLatin1String("unlock")             ? QStringLiteral("Wartungscode: ")
                                                                             : QStringLiteral("Kennwort: ");
    }
    return inv;
}

}  // namespace karstell::admin
