// What the pages ask the diary server, in the workstation protocol: the plant list (the
// server's configuration file), a plant's definitions ("CN"), date range ("DI"), a day
// ("DR"), a month ("RX") and the login ("PP"). Values are handed on exactly as the server
// sent them. Definitions are kept while the connection they were read on stays open.
#pragma once

#include "base/tdatetime.h"
#include "diary/diary_record.h"
#include "server_gateway.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace karstell::web {

// A reply, or why there is none. `value` is set exactly when failure is None.
template <typename T>
struct Fetched {
    std::optional<T> value;
    GatewayFailure failure = GatewayFailure::None;
    bool ok() const { return failure == GatewayFailure::None; }
};

// A defined parameter of a plant: an entry with a diary value (load position not 0).
struct Parameter {
    int index = 0;
    QString name;
    QString unit;
    bool formula = false;  // computed by the server, not entered
};

struct PlantRange {
    TDateTime first = 0;
    TDateTime last = 0;
};

inline constexpr int kMaxPlant = 99;

class DiaryReader {
public:
    explicit DiaryReader(ServerGateway& gateway) : gateway_(gateway) {}

    // The plant names of the installation ([Multi] "Anlage1".."Anlage99" of the server's
    // configuration file); index 0 is plant 1.
    Fetched<std::vector<QString>> plantNames();
    // nullopt inside: the plant has no diary.
    Fetched<std::optional<PlantRange>> range(int plant);
    // By ascending index; empty when the plant has no definitions.
    Fetched<std::vector<Parameter>> parameters(int plant);
    // nullopt inside: no record for that day.
    Fetched<std::optional<DiaryRecord>> day(int plant, TDateTime date);
    // The records of the month that the diary holds, in date order.
    Fetched<std::vector<DiaryRecord>> month(int plant, int year, int month);
    // The last day up to `last` on which any of the parameters has a value; looks back at
    // most `months` months.
    Fetched<std::optional<TDateTime>> lastDayWithValues(int plant, TDateTime last, const std::vector<Parameter>& params,
                                                        int months = 24);
    // The user's level when the server accepts the name and password; nullopt inside when
    // it refuses them.
    Fetched<std::optional<int>> login(const QString& user, const QString& password);

    static std::string plantField(int plant);

private:
    GatewayReply ask(const std::string& plant, const std::string& date, const std::string& command,
                     const std::string& name = {}, const std::string& data = {});

    ServerGateway& gateway_;
    int cacheGeneration_ = -1;
    std::map<int, std::vector<Parameter>> parameterCache_;
};

// The [Multi] plant names of a server configuration file (Windows-1252 INI text).
std::vector<QString> parsePlantNames(const QByteArray& ini);
// The defined parameters of an XNAM32.TGB image; empty when its size is not whole entries.
std::vector<Parameter> parseParameters(const QByteArray& xnam);

}  // namespace karstell::web
