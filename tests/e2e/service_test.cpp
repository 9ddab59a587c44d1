// The server as an installation and a service manager run it: installed with
// `cmake --install` into a prefix of its own and started from there on an empty data
// directory; readiness and the stop reported over NOTIFY_SOCKET (systemd, Type=notify).
#include "plants/plant_directory.h"
#include "support/server_process.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace karstell {
namespace {

// The receiving end of NOTIFY_SOCKET, as systemd holds it: a datagram socket.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : path_(path) {
        // Close-on-exec keeps the descriptor out of the server process started later.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // sun_path needs room for the terminating zero, hence >=; on failure bound_ stays false,
        // and address was zeroed, so the copied path ends in a zero.
        if (fd_ < 0 || native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return;
        std::copy(native.begin(), native.end(), address.sun_path);
        // Binding creates the socket file at the path, where the server sends its datagrams.
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() {
        // Only the descriptor is closed; the socket file goes with the temporary directory.
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }
    // The next message, or nothing within the time.
    std::optional<QByteArray> receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        // poll gives 0 on timeout and -1 on error; both mean nothing arrived.
        if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        char buffer[4096];
        // Each recv takes one whole datagram; anything past 4096 bytes would be cut off.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return QByteArray(buffer, static_cast<qsizetype>(n));
    }

private:
    QString path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ServiceNotification, ReadyOnceListeningAndStoppingWhenTheCloseBegins) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/data"));
    NotifySocket notify(dir.path() + "/notify");
    ASSERT_TRUE(notify.bound());
    test::ServerProcess server(dir.path() + "/data");
    // The server finds the socket through this variable, as under systemd.
    server.setEnvironment("NOTIFY_SOCKET", dir.path() + "/notify");
    ASSERT_TRUE(server.start()) << server.lines().join('\n').toStdString();

    const auto ready = notify.receive(5000);
    ASSERT_TRUE(ready);
    // Readiness and the status come in one datagram, lines separated by '\n', and the status names
    // the port the system chose.
    EXPECT_EQ(ready->split('\n'), (QByteArrayList{"READY=1", "STATUS=Karstell wartet ... TCP/IP-Port " +
                                                                 QByteArray::number(server.port())}));
    // Nothing more while the server runs.
    EXPECT_FALSE(notify.receive(300));

    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.exitCode(), 0);
    // The stopping datagram waits in the socket's queue, so it can still be read after the server
    // has exited.
    const auto stopping = notify.receive(5000);
    ASSERT_TRUE(stopping);
    EXPECT_EQ(stopping->split('\n'), (QByteArrayList{"STOPPING=1", "STATUS=Programm wird beendet."}));
}

TEST(InstalledServer, StartsOnAnEmptyDataDirectoryWithTheInstalledTemplates) {
    QTemporaryDir root;
    const QString prefix = root.path() + "/usr";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // The install runs from the build directory into a prefix inside the temporary root.
    install.start(QStringLiteral(KARSTELL_CMAKE_COMMAND),
                  {"--install", QStringLiteral(KARSTELL_BUILD_DIR), "--prefix", prefix});
    // The install is given up to two minutes.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    for (const char* program :
         {"karstellserver", "karstell-admin", "karstell-client", "karstell-data", "karstell-sheet"}) {
        EXPECT_TRUE(QFileInfo(prefix + "/bin/" + program).isExecutable()) << program;
    }
    const QString share = prefix + "/share/karstell";
    for (const QString& name : templateFileNames()) {
        EXPECT_TRUE(QFileInfo(share + "/templates/" + name).isFile()) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(share + "/hilfe.ini").isFile());
    EXPECT_TRUE(QFileInfo(share + "/news-server5.csv").isFile());
    // The unit names the program where this installation put it.
    const QByteArray unit = test::readFile(prefix + "/lib/systemd/system/karstellserver.service");
    // ExecStart must name the program under this prefix, with the fixed data directory
    // /var/lib/karstell.
    EXPECT_TRUE(unit.contains("\nExecStart=" + QFile::encodeName(prefix) +
                              "/bin/karstellserver --headless --data-dir /var/lib/karstell\n"))
        << unit.toStdString();

    // Nothing beside the installed program: the templates come from share/karstell.
    QTemporaryDir data;
    test::ServerProcess server(data.path());
    server.setProgram(prefix + "/bin/karstellserver", true);
    ASSERT_TRUE(server.start()) << server.lines().join('\n').toStdString();
    // An empty data directory is filled from share/karstell/templates; "Keine Vorlagen" would mean
    // no templates were found.
    EXPECT_EQ(server.countLines("Keine Vorlagen"), 0);
    for (const char* name :
         {"XNAM32.TGB", "PNAM32.TGB", "LIMITS.INI", "@_ANL1/XNAM32.TGB", "@_ANL1/LIMITS.INI", "@_ANL1/DATA32.TGB"}) {
        EXPECT_TRUE(QFileInfo(data.path() + '/' + name).isFile()) << name;
    }
    // Plant 1's name file is a copy of the installed template.
    EXPECT_EQ(test::readFile(data.path() + "/@_ANL1/XNAM32.TGB"), test::readFile(share + "/templates/XNAM32.TGB"));
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.exitCode(), 0);
}

}  // namespace
}  // namespace karstell
