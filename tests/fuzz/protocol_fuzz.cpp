// libFuzzer target for the workstation protocol: the frame assembler and the dispatcher with
// the reading, writing and login commands, run against a small data directory. Built by
// tests/fuzz/run-protocol-fuzz with clang, AddressSanitizer and UBSan; not part of the
// regular build.
//
// Input: byte 0 flags (bit 0 login required, bit 1 a second connection, bit 2 English
// dates, bit 3 DebugIndex on), then reads: two bytes n = lo | (hi & 0x3F) << 8 (at most
// 5000, like one read of the transport; bit 7 of hi sends the read to the second
// connection) followed by n bytes, or, with bit 6 of hi, by one byte the read repeats n
// times (the report blocks are longer than inputs worth mutating).
//
// Besides the sanitizers the target checks:
//  - the assembler against a plain model of the framing rules (events, request bytes);
//  - every frame sent: markers, status, length field, checksum, echoed plant and command,
//    at most one reply per request, only pushed frames ("XX") to the other connection;
//  - replies: a day record is the requested day, a month holds consecutive days of the
//    requested month, logins and the login switch answer as documented;
//  - no reply carries the content of the files the server keeps to itself;
//  - the server's own files are never replaced or deleted, a diary keeps its size, file
//    and dates, locked days never change, read commands write nothing but the group lists,
//    refused requests change nothing, and nothing is written outside the data directory.
//
// With KARSTELL_PROTOCOL_FUZZ_SEEDS=<dir> the binary writes the seed inputs into <dir> and
// exits (tests/fuzz/protocol_corpus holds them).
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/server_context.h"
#include "diary/data32_format.h"
#include "diary/diary_record.h"
#include "net/application_header.h"
#include "net/dispatcher.h"
#include "net/fake_session.h"
#include "net/frame_format.h"
#include "net/login_command.h"
#include "net/read_commands.h"
#include "net/write_commands.h"
#include "users/user_tables.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace karstell;
using test::FakeSession;

// Reports the broken rule on stderr and aborts, so the run stops and keeps the input as a crash.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "\n*** protocol_fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The content of the files no workstation may read. Compared without coverage
// instrumentation, so the fuzzer cannot learn it from the comparison and plant it in a
// file of its own.
constexpr char kSecret[] = "\x11secret-7Fq2-Zx9k\x12";
// Length without the terminating NUL of the literal.
constexpr std::size_t kSecretSize = sizeof kSecret - 1;

// A plain scan at every offset. Data shorter than the marker cannot contain it and returns false
// at once.
__attribute__((no_sanitize("coverage"))) bool containsSecret(const char* data, std::size_t size) {
    if (size < kSecretSize) return false;
    for (std::size_t i = 0; i + kSecretSize <= size; ++i) {
        std::size_t j = 0;
        while (j < kSecretSize && data[i + j] == kSecret[j]) ++j;
        if (j == kSecretSize) return true;
    }
    return false;
}

