// karstell-data params / params-build: look into and make XNAM32.TGB definition files.
#include <QFile>
#include <cstdio>

#include "base/file_util.h"
#include "data_commands.h"
#include "diary/parameter_csv.h"
#include "diary/parameter_entry.h"

namespace karstell::tools {
namespace {

// leftJustified pads with spaces up to the width but does not cut longer text, so a name of more
// than 30 characters pushes the later columns to the right.
QString padded(const QString& text, int width) { return text.leftJustified(width, ' '); }

// One fixed position per flag, with '-' when it is not set, so the column is always three
// characters wide: an online entry that is neither import nor keep gives "O--".
QString flagsOf(const ParameterEntry& e) {
    QString f;
    f += e.isOnline() ? 'O' : '-';
    f += e.isImport() ? 'I' : '-';
    f += e.keepOnMissing() ? 'K' : '-';
    return f;
}

}  // namespace

int runParams(int argc, char** argv) {
    // Exactly one argument, the file; anything else prints the usage and exits 2.
    if (argc != 1) {
        std::fputs("Usage: karstell-data params FILE\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[0]);
    std::vector<ParameterEntry> entries;
    QString error;
    // A file that cannot be read or decoded ends with its error text and exit 1, before any line
    // is printed.
    if (!readParameterFile(path, entries, &error)) {
        std::fprintf(stderr, "karstell-data: %s\n", error.toUtf8().constData());
        return 1;
    }
    // The header uses the same widths as the rows below it, so the column titles line up.
    std::printf("%s\n", QStringLiteral("entry index group flags %1 %2 formula")
                            .arg(padded(QStringLiteral("name"), 30), padded(QStringLiteral("unit"), 8))
                            .toUtf8()
                            .constData());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ParameterEntry& e = entries[i];
        // "entry" is the 1-based position in the file, not the value index; the numbers are
        // right-aligned in five columns, and the three spaces after the flags keep the name under
        // its title.
        const QString line = QStringLiteral("%1 %2 %3 %4   %5 %6 %7")
                                 .arg(i + 1, 5)
                                 .arg(e.index, 5)
                                 .arg(e.group, 5)
                                 .arg(flagsOf(e), padded(e.name, 30), padded(e.unit, 8), e.formula);
        // An empty formula leaves the padding of the unit at the end of the line; it is cut off.
        QString out = line;
        while (out.endsWith(' ')) out.chop(1);
        std::printf("%s\n", out.toUtf8().constData());
    }
    return 0;
}

int runParamsBuild(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: karstell-data params-build CSV OUT\n", stderr);
        return 2;
    }
    const QString csvPath = QString::fromLocal8Bit(argv[0]);
    const QString outPath = QString::fromLocal8Bit(argv[1]);
    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "karstell-data: cannot open %s: %s\n", argv[0], csv.errorString().toUtf8().constData());
        return 1;
    }
    std::vector<ParameterEntry> entries;
    QString error;
    // The whole CSV is read and decoded as UTF-8 before parsing; a parse error names the CSV file
    // and exits 1, before OUT is touched.
    if (!parseParameterCsv(QString::fromUtf8(csv.readAll()), entries, &error)) {
        std::fprintf(stderr, "karstell-data: %s: %s\n", argv[0], error.toUtf8().constData());
        return 1;
    }
    // Only reached once every line has parsed, so a bad line never produces a partial OUT.
    if (!writeFileAtomic(outPath, encodeParameterFile(entries), &error)) {
        std::fprintf(stderr, "karstell-data: cannot write %s: %s\n", argv[1], error.toUtf8().constData());
        return 1;
    }
    std::printf("%zu definitions written to %s\n", entries.size(), argv[1]);
    return 0;
}

}  // namespace karstell::tools
