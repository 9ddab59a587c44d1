// The cells of a diary export, written day by day: the csv text of "Daten exportieren" and the
// same cells in an .xlsx workbook. The export run and karstell-web's month download both
// write through here, so the same days give the same file.
//
// Layout: three header rows (the value indexes with "Datum" before them, the names, the
// units), then one row a day (the date, the values, empty for "no value"), and a last column
// "Gesperrt" (the lock mark's index in the index row) holding "ja" on a locked day. csv: UTF-8 with a
// byte order mark, ";" between cells, CR LF, numbers with a decimal comma in their shortest
// exact form. xlsx: real numbers and dates (dd.mm.yyyy), the header rows frozen.
#pragma once

#include "base/tdatetime.h"
#include "diary/diary_record.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace karstell {

inline constexpr int kExportHeaderRows = 3;

struct ExportColumn {
    int index = 0;
    QString name;
    QString unit;
};

class ExportSheetWriter {
public:
    virtual ~ExportSheetWriter() = default;
    virtual bool header(const std::vector<ExportColumn>& columns) = 0;
    virtual bool day(TDateTime date, const DiaryRecord& record, const std::vector<ExportColumn>& columns) = 0;
    // Completes the file. On a false return `error` says why.
    virtual bool finish() = 0;
    QString error;
};

// Takes the csv text in pieces; false (with the reason) stops the export.
using ExportSink = std::function<bool(const QByteArray& bytes, QString* error)>;

std::unique_ptr<ExportSheetWriter> makeCsvSheetWriter(ExportSink sink);
// The workbook is written to `path` when finish() returns; libxlsxwriter keeps its
// temporary files in `tempDir` meanwhile. The sheet is named "Anlage <plant>".
std::unique_ptr<ExportSheetWriter> makeXlsxSheetWriter(const QString& path, const QString& tempDir, int plant);

}  // namespace karstell
