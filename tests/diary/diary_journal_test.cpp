#include "diary/diary_journal.h"

#include "diary/diary_file.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::TestEnv;

QByteArray recordsBytes(const std::vector<DiaryRecord>& records) {
    QByteArray bytes(static_cast<qsizetype>(records.size() * data32::kRecordSize), '\0');
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].toBytes(reinterpret_cast<unsigned char*>(bytes.data()) + i * data32::kRecordSize);
    return bytes;
}

TEST(Crc32c, MatchesTheCastagnoliCheckValue) {
    EXPECT_EQ(crc32c("123456789", 9), 0xE3069283U);
    EXPECT_EQ(crc32c("", 0), 0U);
}

// A diary of plant 1 from 01.01.2024 over 100 days; day 10 (record 9) is changed.
class DiaryJournalTest : public ::testing::Test {
protected:
    DiaryJournalTest() {
        env.makePlantDir(1);
        path = env.config.plantDir(1) + "/DATA32.TGB";
        journal = env.config.plantDir(1) + "/DATA32.JNL";
        test::writeDiary(path, 2024, 1, 1, 100);
        before = test::readRecords(path);
    }

    // Changes day 10 through the normal write path, stopping where `stop` says.
    bool writeDay10(WriteStop stop, double value) {
        DiaryFile f(env.ctx);
        std::uint16_t n = 0;
        if (!f.openPlant("@_ANL1") || !f.SucheDaten(2024, 1, 10, n) || !f.Lesen(n)) return false;
        f.CurrentRecord[1] = value;
        f.CurrentRecord[249] = value;
        f.testStop = stop;
        return f.Schreiben(n);
    }
    // The next access of the diary, as after a restart.
    void reopen() {
        DiaryFile f(env.ctx);
        ASSERT_TRUE(f.openPlant("@_ANL1"));
    }
    // The next access, as after a restart; returns the lines it logged.
    QStringList reopenLogged() {
        // A line of its own, so that a line repeated after it is logged again.
        env.log.LogLine("-- restart " + QString::number(++restarts));
        const qsizetype from = env.log.history().size();
        reopen();
        return env.log.history().mid(from);
    }
    int restarts = 0;
    qint64 journalSize() const { return QFileInfo(journal).size(); }
    void damageJournalAt(qint64 offset) {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(offset));
        char c = 0;
        ASSERT_TRUE(file.getChar(&c));
        ASSERT_TRUE(file.seek(offset));
        ASSERT_TRUE(file.putChar(static_cast<char>(c ^ 0x10)));
    }

    TestEnv env;
    QString path;
    QString journal;
    std::vector<DiaryRecord> before;
};

TEST_F(DiaryJournalTest, WriteLeavesAnEmptyJournalAndTheRecordInPlace) {
    ASSERT_TRUE(writeDay10(WriteStop::None, 42.0));
    const auto after = test::readRecords(path);
    EXPECT_DOUBLE_EQ(after[9][1], 42.0);
    EXPECT_DOUBLE_EQ(after[9][2], before[9][2]);
    EXPECT_TRUE(QFileInfo::exists(journal));
    EXPECT_EQ(journalSize(), 0);
}

TEST_F(DiaryJournalTest, PowerLossDuringTheWriteIsRepairedFromTheJournalAtTheNextAccess) {
    for (const WriteStop stop : {WriteStop::AfterJournal, WriteStop::InRecord}) {
        SCOPED_TRACE(static_cast<int>(stop));
        test::writeRecords(path, before);
        EXPECT_FALSE(writeDay10(stop, 42.0));
        EXPECT_EQ(journalSize(), static_cast<qint64>(journal_format::kEntrySize));
        const auto torn = test::readRecords(path);
        if (stop == WriteStop::InRecord) {
            // Half new, half old: the date and the lock mark are still the old ones.
            EXPECT_DOUBLE_EQ(torn[9][1], 42.0);
            EXPECT_DOUBLE_EQ(torn[9][249], before[9][249]);
        }

        const QString replayed = "Tagebuch-Journal " + journal + " : 1 Datensätze nach " + path + " zurückgeschrieben.";
        const QStringList logged = reopenLogged();
        auto expected = before;
        expected[9][1] = 42.0;
        expected[9][249] = 42.0;
        // Every record whole: day 10 as written, all others as before.
        EXPECT_EQ(test::readFile(path), recordsBytes(expected));
        EXPECT_EQ(journalSize(), 0);
        EXPECT_EQ(logged.filter(replayed).size(), 1);
        EXPECT_EQ(logged.filter("verworfen").size(), 0);
    }
}

