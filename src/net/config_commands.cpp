/*
 * Answers the "C" requests with one whole file of a plant. The command code picks a fixed file
 * name from a table, or the name field for "CX", and the plant field picks the directory. The file
 * is read whole, up to 49900 bytes, and sent as the data of one reply with status "OK". A missing,
 * unreadable or refused file gets the status "Datei nicht gefunden" with a fixed text as data. An
 * unknown code or an oversized file gets no reply at all.
 */
#include "net/config_commands.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/log_text.h"
#include "base/server_context.h"
#include "net/client_session.h"
#include "net/command_support.h"
#include "net/dispatcher.h"
#include "net/replies.h"
#include "plants/group_lists.h"

#include <QDir>

#include <optional>

namespace karstell {
namespace {

// Largest configuration file that fits into one reply.
constexpr qint64 kMaxConfigFile = 49900;
// Data block of every negative reply. The assertion below pins its length at 28 bytes, so a
// changed text stops the build until the number is changed too.
const QByteArray kNoFileData = QByteArrayLiteral("Anlage ist nicht vorhanden !");
static_assert(sizeof("Anlage ist nicht vorhanden !") - 1 == 28);

struct ConfigFile {
    // Fixed file of the plant directory; empty for "CX" (name field) and "CA" of plant 0.
    const char* code;
    const char* fileName;
};

// Looked up by exact code: "CG" with plant field "@_ANL3" reads XGRUP.TGB, found
// case-insensitively in the directory of plant 3.
constexpr ConfigFile kConfigFiles[] = {
    {"CA", "LIMITS.INI"}, {"CN", "XNAM32.TGB"}, {"CG", "XGRUP.TGB"}, {"CJ", "JPARM32.TGB"},
    {"C1", "CxP.TXT"},    {"C2", "CxG.TXT"},    {"CX", nullptr},
};

// A linear search where the first equal code wins. Any other code of the "C" family that the
// dispatcher hands over gives nullptr.
const ConfigFile* configFileFor(const std::string& code) {
    for (const ConfigFile& f : kConfigFiles) {
        if (code == f.code) return &f;
    }
    return nullptr;
}

}  // namespace

void ConfigSenden(ServerContext& ctx, const Request& request) {
    const ConfigFile* config = configFileFor(request.header.command);
    if (config == nullptr) {
        ctx.log.LogLine(QStringLiteral("Unbekannter Befehl : ") + logSafe(request.command));
        return;
    }

    std::optional<QString> path;
    // A name from the workstation is opened without following links.
    LinkRule links = LinkRule::WithinDirectory;
    // requestPlant logs an invalid plant field. That leaves path empty, and the request is
    // answered below like a missing file.
    if (const auto plant = requestPlant(ctx, request.plant)) {
        const QString code = request.command;
        if (code == QLatin1String("CA") && *plant == 0) {
            // Plant 0 names the server itself: its own configuration file.
            path = ctx.config.configPath;
        } else if (code == QLatin1String("CX")) {
            // Plant 0: the file lies in the data base directory itself.
            const QString dir = *plant == 0 ? ctx.config.startDir : plantDirectory(ctx, *plant);
            path = fileInDirectory(ctx, dir, request.name);
            links = LinkRule::Refuse;
            if (path && isServerOwnFile(ctx, *path, FileUse::Read)) {
                // Answered like a missing file: the workstation learns nothing about it.
                ctx.log.LogLine(QStringLiteral("Zugriff verweigert : ") + *path);
                path.reset();
            }
        } else {
            const QString plantDir = plantDirectory(ctx, *plant);
            if (code == QLatin1String("C1")) {
                rebuildGroupList(ctx, plantDir, QStringLiteral("CxP"), QStringLiteral("CxP.TXT"));
            } else if (code == QLatin1String("C2")) {
                rebuildGroupList(ctx, plantDir, QStringLiteral("CxG"), QStringLiteral("CxG.TXT"));
            }
            path = resolveCaseInsensitive(plantDir, QString::fromLatin1(config->fileName));
        }
    }

    std::optional<FileContent> content;
    if (path) {
        ctx.log.LogLine(*path);
        content = readWholeFile(*path, kMaxConfigFile, links);
        // A file above the limit is not answered at all. The size test separates this case from
        // the other read errors, which get the not-found reply.
        if (content && content->readError && content->size > kMaxConfigFile) {
            ctx.log.LogLine(QStringLiteral("************* ConfigSenden : Fehler 4 !"));
            return;
        }
        if (!content || content->readError) {
            ctx.log.LogLine(QStringLiteral("Datei ist nicht vorhanden !"));
            content.reset();
        }
    }

    // Anything buildReply or send throws ends in one log line, with nothing sent.
    try {
        const bool found = content.has_value();
        const ReplyFields fields{request.header.plant, formatDate(ctx.clock.today()), request.header.command, found,
                                 found ? QStringLiteral("OK") : QStringLiteral("Datei nicht gefunden")};
        request.client.send(buildReply(fields, found ? content->bytes : kNoFileData));
    } catch (...) {
        ctx.log.LogLine(QStringLiteral("************ ConfigSenden Fehler 5 !"));
    }
}

}  // namespace karstell
