// The command line of karstell-admin turned into one request of the administration
// channel: global options, the command (with its subcommand) and its own options, which
// may stand before or after the positional arguments.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace karstell::admin {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotRunning = 3;

struct Invocation {
    QString dataDir;  // empty: the directory of the program
    bool json = false;
    bool help = false;     // print `helpText` and exit 0
    QString helpText;      // general or the command's
    QJsonObject request;   // the request to send
    QString codeFile;      // --code-file: the code is read from there
    QString codePrompt;    // set when the command needs a code read without echo
    QString protocolFile;  // recalc --protocol FILE
    QString usageError;    // set: print it with the usage and exit 2
};

Invocation parseCommandLine(const QStringList& args);

// The first line of a code file without its line break, or nullopt with `error`.
std::optional<QString> codeFromFileContent(const QByteArray& content, QString* error);

QString generalHelp();

}  // namespace karstell::admin
