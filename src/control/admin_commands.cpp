/*
 * Turns a JSON request from the admin client into a JSON reply. run sorts commands into plain
 * ones, which go to dispatch, and jobs, which go to dispatchJob. A job is refused while another
 * job is active, or, for kinds that hold data management, while that flag is set; otherwise the
 * flag is guarded for the whole run. Most handlers check their arguments, build an AdminUi from
 * the request's yes flag and a CommandContext so the engines' questions and messages reach the
 * operator, run the engine, and fold the ui's state into the reply through uiResult. Messages and
 * progress are streamed through the Emit callback as they happen, and recent server log lines are
 * kept in a bounded deque for the log command.
 */
#include "control/admin_commands.h"

#include "acquisition/acquisition.h"
#include "acquisition/manual_import.h"
#include "backup/day_change.h"
#include "backup/manual_backup.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "base/version.h"
#include "control/admin_backup_info.h"
#include "control/admin_export.h"
#include "control/admin_ui.h"
#include "control/control_protocol.h"
#include "diary/data_lock.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"
#include "formula/recalculation.h"
#include "net/frame_format.h"
#include "net/tcp_server.h"
#include "plants/plant_admin.h"
#include "plants/plant_data.h"
#include "plants/plant_table.h"
#include "users/user_admin.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace karstell {
namespace {

// Request key whose boolean is handed to the AdminUi of every command that may ask a question.
const QString kYes = QStringLiteral("yes");

// A context for the engines that ask through ctx.ui: everything as the server's, the flags
// included (a close request reaches the run), but the questions and messages go to the
// command's operator.
class CommandContext {
public:
    // Builds a separate ServerContext from the server's with ui in place of its own, so the
    // server's context keeps its ui.
    CommandContext(ServerContext& ctx, AdminUi& ui) : ctx_(ctx, ui) {}
    ServerContext& get() { return ctx_; }

private:
    // Held by value so the redirected context lives exactly as long as the command's
    // CommandContext.
    ServerContext ctx_;
};

// Collects the lines the server log adds while it lives (what a run without an operator
// reports goes there).
class LogCapture {
public:
    // The lambda captures this, which is why the class can be neither copied nor assigned.
    explicit LogCapture(ServerLog& log) {
        connection_ = QObject::connect(&log, &ServerLog::lineAdded, [this](const QString& line) { lines_ << line; });
    }
    // Disconnecting here keeps later log lines from reaching a capture that no longer exists once
    // the command has returned.
    ~LogCapture() { QObject::disconnect(connection_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const QStringList& lines() const { return lines_; }

private:
    QMetaObject::Connection connection_;
    QStringList lines_;
};

QJsonArray toArray(const QStringList& list) {
    QJsonArray out;
    for (const QString& s : list) out.append(s);
    return out;
}

// The result of a run through AdminUi: the question that stopped it, else ok or the error
// (the last message shown, or `fallback`).
QJsonObject uiResult(const AdminUi& ui, bool ok, const QString& fallback, QJsonObject data = {});

// The end of an import: its counts in the answer; anything refused or cut fails it.
QJsonObject importResult(const AdminUi& ui, bool done, const QString& fallback, const ImportCounts& counts) {
    // The counts go into the reply whatever the outcome.
    const QJsonObject countsJson{{QStringLiteral("rowsWritten"), counts.rowsWritten},
                                 {QStringLiteral("rowsLocked"), counts.rowsLocked},
                                 {QStringLiteral("cellsRefused"), counts.cellsRefused},
                                 {QStringLiteral("rowsCut"), counts.rowsCut},
                                 {QStringLiteral("columnsCut"), counts.columnsCut}};
    // An import that ran to its end but wrote less than the file held is still an error, with the
    // messages and counts attached; uiResult alone would call it ok.
    if (done && counts.anythingLeftOut()) {
        QJsonObject error = resultError(QStringLiteral("Nicht alles importiert: ") + counts.text());
        error.insert(QStringLiteral("messages"), toArray(ui.messages()));
        error.insert(QStringLiteral("counts"), countsJson);
        return error;
    }
    // The counts are passed as data for the ok and error paths.
    QJsonObject result = uiResult(ui, done, fallback, {{QStringLiteral("counts"), countsJson}});
    // The counts are also set on the reply itself, because a question reply from uiResult carries
    // none of the data.
    result.insert(QStringLiteral("counts"), countsJson);
    return result;
}

// An unanswered question only wins when the run failed; a successful run that left a question open
// is still ok. A question reply carries neither messages nor data.
QJsonObject uiResult(const AdminUi& ui, bool ok, const QString& fallback, QJsonObject data) {
    if (!ui.unconfirmedQuestion().isEmpty() && !ok) return resultQuestion(ui.unconfirmedQuestion());
    // The messages are part of the data, so they reach the error reply as well.
    data.insert(QStringLiteral("messages"), toArray(ui.messages()));
    if (ok) return resultOk(data);
    // A run that ended early keeps what it did in the reply (the days done before a stop).
    QJsonObject error = resultError(ui.messages().isEmpty() ? fallback : ui.messages().constLast());
    // Data keys are copied onto the error reply, so "messages" and any counts appear there too.
    for (auto it = data.begin(); it != data.end(); ++it) error.insert(it.key(), it.value());
    return error;
}

// Text that tryParseDate rejects gives nullopt; otherwise the time of day is cut off, leaving a
// whole day.
std::optional<TDateTime> dateArgument(const QJsonObject& request, const QString& key) {
    TDateTime value = 0;
    if (!tryParseDate(request.value(key).toString(), value)) return std::nullopt;
    return dateOnly(value);
}

// The plant number of a request, checked against the plant list; 0 when there is no such plant.
int plantArgument(const QJsonObject& request, int plantCount) {
    // QJsonValue::toInt gives 0 for a missing value or a non-number, so "plant": "2" (a string) is
    // rejected like 0. With 3 plants, 4 gives 0 as well.
    const int plant = request.value(QStringLiteral("plant")).toInt();
    return plant >= 1 && plant <= plantCount ? plant : 0;
}

// Repeats the number as toInt read it, so a missing or string value is reported as "Anlage 0".
QJsonObject noSuchPlant(const QJsonObject& request) {
    return resultError(QStringLiteral("Anlage ") + QString::number(request.value(QStringLiteral("plant")).toInt()) +
                       QStringLiteral(" gibt es nicht."));
}

// "from" and "to" of a request, or nullopt when one of them is no date.
struct Period {
    TDateTime from = 0;
    TDateTime to = 0;
};
// Both dates must parse; no order between from and to is checked here.
std::optional<Period> periodArgument(const QJsonObject& request) {
    const auto from = dateArgument(request, QStringLiteral("from"));
    const auto to = dateArgument(request, QStringLiteral("to"));
    if (!from || !to) return std::nullopt;
    return Period{*from, *to};
}

// The error for any from/to pair that does not parse.
const QString kBadPeriod = QStringLiteral("Ungültiges Datum (TT.MM.JJJJ).");

// Fills the free header row (column layout) or column (row layout) of a table loaded
// without a header with the indexes, in order. A spreadsheet in the row layout is loaded
// from column 0 on, so a free column is made for them first.
void typeIndexes(StringGrid& table, const ImportLayout& layout, bool spreadsheet, const QStringList& indexes) {
    // Row layout: the indexes go down column 0, one per row.
    if (layout.effectiveRowLayout()) {
        // Every cell is moved one column to the right into a grid one column wider. For 2 rows by
        // 3 columns, the result is 2 by 4 with column 0 empty, and cell (0,r) ends up at (1,r).
        if (spreadsheet) {
            StringGrid shifted;
            shifted.resize(table.rowCount(), table.colCount() + 1);
            for (int r = 0; r < table.rowCount(); ++r)
                for (int c = 0; c < table.colCount(); ++c) shifted.setCell(c + 1, r, table.cell(c, r));
            table = std::move(shifted);
        }
        // The table grows when there are more indexes than rows. Three indexes on a 2-row table
        // give 3 rows, the new one empty apart from its index.
        if (table.rowCount() < indexes.size()) table.setRowCount(static_cast<int>(indexes.size()));
        for (int i = 0; i < indexes.size(); ++i) table.setCell(0, i, indexes.at(i));
        return;
    }
    // Column layout: the indexes fill header row 0, starting after the date column when there is
    // one. With a date column, indexes "5","7" land in cells (1,0) and (2,0), and colCount grows
    // to at least 3.
    const int first = layout.dateColumn ? 1 : 0;
    if (table.colCount() < first + indexes.size()) table.setColCount(first + static_cast<int>(indexes.size()));
    for (int i = 0; i < indexes.size(); ++i) table.setCell(first + i, 0, indexes.at(i));
}

// The engine's messages reach the admin client as they are shown.
void forwardMessages(AdminUi& ui, const AdminCommands::Emit& report) {
    // report is captured by reference, so ui must not be used after the handler that received
    // report returns; every caller keeps both inside the same command.
    ui.onMessage = [&report](const QString& text) { report(messageEvent(text)); };
}

// Reports (record, last) as a percentage, once per change.
struct PercentReporter {
    // A reference to the handler's Emit; the reporter must not outlive it.
    const AdminCommands::Emit& report;
    int last = -1;
    void operator()(int record, int lastRecord) {
        // Integer percent of the last record. For record 37 of 200: 3700/200 gives 18. A record
        // beyond the last is clamped to 100, and a lastRecord of 0 or less reports 100.
        const int percent = lastRecord > 0 ? std::clamp(record * 100 / lastRecord, 0, 100) : 100;
        // Only a changed percent is emitted, so a run sends at most 101 progress events.
        if (percent == last) return;
        last = percent;
        report(progressEvent(percent));
    }
};

}  // namespace

// Uptime in status counts from this moment.
AdminCommands::AdminCommands(AdminDeps deps) : deps_(std::move(deps)), startedAt_(deps_.ctx.clock.now()) {
    // Takes in the lines the log window already holds, so log can show lines from before this
    // object existed.
    for (const QString& line : deps_.ctx.log.windowLines()) addLogLine(line);
}

void AdminCommands::addLogLine(const QString& line) {
    logLines_.push_back(line);
    while (logLines_.size() > static_cast<std::size_t>(kLogLinesKept)) logLines_.pop_front();
}

QJsonObject AdminCommands::run(const QJsonObject& request, const Emit& report) {
    const QString command = request.value(QStringLiteral("command")).toString();
    // Only commands that jobKind knows are jobs; everything else runs at once without any busy
    // check, so status, log and the like work beside a running job.
    const auto kind = jobKind(command);
    if (!kind) return guarded(request, report, &AdminCommands::dispatch);
    // Any job is refused while another job is active. A job that holds data management is also
    // refused while the flag is already set, for instance by a dialog.
    if (deps_.ctx.job.active() || (kind->holdsDataManagement && deps_.ctx.flags.dataManagement))
        return busyReply(command);
    std::optional<FlagGuard> dataManagement;
    // The guard is made before the dispatch and lives until run returns, so it covers the whole
    // job, reply building included.
    if (kind->holdsDataManagement) dataManagement.emplace(deps_.ctx.flags.dataManagement);
    return guarded(request, report, &AdminCommands::dispatchJob);
}

QJsonObject AdminCommands::runJob(const QJsonObject& request, const Emit& report) {
    // Goes straight to dispatchJob, without run's busy checks and without the flag guard.
    return guarded(request, report, &AdminCommands::dispatchJob);
}

QJsonObject AdminCommands::guarded(const QJsonObject& request, const Emit& report,
                                   QJsonObject (AdminCommands::*body)(const QJsonObject&, const Emit&)) {
    // Any exception from a handler becomes a log line and a generic error reply instead of leaving
    // this method.
    try {
        return (this->*body)(request, report);
    } catch (...) {
        deps_.ctx.log.LogLine(QStringLiteral("Fehler im Verwaltungskommando ") +
                              request.value(QStringLiteral("command")).toString() + QStringLiteral(" !"));
        return resultError(QStringLiteral("Interner Fehler"));
    }
}

QJsonObject AdminCommands::dispatch(const QJsonObject& request, const Emit& report) {
    const QString command = request.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("status")) return status();
    if (command == QLatin1String("broadcast")) return broadcast(request);
    if (command == QLatin1String("log")) return log(request);
    if (command == QLatin1String("plants-list")) return plantsList();
    if (command == QLatin1String("stop")) return stop(request);
    if (command == QLatin1String("limits-show")) return limitsShow(request);
    // Every "users-" command goes to users, which rejects names it does not know itself.
    if (command.startsWith(QLatin1String("users-"))) return users(command, request, report);
    // Backup info only reads, so it uses the server's context directly.
    if (command == QLatin1String("backup-info")) return runBackupInfoCommand(deps_.ctx, request);
    return resultError(QStringLiteral("Unbekanntes Kommando: ") + command);
}

QJsonObject AdminCommands::dispatchJob(const QJsonObject& request, const Emit& report) {
    const QString command = request.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("acquisition-restart")) return acquisitionRestart();
    if (command == QLatin1String("export")) return runExportCommand(deps_, request, report);
    if (command == QLatin1String("backup-now")) return backupNow();
    if (command == QLatin1String("plants-create")) return plantsCreate(request, report);
    if (command == QLatin1String("plants-rename")) return plantsRename(request, report);
    if (command == QLatin1String("lock")) return dataLock(request, false, report);
    if (command == QLatin1String("unlock")) return dataLock(request, true, report);
    if (command == QLatin1String("backup")) return backup(request, report);
    if (command == QLatin1String("restore")) return restore(request, report);
    if (command == QLatin1String("import")) return importFile(request, report);
    if (command == QLatin1String("limits-set")) return limitsSet(request, report);
    if (command == QLatin1String("recalc")) return recalc(request, report);
    // Reached only by a name that jobKind treats as a job but that is not listed here.
    return resultError(QStringLiteral("Unbekanntes Kommando: ") + command);
}

