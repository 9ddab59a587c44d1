/*
 * Runs the real server binary as a child process for end-to-end tests. start() writes
 * karstellserver.ini from the built-in keys and those the test set, launches the server headless,
 * waits for its ready line and takes the port from its output. All output, stdout and stderr
 * merged, is split into lines by collect(); lines(), waitForLine() and countLines() search those
 * lines. stop() sends SIGTERM, sends it once more after the server logs its shutdown count, and
 * kills the process when the time runs out.
 */
#include "support/server_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <algorithm>
#include <csignal>

namespace karstell::test {

// Returns 0 when listening fails. Otherwise it returns the port the system picked, closed again so
// the caller can use it.
std::uint16_t findFreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::AnyIPv4, 0)) return 0;
    const std::uint16_t port = probe.serverPort();
    probe.close();
    return port;
}

ServerProcess::ServerProcess(QString dataDir) : dataDir_(std::move(dataDir)) {
    // Merged channels put the server's error output into the same lines that the tests search.
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

ServerProcess::~ServerProcess() { stop(5000); }

// Returns false if the ini cannot be written, the process does not start, the ready line does not
// come in time, or no port is known.
bool ServerProcess::start(int timeoutMs) {
    // The server takes a port of the system's choosing (unless the test names one) and names
    // it in its log.
    port_ = requestedPort_;
    // Sections in order of first appearance; the test's own keys join the built-in ones.
    QList<QPair<QString, QStringList>> sections{
        {QStringLiteral("TCP/IP"), {QStringLiteral("Port=") + QString::number(port_)}},
        {QStringLiteral("Programm"), {QStringLiteral("Datacheck=0")}}};
    // Each entry is {section, key, value} from setIniValue(). A known section gets the key
    // appended; a new section is added at the end. For example, Programm/Wetter/3 yields
    // "[Programm]", "Datacheck=0", "Wetter=3". Repeated keys are written repeatedly.
    for (const QStringList& v : iniValues_) {
        auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.first == v[0]; });
        if (it == sections.end()) it = sections.insert(sections.end(), {v[0], {}});
        it->second << v[1] + '=' + v[2];
    }
    QByteArray ini;
    for (const auto& [name, keys] : sections) {
        ini += "[" + name.toUtf8() + "]\r\n";
        for (const QString& key : keys) ini += key.toUtf8() + "\r\n";
    }
    // The raw lines come after all sections, so they land in the last section unless they begin
    // one of their own.
    for (const QString& line : extraIni_) ini += line.toUtf8() + "\r\n";
    QFile file(dataDir_ + "/karstellserver.ini");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ini) != ini.size()) return false;
    file.close();

    QStringList args{QStringLiteral("--headless")};
    if (passDataDir_) args << QStringLiteral("--data-dir") << dataDir_;
    process_.start(program_.isEmpty() ? QStringLiteral(KARSTELL_SERVER_BIN) : program_, args);
    if (!process_.waitForStarted(timeoutMs)) return false;
    if (!waitForLine(QStringLiteral("Karstell wartet ..."), timeoutMs)) return false;
    static const QString kPortLine = QStringLiteral("TCP/IP-Port : ");
    // Every port line is read and the last one wins. For example, "TCP/IP-Port : 40123" sets
    // 40123.
    for (const QString& line : lines()) {
        const qsizetype at = line.indexOf(kPortLine);
        if (at >= 0) port_ = static_cast<std::uint16_t>(line.mid(at + kPortLine.size()).trimmed().toUInt());
    }
    // Fails when no port was requested and the log named none.
    return port_ != 0;
}

// The first change starts from the system environment, so the child keeps every other variable.
void ServerProcess::setEnvironment(const QString& name, const QString& value) {
    QProcessEnvironment env = process_.processEnvironment();
    if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    process_.setProcessEnvironment(env);
}

// Reads the VmRSS line of /proc/<pid>/status, for example "VmRSS:   12345 kB" gives 12345. Returns
// -1 when the file cannot be opened, the line is absent or the number does not parse.
qint64 ServerProcess::residentKiB() const {
    QFile status(QStringLiteral("/proc/") + QString::number(pid()) + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        bool ok = false;
        const qint64 kib = line.mid(6).trimmed().split(' ').first().toLongLong(&ok);
        return ok ? kib : -1;
    }
    return -1;
}

void ServerProcess::setIniValue(const QString& section, const QString& key, const QString& value) {
    iniValues_.append(QStringList{section, key, value});
}

// Does nothing once the process has ended.
void ServerProcess::signal(int signalNumber) {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), signalNumber);
}

// The output is collected in both branches, so lines() holds everything the server printed before
// it ended.
bool ServerProcess::waitForExit(int timeoutMs) {
    if (process_.state() == QProcess::NotRunning) {
        collect();
        return true;
    }
    const bool ended = process_.waitForFinished(timeoutMs);
    collect();
    return ended;
}

// Returns true at once when nothing runs. Only lines logged after the first SIGTERM count as the
// shutdown line. On timeout the process is killed and the result is false.
bool ServerProcess::stop(int timeoutMs) {
    if (process_.state() == QProcess::NotRunning) return true;
    const int from = static_cast<int>(lines().size());
    signal(SIGTERM);
    QElapsedTimer timer;
    timer.start();
    bool secondSent = false;
    while (timer.elapsed() < timeoutMs) {
        if (process_.waitForFinished(100)) {
            collect();
            return true;
        }
        collect();
        if (!secondSent) {
            for (qsizetype i = from; i < lines_.size(); ++i) {
                if (lines_.at(i).contains(QStringLiteral("Sekunden beendet."))) {
                    signal(SIGTERM);
                    secondSent = true;
                    break;
                }
            }
        }
    }
    process_.kill();
    process_.waitForFinished(2000);
    return false;
}

// partial_ keeps a tail without its newline until the rest arrives. A last line that never ends
// with a newline never appears in lines_.
void ServerProcess::collect() {
    partial_ += process_.readAll();
    qsizetype nl = 0;
    while ((nl = partial_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(partial_.left(nl));
        partial_.remove(0, nl + 1);
    }
}

// The zero-timeout wait lets output already sent be read without blocking.
const QStringList& ServerProcess::lines() {
    if (process_.state() != QProcess::NotRunning) process_.waitForReadyRead(0);
    collect();
    return lines_;
}

// Searches only from index `from`, so an earlier match of the fragment is ignored. After the
// timeout or the process's end, one last collect catches output that arrived meanwhile. Each wait
// is at most 100 ms.
bool ServerProcess::waitForLine(const QString& fragment, int timeoutMs, int from) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        collect();
        for (qsizetype i = from; i < lines_.size(); ++i) {
            if (lines_.at(i).contains(fragment)) return true;
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || process_.state() == QProcess::NotRunning) {
            collect();
            for (qsizetype i = from; i < lines_.size(); ++i) {
                if (lines_.at(i).contains(fragment)) return true;
            }
            return false;
        }
        process_.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 100)));
    }
}

// Counts every collected line since the start that contains the fragment, not only new ones.
int ServerProcess::countLines(const QString& fragment) {
    int n = 0;
    for (const QString& line : lines()) {
        if (line.contains(fragment)) ++n;
    }
    return n;
}

}  // namespace karstell::test