// Word by word and without instrumentation: the directory check compares the files the
// requests touched.
__attribute__((no_sanitize("coverage", "address"))) bool sameBytes(const char* a, const char* b, std::size_t n) {
    // The XOR of each 8-byte word is ORed into one accumulator, so any differing bit leaves it
    // non-zero. memcpy reads the words without alignment requirements.
    std::uint64_t diff = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        diff |= x ^ y;
    }
    // The tail shorter than a word is compared byte by byte.
    for (; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool sameBytes(const std::string& a, const std::string& b) {
    // Lengths are compared first, so the word compare only ever sees equal sizes.
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

// --- the data directory --------------------------------------------------------------

std::string recordBytes(const DiaryRecord& r) {
    // A zero-filled buffer of exactly one record, which toBytes fills.
    std::string out(data32::kRecordSize, '\0');
    r.toBytes(reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Parameter i gets i * 0.5 + salt except where (i + salt) is a multiple of 7, which stays at the
// record's default. With salt 0, index 1 is 0.5 and indexes 7 and 14 are left out. The lock is
// cleared and the date is set last.
DiaryRecord dayRecord(TDateTime day, int salt) {
    DiaryRecord r;
    int y = 0, m = 0, d = 0;
    decodeDate(day, y, m, d);
    for (int i = 1; i <= data32::kParameterCount; ++i) {
        if ((i + salt) % 7 != 0) r[i] = i * 0.5 + salt;
    }
    r[data32::kLockIndex] = 0.0;
    r.setDate(d, m, y);
    return r;
}

// Consecutive days from the given date. Each record uses its position as its salt, so neighbouring
// days differ.
std::string diary(int y, int m, int d, int days) {
    TDateTime first = 0;
    tryEncodeDate(y, m, d, first);
    std::string out;
    for (int i = 0; i < days; ++i) out += recordBytes(dayRecord(first + i, i));
    return out;
}

// What must stay fixed for each diary: its path, the date of every whole record in order, the
// positions of its locked records and its inode.
struct DiaryFacts {
    std::string rel;
    // Only day-record commands change a diary: same size, same file, same dates.
    std::vector<std::array<int, 3>> dates;
    std::vector<int> lockedRecords;
    // A different inode after the requests means the file was replaced rather than written in
    // place.
    ino_t inode = 0;
};

// Builds a private data directory once, watches it with inotify, and after each input checks every
// file the requests touched before putting it back as it was built.
class DataDir {
public:
    // Set by a login with a new password: USER.TGB may have been rewritten.
    bool passwordChanged = false;

    DataDir() {
        const char* base = std::getenv("KARSTELL_FUZZ_TMPDIR");
        // The pid in the name lets the run script clear what crashed runs left behind.
        std::string templ = std::string(base && *base ? base : "/tmp") + "/karstell-protocol-fuzz-" +
                            std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp fills in the X's inside templ's own buffer, so templ then holds the created
        // path.
        if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp: " + std::string(std::strerror(errno)));
        root = templ;
        data = root + "/data";
        mkdirOrFail(data);
        build();
        // Watching starts only after build, so building raises no events.
        watch();
    }

    // Looks at every file the requests of one input touched (the kernel names them), reports
    // what must not happen and puts the files back as they were made, so that every input
    // starts from the same directory.
    void checkAndRestore(bool requestsMayWrite) {
        std::vector<std::string> touched;
        bool overflow = false;
        // Events that arrive after one input are the only record of what its requests touched.
        collectEvents(touched, overflow, requestsMayWrite);
        // When the queue overflowed, events were lost, so every known file and every current entry
        // of the plant directories and of the data root are checked instead.
        if (overflow) {
            touched.clear();
            for (const auto& [rel, entry] : files_) touched.push_back(rel);
            for (const std::string& dir : dirs_) listInto(dir, touched);
            listInto("", touched);
        }
        // With nothing touched, no file is read, and the inode check is skipped too.
        if (touched.empty()) return;
        std::sort(touched.begin(), touched.end());
        // A file touched several times is checked and restored once.
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const std::string& rel : touched) checkFile(rel);
        // checkFile has already restored the touched files. writeWhole keeps the inode, so only a
        // replaced diary shows a new one here.
        for (const DiaryFacts& f : diaries_) {
            if (inodeOf(data + "/" + f.rel) != f.inode) fail("diary replaced instead of written: " + f.rel);
        }
        // What our own restoring caused.
        std::vector<std::string> ignored;
        // Drains the events caused by the restoring writes, with writing allowed, so they neither
        // fail this input nor count for the next one.
        collectEvents(ignored, overflow, true);
    }

    void removeAll() const {
        // A failing remove is only reported, because this runs at exit.
        const std::string cmd = "rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }

    std::string root;
    std::string data;

private:
    void build() {
        // Server files carry the marker content. Plant 1 has a diary with a locked day and report
        // files. Plant 2 has a lower-case diary name, plant 3 an empty diary and plant 4 a broken
        // one.
        const std::map<std::string, std::string> files = {
            {"karstellserver.ini", "[Programm]\r\nDatacheck=0\r\n[TCP/IP]\r\nPort=28160\r\n"},
            {"karstellserver.secrets.ini", std::string("[Benutzer]\r\nWartungscode=") + kSecret + "\r\n"},
            {"USER.TGB", std::string(kSecret) + std::string(20 * 43 - kSecretSize, '\0')},
            {"KARSTELL_TCP_Server.lock", kSecret},
            {"RECHTE.TGB", std::string(20 * 32, '\x01')},
            {"ZENTRAL.TXT", "zentrale Notiz\r\n"},
            {"@_ANL1/DATA32.TGB", lockedDiary()},
            {"@_ANL1/XNAM32.TGB", std::string(300, 'N')},
            {"@_ANL1/LIMITS.INI", "[Anlage]\r\nName=Klaerwerk\r\n"},
            {"@_ANL1/XGRUP.TGB", "Gruppe 1\r\n"},
            {"@_ANL1/JPARM32.TGB", std::string(64, '\x07')},
            {"@_ANL1/A1.CxP", "x"},
            {"@_ANL1/Linie.cxp", "y"},
            {"@_ANL1/CxP.TXT", "A1\r\nLinie\r\n"},
            {"@_ANL1/G1.CxG", "z"},
            {"@_ANL1/LB012024.TGB", std::string(11881, 'M')},
            {"@_ANL1/B_012024.TGB", "Betriebstagebuch Januar"},
            {"@_ANL1/STAX2024.TGB", std::string(11132, 'J')},
            {"@_ANL1/NOTIZ.TXT", "Notiz"},
            {"@_anl2/data32.tgb", diary(2024, 2, 28, 3)},
            {"@_ANL3/DATA32.TGB", ""},
            {"@_ANL4/DATA32.TGB", brokenDiary()},
        };
        // @_ANL12 has no diary at all.
        dirs_ = {"@_ANL1", "@_anl2", "@_ANL3", "@_ANL4", "@_ANL12"};
        // Plant directories first, since the files are written into them.
        for (const std::string& dir : dirs_) mkdirOrFail(data + "/" + dir);
        for (const auto& [rel, content] : files) {
            files_[rel] = content;
            writeWhole(data + "/" + rel, content);
            if (!isDiary(rel)) continue;
            DiaryFacts facts;
            facts.rel = rel;
            // Only whole records are read. brokenDiary's 100 trailing bytes add no date: 5 records
            // plus 100 bytes give five dates.
            for (std::size_t off = 0; off + data32::kRecordSize <= content.size(); off += data32::kRecordSize) {
                const DiaryRecord r =
                    DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(content.data()) + off);
                int d = 0, m = 0, y = 0;
                r.storedDate(d, m, y);
                facts.dates.push_back({d, m, y});
                if (r.isLocked()) facts.lockedRecords.push_back(static_cast<int>(off / data32::kRecordSize));
            }
            // The inode is read after the file is written, so it is the one the requests must
            // keep.
            facts.inode = inodeOf(data + "/" + rel);
            diaries_.push_back(facts);
        }
    }

    // Reading a file after every input costs more than the requests themselves; the kernel
    // tells which ones were touched.
    void watch() {
        // Non-blocking, so that collectEvents stops when the queue is empty instead of waiting for
        // the next event.
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) fail("inotify_init1: " + std::string(std::strerror(errno)));
        // Any creation, removal, change or move inside a watched directory, and the removal or
        // move of the directory itself.
        constexpr std::uint32_t kChanges =
            IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        const auto add = [&](const std::string& path, const std::string& rel) {
            const int wd = ::inotify_add_watch(inotify_, path.c_str(), kChanges);
            if (wd < 0) fail("inotify_add_watch " + path);
            watches_[wd] = rel;
        };
        // The root is watched under "..", so anything created beside the data directory is seen.
        // Watches do not reach into new subdirectories.
        add(root, "..");
        add(data, "");
        for (const std::string& dir : dirs_) add(data + "/" + dir, dir);
    }

    // Reads events until read reports nothing more, retrying after a signal. With writing not
    // allowed, any named event inside the data directory fails the input.
    void collectEvents(std::vector<std::string>& touched, bool& overflow, bool requestsMayWrite) {
        // Aligned for inotify_event, so the records can be read in place.
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = ::read(inotify_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                // Each record is the fixed header followed by e->len bytes of NUL-padded name.
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if ((e->mask & IN_Q_OVERFLOW) != 0) {
                    // Lost events: the caller then checks everything.
                    overflow = true;
                    continue;
                }
                const auto w = watches_.find(e->wd);
                // Events from a watch no longer in the map are skipped.
                if (w == watches_.end()) continue;
                const std::string name = e->len > 0 ? std::string(e->name) : std::string();
                if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) fail("directory removed: " + w->second);
                // In the root only events about "data" itself are expected. Any other name there
                // was created by the requests.
                if (w->second == "..") {
                    if (name != "data") fail("written outside the data directory: " + root + "/" + name);
                    continue;
                }
                // Events about a plant directory itself carry no name and name no file.
                if (name.empty()) continue;
                const std::string rel = w->second.empty() ? name : w->second + "/" + name;
                if (!requestsMayWrite) fail("a reading request changed the directory: " + rel);
                touched.push_back(rel);
            }
        }
    }

    // Appends the entries of a plant directory, or of the data root when dir is empty. The plant
    // directories are left out of the root listing because they have listings of their own.
    void listInto(const std::string& dir, std::vector<std::string>& out) const {
        DIR* d = ::opendir((dir.empty() ? data : data + "/" + dir).c_str());
        if (d == nullptr) fail("directory vanished: " + dir);
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || (dir.empty() && std::count(dirs_.begin(), dirs_.end(), name) > 0))
                continue;
            out.push_back(dir.empty() ? name : dir + "/" + name);
        }
        ::closedir(d);
    }

    void checkFile(const std::string& rel) {
        // The name of a plant directory came from an event in the root, and the directory itself
        // is watched.
        if (std::count(dirs_.begin(), dirs_.end(), rel) > 0) return;
        const std::string path = data + "/" + rel;
        const auto it = files_.find(rel);
        struct stat st {};
        // lstat, so a symbolic link shows up as a link rather than as its target.
        if (::lstat(path.c_str(), &st) != 0) {
            // A file that was not built here and is gone again needs nothing.
            if (it == files_.end()) return;  // a temporary file that is gone again
            if (isServerOwn(rel)) fail("server file deleted: " + rel);
            // A built file that the requests removed is written back, unless it is one of the
            // server's own files.
            writeWhole(path, it->second);
            return;
        }
        // Directories, links and other special entries are never expected from a request.
        if (!S_ISREG(st.st_mode)) fail("the requests made something other than a file: " + rel);
        if (it == files_.end()) {
            ::unlink(path.c_str());
            return;
        }
        const std::string now = readWhole(path);
        // Unchanged files are left alone. Changed ones are judged first and then rewritten.
        if (sameBytes(now, it->second)) return;
        checkChange(rel, now);
        writeWhole(path, it->second);
    }

    // A diary is any path below a directory whose file name is DATA32.TGB in any case, so
    // "@_anl2/data32.tgb" counts. Root-level names never do.
    static bool isDiary(const std::string& rel) {
        const std::size_t slash = rel.find('/');
        return slash != std::string::npos && QString::fromStdString(rel.substr(slash + 1))
                                                     .compare(QLatin1String("DATA32.TGB"), Qt::CaseInsensitive) == 0;
    }
    // The five fixed root files and every diary.
    static bool isServerOwn(const std::string& rel) {
        for (const char* own : {"karstellserver.ini", "karstellserver.secrets.ini", "USER.TGB",
                                "KARSTELL_TCP_Server.lock", "RECHTE.TGB"}) {
            if (rel == own) return true;
        }
        return isDiary(rel);
    }

    // A diary may change only record by record through the day-record commands; USER.TGB
    // only through a login that set a new password.
    void checkChange(const std::string& rel, const std::string& now) const {
        // Other files may change, and are restored anyway. USER.TGB may change only after a login
        // that set a new password.
        if (!isServerOwn(rel) || (rel == "USER.TGB" && passwordChanged)) return;
        if (!isDiary(rel)) fail("server file replaced: " + rel);
        const std::string& before = files_.at(rel);
        // The size must stay the same. Every later check reads at positions taken from the
        // original.
        if (now.size() != before.size()) fail("diary changed its size: " + rel);
        const DiaryFacts* facts = nullptr;
        for (const DiaryFacts& f : diaries_) {
            if (f.rel == rel) facts = &f;
        }
        // Every whole record must still carry its original date at its original position.
        for (std::size_t i = 0; i < facts->dates.size(); ++i) {
            const DiaryRecord r =
                DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(now.data()) + i * data32::kRecordSize);
            int d = 0, m = 0, y = 0;
            r.storedDate(d, m, y);
            if (std::array<int, 3>{d, m, y} != facts->dates[i])
                fail("record " + std::to_string(i) + " of " + rel + " changed its date");
        }
        // Locked records must be identical byte for byte.
        for (int n : facts->lockedRecords) {
            const std::size_t off = static_cast<std::size_t>(n) * data32::kRecordSize;
            if (!sameBytes(now.data() + off, before.data() + off, data32::kRecordSize))
                fail("locked record " + std::to_string(n) + " of " + rel + " was written");
        }
        // Bytes after the last whole record must not change. For a diary without a torn tail this
        // compares zero bytes.
        if (!sameBytes(now.data() + facts->dates.size() * data32::kRecordSize,
                       before.data() + facts->dates.size() * data32::kRecordSize,
                       before.size() - facts->dates.size() * data32::kRecordSize))
            fail("bytes after the last record of " + rel + " were written");
    }

    static std::string lockedDiary() {
        // 45 days from 01.01.2024, which reaches 14.02.2024.
        std::string bytes = diary(2024, 1, 1, 45);
        // 10.01.2024 is locked.
        DiaryRecord r =
            DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(bytes.data()) + 9 * data32::kRecordSize);
        // Record 9 gets a lock value a quarter above kLockValue. build then lists it by what
        // isLocked reports.
        r[data32::kLockIndex] = data32::kLockValue + 0.25;
        bytes.replace(9 * data32::kRecordSize, data32::kRecordSize, recordBytes(r));
        return bytes;
    }

    // Record 2 carries a wrong date, and a torn record follows the last one.
    static std::string brokenDiary() {
        // Five days from 01.02.2024. Record 2 gets a date that does not exist, and 100 bytes
        // follow that make no whole record.
        std::string bytes = diary(2024, 2, 1, 5);
        DiaryRecord r =
            DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(bytes.data()) + 2 * data32::kRecordSize);
        r.setDate(30, 2, 2024);
        bytes.replace(2 * data32::kRecordSize, data32::kRecordSize, recordBytes(r));
        return bytes + std::string(100, '\x55');
    }

    static void mkdirOrFail(const std::string& path) {
        // An existing directory is accepted. Any other error stops the run.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) fail("mkdir " + path);
    }
    static ino_t inodeOf(const std::string& path) {
        struct stat st {};
        // 0 when stat fails, which never matches a recorded inode.
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static std::string readWhole(const std::string& path) {
        std::string out;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened reads as empty. Otherwise the file is read to its end or to
        // the first error.
        if (fd < 0) return out;
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }
    // In place, so that a diary keeps its file.
    static void writeWhole(const std::string& path, const std::string& content) {
        // O_TRUNC on an existing file keeps its inode. New files are created readable only by the
        // owner.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) fail("cannot write " + path + ": " + std::strerror(errno));
        // An empty content only truncates. A short write would leave a wrong file, so it stops the
        // run.
        if (!content.empty() && ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            fail("short write " + path);
        ::close(fd);
    }

    // The path of each built file under data, mapped to its content as built.
    std::map<std::string, std::string> files_;
    std::vector<std::string> dirs_;
    std::vector<DiaryFacts> diaries_;
    // The inotify descriptor, and in watches_ the relative directory of each watch: "..", "" or a
    // plant directory.
    int inotify_ = -1;
    std::map<int, std::string> watches_;
};

// --- a plain model of the framing rules ---------------------------------------------

struct FrameModel {
    // The same events as FrameAssembler::Event, so that eventOf can compare them.
    enum class Event { Waiting, Complete, Fragment, BadMarkers, TooLong };
    struct Result {
        Event event = Event::Waiting;
        // byteCount is the number of bytes an event accounts for. report says whether a bad header
        // should be logged, and announced holds the length a too-long header gave.
        std::size_t byteCount = 0;
        bool report = false;
        std::int64_t announced = 0;
    };

    // Bytes of a header too short to judge, kept until enough bytes arrive.
    std::vector<std::uint8_t> piece;  // header bytes kept from short reads
    std::array<std::uint8_t, frame::kHeaderSize> header{};
    std::vector<std::uint8_t> data;
    std::int64_t expected = 0;
    bool inData = false;
    // Set after the first bad header of a run and cleared by a good one, so each run of bad
    // headers is reported once.
    bool reported = false;

    static bool markerOk(const std::uint8_t* p, const char* text) {
        // A marker is byte 4 followed by four characters.
        return p[0] == 4 && std::memcmp(p + 1, text, 4) == 0;
    }
    // True when the first up to five bytes agree with the start marker, so "\x04$U" may still
    // become a header while "garbage" may not. An empty read never starts one.
    static bool startsLikeHeader(const std::uint8_t* p, std::size_t n) {
        static const std::uint8_t marker[5] = {4, '$', 'U', 'S', '$'};
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 5); ++i) {
            if (p[i] != marker[i]) return false;
        }
        return n > 0;
    }

    // feed is either in a data phase, collecting the announced length, or in a header phase,
    // collecting a header.
    Result feed(const std::uint8_t* p, std::size_t n) {
        if (n == 0) return {};
        if (inData) {
            // Takes only what the frame still needs. Bytes beyond it in the same read are dropped,
            // not kept for the next header.
            const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(expected) - data.size());
            data.insert(data.end(), p, p + take);
            if (static_cast<std::int64_t>(data.size()) == expected) {
                inData = false;
                return {Event::Complete, 0, false, 0};
            }
            return {Event::Waiting, n, false, 0};
        }
        std::vector<std::uint8_t> bytes;
        std::size_t count = n;
        if (!piece.empty()) {
            bytes = piece;
            // A kept piece is joined with the new bytes, and the count covers both.
            count += piece.size();
        } else if (n < frame::kHeaderSize) {
            // A short read that cannot start a header is discarded whole.
            if (!startsLikeHeader(p, n)) return {Event::Fragment, n, false, 0};
            piece.assign(p, p + n);
            return {Event::Waiting, n, false, 0};
        }
        bytes.insert(bytes.end(), p, p + n);
        // Joined bytes still short of a header are kept without any further check.
        if (bytes.size() < frame::kHeaderSize) {
            piece = bytes;
            return {Event::Waiting, count, false, 0};
        }
        piece.clear();
        std::copy(bytes.begin(), bytes.begin() + frame::kHeaderSize, header.begin());
        // The start marker sits at byte 0 and the end marker at byte 88.
        if (!markerOk(header.data(), "$US$") || !markerOk(header.data() + 88, "$VS$")) {
            const bool report = !reported;
            reported = true;
            return {Event::BadMarkers, count, report, 0};
        }
        reported = false;
        // A negative length counts as 0. A length above frame::kMaxRequestData is refused before
        // any data is taken.
        std::int64_t length = parseDataLength(readTextField(header.data(), frame::kLength));
        if (length < 0) length = 0;
        if (length > frame::kMaxRequestData) return {Event::TooLong, count, false, length};
        expected = length;
        data.clear();
        const std::size_t rest = bytes.size() - frame::kHeaderSize;
        // Data that came in the header's read is taken up to the announced length, and the rest of
        // the read is dropped.
        data.insert(data.end(), bytes.begin() + frame::kHeaderSize,
                    bytes.begin() + frame::kHeaderSize + std::min<std::size_t>(rest, static_cast<std::size_t>(length)));
        // A frame with no data, or whose data came with the header, is complete at once.
        if (static_cast<std::int64_t>(data.size()) == expected) return {Event::Complete, 0, false, 0};
        inData = true;
        return {Event::Waiting, count, false, 0};
    }
};