QJsonObject AdminCommands::status() {
    ServerContext& ctx = deps_.ctx;
    const ServerConfig& config = ctx.config;
    QJsonObject data;
    data.insert(QStringLiteral("version"), QString::fromLatin1(kVersion));
    data.insert(QStringLiteral("dataDirectory"), config.startDir);
    data.insert(QStringLiteral("serverDate"), formatDate(ctx.run.serverDate));
    // Elapsed days times 86400 give seconds. A clock that went back is clamped to 0, and +0.5
    // rounds to the nearest second: 0.25 days gives 21600.
    data.insert(QStringLiteral("uptimeSeconds"),
                static_cast<qint64>(std::max(0.0, (ctx.clock.now() - startedAt_) * 86400.0) + 0.5));
    data.insert(QStringLiteral("configuredPort"), config.port);
    data.insert(QStringLiteral("listening"), deps_.tcp.isListening());
    // The port is 0 when the server is not listening.
    data.insert(QStringLiteral("port"), deps_.tcp.isListening() ? deps_.tcp.listeningPort() : 0);

    QJsonArray stations;
    for (ClientSession* session : deps_.tcp.sessions()) {
        QJsonObject station;
        station.insert(QStringLiteral("number"), session->ClientNo);
        station.insert(QStringLiteral("address"), session->peerAddr());
        station.insert(QStringLiteral("port"), session->peerPort());
        // A ConnectedAt of 0 or less counts as unset and gives an empty text; the same rule holds
        // for the station's day below.
        station.insert(QStringLiteral("connectedAt"),
                       session->ConnectedAt > 0
                           ? formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), session->ConnectedAt)
                           : QString());
        station.insert(QStringLiteral("plant"), session->ClientPlant);
        station.insert(QStringLiteral("day"), session->ClientDate > 0 ? formatDate(session->ClientDate) : QString());
        // The user name is shown only for a logged-in session.
        station.insert(QStringLiteral("user"), session->LoggedIn ? session->UserName : QString());
        stations.append(station);
    }
    data.insert(QStringLiteral("workstations"), stations);

    QJsonObject online;
    online.insert(QStringLiteral("on"), ctx.run.onlineAcquisition);
    online.insert(QStringLiteral("offReason"), ctx.run.acquisitionOffReason);
    online.insert(QStringLiteral("intervalSeconds"), config.onlineInterval);
    QJsonArray dirs;
    // One entry per online plant, numbered from 1 to onlineCount.
    for (int k = 1; k <= config.onlineCount; ++k) {
        const QString dir = deps_.acquisition.online.onlineDirectory(k);
        QJsonObject entry;
        entry.insert(QStringLiteral("plant"), k);
        entry.insert(QStringLiteral("directory"), dir);
        // Usable only when a directory is configured and it exists.
        entry.insert(QStringLiteral("usable"), !dir.isEmpty() && QDir(dir).exists());
        // Pending files are counted only when a directory is configured; both spellings of the
        // extension are listed so the usual upper- and lower-case names are found whatever the
        // platform's case rule for filters.
        if (!dir.isEmpty()) {
            const QStringList pending =
                QDir(dir).entryList({QStringLiteral("*.TGO"), QStringLiteral("*.tgo")}, QDir::Files, QDir::Name);
            entry.insert(QStringLiteral("pendingFiles"), static_cast<int>(pending.size()));
        }
        const OnlineAcquisition::TakenFile taken = deps_.acquisition.online.lastTaken(k);
        entry.insert(QStringLiteral("lastFile"), taken.name);
        entry.insert(QStringLiteral("lastFileAt"),
                     taken.at > 0 ? formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), taken.at) : QString());
        dirs.append(entry);
    }
    online.insert(QStringLiteral("directories"), dirs);
    data.insert(QStringLiteral("onlineAcquisition"), online);
    QJsonObject autoImport;
    autoImport.insert(QStringLiteral("pending"), deps_.acquisition.autoImport.requestPending());
    autoImport.insert(QStringLiteral("importOnce"), deps_.acquisition.autoImport.importOnce());
    data.insert(QStringLiteral("autoImport"), autoImport);
    data.insert(QStringLiteral("weeklyBackup"), config.autoBackup);
    const BackupRun last = lastFullBackup(ctx);
    data.insert(QStringLiteral("lastFullBackup"), last.time);
    data.insert(QStringLiteral("lastFullBackupDirectory"), last.directory);

    QJsonObject flags;
    flags.insert(QStringLiteral("busy"), ctx.flags.serverBusy);
    flags.insert(QStringLiteral("dataManagement"), ctx.flags.dataManagement);
    flags.insert(QStringLiteral("lockCheck"), ctx.flags.lockCheckEnabled);
    data.insert(QStringLiteral("flags"), flags);
    // "job" appears only while runningJob reports one.
    if (const QJsonObject job = runningJob(); !job.isEmpty()) data.insert(QStringLiteral("job"), job);
    return resultOk(data);
}

