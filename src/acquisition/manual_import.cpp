/*
 * Fills the import engine's table from a file for the operator's import dialog, and runs the two
 * interactive imports. Each loader ends in setTable: the two text loaders read the file themselves
 * or through LoadTextIntoGrid, and the spreadsheet loader goes through an external reading
 * process. setTable replaces the table, resets counts with the cut numbers and empties the index
 * list, so checkHeader has to run again after every load to rebuild columns_ (each accepted index
 * with where it stands). importByDate hands the table to the engine's importLoop.
 * importFromStartDate instead writes consecutive diary records itself, one table line per day from
 * a start date. Diary exports are recognised in the column layout, and their name and unit rows
 * are dropped.
 */
#include "acquisition/manual_import.h"

#include "acquisition/request_lists.h"
#include "acquisition/spreadsheet_reader.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/german_format.h"
#include "base/long_job.h"
#include "base/operator_ui.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"

#include <QRandomGenerator>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace karstell {
namespace {

// Passes everything on and remembers whether a message was shown (how LoadTextIntoGrid
// tells a failed read).
class ReportingUi final : public OperatorUi {
public:
    // Only showMessage and showNotice set reported; questions and file choosers pass through
    // without marking anything.
    explicit ReportingUi(OperatorUi& inner) : inner_(inner) {}
    void showMessage(const QString& text) override {
        reported = true;
        inner_.showMessage(text);
    }
    void showNotice(const QString& text) override {
        reported = true;
        inner_.showNotice(text);
    }
    bool askYesNo(const QString& text, bool safeAnswer = false) override { return inner_.askYesNo(text, safeAnswer); }
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override {
        return inner_.askText(caption, prompt, initial);
    }
    std::optional<QString> chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) override {
        return inner_.chooseOpenFile(caption, dir, filter);
    }
    std::optional<QString> chooseDirectory(const QString& caption, const QString& initial) override {
        return inner_.chooseDirectory(caption, initial);
    }
    bool reported = false;

private:
    OperatorUi& inner_;
};

// fillExample indexes this array with p < kSampleCount, so the count must stay equal to its
// length.
const char* const kSampleNames[] = {"pH-Zul.Min.",   "pH-Zul.Max.", "Temp.Zul.Min.",  "Temp.Zul.Max.",
                                    "Temp.Faulturm", "Probennahme", "Temp.Luft Min.", "Temp.Luft Max."};
constexpr int kSampleCount = 8;
constexpr int kSampleDays = 7;

struct StartCell {
    int row = 0;
    int column = 0;
};

// Without a header the first row (column layout) or column (row layout) stays free for
// the operator to type the indexes into.
StartCell startCell(const ImportLayout& layout) {
    // With a header the table starts at cell (0, 0).
    StartCell s;
    if (!layout.withHeader) {
        if (layout.effectiveRowLayout()) {
            s.column = 1;
        } else {
            s.row = 1;
        }
    }
    return s;
}

// Uses the same number parser as the start-date import's values.
bool isNumber(const QString& text) {
    double ignored = 0.0;
    return tryParseGermanDouble(text, ignored);
}

// Logs the file's own size against the table limit of kImportTableCells in each direction.
void logCut(ServerContext& ctx, const QString& fileName, int rows, int columns) {
    ctx.log.LogLine(QStringLiteral("Import : ") + fileName +
                    QStringLiteral(" hat %1 Zeilen und %2 Spalten; ").arg(rows).arg(columns) +
                    QStringLiteral("die Tabelle wird auf %1 x %1 Zellen gekürzt !").arg(kImportTableCells));
}

QString oldLoaderDoneText(bool rowLayout) {
    return QStringLiteral("         Die Import-Datei wurde gelesen.\r\nDie erste ") +
           (rowLayout ? QStringLiteral("Spalte") : QStringLiteral("Zeile")) +
           QStringLiteral(" darf nur die Indizes (Wert-Nr.) enthalten.") + QStringLiteral("\r\n") +
           QStringLiteral("Ersetzen Sie evtl. den Parameter-Namen gegen ") + QStringLiteral("\r\n") +
           QStringLiteral("den entsprechenden Tagebuch-Index (Wert-Nr.)");
}

