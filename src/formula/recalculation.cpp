/*
 * Runs a recalculation over a range of diary days for one plant and formats and stores its
 * protocol. RecalculationRun checks the options, loads and copies the plant's definitions, checks
 * the index, opens the diary, finds the start and end records by date, then changes, writes and
 * lists one record at a time. Every message, count, protocol line and the outcome go into one
 * RecalculationResult that the caller gets back; messages also reach the operator interface. The
 * free functions turn typed dialog texts into options, save and load the protocol file and format
 * protocol values.
 */
#include "formula/recalculation.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/german_format.h"
#include "base/long_job.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"
#include "diary/parameter_table.h"
#include "formula/evaluate_formula.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

namespace karstell {
namespace {

// addLine keeps this many ordinary lines; the next one becomes the notice, so the protocol ends at
// 2001 entries.
constexpr int kProtocolCap = 2000;
// listChanges counts a value only when it moved by more than this; the test is a negated >, so a
// NaN difference is never counted.
constexpr double kChangeThreshold = 0.001;
// With removeZeros a value strictly inside (-kZeroBand, kZeroBand) is cleared; 0.00001 itself
// stays.
constexpr double kZeroBand = 0.00001;
// Size limit passed to readRegularFile in loadProtocol; a larger file is not read.
constexpr qint64 kMaxProtocolFileSize = 16 * 1024 * 1024;
const char kProtocolFileName[] = "DATA_CHK.TGB";

// Day, month and year without leading zeros, as used in the confirmation questions.
QString dayText(TDateTime date) {
    int y = 0, m = 0, d = 0;
    decodeDate(date, y, m, d);
    return QStringLiteral("%1.%2.%3").arg(d).arg(m).arg(y);
}

// Flushes the diary; on failure it logs the file name and returns false so run() can turn the
// outcome into FileError.
bool syncDiary(ServerContext& ctx, DiaryFile& file) {
    if (file.sync()) return true;
    ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von : ") + file.fileName());
    return false;
}

// One recalculation: it keeps references to the caller's request, options, callbacks and result,
// so it must not outlive the runRecalculation call that builds it; its ParameterTable and
// DiaryFile exist only for that call.
class RecalculationRun {
public:
    // options_ binds to request.options, so it is valid exactly as long as request is.
    RecalculationRun(ServerContext& ctx, OperatorUi& ui, const RecalculationRequest& request,
                     const RecalculationProgress& progress, const std::function<void(const QString&)>& lineAdded,
                     RecalculationResult& result)
        : ctx_(ctx), ui_(ui), request_(request), options_(request.options), progress_(progress), lineAdded_(lineAdded),
          result_(result), file_(ctx) {}

    // The order matters: options are checked before anything is loaded, the index after the
    // definitions are copied because checkIndex looks them up, and the diary is opened only when
    // both checks pass. The outcome stays Refused until runPeriod sets Completed.
    void run(ParameterTable& shared) {
        if (!checkOptions()) return;
        // The plant's definitions, then a copy of our own: between two days a request may
        // load another plant into the shared table. A load that failed leaves the previous
        // plant's definitions there; those must never be applied to this plant.
        Init_Names(ctx_, shared, request_.plantDirName);
        // Only when the shared table now holds this plant are its definitions taken; otherwise
        // params_ is reset for this plant instead of keeping another plant's definitions.
        if (shared.plantDirName() == request_.plantDirName) {
            params_ = shared;
        } else {
            params_.resetForPlant(0, request_.plantDirName);
        }
        if (!checkIndex()) return;

        // A dir name without a positive plant number is reported as an open failure with the name
        // itself as the path, and no open is tried.
        const int plant = plantNumberFromDirName(request_.plantDirName);
        const QString path = plant > 0 ? DiaryFile::pathForPlant(ctx_, request_.plantDirName) : request_.plantDirName;
        if (plant <= 0 || !file_.open(path, false)) {
            show(QStringLiteral("Fehler beim Öffnen von : ") + path);
            result_.outcome = RecalculationOutcome::OpenFailed;
            return;
        }
        runPeriod();
        // Every rewritten day is on disk before the run reports its end.
        if (result_.daysWritten > 0 && !syncDiary(ctx_, file_)) result_.outcome = RecalculationOutcome::FileError;
        file_.close();
        // Any earlier stop (declined question, missing date, file error, close) returns here
        // without the end message.
        if (result_.outcome != RecalculationOutcome::Completed) return;
        show(QStringLiteral("Neuberechnung abgeschlossen."));
        if (result_.valuesChanged > 0 && options_.writeProtocol && !options_.removeZeros) {
            result_.correctionNotice = true;
            show(QStringLiteral("Korrekturen waren notwendig !\r\nBitte Neuberechnung nochmals durchführen."));
        }
    }

private:
    // Every message goes both into result_.messages, in order, and to the operator interface.
    void show(const QString& text) {
        result_.messages.push_back(text);
        ui_.showMessage(text);
    }