QJsonObject AdminCommands::broadcast(const QJsonObject& request) {
    const QString text = request.value(QStringLiteral("text")).toString();
    if (text.isEmpty()) return resultError(QStringLiteral("Der Rundruf hat keinen Text."));
    // The length is measured in CP1252 bytes, as the frame carries them, not in QString
    // characters.
    const qsizetype bytes = toCp1252(text).size();
    if (bytes > frame::kMaxStatusReplyData) {
        return resultError(QStringLiteral("Die Nachricht ist zu lang (") + QString::number(bytes) +
                           QStringLiteral(" Zeichen, höchstens ") + QString::number(frame::kMaxStatusReplyData) +
                           QStringLiteral(" sind möglich).\r\nDer Rundruf wurde nicht gesendet."));
    }
    ServerContext& ctx = deps_.ctx;
    // The recipients are counted before sending, and this count is the one logged and returned.
    const int recipients = ctx.connectedClients();
    ctx.sendBroadcast(text, 0);
    ctx.log.LogLine(QStringLiteral("Rundruf an ") + QString::number(recipients) +
                    QStringLiteral(" Arbeitsstationen : ") + text);
    return resultOk({{QStringLiteral("recipients"), recipients}});
}

QJsonObject AdminCommands::acquisitionRestart() {
    // Whatever the restart logs while the capture lives becomes the reply's "log".
    LogCapture capture(deps_.ctx.log);
    // Without a restart function the reply only reports the current state.
    if (deps_.restartAcquisition) deps_.restartAcquisition();
    return resultOk(
        {{QStringLiteral("on"), deps_.ctx.run.onlineAcquisition}, {QStringLiteral("log"), toArray(capture.lines())}});
}

