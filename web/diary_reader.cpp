/*
 * Fetches what the web pages show from the diary server through a ServerGateway. Each DiaryReader
 * method sends one request, built by ask from a plant field, a date text and a two-letter command,
 * or a ready-made login request, and turns the reply into a Fetched. A gateway failure becomes
 * Fetched.failure; a reply frame that is not ok becomes an empty result, not a failure.
 * parsePlantNames and parseParameters decode the configuration text and the XNAM32 image the
 * server sends. Parameter lists are cached per plant until the gateway's generation changes, and
 * lastDayWithValues walks back through month.
 */
#include "diary_reader.h"

#include "base/cp1252.h"
#include "diary/data32_format.h"
#include "diary/parameter_entry.h"
#include "diary/parameter_format.h"

#include <algorithm>
#include <set>

namespace karstell::web {
namespace {

// Every date field in a request is the formatDate text of the day.
std::string dateField(TDateTime date) { return formatDate(date).toStdString(); }

template <typename T>
Fetched<T> failed(GatewayFailure failure) {
    Fetched<T> f;
    f.failure = failure;
    return f;
}

template <typename T>
Fetched<T> fetched(T value) {
    Fetched<T> f;
    f.value = std::move(value);
    return f;
}

// Value indexes 181 to 189, both included, are left out of the parameter list.
bool isAnnualReportIndex(int index) { return index >= 181 && index <= 189; }

}  // namespace

// Plant 3 gives "@_ANL3"; plantNames asks with "@_ANL0".
std::string DiaryReader::plantField(int plant) { return "@_ANL" + std::to_string(plant); }

GatewayReply DiaryReader::ask(const std::string& plant, const std::string& date, const std::string& command,
                              const std::string& name, const std::string& data) {
    // The last two fields of the request frame stay empty.
    return gateway_.request(client::RequestFrame{plant, date, command, name, data, {}, {}});
}

// A section header sets inMulti, so only keys inside [Multi] count; the header and the "Anlage"
// prefix are compared case-insensitively. When a number appears twice, the first line wins,
// because byNumber.count(n) > 0 skips the later ones.
std::vector<QString> parsePlantNames(const QByteArray& ini) {
    std::map<int, QString> byNumber;
    bool inMulti = false;
    for (const QString& raw : splitTextLines(ini)) {
        const QString line = raw.trimmed();
        if (line.startsWith('[')) {
            inMulti = line.compare(QStringLiteral("[Multi]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inMulti || eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        if (!key.startsWith(QStringLiteral("Anlage"), Qt::CaseInsensitive)) continue;
        bool isNumber = false;
        // mid(6) skips "Anlage": "Anlage07" gives 7, and a bare "Anlage" gives empty text that
        // toInt rejects.
        const int n = key.mid(6).toInt(&isNumber);
        if (!isNumber || n < 1 || n > kMaxPlant || byNumber.count(n) > 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        // Only one pair of enclosing double quotes is removed: "\"Talheim\"" gives Talheim, while
        // a lone quote character stays.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
        byNumber[n] = value;
    }
    // As the server loads them: from plant 1 up to the first empty name.
    std::vector<QString> names;
    // Stops at the first missing or empty name: with Anlage1 and Anlage3 but no Anlage2, only
    // plant 1's name is returned.
    for (int n = 1; n <= kMaxPlant; ++n) {
        const auto it = byNumber.find(n);
        if (it == byNumber.end() || it->second.isEmpty()) break;
        names.push_back(it->second);
    }
    return names;
}

std::vector<Parameter> parseParameters(const QByteArray& xnam) {
    std::vector<Parameter> out;
    // A size that is not whole entries yields an empty list, never a partial one.
    if (xnam.size() % xnam32::kEntrySize != 0) return out;
    std::set<int> seen;
    for (qsizetype at = 0; at < xnam.size(); at += xnam32::kEntrySize) {
        const ParameterEntry e = decodeParameterEntry(reinterpret_cast<const unsigned char*>(xnam.constData()) + at);
        // Entries the server does not load get no place in the diary view (index 0, the
        // annual report group, indexes beyond the parameters, repeats).
        if (e.index < 1 || e.index > data32::kParameterCount || isAnnualReportIndex(e.index)) continue;
        // When an index repeats, the first entry in the file wins.
        if (!seen.insert(e.index).second) continue;
        // Name and unit are trimmed; a trimmed formula of at least two characters marks the value
        // as computed.
        out.push_back(Parameter{e.index, e.name.trimmed(), e.unit.trimmed(), e.formula.trimmed().size() >= 2});
    }
    // Sorted by index, so the order of the entries in the file does not matter.
    std::sort(out.begin(), out.end(), [](const Parameter& a, const Parameter& b) { return a.index < b.index; });
    return out;
}

Fetched<std::vector<QString>> DiaryReader::plantNames() {
    // "CA" brings the configuration text; a refused frame reads as an installation without plants.
    const GatewayReply reply = ask("@_ANL0", dateField(dateOnly(systemNow())), "CA");
    if (!reply.ok()) return failed<std::vector<QString>>(reply.failure);
    if (!reply.frame->ok()) return fetched(std::vector<QString>{});
    return fetched(parsePlantNames(QByteArray::fromStdString(reply.frame->data)));
}

Fetched<std::optional<PlantRange>> DiaryReader::range(int plant) {
    const GatewayReply reply = ask(plantField(plant), dateField(dateOnly(systemNow())), "DI");
    if (!reply.ok()) return failed<std::optional<PlantRange>>(reply.failure);
    // No decodable range, or a count below 1, is reported as "no diary" inside a successful
    // Fetched.
    const auto r = reply.frame->ok() ? client::decodeRange(*reply.frame) : std::nullopt;
    if (!r || r->count < 1) return fetched(std::optional<PlantRange>{});
    return fetched(std::optional<PlantRange>(PlantRange{r->first, r->last}));
}

Fetched<std::vector<Parameter>> DiaryReader::parameters(int plant) {
    // A changed gateway generation drops every cached list before the lookup.
    if (cacheGeneration_ != gateway_.generation()) parameterCache_.clear();
    if (const auto it = parameterCache_.find(plant); it != parameterCache_.end()) return fetched(it->second);
    const GatewayReply reply = ask(plantField(plant), dateField(dateOnly(systemNow())), "CN");
    if (!reply.ok()) return failed<std::vector<Parameter>>(reply.failure);
    std::vector<Parameter> params;
    if (reply.frame->ok()) params = parseParameters(QByteArray::fromStdString(reply.frame->data));
    // Kept for as long as the connection they came over (a fresh one asks again).
    cacheGeneration_ = gateway_.generation();
    parameterCache_[plant] = params;
    return fetched(std::move(params));
}

Fetched<std::optional<DiaryRecord>> DiaryReader::day(int plant, TDateTime date) {
    const GatewayReply reply = ask(plantField(plant), dateField(date), "DR");
    if (!reply.ok()) return failed<std::optional<DiaryRecord>>(reply.failure);
    auto record = reply.frame->ok() ? client::decodeDayRecord(*reply.frame) : std::nullopt;
    TDateTime got = 0;
    // A record whose date cannot be read or is not the asked day is dropped, so such a reply reads
    // as "no record for that day".
    if (record && (!record->date(got) || got != date)) record.reset();
    return fetched(std::move(record));
}

Fetched<std::vector<DiaryRecord>> DiaryReader::month(int plant, int year, int month) {
    TDateTime first = 0;
    // An impossible year or month gives an empty list without asking the server.
    if (!tryEncodeDate(year, month, 1, first)) return fetched(std::vector<DiaryRecord>{});
    const GatewayReply reply = ask(plantField(plant), dateField(first), "RX");
    if (!reply.ok()) return failed<std::vector<DiaryRecord>>(reply.failure);
    std::vector<DiaryRecord> records;
    if (!reply.frame->ok()) return fetched(std::move(records));
    // Only records that carry a date inside the asked month are kept.
    for (DiaryRecord& r : client::decodeMonth(*reply.frame)) {
        TDateTime d = 0;
        int y = 0, m = 0, dd = 0;
        if (!r.date(d)) continue;
        decodeDate(d, y, m, dd);
        if (y == year && m == month) records.push_back(std::move(r));
    }
    return fetched(std::move(records));
}

// Starts in the month of last and walks back, newest record first, skipping records after last;
// the first record with a value for any of params ends the search. With last 15.01.2024 and months
// 24, the months searched are January 2024 back to February 2022. Any failed month ends the search
// as a failure, and an empty params never finds a day.
Fetched<std::optional<TDateTime>> DiaryReader::lastDayWithValues(int plant, TDateTime last,
                                                                 const std::vector<Parameter>& params, int months) {
    int y = 0, m = 0, d = 0;
    decodeDate(last, y, m, d);
    for (int i = 0; i < months; ++i) {
        const auto records = month(plant, y, m);
        if (!records.ok()) return failed<std::optional<TDateTime>>(records.failure);
        for (auto it = records.value->rbegin(); it != records.value->rend(); ++it) {
            TDateTime date = 0;
            if (!it->date(date) || date > last) continue;
            for (const Parameter& p : params) {
                if (!data32::isNoValue((*it)[p.index])) return fetched(std::optional<TDateTime>(date));
            }
        }
        // January steps back to December of the year before.
        if (--m == 0) {
            m = 12;
            --y;
        }
    }
    return fetched(std::optional<TDateTime>{});
}

Fetched<std::optional<int>> DiaryReader::login(const QString& user, const QString& password) {
    // Name and password are converted to Windows-1252 before they go into the request.
    const auto request =
        client::loginRequest(plantField(1), dateField(dateOnly(systemNow())), toCp1252(user).toStdString(),
                             toCp1252(password).toStdString(), std::nullopt);
    // A password the server could not hold is simply a wrong one.
    if (!request) return fetched(std::optional<int>{});
    const GatewayReply reply = gateway_.request(*request);
    if (!reply.ok()) return failed<std::optional<int>>(reply.failure);
    // An accepted frame gives the level from loginLevel; a refused one gives nullopt, which the
    // pages treat as wrong credentials.
    return fetched(reply.frame->ok() ? client::loginLevel(*reply.frame) : std::optional<int>{});
}

}  // namespace karstell::web
