/*
 * Turns the arguments of karstell-admin into an Invocation: a JSON request for the server, a help
 * text, or a usage error. One table of command specs drives both the help and the parsing. A
 * Parser walks the arguments once, in fixed steps: global options, command lookup, the command's
 * options and positionals in any order, and the positional check. It then adds the fields of the
 * chosen command, and the first step that returns false ends the walk with the Invocation as it
 * stands. Commands that need a code or password only get a prompt and an optional file to read it
 * from; the command line never carries the secret itself.
 */
#include "admin_args.h"

#include "export_args.h"

#include "base/german_format.h"

#include <QFileInfo>
#include <QJsonArray>

#include <map>
#include <set>

namespace karstell::admin {
namespace {

// One row of the command table: what the user types, what the request's command field says, and
// which arguments and options pass collect; anything outside these sets is a usage error.
struct CommandSpec {
    // Split at the space into one or two words, which findCommand matches against the arguments.
    QString name;              // "plants create"
    QString json;              // request command
    QStringList positionals;   // names of the positional arguments, in order
    std::set<QString> flags;   // options without value
    std::set<QString> values;  // options with one value
    // Its first line is the synopsis in the general help; the whole text is what the command's
    // --help shows.
    QString help;
    // Set for users reset-password, lock and unlock: run gives them a prompt and takes
    // --code-file.
    bool needsCode = false;
    // Set only for limits set, whose KEY=VALUE assignments follow the plant.
    bool moreArguments = false;  // further positional arguments after the named ones
};

// Built once on first call; spec_ points into this vector, which is const and never changes
// afterwards.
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
         {"--yes", "--all", "--delete-zero", "--delete-all", "--no-protocol"},
         {"--from", "--to", "--index", "--set-missing", "--protocol"},
         "recalc N --from D --to D (--all | --index I [--delete-zero] [--delete-all]\n       [--outliers MIN MAX] "
         "[--set-missing V]) [--protocol FILE | --no-protocol] --yes\n  Berechnet die Formelwerte des Zeitraums neu "
         "und zeigt das Protokoll der\n  geänderten Werte; --protocol schreibt es stattdessen nach FILE, "
         "--no-protocol\n  erzeugt keins.\n"},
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
         {"--yes", "--other-plant"},
         {"--file", "--from", "--to"},
         "restore N --file F --from D --to D [--other-plant] --yes\n  Sichert den Zeitraum aus der Sicherungsdatei F "
         "in das Tagebuch der Anlage N\n  zurück. Die Sicherung einer anderen Anlage nur mit --other-plant.\n"},
        {"backup-info",
         "backup-info",
         {"file"},
         {},
         {},
         "backup-info FILE\n  Zeigt, was die Sicherungsdatei FILE enthält: die Anlage, von der sie stammt,\n  und "
         "den ersten und letzten Tag.\n"},
        {"import",
         "import",
         {"plant", "file"},
         {"--yes", "--date-column", "--no-header"},
         {"--separator", "--layout", "--start", "--indexes"},
         "import N FILE [--separator semicolon|tab] [--layout column|row]\n       [--no-header --indexes I,J,...] "
         "(--date-column | --start D) --yes\n  Importiert eine Text-, .xls-, .xlsx- oder .ods-Datei in Anlage N: nach "
         "der\n  Datumsspalte oder in die Tage ab D. Die Kopfzeile (bei --layout row die erste\n  Spalte) enthält die "
         "Indizes; mit --no-header hat die Datei keine und die\n  Indizes werden mit --indexes angegeben. --layout "
         "column (Vorgabe): eine Zeile\n  der Datei je Tag, "
         "die erste Zeile hält die Indizes; --layout row: eine Zeile je\n  Wert, die erste Spalte hält die Indizes "
         "(Text- und Tabellendateien gleich).\n  Ausgabe: geschriebene, gesperrte und abgeschnittene Zeilen, "
         "abgelehnte "
         "Zellen;\n  Exit-Status 1, wenn etwas abgelehnt oder abgeschnitten wurde.\n"},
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
    // Only the first line of each help, the synopsis, indented by two spaces, in table order.
    for (const CommandSpec& spec : commands()) text += QStringLiteral("  ") + spec.help.section('\n', 0, 0) + '\n';
    text += QStringLiteral(
        "\nExit-Codes: 0 ausgeführt, 1 abgelehnt oder fehlgeschlagen, 2 Aufruf falsch,\n"
        "3 Server läuft nicht.\n");
    return text;
}