QJsonObject AdminCommands::backupNow() {
    LogCapture capture(deps_.ctx.log);
    // The weekly backup reports only to the log, so the captured lines are the whole report.
    RunWeeklyBackup(deps_.ctx);
    return resultOk({{QStringLiteral("log"), toArray(capture.lines())}});
}

QJsonObject AdminCommands::log(const QJsonObject& request) {
    // toInt(50) gives 50 when "lines" is missing or not a number.
    const int wanted = request.value(QStringLiteral("lines")).toInt(50);
    if (wanted < 0) return resultError(QStringLiteral("Ungültige Zeilenzahl"));
    // The count is capped at what is kept: 50 wanted with 20 kept gives all 20, and 0 gives an
    // empty list. Lines come oldest first.
    const std::size_t n = std::min(static_cast<std::size_t>(wanted), logLines_.size());
    QJsonArray lines;
    for (auto it = logLines_.end() - static_cast<std::ptrdiff_t>(n); it != logLines_.end(); ++it) lines.append(*it);
    return resultOk({{QStringLiteral("lines"), lines}});
}

QJsonObject AdminCommands::stop(const QJsonObject& request) {
    // Without a stop function nothing is logged or queued.
    if (!deps_.stop) return resultError(QStringLiteral("Der Server kann so nicht beendet werden."));
    const bool now = request.value(QStringLiteral("now")).toBool();
    deps_.ctx.log.LogLine(now ? QStringLiteral("Verwaltungskommando stop --now : Server wird sofort beendet.")
                              : QStringLiteral("Verwaltungskommando stop : Server wird beendet."));
    // After this reply has gone out: the close may end the process.
    QTimer::singleShot(0, [stopServer = deps_.stop, now] { stopServer(now); });
    // The workstation count is taken before the stop has run.
    return resultOk({{QStringLiteral("now"), now}, {QStringLiteral("workstations"), deps_.ctx.connectedClients()}});
}