TEST_F(DiaryJournalTest, DamagedJournalEntryIsDiscardedAndTheOldRecordStaysWhole) {
    struct Case {
        const char* what;
        WriteStop stop;
        qint64 damageAt;  // -1: none
    };
    const Case cases[] = {
        {"entry written half", WriteStop::InJournalEntry, -1},
        {"bit flipped in the record", WriteStop::AfterJournal, 100},
        {"bit flipped in the record number", WriteStop::AfterJournal, 4},
        {"bit flipped in the checksum", WriteStop::AfterJournal, 2042},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeRecords(path, before);
        EXPECT_FALSE(writeDay10(c.stop, 42.0));
        if (c.damageAt >= 0) damageJournalAt(c.damageAt);
        ASSERT_GT(journalSize(), 0);
        const QString discarded =
            "Tagebuch-Journal " + journal + " : unvollständiger oder beschädigter Eintrag ab Byte 0 verworfen.";
        const QStringList logged = reopenLogged();
        EXPECT_EQ(test::readFile(path), recordsBytes(before));
        EXPECT_EQ(journalSize(), 0);
        EXPECT_EQ(logged.filter(discarded).size(), 1);
        EXPECT_EQ(logged.filter("zurückgeschrieben").size(), 0);
    }
}

TEST_F(DiaryJournalTest, JournalOfAReplacedDiaryIsNeverWrittenIntoIt) {
    EXPECT_FALSE(writeDay10(WriteStop::AfterJournal, 42.0));
    // The operator puts another diary in place (from 2023) before the server starts again.
    test::writeDiary(path, 2023, 1, 1, 100);
    const auto replaced = test::readRecords(path);
    reopen();
    EXPECT_DOUBLE_EQ(test::readRecords(path)[9][1], replaced[9][1]);
    EXPECT_TRUE(env.log.contains("beschädigter Eintrag ab Byte 0 verworfen."));
}

TEST_F(DiaryJournalTest, JournalOfADiaryStillOpenIsLeftToItsWriter) {
    DiaryFile writer(env.ctx);
    ASSERT_TRUE(writer.openPlant("@_ANL1"));
    DiaryRecord r = before[9];
    r[1] = 7.0;
    ASSERT_TRUE(writer.writeRecordUnchecked(9, r));
    EXPECT_EQ(journalSize(), static_cast<qint64>(journal_format::kEntrySize));
    reopen();  // a request that comes in between two days of a long run
    EXPECT_FALSE(env.log.contains("Tagebuch-Journal"));
    writer.close();
    EXPECT_EQ(journalSize(), 0);
    EXPECT_DOUBLE_EQ(test::readRecords(path)[9][1], 7.0);
}

TEST_F(DiaryJournalTest, EntriesOfAnotherOpenDiaryAreNeverDiscarded) {
    DiaryFile first(env.ctx);
    ASSERT_TRUE(first.openPlant("@_ANL1"));
    DiaryRecord r = before[9];
    r[1] = 7.0;
    ASSERT_TRUE(first.writeRecordUnchecked(9, r));
    {
        // A request in between writes another day and syncs: the first one's entry stays.
        DiaryFile second(env.ctx);
        ASSERT_TRUE(second.openPlant("@_ANL1"));
        DiaryRecord other = before[20];
        other[1] = 8.0;
        ASSERT_TRUE(second.writeRecordUnchecked(20, other));
        ASSERT_TRUE(second.sync());
        EXPECT_EQ(journalSize(), 2 * static_cast<qint64>(journal_format::kEntrySize));
    }
    // Neither empties a journal that holds the other's entries; the next open puts both back
    // in their order and empties it.
    first.close();
    EXPECT_EQ(journalSize(), 2 * static_cast<qint64>(journal_format::kEntrySize));
    reopen();
    EXPECT_EQ(journalSize(), 0);
    EXPECT_DOUBLE_EQ(test::readRecords(path)[9][1], 7.0);
    EXPECT_DOUBLE_EQ(test::readRecords(path)[20][1], 8.0);
}