// Everything before the first newline, with one trailing carriage return dropped, decoded as
// UTF-8: "abc\r\nxyz" gives abc. An empty first line, also in a file that starts with a newline,
// gives nullopt and the error text, which is written only when error is not null.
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

namespace {

// One command line on its way to an invocation: each step fills inv_ and returns false when
// the line ends there (help asked for, or a usage error in inv_.usageError).
class Parser {
public:
    // Keeps a reference to args, so the list must outlive the parser; parseCommandLine runs it at
    // once on its own argument.
    explicit Parser(const QStringList& args) : args_(args) {}
    Invocation run();

private:
    bool globalOptions();
    bool findCommand();
    bool collect();
    bool positionalArguments();
    bool log();
    bool limitsSet();
    bool backupPaths();
    bool importOptions();
    bool period();
    bool recalc();
    // Returns false so a step can end with return usage(...).
    bool usage(const QString& text) {
        inv_.usageError = text;
        return false;
    }
    // True when the value option was given; otherwise sets a usage error naming command and option
    // and returns false.
    bool need(const QString& option) {
        return values_.count(option) > 0 ||
               usage(spec_->name + QStringLiteral(": ") + option + QStringLiteral(" fehlt"));
    }
    // Compares with the request command, so callers write limits-set, not limits set.
    bool is(const char* command) const { return spec_->json == QLatin1String(command); }

