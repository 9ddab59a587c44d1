#include "acquisition/request_lists.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/german_format.h"
#include "base/server_context.h"
#include "diary/parameter_table.h"

namespace karstell {
namespace {

constexpr int kRequestNameLength = 40;

// ONLINE.TGB / IMPORT@_ANL<n>.TGB: the count, then index and name line by line.
bool writeRequestList(const QString& path, const std::vector<int>& list, const ParameterTable& table) {
    QByteArray out = QByteArray::number(static_cast<qulonglong>(list.size())) + "\r\n";
    for (int index : list) {
        const ParameterDefinition* def = table.definition(index);
        out += QByteArray::number(index) + "\r\n";
        out += toCp1252(def ? def->name.left(kRequestNameLength) : QString()) + "\r\n";
    }
    // Rewritten on every load of the plant; unchanged lists are not written again.
    return writeFileIfChanged(path, out);
}

QString onlineDirectoryOf(const ServerContext& ctx, int plant) {
    if (plant < 1 || plant > ctx.config.onlineDirs.size()) return {};
    return ctx.config.onlineDirs.at(plant - 1);
}

}  // namespace

void WriteRequestLists(ServerContext& ctx, const ParameterTable& params, const QString& dirName) {
    const int plant = toIntDef(dirName.mid(5), 1);
    const auto importCount = params.importList(plant).size();
    // Plants beyond the configured online directories are not polled, so they get no list
    // (and must not switch acquisition off for the plants that are).
    const bool hasLists = plant >= 1 && plant <= ParameterTable::kListPlants;
    const bool configured = plant >= 1 && plant <= ctx.config.onlineDirs.size();
    if (ctx.run.onlineAcquisition && hasLists && configured) {
        const QString dir = onlineDirectoryOf(ctx, plant);
        if (dir.isEmpty() || !writeRequestList(resolveCaseInsensitive(dir, QStringLiteral("ONLINE.TGB")),
                                               params.onlineList(plant), params)) {
            const QString reason =
                QStringLiteral("Online-Verzeichnis ") + dir + QStringLiteral(" ungültig oder nicht gefunden !");
            ctx.log.LogLine(reason);
            ctx.run.switchAcquisitionOff(reason);
        }
    }
    if (importCount > 0) {
        const QString dir = onlineDirectoryOf(ctx, plant);
        const QString name = QStringLiteral("IMPORT") + dirName + QStringLiteral(".TGB");
        if (dir.isEmpty() || !writeRequestList(resolveCaseInsensitive(dir, name), params.importList(plant), params)) {
            ctx.log.LogLine(QStringLiteral("Import-Verzeichnis ungültig oder nicht gefunden !"));
        }
    }
}

}  // namespace karstell
