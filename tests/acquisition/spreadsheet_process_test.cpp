// The spreadsheet reader as the server runs it: karstell-sheet in a child process with
// limits, its framed answer, and the files that used to crash or stall the server.
#include "acquisition/spreadsheet_frame.h"
#include "acquisition/spreadsheet_reader.h"

#include "support/test_env.h"

#include <QFile>

#include "support/import_tables.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace karstell {
namespace {

// Path of a named file among the shared import fixtures.
QString fixture(const char* name) { return test::importFixture(name); }

using test::rowsOf;

// Every file must come back not ok with zero rows, so a refusal never yields a table of empty
// cells. damaged is set only for byte_kaputt.xls, where the reading program itself died.
TEST(SpreadsheetProcess, HostileAndDamagedFilesAreRefusedAndNeverReadAsEmptyCells) {
    const struct {
        const char* file;
        bool damaged;        // the reading program died: crash, limit or time
        const char* reason;  // part of the reason in the log
    } cases[] = {
        // Nesting that used to overflow the stack of a recursive walk.
        {"gruppen_tief.ods", false, "Zeilengruppen zu tief verschachtelt"},
        {"laeufe_tief.xlsx", false, "xl/sharedStrings.xml zu tief verschachtelt"},
        // libfreexl reads out of bounds on this one: the program dies, not the server.
        {"byte_kaputt.xls", true, "karstell-sheet beendet durch Signal"},
        // Shared strings that unpack far beyond the bound of a member.
        {"bombe.xlsx", false, "xl/sharedStrings.xml ist zu groß"},
        {"gemeinsam_fehlt.xlsx", false, "A1: Verweis auf einen gemeinsamen Text, den es nicht gibt (5)"},
        {"gemeinsam_negativ.xlsx", false, "A1: Verweis auf einen gemeinsamen Text, den es nicht gibt (-1)"},
        {"kaputt.xlsx", false, "Zip-Archiv beschädigt"},
    };
    for (const auto& c : cases) {
        // 367 and 367 are the row and column bounds given to the reader.
        const SpreadsheetRead read = readSpreadsheet(fixture(c.file), 367, 367);
        EXPECT_FALSE(read.ok) << c.file;
        EXPECT_EQ(read.damaged, c.damaged) << c.file << ": " << read.error.toStdString();
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.reason))) << c.file << ": " << read.error.toStdString();
        EXPECT_EQ(read.cells.rowCount(), 0) << c.file;
    }
}

TEST(SpreadsheetProcess, AFormulaWithoutItsStoredResultRefusesTheFileNamingTheCell) {
    for (const auto& [file, cell] :
         {std::pair{"formel_ohne_wert.xlsx", "C5"}, std::pair{"formel_ohne_wert.ods", "B3"}}) {
        const SpreadsheetRead read = readSpreadsheet(fixture(file), 367, 367);
        EXPECT_FALSE(read.ok) << file;
        EXPECT_FALSE(read.damaged) << file;
        // formulaCell names the cell whose formula has no stored result, so the operator can find
        // it. The file is refused but not marked damaged.
        EXPECT_EQ(read.formulaCell, cell) << file;
        EXPECT_EQ(read.cells.rowCount(), 0) << file;
    }
}

TEST(SpreadsheetProcess, DatesBooleansAndFormulaResultsReadAlikeInEveryFormat) {
    const std::vector<QStringList> expected = {
        {"Datum", "12", "13"}, {"15.03.2024", "1", "2"}, {"16.03.2024", "0", "0,5"}};
    for (const char* file : {"datum_wahrheit.xlsx", "datum_wahrheit.ods"}) {
        const SpreadsheetRead read = readSpreadsheet(fixture(file), 367, 367);
        ASSERT_TRUE(read.ok) << file << ": " << read.error.toStdString();
        EXPECT_EQ(rowsOf(read.cells), expected) << file;
    }
}