QJsonObject AdminCommands::limitsShow(const QJsonObject& request) {
    // A missing or out-of-range plant is refused before any file is touched.
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    AdminUi ui(false);
    CommandContext context(deps_.ctx, ui);
    const QString dirName = ServerConfig::plantDirName(plant);
    PlantData data;
    // The plant's directory name is resolved case-insensitively under the data directory.
    if (!LoadPlantData(context.get(), resolveCaseInsensitive(deps_.ctx.config.startDir, dirName), dirName, data))
        return uiResult(ui, false, QStringLiteral("Die Anlagendaten wurden nicht gelesen."));
    QJsonArray values;
    // Every field from plantDataFields is listed, in that order, with its current value.
    for (const PlantDataField& field : plantDataFields())
        values.append(QJsonObject{{QStringLiteral("key"), field.key}, {QStringLiteral("value"), field.get(data)}});
    return resultOk({{QStringLiteral("plant"), plant}, {QStringLiteral("values"), values}});
}

QJsonObject AdminCommands::limitsSet(const QJsonObject& request, const Emit& report) {
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    // Built with the request's yes flag, and messages are forwarded to the client as they appear.
    AdminUi ui(request.value(kYes).toBool());
    forwardMessages(ui, report);
    CommandContext context(deps_.ctx, ui);
    const QString dirName = ServerConfig::plantDirName(plant);
    const QString plantDir = resolveCaseInsensitive(deps_.ctx.config.startDir, dirName);
    PlantData data;
    // The plant data are loaded first, so an unreadable plant is reported before the values are
    // looked at.
    if (!LoadPlantData(context.get(), plantDir, dirName, data))
        return uiResult(ui, false, QStringLiteral("Die Anlagendaten wurden nicht gelesen."));
    const QJsonObject assignments = request.value(QStringLiteral("values")).toObject();
    if (assignments.isEmpty()) return resultError(QStringLiteral("Keine Werte angegeben (SCHLÜSSEL=WERT)."));
    // Keys are matched case-insensitively. The first unknown key or unacceptable value ends the
    // command; data is local, so nothing set before it is saved.
    for (auto it = assignments.begin(); it != assignments.end(); ++it) {
        const auto& fields = plantDataFields();
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const PlantDataField& f) {
            return f.key.compare(it.key(), Qt::CaseInsensitive) == 0;
        });
        if (field == fields.end()) return resultError(QStringLiteral("Unbekannter Schlüssel: ") + it.key());
        if (!field->set(data, it.value().toString()))
            return resultError(QStringLiteral("Ungültiger Wert für ") + field->key + QStringLiteral(": ") +
                               it.value().toString());
    }
    // The temperature index is checked against the plant's own definitions, as in the dialog.
    ParameterTable definitions;
    // Fills the plant's own definitions, which SavePlantData gets along with the data.
    Init_Names(context.get(), definitions, dirName);
    const bool saved = SavePlantData(context.get(), plantDir, data, definitions);
    // Only a successful save is logged.
    if (saved)
        deps_.ctx.log.LogLine(QStringLiteral("Anlagendaten von Anlage ") + QString::number(plant) +
                              QStringLiteral(" geändert (Verwaltungskommando)."));
    return uiResult(ui, saved, QStringLiteral("Die Anlagendaten wurden nicht gespeichert."));
}

QJsonObject AdminCommands::plantsList() {
    const PlantTable& plants = deps_.plants;
    QJsonArray list;
    for (int n = 1; n <= plants.count; ++n) {
        // entries is read from index 1 up, while names is read from index 0, hence n and n - 1.
        const PlantEntry& entry = plants.entries[static_cast<std::size_t>(n)];
        QJsonObject plant;
        plant.insert(QStringLiteral("number"), n);
        // Falls back to the entry's own name when the names list is shorter than the plant count.
        plant.insert(QStringLiteral("name"), n - 1 < plants.names.size() ? plants.names.at(n - 1) : entry.name);
        plant.insert(QStringLiteral("records"), entry.recordCount);
        // First and last days are shown only for a plant that has records.
        plant.insert(QStringLiteral("first"), entry.recordCount > 0 ? formatDate(entry.firstDate) : QString());
        plant.insert(QStringLiteral("last"), entry.recordCount > 0 ? formatDate(entry.lastDate) : QString());
        list.append(plant);
    }
    return resultOk({{QStringLiteral("plants"), list}});
}

QJsonObject AdminCommands::plantsCreate(const QJsonObject& request, const Emit&) {
    AdminUi ui(request.value(kYes).toBool());
    CommandContext context(deps_.ctx, ui);
    const QString name = request.value(QStringLiteral("name")).toString();
    // An unacceptable name is refused before any question is asked.
    if (const auto problem = plantNameProblem(name)) return resultError(*problem);
    PlantKind kind = PlantKind::TreatmentPlant;
    if (request.value(QStringLiteral("pumpStation")).toBool()) {
        // When askYesNo does not confirm, the reply is the question itself and nothing is created.
        if (!ui.askYesNo(QStringLiteral("Neue Anlage wirklich als Pumpstation anlegen ?"), false))
            return resultQuestion(ui.unconfirmedQuestion());
        kind = PlantKind::PumpingStation;
    }
    const CreatePlantResult created = CreatePlant(context.get(), deps_.plants, deps_.params, name, kind);
    const bool ok = created == CreatePlantResult::Created;
    return uiResult(ui, ok, QStringLiteral("Anlage wurde nicht angelegt."),
                    {{QStringLiteral("plant"), ok ? deps_.plants.count : 0}});
}

