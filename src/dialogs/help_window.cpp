/*
 * Shows help topics listed in hilfe.ini. readHelpIndex turns the ini into titles and absolute file
 * paths, FormShow refills the list on each show and opens the configured topic, and lb1Click loads
 * the file of the current row. A file starting with "{\rtf" is flattened by rtfToPlainText, a
 * scanner that keeps one skip flag per brace group. Other files are decoded as UTF-8 or
 * Windows-1252 and set as HTML when Qt judges them rich text, else as plain text.
 */
#include "dialogs/help_window.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/ini_file.h"
#include "base/operator_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace karstell {
namespace {

// Help files come from Windows installations (Windows-1252) or are written anew (UTF-8).
QString decodeText(const QByteArray& bytes) {
    // Stateless strict decoding: any byte sequence that is not valid UTF-8 sets hasError, and then
    // the whole file is read as Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return fromCp1252(bytes);
}

// Groups whose content is no text (tables, pictures, document information).
bool skippedDestination(const QByteArray& word) {
    // Destination words whose group content is dropped; a "\*" group is dropped too, even when its
    // word is not listed.
    static const char* const kSkipped[] = {
        "fonttbl",   "colortbl",  "stylesheet",        "info",      "pict",     "header", "footer", "object",
        "themedata", "listtable", "listoverridetable", "generator", "xmlnstbl", "rsidtbl"};
    return std::any_of(std::begin(kSkipped), std::end(kSkipped), [&](const char* s) { return word == s; });
}

// -1 marks a non-hex character; a "\'" escape with one is then not taken as a character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

QString rtfToPlainText(const QByteArray& rtf) {
    QString out;
    // One skip flag per open group. The bottom entry is never popped, so stray closing braces
    // cannot empty the stack.
    std::vector<bool> skipStack{false};
    int pendingFallback = 0;  // characters after "\uN" that stand in for it
    const qsizetype n = rtf.size();
    // A pending fallback character is consumed even inside a skipped group, and it is never
    // output.
    auto put = [&](QChar c) {
        if (pendingFallback > 0) {
            --pendingFallback;
            return;
        }
        if (!skipStack.back()) out += c;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf.at(i);
        if (c == '{') {
            // A new group inherits whether its parent is being skipped.
            skipStack.push_back(skipStack.back());
            continue;
        }
        if (c == '}') {
            if (skipStack.size() > 1) skipStack.pop_back();
            pendingFallback = 0;
            continue;
        }
        // Raw line breaks only lay out the RTF source; lines in the text come from \par and \line.
        if (c == '\r' || c == '\n') continue;
        if (c != '\\') {
            // Bytes outside control sequences are Windows-1252 text.
            put(cp1252ToUnicode(static_cast<unsigned char>(c)));
            continue;
        }
        // A backslash as the last byte ends the scan.
        if (++i >= n) break;
        const char s = rtf.at(i);
        if (s == '\\' || s == '{' || s == '}') {
            put(QChar(s));
        } else if (s == '\'') {
            // "\'hh" needs two hex digits, e.g. "\'e4" gives 14*16+4 = 228, which is then mapped
            // from Windows-1252. Otherwise only the quote is consumed and the digits are read as
            // text.
            const int hi = i + 1 < n ? hexDigit(rtf.at(i + 1)) : -1;
            const int lo = i + 2 < n ? hexDigit(rtf.at(i + 2)) : -1;
            if (hi >= 0 && lo >= 0) {
                put(cp1252ToUnicode(static_cast<unsigned char>(hi * 16 + lo)));
                i += 2;
            }
        } else if (s == '*') {
            // "\*" marks the current group as a destination to skip.
            skipStack.back() = true;
        } else if (s == '~') {
            put(QChar(0x00A0));
        } else if (s == '_') {
            put(QChar('-'));
        } else if ((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z')) {
            QByteArray word;
            while (i < n && ((rtf.at(i) >= 'a' && rtf.at(i) <= 'z') || (rtf.at(i) >= 'A' && rtf.at(i) <= 'Z'))) {
                word += rtf.at(i++);
            }
            QByteArray number;
            if (i < n && rtf.at(i) == '-') number += rtf.at(i++);
            while (i < n && rtf.at(i) >= '0' && rtf.at(i) <= '9') number += rtf.at(i++);
            // The loops stop on the first byte after the word. Unless that byte is the delimiting
            // blank, step back so the for loop's ++i reads it, e.g. the backslash in "\par\tab".
            if (!(i < n && rtf.at(i) == ' ')) --i;  // one blank ends a control word
            if (word == "par" || word == "line") {
                put(QChar('\n'));
            } else if (word == "tab") {
                put(QChar('\t'));
            } else if (word == "u") {
                int code = number.toInt();
                // RTF writes codes above 32767 as negative 16-bit values: -4064 + 65536 = 61472.
                if (code < 0) code += 65536;
                put(QChar(static_cast<char16_t>(code)));
                pendingFallback = 1;
            } else if (skippedDestination(word)) {
                // A known destination word drops the rest of its group, including nested groups.
                skipStack.back() = true;
            }
        }
    }
    return out;
}

HelpIndex readHelpIndex(const QString& iniPath) {
    HelpIndex index;
    IniFile ini(iniPath);
    const int number = ini.readInteger(QStringLiteral("files"), QStringLiteral("number"), 0);
    // A file with no positive number yields an unconfigured index, and FormShow then leaves the
    // list as it was.
    if (number <= 0) return index;
    index.configured = true;
    const QString dir = QFileInfo(iniPath).absolutePath();
    // At most kMaxHelpTopics entries are read, under keys entry1, entry2, … in both sections.
    for (int n = 1; n <= std::min(number, kMaxHelpTopics); ++n) {
        const QString key = QStringLiteral("entry") + QString::number(n);
        const QString title = ini.readString(QStringLiteral("list"), key, QString());
        const QString file = ini.readString(QStringLiteral("files"), key, QString());
        // Incomplete entries are skipped, so a topic's row can differ from its entry number.
        if (title.isEmpty() || file.isEmpty()) continue;
        QString path = file;
        // Backslash paths from Windows ini files are turned into forward slashes before the
        // relative check.
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (QFileInfo(path).isRelative()) path = joinPath(dir, path);
        index.topics.push_back({title, path});
    }
    const int wanted = ini.readInteger(QStringLiteral("files"), QStringLiteral("index"), 0);
    // The wanted row is clamped to the topics taken, e.g. index 5 with three topics selects row 2;
    // no topics gives 0.
    index.selected = std::clamp(wanted, 0, std::max(static_cast<int>(index.topics.size()) - 1, 0));
    return index;
}

TFo_Hilfe::TFo_Hilfe(OperatorUi& ui, QString programDir, QWidget* parent)
    : QDialog(parent), ui_(ui), programDir_(std::move(programDir)) {
    setObjectName(QStringLiteral("Fo_Hilfe"));
    setWindowTitle(QStringLiteral(" Hilfe "));
    // Non-modal, so the help can stay open beside other windows.
    setModal(false);
    resize(760, 480);
    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    lb1_ = new QListWidget(splitter);
    lb1_->setObjectName(QStringLiteral("lb1"));
    richEdit1_ = new QTextEdit(splitter);
    richEdit1_->setObjectName(QStringLiteral("RichEdit1"));
    richEdit1_->setReadOnly(true);
    richEdit1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    // Only a click loads a topic; lb1Click reads the current row rather than the clicked item.
    connect(lb1_, &QListWidget::itemClicked, this, [this] { lb1Click(); });
}

void TFo_Hilfe::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The ini is read on every show, so changes to hilfe.ini appear the next time the window
    // opens.
    FormShow();
}

void TFo_Hilfe::FormShow() {
    const HelpIndex index = readHelpIndex(resolveCaseInsensitive(programDir_, QStringLiteral("hilfe.ini")));
    // An unconfigured index leaves the list and topics_ from the last show.
    if (!index.configured) return;
    topics_ = index.topics;
    lb1_->clear();
    for (const HelpTopic& topic : topics_) lb1_->addItem(topic.title);
    if (topics_.empty()) return;
    lb1_->setCurrentRow(index.selected);
    // The topic at the configured row is loaded right away, without a click.
    lb1Click();
}

void TFo_Hilfe::lb1Click() {
    const int row = lb1_->currentRow();
    // Guards the case where no row is current or the list is out of step with topics_.
    if (row < 0 || row >= static_cast<int>(topics_.size())) return;
    QFile file(topics_[static_cast<std::size_t>(row)].file);
    // A missing, non-regular or unreadable file clears the view and shows a message.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) {
        richEdit1_->clear();
        ui_.showMessage(QStringLiteral("Keine Hilfe zu diesem Thema vorhanden !"));
        return;
    }
    const QByteArray bytes = file.readAll();
    // RTF is recognised on the raw bytes, before any text decoding.
    if (bytes.startsWith("{\\rtf")) {
        richEdit1_->setPlainText(rtfToPlainText(bytes));
        return;
    }
    const QString text = decodeText(bytes);
    // mightBeRichText is Qt's guess from the start of the text, such as a leading tag.
    if (Qt::mightBeRichText(text)) {
        richEdit1_->setHtml(text);
    } else {
        richEdit1_->setPlainText(text);
    }
}

}  // namespace karstell
