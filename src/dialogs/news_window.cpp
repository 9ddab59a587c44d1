/*
 * Shows a semicolon-separated news file from the start directory in a read-only table and reads it
 * again each time the window is shown. content_ holds the loaded grid including its heading row,
 * and showContent copies that grid into gr1_.
 */
#include "dialogs/news_window.h"

#include "base/file_util.h"
#include "base/operator_ui.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace karstell {

TFo_Neues::TFo_Neues(QString startDir, QWidget* parent) : QDialog(parent), startDir_(std::move(startDir)) {
    setObjectName(QStringLiteral("Fo_Neues"));
    setWindowTitle(QStringLiteral("  Was ist neu ?"));
    setModal(false);
    resize(940, 420);
    auto* layout = new QVBoxLayout(this);
    gr1_ = new QTableWidget(this);
    gr1_->setObjectName(QStringLiteral("gr1"));
    gr1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    gr1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gr1_->verticalHeader()->hide();
    layout->addWidget(gr1_);
    content_.resize(255, 3);
    showContent();
}

void TFo_Neues::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFo_Neues::FormShow() {
    // The news are a courtesy: a file that cannot be read leaves the table as it was.
    ScriptedUi silent;
    // The file name is matched in startDir_ regardless of letter case.
    LoadTextIntoGrid(silent, content_, resolveCaseInsensitive(startDir_, QStringLiteral("news-server5.csv")),
                     QLatin1Char(';'), false, 0, 0);
    showContent();
    const int widths[] = {64, 128, 712};
    // Fixed widths go only to the first three columns, and only to those the loaded file actually
    // has.
    for (int c = 0; c < 3 && c < gr1_->columnCount(); ++c) gr1_->setColumnWidth(c, widths[c]);
}

void TFo_Neues::showContent() {
    const int cols = content_.colCount();
    // Row 0 is the fixed heading row.
    const int rows = std::max(content_.rowCount() - 1, 0);
    // For example, a grid of 5 rows gives 4 table rows: content row r + 1 fills table row r, and
    // content row 0 becomes the column headings.
    gr1_->clear();
    gr1_->setColumnCount(cols);
    gr1_->setRowCount(rows);
    QStringList heading;
    for (int c = 0; c < cols; ++c) heading << content_.cell(c, 0);
    gr1_->setHorizontalHeaderLabels(heading);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QString text = content_.cell(c, r + 1);
            if (!text.isEmpty()) gr1_->setItem(r, c, new QTableWidgetItem(text));
        }
    }
}

}  // namespace karstell
