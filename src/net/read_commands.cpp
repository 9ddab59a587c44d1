#include "net/read_commands.h"

#include "base/log_text.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "net/client_session.h"
#include "net/command_support.h"
#include "net/config_commands.h"
#include "net/dispatcher.h"
#include "net/frame_format.h"
#include "net/replies.h"

#include <QtEndian>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include <unistd.h>

namespace karstell {
namespace {

const QString kNotAvailable = QStringLiteral("Anlage n.v. !");
const QByteArray kCheckDataFailure = QByteArrayLiteral("Fehler in CheckData !");
constexpr qsizetype kCheckDataBlockSize = 21;
static_assert(sizeof("Fehler in CheckData !") - 1 == kCheckDataBlockSize);

void appendRecord(QByteArray& out, const DiaryRecord& record) {
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(data32::kRecordSize));
    record.toBytes(reinterpret_cast<unsigned char*>(out.data() + at));
}

void logBadRequestDate(ServerContext& ctx, const Request& request) {
    ctx.log.LogLine(QStringLiteral("Angefordertes Datum ") + logSafe(request.dateText) +
                    QStringLiteral(" ist fehlerhaft !"));
}

QString today(const ServerContext& ctx) { return formatDate(ctx.clock.today()); }

ReplyFields replyTo(const Request& request, const QString& date, bool ok, const QString& name) {
    return ReplyFields{request.header.plant, date, request.header.command, ok, name};
}

// The 21-byte block of a "DI" reply: first date, last date, a zero byte, record count.
QByteArray rangeBlock(TDateTime first, TDateTime last, std::int32_t count) {
    QByteArray block(kCheckDataBlockSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(block.data());
    std::uint64_t bits = 0;
    std::memcpy(&bits, &first, 8);
    qToLittleEndian(bits, p);
    std::memcpy(&bits, &last, 8);
    qToLittleEndian(bits, p + 8);
    qToLittleEndian(count, p + 17);
    return block;
}

// Reads `size` bytes at `offset` completely.
bool readAt(int fd, unsigned char* out, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// The day read as it runs all day long: the plant's diary is kept open, the date of its
// record 0 is known from an earlier read, and the record where that date puts the day
// carries the day. The record then goes from the file straight into the reply, with what
// the full search would have answered. False, with nothing sent or logged, whenever any
// of this is not so (also while the DebugIndex trace is on): the full search then runs,
// with its messages.
bool sendKnownDay(ServerContext& ctx, const Request& request, int plant) {
    if (ctx.config.debugIndex > 0) return false;
    // The diary as the full search opens it: the exact name first, then the name found by
    // an earlier search (an installation from a case-insensitive file system).
    const QString exact = ctx.config.plantFilePath(plant, u"DATA32.TGB");
    const ReadHandleCache::Handle* handle = ctx.readHandles.acquire(plant, exact);
    if (handle == nullptr) {
        const QString known = ctx.readHandles.pathOf(plant);
        if (!known.isEmpty() && known != exact) handle = ctx.readHandles.acquire(plant, known);
    }
    const TDateTime wanted = request.date;
    if (handle == nullptr || !handle->noted || wanted < handle->note) return false;
    const double distance = std::trunc(wanted - handle->note);
    const std::int64_t records = handle->size / static_cast<std::int64_t>(data32::kRecordSize);
    if (distance > static_cast<double>(records - 1) || distance >= data32::kMaxRecords) return false;
    const int recordNo = static_cast<int>(distance);
    std::array<unsigned char, data32::kRecordSize> bytes;
    if (!readAt(handle->fd, bytes.data(), bytes.size(), static_cast<off_t>(recordNo) * bytes.size())) return false;
    int day = 0, month = 0, year = 0;
    DiaryRecord::storedDate(bytes.data(), day, month, year);
    TDateTime stored = 0.0;
    if (!tryEncodeDate(year, month, day, stored) || stored != wanted) return false;

    char date[10];
    formatDateChars(year, month, day, date);
    char name[8];
    const auto printed = std::to_chars(std::begin(name), std::end(name), recordNo);
    request.client.ClientDate = stored;
    request.client.ClientPlant = request.plant;
    sendReply(request.client,
              RawReplyFields{request.header.plant, std::string_view(date, sizeof date), request.header.command, true,
                             std::string_view(name, static_cast<std::size_t>(printed.ptr - name))},
              QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), DiaryRecord::valueSum(bytes.data()));
    return true;
}

}  // namespace

void TagesdatenSenden(ServerContext& ctx, const Request& request) {
    // The dispatcher has parsed the header date already, the same way.
    const TDateTime wanted = request.dateValid ? request.date : 0.0;
    bool ok = false;
    DiaryRecord record;
    std::uint16_t recordNo = 0;
    TDateTime recordDate = 0.0;

    if (!request.dateValid) {
        logBadRequestDate(ctx, request);
    } else if (const auto plant = requestPlant(ctx, request.plant)) {
        FlagGuard busy(ctx.flags.serverBusy);
        if (sendKnownDay(ctx, request, *plant)) return;
        DiaryFile file(ctx);
        if (!openPlantDiary(ctx, file, *plant)) {
            ctx.log.LogLine(QStringLiteral("TCP-Modul : Fehler beim Lesen der DATA32.TGB !"));
        } else {
            int year = 0, month = 0, day = 0;
            decodeDate(wanted, year, month, day);
            if (file.SucheDaten(year, month, day, recordNo)) {
                // SucheDaten has just read the record and checked its date; it is taken
                // from the file buffer. Lesen reads it again only for the DebugIndex trace.
                if (ctx.config.debugIndex > 0) {
                    ok = file.Lesen(recordNo);
                    record = file.CurrentRecord;
                } else {
                    record = DiaryRecord::fromBytes(file.IoBuffer.data());
                    ok = true;
                }
                if (ok) {
                    file.CurrentRecord = record;
                    record.date(file.CurrentDate);
                    request.client.ClientDate = file.CurrentDate;
                }
            }
            file.close();
        }
        if (ok && !record.date(recordDate)) {
            ctx.log.LogLine(QStringLiteral("Fehlerhaftes Datum im gelesenen Datensatz !"));
            ok = false;
        }
    }

    try {
        std::array<unsigned char, data32::kRecordSize> bytes;
        QByteArrayView data;
        double checksum = 0.0;
        if (ok) {
            record.toBytes(bytes.data());
            data = QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()));
            // Day records carry the sum of their values, not of their bytes.
            checksum = record.valueSum();
        }
        sendReply(
            request.client,
            replyTo(request, formatDate(ok ? recordDate : wanted), ok, ok ? QString::number(recordNo) : kNotAvailable),
            data, checksum);
    } catch (...) {
        ctx.log.LogLine(QStringLiteral("************ TagesdatenSenden Fehler 5 !"));
    }
    request.client.ClientPlant = request.plant;
}