    // Returns false so a check can end with return refuse(...); the outcome becomes Refused.
    bool refuse(const QString& text) {
        show(text);
        result_.outcome = RecalculationOutcome::Refused;
        return false;
    }

    // The option rules of the dialog hold for every caller.
    bool checkOptions() {
        // With all formulas only recalculation is allowed; cleaning or filling options are
        // refused, while a single-index run passes unchecked here.
        if (!options_.allFormulas) return true;
        if (options_.removeZeros || options_.removeAll || options_.removeOutliers)
            return refuse(QStringLiteral("Sie können nur einzelne Indizes löschen !"));
        if (options_.setMissing) return refuse(QStringLiteral("Sie können nur einzelne Indizes auf Null setzen !"));
        return true;
    }

    // True when the run cleans or fills values instead of computing formulas; such runs need no
    // formula at the index.
    bool anyValueOption() const {
        return options_.removeZeros || options_.removeAll || options_.removeOutliers || options_.setMissing;
    }

    // For all formulas index_ becomes 0, which runPeriod reads as every defined index and which
    // skips its own question. For one index the range is checked first; cleaning options accept
    // any index in range, though runPeriod selects nothing for an index without a definition,
    // while a formula run needs a definition with a formula.
    bool checkIndex() {
        if (options_.allFormulas) {
            index_ = 0;
            if (!ui_.askYesNo(QStringLiteral("Wirklich ALLE Formelwerte ab dem ") + dayText(request_.start) +
                                  QStringLiteral(" neu berechnen ?"),
                              false)) {
                result_.outcome = RecalculationOutcome::NotConfirmed;
                return false;
            }
            return true;
        }
        index_ = options_.index;
        // 250..253 are the lock mark and the date: never a value to compute or clean.
        if (index_ < 1 || index_ > data32::kParameterCount)
            return refuse(QStringLiteral("Dieser Index ist nicht zulässig !"));
        if (anyValueOption()) return true;
        const ParameterDefinition* def = params_.definition(index_);
        if (def == nullptr)
            return refuse(
                QStringLiteral("Dieser Index wird nicht benutzt und\r\nkann deshalb nicht berechnet werden !"));
        if (!def->hasFormula())
            return refuse(
                QStringLiteral("Dieser Index enthält keine Formel und\r\nkann deshalb nicht berechnet werden !"));
        show(QStringLiteral("Werte für >     ") + def->name + '(' + def->unit + ')' +
             QStringLiteral("\r\nwerden neu berechnet. Formel = ") + def->expression());
        return true;
    }