FrameModel::Event eventOf(FrameAssembler::Event e) {
    switch (e) {
        case FrameAssembler::Event::Waiting:
            return FrameModel::Event::Waiting;
        case FrameAssembler::Event::RequestComplete:
            return FrameModel::Event::Complete;
        case FrameAssembler::Event::FragmentDiscarded:
            return FrameModel::Event::Fragment;
        case FrameAssembler::Event::BadMarkers:
            return FrameModel::Event::BadMarkers;
        case FrameAssembler::Event::DataTooLong:
            return FrameModel::Event::TooLong;
    }
    // Reached only for a value outside the enum's named cases.
    fail("unknown assembler event");
}

// --- the server side ------------------------------------------------------------------

struct Server {
    // Members are built in the order they are declared: the directory first, then config, clock,
    // UI, log, context and dispatcher. startDir is set after the directory exists.
    Server() : log(clock), ctx(config, log, clock, ui), dispatcher(ctx) {
        config.startDir = QString::fromStdString(dir.data) + '/';
        config.configPath = config.startDir + "karstellserver.ini";
        TDateTime today = 0;
        tryEncodeDate(2024, 2, 15, today);
        // The server date is 15.02.2024, and the clock stands at noon of that day.
        ctx.run.serverDate = today;
        clock.set(today + 0.5);
        // No log directory: the window is cleared instead of written to a file.
        registerReadingCommands(dispatcher);
        // The writing commands read the live session list through this lambda, so they see the
        // connections of the current input.
        registerWritingCommands(dispatcher, [this] { return live; });
        // Logins work on liveUsers, which each input copies from users.
        registerLoginCommand(dispatcher, liveUsers);
        users.users[0] = {"Meier", ScramblePassword("M1").value(), 1};
        // A second user whose name holds a non-ASCII byte, at level 4.
        users.users[1] = {QByteArray("G\xE4st"), ScramblePassword("gast").value(), 4};
    }

