// TFo_Neues: "Was ist neu ?" shows news-server5.csv of the start directory (";" separated,
// one item per line, the first line as heading) in a read-only table.
#pragma once

#include "acquisition/text_table.h"

#include <QDialog>
#include <QString>

class QTableWidget;

namespace karstell {

class TFo_Neues : public QDialog {
    Q_OBJECT
public:
    explicit TFo_Neues(QString startDir, QWidget* parent = nullptr);

    QTableWidget* grid() const { return gr1_; }
    // The table as loaded (row 0 is the heading).
    const StringGrid& content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void showContent();

    QString startDir_;
    StringGrid content_;
    QTableWidget* gr1_ = nullptr;
};

}  // namespace karstell