    // Both dates are looked up, end first, before anything is written; a start after the end
    // counts as Completed with nothing read.
    void runPeriod() {
        // An empty diary stops before the confirmation question is asked.
        if (file_.recordCount() <= 0) {
            result_.outcome = RecalculationOutcome::EmptyDiary;
            return;
        }
        // Only single-index runs are asked here; all-formula runs were confirmed in checkIndex.
        if (index_ != 0 &&
            !ui_.askYesNo(QStringLiteral("Werte für den Index ") + QString::number(index_) +
                              QStringLiteral(" ab dem ") + dayText(request_.start) + QStringLiteral(" neu berechnen ?"),
                          false)) {
            result_.outcome = RecalculationOutcome::NotConfirmed;
            return;
        }
        int y = 0, m = 0, d = 0;
        std::uint16_t endRecord = 0, startRecord = 0;
        decodeDate(request_.end, y, m, d);
        if (!file_.SucheDaten(y, m, d, endRecord)) {
            show(QStringLiteral("Ende-Datum nicht in der Datenbank gefunden !"));
            result_.outcome = RecalculationOutcome::DateNotFound;
            return;
        }
        decodeDate(request_.start, y, m, d);
        if (!file_.SucheDaten(y, m, d, startRecord)) {
            show(QStringLiteral("Start-Datum nicht in der Datenbank gefunden !"));
            result_.outcome = RecalculationOutcome::DateNotFound;
            return;
        }
        // Progress starts at 0 of endRecord; later calls pass record numbers, not a count from the
        // start record.
        if (progress_) progress_(0, endRecord);
        selected_.clear();
        // Only indices with a definition are touched, in ascending order; with index_ 0 that is
        // every defined index.
        for (int i = 1; i <= data32::kParameterCount; ++i) {
            if (params_.definition(i) != nullptr && (index_ == 0 || i == index_)) selected_.push_back(i);
        }
        // Set before the loop so an empty range reports Completed; day() and the stop branch
        // overwrite it.
        result_.outcome = RecalculationOutcome::Completed;
        if (startRecord > endRecord) return;
        // step gets a 1-based count out of the number of days: records 10..19 give 1/10 up to
        // 10/10.
        LongJob job(ctx_, {.dataManagement = true, .serverBusy = false, .label = request_.plantDirName});
        // r is an int, so the loop ends even when endRecord is the largest 16-bit record number.
        for (int r = startRecord; r <= endRecord; ++r) {
            if (!day(r, endRecord)) return;
            // A stop after the last day stops nothing.
            if (!job.step(r - startRecord + 1, endRecord - startRecord + 1) && r < endRecord) {
                ctx_.log.LogLine(QStringLiteral("Neuberechnung abgebrochen (Server wird beendet) nach dem ") +
                                 formatDate(file_.CurrentDate) + QStringLiteral(" : ") + request_.plantDirName);
                result_.outcome = RecalculationOutcome::StoppedByClose;
                return;
            }
        }
    }

    // One day: read, change, list, write. False when the run stops.
    bool day(int r, int lastRecord) {
        // Progress is reported before the read, so a day that fails has still been announced.
        if (progress_) progress_(r, lastRecord);
        if (!file_.Lesen(r)) {
            result_.outcome = RecalculationOutcome::FileError;
            return false;
        }
        ++result_.daysRead;
        TDateTime date = 0;
        // A record whose date cannot be decoded stops the run before anything of that day is
        // changed.
        if (!file_.CurrentRecord.date(date)) {
            show(QStringLiteral("Fehlerhaftes Datum ! Berechnung wird abgebrochen."));
            result_.outcome = RecalculationOutcome::BadRecordDate;
            return false;
        }
        // old is a copy taken before any change so listChanges can compare against it; current
        // edits the file's CurrentRecord in place.
        const DiaryRecord old = file_.CurrentRecord;
        DiaryRecord& current = file_.CurrentRecord;
        // Per index, outliers outside minimum..maximum are cleared first. Then setMissing fills
        // only missing values and wins when removeAll is also set, removeAll clears, and otherwise
        // removeZeros clears near-zero values or, without it, the formula is evaluated. Example:
        // outliers with 0..100 plus removeZeros clear 150 and 0 and keep 50.
        for (int i : selected_) {
            if (options_.removeOutliers && (current[i] < options_.minimum || current[i] > options_.maximum))
                current[i] = data32::kNoValue;
            if (!options_.removeAll && !options_.setMissing) {
                if (!options_.removeZeros) {
                    EvaluateFormula(ctx_, params_, i, current, file_.PreviousRecord);
                } else if (current[i] > -kZeroBand && current[i] < kZeroBand) {
                    current[i] = data32::kNoValue;
                }
            } else if (options_.setMissing) {
                if (data32::isNoValue(current[i])) current[i] = options_.replacement;
            } else {
                current[i] = data32::kNoValue;
            }
        }
        // Only what reaches the file is listed and counted: a day the lock refused gets one
        // line saying so, and never asks for another run.
        if (file_.Schreiben(r)) {
            ++result_.daysWritten;
            listChanges(r, date, old, current);
        } else if (file_.descriptor().result == 0) {
            ++result_.daysRefused;  // Schreiben logged why; the run goes on
            if (options_.writeProtocol) {
                // The line names the lock only when the old record is locked and lock checking is
                // on; otherwise it says the day was not stored.
                addLine(QStringLiteral("Satz Nr. ") + QString::number(r) + QStringLiteral(" / ") + formatDate(date) +
                        (old.isLocked() && ctx_.flags.lockCheckEnabled
                             ? QStringLiteral(" : Datensatz gesperrt, nicht neu berechnet !")
                             : QStringLiteral(" : Datensatz nicht gespeichert !")));
            }
        } else {
            result_.outcome = RecalculationOutcome::FileError;
            return false;
        }
        // Recorded for refused days too, so it names the last record handled.
        file_.LastFoundRecordNo = r;
        return true;
    }

