// karstell-admin [--data-dir DIR] [--json] COMMAND ...: the operator functions of a running
// KARSTELL server, over its local administration channel DIR/karstellserver.sock.
#include "admin_args.h"

#include "base/file_util.h"
#include "base/regular_file.h"
#include "base/server_config.h"
#include "control/control_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include <cstdio>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace {

using namespace karstell;
using namespace karstell::admin;

// Byte limit handed to readRegularFile for the code file.
constexpr qint64 kMaxCodeFileBytes = 4096;
// Connection timeout of five seconds; after it the server is reported as not running unless access
// was denied.
constexpr int kConnectTimeoutMs = 5000;

// Writes the UTF-8 bytes and flushes at once, so prompts and "\r" progress lines show before the
// program blocks on input or the socket.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Reads a line from the terminal without echo; nullopt when there is no terminal.
std::optional<QString> readCodeFromTerminal(const QString& prompt) {
    // Opens the controlling terminal itself, so the prompt and the typed code bypass any
    // redirection of stdin or stdout; without a controlling terminal this fails and nullopt
    // results.
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return std::nullopt;
    const int fd = ::fileno(tty);
    termios saved{};
    // When tcgetattr fails the line is still read, but the input is echoed.
    const bool haveTerm = ::tcgetattr(fd, &saved) == 0;
    if (haveTerm) {
        termios silent = saved;
        // ECHO off hides the typed code, while ECHONL still echoes the Enter, so the next output
        // starts on a new line.
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &silent);
    }
    print(tty, prompt);
    QByteArray line;
    // Reads up to the newline or EOF without keeping the newline; EOF before any input gives an
    // empty string, which readCode rejects.
    for (int c = std::fgetc(tty); c != EOF && c != '\n'; c = std::fgetc(tty)) line.append(static_cast<char>(c));
    // Restores the saved settings before returning; TCSAFLUSH also discards any input not yet
    // read.
    if (haveTerm) ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::fclose(tty);
    // A trailing CR, from a terminal that sends CR LF, is not part of the code.
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

// A code file takes precedence over the terminal; every nullopt return comes with `error` set.
std::optional<QString> readCode(const Invocation& inv, QString* error) {
    if (!inv.codeFile.isEmpty()) {
        const RegularFileRead read = readRegularFile(inv.codeFile, kMaxCodeFileBytes, LinkRule::WithinDirectory);
        // Any status other than Regular is reported with fileStatusText and the file name.
        if (read.status != FileStatus::Regular) {
            *error =
                QStringLiteral("Kennwortdatei ") + inv.codeFile + QStringLiteral(" : ") + fileStatusText(read.status);
            return std::nullopt;
        }
        // Only the first line of the file becomes the code; whether an empty one is accepted is up
        // to codeFromFileContent.
        return codeFromFileContent(read.bytes, error);
    }
    auto code = readCodeFromTerminal(inv.codePrompt);
    if (!code) {
        *error = QStringLiteral("Kein Terminal für die Kennwort-Eingabe: --code-file F verwenden.");
        return std::nullopt;
    }
    // An empty entry at the terminal is rejected here and never sent.
    if (code->isEmpty()) {
        *error = QStringLiteral("Kein Kennwort eingegeben.");
        return std::nullopt;
    }
    return code;
}

// A missing or non-string value yields an empty string, which the callers below treat as "not
// given".
QString text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }
QString yesNo(bool b) { return b ? QStringLiteral("ja") : QStringLiteral("nein"); }

// The job that holds the server's job slot: "Neuberechnung (recalc), @_ANL1, 42 %".
QString describeJob(const QJsonObject& job) {
    QString out = text(job, "title");
    if (!text(job, "command").isEmpty()) out += QStringLiteral(" (") + text(job, "command") + ')';
    if (!text(job, "plant").isEmpty()) out += QStringLiteral(", ") + text(job, "plant");
    // A missing percent becomes -1 and shows no percentage. A missing "started" counts as started
    // (toBool(true)), and a job not yet started shows the waiting note instead of any percentage.
    const int percent = job.value(QLatin1String("percent")).toInt(-1);
    if (!job.value(QLatin1String("started")).toBool(true)) {
        out += QStringLiteral(", wartet auf den Start");
    } else if (percent >= 0) {
        out += QStringLiteral(", ") + QString::number(percent) + QStringLiteral(" %");
    }
    return out;
}