// A diary that is a symbolic link is refused for reading, writing and recovery alike; its
// journal stays whole until the link is gone.
TEST_F(DiaryJournalTest, LinkedDiaryIsRefusedAndItsJournalKept) {
    EXPECT_FALSE(writeDay10(WriteStop::AfterJournal, 42.0));
    const QByteArray journalBytes = test::readFile(journal);
    ASSERT_EQ(journalBytes.size(), static_cast<qsizetype>(journal_format::kEntrySize));
    const QString elsewhere = env.makePlantDir(2) + "/DATA32.TGB";
    ASSERT_TRUE(QFile::rename(path, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, path));

    DiaryFile f(env.ctx);
    EXPECT_FALSE(f.openPlant("@_ANL1"));
    EXPECT_TRUE(env.log.contains("ist ein symbolischer Link und wird nicht benutzt !"));
    EXPECT_FALSE(f.openLogged(path, 0, false));
    EXPECT_FALSE(f.openForReading(1, path));
    EXPECT_EQ(test::readFile(journal), journalBytes);
    EXPECT_DOUBLE_EQ(test::readRecords(elsewhere)[9][1], before[9][1]);

    // The diary back in place: the entry is put back at the next open.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(elsewhere, path));
    reopen();
    EXPECT_EQ(journalSize(), 0);
    EXPECT_DOUBLE_EQ(test::readRecords(path)[9][1], 42.0);
}

TEST_F(DiaryJournalTest, FailedRecoveryKeepsTheDiaryFromBeingWritten) {
    EXPECT_FALSE(writeDay10(WriteStop::AfterJournal, 42.0));
    const QByteArray journalBytes = test::readFile(journal);
    // The diary cannot be opened for writing by the recovery (read-only file).
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    if (QFile(path).open(QIODevice::ReadWrite)) GTEST_SKIP() << "running with rights that ignore file modes";
    DiaryFile f(env.ctx);
    EXPECT_FALSE(f.openPlant("@_ANL1"));
    EXPECT_TRUE(env.log.contains("das Journal bleibt erhalten !"));
    EXPECT_TRUE(env.log.contains("wird nicht zum Schreiben geöffnet"));
    EXPECT_EQ(test::readFile(journal), journalBytes);
    // Reading goes on meanwhile.
    EXPECT_TRUE(f.openLogged(path, 0, false));
}

TEST_F(DiaryJournalTest, LongRunsKeepTheJournalBounded) {
    test::writeDiary(path, 2020, 1, 1, 1200);
    const auto records = test::readRecords(path);
    QByteArray bytes;
    for (std::size_t i = 0; i < 1100; ++i) {
        DiaryRecord r = records[i];
        r[3] = static_cast<double>(i);
        QByteArray one(static_cast<qsizetype>(data32::kRecordSize), '\0');
        r.toBytes(reinterpret_cast<unsigned char*>(one.data()));
        bytes += one;
    }
    DiaryFile f(env.ctx);
    ASSERT_TRUE(f.openPlant("@_ANL1"));
    ASSERT_TRUE(f.writeRaw(0, bytes));
    // Synced after the first 1000; the journal holds only what came after.
    EXPECT_EQ(journalSize(), 100 * static_cast<qint64>(journal_format::kEntrySize));
    // Records appended at the end are not journalled.
    ASSERT_TRUE(f.writeRaw(1200, bytes.left(static_cast<qsizetype>(data32::kRecordSize))));
    EXPECT_EQ(journalSize(), 100 * static_cast<qint64>(journal_format::kEntrySize));
    ASSERT_TRUE(f.sync());
    EXPECT_EQ(journalSize(), 0);
    f.close();
    EXPECT_DOUBLE_EQ(test::readRecords(path)[1099][3], 1099.0);
}

}  // namespace
}  // namespace karstell
