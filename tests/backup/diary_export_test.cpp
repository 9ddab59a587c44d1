/*
 * Tests runDiaryExport, which writes a date range of one plant's diary as a csv or xlsx file,
 * together with the helpers parseIndexList and defaultExportFileName. A request names the plant
 * directory, the range, the format, optional parameter indexes and the target file. The export
 * reads the plant's parameter definitions and diary, checks everything before touching the target,
 * asks before replacing a file, and reports through the scripted ui and the log. Callbacks report
 * progress and let a run be cancelled, and leftovers checks that an unfinished run leaves no file
 * behind.
 */
#include "backup/diary_export.h"

#include "acquisition/spreadsheet_reader.h"
#include "diary/parameter_entry.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>
#include <zip.h>

namespace karstell {
namespace {

using test::TestEnv;

using test::dateOf;

// Plant 1 with three parameters (one whose name needs quoting in a csv cell) and a diary
// of five days from 01.03.2024: day 2 has a missing value, day 3 is locked.
class DiaryExportTest : public ::testing::Test {
protected:
    // The values are chosen to show formatting: 1.5 + n gives decimals, and 0.1 + 0.2 is not
    // exactly 0.3 in binary.
    DiaryExportTest() : env(2024, 3, 15) {
        const QString dir = env.makePlantDir(1);
        test::writeFile(dir + "/XNAM32.TGB", encodeParameterFile({test::makeParameter(12, "Zulauf", "m³/d"),
                                                                  test::makeParameter(21, "Doppelt"),
                                                                  test::makeParameter(5, "pH; \"Zulauf\"", "-")}));
        std::vector<DiaryRecord> records;
        for (int n = 0; n < 5; ++n) {
            DiaryRecord r = test::makeRecord(2024, 3, 1 + n, false);
            r[12] = 1.5 + n;
            r[21] = 0.1 + 0.2;
            r[5] = -7.25;
            records.push_back(r);
        }
        // -999.0 in day 2 comes out as an empty cell, and the large value tests a number with many
        // digits.
        records[1][12] = -999.0;
        records[1][5] = 1234567.125;
        // Setting the lock field locks day 3, which is exported as ja in the lock column.
        records[2][data32::kLockIndex] = 999999.0;
        diary = dir + "/DATA32.TGB";
        test::writeRecords(diary, records);
        target = env.path("export.csv");
    }

    ExportRequest request(TDateTime start, TDateTime end, ExportFormat format = ExportFormat::Csv) const {
        ExportRequest r;
        r.plantDirName = QStringLiteral("@_ANL1");
        r.start = start;
        r.end = end;
        r.format = format;
        // Xlsx goes to its own file, so the csv tests can check target alone.
        r.targetFile = format == ExportFormat::Xlsx ? env.path("export.xlsx") : target;
        return r;
    }
    ExportResult run(const ExportRequest& r, const ExportCallbacks& callbacks = {}) {
        return runDiaryExport(env.ctx, env.params, r, env.ui, callbacks);
    }
    // Nothing of a run that wrote no file may be left in the directory.
    QStringList leftovers() const { return QDir(env.dir()).entryList({"export*"}, QDir::Files | QDir::Hidden); }

