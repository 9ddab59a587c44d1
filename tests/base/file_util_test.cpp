/*
 * Tests the file helpers against a temporary directory: which names count as plain file names, how
 * plant directory names and file paths are built and parsed back, and the copy, rename,
 * make-directory, regular-file-read and atomic-write primitives. Several cases plant pipes and
 * symbolic links to check that copies and whole-file writes replace a link with a regular file
 * rather than writing through it, and that a pipe is refused. AtomicFileWriter is driven through
 * open, write, temporaryPath and commit; a writer destroyed without commit leaves the old target
 * and no temporary file.
 */
#include "base/file_util.h"
#include "base/regular_file.h"
#include "base/server_config.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace karstell {
namespace {

// Rejected: empty and dot-only names, separators of either kind, a drive prefix, wildcard and
// shell-special characters, a trailing dot or space, and control characters including C1 ones such
// as U+0085. Accepted names may hold spaces, a leading dot and non-ASCII letters.
TEST(PlainFileName, OnlyNamesThatMeanTheSameFileEverywhere) {
    const struct {
        const char16_t* name;
        bool plain;
    } cases[] = {
        {u"NOTIZ.TXT", true}, {u"lb062024.tgb", true}, {u".versteckt", true}, {u"a b.txt", true}, {u"Größe.TXT", true},
        {u"", false},         {u".", false},           {u"..", false},        {u"...", false},    {u"../x", false},
        {u"a/b", false},      {u"a\\b", false},        {u"C:X.TXT", false},   {u"a*b", false},    {u"a?b", false},
        {u"a\"b", false},     {u"a<b", false},         {u"a>b", false},       {u"a|b", false},    {u"NAME.", false},
        {u"NAME ", false},    {u"A\r\nB", false},      {u"A\tB", false},      {u"A\x7F", false},  {u"A\u0085B", false},
        {u"A\x01", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(isPlainFileName(name), c.plain) << name.toStdString();
    }
}

// The plant file paths of the day reads, built in one piece, are the ones joined the usual way.
TEST(PlantPaths, FilePathOfAPlantIsTheJoinedPath) {
    // Bases with and without a trailing slash, an empty one and a relative one are tried, so
    // plantFilePath must match joinPath whatever separator the base ends with.
    for (const char* base : {"/var/lib/karstell/", "/var/lib/karstell", "", "daten/"}) {
        ServerConfig config;
        config.startDir = QString::fromLatin1(base);
        for (int plant : {0, 1, 9, 10, 42, 99}) {
            SCOPED_TRACE(std::string(base) + " " + std::to_string(plant));
            EXPECT_EQ(config.plantFilePath(plant, u"DATA32.TGB"), joinPath(config.plantDir(plant), "DATA32.TGB"));
            // Each plant number tried must survive being formatted as a directory name and parsed
            // back.
            EXPECT_EQ(plantNumberFromDirName(ServerConfig::plantDirName(plant)), plant);
        }
    }
    // A three-digit number, a leading zero, trailing characters or a missing "@_" prefix all give
    // -1; the prefix letters are matched without case, as the last check shows.
    for (const char* name : {"@_ANL", "@_ANL100", "@_ANL01", "@_ANL1x", "ANL1", "@_anl7x"}) {
        EXPECT_EQ(plantNumberFromDirName(QString::fromLatin1(name)), -1) << name;
    }
    EXPECT_EQ(plantNumberFromDirName("@_anl7"), 7);
}

class CopyFileTest : public ::testing::Test {
protected:
    // Builds a path inside the per-test temporary directory, which QTemporaryDir removes with its
    // contents when the fixture is destroyed.
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

TEST_F(CopyFileTest, CopiesReplacesOrKeepsTheTarget) {
    test::writeFile(path("a"), "abc");
    test::writeFile(path("b"), "old");
    // With keepExisting the existing target is reported and left untouched; without options the
    // same call overwrites it.
    EXPECT_EQ(copyFile(path("a"), path("b"), CopyOptions{.keepExisting = true}), CopyResult::TargetExists);
    EXPECT_EQ(test::readFile(path("b")), "old");
    EXPECT_EQ(copyFile(path("a"), path("b")), CopyResult::Copied);
    EXPECT_EQ(test::readFile(path("b")), "abc");
    EXPECT_EQ(copyFile(path("a"), path("c"), CopyOptions{.keepExisting = true}), CopyResult::Copied);
    EXPECT_EQ(test::readFile(path("c")), "abc");
    // A missing source and a target inside a missing directory both map to CannotOpen.
    EXPECT_EQ(copyFile(path("fehlt"), path("d")), CopyResult::CannotOpen);
    EXPECT_EQ(copyFile(path("a"), path("nicht/da")), CopyResult::CannotOpen);
    // Nothing is left behind but the files themselves.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(CopyFileTest, NeverReadsAPipeOrWritesThroughALink) {
    // A FIFO with no writer would block an ordinary open for reading; getting CannotOpen back
    // shows the copy refuses it instead of waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    EXPECT_EQ(copyFile(path("pipe"), path("x")), CopyResult::CannotOpen);
    test::writeFile(path("a"), "neu");
    test::writeFile(path("ziel"), "ziel");
    ASSERT_TRUE(QFile::link(path("ziel"), path("link")));
    // The copy replaces the link itself: afterwards the name is a regular file with the new
    // content, and the file the link pointed to keeps its own.
    EXPECT_EQ(copyFile(path("a"), path("link")), CopyResult::Copied);
    EXPECT_FALSE(QFileInfo(path("link")).isSymLink());
    EXPECT_EQ(test::readFile(path("link")), "neu");
    EXPECT_EQ(test::readFile(path("ziel")), "ziel");

    // The same for a whole-file write.
    ASSERT_TRUE(QFile::link(path("ziel"), path("link2")));
    ASSERT_TRUE(writeFileAtomic(path("link2"), "inhalt"));
    EXPECT_EQ(test::readFile(path("ziel")), "ziel");
    EXPECT_EQ(test::readFile(path("link2")), "inhalt");
    // The file written in place of the link carries no execute bit for anyone.
    EXPECT_EQ(QFile::permissions(path("link2")) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), 0);
}

TEST_F(CopyFileTest, RenameNeverReplacesAndMakeDirectoryCreatesOneLevel) {
    test::writeFile(path("a"), "a");
    test::writeFile(path("b"), "b");
    bool synced = true;
    // renameFile fails rather than replace an existing target, leaves both files as they were, and
    // clears the synced flag it was handed.
    EXPECT_FALSE(renameFile(path("a"), path("b"), &synced));
    EXPECT_FALSE(synced);
    EXPECT_EQ(test::readFile(path("a")), "a");
    EXPECT_EQ(test::readFile(path("b")), "b");
    // The synced pointer is optional.
    EXPECT_FALSE(renameFile(path("fehlt"), path("c")));

    ASSERT_TRUE(makeDirectory(path("sub")));
    EXPECT_TRUE(QFileInfo(path("sub")).isDir());
    // An existing directory counts as failure, and a missing parent is not created.
    EXPECT_FALSE(makeDirectory(path("sub")));
    EXPECT_FALSE(makeDirectory(path("nicht/da")));
    // Into another directory of the same file system: both are synced.
    EXPECT_TRUE(renameFile(path("a"), path("sub/a"), &synced));
    EXPECT_TRUE(synced);
    EXPECT_FALSE(QFileInfo::exists(path("a")));
    EXPECT_EQ(test::readFile(path("sub/a")), "a");
}

TEST_F(CopyFileTest, ReadRegularFileTakesOnlyWhatTheRulesAllow) {
    test::writeFile(path("a"), "abc");
    QDir().mkpath(path("sub"));
    // This file lies beside the temporary directory, outside it, so the "aussen" link can lead out
    // of the directory while "innen" names a sibling by relative path.
    test::writeFile(dir.path() + "/../ausserhalb-" + QFileInfo(dir.path()).fileName(), "x");
    ASSERT_TRUE(QFile::link("a", path("innen")));
    ASSERT_TRUE(QFile::link("../ausserhalb-" + QFileInfo(dir.path()).fileName(), path("aussen")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    const struct {
        const char* name;
        LinkRule links;
        qint64 max;
        FileStatus status;
    } cases[] = {
        {"a", LinkRule::Refuse, 3, FileStatus::Regular},
        {"a", LinkRule::Refuse, 2, FileStatus::TooLarge},
        {"fehlt", LinkRule::Refuse, 10, FileStatus::Missing},
        {"sub", LinkRule::WithinDirectory, 10, FileStatus::NotRegular},
        {"pipe", LinkRule::WithinDirectory, 10, FileStatus::NotRegular},
        {"innen", LinkRule::Refuse, 10, FileStatus::NotRegular},
        {"innen", LinkRule::WithinDirectory, 10, FileStatus::Regular},
        {"aussen", LinkRule::WithinDirectory, 10, FileStatus::LinkOutside},
    };
    // The max argument is an inclusive limit: the three-byte file passes with 3 and is TooLarge
    // with 2. Refuse rejects any link, even one to a file inside the directory, while
    // WithinDirectory follows only links that stay inside it.
    for (const auto& c : cases) {
        const RegularFileRead read = readRegularFile(path(c.name), c.max, c.links);
        EXPECT_EQ(read.status, c.status) << c.name << " " << c.max;
        if (c.status == FileStatus::Regular) {
            EXPECT_EQ(read.bytes, "abc") << c.name;
        }
    }
    // The outside file is not inside the temporary directory, so it is not removed with it.
    QFile::remove(dir.path() + "/../ausserhalb-" + QFileInfo(dir.path()).fileName());
}

TEST_F(CopyFileTest, AStreamedFileAppearsWholeOrNotAtAll) {
    const QString target = path("ziel.csv");
    test::writeFile(target, "alt");
    // Temporary files are named after the target with a ".~" suffix; any such name left once a
    // writer is gone is a leftover.
    const auto leftovers = [this] { return QDir(dir.path()).entryList({"ziel.csv.~*"}, QDir::Files | QDir::Hidden); };
    {
        // Destroyed at the closing brace without commit: the target keeps "alt" and the temporary
        // file disappears.
        AtomicFileWriter writer(target);
        ASSERT_TRUE(writer.open());
        EXPECT_TRUE(writer.write("ers"));
        EXPECT_TRUE(writer.write("ter Teil"));
        EXPECT_EQ(test::readFile(target), "alt");  // nothing in place before the commit
    }
    EXPECT_EQ(test::readFile(target), "alt");
    EXPECT_EQ(leftovers(), QStringList());

    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.write("neu"));
    // A library that writes the file by its name: its content is what is committed.
    test::writeFile(writer.temporaryPath(), "von der Bibliothek");
    QString error;
    ASSERT_TRUE(writer.commit(&error)) << error.toStdString();
    EXPECT_EQ(test::readFile(target), "von der Bibliothek");
    // The committed file has neither the owner's execute bit nor read access for others.
    EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ExeOwner | QFile::ReadOther), 0);
    EXPECT_EQ(leftovers(), QStringList());

    QDir().mkpath(path("verzeichnis"));
    // A target that is a directory makes open fail and fill in the error text.
    AtomicFileWriter onDirectory(path("verzeichnis"));
    EXPECT_FALSE(onDirectory.open(&error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace karstell