// The human form of "status".
QString describeStatus(const QJsonObject& r) {
    QString out;
    const QJsonArray stations = r.value(QLatin1String("workstations")).toArray();
    out += QStringLiteral("Version:             ") + text(r, "version") + '\n';
    out += QStringLiteral("Datenverzeichnis:    ") + text(r, "dataDirectory") + '\n';
    out += QStringLiteral("Serverdatum:         ") + text(r, "serverDate") + '\n';
    // Example: 93784 seconds gives "1 d 02:03:04" (93784/86400 = 1, 93784/3600 % 24 = 2, 93784/60
    // % 60 = 3, 93784 % 60 = 4).
    const int seconds = r.value(QLatin1String("uptimeSeconds")).toInt();
    out += QStringLiteral("Laufzeit:            %1 d %2:%3:%4\n")
               .arg(seconds / 86400)
               .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
               .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // A listening server shows the port actually in use; otherwise the configured port is shown
    // with the "not ready" note.
    out += QStringLiteral("TCP/IP-Port:         ") +
           (r.value(QLatin1String("listening")).toBool()
                ? QString::number(r.value(QLatin1String("port")).toInt()) + QStringLiteral(" (empfangsbereit)")
                : QString::number(r.value(QLatin1String("configuredPort")).toInt()) +
                      QStringLiteral(" (nicht empfangsbereit)")) +
           '\n';
    out += QStringLiteral("Arbeitsstationen:    ") + QString::number(stations.size()) + '\n';
    for (const QJsonValue& v : stations) {
        const QJsonObject s = v.toObject();
        // The first arg fills %1, and the four-string arg then fills %2 to %5 in one pass, so a
        // "%" inside an address or user name is not substituted again. Empty plant, day or user
        // print as "-".
        out += QStringLiteral("  #%1 %2  Anlage %3  Tag %4  Benutzer %5\n")
                   .arg(s.value(QLatin1String("number")).toInt())
                   .arg(text(s, "address"), text(s, "plant").isEmpty() ? QStringLiteral("-") : text(s, "plant"),
                        text(s, "day").isEmpty() ? QStringLiteral("-") : text(s, "day"),
                        text(s, "user").isEmpty() ? QStringLiteral("-") : text(s, "user"));
    }
    const QJsonObject online = r.value(QLatin1String("onlineAcquisition")).toObject();
    out += QStringLiteral("Online-Erfassung:    ") +
           (online.value(QLatin1String("on")).toBool() ? QStringLiteral("ein") : QStringLiteral("aus")) + '\n';
    if (!text(online, "offReason").isEmpty()) out += QStringLiteral("  Grund: ") + text(online, "offReason") + '\n';
    for (const QJsonValue& v : online.value(QLatin1String("directories")).toArray()) {
        const QJsonObject d = v.toObject();
        out += QStringLiteral("  Anlage %1: %2 (%3, %4 Dateien wartend)\n")
                   .arg(d.value(QLatin1String("plant")).toInt())
                   .arg(text(d, "directory"), d.value(QLatin1String("usable")).toBool()
                                                  ? QStringLiteral("verwendbar")
                                                  : QStringLiteral("nicht verwendbar"))
                   .arg(d.value(QLatin1String("pendingFiles")).toInt());
        // The time of the last file is shown only together with its name.
        if (!text(d, "lastFile").isEmpty())
            out += QStringLiteral("    zuletzt übernommen: ") + text(d, "lastFile") + QStringLiteral(" um ") +
                   text(d, "lastFileAt") + '\n';
    }
    const QJsonObject autoImport = r.value(QLatin1String("autoImport")).toObject();
    out += QStringLiteral("Automatischer Import: ") +
           (autoImport.value(QLatin1String("pending")).toBool() ? QStringLiteral("angefordert")
                                                                : QStringLiteral("nichts angefordert")) +
           (autoImport.value(QLatin1String("importOnce")).toBool() ? QStringLiteral(", einmal freigeschaltet")
                                                                   : QString()) +
           '\n';
    out += QStringLiteral("Wöchentliche Sicherung: ") + yesNo(r.value(QLatin1String("weeklyBackup")).toBool()) + '\n';
    out += QStringLiteral("Letzte Vollsicherung: ") +
           (text(r, "lastFullBackup").isEmpty()
                ? QStringLiteral("keine")
                : text(r, "lastFullBackup") + QStringLiteral(" (") + text(r, "lastFullBackupDirectory") + ')') +
           '\n';
    const QJsonObject flags = r.value(QLatin1String("flags")).toObject();
    out += QStringLiteral("Server beschäftigt:  ") + yesNo(flags.value(QLatin1String("busy")).toBool()) + '\n';
    out +=
        QStringLiteral("Datenverwaltung:     ") + yesNo(flags.value(QLatin1String("dataManagement")).toBool()) + '\n';
    out += QStringLiteral("Sperrprüfung:        ") + yesNo(flags.value(QLatin1String("lockCheck")).toBool()) + '\n';
    // The job line appears only when "job" is an object; null or missing omits it.
    if (r.value(QLatin1String("job")).isObject())
        out += QStringLiteral("Laufende Aufgabe:    ") + describeJob(r.value(QLatin1String("job")).toObject()) + '\n';
    return out;
}