const QString kSingleSeriesDoneText = QStringLiteral(
    "     Die Import-Datei wurde gelesen.\r\nErsetzen Sie nun die Namen der Werte gegen den \r\nTagebuchindex "
    "(Wert-Nr.), in dem Sie die Wertfolgen \r\nspeichern wollen.\r\nKlicken Sie dann auf Importieren.");

// Drops the empty columns at the right end of the table.
void dropTrailingEmptyColumns(StringGrid& grid) {
    // The column-wise twin of the row trimming below. A column counts as empty only when every
    // cell in it is empty.
    int cols = grid.colCount();
    while (cols > 0) {
        bool empty = true;
        for (int r = 0; r < grid.rowCount() && empty; ++r) empty = grid.cell(cols - 1, r).isEmpty();
        if (!empty) break;
        --cols;
    }
    grid.setColCount(cols);
}

// The same walk as ImportEngine::dropTrailingEmptyRows, but applied to a grid that is not yet the
// engine's table.
void dropTrailingEmptyRows(StringGrid& grid) {
    int rows = grid.rowCount();
    while (rows > 0) {
        bool empty = true;
        for (int c = 0; c < grid.colCount() && empty; ++c) empty = grid.cell(c, rows - 1).isEmpty();
        if (!empty) break;
        --rows;
    }
    grid.setRowCount(rows);
}

// The diary export puts the parameters' names and units under the index row (see
// docs/formats/EXPORT.md): "Datum" over the date column, then two rows with an empty date
// cell, the name row ending with the lock column's "Gesperrt". Those two rows are left
// out when such a file is loaded with its header in the column layout, so that a whole
// year (366 days) fits into the table under its index row.
constexpr int kExportExtraHeaderRows = 2;

// a1 is taken by value so its byte-order mark can be stripped. An export is recognised when A1
// reads "Datum", A2 and A3 are empty, and the last non-empty cell of the name row is "Gesperrt".
bool isExportHeader(QString a1, const QString& a2, const QString& a3, const QString& lastOfNameRow) {
    // A CSV export starts with a UTF-8 byte-order mark, read as Windows-1252 or not.
    for (const QString& bom : {QStringLiteral("\u00EF\u00BB\u00BF"), QStringLiteral("\uFEFF")})
        if (a1.startsWith(bom)) a1.remove(0, bom.size());
    return a1 == QLatin1String("Datum") && a2.isEmpty() && a3.isEmpty() && lastOfNameRow == QLatin1String("Gesperrt");
}

bool isExportHeader(const StringGrid& grid) {
    if (grid.rowCount() < 3) return false;
    QString last;
    // Scans row 1 from the right for its last non-empty cell. If the whole row is empty, the check
    // fails.
    for (int c = grid.colCount() - 1; c >= 0 && last.isEmpty(); --c) last = grid.cell(c, 1);
    return isExportHeader(grid.cell(0, 0), grid.cell(0, 1), grid.cell(0, 2), last);
}

bool isExportHeader(const QStringList& lines, QChar separator) {
    if (lines.size() < 3) return false;
    // section returns the whole line when it has no separator.
    const auto first = [separator](const QString& line) { return line.section(separator, 0, 0); };
    // Empty fields at the end of the name line are dropped, so a line ending in separators still
    // shows "Gesperrt" as its last field.
    QStringList names = lines.at(1).split(separator);
    while (!names.isEmpty() && names.last().isEmpty()) names.removeLast();
    return isExportHeader(first(lines.at(0)), first(lines.at(1)), first(lines.at(2)),
                          names.isEmpty() ? QString() : names.last());
}

}  // namespace

// The engine shares the context and the parameter table with this object.
ManualImport::ManualImport(ServerContext& ctx, ParameterTable& params, QString targetPlant)
    : ctx_(ctx), params_(params), targetPlant_(std::move(targetPlant)), engine_(ctx, params) {}

// Derived from columns_ in header order, without positions.
QStringList ManualImport::indexList() const {
    QStringList out;
    for (const ImportColumn& c : columns_) out << c.indexText;
    return out;
}

void ManualImport::clearIndexList() {
    columns_.clear();
    engine_.clearIndexList();
}

