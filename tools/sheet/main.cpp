// karstell-sheet: reads the first sheet of the spreadsheet file open on its standard input
// and writes the cells as a framed table (acquisition/spreadsheet_frame.h) to its standard
// output. The server starts it for every spreadsheet import, so that a file that crashes
// or exhausts a parser ends this short-lived program and never the server.
//
//   karstell-sheet --rows N --columns M   < file   > frame
//
// Before it reads anything it closes every other descriptor it may have inherited and
// limits itself: address space, CPU time, open files, file size, no core file. Before it
// parses, a seccomp filter leaves it only the system calls a parser needs (reading,
// writing to its descriptors, memory, read-only opens, ending); every other call fails
// with EPERM, so a parser taken over by a file can neither start programs nor open
// connections nor write files. Exit 0 when a frame was written (also for a refused file);
// anything else, or a signal, tells the server that the file could not be read.
#include "acquisition/spreadsheet_frame.h"
#include "acquisition/spreadsheet_reader.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr rlim_t kAddressSpace = 512ull * 1024 * 1024;
constexpr rlim_t kCpuSeconds = 10;
constexpr rlim_t kOpenFiles = 16;

bool limit(int resource, rlim_t value) {
    const rlimit r{value, value};
    return ::setrlimit(resource, &r) == 0;
}

bool number(const char* text, int& out) {
    const std::string_view s(text);
    const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return res.ec == std::errc() && res.ptr == s.data() + s.size() && out >= 0 && out <= 100000;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The system calls the parsers need; the rest fail with EPERM (not a kill: a call the
// libraries make now and then, such as an ioctl on a descriptor, just fails).
bool confine() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) return false;
    bool ok = true;
    for (const int call : {SCMP_SYS(read),   SCMP_SYS(pread64),        SCMP_SYS(readv),         SCMP_SYS(write),
                           SCMP_SYS(writev), SCMP_SYS(lseek),          SCMP_SYS(fstat),         SCMP_SYS(newfstatat),
                           SCMP_SYS(statx),  SCMP_SYS(close),          SCMP_SYS(mmap),          SCMP_SYS(munmap),
                           SCMP_SYS(mremap), SCMP_SYS(mprotect),       SCMP_SYS(brk),           SCMP_SYS(madvise),
                           SCMP_SYS(futex),  SCMP_SYS(getrandom),      SCMP_SYS(clock_gettime), SCMP_SYS(gettid),
                           SCMP_SYS(getpid), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),  SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(tgkill), SCMP_SYS(exit),           SCMP_SYS(exit_group)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // Opens only for reading (libfreexl opens the file by its descriptor's name).
    for (const int call : {SCMP_SYS(openat), SCMP_SYS(open)}) {
        const unsigned flagsArgument = call == SCMP_SYS(openat) ? 2 : 1;
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                    SCMP_CMP(flagsArgument, SCMP_CMP_MASKED_EQ,
                                             static_cast<scmp_datum_t>(O_ACCMODE | O_CREAT | O_TRUNC), 0)) == 0;
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

int refuse(const QString& why) {
    karstell::SpreadsheetRead read;
    read.error = why;
    return writeAll(STDOUT_FILENO, karstell::encodeSpreadsheetFrame(read)) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    ::close_range(3, ~0u, 0);
    if (!limit(RLIMIT_AS, kAddressSpace) || !limit(RLIMIT_CPU, kCpuSeconds) || !limit(RLIMIT_NOFILE, kOpenFiles) ||
        !limit(RLIMIT_FSIZE, static_cast<rlim_t>(karstell::kMaxSpreadsheetFileSize) + 1) || !limit(RLIMIT_CORE, 0))
        return 4;
    int rows = -1, columns = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option(argv[i]);
        if (option == "--rows" && number(argv[i + 1], rows)) continue;
        if (option == "--columns" && number(argv[i + 1], columns)) continue;
        return 2;
    }
    if (rows < 0 || columns < 0 || argc % 2 != 1) return 2;

    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(QStringLiteral("keine reguläre Datei"));
    if (st.st_size > karstell::kMaxSpreadsheetFileSize)
        return refuse(QStringLiteral("Datei ist größer als %1 Bytes").arg(karstell::kMaxSpreadsheetFileSize));
    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(STDIN_FILENO, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return refuse(QStringLiteral("Lesefehler"));
        done += n;
    }
    // libfreexl opens by name: the descriptor's own name gives it the very same file.
    const QString xlsPath = ::access("/proc/self/fd/0", R_OK) == 0 ? QStringLiteral("/proc/self/fd/0") : QString();
    if (!confine()) return 5;
    const karstell::SpreadsheetRead read = karstell::parseSpreadsheet(bytes, rows, columns, xlsPath);
    bytes = QByteArray();
    return writeAll(STDOUT_FILENO, karstell::encodeSpreadsheetFrame(read)) ? 0 : 3;
}