// The counts of an import ("Importiert: ..."), empty for other answers.
QString importCounts(const QJsonObject& r) {
    // Produces text only when "counts" is an object. describe puts it before the command's own
    // text, and showResult prints it for failed results too.
    if (!r.value(QLatin1String("counts")).isObject()) return QString();
    const QJsonObject c = r.value(QLatin1String("counts")).toObject();
    const auto n = [&c](const char* key) { return QString::number(c.value(QLatin1String(key)).toInt()); };
    return QStringLiteral("Zeilen geschrieben: ") + n("rowsWritten") + QStringLiteral(", gesperrt: ") +
           n("rowsLocked") + QStringLiteral(", Zellen abgelehnt: ") + n("cellsRefused") +
           QStringLiteral(", Zeilen abgeschnitten: ") + n("rowsCut") + QStringLiteral(", Spalten abgeschnitten: ") +
           n("columnsCut") + '\n';
}

// Known commands get their own layout; any other command shows only the import counts and the
// trailing "log" lines.
QString describe(const QString& command, const QJsonObject& r) {
    QString out = importCounts(r);
    if (command == QLatin1String("status")) {
        out += describeStatus(r);
    } else if (command == QLatin1String("log")) {
        for (const QJsonValue& v : r.value(QLatin1String("lines")).toArray()) out += v.toString() + '\n';
    } else if (command == QLatin1String("plants-list")) {
        for (const QJsonValue& v : r.value(QLatin1String("plants")).toArray()) {
            const QJsonObject p = v.toObject();
            // The plant number is right-aligned to a width of two.
            out += QStringLiteral("%1  %2  (%3 Tage, %4 - %5)\n")
                       .arg(p.value(QLatin1String("number")).toInt(), 2)
                       .arg(text(p, "name"))
                       .arg(p.value(QLatin1String("records")).toInt())
                       .arg(text(p, "first"), text(p, "last"));
        }
    } else if (command == QLatin1String("users-list")) {
        for (const QJsonValue& v : r.value(QLatin1String("users")).toArray()) {
            const QJsonObject u = v.toObject();
            out += text(u, "name") + QStringLiteral("  Stufe ") +
                   QString::number(u.value(QLatin1String("level")).toInt()) + '\n';
        }
    } else if (command == QLatin1String("broadcast")) {
        out += QStringLiteral("Rundruf an ") + QString::number(r.value(QLatin1String("recipients")).toInt()) +
               QStringLiteral(" Arbeitsstationen gesendet.\n");
    } else if (command == QLatin1String("plants-create")) {
        out += QStringLiteral("Anlage ") + QString::number(r.value(QLatin1String("plant")).toInt()) +
               QStringLiteral(" angelegt.\n");
    } else if (command == QLatin1String("stop")) {
        // The immediate-end text is shown when "now" is set or no workstations are connected; a
        // missing count reads as 0 and so counts as none connected.
        out += r.value(QLatin1String("now")).toBool() || r.value(QLatin1String("workstations")).toInt() == 0
                   ? QStringLiteral("Der Server wird beendet.\n")
                   : QStringLiteral("Die Arbeitsstationen werden gewarnt; der Server endet nach dem Countdown.\n");
    } else if (command == QLatin1String("limits-show")) {
        for (const QJsonValue& v : r.value(QLatin1String("values")).toArray())
            out += text(v.toObject(), "key") + '=' + text(v.toObject(), "value") + '\n';
    } else if (command == QLatin1String("limits-set")) {
        out += QStringLiteral("Anlagendaten gespeichert.\n");
    } else if (command == QLatin1String("backup-info")) {
        out += QStringLiteral("Sicherungsdatei:  ") + text(r, "file") + '\n';
        out += QStringLiteral("Anlage:           ") +
               (text(r, "plant").isEmpty() ? QStringLiteral("nicht angegeben") : text(r, "plant")) + '\n';
        out += QStringLiteral("Laufwerk enthält Daten vom ") + text(r, "first") + QStringLiteral(" bis ") +
               text(r, "last") + QStringLiteral(" (") + QString::number(r.value(QLatin1String("days")).toInt()) +
               QStringLiteral(" Tage)\n");
    } else if (command == QLatin1String("acquisition-restart")) {
        out += QStringLiteral("Online-Erfassung: ") +
               (r.value(QLatin1String("on")).toBool() ? QStringLiteral("ein") : QStringLiteral("aus")) + '\n';
    }
    // The result's "log" array is appended for every command. For the "log" command itself the
    // lines come from "lines" above.
    for (const QJsonValue& v : r.value(QLatin1String("log")).toArray()) out += v.toString() + '\n';
    return out;
}

