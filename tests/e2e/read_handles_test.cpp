// Day reads keep each plant's diary open between requests. Against the real server: a diary
// replaced, deleted or created again by another program while the server runs is read
// afresh, a day one workstation writes is what the next read of another one gets, and the
// server never holds more diaries open than plants it was asked about.
//
// Plants 1 to 3 have diaries from 01.01.2024 (70 days written); plant 4 has none.
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace karstell {
namespace {

using client::Connection;
using client::Frame;
using client::RequestFrame;
using test::ask;

class ReadHandlesE2E : public test::SharedServerTest<ReadHandlesE2E> {
protected:
    static void SetUpTestSuite() {
        makeDataDir();
        for (int plant : {1, 2, 3, 4}) test::makePlantDir(dir_->path(), plant);
        for (int plant : {1, 2, 3}) test::writeDiary(diary(plant), 2024, 1, 1, 70);
        startServer();
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        ASSERT_TRUE(waitForClosedConnections(5000)) << "connections of the previous test are still open";
    }

    static QString plantDir(int plant) { return dir_->path() + "/@_ANL" + QString::number(plant); }
    static QString diary(int plant) { return plantDir(plant) + "/DATA32.TGB"; }

    static Frame day(Connection& c, int plant, const std::string& date) {
        return ask(c, {"@_ANL" + std::to_string(plant), date, "DR", {}, {}, {}, {}});
    }
    // Writes a diary under another name and renames it over the plant's, as a restore by
    // another program does.
    static void replaceByRename(int plant, int y, int m, int d, int days, bool filled) {
        const QString temp = plantDir(plant) + "/DATA32.neu";
        test::writeDiary(temp, y, m, d, days, filled);
        ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(diary(plant)).constData()), 0);
    }
    // The diaries the server process has open: what its descriptors name.
    static QStringList openDiaries() {
        QStringList out;
        const QString fdDir = "/proc/" + QString::number(server_->pid()) + "/fd";
        for (const QString& fd : QDir(fdDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            const QString target = QFile::symLinkTarget(fdDir + '/' + fd);
            if (target.contains("DATA32.TGB")) out << target;
        }
        return out;
    }
};

TEST_F(ReadHandlesE2E, ADiaryReplacedDeletedOrCreatedAgainIsReadAfresh) {
    Connection c = connect();
    const struct {
        const char* what;
        std::function<void()> change;
        const char* status;
        const char* name;  // the record number of 05.03.2024
        bool filled;
    } steps[] = {
        {"as written", [] {}, "OK", "64", true},
        {"restored by rename, from 1 February, without values", [] { replaceByRename(2, 2024, 2, 1, 40, false); }, "OK",
         "33", false},
        {"deleted", [] { QFile::remove(diary(2)); }, "NO", "Anlage n.v. !", false},
        {"created again from 1 March", [] { test::writeDiary(diary(2), 2024, 3, 1, 10); }, "OK", "4", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Frame f = day(c, 2, "05.03.2024");
        EXPECT_EQ(f.header.status, step.status);
        EXPECT_EQ(f.header.name, step.name);
        if (f.header.status != "OK") continue;
        const auto record = client::decodeDayRecord(f);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->values(), test::makeRecord(2024, 3, 5, step.filled).values());
    }
    // Nothing of the files that were replaced is still open.
    for (const QString& open : openDiaries()) EXPECT_FALSE(open.contains("(deleted)")) << open.toStdString();
}

TEST_F(ReadHandlesE2E, ADayOneWorkstationWritesIsWhatTheNextReadOfAnotherGets) {
    Connection reader = connect(), writer = connect();
    const Frame before = day(reader, 3, "06.03.2024");
    ASSERT_EQ(before.header.status, "OK");
    auto record = client::decodeDayRecord(day(writer, 3, "06.03.2024"));
    ASSERT_TRUE(record);
    (*record)[17] = 4711.25;
    const Frame written = ask(writer, {"@_ANL3", "06.03.2024", "DW", {}, client::encodeDayRecord(*record), {}, {}});
    EXPECT_EQ(written.header.status, "OK");

    const auto after = client::decodeDayRecord(day(reader, 3, "06.03.2024"));
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[17], 4711.25);
    EXPECT_EQ(after->values(), record->values());
}

TEST_F(ReadHandlesE2E, NoMoreDiariesAreOpenThanPlantsRead) {
    Connection c = connect();
    for (int round = 0; round < 20; ++round) {
        for (int plant : {1, 3, 4}) {
            SCOPED_TRACE(plant);
            EXPECT_EQ(day(c, plant, "05.03.2024").header.status, plant == 4 ? "NO" : "OK");
            const Frame month = ask(c, {"@_ANL" + std::to_string(plant), "01.02.2024", "RX", {}, {}, {}, {}});
            EXPECT_EQ(month.header.status, plant == 4 ? "NO" : "OK");
        }
    }
    const QStringList open = openDiaries();
    // Plants 1 and 3, and plant 2 when the test before read it.
    EXPECT_GE(open.size(), 2);
    EXPECT_LE(open.size(), 3);
    EXPECT_EQ(open.filter(QFileInfo(diary(1)).canonicalFilePath()).size(), 1);
    EXPECT_EQ(open.filter(QFileInfo(diary(3)).canonicalFilePath()).size(), 1);
    for (const QString& file : open) EXPECT_FALSE(file.contains("(deleted)")) << file.toStdString();
}

}  // namespace
}  // namespace karstell