    // Adds a protocol line within the cap: the line after the last one that fits is the
    // notice, nothing after it.
    void addLine(const QString& line) {
        QStringList& protocol = result_.protocol;
        // Once the notice is in, later lines are dropped and lineAdded_ never sees them.
        if (protocol.size() > kProtocolCap) return;
        protocol.push_back(protocol.size() == kProtocolCap ? QStringLiteral("...mehr Werte wurden neu berechnet !")
                                                           : line);
        if (lineAdded_) lineAdded_(protocol.last());
    }

    // Checks every value index, not only the selected ones, and counts a change even without a
    // protocol; an index without definition is listed with an empty name.
    void listChanges(int r, TDateTime date, const DiaryRecord& old, const DiaryRecord& current) {
        for (int i = 1; i <= data32::kValueCount; ++i) {
            if (!(std::fabs(current[i] - old[i]) > kChangeThreshold)) continue;
            ++result_.valuesChanged;
            if (!options_.writeProtocol) continue;
            const ParameterDefinition* def = params_.definition(i);
            addLine((def ? def->name : QString()) + QStringLiteral(" (Index=") + QString::number(i) +
                    QStringLiteral("), Satz Nr. ") + QString::number(r) + QStringLiteral(" / ") + formatDate(date) +
                    QStringLiteral(" = ") + formatProtocolValue(current[i]) + QStringLiteral(" (alt = ") +
                    formatProtocolValue(old[i]) + ')');
        }
    }

