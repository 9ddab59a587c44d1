#include "acquisition/auto_import.h"

#include "acquisition/request_lists.h"
#include "acquisition/text_table.h"
#include "acquisition/unattended_ui.h"
#include "base/file_util.h"
#include "base/log_text.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"

#include <QFile>
#include <QFileInfo>

namespace karstell {

AutoImport::AutoImport(ServerContext& ctx, ParameterTable& params) : ctx_(ctx), params_(params), engine_(ctx, params) {}

void AutoImport::requestChannelData() {
    pending_ = true;
    ++requestSerial_;
}

bool AutoImport::TimerImportTimer() {
    // A tick armed by a request that came in while rows are imported waits for the end.
    if (engine_.importRunning()) return true;
    const QString fileName = QString::fromLatin1(kFileName);
    const QString target = QString::fromLatin1(kTargetPlant);
    const QString dir = ctx_.config.ruvalisDir;
    // Without a directory there is nothing to look at (never the file system root).
    const QString path = dir.isEmpty() ? QString() : resolveCaseInsensitive(dir, fileName);
    ctx_.log.LogLine(QStringLiteral("Import: Suche nach Datei ") + (path.isEmpty() ? fileName : path) +
                     QStringLiteral(" ..."));
    if (path.isEmpty() || !pathEntryExists(path)) return true;
    qint64 size = 0;
    const FileStatus status = inspectFile(path, LinkRule::WithinDirectory, &size);
    if (status != FileStatus::Regular) {
        // Left where it is; the channel-data program or the operator has to replace it.
        ctx_.log.LogLine(QStringLiteral("Import: ") + logSafe(path) + QStringLiteral(" wird übergangen : ") +
                         fileStatusText(status) + QStringLiteral(" !"));
        return true;
    }
    if (size > kMaxTextTableSize) {
        const QString aside = path + QStringLiteral(".zu_gross");
        const bool moved = !pathEntryExists(aside) && renameFile(path, aside);
        ctx_.log.LogLine(QStringLiteral("Import: ") + logSafe(path) + QStringLiteral(" ist zu groß (") +
                         QString::number(size) + QStringLiteral(" Bytes)") +
                         (moved ? QStringLiteral(" und wurde in ") + logSafe(aside) + QStringLiteral(" umbenannt.")
                                : QStringLiteral(" und wird nicht importiert.")));
        return !moved;
    }

    ctx_.log.LogLine(QStringLiteral("Datei AUTO_IMPORT.TXT gefunden. Import nach ") + target);
    // A request withdrawn by a manual import: stop looking, leave the file alone.
    if (!pending_) return false;
    const unsigned serial = requestSerial_;

    engine_.clearTable();
    engine_.clearIndexList();
    UnattendedUi ui(ctx_.ui);
    LoadTextIntoGrid(ui, engine_.table(), path, QLatin1Char('\t'), false, 0, 0);
    engine_.dropTrailingEmptyRows();
    if (ui.reported() || !engine_.headerCheckColumns(1)) {
        pending_ = false;
        ctx_.log.LogLine(QStringLiteral("Fehler bei automatischem Import in <Tabelle_OK> !"));
        return false;
    }

    if (Init_Names(ctx_, params_, target)) WriteRequestLists(ctx_, params_, target);
    engine_.perValueLogging = importOnce_;
    importOnce_ = false;
    const int result = engine_.importLoop(target, ImportMode::Automatic);
    engine_.perValueLogging = false;
    if (result == ImportEngine::kDiaryUnusable) {
        // The diary could not be read or written: the delivery stays and is imported again
        // at a later tick (rows already written are simply written once more).
        ctx_.log.LogLine(QStringLiteral("Datei ") + path +
                         QStringLiteral(" bleibt erhalten und wird später importiert."));
        return true;
    }

    // A request that came in while the rows were imported waits for its own delivery.
    const bool keepLooking = requestSerial_ != serial;
    if (!keepLooking) pending_ = false;
    if (QFileInfo::exists(path)) {
        ctx_.log.LogLine(QStringLiteral("Hinweis : Datei ") + path + QStringLiteral(" wird gelöscht !"));
        if (!QFile::remove(path))
            ctx_.log.LogLine(QStringLiteral("Fehler beim Löschen von ") + path + QStringLiteral(" !"));
    }
    return keepLooking;
}

}  // namespace karstell
