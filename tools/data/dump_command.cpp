/*
 * Prints each fixed-size record of a diary file as one text line. A line holds the record's date,
 * or its stored day, month and year in parentheses when these form no valid date, then its
 * position from zero, a lock mark, and every index that holds a value. The file size must be a
 * whole multiple of the record size before anything is printed. The file is then read one record
 * at a time until a read returns nothing.
 */
#include "data_commands.h"

#include "base/german_format.h"
#include "base/tdatetime.h"
#include "diary/diary_record.h"

#include <QFile>
#include <QFileInfo>

#include <cinttypes>
#include <cstdio>

namespace karstell::tools {

int runDump(int argc, char** argv) {
    if (argc != 1) {
        std::fputs("Usage: karstell-data dump FILE\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[0]);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "karstell-data: cannot open %s: %s\n", argv[0], qPrintable(file.errorString()));
        return 1;
    }
    const qint64 size = file.size();
    // A file of two and a half records is refused whole, before any line is printed.
    if (size % static_cast<qint64>(data32::kRecordSize) != 0) {
        std::fprintf(stderr, "karstell-data: %s: size %" PRId64 " is not a multiple of %zu bytes\n", argv[0],
                     static_cast<std::int64_t>(size), data32::kRecordSize);
        return 1;
    }
    std::array<unsigned char, data32::kRecordSize> buf{};
    std::int64_t n = 0;
    while (true) {
        const qint64 got = file.read(reinterpret_cast<char*>(buf.data()), static_cast<qint64>(buf.size()));
        if (got == 0) break;
        // A short read stops with an error that names the zero-based record number.
        if (got != static_cast<qint64>(buf.size())) {
            std::fprintf(stderr, "karstell-data: %s: read error at record %" PRId64 "\n", argv[0], n);
            return 1;
        }
        const DiaryRecord r = DiaryRecord::fromBytes(buf.data());
        int d = 0, m = 0, y = 0;
        r.storedDate(d, m, y);
        TDateTime date = 0;
        QString line = r.date(date) ? formatDate(date) : QStringLiteral("--.--.----(%1.%2.%3)").arg(d).arg(m).arg(y);
        line += QStringLiteral(" #%1").arg(n);
        line += r.isLocked() ? QStringLiteral(" gesperrt") : QStringLiteral(" -");
        for (int i = 1; i <= data32::kParameterCount; ++i) {
            // Indices without a value are left out, so an empty day shows only its date, number
            // and lock mark.
            if (!data32::isNoValue(r[i])) line += QStringLiteral(" %1=%2").arg(i).arg(formatGeneral(r[i]));
        }
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        ++n;
    }
    return 0;
}

}  // namespace karstell::tools