// Callers pass differences such as lines.size() - lineRoom, which are negative when everything
// fits. For example, 100 lines against a room of 300 give -200, stored as 0.
void ManualImport::setTable(StringGrid grid, int rowsCut, int columnsCut) {
    engine_.table() = std::move(grid);
    engine_.counts = ImportCounts();
    engine_.counts.rowsCut = std::max(rowsCut, 0);
    engine_.counts.columnsCut = std::max(columnsCut, 0);
    clearIndexList();
}

// Row layout gives one parameter per row with seven value columns. Column layout gives one
// parameter per column, with an optional date column for the days from 99 to 93 days before today.
// Values are whole numbers from 1 to 20, and without a header the names are left out.
void ManualImport::fillExample(const ImportLayout& layout) {
    StringGrid grid;
    QRandomGenerator* random = QRandomGenerator::global();
    if (layout.effectiveRowLayout()) {
        grid.resize(kSampleCount, kSampleDays + 1);
        for (int p = 0; p < kSampleCount; ++p) {
            if (layout.withHeader) grid.setCell(0, p, QString::fromUtf8(kSampleNames[p]));
            for (int d = 1; d <= kSampleDays; ++d) grid.setCell(d, p, QString::number(random->bounded(1, 21)));
        }
    } else {
        const int first = layout.dateColumn ? 1 : 0;
        grid.resize(kSampleDays + 1, kSampleCount + first);
        if (layout.dateColumn) {
            grid.setCell(0, 0, QStringLiteral("Datum"));
            const double today = std::floor(ctx_.clock.now());
            for (int d = 1; d <= kSampleDays; ++d) grid.setCell(0, d, formatDate(today - 100 + d));
        }
        for (int p = 0; p < kSampleCount; ++p) {
            if (layout.withHeader) grid.setCell(first + p, 0, QString::fromUtf8(kSampleNames[p]));
            for (int d = 1; d <= kSampleDays; ++d) grid.setCell(first + p, d, QString::number(random->bounded(1, 21)));
        }
    }
    setTable(std::move(grid));
}

LoadResult ManualImport::loadTextNew(const QString& fileName, const ImportLayout& layout) {
    // Whether each file line fills a table column.
    const bool rowLayout = layout.effectiveRowLayout() && !layout.textLinesAreRows;
    const StartCell start = startCell(layout);
    int rowsCut = 0, columnsCut = 0;
    if (!pathEntryExists(fileName)) {
        ctx_.ui.showMessage(QStringLiteral("Kann Daten nicht aus >") + fileName + QStringLiteral("< lesen !"));
        return LoadResult::Unchanged;
    }
    {
        // A file the loader would refuse: the reason goes into the message and the log.
        FileStatus status = FileStatus::Missing;
        qint64 size = 0;
        // The file is opened only to learn its status and is closed again straight away. A Missing
        // status here does not stop the load.
        const int fd = openRegularFile(fileName, kMaxTextTableSize, LinkRule::WithinDirectory, status, size);
        if (fd >= 0) ::close(fd);
        if (fd < 0 && status != FileStatus::Missing) {
            const QString reason = status == FileStatus::TooLarge
                                       ? QStringLiteral("Datei ist größer als %1 Bytes").arg(kMaxTextTableSize)
                                       : fileStatusText(status);
            ctx_.log.LogLine(QStringLiteral("Import : ") + fileName + QStringLiteral(" : ") + reason);
            ctx_.ui.showMessage(QStringLiteral("Kann Daten nicht aus >") + fileName + QStringLiteral("< lesen !\r\n") +
                                reason);
            return LoadResult::Unchanged;
        }
    }
    // These lines serve only to detect an export and to count cuts; the grid itself comes from
    // LoadTextIntoGrid, which is told about the skipped rows.
    const RegularFileRead file = readRegularFile(fileName, kMaxTextTableSize, LinkRule::WithinDirectory);
    QStringList lines;
    if (file.status == FileStatus::Regular) lines = splitTextLines(file.bytes);
    // Empty lines at the end hold nothing that could be cut.
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    const int skip = !layout.effectiveRowLayout() && layout.withHeader && isExportHeader(lines, layout.separator())
                         ? kExportExtraHeaderRows
                         : 0;
    if (skip > 0) {
        ctx_.log.LogLine(QStringLiteral("Import : ") + fileName +
                         QStringLiteral(" ist ein Export; Namen- und Einheitenzeile werden übersprungen."));
        // The same two rows are removed from the counted lines, so the cut numbers match what the
        // loader keeps.
        lines.remove(1, skip);
    }
    StringGrid grid;
    ReportingUi ui(ctx_.ui);
    LoadTextIntoGrid(ui, grid, fileName, layout.separator(), rowLayout, start.row, start.column, skip);
    // Any message from the loader means it failed, and the table is left unchanged.
    if (ui.reported) return LoadResult::Unchanged;

    // The loader leaves out what does not fit into the table; say so.
    if (file.status == FileStatus::Regular) {
        qsizetype widest = 0;
        // Every line counts as one more field than it has separators, so an empty line counts as
        // one field.
        for (const QString& line : lines) widest = std::max(widest, line.count(layout.separator()) + 1);
        // In the row layout lines fill columns, so the start column takes from the line room and
        // the start row from the field room. In the column layout it is the other way round.
        const int lineRoom = kImportTableCells - (rowLayout ? start.column : start.row);
        const int fieldRoom = kImportTableCells - (rowLayout ? start.row : start.column);
        if (lines.size() > lineRoom || widest > fieldRoom) {
            logCut(ctx_, fileName, static_cast<int>(rowLayout ? widest : lines.size()),
                   static_cast<int>(rowLayout ? lines.size() : widest));
        }
        // Differences that come out negative mean nothing was cut and are clamped to 0.
        const int linesCut = static_cast<int>(std::max<qsizetype>(lines.size() - lineRoom, 0));
        const int fieldsCut = static_cast<int>(std::max<qsizetype>(widest - fieldRoom, 0));
        rowsCut = rowLayout ? fieldsCut : linesCut;
        columnsCut = rowLayout ? linesCut : fieldsCut;
    }
    // The loader sizes the table to its full 367 cells: keep what the file filled.
    if (rowLayout) {
        dropTrailingEmptyColumns(grid);
    } else {
        dropTrailingEmptyRows(grid);
    }
    setTable(std::move(grid), rowsCut, columnsCut);
    return LoadResult::Loaded;
}