QJsonObject AdminCommands::plantsRename(const QJsonObject& request, const Emit&) {
    AdminUi ui(request.value(kYes).toBool());
    CommandContext context(deps_.ctx, ui);
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    const QString name = request.value(QStringLiteral("name")).toString();
    // The plant number is checked before the name.
    if (const auto problem = plantNameProblem(name)) return resultError(*problem);
    const bool ok = RenamePlant(context.get(), deps_.plants, plant, name);
    return uiResult(ui, ok, QStringLiteral("Anlage wurde nicht umbenannt."));
}

QJsonObject AdminCommands::users(const QString& command, const QJsonObject& request, const Emit&) {
    AdminUi ui(request.value(kYes).toBool());
    CommandContext context(deps_.ctx, ui);
    UserAdmin admin(context.get(), deps_.users);
    // The names are read once; row is the index in this list and is passed to every row-based call
    // below.
    const QStringList names = admin.names();
    if (command == QLatin1String("users-list")) {
        QJsonArray list;
        for (int row = 0; row < names.size(); ++row)
            list.append(
                QJsonObject{{QStringLiteral("name"), names.at(row)}, {QStringLiteral("level"), admin.shownLevel(row)}});
        return resultOk({{QStringLiteral("users"), list}});
    }
    const QString name = request.value(QStringLiteral("name")).toString();
    // Unknown names give -1.
    const int row = static_cast<int>(names.indexOf(name));
    if (command == QLatin1String("users-add")) {
        if (name.isEmpty()) return resultError(QStringLiteral("Kein Benutzername angegeben."));
        if (row >= 0) return resultError(QStringLiteral("Benutzer > ") + name + QStringLiteral(" < gibt es bereits."));
        // The name is handed to ui as a prepared text answer, and newUser reads it from there.
        ui.addTextAnswer(name);
        const bool ok = admin.newUser() >= 0;
        // close is called only after a change succeeded; the same pattern holds for delete and
        // password.
        if (ok) admin.close();
        return uiResult(ui, ok, QStringLiteral("Benutzer wurde nicht angelegt."));
    }
    if (row < 0) return resultError(QStringLiteral("Benutzer > ") + name + QStringLiteral(" < gibt es nicht."));
    if (command == QLatin1String("users-delete")) {
        const bool ok = admin.deleteUser(row);
        if (ok) admin.close();
        return uiResult(ui, ok, QStringLiteral("Benutzer wurde nicht gelöscht."));
    }
    if (command == QLatin1String("users-level")) {
        const int level = request.value(QStringLiteral("level")).toInt();
        // Levels outside 1..4 are refused before anything changes.
        if (level < 1 || level > 4) return resultError(QStringLiteral("Die Stufe muß 1..4 sein."));
        // setLevel returns no result, so this command always replies ok once the level is in
        // range.
        admin.setLevel(row, level);
        admin.close();
        return resultOk();
    }
    if (command == QLatin1String("users-reset-password")) {
        // The password is passed on as a prepared text answer, even when it is empty.
        ui.addTextAnswer(request.value(QStringLiteral("password")).toString());
        const bool ok = admin.changePassword(row);
        if (ok) admin.close();
        return uiResult(ui, ok, QStringLiteral("Passwort nicht geändert."));
    }
    return resultError(QStringLiteral("Unbekanntes Kommando: ") + command);
}

QJsonObject AdminCommands::dataLock(const QJsonObject& request, bool unlocking, const Emit& report) {
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    const auto period = periodArgument(request);
    if (!period) return resultError(kBadPeriod);
    const QString code = request.value(QStringLiteral("code")).toString();
    if (code.isEmpty()) return resultError(QStringLiteral("Kein Kennwort angegeben."));

    AdminUi ui(request.value(kYes).toBool());
    forwardMessages(ui, report);
    // The code given with the command stands for the password the engine asks for.
    ui.setPassword(code);
    // Only the code of the wanted direction is accepted: "lock" never unlocks.
    const DataLockSecrets secrets{unlocking ? QString() : fromCp1252(deps_.users.lockPassword),
                                  unlocking ? fromCp1252(deps_.users.settings.maintenanceCode) : QString()};
    // The plant is passed by its directory name, with the whole-day period.
    const DataLockRequest lockRequest{ServerConfig::plantDirName(plant), period->from, period->to};
    PercentReporter reporter{report};
    // std::ref makes the engine call this reporter itself, so its last percent is kept across
    // calls; a copy would keep its own.
    const DataLockResult result = runDataLock(deps_.ctx, deps_.params, lockRequest, secrets, ui, std::ref(reporter));
    return uiResult(
        ui, result.succeeded(),
        result.outcome == DataLockOutcome::StoppedByClose ? kJobStoppedByClose
                                                          : QStringLiteral("Daten wurden nicht gesperrt."),
        {{QStringLiteral("daysWritten"), result.daysWritten}, {QStringLiteral("daysRefused"), result.daysRefused}});
}

