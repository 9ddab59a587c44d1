// INI file with the semantics of the Windows private-profile functions: sections and keys
// match case-insensitively, values are trimmed and lose one pair of surrounding quotes,
// unknown lines (comments, foreign keys) are kept in place, the file is Windows-1252 with
// CR LF. Reads and writes work on a copy in memory; changes reach the disk with flush()
// (also called by the destructor), written to a temporary file and renamed. A file that
// does not exist reads as empty; a value that did not change does not rewrite the file.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace karstell {

class IniFile {
public:
    explicit IniFile(QString path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& path() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // Whole-number values only ("12abc" gives the fallback); hex with "0x" or '$'.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // Any integer other than 0 is true; non-numeric text gives the fallback.
    bool readBool(const QString& section, const QString& key, bool fallback) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sectionKeys(const QString& section) const;
    QStringList sections() const;
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // Writes pending changes. Returns false (and keeps them pending) on an I/O error.
    bool flush();
    bool isDirty() const { return dirty_; }

private:
    struct Line {
        QString text;     // the line as it stands in the file
        QString section;  // for section headers: the name
        QString key;      // for key lines: the key
        bool isSection = false;
        bool isKey = false;
    };
    static Line parseLine(const QString& text);
    // Index of the section header line, or -1.
    int findSection(const QString& section) const;
    // Index of the key line within the section, or -1.
    int findKey(const QString& section, const QString& key) const;
    // One past the last line of the section that starts at `header`.
    int sectionEnd(int header) const;

    QString path_;
    std::vector<Line> lines_;
    bool dirty_ = false;
};

}  // namespace karstell