// If a throw happens, singleSeries still tells which branch was running: "B" for the single series
// and "A" otherwise, including failures before the branch is chosen.
LoadResult ManualImport::loadTextOld(const QString& fileName, const ImportLayout& layout) {
    bool singleSeries = false;
    try {
        return readTextOld(fileName, layout, singleSeries);
    } catch (...) {
        // Out of memory on the way: the table stays as it was.
        ctx_.ui.showMessage(QStringLiteral("Fehler beim Import (") +
                            (singleSeries ? QStringLiteral("B") : QStringLiteral("A")) + QStringLiteral(") von ") +
                            fileName + QStringLiteral(" !"));
        return LoadResult::Unchanged;
    }
}

// Every line becomes a table row, whatever the layout. rowLayout only picks the wording of the
// final message.
LoadResult ManualImport::readTextOld(const QString& fileName, const ImportLayout& layout, bool& singleSeries) {
    const bool rowLayout = layout.effectiveRowLayout();
    const QChar separator = layout.separator();
    const RegularFileRead file = readRegularFile(fileName, kMaxTextTableSize, LinkRule::WithinDirectory);
    if (file.status != FileStatus::Regular) {
        QString reason;
        if (file.status != FileStatus::Missing) {
            reason = file.status == FileStatus::TooLarge
                         ? QStringLiteral("Datei ist größer als %1 Bytes").arg(kMaxTextTableSize)
                         : fileStatusText(file.status);
            ctx_.log.LogLine(QStringLiteral("Import : ") + fileName + QStringLiteral(" : ") + reason);
            reason.prepend(QStringLiteral("\r\n"));
        }
        ctx_.ui.showMessage(QStringLiteral("Fehler beim Öffnen von ") + fileName + QStringLiteral(" !") + reason);
        return LoadResult::Unchanged;
    }
    QStringList lines = splitTextLines(file.bytes);
    // Empty lines at the end of the file are no days: they would add empty rows (a start
    // date import would write them as days without values) and narrow the table.
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // A file that has only empty lines counts as unreadable.
    if (lines.isEmpty()) {
        ctx_.ui.showMessage(QStringLiteral("Fehler beim Lesen (1) von ") + fileName + QStringLiteral(" !"));
        return LoadResult::Unchanged;
    }
    ctx_.log.LogLine(QStringLiteral("Import : Zeilenlänge ") + QString::number(lines.first().size()) +
                     QStringLiteral(" Zeichen."));

    const StartCell start = startCell(layout);
    const int lineRoom = kImportTableCells - start.row;
    const int fieldRoom = kImportTableCells - start.column;
    StringGrid grid;

    // Only the first line decides. If it has no separator, every line is read as one value in
    // column 0.
    singleSeries = !lines.first().contains(separator);
    if (singleSeries) {
        // A single series: one value per line in column 0.
        ctx_.log.LogLine(QStringLiteral("Import : Kein Trennzeichen vorhanden."));
        // Without a header the first line must already be a value; with a header it is kept as the
        // name.
        if (!layout.withHeader && !isNumber(lines.first())) {
            const QString position = QString::number(start.row);
            ctx_.ui.showMessage(QStringLiteral("Ungültiger Wert an Position ") + position + QStringLiteral(" !"));
            ctx_.log.LogLine(QStringLiteral("Ungültiger Wert an Position ") + position + QStringLiteral(" : ") +
                             lines.first() + QStringLiteral(" !"));
            return LoadResult::Refused;
        }
        if (lines.size() > lineRoom) logCut(ctx_, fileName, static_cast<int>(lines.size()), 1);
        const int count = std::min(static_cast<int>(lines.size()), lineRoom);
        // StringGrid::resize takes rows, then columns, while cell and setCell take column, then
        // row.
        grid.resize(start.row + count, 1);
        grid.setCell(0, start.row, lines.first());
        for (int k = 1; k < count; ++k) {
            const int row = start.row + k;
            const QString& line = lines.at(k);
            // An unreadable line leaves its cell empty and is only logged, so the rows after it
            // keep their positions.
            if (isNumber(line)) {
                grid.setCell(0, row, line);
            } else {
                ctx_.log.LogLine(QStringLiteral("Ungültiger Wert an Position ") + QString::number(row) +
                                 QStringLiteral(" : ") + line + QStringLiteral(" !"));
            }
        }
        // Only rows can be cut here, and a negative difference is clamped by setTable.
        setTable(std::move(grid), static_cast<int>(lines.size()) - lineRoom);
        ctx_.ui.showMessage(kSingleSeriesDoneText);
        return LoadResult::Loaded;
    }

    // Each line into one row from the start column on; an empty line stays an empty row.
    // The table is as wide as the widest line, so no line loses a value.
    const int count = std::min(static_cast<int>(lines.size()), lineRoom);
    int widest = 0;
    bool cut = lines.size() > lineRoom;
    std::vector<QStringList> pieces;
    pieces.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        // An empty line gets no fields at all, where split would give one empty field.
        QStringList fields = lines.at(k).isEmpty() ? QStringList() : lines.at(k).split(separator);
        if (fields.size() > fieldRoom) {
            cut = true;
            fields = fields.mid(0, fieldRoom);
        }
        widest = std::max(widest, static_cast<int>(fields.size()));
        pieces.push_back(std::move(fields));
    }
    // fileWidest is counted only when something was cut. Otherwise it stays 0, and the negative
    // column difference is clamped.
    qsizetype fileWidest = 0;
    if (cut) {
        for (const QString& line : lines) fileWidest = std::max(fileWidest, line.count(separator) + 1);
        logCut(ctx_, fileName, static_cast<int>(lines.size()), static_cast<int>(fileWidest));
    }
    grid.resize(start.row + count, start.column + widest);
    for (int k = 0; k < count; ++k) {
        const QStringList& fields = pieces[static_cast<std::size_t>(k)];
        for (int f = 0; f < fields.size(); ++f) grid.setCell(start.column + f, start.row + k, fields.at(f));
    }
    setTable(std::move(grid), static_cast<int>(lines.size()) - lineRoom, static_cast<int>(fileWidest) - fieldRoom);
    ctx_.ui.showMessage(oldLoaderDoneText(rowLayout));
    return LoadResult::Loaded;
}