QJsonObject AdminCommands::recalc(const QJsonObject& request, const Emit& report) {
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    const auto period = periodArgument(request);
    if (!period) return resultError(kBadPeriod);

    RecalculationRequest recalcRequest;
    recalcRequest.plantDirName = ServerConfig::plantDirName(plant);
    recalcRequest.start = period->from;
    recalcRequest.end = period->to;
    // The options as the dialog would have them typed, converted by the dialog's own rules.
    RecalculationTexts texts;
    texts.allFormulas = request.value(QStringLiteral("all")).toBool();
    // A missing index becomes "0".
    texts.index = QString::number(request.value(QStringLiteral("index")).toInt());
    texts.removeZeros = request.value(QStringLiteral("deleteZero")).toBool();
    texts.removeAll = request.value(QStringLiteral("deleteAll")).toBool();
    // Outlier removal is switched on by "outliersMin" alone; a request without "outliersMax" gives
    // an empty maximum text.
    texts.removeOutliers = request.contains(QStringLiteral("outliersMin"));
    if (texts.removeOutliers) {
        texts.minimum = request.value(QStringLiteral("outliersMin")).toString();
        texts.maximum = request.value(QStringLiteral("outliersMax")).toString();
    }
    texts.setMissing = request.contains(QStringLiteral("setMissing"));
    // Only the presence of "setMissing" turns the option on; its value is read as an integer, so a
    // non-number becomes "0".
    if (texts.setMissing) texts.replacement = QString::number(request.value(QStringLiteral("setMissing")).toInt());
    // The dialog's "Protokoll erzeugen" is ticked unless the operator clears it.
    texts.writeProtocol = request.value(QStringLiteral("protocol")).toBool(true);
    // Converted by the same rules the dialog uses for its typed options.
    recalcRequest.options = parseRecalculationTexts(texts);

    AdminUi ui(request.value(kYes).toBool());
    forwardMessages(ui, report);
    PercentReporter reporter{report};
    // Same std::ref reasoning as in dataLock.
    const RecalculationResult result = runRecalculation(deps_.ctx, deps_.params, recalcRequest, ui, std::ref(reporter));
    return uiResult(ui, result.completed(),
                    result.outcome == RecalculationOutcome::StoppedByClose
                        ? kJobStoppedByClose
                        : QStringLiteral("Neuberechnung nicht ausgeführt."),
                    {{QStringLiteral("daysWritten"), result.daysWritten},
                     {QStringLiteral("daysRefused"), result.daysRefused},
                     {QStringLiteral("valuesChanged"), result.valuesChanged},
                     {QStringLiteral("correctionNotice"), result.correctionNotice},
                     {QStringLiteral("protocol"), toArray(result.protocol)}});
}

namespace {

// report is captured by reference, so the callbacks must not outlive the handler that made them.
BackupCallbacks backupProgress(const AdminCommands::Emit& report) {
    BackupCallbacks callbacks;
    callbacks.progress = [&report, last = -1](TDateTime, qint64 done, qint64 total) mutable {
        // Percent of done over total: 150 of 600 gives 25. A total of 0 or less gives 100, and
        // each copy of the lambda keeps its own last value.
        const int percent = total > 0 ? static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100)) : 100;
        if (percent == last) return;
        last = percent;
        report(progressEvent(percent));
    };
    return callbacks;
}

QJsonObject backupResult(const AdminUi& ui, const BackupResult& result) {
    QJsonObject data{{QStringLiteral("records"), result.records}, {QStringLiteral("file"), result.file}};
    // failedPlants appears only when some plant failed.
    if (!result.failedPlants.isEmpty()) data.insert(QStringLiteral("failedPlants"), toArray(result.failedPlants));
    QString fallback = QStringLiteral("Sicherung fehlgeschlagen.");
    if (result.outcome == BackupOutcome::Stopped) fallback = kJobStoppedByClose;
    if (result.outcome == BackupOutcome::Declined) fallback = QStringLiteral("Nicht ausgeführt.");
    // The fallback text follows the outcome: stopped, declined, or any other failure.
    QJsonObject reply = uiResult(ui, result.ok(), fallback, data);
    if (!result.ok()) {
        // On failure the data are set again, because a question reply from uiResult carries none
        // of them.
        for (auto it = data.begin(); it != data.end(); ++it) reply.insert(it.key(), it.value());
    }
    return reply;
}

}  // namespace

QJsonObject AdminCommands::backup(const QJsonObject& request, const Emit& report) {
    const QString dir = request.value(QStringLiteral("dir")).toString();
    // Both kinds of backup need a target directory.
    if (dir.isEmpty()) return resultError(QStringLiteral("Kein Zielverzeichnis angegeben."));
    AdminUi ui(request.value(kYes).toBool());
    forwardMessages(ui, report);
    CommandContext context(deps_.ctx, ui);
    const BackupCallbacks callbacks = backupProgress(report);
    if (request.value(QStringLiteral("complete")).toBool()) {
        // A complete backup covers all plants and ignores plant and period; "reports" is passed on
        // to the engine.
        const BackupResult result = BackupAllPlants(context.get(), deps_.plants, dir,
                                                    request.value(QStringLiteral("reports")).toBool(), callbacks);
        return backupResult(ui, result);
    }
    // Plant and period are needed only for a single plant's backup.
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    const auto period = periodArgument(request);
    if (!period) return resultError(kBadPeriod);
    PeriodBackupRequest backupRequest;
    backupRequest.plant = plant;
    // QStringList::value gives an empty name when the names list is shorter than the plant count.
    backupRequest.plantName = deps_.plants.names.value(plant - 1);
    backupRequest.start = period->from;
    backupRequest.end = period->to;
    backupRequest.targetDir = dir;
    backupRequest.withMasterData = request.value(QStringLiteral("masterData")).toBool();
    // Overwriting an existing backup is the dialog's question (answered by --yes).
    backupRequest.existing =
        request.value(QStringLiteral("append")).toBool() ? ExistingBackup::Append : ExistingBackup::Ask;
    return backupResult(ui, BackupPlant(context.get(), backupRequest, callbacks));
}