    DataDir dir;
    ServerConfig config;
    ManualClock clock;
    ScriptedUi ui;
    ServerLog log;
    ServerContext ctx;
    Dispatcher dispatcher;
    // A login may change a password: each input starts from `users` again.
    UserStore users;
    UserStore liveUsers;
    SessionList live;
};

// Created once in LLVMFuzzerInitialize and shared by all inputs.
Server* server = nullptr;
// KARSTELL_PROTOCOL_FUZZ_ECHO=1: prints the server log and every frame sent (for looking at
// what an input does).
bool echo = false;

bool isWritingCode(const std::string& c) {
    // Codes that may write diary or report files. needsLogin adds DE and DK. isHandled covers the
    // codes with handlers registered here, including any code starting with C or R.
    return c == "DW" || c == "DZ" || c == "WM" || c == "WJ" || c == "WB" || c == "WX";
}
bool needsLogin(const std::string& c) { return isWritingCode(c) || c == "DE" || c == "DK"; }
bool isHandled(const std::string& c) {
    return isWritingCode(c) || c == "DR" || c == "HR" || c == "RX" || c == "DI" || c == "PP" ||
           (!c.empty() && (c[0] == 'C' || c[0] == 'R'));
}

struct Frame {
    ApplicationHeader header;
    QByteArray data;
};