void MonatsdatenSenden(ServerContext& ctx, const Request& request) {
    const TDateTime requested = request.date;
    if (!request.dateValid) {
        // Without a date there is no month to name in the reply.
        logBadRequestDate(ctx, request);
        ctx.log.LogLine(QStringLiteral("************ MonatsdatenSenden : Fehler 5 !"));
        return;
    }
    int year = 0, month = 0, day = 0;
    decodeDate(requested, year, month, day);
    const QString peer = QStringLiteral("PC ") + request.client.peerAddr() + '/' + request.client.peerPort();
    if (day == 1) {
        ctx.log.LogLine(peer + QStringLiteral(" liest Monatsdaten -> ") + logSafe(request.plant) +
                        QStringLiteral(" : ") + MonthName(month) + ' ' + QString::number(year));
    } else {
        ctx.log.LogLine(peer + QStringLiteral(" liest Monatsdaten(?)-> ") + logSafe(request.plant) +
                        QStringLiteral(" : ") + formatDate(requested));
    }
    TDateTime firstOfMonth = 0.0;
    tryEncodeDate(year, month, 1, firstOfMonth);
    const int daysInMonth = DaysInMonth(month, year);
    const TDateTime lastOfMonth = firstOfMonth + daysInMonth - 1;

    // The file stays open until the reply is sent: the days may be sent from its memory.
    DiaryFile file(ctx);
    QByteArray data;
    QByteArrayView ahead;
    int delivered = 0;
    std::uint16_t firstNo = 0;
    if (const auto plant = requestPlant(ctx, request.plant)) {
        FlagGuard busy(ctx.flags.serverBusy);
        std::int32_t count = 0;
        TDateTime first = 0.0, last = 0.0;
        if (!openPlantDiary(ctx, file, *plant)) {
            ctx.log.LogLine(QStringLiteral("TCP-Modul : Fehler beim Lesen der DATA32.TGB !"));
        } else if (!diaryRange(file, count, first, last)) {
            ctx.log.LogLine(QStringLiteral("Fehler in CheckData !"));
        } else {
            if (last < lastOfMonth) ctx.log.LogLine(QStringLiteral("Monatsdaten sind nicht vollständig !"));
            // The month with one transfer, where the first record's date puts it: the search
            // and the loop below take their days from memory.
            if (firstOfMonth >= first) file.readAhead(static_cast<int>(firstOfMonth - first), daysInMonth);
            if (file.SucheDaten(year, month, 1, firstNo)) {
                // When every day the loop may read is in memory, the reply is made from there:
                // LesenNeu hands back exactly the bytes it read.
                ahead = file.readAheadRecords(firstNo, std::min(daysInMonth, count - firstNo));
                if (ahead.isEmpty()) {
                    data.reserve(static_cast<qsizetype>(daysInMonth) * static_cast<qsizetype>(data32::kRecordSize));
                }
                // Without the DebugIndex trace of LesenNeu, the days in memory need only
                // their dates.
                const bool datesOnly = !ahead.isEmpty() && ctx.config.debugIndex <= 0;
                // Stops at the last day of the month or at the end of the diary, whichever
                // comes first, and never delivers more than the month's days.
                for (int j = firstNo; j < count && delivered < daysInMonth; ++j) {
                    TDateTime date = 0.0;
                    if (datesOnly) {
                        date = file.readAheadDate(j);
                    } else {
                        int y = 0, m = 0, d = 0;
                        decodeDate(firstOfMonth + delivered, y, m, d);
                        if (!file.LesenNeu(j, d, m, y)) break;
                        date = file.CurrentDate;
                        if (ahead.isEmpty()) appendRecord(data, file.CurrentRecord);
                    }
                    request.client.ClientDate = date;
                    ++delivered;
                    if (date == lastOfMonth) break;
                }
            }
        }
    }

    const bool ok = delivered > 0;
    try {
        const QString date = formatDate(firstOfMonth + (ok ? delivered : 0));
        const QString name = ok ? QString::number(firstNo + delivered) : kNotAvailable;
        const QByteArrayView days = !ok ? QByteArrayView()
                                    : ahead.isEmpty()
                                        ? QByteArrayView(data)
                                        : ahead.first(static_cast<qsizetype>(delivered) * data32::kRecordSize);
        sendReply(request.client, replyTo(request, date, ok, name), days,
                  byteSum(reinterpret_cast<const std::uint8_t*>(days.data()), static_cast<std::size_t>(days.size())));
    } catch (...) {
        ctx.log.LogLine(QStringLiteral("************ MonatsdatenSenden : Fehler 5 !"));
    }
    request.client.ClientPlant = request.plant;
}