LoadResult ManualImport::loadSpreadsheet(const QString& fileName, const ImportLayout& layout) {
    // Without a header in the column layout the first row stays free for the indexes.
    const int offset = (!layout.withHeader && !layout.effectiveRowLayout()) ? 1 : 0;
    SpreadsheetProcess process = spreadsheetProcess;
    // The reading program may take a while: the server goes on serving meanwhile.
    if (!process.whileWaiting) process.whileWaiting = [this] { ctx_.processPendingEvents(); };
    // Room for the export's name and unit rows, which are left out below.
    const int rowRoom = kImportTableCells - offset;
    // The two extra rows let an export still fill rowRoom rows after its name and unit rows are
    // removed. Any other sheet is trimmed back to rowRoom below.
    SpreadsheetRead read = readSpreadsheet(fileName, rowRoom + kExportExtraHeaderRows, kImportTableCells, process);
    if (!read.ok) {
        ctx_.log.LogLine(QStringLiteral("Import : ") + fileName + QStringLiteral(" : ") + read.error);
        // A formula cell without a stored result gets its own message telling the operator to save
        // the file again.
        if (!read.formulaCell.isEmpty()) {
            ctx_.ui.showMessage(QStringLiteral("Zelle ") + read.formulaCell +
                                QStringLiteral(" enthält eine Formel ohne gespeichertes Ergebnis. Bitte die Datei im "
                                               "Tabellenprogramm öffnen und speichern."));
        } else {
            const QString reason = read.damaged ? QStringLiteral("Tabelle beschädigt oder zu groß") : read.error;
            ctx_.ui.showMessage(QStringLiteral("Fehler ! MS-Excel Tabelle konnte nicht gelesen werden.\r\n>") +
                                fileName + QStringLiteral("< : ") + reason);
        }
        return LoadResult::Unchanged;
    }
    if (layout.withHeader && !layout.effectiveRowLayout() && isExportHeader(read.cells)) {
        ctx_.log.LogLine(QStringLiteral("Import : ") + fileName +
                         QStringLiteral(" ist ein Export; Namen- und Einheitenzeile werden übersprungen."));
        StringGrid without;
        // isExportHeader has made sure there are at least three rows, so at least one row is left.
        without.resize(read.cells.rowCount() - kExportExtraHeaderRows, read.cells.colCount());
        for (int r = 0; r < without.rowCount(); ++r) {
            // Row 0 (the indexes) stays in place, and every later row r is taken from r + 2 of the
            // sheet.
            const int from = r == 0 ? 0 : r + kExportExtraHeaderRows;
            for (int c = 0; c < without.colCount(); ++c) without.setCell(c, r, read.cells.cell(c, from));
        }
        read.cells = std::move(without);
        // usedRows is reduced too, so the dropped rows are not reported as cut.
        read.usedRows -= kExportExtraHeaderRows;
    }
    if (read.cells.rowCount() > rowRoom) read.cells.setRowCount(rowRoom);
    // The cut is judged against the sheet's used area after trimming.
    read.cut = read.usedRows > read.cells.rowCount() || read.usedColumns > read.cells.colCount();
    if (read.cut) logCut(ctx_, fileName, read.usedRows, read.usedColumns);
    StringGrid grid;
    // An empty sheet still has its cell A1.
    const int rows = std::max(read.cells.rowCount(), 1);
    const int cols = std::max(read.cells.colCount(), 1);
    // The offset row on top stays empty for the indexes.
    grid.resize(rows + offset, cols);
    for (int r = 0; r < read.cells.rowCount(); ++r)
        for (int c = 0; c < read.cells.colCount(); ++c) grid.setCell(c, r + offset, read.cells.cell(c, r));
    setTable(std::move(grid), read.usedRows - read.cells.rowCount(), read.usedColumns - read.cells.colCount());
    ctx_.ui.showMessage(QStringLiteral("MS-Excel Tabelle wurde gelesen."));
    return LoadResult::Loaded;
}