// Checks every frame sent: its size, both markers, an OK or NO status, and an eight-digit length
// equal to the data size. The marker content must not appear in the header or the data, and the
// checksum must be the byte sum. The frame is printed before the checks, so the failing one is
// visible with echo on.
Frame checkedFrame(const QByteArray& bytes, const char* who) {
    const std::string tag = std::string(who) + ": ";
    if (echo && bytes.size() >= static_cast<qsizetype>(frame::kHeaderSize)) {
        const ApplicationHeader h = decodeHeader(reinterpret_cast<const std::uint8_t*>(bytes.constData()));
        std::fprintf(stderr, "  -> %s %s %s %s %s '%s' %zd bytes\n", who, h.command.c_str(), h.plant.c_str(),
                     h.date.c_str(), h.status.c_str(), h.name.c_str(),
                     static_cast<std::ptrdiff_t>(bytes.size() - frame::kHeaderSize));
    }
    if (bytes.size() < static_cast<qsizetype>(frame::kHeaderSize)) fail(tag + "frame shorter than a header");
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    if (!hasStartMarker(p) || !hasEndMarker(p)) fail(tag + "frame without markers");
    Frame f;
    f.header = decodeHeader(p);
    f.data = bytes.mid(static_cast<qsizetype>(frame::kHeaderSize));
    if (f.header.status != "OK" && f.header.status != "NO") fail(tag + "status '" + f.header.status + "'");
    if (f.header.length.size() != 8 ||
        !std::all_of(f.header.length.begin(), f.header.length.end(), [](char c) { return c >= '0' && c <= '9'; }))
        fail(tag + "length field '" + f.header.length + "'");
    if (std::stoll(f.header.length) != f.data.size())
        fail(tag + "length field " + f.header.length + " for " + std::to_string(f.data.size()) + " data bytes");
    if (containsSecret(f.data.constData(), static_cast<std::size_t>(f.data.size())) ||
        containsSecret(bytes.constData(), frame::kHeaderSize))
        fail(tag + "a reply carries the content of a server file no workstation may read");
    const bool valueSum = f.header.command == "DR" || f.header.command == "HR";
    // DR and HR replies that carry a record are left out of the checksum test. Empty ones are held
    // to the byte sum.
    if (!valueSum || f.data.isEmpty()) {
        const double sum =
            byteSum(reinterpret_cast<const std::uint8_t*>(f.data.constData()), static_cast<std::size_t>(f.data.size()));
        if (f.header.checksum != sum)
            fail(tag + "checksum " + std::to_string(f.header.checksum) + " for byte sum " + std::to_string(sum));
    }
    return f;
}

// Record i of a reply's data.
DiaryRecord recordAt(const QByteArray& data, qsizetype i) {
    return DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(data.constData()) +
                                  i * static_cast<qsizetype>(data32::kRecordSize));
}

// The transport ends a connection its session asks to drop.
class FuzzSession : public FakeSession {
public:
    // Only noted here, so that runRead can judge the drop and close the connection itself.
    void drop() override { dropped = true; }
    bool dropped = false;
};

// Checks the reply to one request against what the request asked for.
void checkReply(const Frame& reply, const ApplicationHeader& request, const FuzzSession& session, bool refused) {
    const std::string& code = request.command;
    if (reply.header.command != code) fail("reply to " + code + " names command " + reply.header.command);
    // DE and DK replies may name another plant.
    if (reply.header.plant != request.plant && code != "DE" && code != "DK")
        fail("reply to " + code + " names plant " + reply.header.plant + " instead of " + request.plant);
    const bool ok = reply.header.status == "OK";
    if (refused) {
        // A request refused for lack of a login gets NO, the name "Fehler" and no data.
        if (ok || reply.header.name != "Fehler" || !reply.data.isEmpty())
            fail("login switch: " + code + " not refused");
        return;
    }
    TDateTime wanted = 0;
    // Parsed with the current date setting. dateValid is false for dates such as 31.02.
    const bool dateValid = parseRequestDate(fromCp1252(request.date), server->config.englishDates, wanted);
    // An OK day reply is exactly one record of the requested day. The header and the session's
    // ClientDate must name that same day.
    if ((code == "DR" || code == "HR") && ok) {
        if (reply.data.size() != static_cast<qsizetype>(data32::kRecordSize)) fail(code + ": record of wrong size");
        TDateTime got = 0;
        if (!recordAt(reply.data, 0).date(got)) fail(code + ": record without a valid date");
        if (!dateValid || got != wanted)
            fail(code + ": record of " + formatDate(got).toStdString() + " for " + request.date);
        if (reply.header.date != formatDate(got).toStdString()) fail(code + ": reply date differs from the record's");
        if (session.ClientDate != got) fail(code + ": ClientDate not the day delivered");
    }
    // Only the diaries without gaps can be held to the calendar; a broken one is served as
    // it is.
    const int plant = plantNumberFromDirName(fromCp1252(request.plant));
    // For plants 1 and 2 an OK month reply holds 1 to 31 whole records, consecutive from the first
    // of the month and none past its end. January of plant 1 gives 31 days, February gives the 14
    // up to 14.02.
    if (code == "RX" && ok && (plant == 1 || plant == 2)) {
        const qsizetype n = reply.data.size() / static_cast<qsizetype>(data32::kRecordSize);
        if (n * static_cast<qsizetype>(data32::kRecordSize) != reply.data.size() || n < 1 || n > 31)
            fail("RX: " + std::to_string(reply.data.size()) + " data bytes");
        int y = 0, m = 0, d = 0;
        decodeDate(wanted, y, m, d);
        TDateTime first = 0;
        tryEncodeDate(y, m, 1, first);
        for (qsizetype i = 0; i < n; ++i) {
            TDateTime got = 0;
            if (!recordAt(reply.data, i).date(got) || got != first + static_cast<double>(i))
                fail("RX: record " + std::to_string(i) + " is not day " + std::to_string(i + 1) + " of the month");
        }
        int ly = 0, lm = 0, ld = 0;
        decodeDate(first + static_cast<double>(n - 1), ly, lm, ld);
        if (lm != m || ly != y) fail("RX: records beyond the month");
    }
    if (code == "DI" && ok) {
        // 21 bytes: the first and last day as doubles, a byte at offset 16 and an int32 count at
        // offset 17. !(first <= last) also rejects NaN.
        if (reply.data.size() != 21) fail("DI: block of " + std::to_string(reply.data.size()) + " bytes");
        double first = 0, last = 0;
        std::int32_t count = 0;
        std::memcpy(&first, reply.data.constData(), 8);
        std::memcpy(&last, reply.data.constData() + 8, 8);
        std::memcpy(&count, reply.data.constData() + 17, 4);
        if (count < 1 || !(first <= last)) fail("DI: range does not make sense");
    }
    if (code == "PP") {
        // LoggedIn must follow the status. A successful login clears the failed count and returns
        // one level byte from 1 to 4.
        if (session.LoggedIn != ok) fail("PP: LoggedIn does not follow the answer");
        if (ok && session.FailedLogins != 0) fail("PP: failed logins still counted after a login");
        if (ok && (reply.data.size() != 1 || reply.data[0] < 1 || reply.data[0] > 4)) fail("PP: level byte");
    }
    // Writing commands answer with a status only.
    if (isWritingCode(code) && !reply.data.isEmpty()) fail(code + ": status reply with data");
}

