#include "base/read_handle_cache.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

// What a descriptor reads from its start.
std::string contents(int fd) {
    char buffer[64] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool descriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class ReadHandleCacheTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.path() + '/' + name; }
    QTemporaryDir dir;
    ReadHandleCache cache;
};

TEST_F(ReadHandleCacheTest, TheSameFileKeepsItsDescriptorAndItsSizeIsCheckedEachTime) {
    const QString file = path("DATA32.TGB");
    test::writeFile(file, "eins");
    ReadHandleCache::Handle* first = cache.acquire(1, file);
    ASSERT_NE(first, nullptr);
    const int fd = first->fd;
    first->note = 45292;
    first->noted = true;

    // Written in place (as the day records are): the same inode, read through the same
    // descriptor, and the size is the new one.
    test::writeFile(file, "zwei und mehr");
    ReadHandleCache::Handle* again = cache.acquire(1, file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fd, fd);
    EXPECT_EQ(again->size, 13);
    EXPECT_EQ(contents(again->fd), "zwei und mehr");
    EXPECT_TRUE(again->noted);
    EXPECT_EQ(cache.openCount(), 1);
}

// Whatever another program does to the name, the next acquire reads the file that is there
// now, never the old one, and the old descriptor is closed.
TEST_F(ReadHandleCacheTest, AReplacedOrRecreatedFileIsOpenedAfresh) {
    const QString file = path("DATA32.TGB");
    const struct {
        const char* what;
        std::function<void()> replace;
    } cases[] = {
        {"renamed over",
         [&] {
             test::writeFile(path("neu.tmp"), "neu");
             ASSERT_EQ(::rename(QFile::encodeName(path("neu.tmp")).constData(), QFile::encodeName(file).constData()),
                       0);
         }},
        {"deleted and created again",
         [&] {
             ASSERT_TRUE(QFile::remove(file));
             test::writeFile(file, "neu");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(file, "alt");
        ReadHandleCache::Handle* before = cache.acquire(3, file);
        ASSERT_NE(before, nullptr);
        const int oldFd = before->fd;
        before->noted = true;
        ASSERT_EQ(contents(oldFd), "alt");

        c.replace();
        ReadHandleCache::Handle* after = cache.acquire(3, file);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(contents(after->fd), "neu");
        EXPECT_FALSE(after->noted) << "a note about the old file was kept";
        EXPECT_EQ(cache.openCount(), 1);
        // The number may be reused by the new descriptor; then it must read the new file.
        if (after->fd != oldFd) {
            EXPECT_FALSE(descriptorOpen(oldFd));
        }
    }
}

TEST_F(ReadHandleCacheTest, ADeletedFileEmptiesTheSlot) {
    const QString file = path("DATA32.TGB");
    test::writeFile(file, "alt");
    ReadHandleCache::Handle* h = cache.acquire(2, file);
    ASSERT_NE(h, nullptr);
    const int fd = h->fd;
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(cache.acquire(2, file), nullptr);
    EXPECT_EQ(cache.openCount(), 0);
    EXPECT_FALSE(descriptorOpen(fd));
}

// The timer's sweep lets go of files replaced or deleted since their last read, and keeps
// the others.
TEST_F(ReadHandleCacheTest, TheSweepClosesWhatNoLongerIsThereOnly) {
    for (const char* name : {"1", "2", "3"}) test::writeFile(path(name), "alt");
    std::vector<int> fds;
    for (int slot = 1; slot <= 3; ++slot) {
        ReadHandleCache::Handle* h = cache.acquire(slot, path(QString::number(slot)));
        ASSERT_NE(h, nullptr);
        fds.push_back(h->fd);
    }
    test::writeFile(path("neu"), "neu");
    ASSERT_EQ(::rename(QFile::encodeName(path("neu")).constData(), QFile::encodeName(path("2")).constData()), 0);
    ASSERT_TRUE(QFile::remove(path("3")));
    test::writeFile(path("1"), "in place");

    EXPECT_EQ(cache.dropReplaced(), 2);
    EXPECT_EQ(cache.openCount(), 1);
    EXPECT_EQ(cache.pathOf(1), path("1"));
    EXPECT_TRUE(descriptorOpen(fds[0]));
    EXPECT_FALSE(descriptorOpen(fds[1]));
    EXPECT_FALSE(descriptorOpen(fds[2]));
    EXPECT_EQ(cache.dropReplaced(), 0);
}

TEST_F(ReadHandleCacheTest, OnlyRegularFilesAreOpenedAndNothingBlocks) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path("verzeichnis")));
    ASSERT_EQ(::symlink("fehlt", QFile::encodeName(path("verwaist")).constData()), 0);
    for (const char* name : {"pipe", "verzeichnis", "fehlt", "verwaist"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cache.acquire(1, path(name)), nullptr);
    }
    EXPECT_EQ(cache.openCount(), 0);
    EXPECT_EQ(cache.acquire(-1, path("x")), nullptr);
    EXPECT_EQ(cache.acquire(ReadHandleCache::kSlots, path("x")), nullptr);
}

// A name that is only tried (the exact spelling before the case-insensitive one) leaves the
// file the slot has open alone.
TEST_F(ReadHandleCacheTest, ANameThatIsOnlyTriedLeavesTheSlotAlone) {
    const QString found = path("data32.tgb");
    test::writeFile(found, "klein");
    ReadHandleCache::Handle* h = cache.acquire(4, found);
    ASSERT_NE(h, nullptr);
    const int fd = h->fd;
    EXPECT_EQ(cache.acquire(4, path("DATA32.TGB")), nullptr);
    EXPECT_EQ(cache.pathOf(4), found);
    ReadHandleCache::Handle* again = cache.acquire(4, found);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fd, fd);
}

TEST_F(ReadHandleCacheTest, OneDescriptorPerSlotAtMostAndDropAndClearCloseThem) {
    for (int slot = 1; slot <= 3; ++slot) test::writeFile(path(QString::number(slot)), "x");
    std::vector<int> fds;
    for (int round = 0; round < 3; ++round) {
        for (int slot = 1; slot <= 3; ++slot) {
            ReadHandleCache::Handle* h = cache.acquire(slot, path(QString::number(slot)));
            ASSERT_NE(h, nullptr);
            if (round == 0) fds.push_back(h->fd);
        }
    }
    EXPECT_EQ(cache.openCount(), 3);
    // Another file in a slot replaces the slot's descriptor.
    ASSERT_NE(cache.acquire(1, path("2")), nullptr);
    EXPECT_EQ(cache.openCount(), 3);

    cache.drop(2);
    EXPECT_EQ(cache.openCount(), 2);
    EXPECT_TRUE(cache.pathOf(2).isEmpty());
    cache.clear();
    EXPECT_EQ(cache.openCount(), 0);
    for (int fd : fds) EXPECT_FALSE(descriptorOpen(fd));
}

}  // namespace
}  // namespace karstell