    TestEnv env;
    QString diary;
    QString target;
};

TEST_F(DiaryExportTest, CsvAsGermanSpreadsheetsReadIt) {
    const ExportResult result = run(request(dateOf(2024, 3, 1), dateOf(2024, 3, 3)));
    ASSERT_TRUE(result.ok()) << env.ui.messages.join('\n').toStdString();
    EXPECT_EQ(result.days, 3);
    EXPECT_EQ(result.parameters, 3);
    // The expected bytes start with a UTF-8 byte-order mark and use semicolons and decimal commas.
    // The columns come in ascending index order 5, 12, 21, followed by the lock column 250. The
    // name with a semicolon and quotes is quoted with doubled quotes, and 0.1 + 0.2 keeps all 17
    // significant digits.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Datum;5;12;21;250\r\n"
        ";\"pH; \"\"Zulauf\"\"\";Zulauf;Doppelt;Gesperrt\r\n"
        ";-;m\xC2\xB3/d;;\r\n"
        "01.03.2024;-7,25;1,5;0,30000000000000004;\r\n"
        "02.03.2024;1234567,125;;0,30000000000000004;\r\n"
        "03.03.2024;-7,25;3,5;0,30000000000000004;ja\r\n";
    EXPECT_EQ(test::readFile(target), expected);
    // The written file has no owner execute bit.
    EXPECT_EQ(QFileInfo(target).permissions() & QFile::ExeOwner, 0);
    EXPECT_EQ(env.ui.messages.last(), "Export abgeschlossen : 3 Tage, 3 Parameter.\r\nDatei : " + target);
    // The export is logged with its plant and its range.
    EXPECT_TRUE(env.log.windowLines().last().contains("Export @_ANL1 vom 01.03.2024 bis 03.03.2024"));
}

TEST_F(DiaryExportTest, ChosenParametersInTheirOrder) {
    ExportRequest r = request(dateOf(2024, 3, 4), dateOf(2024, 3, 4));
    // Chosen indexes keep the order they were given in, not ascending order, and the lock column
    // still follows them.
    r.indexes = {21, 12};
    ASSERT_TRUE(run(r).ok());
    const QList<QByteArray> lines = test::readFile(target).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0],
              "\xEF\xBB\xBF"
              "Datum;21;12;250\r");
    // Day 4 gives 1.5 + 3 = 4.5 for index 12.
    EXPECT_EQ(lines[3], "04.03.2024;0,30000000000000004;4,5;\r");
}

// Every refusal comes before the file is touched, with the message the operator sees.
TEST_F(DiaryExportTest, RefusalsLeaveNoFile) {
    env.makePlantDir(2);
    QDir().mkpath(env.path("ordner.csv"));
    struct Case {
        const char* what;
        std::function<void(ExportRequest&)> change;
        const char* message;
    };
    // The start 28.02. lies before the first diary day 01.03., and the end 06.03. lies after the
    // last day 05.03. Index 13 is not among the three defined, and 250 is refused as a choice
    // although it appears as a column. Plant 2 has a directory but no parameter file, and a blank
    // target counts as none.
    const Case cases[] = {
        {"end before start", [](ExportRequest& r) { r.end = dateOf(2024, 2, 28); },
         "Das Ende-Datum liegt vor dem Start-Datum !"},
        {"start outside", [](ExportRequest& r) { r.start = dateOf(2024, 2, 28); },
         "Start-Datum nicht in der Datenbank gefunden !"},
        {"end outside", [](ExportRequest& r) { r.end = dateOf(2024, 3, 6); },
         "Ende-Datum nicht in der Datenbank gefunden !"},
        {"undefined index",
         [](ExportRequest& r) {
             r.indexes = {12, 13};
         },
         "Index 13 ist für diese Anlage nicht definiert !"},
        {"lock index", [](ExportRequest& r) { r.indexes = {250}; }, "Index 250 ist für diese Anlage nicht definiert !"},
        {"no definitions", [](ExportRequest& r) { r.plantDirName = "@_ANL2"; },
         "Die Parameter der Anlage @_ANL2 konnten nicht gelesen werden."},
        {"no target", [](ExportRequest& r) { r.targetFile = " "; }, "Keine Zieldatei angegeben."},
        {"directory", [this](ExportRequest& r) { r.targetFile = env.path("ordner.csv"); },
         "Die Zieldatei ist ein Verzeichnis : "},
    };
    for (const Case& c : cases) {
        ExportRequest r = request(dateOf(2024, 3, 1), dateOf(2024, 3, 5));
        c.change(r);
        env.ui.messages.clear();
        const ExportResult result = run(r);
        EXPECT_EQ(result.outcome, ExportOutcome::Refused) << c.what;
        ASSERT_FALSE(env.ui.messages.isEmpty()) << c.what;
        EXPECT_TRUE(env.ui.messages.last().startsWith(QString::fromUtf8(c.message)))
            << c.what << ": " << env.ui.messages.last().toStdString();
        EXPECT_EQ(leftovers(), QStringList()) << c.what;
    }
}