// On a terminal one bar is redrawn in place via "\r": 42 gives 8 '#' and 12 spaces, then " 42 %".
// A newline ends the bar at 100. Without a terminal each event becomes its own line.
void showProgress(int percent, bool terminal) {
    if (terminal) {
        const int filled = percent / 5;
        print(stderr, QStringLiteral("\r[") + QString(filled, '#') + QString(20 - filled, ' ') +
                          QStringLiteral("] %1 %").arg(percent, 3));
        if (percent >= 100) print(stderr, QStringLiteral("\n"));
    } else {
        print(stderr, QStringLiteral("Fortschritt: %1 %\n").arg(percent));
    }
}

// The code or password of the request, read without echo or from the code file; an exit
// code when there is none.
std::optional<int> addCode(const Invocation& inv, QJsonObject& request) {
    // Commands without a code prompt send no code; nullopt means "go on" in both this and the
    // success case.
    if (inv.codePrompt.isEmpty()) return std::nullopt;
    QString error;
    const auto code = readCode(inv, &error);
    if (!code) {
        print(stderr, QStringLiteral("karstell-admin: ") + error + '\n');
        return kExitFailed;
    }
    // The reset of a user's password sends the value as "password"; all other commands send it as
    // "code". Only run's copy of the request is changed.
    request.insert(inv.request.value(QLatin1String("command")).toString() == QLatin1String("users-reset-password")
                       ? QStringLiteral("password")
                       : QStringLiteral("code"),
                   *code);
    return std::nullopt;
}

