// Arbitrary formula texts and record contents must never crash the engine, hang it, touch
// another value than the formula's own, or leave anything but a finite number there.
// Build with -DKARSTELL_SANITIZE=ON to run this under AddressSanitizer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formula/formula_engine.h"

namespace karstell {
namespace {

// Counts lines without keeping them, which is enough to bound how much one text can log.
class CountingLog final : public FormulaLog {
public:
    void line(std::string_view) override { ++lines; }
    int lines = 0;
};

// Pieces for random texts: valid references of each kind, indexes out of range (0, 250) or not
// numeric, numbers with decimal commas, operators, brackets and comparison separators. There are
// also stray characters, including "$", which can end the expression early, a space, a point, and
// a non-ASCII letter of several bytes.
const std::vector<std::string> kTokens = {"W00001",
                                          "W00002",
                                          "W00003",
                                          "W00249",
                                          "W00250",
                                          "W00000",
                                          "W0001A",
                                          "W1",
                                          "W",
                                          "D00001",
                                          "D00002*1",
                                          "S00003*2",
                                          "V00001*-999,0|270,0:3,0/1,0",
                                          "N00002",
                                          "J00003",
                                          "0",
                                          "1",
                                          "2,5",
                                          "999999",
                                          ",",
                                          "+",
                                          "-",
                                          "*",
                                          "/",
                                          "(",
                                          ")",
                                          "$",
                                          "|",
                                          ":",
                                          "E",
                                          ".",
                                          " ",
                                          "#",
                                          "--",
                                          "-(",
                                          "*-",
                                          "F",
                                          "99999999999999",
                                          "Ä"};

// Values around the engine's limits: the -999 no-value marker and a value just beside it, both
// signed zeros, a tiny value, magnitudes around 1e12, huge values, infinity, NaN and the smallest
// denormal.
const std::vector<double> kValues = {-999.0,
                                     -999.005,
                                     0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.000001,
                                     270.0,
                                     -5.5,
                                     1e11,
                                     -1e11,
                                     1e12,
                                     1e300,
                                     -1e300,
                                     std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::denorm_min()};

// Compares raw bytes, so NaN matches itself and -0.0 differs from 0.0. An == check would fail on
// the first and miss the second.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FormulaRandom, ArbitraryTextsStayInsideTheirValue) {
    // A fixed seed makes every failing text reproducible from run to run.
    std::mt19937 rng(20240315);
    std::uniform_int_distribution<std::size_t> token(0, kTokens.size() - 1);
    std::uniform_int_distribution<std::size_t> value(0, kValues.size() - 1);
    // Zero pieces gives the empty expression "$F$".
    std::uniform_int_distribution<int> length(0, 14);
    // Random bytes start at 1, so no NUL byte enters the text.
    std::uniform_int_distribution<int> byte(1, 255);
    // Each coin(rng) == 0 test is true in one case out of four.
    std::uniform_int_distribution<int> coin(0, 3);
    std::uniform_int_distribution<int> target(1, 249);

    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            // One piece in four is a raw byte; the rest are tokens.
            if (coin(rng) == 0)
                text.push_back(static_cast<char>(byte(rng)));
            else
                text += kTokens[token(rng)];
        }
        DiaryRecord current;
        DiaryRecord previous;
        // Only indexes 1 to 5 and 249 get random values, matching the indexes the tokens mostly
        // reference. All other indexes keep the record default.
        for (int i = 1; i <= 5; ++i) current[i] = kValues[value(rng)];
        for (int i = 1; i <= 5; ++i) previous[i] = kValues[value(rng)];
        current[249] = kValues[value(rng)];
        previous[249] = kValues[value(rng)];
        // Day and month range over 1 to 4, so the first of a month and 1 January both occur and
        // running sums take their restart branches.
        current.setDate(1 + coin(rng), 1 + coin(rng), 2024);
        // A quarter of the rounds target 249, which always holds a random value; the rest pick any
        // index from 1 to 249.
        const int index = coin(rng) == 0 ? 249 : target(rng);
        const DiaryRecord currentBefore = current;
        const DiaryRecord previousBefore = previous;

        const std::string stored = "$F" + text + "$";
        FormulaJob job;
        job.index = index;
        job.stored = stored;
        job.keepOnMissing = coin(rng) == 0;
        // When debugIndex is 0 it never equals an index in 1..249, so tracing is off in that
        // round.
        job.debugIndex = coin(rng) == 0 ? index : 0;
        CountingLog log;
        const bool written = evaluateFormulaText(job, current, previous, &log);

        // The previous record must stay bit-for-bit unchanged in every value, and the current
        // record in every value except the target index.
        for (int i = 1; i <= data32::kValueCount; ++i) {
            ASSERT_TRUE(sameBits(previous[i], previousBefore[i])) << text;
            if (i != index) {
                ASSERT_TRUE(sameBits(current[i], currentBefore[i])) << "index " << i << ": " << text;
            }
        }
        // The finiteness and size checks apply only when evaluateFormulaText reports that it wrote
        // the value.
        if (written) {
            ASSERT_TRUE(std::isfinite(current[index])) << text;
            ASSERT_LT(std::fabs(current[index]), 1e12) << text;
        }
        // At most one line per operator or reference, plus trace and verdict.
        ASSERT_LE(log.lines, static_cast<int>(text.size()) + 3) << text;
    }
}

}  // namespace
}  // namespace karstell
