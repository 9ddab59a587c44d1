// Helpers of the import tests: the files under tests/data/import and a grid of cells as rows.
#pragma once

#include "acquisition/text_table.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace karstell::test {

inline QString importFixture(const char* name) {
    return QStringLiteral(KARSTELL_SOURCE_DIR "/tests/data/import/") + name;
}

inline std::vector<QStringList> rowsOf(const StringGrid& grid) {
    std::vector<QStringList> rows;
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid.colCount(); ++c) row << grid.cell(c, r);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace karstell::test
