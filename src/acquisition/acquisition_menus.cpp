/*
 * Handles four operator menu actions for online acquisition and the channel-data program. Each
 * action asks or informs through ctx.ui and, when the operator accepts, changes ctx.config. Only
 * the channel-data directory is written to the configuration file at once; the interval and the
 * warning flag change only ctx.config.
 */
#include "acquisition/acquisition_menus.h"

#include "base/german_format.h"
#include "base/server_context.h"
#include "base/server_ini.h"

#include <QDir>

namespace karstell {

std::optional<int> Intervall1Click(ServerContext& ctx) {
    ServerConfig& cfg = ctx.config;
    const auto answer =
        ctx.ui.askText(QStringLiteral("Online-Datenerfassung"), QStringLiteral("Abfrage-Intervall (1..300 Sek.) ?"),
                       QString::number(cfg.onlineInterval));
    if (!answer) return std::nullopt;
    // Input that is not a number falls back to 60, and values outside 1..300 also become 60; for
    // example 0 or 500 give 60, while 300 stays.
    int seconds = toIntDef(*answer, 60);
    if (seconds < 1 || seconds > 300) seconds = 60;
    cfg.onlineInterval = seconds;
    return seconds;
}

void Verzeichnis1Click(ServerContext& ctx) {
    ctx.ui.showMessage(QStringLiteral(
        "Es sind mehrere Online-Verzeichnisse erlaubt. Bitte ändern Sie die Datei KARSTELLSERVER.INI manuell."));
}

void Warnung1Click(ServerContext& ctx) { ctx.config.onlineWarning = !ctx.config.onlineWarning; }

void VerzeichnisKanaldatenProgramm1Click(ServerContext& ctx) {
    ServerConfig& cfg = ctx.config;
    const QString start = cfg.ruvalisDir.isEmpty() ? cfg.startDir : cfg.ruvalisDir;
    const auto chosen = ctx.ui.chooseDirectory(QStringLiteral(" Verzeichnis auswählen"), start);
    if (!chosen) return;
    const QString path = QDir::cleanPath(*chosen);
    // Any path of three characters or fewer, such as C:/, and any root directory are refused
    // before anything is stored.
    if (path.size() <= 3 || QDir(path).isRoot()) {
        ctx.ui.showMessage(QStringLiteral("Dieses Verzeichnis darf nicht benutzt werden !"));
        return;
    }
    // An unchanged choice leaves both the configuration and the file untouched.
    if (path == cfg.ruvalisDir) return;
    cfg.ruvalisDir = path;
    ServerIni ini(cfg);
    ini.write(serverini::kChannelDataDirectory, path);
    ini.flush(&ctx.log);
}

}  // namespace karstell
