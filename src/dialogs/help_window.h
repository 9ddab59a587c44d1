// TFo_Hilfe: the help window (menu "Hilfe"). Topics come from hilfe.ini in the program's
// directory:
//   [files] number=<n> (at most 20 are read), index=<0-based topic shown first>,
//           entry<i>=<file of topic i>  (relative names are taken beside hilfe.ini)
//   [list]  entry<i>=<title of topic i>
// A topic is listed only when it has both a title and a file. A topic file is shown as
// rich text when it is RTF or HTML, otherwise as plain text.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <vector>

class QListWidget;
class QTextEdit;

namespace karstell {

class OperatorUi;

struct HelpTopic {
    QString title;
    QString file;  // absolute path
};

struct HelpIndex {
    std::vector<HelpTopic> topics;
    int selected = 0;         // cut to the topics taken
    bool configured = false;  // number > 0
};

inline constexpr int kMaxHelpTopics = 20;

// Reads hilfe.ini. A missing file reads as "number = 0".
HelpIndex readHelpIndex(const QString& iniPath);

// The text of an RTF document without its formatting (paragraphs become line breaks,
// "\'hh" escapes are Windows-1252, "\uN" is Unicode). Enough for help texts.
QString rtfToPlainText(const QByteArray& rtf);

class TFo_Hilfe : public QDialog {
    Q_OBJECT
public:
    // `programDir` holds hilfe.ini; `ui` shows the missing-topic message.
    TFo_Hilfe(OperatorUi& ui, QString programDir, QWidget* parent = nullptr);

    QListWidget* topicList() const { return lb1_; }
    QTextEdit* textView() const { return richEdit1_; }

    // Shows the file of the selected topic.
    void lb1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    OperatorUi& ui_;
    QString programDir_;
    std::vector<HelpTopic> topics_;
    QListWidget* lb1_ = nullptr;
    QTextEdit* richEdit1_ = nullptr;
};

}  // namespace karstell
