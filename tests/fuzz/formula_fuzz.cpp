// libFuzzer target for the formula engine: arbitrary formula texts and record contents.
// Built by tests/fuzz/run-formula-fuzz with clang and AddressSanitizer; not part of the
// regular build.
//
// Input: byte 0 flags (bit 0 KeepOnMissing, bit 1 trace), byte 1 the formula's index,
// bytes 2..13 pick values of the current day (1..8) and the day before (1..4) from a
// palette of awkward numbers, the rest is the formula text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "formula/formula_engine.h"

namespace {

using karstell::DiaryRecord;

class NullLog final : public karstell::FormulaLog {
public:
    void line(std::string_view text) override { total += text.size(); }
    std::size_t total = 0;
};

const double kPalette[] = {-999.0,
                           -999.005,
                           0.0,
                           1.0,
                           -1.0,
                           0.000001,
                           270.0,
                           -5.5,
                           99999999999.9,
                           1e12,
                           -1e300,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min(),
                           0.015625,
                           123456.789};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 14) return 0;
    DiaryRecord current;
    DiaryRecord previous;
    current.setDate(1 + data[0] % 3, 1 + data[1] % 2, 2024);
    for (int i = 0; i < 8; ++i) current[1 + i] = kPalette[data[2 + i] % kPaletteSize];
    for (int i = 0; i < 4; ++i) previous[1 + i] = kPalette[data[10 + i] % kPaletteSize];
    const int index = 1 + data[1] % 249;
    previous[index] = kPalette[(data[0] >> 4) % kPaletteSize];
    const DiaryRecord currentBefore = current;
    const DiaryRecord previousBefore = previous;

    const std::string stored = "$F" + std::string(reinterpret_cast<const char*>(data + 14), size - 14) + "$";
    karstell::FormulaJob job;
    job.index = index;
    job.stored = stored;
    job.keepOnMissing = (data[0] & 1) != 0;
    job.debugIndex = (data[0] & 2) != 0 ? index : 0;
    NullLog log;
    const bool written = karstell::evaluateFormulaText(job, current, previous, &log);

    for (int i = 1; i <= karstell::data32::kValueCount; ++i) {
        if (!sameBits(previous[i], previousBefore[i])) std::abort();
        if (i != index && !sameBits(current[i], currentBefore[i])) std::abort();
    }
    if (written && (!std::isfinite(current[index]) || std::fabs(current[index]) >= 1e12)) std::abort();
    return 0;
}