    ServerContext& ctx_;
    OperatorUi& ui_;
    const RecalculationRequest& request_;
    const RecalculationOptions& options_;
    const RecalculationProgress& progress_;
    const std::function<void(const QString&)>& lineAdded_;
    RecalculationResult& result_;
    ParameterTable params_;
    DiaryFile file_;
    // 0 for all formulas, otherwise the single index from the options.
    int index_ = 0;
    // Filled by runPeriod: the ascending defined indices that day() processes.
    std::vector<int> selected_;
};

}  // namespace

// index and replacement become 0 when toIntDef cannot read them; minimum and maximum fall back to
// the dialog defaults when unparsable or not finite. Their order is not checked: minimum 10 and
// maximum 5 make every value an outlier.
RecalculationOptions parseRecalculationTexts(const RecalculationTexts& texts) {
    RecalculationOptions o;
    o.allFormulas = texts.allFormulas;
    o.index = toIntDef(texts.index, 0);
    o.removeZeros = texts.removeZeros;
    o.removeAll = texts.removeAll;
    o.removeOutliers = texts.removeOutliers;
    o.setMissing = texts.setMissing;
    o.writeProtocol = texts.writeProtocol;
    double v = 0;
    o.minimum = tryParseGermanDouble(texts.minimum, v) && std::isfinite(v) ? v : -999998.0;
    o.maximum = tryParseGermanDouble(texts.maximum, v) && std::isfinite(v) ? v : 999998.0;
    o.replacement = toIntDef(texts.replacement, 0);
    return o;
}

RecalculationResult runRecalculation(ServerContext& ctx, ParameterTable& params, const RecalculationRequest& request,
                                     const RecalculationProgress& progress) {
    // Uses the server's own interface for questions and messages, with no protocol line callback.
    return runRecalculation(ctx, params, request, ctx.ui, progress);
}

RecalculationResult runRecalculation(ServerContext& ctx, ParameterTable& params, const RecalculationRequest& request,
                                     OperatorUi& ui, const RecalculationProgress& progress,
                                     const std::function<void(const QString& line)>& lineAdded) {
    // The result starts as Refused; the run fills it through its reference.
    RecalculationResult result;
    RecalculationRun(ctx, ui, request, progress, lineAdded, result).run(params);
    return result;
}

QString protocolFilePath(const ServerContext& ctx) {
    return resolveCaseInsensitive(ctx.config.startDir, QString::fromLatin1(kProtocolFileName));
}

// Every line, the last included, is converted to Windows-1252 and followed by CR LF; an empty list
// writes an empty file. On failure the error text of writeFileAtomic goes to the log and no
// message is shown.
bool saveProtocol(ServerContext& ctx, const QStringList& lines) {
    QByteArray content;
    for (const QString& line : lines) content += toCp1252(line) + "\r\n";
    QString error;
    const QString path = protocolFilePath(ctx);
    if (!writeFileAtomic(path, content, &error)) {
        ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von : ") + path + QStringLiteral(" ") + error);
        return false;
    }
    ctx.ui.showMessage(QStringLiteral("Protokolldatei als  DATA_CHK.TGB  gesichert."));
    return true;
}

QStringList loadProtocol(ServerContext& ctx) {
    const QString path = protocolFilePath(ctx);
    // A missing file is normal and logs nothing; any other non-regular status is logged; both give
    // an empty list.
    const RegularFileRead read = readRegularFile(path, kMaxProtocolFileSize, LinkRule::WithinDirectory);
    if (read.status != FileStatus::Regular) {
        if (read.status != FileStatus::Missing)
            ctx.log.LogLine(path + QStringLiteral(" : ") + fileStatusText(read.status));
        return {};
    }
    return splitTextLines(read.bytes);
}

// Examples: 1234.5 keeps two decimals, 12345678.9 is rounded to a whole number and shown with
// ",00", and 200000000 becomes "2E8".
QString formatProtocolValue(double value) {
    constexpr int kPrecision = 8;
    constexpr int kDecimals = 2;
    const double a = std::fabs(value);
    // Below a million two decimals stay within eight significant digits; non-finite values take
    // the same path.
    if (!std::isfinite(value) || a < 1e6) return formatFixed(value, kDecimals);
    if (a < 1e8) {
        // Places beyond the eighth significant digit are shown as zeros.
        const int places = a < 1e7 ? 1 : 0;
        QString text = formatFixed(value, places);
        if (places == 0) text += ',';
        text += QString(kDecimals - places, '0');
        return text;
    }
    // More digits in front of the comma than the precision holds: exponent form with the
    // significant digits (trailing zeros dropped), as "1,2345679E8".
    char buf[64];
    // Seven places after the point give eight significant digits; if to_chars fails, two fixed
    // decimals are used instead.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kPrecision - 1);
    if (ec != std::errc()) return formatFixed(value, kDecimals);
    std::string s(buf, end);
    const std::size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    int exponent = 0;
    const char* expText = s.c_str() + e + 1;
    // from_chars accepts no leading plus sign, so it is skipped; "08" then reads as 8.
    if (*expText == '+') ++expText;
    std::from_chars(expText, s.c_str() + s.size(), exponent);
    for (char& c : mantissa) {
        if (c == '.') c = ',';
    }
    return QString::fromLatin1(mantissa.c_str()) + 'E' + QString::number(exponent);
}

}  // namespace karstell
