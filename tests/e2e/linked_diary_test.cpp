// A plant whose DATA32.TGB is a symbolic link (here to another plant's diary), with a valid
// journal entry beside it left by an unclean stop: the real server neither reads nor
// writes through the link, answers the write "NO", says why in the log and keeps the
// journal whole for the day the diary is back.
#include "diary/diary_journal.h"
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

namespace karstell {
namespace {

using client::Connection;

// One journal entry putting `record` at record number `n`.
QByteArray journalEntry(std::uint32_t n, const DiaryRecord& record) {
    using namespace journal_format;
    QByteArray entry(static_cast<qsizetype>(kEntrySize), '\0');
    auto* p = reinterpret_cast<unsigned char*>(entry.data());
    std::memcpy(p, kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i) p[kNumberOffset + i] = static_cast<unsigned char>(n >> (8 * i));
    p[kSequenceOffset] = 1;
    record.toBytes(p + kRecordOffset);
    const std::uint32_t crc = crc32c(p, kCrcOffset);
    for (int i = 0; i < 4; ++i) p[kCrcOffset + i] = static_cast<unsigned char>(crc >> (8 * i));
    return entry;
}

class LinkedDiaryE2E : public test::SharedServerTest<LinkedDiaryE2E> {
protected:
    static void SetUpTestSuite() {
        const QString base = makeDataDir();
        const QString one = test::makePlantDir(base, 1), two = test::makePlantDir(base, 2);
        test::writeDiary(two + "/DATA32.TGB", 2024, 1, 1, 120);
        ASSERT_TRUE(QFile::link(two + "/DATA32.TGB", one + "/DATA32.TGB"));
        // Record 100 from 01.01.2024 is 10.04.2024.
        DiaryRecord day = test::makeRecord(2024, 4, 10);
        day[1] = 4711.0;
        test::writeFile(one + "/DATA32.JNL", journalEntry(100, day));
        prepareServer().setIniValue("Multi", "Anlage2", "Nord");
        startServer();
    }
};

TEST_F(LinkedDiaryE2E, WritesAreRefusedAndTheJournalStays) {
    const QString base = dir_->path();
    const QByteArray journal = test::readFile(base + "/@_ANL1/DATA32.JNL");
    const QByteArray other = test::readFile(base + "/@_ANL2/DATA32.TGB");
    ASSERT_EQ(journal.size(), static_cast<qsizetype>(journal_format::kEntrySize));

    Connection c = connect();
    DiaryRecord day = test::makeRecord(2024, 4, 10);
    day[1] = 5.0;
    const int from = server_->mark();
    const auto written = test::replyTo(c, {"@_ANL1", "10.04.2024", "DZ", {}, client::encodeDayRecord(day), {}, {}});
    ASSERT_TRUE(written);
    EXPECT_EQ(written->header.status, "NO");
    // Said at the start already (the recovery) and at most once a minute per diary after.
    EXPECT_TRUE(server_->waitForLine("/@_ANL1/DATA32.TGB ist ein symbolischer Link", 3000, 0));
    EXPECT_TRUE(server_->waitForLine("das Journal bleibt erhalten !", 3000, 0));
    // Reading through the link is refused as well.
    const auto read = test::replyTo(c, {"@_ANL1", "10.04.2024", "DR", {}, {}, {}, {}});
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->ok());
    EXPECT_TRUE(server_->waitForLine("TCP-Modul : Fehler beim Öffnen der Datei !", 3000, from));

    EXPECT_EQ(test::readFile(base + "/@_ANL1/DATA32.JNL"), journal);
    EXPECT_EQ(test::readFile(base + "/@_ANL2/DATA32.TGB"), other);
    EXPECT_TRUE(QFileInfo(base + "/@_ANL1/DATA32.TGB").isSymLink());
    // The other plant is served as ever.
    EXPECT_TRUE(test::readDay(c, "@_ANL2", "10.04.2024"));
}

}  // namespace
}  // namespace karstell
