// The job side of the administration commands: which commands are jobs, and what a job
// asked for while the slot is taken is told.
#include "control/admin_commands.h"

#include "base/server_context.h"
#include "control/control_protocol.h"

namespace karstell {

std::optional<AdminCommands::JobKind> AdminCommands::jobKind(const QString& command) {
    struct Entry {
        const char* command;
        const char* title;
        bool holdsDataManagement;
    };
    // Everything that changes plant data, or lets events through while it runs.
    static const Entry kJobs[] = {
        {"backup-now", "Vollsicherung", true},
        {"plants-create", "Anlage anlegen", true},
        {"plants-rename", "Anlage umbenennen", true},
        {"lock", "Daten sperren", true},
        {"unlock", "Daten entsperren", true},
        {"recalc", "Neuberechnung", true},
        {"backup", "Sicherung", true},
        {"restore", "Rücksicherung", true},
        {"import", "Import", true},
        {"limits-set", "Anlagendaten speichern", true},
        {"export", "Export", true},
        // The online poll it runs skips its turn while the flag is held.
        {"acquisition-restart", "Online-Datenerfassung neu starten", false},
    };
    for (const Entry& entry : kJobs) {
        if (command == QLatin1String(entry.command))
            return JobKind{QString::fromUtf8(entry.title), entry.holdsDataManagement};
    }
    return std::nullopt;
}

QJsonObject AdminCommands::runningJob() const {
    const JobState& job = deps_.ctx.job;
    if (!job.active() && !deps_.ctx.flags.dataManagement) return {};
    QJsonObject running;
    running.insert(QStringLiteral("command"), job.command);
    // Without a job of the channel the flag is held by a dialog or the server's own
    // plant-list work.
    running.insert(QStringLiteral("title"), job.active() ? job.title : QStringLiteral("Dialog oder Tagesverarbeitung"));
    running.insert(QStringLiteral("started"), job.active() ? job.started : true);
    running.insert(QStringLiteral("plant"), job.label);
    running.insert(QStringLiteral("percent"), job.percent);
    return running;
}

QJsonObject AdminCommands::busyReply(const QString& command) {
    const QJsonObject running = runningJob();
    QString what = running.value(QStringLiteral("title")).toString();
    if (!running.value(QStringLiteral("command")).toString().isEmpty())
        what += QStringLiteral(" (") + running.value(QStringLiteral("command")).toString() + ')';
    if (running.value(QStringLiteral("percent")).toInt() >= 0)
        what += QStringLiteral(", ") + QString::number(running.value(QStringLiteral("percent")).toInt()) +
                QStringLiteral(" %");
    deps_.ctx.log.LogLine(QStringLiteral("Verwaltungskommando ") + command + QStringLiteral(" abgelehnt : ") +
                          kDataManagementActive + QStringLiteral(" (") + what + ')');
    QJsonObject reply = resultError(kDataManagementActive);
    reply.insert(QStringLiteral("busy"), running);
    return reply;
}

}  // namespace karstell