// Connects to the server's socket; an exit code when that fails.
std::optional<int> connectToServer(QLocalSocket& socket, const QString& socketPath) {
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(kConnectTimeoutMs)) return std::nullopt;
    // Denied access ends with exit 1; any other failure, such as a missing socket, a refused
    // connection or the timeout, ends with exit 3.
    if (socket.error() == QLocalSocket::SocketAccessError) {
        print(stderr, QStringLiteral("karstell-admin: Zugriff auf ") + socketPath +
                          QStringLiteral(" verweigert (nur der Benutzer des Servers und root).\n"));
        return kExitFailed;
    }
    print(stderr, QStringLiteral("karstell-admin: Der Server läuft nicht (") + socketPath + QStringLiteral(").\n"));
    return kExitNotRunning;
}

// Prints an event that is not the result; true when it was one of those.
bool showEvent(const Invocation& inv, const QJsonObject& event, bool terminal, bool& streamedMessages) {
    // Progress is suppressed in JSON mode. Messages set streamedMessages, so showResult does not
    // print the result's "messages" again. "line" events are printed in both modes, in JSON as one
    // compact object per line.
    const QString kind = event.value(QLatin1String("event")).toString();
    if (kind == QLatin1String("progress")) {
        if (!inv.json) showProgress(event.value(QLatin1String("percent")).toInt(), terminal);
        return true;
    }
    if (kind == QLatin1String("message")) {
        streamedMessages = true;
        if (!inv.json) print(stdout, event.value(QLatin1String("text")).toString() + '\n');
        return true;
    }
    if (kind == QLatin1String("line")) {
        print(stdout, inv.json ? QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)) + '\n'
                               : event.value(QLatin1String("text")).toString() + '\n');
        return true;
    }
    // Events without an "event" key, or of an unknown kind, are skipped; only "result" goes on to
    // showResult.
    return kind != QLatin1String("result");
}

// The final result: the protocol file, the messages, the outcome. nullopt when lines follow
// ("log -f"); else the exit code.
std::optional<int> showResult(const Invocation& inv, const QJsonObject& event, bool streamedMessages) {
    const QString command = inv.request.value(QLatin1String("command")).toString();
    const bool following = inv.request.value(QLatin1String("follow")).toBool();
    const bool ok = event.value(QLatin1String("ok")).toBool();
    // The protocol file is written only on success, before any other output, and a failed write
    // turns the run into exit 1 even though the server succeeded.
    if (ok && !inv.protocolFile.isEmpty()) {
        QByteArray content;
        for (const QJsonValue& v : event.value(QLatin1String("protocol")).toArray())
            content += v.toString().toUtf8() + '\n';
        QString error;
        if (!writeFileAtomic(inv.protocolFile, content, &error)) {
            print(stderr, QStringLiteral("karstell-admin: Protokoll nicht geschrieben: ") + error + '\n');
            return kExitFailed;
        }
    }
    if (inv.json && following && ok) {
        // One object per line, so the lines that follow can be read as they come.
        print(stdout, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)) + '\n');
        return std::nullopt;
    }
    // In JSON mode the whole result is the output, and the exit code follows only "ok".
    if (inv.json) {
        print(stdout, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Indented)));
        return ok ? kExitDone : kExitFailed;
    }
    // Messages already streamed are not repeated, and none are printed when the result carries a
    // question. On failure the last entry is left out; with an empty list the bound is -1 and
    // nothing prints.
    if (!streamedMessages && !event.value(QLatin1String("question")).isString()) {
        const QJsonArray messages = event.value(QLatin1String("messages")).toArray();
        for (qsizetype m = 0; m < messages.size() - (ok ? 0 : 1); ++m) print(stdout, messages.at(m).toString() + '\n');
    }
    if (!ok) {
        print(stdout, importCounts(event));
        QString error = event.value(QLatin1String("error")).toString();
        // An unconfirmed question replaces the error text and adds the hint to rerun with --yes.
        if (event.value(QLatin1String("question")).isString())
            error = event.value(QLatin1String("question")).toString() +
                    QStringLiteral("\n(nicht bestätigt: mit --yes ausführen)");
        // When the server's job slot is taken, the job holding it is appended to the error.
        if (event.value(QLatin1String("busy")).isObject())
            error += QStringLiteral("\nEs läuft : ") + describeJob(event.value(QLatin1String("busy")).toObject());
        print(stderr, error + '\n');
        return kExitFailed;
    }
    // Without --protocol the protocol lines of recalc go to stdout instead of a file.
    if (command == QLatin1String("recalc") && inv.protocolFile.isEmpty()) {
        for (const QJsonValue& v : event.value(QLatin1String("protocol")).toArray()) print(stdout, v.toString() + '\n');
    }
    print(stdout, describe(command, event));
    if (following) return std::nullopt;  // the new lines follow until the server goes away or Ctrl+C
    return kExitDone;
}