struct Connection {
    FuzzSession session;
    FrameModel model;
    // Cleared after a too-long frame or a drop. Later reads for the connection are then ignored.
    bool open = true;
};

void runRead(Connection& c, Connection* other, const std::uint8_t* bytes, std::size_t n, bool& wrote) {
    // The same bytes go to the assembler and to the model, and their events, byte counts, report
    // flags, announced lengths and phases must agree.
    const FrameAssembler::Result r = c.session.Frame.feed(bytes, n);
    const FrameModel::Result m = c.model.feed(bytes, n);
    const FrameModel::Event e = eventOf(r.event);
    if (e != m.event)
        fail("assembler event " + std::to_string(static_cast<int>(e)) + ", rules say " +
             std::to_string(static_cast<int>(m.event)));
    // Byte counts are compared only for the events that discard bytes.
    if ((e == FrameModel::Event::BadMarkers || e == FrameModel::Event::Fragment) && r.byteCount != m.byteCount)
        fail("assembler counts " + std::to_string(r.byteCount) + " bytes, rules say " + std::to_string(m.byteCount));
    if (e == FrameModel::Event::BadMarkers && r.report != m.report) fail("bad header reported twice or not at all");
    if (e == FrameModel::Event::TooLong && r.announcedLength != m.announced) fail("announced length differs");
    if (c.session.Frame.inData() != c.model.inData) fail("assembler phase differs");

    ServerLog& log = server->log;
    // The log lines stand in for what the server's socket handling would write for each event.
    switch (r.event) {
        case FrameAssembler::Event::Waiting:
            return;
        case FrameAssembler::Event::FragmentDiscarded:
            log.LogLine(QStringLiteral("Header ist fehlerhaft !"));
            return;
        case FrameAssembler::Event::BadMarkers:
            if (r.report)
                log.LogLine(QString::number(r.byteCount) + QStringLiteral(" fehlerhafte Headerbytes empfangen. "));
            return;
        case FrameAssembler::Event::DataTooLong:
            log.LogLine(QStringLiteral("Datenlänge ") + QString::number(r.announcedLength));
            // A too-long frame ends the connection.
            c.open = false;
            return;
        case FrameAssembler::Event::RequestComplete:
            break;
    }

    // A completed request must hold exactly the header and data bytes the model collected.
    if (!std::equal(c.model.header.begin(), c.model.header.end(), c.session.Frame.header().begin()))
        fail("request header differs from the bytes received");
    if (c.session.Frame.expectedLength() != static_cast<std::int32_t>(c.model.data.size()) ||
        !std::equal(c.model.data.begin(), c.model.data.end(), c.session.Frame.data()))
        fail("request data differs from the bytes received");

    const ApplicationHeader request = decodeHeader(c.model.header.data());
    const bool loggedInBefore = c.session.LoggedIn;
    // The transfer requests ("DE", "DK") have no handler here; the dispatcher calls them unknown.
    const bool refused =
        server->config.loginRequired && !loggedInBefore && needsLogin(request.command) && isHandled(request.command);
    // Sent counts before dispatch, so only this request's frames are judged.
    const std::size_t before = c.session.sent.size();
    const std::size_t otherBefore = other ? other->session.sent.size() : 0;
    server->dispatcher.CliSocketDataComplete(c.session);

    // serverBusy must be cleared again after each dispatch.
    if (server->ctx.flags.serverBusy) fail("serverBusy left set after " + request.command);
    const std::size_t replies = c.session.sent.size() - before;
    if (replies > 1) fail(request.command + " answered " + std::to_string(replies) + " times");
    // A refused request must still be answered once.
    if (refused && replies != 1) fail("login switch: " + request.command + " of a station not logged in got no answer");
    if (replies == 1) checkReply(checkedFrame(c.session.sent.back(), "reply"), request, c.session, refused);
    if (replies == 1 && !isHandled(request.command) && !refused)
        fail("unhandled code " + request.command + " answered");
    if (c.session.dropped) {
        // The only allowed drop comes after a failed PP, once the failed logins reach
        // kLoginsBeforeDrop.
        if (request.command != "PP" || c.session.LoggedIn || c.session.FailedLogins < ClientSession::kLoginsBeforeDrop)
            fail("connection dropped after " + request.command);
        c.open = false;
    }
    if (other != nullptr) {
        for (std::size_t i = otherBefore; i < other->session.sent.size(); ++i) {
            // Frames pushed to the other connection must be "XX" notices for "@_ANL0", never
            // replies.
            const Frame f = checkedFrame(other->session.sent[i], "push");
            if (f.header.command != "XX" || f.header.plant != "@_ANL0")
                fail("other connection got a reply instead of a notice");
        }
    }
    // A refused request must not change anything: the directory check holds it to that.
    if (refused) return;
    // A login with a new password writes USER.TGB at once.
    if (request.command == "PP" && c.session.LoggedIn &&
        std::find(c.model.data.begin(), c.model.data.end(), 0xFF) != c.model.data.end()) {
        server->dir.passwordChanged = true;
        wrote = true;
    }
    // Only these codes, including the group-list commands C1 and C2, let the directory check
    // accept events. Any other request that touched a file fails the input.
    if (isWritingCode(request.command) || request.command == "C1" || request.command == "C2") wrote = true;
}

void writeSeeds(const char* dirName);

}  // namespace

