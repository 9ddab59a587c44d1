// karstellserver [DEBUGLEVEL] [--headless] [--data-dir DIR] [--help] [--version]
#include "app/headless_frontend.h"
#include "app/main_window.h"
#include "app/operator_ui_dialog.h"
#include "app/server_app.h"
#include "app/shipped_files.h"
#include "base/german_format.h"
#include "base/version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

void printUsage(std::FILE* out) {
    std::fputs(
        "Usage: karstellserver [DEBUGLEVEL] [--headless] [--data-dir DIR] [--help] [--version]\n"
        "\n"
        "Central data server of the plant operating diary.\n"
        "\n"
        "  DEBUGLEVEL      log detail until the configuration is read (0..10)\n"
        "  --headless      no window: log lines go to standard output, SIGTERM/SIGINT stop\n"
        "                  the server\n"
        "  --data-dir DIR  data base directory (plants, users, log, karstellserver.ini);\n"
        "                  default: the directory of the program\n"
        "  --help          this text\n"
        "  --version       program version\n",
        out);
}

struct Options {
    int debugLevel = 0;
    bool headless = false;
    QString dataDir;
};

// Returns -1 to go on, otherwise the exit code.
int parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("karstellserver %s\n", karstell::kVersion);
            return 0;
        }
        if (std::strcmp(arg, "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(arg, "--data-dir") == 0) {
            if (i + 1 >= argc) {
                std::fputs("karstellserver: --data-dir needs a directory\n", stderr);
                return 2;
            }
            options.dataDir = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(arg, "--data-dir=", 11) == 0) {
            options.dataDir = QString::fromLocal8Bit(arg + 11);
        } else if (i == 1 && arg[0] != '-') {
            // The first parameter is the debug level when it is a number.
            options.debugLevel = karstell::toIntDef(QString::fromLocal8Bit(arg), 0);
        } else if (i == 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9') {
            options.debugLevel = karstell::toIntDef(QString::fromLocal8Bit(arg), 0);
        } else {
            std::fprintf(stderr, "karstellserver: unknown argument '%s'\n", arg);
            printUsage(stderr);
            return 2;
        }
    }
    return -1;
}

bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int exitCodeFor(karstell::ServerApp::CreateResult result) {
    using R = karstell::ServerApp::CreateResult;
    switch (result) {
        case R::Ok:
            return 0;
        case R::SecondInstance:
            return 3;
        case R::WrongDirectory:
            return 4;
        case R::BaseDirectoryFailed:
            return 5;
    }
    return 1;
}

QString resolveDataDir(const Options& options) {
    if (!options.dataDir.isEmpty()) return QDir(options.dataDir).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// The templates a new data directory receives (app/shipped_files.h says where they are
// looked for). A data directory that holds its own keeps them.
void useShippedTemplates(karstell::ServerApp& app) {
    const QStringList dirs = karstell::shippedDirectories(QCoreApplication::applicationDirPath());
    const QString templates = karstell::findTemplateDirectory(dirs);
    if (templates.isEmpty()) {
        app.log().LogInfo(QStringLiteral("Keine Vorlagen für ein neues Datenverzeichnis gefunden (gesucht in ") +
                          dirs.join(QStringLiteral(", ")) + QStringLiteral(")."));
    }
    app.setTemplateDirectory(templates);
}

int runHeadless(int argc, char** argv, const Options& options) {
    // Qt's own event loop, as the Debian build of QtCore chooses it.
    QCoreApplication qapp(argc, argv);
    karstell::SystemClock clock;
    karstell::HeadlessUi ui(nullptr);
    karstell::ServerApp app(resolveDataDir(options), clock, ui);
    app.log().setEcho(stdout);
    useShippedTemplates(app);
    ui.setSink([&app](const QString& text) { app.log().LogLine(text); });
    karstell::HeadlessFrontend frontend(app);
    frontend.installSignalHandlers();
    const auto result = app.FormCreate(options.debugLevel);
    if (result != karstell::ServerApp::CreateResult::Ok) {
        app.log().FlushLog();
        return exitCodeFor(result);
    }
    // Without a window nobody would see a server that does not listen: it ends, and the
    // service manager reports it (and restarts it).
    QObject::connect(&app, &karstell::ServerApp::listenFailed, &qapp, [&app] {
        app.log().LogLine(QStringLiteral("Der Server wird beendet (Exitcode ") +
                          QString::number(karstell::ServerApp::kExitListenFailed) + QStringLiteral(")."));
        app.log().FlushLog();
        QCoreApplication::exit(karstell::ServerApp::kExitListenFailed);
    });
    app.FormActivate();
    return qapp.exec();
}

int runGui(int argc, char** argv, const Options& options) {
    QApplication qapp(argc, argv);
    qapp.setQuitOnLastWindowClosed(false);
    karstell::SystemClock clock;
    karstell::QtOperatorUi ui;
    karstell::ServerApp app(resolveDataDir(options), clock, ui);
    useShippedTemplates(app);
    ui.setLog(&app.log());
    const auto result = app.FormCreate(options.debugLevel);
    if (result != karstell::ServerApp::CreateResult::Ok) {
        app.log().FlushLog();
        return exitCodeFor(result);
    }
    karstell::TFo_KarstellTCPserver window(app);
    ui.setParentWidget(&window);
    // The operating system's close request (SIGTERM/SIGINT) goes the same way as "Beenden".
    karstell::HeadlessFrontend osSignals(app);
    osSignals.setCloseHandler([&window] { window.requestClose(); });
    osSignals.installSignalHandlers();
    window.start();
    return qapp.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing the server creates is for other users: the diaries, logs and user files stay
    // within the server's user and group.
    ::umask(027);
    Options options;
    const int code = parseArguments(argc, argv, options);
    if (code >= 0) return code;
    if (!options.headless && !displayAvailable()) {
        std::fputs("karstellserver: no display found, running headless\n", stderr);
        options.headless = true;
    }
    return options.headless ? runHeadless(argc, argv, options) : runGui(argc, argv, options);
}