int run(const Invocation& inv) {
    // An empty data directory means the program's own directory; the socket path is made absolute
    // from it.
    QString dataDir = inv.dataDir.isEmpty() ? QCoreApplication::applicationDirPath() : inv.dataDir;
    const QString socketPath = QDir(QDir(dataDir).absolutePath()).filePath(QString::fromLatin1(kControlSocketFileName));
    QJsonObject request = inv.request;
    // The code is read before connecting, so no connection is held open while the user types.
    if (const auto failed = addCode(inv, request)) return *failed;
    QLocalSocket socket;
    if (const auto failed = connectToServer(socket, socketPath)) return *failed;
    // The request goes out as one encoded line; the server answers with a stream of line events
    // ending in a result.
    socket.write(encodeLine(request));
    socket.flush();

    // The choice between the progress bar and plain progress lines depends only on stderr.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    bool streamedMessages = false;
    bool followStarted = false;  // "log -f": the result is there, lines follow
    // Reply lines are bounded by kMaxReplyLineBytes; an overflow ends the read loop and is
    // reported as a broken connection.
    LineReader reader(control::kMaxReplyLineBytes);
    while (true) {
        std::optional<QByteArray> line;
        // Takes the next complete line if the buffer has one; otherwise waits without a timeout
        // (-1) for more bytes. The loop stops when the reader overflows or the socket closes.
        while (!(line = reader.nextLine())) {
            if (reader.overflowed()) break;
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(-1)) break;
            reader.append(socket.readAll());
        }
        // Once a following "log -f" has started, the server closing the connection is a normal end
        // with exit 0; before the result it is a failure.
        if (!line) {
            if (followStarted) {
                print(stderr, QStringLiteral("karstell-admin: Der Server hat die Verbindung beendet.\n"));
                return kExitDone;
            }
            print(stderr, QStringLiteral("karstell-admin: Verbindung zum Server unterbrochen.\n"));
            return kExitFailed;
        }
        // A line that is not a JSON object parses to an empty object, which showEvent skips
        // because it has no "event".
        const QJsonObject event = QJsonDocument::fromJson(*line).object();
        if (showEvent(inv, event, terminal, streamedMessages)) continue;
        const auto exitCode = showResult(inv, event, streamedMessages);
        if (exitCode) return *exitCode;
        // Only a following "log -f" gets here; its later events are "line" events until the
        // connection ends.
        followStarted = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program name, so parseCommandLine sees only the options and the command.
    args.removeFirst();
    const Invocation inv = parseCommandLine(args);
    // Help is checked before any usage error, so a help request always exits 0.
    if (inv.help) {
        print(stdout, inv.helpText);
        return kExitDone;
    }
    if (!inv.usageError.isEmpty()) {
        print(stderr, QStringLiteral("karstell-admin: ") + inv.usageError + '\n' +
                          QStringLiteral("Usage: karstell-admin [--data-dir DIR] [--json] COMMAND ... "
                                         "(karstell-admin --help)\n"));
        return kExitUsage;
    }
    return run(inv);
}