// Must run after every load, because setTable empties columns_.
bool ManualImport::checkHeader(const ImportLayout& layout) {
    clearIndexList();
    bool passed = false;
    const StringGrid& grid = engine_.table();
    if (layout.effectiveRowLayout()) {
        passed = engine_.headerCheckRows();
        // headerCheckRows stops at the first bad row, so the accepted indexes stand in rows 0, 1,
        // 2 and so on, one after another.
        for (int r = 0; r < engine_.indexList().size(); ++r) columns_.push_back({r, engine_.indexList().at(r)});
    } else {
        const int first = layout.dateColumn ? 1 : 0;
        passed = engine_.headerCheckColumns(first);
        // The same walk as the engine's, keeping where each accepted index stands: a bad
        // cell leaves a gap, it never moves the columns after it.
        for (int c = first; c < grid.colCount(); ++c) {
            const QString text = grid.cell(c, 0);
            // Indexes above the diary's range are kept here as well; importFromStartDate refuses
            // them on its first day.
            if (toIntDef(text, 0) >= 1) columns_.push_back({c, text});
        }
    }
    if (!passed) {
        ctx_.ui.showMessage(QStringLiteral("Einige oder alle Indizes sind fehlerhaft oder leer !"));
    } else {
        ctx_.ui.showMessage(
            QStringLiteral("Überprüfen Sie die Liste der zu importierenden Parameter.\r\nDie Liste sollte nur "
                           "Nummern von 1..250 enthalten."));
    }
    return passed;
}

