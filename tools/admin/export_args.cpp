/*
 * Turns the option values of the export command into request fields. Both dates are required and
 * checked. The parameter list is either "all" or a list of indexes, the format comes from --format
 * or else from the target's suffix, and the target path is made absolute. The first check that
 * fails sets inv.usageError and returns false, so fields inserted before it stay in the request.
 */
#include "export_args.h"

#include "backup/diary_export.h"
#include "base/tdatetime.h"

#include <QFileInfo>
#include <QJsonArray>

namespace karstell::admin {

bool finishExportRequest(Invocation& inv, const std::map<QString, QString>& values) {
    // An absent option yields nullopt, so an option given with an empty value is told apart from
    // one that is missing.
    const auto value = [&values](const char* option) {
        const auto it = values.find(QLatin1String(option));
        return it == values.end() ? std::optional<QString>() : std::optional<QString>(it->second);
    };
    QJsonObject& r = inv.request;
    TDateTime from = 0, to = 0;
    // Both dates are checked in this order. The key is the option name without its leading "--"
    // (option + 2), so "--from" is stored as "from", holding the text as typed rather than the
    // parsed value.
    for (const auto& [option, day] : {std::pair{"--from", &from}, std::pair{"--to", &to}}) {
        const auto text = value(option);
        if (!text) {
            inv.usageError = QStringLiteral("export: ") + QLatin1String(option) + QStringLiteral(" fehlt");
            return false;
        }
        if (!tryParseDate(*text, *day)) {
            inv.usageError = QStringLiteral("export: ") + QLatin1String(option) + QStringLiteral(" braucht TT.MM.JJJJ");
            return false;
        }
        r.insert(QString::fromLatin1(option + 2), *text);
    }

    // Without --params the request asks for "all"; any other text must parse as an index list and
    // is sent as a JSON array of ints.
    const QString params = value("--params").value_or(QStringLiteral("all"));
    if (params == QLatin1String("all")) {
        r.insert(QStringLiteral("params"), QStringLiteral("all"));
    } else {
        std::vector<int> indexes;
        QString error;
        if (!parseIndexList(params, indexes, &error)) {
            inv.usageError = QStringLiteral("export: --params ") + error;
            return false;
        }
        QJsonArray list;
        for (int index : indexes) list.append(index);
        r.insert(QStringLiteral("params"), list);
    }

    const auto out = value("--out");
    // Without --format the name of the target tells it.
    QString format =
        value("--format")
            .value_or(out && QFileInfo(*out).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0
                          ? QStringLiteral("xlsx")
                          : QStringLiteral("csv"));
    // Only an explicit --format can fail here. The derived value is always csv or xlsx: --out
    // plan.XLSX gives xlsx, while --out a.txt or no --out gives csv.
    if (format != QLatin1String("csv") && format != QLatin1String("xlsx")) {
        inv.usageError = QStringLiteral("export: --format csv|xlsx");
        return false;
    }
    r.insert(QStringLiteral("format"), format);
    // The default name uses the plant already in the request (0 when absent, since toInt defaults
    // to 0) and the day part of both parsed dates.
    const QString target =
        out.value_or(defaultExportFileName(r.value(QStringLiteral("plant")).toInt(), dateOnly(from), dateOnly(to),
                                           format == QLatin1String("xlsx") ? ExportFormat::Xlsx : ExportFormat::Csv));
    // The server runs elsewhere: the path goes there absolute.
    r.insert(QStringLiteral("out"), QFileInfo(target).absoluteFilePath());
    return true;
}

}  // namespace karstell::admin
