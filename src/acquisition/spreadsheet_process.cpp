// The server's side of the spreadsheet reader: opens the file with the regular-file checks,
// starts karstell-sheet on it without a shell and reads its framed answer with a bound on
// its size and its time, letting the server's events through meanwhile.
#include "acquisition/spreadsheet_frame.h"
#include "acquisition/spreadsheet_reader.h"
#include "base/regular_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace karstell {
namespace {

// Longest single poll wait, in milliseconds, so whileWaiting runs about this often even when the
// child is silent.
constexpr int kSliceMs = 50;

// Owns one POSIX descriptor and closes it when destroyed or reset. It cannot be copied, so only
// one owner can close it.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Empty when there is no QCoreApplication; readSpreadsheet then reports the program as missing
// instead of running a path relative to nothing.
QString defaultProgram() {
    if (QCoreApplication::instance() == nullptr) return QString();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/karstell-sheet");
}

// German text for a waitpid status, used in the error. For example, a child killed by SIGKILL
// gives "beendet durch Signal 9 (abgebrochen)".
QString exitText(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        QString text = QStringLiteral("beendet durch Signal %1").arg(sig);
        if (sig == SIGXCPU) text += QStringLiteral(" (Rechenzeit überschritten)");
        if (sig == SIGKILL) text += QStringLiteral(" (abgebrochen)");
        return text;
    }
    if (WIFEXITED(status)) return QStringLiteral("Exit-Status %1").arg(WEXITSTATUS(status));
    return QStringLiteral("Status %1").arg(status);
}

// Waits for the child until the deadline, then kills it. The wait status.
int reap(pid_t pid, const QElapsedTimer& clock, int timeoutMs, bool& killed) {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return status;
        if (r == 0 && clock.elapsed() >= timeoutMs) {
            killed = true;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        ::usleep(2000);
    }
}

}  // namespace

// Opens the file here and hands the child only the open descriptor as its standard input, so the
// child reads the very file that was checked. Every failure before the spawn returns a plain error
// with damaged unset. Only failures after the spawn mark the result damaged.
SpreadsheetRead readSpreadsheet(const QString& path, int maxRows, int maxColumns, const SpreadsheetProcess& process) {
    SpreadsheetRead out;
    FileStatus status = FileStatus::Missing;
    qint64 size = 0;
    // FileStatus and size are filled by openRegularFile. A negative descriptor means refused, and
    // status tells why.
    Descriptor file(openRegularFile(path, kMaxSpreadsheetFileSize, LinkRule::WithinDirectory, status, size));
    if (file.get() < 0) {
        out.error = status == FileStatus::TooLarge
                        ? QStringLiteral("Datei ist größer als %1 Bytes").arg(kMaxSpreadsheetFileSize)
                        : fileStatusText(status);
        return out;
    }
    const QString program = process.program.isEmpty() ? defaultProgram() : process.program;
    if (program.isEmpty() || !isExecutableRegularFile(program)) {
        out.error = QStringLiteral("Programm zum Lesen der Tabelle fehlt: ") + program;
        return out;
    }

    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        out.error = QStringLiteral("Keine Verbindung zum Programm (%1)").arg(errno);
        return out;
    }
    Descriptor answer(fds[0]);
    Descriptor childEnd(fds[1]);
    ::fcntl(answer.get(), F_SETFL, ::fcntl(answer.get(), F_GETFL) | O_NONBLOCK);

    // Without a shell: the program with an argument list and an empty environment; its
    // standard input is the file, its standard output the pipe, its standard error ours.
    const QByteArray programName = QFile::encodeName(program);
    std::vector<std::string> arguments{programName.toStdString()};
    for (const QString& a : process.extraArguments) arguments.push_back(QFile::encodeName(a).toStdString());
    // Negative bounds are passed as 0, so the child never receives a negative number.
    for (const std::string& a : {std::string("--rows"), std::to_string(std::max(maxRows, 0)), std::string("--columns"),
                                 std::to_string(std::max(maxColumns, 0))})
        arguments.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // An empty environment: nothing from the server's environment reaches the child.
    char* envp[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, file.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childEnd.get(), STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and every signal at its default action, whatever
    // the server had blocked or ignored. This is also why a write to a pipe with no reader ends
    // the child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, programName.constData(), &actions, &attributes, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's copies of the write end and of the file must be closed. Otherwise read never
    // returns 0 when the child exits, and the loop would only stop at the timeout.
    childEnd.reset();
    file.reset();
    if (spawned != 0) {
        out.error = QStringLiteral("Programm zum Lesen der Tabelle nicht startbar (%1)").arg(spawned);
        return out;
    }

    QElapsedTimer clock;
    clock.start();
    QByteArray frame;
    QString failure;
    bool killed = false;
    for (;;) {
        // The deadline counts from just after the spawn and includes the time spent in
        // whileWaiting.
        const qint64 left = process.timeoutMs - clock.elapsed();
        if (left <= 0) {
            failure = QStringLiteral("keine Antwort nach %1 ms").arg(process.timeoutMs);
            killed = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{answer.get(), POLLIN, 0};
        // Waits at most the smaller of the time left and kSliceMs. For example, with 30 ms left it
        // waits 30 ms, not 50.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left, kSliceMs)));
        if (ready > 0) {
            char buffer[65536];
            const ssize_t n = ::read(answer.get(), buffer, sizeof buffer);
            // End of file: every writer has closed its end, normally because the child exited.
            if (n == 0) break;
            if (n > 0) {
                // The check is made before appending, so the frame never grows past
                // maxAnswerBytes.
                if (frame.size() + n > process.maxAnswerBytes) {
                    failure = QStringLiteral("Antwort größer als %1 Bytes").arg(process.maxAnswerBytes);
                    killed = true;
                    ::kill(pid, SIGKILL);
                    break;
                }
                frame.append(buffer, n);
                continue;
            }
            // EAGAIN and EINTR are retried on the next pass. Any other read error ends the child.
            if (errno != EAGAIN && errno != EINTR) {
                failure = QStringLiteral("Lesefehler %1").arg(errno);
                killed = true;
                ::kill(pid, SIGKILL);
                break;
            }
        }
        if (process.whileWaiting) process.whileWaiting();
    }
    // The read end is closed before reaping, so a child still writing gets a write error rather
    // than blocking until reap's deadline.
    answer.reset();
    // Grants one second beyond timeoutMs, counted on the same clock, for the child to exit after
    // its end of file.
    const int waitStatus = reap(pid, clock, process.timeoutMs + 1000, killed);

    // A frame is accepted only from a child that exited with status 0 and was not killed, even if
    // the bytes would decode.
    const bool exitedCleanly = !killed && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
    if (failure.isEmpty() && exitedCleanly && decodeSpreadsheetFrame(frame, maxRows, maxColumns, out)) return out;
    // Starts over from an empty result, so nothing a failed decode wrote into out survives next to
    // damaged.
    out = SpreadsheetRead();
    out.damaged = true;
    if (failure.isEmpty() && exitedCleanly) failure = QStringLiteral("Antwort unvollständig");
    out.error = QStringLiteral("Tabelle beschädigt oder zu groß: karstell-sheet ") + exitText(waitStatus) +
                (failure.isEmpty() ? QString() : QStringLiteral(", ") + failure);
    return out;
}

}  // namespace karstell