QJsonObject AdminCommands::restore(const QJsonObject& request, const Emit& report) {
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    const auto period = periodArgument(request);
    if (!period) return resultError(kBadPeriod);
    const QString file = request.value(QStringLiteral("file")).toString();
    if (file.isEmpty()) return resultError(QStringLiteral("Keine Sicherungsdatei angegeben."));
    AdminUi ui(request.value(kYes).toBool());
    forwardMessages(ui, report);
    CommandContext context(deps_.ctx, ui);
    RestoreRequest restoreRequest;
    restoreRequest.plant = plant;
    restoreRequest.plantName = deps_.plants.names.value(plant - 1);
    restoreRequest.start = period->from;
    restoreRequest.end = period->to;
    restoreRequest.backupFile = file;
    // Without an operator to read the warning, a backup of another plant is not restored
    // unless the command says so.
    restoreRequest.refuseOtherPlant = !request.value(QStringLiteral("otherPlant")).toBool();
    // Progress events come from the same callbacks the backup uses.
    const BackupResult result = RestorePlant(context.get(), deps_.plants, restoreRequest, backupProgress(report));
    QJsonObject reply = backupResult(ui, result);
    if (result.otherPlant) {
        // A backup of another plant replaces the error with the last message plus the hint; with
        // no messages, value gives an empty text in front of the hint.
        reply.insert(QStringLiteral("error"), ui.messages().value(ui.messages().size() - 1) +
                                                  QStringLiteral(" Nicht zurückgesichert (--other-plant erlaubt es)."));
    }
    return reply;
}

QJsonObject AdminCommands::importFile(const QJsonObject& request, const Emit& report) {
    const int plant = plantArgument(request, deps_.plants.count);
    if (plant == 0) return noSuchPlant(request);
    const QString file = request.value(QStringLiteral("file")).toString();
    if (file.isEmpty()) return resultError(QStringLiteral("Keine Importdatei angegeben."));
    ImportLayout layout;
    // Tab is the separator unless "separator" is exactly "semicolon"; a missing key means tab.
    layout.tabSeparator = request.value(QStringLiteral("separator")).toString() != QLatin1String("semicolon");
    // Row layout only for "row"; anything else, or a missing key, means column layout.
    layout.rowLayout = request.value(QStringLiteral("layout")).toString() == QLatin1String("row");
    layout.dateColumn = request.value(QStringLiteral("dateColumn")).toBool();
    // A header is assumed unless "noHeader" is true.
    layout.withHeader = !request.value(QStringLiteral("noHeader")).toBool();
    // --layout names the file's orientation, for text files as for spreadsheets.
    layout.textLinesAreRows = true;
    // Without a header the indexes are given with the command, as the operator types them
    // into the free header row (column) of the dialog's table.
    QStringList indexes;
    // Each index becomes number text, and a non-number becomes "0".
    for (const QJsonValue& v : request.value(QStringLiteral("indexes")).toArray())
        indexes << QString::number(v.toInt());
    if (!layout.withHeader && indexes.isEmpty())
        return resultError(QStringLiteral("Ohne Kopfzeile werden die Indizes gebraucht (--indexes I,J,...)."));
    std::optional<TDateTime> start;
    // A start date is needed only when the file has no date column.
    if (!layout.dateColumn) {
        start = dateArgument(request, QStringLiteral("start"));
        if (!start) return resultError(QStringLiteral("Ungültiges Startdatum (TT.MM.JJJJ)."));
    }

    AdminUi ui(request.value(kYes).toBool());
    forwardMessages(ui, report);
    CommandContext context(deps_.ctx, ui);
    ManualImport import(context.get(), deps_.params, ServerConfig::plantDirName(plant));
    // The extension is compared in lower case, so "XLSX" is a spreadsheet too; anything else goes
    // to the text loader.
    const QString suffix = QFileInfo(file).suffix().toLower();
    const bool spreadsheet =
        suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx") || suffix == QLatin1String("ods");
    const LoadResult loaded = spreadsheet ? import.loadSpreadsheet(file, layout) : import.loadTextNew(file, layout);
    if (loaded != LoadResult::Loaded) return uiResult(ui, false, QStringLiteral("Die Datei wurde nicht geladen."));
    // The indexes are typed in only after loading, since the table they go into comes from the
    // file.
    if (!layout.withHeader) typeIndexes(import.table(), layout, spreadsheet, indexes);
    // The import fails only when the header check fails and no import columns were found.
    if (!import.checkHeader(layout) && import.columns().empty())
        return uiResult(ui, false, QStringLiteral("Keine Import-Parameter in der Kopfzeile."));
    bool done = false;
    QString failure;
    if (layout.dateColumn) {
        // A date-column import counts as done only when it returns kRowWritten.
        done = import.importByDate() == ImportEngine::kRowWritten;
        failure = QStringLiteral("Import fehlgeschlagen.");
    } else {
        int y = 0, m = 0, d = 0;
        // The start day is split into year, month and day for the engine.
        decodeDate(*start, y, m, d);
        const StartDateResult result = import.importFromStartDate(y, m, d, layout);
        // Reaching the end of the diary counts as a finished import, just like completing the
        // file.
        done = result == StartDateResult::Completed || result == StartDateResult::EndOfDiary;
        failure = QStringLiteral("Import nicht vollständig ausgeführt.");
    }
    // importResult still fails a finished import that left rows or cells out.
    return importResult(ui, done, failure, import.counts());
}

}  // namespace karstell