void CheckData(ServerContext& ctx, const Request& request) {
    QByteArray block = kCheckDataFailure;
    bool ok = false;
    if (const auto plant = requestPlant(ctx, request.plant)) {
        FlagGuard busy(ctx.flags.serverBusy);
        const QString path = DiaryFile::pathForPlant(ctx, ctx.config.plantDirName(*plant));
        ctx.log.LogLine(QStringLiteral("Check : ") + path);
        DiaryFile file(ctx);
        const std::int32_t count = file.openLogged(path, 0, false) ? file.recordCount() : 0;
        std::int32_t n = 0;
        TDateTime first = 0.0, last = 0.0;
        if (count < 1) {
            ctx.log.LogLine(QStringLiteral("Fehler ! ") + path + QStringLiteral(" ist nicht vorhanden !"));
        } else if (!diaryRange(file, n, first, last)) {
            ctx.log.LogLine(QStringLiteral("Fehler in CheckData !"));
        } else {
            block = rangeBlock(first, last, n);
            ok = true;
        }
        file.close();
    }
    try {
        request.client.send(
            buildReply(replyTo(request, today(ctx), ok, ok ? QStringLiteral("OK") : QStringLiteral("Fehler")), block));
    } catch (...) {
        ctx.log.LogLine(QStringLiteral("************* CheckData Fehler 5 !"));
    }
}