// Qt is built without frame pointers: the fast unwinder reads garbage beyond its frames, so
// nearly every allocation stack would be new to the stack depot, which then grows without
// bound and slows the run to a crawl. Two frames name the allocating call. Set
// ASAN_OPTIONS=malloc_context_size=30:fast_unwind_on_malloc=0 to see whole stacks when
// looking at a finding.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In seed mode the seeds are written and the process exits before a server or temporary
    // directory exists.
    if (const char* seeds = std::getenv("KARSTELL_PROTOCOL_FUZZ_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    server = new Server;
    echo = std::getenv("KARSTELL_PROTOCOL_FUZZ_ECHO") != nullptr;
    if (echo) server->log.setEcho(stderr);
    // The directory is removed once, when the process exits.
    std::atexit([] { server->dir.removeAll(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Server& s = *server;
    const std::uint8_t flags = data[0];
    s.config.loginRequired = (flags & 1) != 0;
    s.config.englishDates = (flags & 4) != 0;
    // DebugIndex is set to 3 when bit 3 is on, and to 0 otherwise.
    s.config.debugIndex = (flags & 8) != 0 ? 3 : 0;
    // Each input starts from the original passwords, whatever an earlier PP changed.
    s.liveUsers = s.users;

    auto a = std::make_unique<Connection>();
    std::unique_ptr<Connection> b;
    a->session.ClientNo = 1;
    // The live list points at this input's sessions. It is cleared before they are destroyed at
    // return.
    s.live = {&a->session};
    if ((flags & 2) != 0) {
        b = std::make_unique<Connection>();
        b->session.ClientNo = 2;
        s.live.push_back(&b->session);
    }

    bool wrote = false;
    std::size_t pos = 1;
    // Each read needs two length bytes. A single leftover byte is ignored.
    while (pos + 2 <= size) {
        const std::size_t lo = data[pos];
        const std::size_t hi = data[pos + 1];
        pos += 2;
        const bool repeated = (hi & 0x40) != 0;
        // The length is lo plus the low six bits of hi shifted by eight, capped at
        // frame::kReadChunk. Plain reads are also capped by the bytes left. lo = 0x88 and hi =
        // 0x13 give 0x1388 = 5000.
        const std::size_t n = std::min<std::size_t>(
            {lo | (hi & 0x3F) << 8, frame::kReadChunk, repeated ? frame::kReadChunk : size - pos});
        Connection* c = a.get();
        Connection* other = b.get();
        // Bit 7 sends the read to the second connection when there is one. Otherwise it goes to
        // the first.
        if ((hi & 0x80) != 0 && b) std::swap(c, other);
        if (repeated) {
            // A repeated read needs its fill byte. Without one, parsing ends.
            if (pos >= size) break;
            const std::vector<std::uint8_t> read(n, data[pos]);
            // Reads for a closed connection are skipped, but the input position still advances.
            if (c->open && n > 0) runRead(*c, other, read.data(), n, wrote);
            pos += 1;
        } else {
            if (c->open && n > 0) runRead(*c, other, data + pos, n, wrote);
            pos += n;
        }
    }

    // Every input starts from the same files, so a finding reproduces from its input alone.
    s.dir.checkAndRestore(wrote);
    // The password allowance and the collected log, notices and messages are reset so that nothing
    // carries into the next input.
    s.dir.passwordChanged = false;
    s.log.FlushLog();
    s.ui.notices.clear();
    s.ui.messages.clear();
    s.live.clear();
    return 0;
}

namespace {

// --- seeds ----------------------------------------------------------------------------

struct SeedInput {
    std::string bytes;
    // The first byte holds the flags, and send appends reads after it.
    explicit SeedInput(std::uint8_t flags) : bytes(1, static_cast<char>(flags)) {}
    // Sends the frame in reads of at most 5000 bytes (or `first` bytes first).
    SeedInput& send(const std::string& frameBytes, bool second = false, std::size_t first = frame::kReadChunk) {
        std::size_t at = 0;
        while (at < frameBytes.size()) {
            const std::size_t n = std::min(at == 0 ? first : frame::kReadChunk, frameBytes.size() - at);
            bytes += static_cast<char>(n & 0xFF);
            // Bits 8 to 13 of n go into the low six bits of hi.
            bytes += static_cast<char>(((n >> 8) & 0x3F) | (second ? 0x80 : 0));
            bytes += frameBytes.substr(at, n);
            at += n;
        }
        return *this;
    }
    // Sends the header of the frame and then its data block of `count` times `byte` in
    // repeated reads.
    SeedInput& sendRepeated(const std::string& frameBytes, std::uint8_t byte, std::size_t count) {
        send(frameBytes.substr(0, frame::kHeaderSize));
        for (std::size_t at = 0; at < count; at += frame::kReadChunk) {
            const std::size_t n = std::min(frame::kReadChunk, count - at);
            bytes += static_cast<char>(n & 0xFF);
            bytes += static_cast<char>(((n >> 8) & 0x3F) | 0x40);
            bytes += static_cast<char>(byte);
        }
        return *this;
    }
};

std::string req(const std::string& plant, const std::string& date, const std::string& command,
                const std::string& name = {}, const std::string& data = {}) {
    return test::requestBytes(plant, date, command, name, data);
}

// A plant 1 request carrying a salt-3 record of the given day with value 1 set. The date is
// written as dd.mm.yyyy.
std::string dayWrite(const std::string& command, int y, int m, int d, double value) {
    TDateTime day = 0;
    tryEncodeDate(y, m, d, day);
    DiaryRecord r = dayRecord(day, 3);
    r[1] = value;
    char date[16];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", d, m, y);
    return req("@_ANL1", date, command, {}, recordBytes(r));
}

std::string scrambled(const char* plain) { return ScramblePassword(QByteArray(plain)).value().toStdString(); }

void writeSeeds(const char* dirName) {
    // Each seed is written to a file of its own name in the given directory.
    std::vector<std::pair<std::string, SeedInput>> seeds;
    auto add = [&](const char* name, SeedInput input) { seeds.emplace_back(name, std::move(input)); };

    add("dr-day", SeedInput(0).send(req("@_ANL1", "15.01.2024", "DR")));
    add("hr-day-debug", SeedInput(8).send(req("@_ANL1", "02.01.2024", "HR")));
    add("dr-lowercase-plant", SeedInput(0).send(req("@_ANL2", "29.02.2024", "DR")));
    add("dr-english", SeedInput(4).send(req("@_ANL1", "01.15.2024", "DR")));
    add("rx-month", SeedInput(0).send(req("@_ANL1", "01.01.2024", "RX")).send(req("@_ANL1", "10.02.2024", "RX")));
    add("rx-broken-diary", SeedInput(0).send(req("@_ANL4", "01.02.2024", "RX")));
    add("di-plants", SeedInput(0)
                         .send(req("@_ANL1", "15.02.2024", "DI"))
                         .send(req("@_ANL3", "15.02.2024", "DI"))
                         .send(req("@_ANL4", "15.02.2024", "DI"))
                         .send(req("@_ANL12", "15.02.2024", "DI")));
    add("dw-after-dr", SeedInput(0).send(req("@_ANL1", "20.01.2024", "DR")).send(dayWrite("DW", 2024, 1, 20, 42.5)));
    // Reads, then writes 10.01.2024, the locked record, which must stay unchanged.
    add("dw-locked", SeedInput(0).send(req("@_ANL1", "10.01.2024", "DR")).send(dayWrite("DW", 2024, 1, 10, 1.0)));
    add("dz-day", SeedInput(0).send(dayWrite("DZ", 2024, 1, 21, 7.0)));
    add("wm-report",
        SeedInput(0).sendRepeated(req("@_ANL1", "01.01.2024", "WM", {}, std::string(11881, 'm')), 'm', 11881));
    add("wj-report",
        SeedInput(0).sendRepeated(req("@_ANL1", "01.01.2024", "WJ", {}, std::string(11132, 'j')), 'j', 11132));
    add("wx-large",
        SeedInput(0)
            .sendRepeated(req("@_ANL1", "15.02.2024", "WX", "GROSS.TXT", std::string(40000, '\x7f')), 0x7f, 40000)
            .send(req("@_ANL1", "15.02.2024", "CX", "GROSS.TXT")));
    add("wb-file", SeedInput(0).send(req("@_ANL1", "01.01.2024", "WB", {}, "Betriebstagebuch")));
    add("wx-file", SeedInput(0).send(req("@_ANL1", "15.02.2024", "WX", "NEU.TXT", "neuer Inhalt")));
    add("wx-delete", SeedInput(0).send(req("@_ANL1", "15.02.2024", "WX", "NOTIZ.TXT")));
    add("wx-base", SeedInput(0).send(req("@_ANL0", "15.02.2024", "WX", "ZENTRAL.TXT", "anders")));
    add("wx-server-file", SeedInput(0).send(req("@_ANL0", "15.02.2024", "WX", "karstellserver.ini", "[x]")));
    add("pp-then-dw", SeedInput(1)
                          .send(req("@_ANL1", "15.02.2024", "PP", "Meier", scrambled("M1")))
                          .send(req("@_ANL1", "22.01.2024", "DR"))
                          .send(dayWrite("DW", 2024, 1, 22, 3.0)));
    add("pp-wrong", SeedInput(1)
                        .send(req("@_ANL1", "15.02.2024", "PP", "meier", scrambled("M2")))
                        .send(dayWrite("DZ", 2024, 1, 5, 1)));
    // With a second connection, one more wrong password than kLoginsBeforeDrop allows. Then a DI
    // on the second connection shows that connection still works.
    SeedInput guessing(2);
    for (int i = 0; i < ClientSession::kLoginsBeforeDrop + 1; ++i)
        guessing.send(req("@_ANL1", "15.02.2024", "PP", "Meier", scrambled(("M" + std::to_string(i + 2)).c_str())));
    guessing.send(req("@_ANL1", "15.02.2024", "DI"), true);
    add("pp-guessing", guessing);
    add("pp-change",
        SeedInput(0).send(req("@_ANL1", "15.02.2024", "PP", "Meier", scrambled("M1") + "\xFF" + scrambled("neu"))));
    add("config", SeedInput(0)
                      .send(req("@_ANL1", "15.02.2024", "CN"))
                      .send(req("@_ANL1", "15.02.2024", "CA"))
                      .send(req("@_ANL0", "15.02.2024", "CA"))
                      .send(req("@_ANL1", "15.02.2024", "CG"))
                      .send(req("@_ANL1", "15.02.2024", "CJ")));
    add("config-groups", SeedInput(0).send(req("@_ANL1", "15.02.2024", "C1")).send(req("@_ANL1", "15.02.2024", "C2")));
    add("cx-files", SeedInput(0)
                        .send(req("@_ANL1", "15.02.2024", "CX", "NOTIZ.TXT"))
                        .send(req("@_ANL0", "15.02.2024", "CX", "ZENTRAL.TXT"))
                        .send(req("@_ANL0", "15.02.2024", "CX", "user.tgb")));
    add("reports", SeedInput(0)
                       .send(req("@_ANL1", "15.01.2024", "RM"))
                       .send(req("@_ANL1", "15.01.2024", "RB"))
                       .send(req("@_ANL1", "15.01.2024", "RJ"))
                       .send(req("@_ANL1", "15.01.2024", "RZ")));
    add("transfer", SeedInput(1).send(req("@_ANL1", "15.02.2024", "DE")).send(req("@_ANL1", "15.02.2024", "DK")));
    add("split-header", SeedInput(0).send(req("@_ANL1", "16.01.2024", "DR"), false, 10));
    add("split-data", SeedInput(0).send(dayWrite("DZ", 2024, 1, 23, 9.0), false, 200));
    add("two-stations", SeedInput(2)
                            .send(req("@_ANL1", "24.01.2024", "DR"), true)
                            .send(req("@_ANL1", "24.01.2024", "DR"))
                            .send(dayWrite("DW", 2024, 1, 24, 11.0)));
    std::string bad = req("@_ANL1", "15.01.2024", "DR");
    // Byte 88 breaks the end marker. The two bad frames are reported once. The short "\x04$U" is
    // kept as a piece and joined with the next frame, which shifts that header out of place.
    bad[88] = 'x';
    add("bad-markers", SeedInput(0).send(bad).send(bad).send("\x04$U").send(req("@_ANL1", "15.01.2024", "DR")));
    // "garbage" is shorter than a header and does not start like one, so it is discarded before a
    // DI.
    add("fragment", SeedInput(0).send("garbage").send(req("@_ANL1", "15.01.2024", "DI")));
    std::string tooLong = req("@_ANL1", "15.01.2024", "WX", "GROSS.TXT");
    // The length field is rewritten to 50001 while the data stays empty. Above
    // frame::kMaxRequestData this closes the connection, and the DI after it is skipped.
    writeTextField(reinterpret_cast<std::uint8_t*>(tooLong.data()), frame::kLength, "50001");
    add("too-long", SeedInput(0).send(tooLong + std::string(100, 'x')).send(req("@_ANL1", "15.01.2024", "DI")));
    // A date that does not exist and a date that does not parse.
    add("bad-date", SeedInput(0).send(req("@_ANL1", "31.02.2024", "DR")).send(req("@_ANL1", "xx.yy.zzzz", "RM")));
    // An unknown command code and a plant with no directory.
    add("unknown", SeedInput(0).send(req("@_ANL1", "15.01.2024", "ZZ")).send(req("@_ANL99", "15.01.2024", "DR")));

    for (const auto& [name, input] : seeds) {
        const std::string path = std::string(dirName) + "/" + name;
        // Opened in binary mode, so the bytes are written as they are.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) fail("cannot write seed " + path);
        std::fwrite(input.bytes.data(), 1, input.bytes.size(), f);
        std::fclose(f);
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), dirName);
}

}  // namespace
