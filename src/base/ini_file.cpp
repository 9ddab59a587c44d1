/*
 * Loads the file as Windows-1252 text into a vector of Line records, each keeping its original
 * text plus the section name or key parsed from it, so lines the class does not understand go back
 * out untouched. Lookups scan linearly: findSection finds the header, sectionEnd bounds the
 * section at the next header, and findKey searches only between them. Writes edit a line's text in
 * place or insert lines and set dirty_; flush rebuilds the whole file from lines_ with CR LF
 * endings through writeFileAtomic.
 */
#include "base/ini_file.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/german_format.h"

#include <QFile>

namespace karstell {
namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Strips one pair of quotes only when both ends carry the same kind: `  "a b"  ` gives a b, while
// "a' and a lone " stay as they are.
QString unquote(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\''))) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {
    QFile file(path_);
    // A missing or unreadable file leaves lines_ empty, so reads give their fallbacks and writes
    // build the content from nothing.
    if (!file.open(QIODevice::ReadOnly)) return;
    const QString text = fromCp1252(file.readAll());
    QStringList rows = text.split('\n');
    // A final line break leaves an empty last element; dropping it keeps each flush from adding a
    // blank line at the end.
    if (!rows.isEmpty() && rows.back().isEmpty()) rows.removeLast();
    lines_.reserve(static_cast<std::size_t>(rows.size()));
    for (QString row : rows) {
        if (row.endsWith('\r')) row.chop(1);
        lines_.push_back(parseLine(row));
    }
}

IniFile::~IniFile() { flush(); }

IniFile::Line IniFile::parseLine(const QString& text) {
    Line line;
    line.text = text;
    const QString t = text.trimmed();
    // The header test comes first, so "[a]=1" is a section; "[]" gives a section with an empty
    // name, and "[a" without ']' is kept only as text.
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0) {
            line.isSection = true;
            line.section = t.mid(1, close - 1).trimmed();
        }
        return line;
    }
    if (t.startsWith(';')) return line;
    // The key is everything before the first '=' of the untrimmed line, trimmed; a line starting
    // with '=' or with only blanks before it is not a key.
    const qsizetype eq = text.indexOf('=');
    if (eq > 0) {
        const QString key = text.left(eq).trimmed();
        if (!key.isEmpty()) {
            line.isKey = true;
            line.key = key;
        }
    }
    return line;
}

int IniFile::findSection(const QString& section) const {
    const QString name = section.trimmed();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].isSection && sameName(lines_[i].section, name)) return static_cast<int>(i);
    }
    return -1;
}

int IniFile::sectionEnd(int header) const {
    std::size_t i = static_cast<std::size_t>(header) + 1;
    while (i < lines_.size() && !lines_[i].isSection) ++i;
    return static_cast<int>(i);
}

int IniFile::findKey(const QString& section, const QString& key) const {
    const int header = findSection(section);
    if (header < 0) return -1;
    const QString name = key.trimmed();
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (lines_[static_cast<std::size_t>(i)].isKey && sameName(lines_[static_cast<std::size_t>(i)].key, name))
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const {
    const int i = findKey(section, key);
    if (i < 0) return fallback;
    const QString& text = lines_[static_cast<std::size_t>(i)].text;
    // The value is everything after the first '=', so "a=b=c" reads as b=c.
    return unquote(text.mid(text.indexOf('=') + 1));
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const {
    const int i = findKey(section, key);
    if (i < 0) return fallback;
    return toIntDef(readString(section, key, QString()), fallback);
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const {
    // The fallback goes in as 1 or 0, so non-numeric text returns it unchanged, while "2" reads as
    // true.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    const int existing = findKey(sectionName, keyName);
    if (existing >= 0) {
        Line& line = lines_[static_cast<std::size_t>(existing)];
        // The key keeps its stored spelling and the blanks around '=' are dropped; writing the
        // same value again leaves dirty_ false, so no rewrite follows.
        const QString newText = line.key + '=' + value;
        if (line.text != newText) {
            line.text = newText;
            dirty_ = true;
        }
        return;
    }
    Line keyLine = parseLine(keyName + '=' + value);
    int header = findSection(sectionName);
    if (header < 0) {
        // A new section goes at the end, after one blank separator line unless the file is empty
        // or already ends with a blank line.
        if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty()) lines_.push_back(parseLine(QString()));
        lines_.push_back(parseLine('[' + sectionName + ']'));
        lines_.push_back(keyLine);
        dirty_ = true;
        return;
    }
    // Insert after the last non-blank line of the section.
    int pos = sectionEnd(header);
    while (pos - 1 > header && lines_[static_cast<std::size_t>(pos - 1)].text.trimmed().isEmpty()) --pos;
    // Example: header at 3, "a=1" at 4, a blank at 5, next header at 6: sectionEnd gives 6, the
    // loop steps back to 5, and the key lands before the blank.
    lines_.insert(lines_.begin() + pos, keyLine);
    dirty_ = true;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const { return findSection(section) >= 0; }

bool IniFile::valueExists(const QString& section, const QString& key) const { return findKey(section, key) >= 0; }

QStringList IniFile::sectionKeys(const QString& section) const {
    QStringList keys;
    const int header = findSection(section);
    if (header < 0) return keys;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (lines_[static_cast<std::size_t>(i)].isKey) keys << lines_[static_cast<std::size_t>(i)].key;
    }
    return keys;
}

QStringList IniFile::sections() const {
    QStringList names;
    for (const Line& line : lines_) {
        if (line.isSection) names << line.section;
    }
    return names;
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    const int i = findKey(section, key);
    if (i < 0) return;
    // Only the first matching key line goes; a duplicate further down then becomes the one that
    // reads find.
    lines_.erase(lines_.begin() + i);
    dirty_ = true;
}

void IniFile::eraseSection(const QString& section) {
    const int header = findSection(section);
    if (header < 0) return;
    // Removes the header and every line up to the next header, comments and blank lines included.
    lines_.erase(lines_.begin() + header, lines_.begin() + sectionEnd(header));
    dirty_ = true;
}

bool IniFile::flush() {
    // Nothing pending counts as success; on a failed write dirty_ stays true, so a later flush or
    // the destructor tries again.
    if (!dirty_) return true;
    QByteArray bytes;
    for (const Line& line : lines_) {
        bytes += toCp1252(line.text);
        bytes += "\r\n";
    }
    if (!writeFileAtomic(path_, bytes)) return false;
    dirty_ = false;
    return true;
}

}  // namespace karstell