TEST_F(DiaryExportTest, AnExistingFileIsReplacedOnlyWhenTheOperatorSaysSo) {
    test::writeFile(target, "alt");
    // With no scripted answer the overwrite question counts as a no, and the old file is kept.
    EXPECT_EQ(run(request(dateOf(2024, 3, 1), dateOf(2024, 3, 1))).outcome, ExportOutcome::Declined);
    ASSERT_EQ(env.ui.questions.size(), 1);
    EXPECT_EQ(env.ui.questions[0], "Die Datei " + target + " gibt es bereits.\r\nÜberschreiben ?");
    EXPECT_EQ(test::readFile(target), "alt");

    env.ui.yesNoAnswers = {true};
    EXPECT_TRUE(run(request(dateOf(2024, 3, 1), dateOf(2024, 3, 1))).ok());
    EXPECT_TRUE(test::readFile(target).startsWith("\xEF\xBB\xBF"));

    // A link there is neither written through nor replaced, whatever the answer.
    const QString elsewhere = env.path("anderswo.txt");
    test::writeFile(elsewhere, "fremd");
    QFile::remove(target);
    // The target is replaced by a symbolic link to another file.
    ASSERT_TRUE(QFile::link(elsewhere, target));
    env.ui.yesNoAnswers = {true};
    EXPECT_EQ(run(request(dateOf(2024, 3, 1), dateOf(2024, 3, 1))).outcome, ExportOutcome::Refused);
    EXPECT_TRUE(env.ui.messages.last().startsWith("Die Zieldatei ist keine reguläre Datei : "));
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    EXPECT_EQ(test::readFile(elsewhere), "fremd");
}

// A run that stops part-way writes no file at all, and the flag it held is released.
TEST_F(DiaryExportTest, CancelOrCloseStopsWithoutAFile) {
    for (const bool byClose : {false, true}) {
        int days = 0;
        bool flagDuring = false;
        ExportCallbacks callbacks;
        // Records whether the dataManagement flag is held while the days are written.
        callbacks.progress = [&](int) { flagDuring = env.ctx.flags.dataManagement; };
        // The second poll stops the run. For a cancel it returns true; for a close it sets
        // closePending and returns false, and the export has to notice that by itself.
        callbacks.cancelRequested = [&] {
            if (++days < 2) return false;
            if (byClose) env.ctx.flags.closePending = true;
            return !byClose;
        };
        const ExportResult result = run(request(dateOf(2024, 3, 1), dateOf(2024, 3, 5)), callbacks);
        // Cleared so that the second loop pass is not stopped by the first.
        env.ctx.flags.closePending = false;
        EXPECT_EQ(result.outcome, byClose ? ExportOutcome::Stopped : ExportOutcome::Cancelled);
        EXPECT_TRUE(flagDuring);
        EXPECT_FALSE(env.ctx.flags.dataManagement);
        EXPECT_EQ(env.ui.messages.last(), "Export abgebrochen. Es wurde keine Datei geschrieben.");
        EXPECT_EQ(leftovers(), QStringList()) << byClose;
    }
}

TEST_F(DiaryExportTest, ADayOutOfStepStopsTheExport) {
    std::vector<DiaryRecord> records = test::readRecords(diary);
    // The third record gets the date 04.03., out of step with the 03.03. the export expects there.
    records[2].setDate(4, 3, 2024);
    test::writeRecords(diary, records);
    const ExportResult result = run(request(dateOf(2024, 3, 1), dateOf(2024, 3, 2)));
    // A range that ends before the bad record still exports.
    EXPECT_TRUE(result.ok());
    // Removed so the next run is not asked about replacing it.
    QFile::remove(target);
    EXPECT_EQ(run(request(dateOf(2024, 3, 1), dateOf(2024, 3, 5))).outcome, ExportOutcome::Failed);
    EXPECT_EQ(env.ui.messages.last(), "Fehlerhaftes Datum ! Export wird abgebrochen.");
    EXPECT_EQ(leftovers(), QStringList());
}

// The member of an .xlsx archive as text.
QByteArray zipMember(const QString& path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) return {};
    QByteArray out;
    if (zip_file_t* file = zip_fopen(archive, name, 0)) {
        char buf[4096];
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buf, sizeof buf)) > 0) out.append(buf, static_cast<qsizetype>(n));
        zip_fclose(file);
    }
    zip_close(archive);
    return out;
}