// Shows the operator a message when the list is empty.
bool ManualImport::listIsEmpty() {
    if (!columns_.empty()) return false;
    ctx_.ui.showMessage(QStringLiteral("Die Liste der Import-Parameter (Indizes) ist noch leer !"));
    return true;
}

// Only the list's emptiness is checked here; importLoop reads the indexes from the table's own
// header row, not from columns_.
int ManualImport::importByDate() {
    if (listIsEmpty()) return ImportEngine::kNoRowTried;
    if (Init_Names(ctx_, params_, targetPlant_)) WriteRequestLists(ctx_, params_, targetPlant_);
    ctx_.log.LogLine(QStringLiteral("Import mit Datumspalte..."));
    return engine_.importLoop(targetPlant_, ImportMode::Interactive);
}

StartDateResult ManualImport::importFromStartDate(int year, int month, int day, const ImportLayout& layout,
                                                  Confirmation confirmation) {
    if (listIsEmpty()) return StartDateResult::NothingToDo;
    const bool rowLayout = layout.effectiveRowLayout();
    const StringGrid& grid = engine_.table();
    const int n = rowLayout ? grid.colCount() : grid.rowCount();
    // An invalid plant name is refused before any definitions are loaded.
    if (plantNumberFromDirName(targetPlant_) < 1) {
        ctx_.log.LogLine(QStringLiteral("Import : Ungültige Anlage ") + targetPlant_ + QStringLiteral(" !"));
        return StartDateResult::DiaryError;
    }
    if (Init_Names(ctx_, params_, targetPlant_)) WriteRequestLists(ctx_, params_, targetPlant_);
    if (n < 2) {
        // Only the header: there is no day to write (the loop would otherwise run to the
        // end of the diary).
        ctx_.ui.showMessage(QStringLiteral("Die Tabelle enthält keine Werte zum Importieren !"));
        return StartDateResult::NothingToDo;
    }
    const QString path = DiaryFile::pathForPlant(ctx_, targetPlant_);
    DiaryFile file(ctx_);
    // The diary is opened before the operator is asked, so a diary that cannot be used is reported
    // first.
    if (!file.open(path)) {
        ctx_.ui.showMessage(QStringLiteral("Fehler beim Öffnen von : ") + path);
        return StartDateResult::DiaryError;
    }
    const QString startText = QStringLiteral("%1. %2 %3").arg(day).arg(MonthName(month)).arg(year);
    if (confirmation == Confirmation::Ask &&
        !ctx_.ui.askYesNo(QStringLiteral("Daten ab dem ") + startText + QStringLiteral(" importieren ?"), false))
        return StartDateResult::Declined;

    std::uint16_t first = 0;
    if (!file.SucheDaten(year, month, day, first)) {
        ctx_.ui.showMessage(QStringLiteral("Das Startdatum ") + startText +
                            QStringLiteral(" ist im Tagebuch nicht vorhanden !"));
        return StartDateResult::DateNotFound;
    }

    // Decimal comma only, as the server's number format has it. An empty cell is no value;
    // one that cannot be read is stored as no value too, and counted.
    const auto readable = [](const QString& text, double& v) {
        return tryParseGermanDouble(text, v) && data32::isStorableValue(v);
    };
    const auto synced = [&file] { return file.sync(); };
    ImportCounts& counts = engine_.counts;
    // Only the per-run counts are reset; the loader's cut counts stay.
    counts.clearWritten();
    // Every end of the run leaves its counts in the log.
    const auto finish = [&](StartDateResult result) {
        ctx_.log.LogLine(QStringLiteral("Import : ") + counts.text());
        return result;
    };

    LongJob job(ctx_, LongJob::Options{true, false, targetPlant_});
    for (int i = 1;; ++i) {
        const int recordNo = first + i - 1;
        // The diary ended before the table did. Everything written so far is synced first.
        if (recordNo >= file.recordCount()) {
            if (!synced()) {
                ctx_.ui.showMessage(QStringLiteral("Fehler beim Schreiben von DATA.TGB !"));
                return finish(StartDateResult::DiaryError);
            }
            ctx_.ui.showMessage(QStringLiteral("Ende des Tagebuchs erreicht. Import abgeschlossen."));
            return finish(StartDateResult::EndOfDiary);
        }
        DiaryRecord record;
        if (!file.readRecord(recordNo, record)) {
            ctx_.ui.showMessage(QStringLiteral("Fehler beim Lesen von DATA.TGB !"));
            synced();
            return finish(StartDateResult::DiaryError);
        }
        // A locked day ends the whole run, unlike in the engine. The days before it stay written
        // and are synced before the operator is told.
        if (record.isLocked()) {
            int d = 0, m = 0, y = 0;
            record.storedDate(d, m, y);
            ctx_.log.LogLine(QStringLiteral("Import nach ") + path +
                             QStringLiteral(" : Datensatz gesperrt !  %1.%2.%3").arg(d).arg(m).arg(y));
            ctx_.log.LogLine(QStringLiteral("Import abgebrochen."));
            ++counts.rowsLocked;
            const bool onDisk = synced();
            ctx_.ui.showMessage(QStringLiteral("Der Tag %1.%2.%3 ist gesperrt. Import abgebrochen.\r\n")
                                    .arg(d, 2, 10, QLatin1Char('0'))
                                    .arg(m, 2, 10, QLatin1Char('0'))
                                    .arg(y, 4, 10, QLatin1Char('0')) +
                                counts.text());
            if (!onDisk) {
                ctx_.ui.showMessage(QStringLiteral("Fehler beim Schreiben von DATA.TGB !"));
                return finish(StartDateResult::DiaryError);
            }
            return finish(StartDateResult::Locked);
        }
        // A bad index is only noticed here, on the first day, and it stops the run.
        for (const ImportColumn& column : columns_) {
            const int index = toIntDef(column.indexText, 0);
            if (index < 1 || index > data32::kParameterCount) {
                ctx_.ui.showMessage(QStringLiteral("Falscher Index in der Liste !"));
                synced();
                return finish(StartDateResult::BadIndex);
            }
            // In the row layout day i is column i and the index stands in the row given by
            // position; in the column layout it is the other way round.
            const QString text = rowLayout ? grid.cell(i, column.position) : grid.cell(column.position, i);
            double value = 0.0;
            const bool ok = readable(text, value);
            // Every listed index is overwritten on every day, so a blank cell clears the stored
            // value. A refused cell is counted only when it was not blank.
            record[index] = ok ? value : data32::kNoValue;
            if (!ok && !text.trimmed().isEmpty()) {
                ++counts.cellsRefused;
                ctx_.log.LogLine(QStringLiteral("*********** Fehlerhafter Import-Wert bei Index ") + column.indexText +
                                 QStringLiteral(" !"));
            }
        }
        if (!file.writeRecordUnchecked(recordNo, record)) {
            ctx_.ui.showMessage(QStringLiteral("Fehler beim Schreiben von DATA.TGB !"));
            synced();
            return finish(StartDateResult::DiaryError);
        }
        ++counts.rowsWritten;
        // The last table line has been written.
        if (i + 1 >= n) {
            // On disk before the operator is told it is done.
            if (!synced()) {
                ctx_.ui.showMessage(QStringLiteral("Fehler beim Schreiben von DATA.TGB !"));
                return finish(StartDateResult::DiaryError);
            }
            return finish(StartDateResult::Completed);
        }
        // The progress step runs over n - 1 days. When it returns false, the run stops after
        // syncing what was written.
        if (!job.step(i, n - 1)) {
            synced();
            ctx_.log.LogLine(QStringLiteral("Import abgebrochen."));
            return finish(StartDateResult::Stopped);
        }
    }
}

}  // namespace karstell