void Bericht_Lesen(ServerContext& ctx, const Request& request) {
    const std::string& code = request.header.command;
    const QString month = request.dateText.mid(3, 2);
    const QString year = request.dateText.mid(6, 4);
    QString fileName;
    if (code == "RM") {
        fileName = QStringLiteral("LB") + month + year + QStringLiteral(".TGB");
    } else if (code == "RB") {
        fileName = QStringLiteral("B_") + month + year + QStringLiteral(".TGB");
    } else if (code == "RJ") {
        fileName = QStringLiteral("STAX") + year + QStringLiteral(".TGB");
        ctx.log.LogLine(QStringLiteral("Jahresbericht wird angefordert..."));
    }

    // Other "R" codes name no file and read like a file that is not there.
    QString path;
    bool valid = true;
    if (!fileName.isEmpty()) {
        const auto plant = requestPlant(ctx, request.plant);
        const auto file = plant ? fileInDirectory(ctx, plantDirectory(ctx, *plant), fileName) : std::nullopt;
        valid = file.has_value();
        if (file) path = *file;
    }

    QByteArray data;
    if (valid) {
        ctx.log.LogLine(QStringLiteral("Lesen :") + path);
        const auto content =
            path.isEmpty() ? std::nullopt : readWholeFile(path, frame::kMaxLengthField, LinkRule::Refuse);
        if (!content) {
            ctx.log.LogLine(QStringLiteral("Datei  ") + path + QStringLiteral("  ist nicht vorhanden !"));
        } else {
            ctx.log.LogLine(QString::number(content->size) + QStringLiteral(" Bytes."));
            if (content->readError) {
                ctx.log.LogLine(QStringLiteral("Stream : Fehler beim Lesen !"));
            } else {
                data = content->bytes;
            }
        }
    }

    try {
        const QString name = data.isEmpty() ? QStringLiteral("nein") : request.command;
        request.client.send(buildReply(replyTo(request, today(ctx), true, name), data));
    } catch (...) {
        ctx.log.LogLine(QStringLiteral("**********   Bericht_Lesen : Allgemeiner Fehler 5 !"));
    }
}

void registerReadingCommands(Dispatcher& dispatcher) {
    dispatcher.setHandler("DR", TagesdatenSenden);
    dispatcher.setHandler("HR", TagesdatenSenden);
    dispatcher.setHandler("RX", MonatsdatenSenden);
    dispatcher.setHandler("C*", ConfigSenden);
    dispatcher.setHandler("R*", Bericht_Lesen);
    dispatcher.setHandler("DI", CheckData);
}

}  // namespace karstell