TEST_F(DiaryExportTest, XlsxHasNumberAndDateCellsUnderAFrozenHeader) {
    const ExportRequest r = request(dateOf(2024, 3, 1), dateOf(2024, 3, 3), ExportFormat::Xlsx);
    ASSERT_TRUE(run(r).ok()) << env.ui.messages.join('\n').toStdString();
    // Read back as the import reads spreadsheets: dates from date cells, numbers with comma.
    const SpreadsheetRead read = readSpreadsheet(r.targetFile, 100, 100);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(read.kind, SpreadsheetKind::Xlsx);
    // Three header rows plus three days, and columns for the date, the three parameters and the
    // lock.
    ASSERT_EQ(read.cells.rowCount(), 6);
    ASSERT_EQ(read.cells.colCount(), 5);
    const QStringList expected[] = {
        {"Datum", "5", "12", "21", "250"},
        {"", "pH; \"Zulauf\"", "Zulauf", "Doppelt", "Gesperrt"},
        {"", "-", "m³/d", "", ""},
        // The workbook library writes 16 significant digits (a sheet shows 15).
        {"01.03.2024", "-7,25", "1,5", "0,3", ""},
        {"02.03.2024", "1234567,125", "", "0,3", ""},
        {"03.03.2024", "-7,25", "3,5", "0,3", "ja"},
    };
    for (int row = 0; row < 6; ++row) {
        // cell takes the column first, then the row.
        for (int col = 0; col < 5; ++col) EXPECT_EQ(read.cells.cell(col, row), expected[row][col]) << row << "/" << col;
    }
    const QByteArray sheet = zipMember(r.targetFile, "xl/worksheets/sheet1.xml");
    // A ySplit of 3 freezes the three header rows.
    EXPECT_TRUE(sheet.contains("ySplit=\"3\"")) << sheet.left(600).toStdString();
    EXPECT_TRUE(sheet.contains("state=\"frozen\""));
    // Values are number cells (no type attribute), not texts.
    EXPECT_TRUE(sheet.contains("<c r=\"C4\"><v>1.5</v></c>")) << sheet.toStdString();
    EXPECT_TRUE(zipMember(r.targetFile, "xl/styles.xml").contains("formatCode=\"dd.mm.yyyy\""));
}

TEST(ExportIndexList, ParsesIndexesAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::vector<int> indexes;  // empty: refused
    };
    // Accepted are indexes 1 to 249 separated by commas, with spaces around them, and a repeated
    // index is kept once at its first place. Refused are empty text or empty entries, 0, 250 and
    // above, ranges, signs, hex, other separators and letters.
    const Case cases[] = {
        {"12", {12}},      {" 12 , 5,249", {12, 5, 249}},
        {"7,7,3", {7, 3}}, {"", {}},
        {"1,,2", {}},      {"0", {}},
        {"250", {}},       {"1-5", {}},
        {"+3", {}},        {"0x10", {}},
        {"12;13", {}},     {"1000", {}},
        {"ab", {}},
    };
    for (const Case& c : cases) {
        std::vector<int> out;
        QString error;
        const bool ok = parseIndexList(QString::fromUtf8(c.text), out, &error);
        EXPECT_EQ(ok, !c.indexes.empty()) << c.text;
        if (ok) {
            EXPECT_EQ(out, c.indexes) << c.text;
        } else {
            // Every refusal names the allowed range.
            EXPECT_TRUE(error.contains("1..249")) << c.text;
        }
    }
}

TEST(ExportIndexList, DefaultFileName) {
    // The name is built from Anlage, the plant number, the start and end dates and the format's
    // extension.
    EXPECT_EQ(defaultExportFileName(3, dateOf(2024, 1, 1), dateOf(2024, 1, 31), ExportFormat::Csv),
              "Anlage3_01.01.2024_31.01.2024.csv");
    EXPECT_EQ(defaultExportFileName(12, dateOf(2024, 1, 1), dateOf(2024, 12, 31), ExportFormat::Xlsx),
              "Anlage12_01.01.2024_31.12.2024.xlsx");
}

}  // namespace
}  // namespace karstell