// A stand-in for karstell-sheet: a shell script in the test's directory.
QString script(test::TestEnv& env, const char* name, const QByteArray& body) {
    const QString path = env.path(QString::fromLatin1(name));
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

TEST(SpreadsheetProcess, ACrashATimeoutOrAFloodOfTheReaderMakeTheFileDamaged) {
    test::TestEnv env;
    const struct {
        const char* name;
        QByteArray body;
        const char* reason;
    } cases[] = {
        {"absturz.sh", "kill -SEGV $$", "karstell-sheet beendet durch Signal 11"},
        {"abbruch.sh", "kill -ABRT $$", "karstell-sheet beendet durch Signal 6"},
        {"fehler.sh", "exit 3", "karstell-sheet Exit-Status 3"},
        {"halb.sh", "printf 'KSHEET1\\n'", "Antwort unvollständig"},
        {"schlaf.sh", "exec sleep 30", "keine Antwort nach 300 ms"},
        {"flut.sh", "exec yes", "Antwort größer als 65536 Bytes"},
    };
    // Each script fails in one way: it kills itself with SIGSEGV or SIGABRT ($$ is the shell's own
    // pid), exits with status 3, prints only a first line, sleeps past the 300 ms limit, or floods
    // its output past 65536 bytes. Every one of these makes the read damaged.
    for (const auto& c : cases) {
        int waited = 0;
        SpreadsheetProcess process;
        process.program = script(env, c.name, c.body);
        process.timeoutMs = 300;
        process.maxAnswerBytes = 65536;
        // whileWaiting runs while the reader waits for the child; the counter shows it keeps being
        // called during the timeout.
        process.whileWaiting = [&waited] { ++waited; };
        const SpreadsheetRead read = readSpreadsheet(fixture("tabelle.xlsx"), 367, 367, process);
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_TRUE(read.damaged) << c.name;
        // Each of these failures shares this prefix; only the reason after it differs.
        EXPECT_TRUE(read.error.startsWith("Tabelle beschädigt oder zu groß: ")) << read.error.toStdString();
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.reason))) << c.name << ": " << read.error.toStdString();
        if (QByteArray(c.name) == "schlaf.sh") {
            EXPECT_GE(waited, 3);  // events ran while it waited
        }
    }
    // The file itself is checked before any program runs.
    const SpreadsheetRead missing = readSpreadsheet(env.path("fehlt.xlsx"), 367, 367);
    // A missing input file is not marked damaged, and its error is just that it does not exist.
    EXPECT_FALSE(missing.damaged);
    EXPECT_EQ(missing.error, "nicht vorhanden");
    SpreadsheetProcess absent;
    // A program path with nothing behind it gives its own error message.
    absent.program = env.path("kein-programm");
    const SpreadsheetRead noProgram = readSpreadsheet(fixture("tabelle.xlsx"), 367, 367, absent);
    EXPECT_FALSE(noProgram.ok);
    EXPECT_TRUE(noProgram.error.startsWith("Programm zum Lesen der Tabelle fehlt")) << noProgram.error.toStdString();
}

TEST(SpreadsheetFrame, ReadsBackWhatWasWrittenAndRefusesEveryCutOrOversizedFrame) {
    SpreadsheetRead read;
    read.ok = true;
    read.kind = SpreadsheetKind::Ods;
    read.usedRows = 500;
    read.usedColumns = 3;
    read.cut = true;
    read.cells.resize(2, 3);
    read.cells.setCell(0, 0, "Datum");
    // One cell holds a non-ASCII letter, a semicolon, a line break and quotes, to check that the
    // frame carries such text unchanged.
    read.cells.setCell(2, 1, "ä;\n\"x\"");
    const QByteArray frame = encodeSpreadsheetFrame(read);
    SpreadsheetRead back;
    ASSERT_TRUE(decodeSpreadsheetFrame(frame, 367, 367, back));
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.kind, SpreadsheetKind::Ods);
    EXPECT_EQ(back.usedRows, 500);
    EXPECT_TRUE(back.cut);
    EXPECT_EQ(rowsOf(back.cells), rowsOf(read.cells));
    // Every proper prefix of the frame, from empty to one byte short, must be refused, so a cut
    // answer is never half-read.
    for (qsizetype n = 0; n < frame.size(); ++n)
        EXPECT_FALSE(decodeSpreadsheetFrame(frame.left(n), 367, 367, back)) << n;
    // One trailing byte after a complete frame is refused as well.
    EXPECT_FALSE(decodeSpreadsheetFrame(frame + "x", 367, 367, back));
    // A block larger than asked for is not taken.
    EXPECT_FALSE(decodeSpreadsheetFrame(frame, 1, 367, back));

    SpreadsheetRead formula;
    formula.formulaCell = "C5";
    // A frame from a refused read carries only the formula's cell name and decodes as not ok.
    ASSERT_TRUE(decodeSpreadsheetFrame(encodeSpreadsheetFrame(formula), 367, 367, back));
    EXPECT_FALSE(back.ok);
    EXPECT_EQ(back.formulaCell, "C5");
}

}  // namespace
}  // namespace karstell