    const QStringList& args_;
    // Index of the next argument; each step moves it past what it consumed, so the steps must run
    // in the order run calls them.
    int i_ = 0;
    Invocation inv_;
    const CommandSpec* spec_ = nullptr;
    QStringList positionals_;
    // Value options by name; an option given twice keeps its later value.
    std::map<QString, QString> values_;
    std::set<QString> flags_;
    // MIN and MAX as strings when --outliers was given; empty otherwise.
    QJsonArray outliers_;
    bool complete_ = false;  // backup --complete: no plant
    // Set by positionalArguments; limitsSet reads the extra positionals from this index on.
    qsizetype wanted_ = 0;   // named positional arguments
};

// The global options before the command.
bool Parser::globalOptions() {
    // Global options before the command.
    for (; i_ < args_.size(); ++i_) {
        // The loop stops at the first argument that is not global, leaving i_ on it as the command
        // word.
        const QString& a = args_.at(i_);
        if (a == QLatin1String("--json")) {
            inv_.json = true;
        } else if (a == QLatin1String("--data-dir")) {
            if (i_ + 1 >= args_.size()) {
                inv_.usageError = QStringLiteral("--data-dir braucht ein Verzeichnis");
                return false;
            }
            // The next argument is taken as the directory, even if it looks like an option.
            inv_.dataDir = args_.at(++i_);
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            inv_.help = true;
            inv_.helpText = generalHelp();
            return false;
        } else {
            break;
        }
    }
    // Only global options, or no arguments at all, means no command.
    if (i_ >= args_.size()) return usage(QStringLiteral("kein Kommando angegeben"));
    return true;
}

// The command: one word, or two for the groups.
bool Parser::findCommand() {
    // The command: one word, or two for the groups.
    const QString first = args_.at(i_);
    // Table order, first match wins: a one-word name matches on the first word alone, a two-word
    // name also needs the next argument, so plants list moves i_ by 2.
    for (const CommandSpec& s : commands()) {
        const QStringList words = s.name.split(' ');
        if (words.at(0) != first) continue;
        if (words.size() == 1) {
            spec_ = &s;
            i_ += 1;
            break;
        }
        if (i_ + 1 < args_.size() && args_.at(i_ + 1) == words.at(1)) {
            spec_ = &s;
            i_ += 2;
            break;
        }
    }
    if (!spec_) {
        // No match: when the word starts a group such as plants or users, --help right after it
        // collects the help of every command in that group; otherwise the error says whether a
        // subcommand is missing or the word is unknown.
        bool group = false;
        for (const CommandSpec& s : commands()) {
            if (s.name.startsWith(first + ' ')) {
                group = true;
                if (i_ + 1 < args_.size() && (args_.at(i_ + 1) == QLatin1String("--help"))) {
                    inv_.help = true;
                    inv_.helpText += s.help;
                }
            }
        }
        if (inv_.help) return false;
        return usage(group ? QStringLiteral("unbekanntes oder fehlendes Unterkommando zu ") + first
                           : QStringLiteral("unbekanntes Kommando ") + first);
    }
    return true;
}

// The positional arguments and the options of the command, in any order.
bool Parser::collect() {
    bool onlyPositionals = false;
    for (; i_ < args_.size(); ++i_) {
        const QString& a = args_.at(i_);
        // A dash followed by a digit is a value, not an option, so -2 can be a positional; a lone
        // dash is positional too.
        const bool looksLikeOption = a.startsWith('-') && a.size() > 1 && !a.at(1).isDigit();
        if (onlyPositionals || !looksLikeOption) {
            positionals_ << a;
        } else if (a == QLatin1String("--")) {
            // After -- every argument is positional, even --help.
            onlyPositionals = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            inv_.help = true;
            inv_.helpText = QStringLiteral("Usage: karstell-admin [--data-dir DIR] [--json] ") + spec_->help;
            return false;
        } else if (a == QLatin1String("--json")) {
            // --json is also accepted after the command.
            inv_.json = true;
        } else if (spec_->flags.count(a)) {
            flags_.insert(a);
        } else if (spec_->values.count(a)) {
            if (i_ + 1 >= args_.size()) {
                inv_.usageError = a + QStringLiteral(" braucht einen Wert");
                return false;
            }
            // The next argument is the value whatever it looks like, so --set-missing -1 works.
            values_[a] = args_.at(++i_);
        } else if (spec_->json == QLatin1String("recalc") && a == QLatin1String("--outliers")) {
            if (i_ + 2 >= args_.size()) {
                inv_.usageError = QStringLiteral("--outliers braucht MIN und MAX");
                return false;
            }
            // Sent as the dialog's fields hold them: decimal comma (a point is taken as well).
            const QString minimum = QString(args_.at(i_ + 1)).replace('.', ',');
            const QString maximum = QString(args_.at(i_ + 2)).replace('.', ',');
            double checked = 0;
            if (!tryParseGermanDouble(minimum, checked) || !tryParseGermanDouble(maximum, checked)) {
                inv_.usageError = QStringLiteral("--outliers braucht zwei Zahlen");
                return false;
            }
            outliers_ = {minimum, maximum};
            i_ += 2;
        } else {
            inv_.usageError = QStringLiteral("unbekannte Option ") + a + QStringLiteral(" für ") + spec_->name;
            return false;
        }
    }
    return true;
}

// The number of positional arguments; the named ones go into the request.
bool Parser::positionalArguments() {
    // backup --complete names no plant, so no positional is wanted then, and backup 3 --complete
    // counts as too many arguments.
    complete_ = spec_->json == QLatin1String("backup") && flags_.count(QStringLiteral("--complete")) > 0;
    wanted_ = complete_ ? 0 : spec_->positionals.size();
    // Fewer than the named count is always an error; more are allowed only for a spec with
    // moreArguments.
    if (positionals_.size() < wanted_ || (positionals_.size() > wanted_ && !spec_->moreArguments)) {
        inv_.usageError =
            spec_->name + QStringLiteral(": ") +
            (positionals_.size() < wanted_ ? QStringLiteral("Argument fehlt") : QStringLiteral("zu viele Argumente"));
        return false;
    }

    QJsonObject& r = inv_.request;
    r.insert(QStringLiteral("command"), spec_->json);
    if (flags_.count(QStringLiteral("--yes"))) r.insert(QStringLiteral("yes"), true);
    for (int p = 0; p < wanted_; ++p) {
        const QString& name = spec_->positionals.at(p);
        // plant and level go into the request as numbers; 3a fails toInt and becomes a usage
        // error.
        if (name == QLatin1String("plant") || name == QLatin1String("level")) {
            bool ok = false;
            const int number = positionals_.at(p).toInt(&ok);
            if (!ok) {
                inv_.usageError =
                    spec_->name + QStringLiteral(": ") + positionals_.at(p) + QStringLiteral(" ist keine Zahl");
                return false;
            }
            r.insert(name, number);
        } else {
            r.insert(name, positionals_.at(p));
        }
    }
    return true;
}

// log: the number of lines, and whether new lines follow.
bool Parser::log() {
    QJsonObject& r = inv_.request;
    // 50 lines unless -n is given; -n 0 is accepted, a negative or non-numeric count is not.
    int lines = 50;
    if (values_.count(QStringLiteral("-n"))) {
        bool ok = false;
        lines = values_[QStringLiteral("-n")].toInt(&ok);
        if (!ok || lines < 0) {
            inv_.usageError = QStringLiteral("log: -n braucht eine Zahl >= 0");
            return false;
        }
    }
    r.insert(QStringLiteral("lines"), lines);
    if (flags_.count(QStringLiteral("-f")) || flags_.count(QStringLiteral("--follow")))
        r.insert(QStringLiteral("follow"), true);
    return true;
}

// limits set: the KEY=VALUE assignments after the plant.
bool Parser::limitsSet() {
    QJsonObject& r = inv_.request;
    QJsonObject assignments;
    // Each extra positional needs = after at least one character: =5 and abc are refused, KEY=
    // gives an empty value, and a key given twice keeps its last value.
    for (qsizetype p = wanted_; p < positionals_.size(); ++p) {
        const qsizetype eq = positionals_.at(p).indexOf('=');
        if (eq <= 0) {
            inv_.usageError = QStringLiteral("limits set: ") + positionals_.at(p) +
                              QStringLiteral(" ist keine Zuweisung SCHLÜSSEL=WERT");
            return false;
        }
        assignments.insert(positionals_.at(p).left(eq), positionals_.at(p).mid(eq + 1));
    }
    // limits set with only a plant and no assignment is refused.
    if (assignments.isEmpty()) {
        inv_.usageError = QStringLiteral("limits set: keine Zuweisung SCHLÜSSEL=WERT angegeben");
        return false;
    }
    r.insert(QStringLiteral("values"), assignments);
    return true;
}

// backup, restore: the directory or file (absolute: the server runs elsewhere) and the switches.
bool Parser::backupPaths() {
    QJsonObject& r = inv_.request;
    // The server runs elsewhere: paths go there absolute.
    const QString pathOption =
        spec_->json == QLatin1String("backup") ? QStringLiteral("--dir") : QStringLiteral("--file");
    // --dir for backup, --file for restore; backup --complete still needs --dir.
    if (!need(pathOption)) return false;
    // Made absolute against the admin's working directory before it is sent.
    r.insert(spec_->json == QLatin1String("backup") ? QStringLiteral("dir") : QStringLiteral("file"),
             QFileInfo(values_[pathOption]).absoluteFilePath());
    r.insert(QStringLiteral("complete"), complete_);
    // The switches are always sent as booleans; restore accepts none of these three as flags, so
    // for it they are false.
    r.insert(QStringLiteral("reports"), flags_.count(QStringLiteral("--reports")) > 0);
    r.insert(QStringLiteral("masterData"), flags_.count(QStringLiteral("--master-data")) > 0);
    r.insert(QStringLiteral("append"), flags_.count(QStringLiteral("--append")) > 0);
    if (spec_->json == QLatin1String("restore"))
        r.insert(QStringLiteral("otherPlant"), flags_.count(QStringLiteral("--other-plant")) > 0);
    return true;
}

// import: layout, start, and the indexes of a file without a header.
bool Parser::importOptions() {
    QJsonObject& r = inv_.request;
    // Tab and column are the defaults when the options are left out.
    const QString separator =
        values_.count(QStringLiteral("--separator")) ? values_[QStringLiteral("--separator")] : QStringLiteral("tab");
    const QString layout =
        values_.count(QStringLiteral("--layout")) ? values_[QStringLiteral("--layout")] : QStringLiteral("column");
    const bool dateColumn = flags_.count(QStringLiteral("--date-column")) > 0;
    const bool start = values_.count(QStringLiteral("--start")) > 0;
    // dateColumn == start refuses both and neither: exactly one of --date-column and --start must
    // be given.
    if ((separator != QLatin1String("semicolon") && separator != QLatin1String("tab")) ||
        (layout != QLatin1String("column") && layout != QLatin1String("row")) || dateColumn == start) {
        inv_.usageError = QStringLiteral(
            "import: --separator semicolon|tab, --layout column|row und genau eins "
            "von --date-column und --start D");
        return false;
    }
    // The file is the second positional, after the plant; import wants two, so positionalArguments
    // has already made sure it is there.
    r.insert(QStringLiteral("file"), QFileInfo(positionals_.at(1)).absoluteFilePath());
    r.insert(QStringLiteral("separator"), separator);
    r.insert(QStringLiteral("layout"), layout);
    r.insert(QStringLiteral("dateColumn"), dateColumn);
    if (start) r.insert(QStringLiteral("start"), values_[QStringLiteral("--start")]);
    const bool noHeader = flags_.count(QStringLiteral("--no-header")) > 0;
    const bool indexes = values_.count(QStringLiteral("--indexes")) > 0;
    // --no-header without --indexes, or the reverse, is refused.
    if (noHeader != indexes) {
        inv_.usageError = QStringLiteral("import: --no-header und --indexes I,J,... gehören zusammen");
        return false;
    }
    if (noHeader) {
        QJsonArray list;
        // Items are trimmed, so "3, 7" gives [3, 7]; an empty item as in "3,,7" fails toInt and
        // refuses the whole list.
        for (const QString& item : values_[QStringLiteral("--indexes")].split(',')) {
            bool ok = false;
            const int index = item.trimmed().toInt(&ok);
            if (!ok || index < 1 || index > 250) {
                inv_.usageError = QStringLiteral("import: --indexes braucht Indizes 1..250, durch Komma getrennt");
                return false;
            }
            list.append(index);
        }
        r.insert(QStringLiteral("noHeader"), true);
        r.insert(QStringLiteral("indexes"), list);
    }
    return true;
}

// The period of the commands that work on one.
bool Parser::period() {
    QJsonObject& r = inv_.request;
    // Both ends are required; they go out as text and are not checked here.
    if (!need(QStringLiteral("--from")) || !need(QStringLiteral("--to"))) return false;
    r.insert(QStringLiteral("from"), values_[QStringLiteral("--from")]);
    r.insert(QStringLiteral("to"), values_[QStringLiteral("--to")]);
    return true;
}

// recalc: what to recalculate and how.
bool Parser::recalc() {
    QJsonObject& r = inv_.request;
    const bool all = flags_.count(QStringLiteral("--all")) > 0;
    const bool index = values_.count(QStringLiteral("--index")) > 0;
    // Refuses both and neither: exactly one of --all and --index.
    if (all == index) {
        inv_.usageError = QStringLiteral("recalc: genau eins von --all und --index I");
        return false;
    }
    r.insert(QStringLiteral("all"), all);
    if (index) {
        bool ok = false;
        const int value = values_[QStringLiteral("--index")].toInt(&ok);
        if (!ok) {
            inv_.usageError = QStringLiteral("recalc: --index braucht eine Zahl");
            return false;
        }
        r.insert(QStringLiteral("index"), value);
    }
    r.insert(QStringLiteral("deleteZero"), flags_.count(QStringLiteral("--delete-zero")) > 0);
    r.insert(QStringLiteral("deleteAll"), flags_.count(QStringLiteral("--delete-all")) > 0);
    // Filled by collect only when --outliers passed its number check.
    if (!outliers_.isEmpty()) {
        r.insert(QStringLiteral("outliersMin"), outliers_.at(0));
        r.insert(QStringLiteral("outliersMax"), outliers_.at(1));
    }
    if (values_.count(QStringLiteral("--set-missing"))) {
        bool ok = false;
        const int value = values_[QStringLiteral("--set-missing")].toInt(&ok);
        if (!ok) {
            inv_.usageError = QStringLiteral("recalc: --set-missing braucht eine ganze Zahl");
            return false;
        }
        r.insert(QStringLiteral("setMissing"), value);
    }
    const bool noProtocol = flags_.count(QStringLiteral("--no-protocol")) > 0;
    // The protocol file stays on the invocation, not in the request; protocol is true unless
    // --no-protocol, which cannot be combined with --protocol.
    if (values_.count(QStringLiteral("--protocol"))) {
        if (noProtocol) {
            inv_.usageError = QStringLiteral("recalc: --protocol FILE und --no-protocol schließen sich aus");
            return false;
        }
        inv_.protocolFile = values_[QStringLiteral("--protocol")];
    }
    r.insert(QStringLiteral("protocol"), !noProtocol);
    return true;
}

Invocation Parser::run() {
    // The common steps stop at the first false; inv_ then holds the help or the usage error.
    if (!globalOptions() || !findCommand() || !collect() || !positionalArguments()) return inv_;
    QJsonObject& r = inv_.request;
    if (is("log") && !log()) return inv_;
    if (is("stop")) r.insert(QStringLiteral("now"), flags_.count(QStringLiteral("--now")) > 0);
    if (is("limits-set") && !limitsSet()) return inv_;
    if (is("plants-create"))
        r.insert(QStringLiteral("pumpStation"), flags_.count(QStringLiteral("--pump-station")) > 0);
    if ((is("backup") || is("restore")) && !backupPaths()) return inv_;
    if (is("import") && !importOptions()) return inv_;
    // The server runs elsewhere: the path goes there absolute.
    if (is("backup-info")) r.insert(QStringLiteral("file"), QFileInfo(positionals_.at(0)).absoluteFilePath());
    // period runs after the command's own checks, so a missing --dir is reported before a missing
    // --from; backup --complete needs no period.
    if ((is("lock") || is("unlock") || is("recalc") || (is("backup") && !complete_) || is("restore")) && !period())
        return inv_;
    if (is("recalc") && !recalc()) return inv_;
    // export's options are finished by finishExportRequest from the collected values.
    if (is("export") && !finishExportRequest(inv_, values_)) return inv_;
    if (spec_->needsCode) {
        if (values_.count(QStringLiteral("--code-file"))) inv_.codeFile = values_[QStringLiteral("--code-file")];
        // The prompt names what is asked for: a new password, the maintenance code for unlock, or
        // the password for lock.
        inv_.codePrompt = spec_->json == QLatin1String("users-reset-password") ? QStringLiteral("Neues Kennwort: ")
                          : spec_->json == QLatin1String("unlock")             ? QStringLiteral("Wartungscode: ")
                                                                               : QStringLiteral("Kennwort: ");
    }
    return inv_;
}

}  // namespace

// A fresh parser per call, so no state carries over between command lines.
Invocation parseCommandLine(const QStringList& args) { return Parser(args).run(); }

}  // namespace karstell::admin
