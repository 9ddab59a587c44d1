/*
 * Computes one day-record value from a stored formula by rewriting the expression text until a
 * single number remains. evaluateFormulaText filters the index and text, extracts the expression
 * and runs a one-shot Evaluator. The Evaluator takes one path chosen by classifyExpression. A
 * reference-kind routine replaces its reference by a value text. Otherwise arithmetic resolves
 * parentheses recursively and then runs the multiply/divide and add/subtract passes, each turning
 * W references into value text through fetch. The flags missingOperand_, operandFound_ and abort_
 * are collected during the passes and judged in run. finish and finishAbort are the only two
 * places that write the result.
 */
#include "formula/formula_engine.h"

#include <cmath>

#include "formula/formula_text.h"

namespace karstell {
namespace {

using formula::appendFixedText;
using formula::parseIndexText;
using formula::parseNumberText;
using formula::parseOperandText;

constexpr double kNoValue = data32::kNoValue;
// Written when a presence test has no J/N letter, a bad index or unreadable leftover text, instead
// of the no-value marker.
constexpr double kPresenceFailed = -1.0;
// Written when the final arithmetic text cannot be read as an operand.
constexpr double kUnreadableResult = -9.999;
constexpr int kFirstIndex = 1;
constexpr int kLastIndex = data32::kParameterCount;
constexpr int kAnnualFirst = 181;
constexpr int kAnnualLast = 189;
// Every substituted value is rounded to this many places, so each step of a formula rounds to
// 0,00001.
constexpr int kValueDecimals = 5;
// Stored formulas are at most 50 characters, so real nesting stays far below this.
constexpr int kMaxDepth = 64;
// Each step of a pass consumes an operator; this only bounds a pass on malformed text.
constexpr int kMaxSteps = 100000;
// A divisor strictly inside this band counts as zero.
constexpr double kDivisorEpsilon = 0.00001;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Characters of an operand: digits, decimal commas and the reference letter.
bool isOperandChar(char c) { return isDigit(c) || c == ',' || c == 'W'; }
bool isSign(char c) { return c == '+' || c == '-'; }
bool inRange(int index) { return index >= kFirstIndex && index <= kLastIndex; }

// Yields up to five characters after the letter, or empty when the letter is last; substr clamps,
// so "W001" at the end yields "001", which parseIndexText still accepts as 1.
std::string_view fiveAfter(std::string_view s, std::size_t letter) {
    if (letter + 1 >= s.size()) return {};
    return s.substr(letter + 1, 5);
}

// Removes the letter and the five index characters; erase clamps at the end of the string, so a
// shorter reference is removed whole.
void eraseReference(std::string& s, std::size_t letter) { s.erase(letter, 6); }

std::string numberText(int n) { return std::to_string(n); }

// The reason an evaluation was aborted; finishAbort chooses its log line by it.
enum class Abort { None, Syntax, Parentheses, Range, Depth };

// Holds references to the job, the expression and both records, so it must not outlive the
// evaluateFormulaText call that creates it.
class Evaluator {
public:
    Evaluator(const FormulaJob& job, std::string_view expression, DiaryRecord& current, const DiaryRecord& previous,
              FormulaLog* log)
        : job_(job), expression_(expression), current_(current), previous_(previous), log_(log) {}

    void run();

private:
    void log(std::string_view text) {
        if (log_) log_->line(text);
    }
    void trace(std::string_view text) {
        if (job_.debugIndex > 0 && job_.debugIndex == job_.index) log(text);
    }
    // Returns false so callers can write "return fail(...)"; only the first reason is kept, and
    // later ones never overwrite it.
    bool fail(Abort reason) {
        if (abort_ == Abort::None) abort_ = reason;
        return false;
    }
    void finish(double value, bool traced);
    void finishAbort();

    // The four routines of the reference kinds. They return false on a failure that the
    // kind turns into its failure value; the text to convert is left in `out`.
    // Reads the five-digit index behind the letter at `letter`, checks it and removes the
    // reference from `s`; logs the given text and gives false on a bad index.
    bool takeIndex(std::string& s, std::size_t letter, const char* badIndex, const char* beyond, int& index);
    bool difference(std::string& out);
    bool runningSum(std::string& out);
    bool comparison(std::string& out);
    bool presence(std::string& out);

    // Arithmetic on the text; false when the evaluation was aborted.
    bool arithmetic(std::string& e, int depth);
    bool parentheses(std::string& e, int depth);
    bool multiplyDividePass(std::string& e);
    bool addSubtractPass(std::string& e);
    // Replaces the first reference of the operand text by its value text. Returns false
    // when the value is missing (0 substituted) or when the evaluation was aborted.
    bool fetch(std::string& operand);
    bool appendValue(std::string& out, double value) {
        // appendFixedText refuses magnitudes of 10^12 or more, which turns into a Range abort; for
        // example, 3.14159265 appends "3,14159".
        return appendFixedText(out, value, kValueDecimals) || fail(Abort::Range);
    }

    const FormulaJob& job_;
    std::string_view expression_;
    DiaryRecord& current_;
    const DiaryRecord& previous_;
    FormulaLog* log_;
    // Set by a missing referenced value or by a divisor counted as zero; run discards the result
    // then unless keepOnMissing is set.
    bool missingOperand_ = false;
    // Set once any W reference had a value; an arithmetic formula without one yields no value.
    bool operandFound_ = false;
    Abort abort_ = Abort::None;
};

// Non-finite results and results at or beyond the text limit become a Range abort, so no such
// value is ever stored.
void Evaluator::finish(double value, bool traced) {
    if (!std::isfinite(value) || std::fabs(value) >= formula::kTextLimit) {
        fail(Abort::Range);
        finishAbort();
        return;
    }
    current_[job_.index] = value;
    // Discarded results are passed with traced false, so only results actually computed produce
    // the trace line, shown with two decimals.
    if (traced && job_.debugIndex > 0 && job_.debugIndex == job_.index) {
        std::string text = "Formel : DebugIndex " + numberText(job_.index) + " = ";
        appendFixedText(text, value, 2);
        log(text);
    }
}

// Stores the no-value marker and logs one line naming the index and the expression; Syntax and
// None share the generic line.
void Evaluator::finishAbort() {
    current_[job_.index] = kNoValue;
    const std::string n = numberText(job_.index);
    const std::string expr(expression_);
    switch (abort_) {
        case Abort::Parentheses:
            log("Klammerfehler in Formel für Index " + n + " : " + expr);
            break;
        case Abort::Range:
            log("Zahlenbereich überschritten in Formel für Index " + n + " : " + expr);
            break;
        case Abort::Depth:
            log("Formel für Index " + n + " zu tief geschachtelt : " + expr);
            break;
        case Abort::Syntax:
        case Abort::None:
            log("Fehlerhafte Formel für Index " + n + " : " + expr);
            break;
    }
}

// A letter that was not found (npos) is reported with the bad-index text; the range is checked
// before any value is read.
bool Evaluator::takeIndex(std::string& s, std::size_t letter, const char* badIndex, const char* beyond, int& index) {
    if (letter == std::string::npos || !parseIndexText(fiveAfter(s, letter), index)) {
        log(badIndex);
        return false;
    }
    if (!inRange(index)) {
        log(beyond);
        return false;
    }
    eraseReference(s, letter);
    return true;
}

namespace {

// The mode digit of a difference or sum ("D00004*1"): everything from the first '*' on is
// dropped; no digit there means mode 0.
int takeMode(std::string& s) {
    int mode = 0;
    const std::size_t star = s.find('*');
    if (star != std::string::npos) {
        // Only one digit is read: "*12" gives mode 1, and "*x" keeps mode 0.
        if (star + 1 < s.size() && isDigit(s[star + 1])) mode = s[star + 1] - '0';
        s.erase(star);
    }
    return mode;
}

}  // namespace

// Takes value i today minus value i on the previous day. Mode 1 with today 3 and yesterday 10
// gives 3, because prev > cur; mode 2 gives 0; mode 0 gives -7. A missing current value or an
// unknown mode appends the no-value marker as text, which run parses back.
bool Evaluator::difference(std::string& s) {
    int i = 0;
    if (!takeIndex(s, s.find('D'), "Falscher Index für Differenz !", "Index für Differenz überschreitet Feldgröße !",
                   i)) {
        return false;
    }
    const int mode = takeMode(s);
    const double cur = current_[i];
    double prev = previous_[i];
    // With no previous value, today's value is used instead, so the first day gives 0 in modes 0
    // and 2.
    if (data32::isNoValue(prev)) prev = cur;
    double result = kNoValue;
    if (!data32::isNoValue(cur)) {
        switch (mode) {
            case 0:
                result = cur - prev;
                break;
            case 1:
                result = prev > cur ? cur : cur - prev;
                break;  // a counter that was reset
            case 2:
                result = cur <= prev ? 0.0 : cur - prev;
                break;
            default:
                result = kNoValue;
                break;
        }
    }
    return appendValue(s, result);
}

// Adds value i of today to yesterday's value of this formula's own index, so the sum carries over
// from day to day. With yesterday's sum 40 and today's value 5, mode 1 gives 45 on the 15th but 5
// on the 1st.
bool Evaluator::runningSum(std::string& s) {
    int i = 0;
    if (!takeIndex(s, s.find('S'), "*** Falscher Index für Summe !",
                   "*** Index für Differenz überschreitet Feldgröße !", i)) {
        return false;
    }
    const int mode = takeMode(s);
    const double cur = current_[i];
    // A missing previous sum starts from 0, so the first day's sum is just today's value.
    double prev = previous_[job_.index];
    if (data32::isNoValue(prev)) prev = 0.0;
    double result = data32::isNoValue(cur) ? kNoValue : cur + prev;
    const int day = truncateDateField(current_[data32::kDayIndex]);
    const int month = truncateDateField(current_[data32::kMonthIndex]);
    switch (mode) {
        case 0:
            break;
        case 1:
            if (day == 1) result = cur;  // restarts with each month
            break;
        case 2:
            if (day == 1 && month == 1) result = cur;  // restarts with each year
            break;
        default:
            result = kNoValue;
            break;
    }
    return appendValue(s, result);
}

// Each separator is searched after the previous one, and the four numbers are parsed before the
// "*A|B:C/D" tail is cut off and the V index is read.
bool Evaluator::comparison(std::string& s) {
    const std::size_t star = s.find('*');
    const std::size_t bar = star == std::string::npos ? star : s.find('|', star + 1);
    const std::size_t colon = bar == std::string::npos ? bar : s.find(':', bar + 1);
    const std::size_t slash = colon == std::string::npos ? colon : s.find('/', colon + 1);
    if (slash == std::string::npos) {
        log("Fehlerhafter Vergleichsstring in Vergleichsberechnung !");
        return false;
    }
    const std::string_view all(s);
    double a = 0, b = 0, c = 0, d = 0;
    if (!parseNumberText(all.substr(star + 1, bar - star - 1), a) ||
        !parseNumberText(all.substr(bar + 1, colon - bar - 1), b) ||
        !parseNumberText(all.substr(colon + 1, slash - colon - 1), c) || !parseNumberText(all.substr(slash + 1), d)) {
        log("StrToFloat-Fehler in Vergleichsberechnung !");
        return false;
    }
    s.erase(star);
    int i = 0;
    if (!takeIndex(s, s.find('V'), "Falscher Index für Vergleich !", "Index für Vergleich überschreitet Feldgröße !",
                   i)) {
        return false;
    }
    const double x = current_[i];
    // Example: V00003*0|10:1/2 gives 1 for value 12, 2 for value 7 and 0 when value 3 is missing.
    const double result = data32::isNoValue(x) ? a : (x >= b ? c : d);
    return appendValue(s, result);
}

// The presence test appends "1" or "0" after the reference is removed, so any leftover text makes
// run's parse fail and yields kPresenceFailed.
bool Evaluator::presence(std::string& s) {
    std::size_t p = s.find('N');
    const bool isN = p != std::string::npos;
    // N is searched first, so a text holding both letters is treated as N, which yields 1 when the
    // value is missing.
    if (!isN) p = s.find('J');
    if (p == std::string::npos) {
        log("Falsche Logik (J/N) !");
        return false;
    }
    int i = 0;
    if (!takeIndex(s, p, "Falscher Index für Logik !", "Index für Logik überschreitet Feldgröße !", i)) return false;
    const bool has = !data32::isNoValue(current_[i]);
    s.push_back((isN ? !has : has) ? '1' : '0');
    return true;
}

// Only the first W is replaced. Returns false also when the value is missing; only the divide
// branch and run's final step use that result.
bool Evaluator::fetch(std::string& operand) {
    const std::size_t w = operand.find('W');
    if (w == std::string::npos) return true;
    int i = 0;
    if (!parseIndexText(fiveAfter(operand, w), i)) {
        log("Falscher Index für Berechnung !");
        // A bad or out-of-range index is logged and read as index 1, and the evaluation goes on.
        i = 1;
    } else if (!inRange(i)) {
        log("Index für Berechnung überschreitet Feldgröße !");
        i = 1;
    }
    eraseReference(operand, w);
    double value = current_[i];
    const bool present = !data32::isNoValue(value);
    if (present) {
        operandFound_ = true;
    } else {
        value = 0.0;
        missingOperand_ = true;
    }
    if (!appendValue(operand, value)) return false;
    return present;
}

// Depth counts nested parentheses; above kMaxDepth the evaluation aborts with Depth instead of
// recursing further.
bool Evaluator::arithmetic(std::string& e, int depth) {
    if (depth > kMaxDepth) return fail(Abort::Depth);
    return parentheses(e, depth) && multiplyDividePass(e) && addSubtractPass(e);
}

// Matches each '(' by counting nesting, evaluates the inside with all three passes and splices the
// result text over the group. The search resumes after the inserted text, so groups are resolved
// left to right.
bool Evaluator::parentheses(std::string& e, int depth) {
    std::size_t open = e.find('(');
    while (open != std::string::npos) {
        int nesting = 0;
        std::size_t close = open;
        for (; close < e.size(); ++close) {
            if (e[close] == '(')
                ++nesting;
            else if (e[close] == ')' && --nesting == 0)
                break;
        }
        // An unmatched '(' aborts with Parentheses.
        if (close >= e.size()) return fail(Abort::Parentheses);
        std::string inner = e.substr(open + 1, close - open - 1);
        if (!arithmetic(inner, depth + 1)) return false;
        std::size_t start = open;
        // "-(" before a negative group: the two signs cancel.
        if (open > 0 && e[open - 1] == '-' && !inner.empty() && inner[0] == '-') {
            // Example: "3-(2-5)" gets inner "-3,00000" and becomes "3+3,00000"; at the very start,
            // "-(2-5)" becomes "3,00000".
            start = open - 1;
            if (start == 0)
                inner.erase(0, 1);
            else
                inner[0] = '+';
        }
        e.replace(start, close + 1 - start, inner);
        open = e.find('(', start + inner.size());
    }
    return true;
}

// The leftmost '*' or '/' is taken each step, so "8/4*2" is (8/4)*2 = 4.
bool Evaluator::multiplyDividePass(std::string& e) {
    for (int step = 0; step < kMaxSteps; ++step) {
        const std::size_t p = e.find_first_of("*/");
        if (p == std::string::npos) return true;
        // Left operand: digits, commas and references before the operator; reaching the
        // first character takes it too, so a leading sign stays with the operand.
        std::size_t left = 0;
        if (p > 0) {
            std::size_t k = p - 1;
            while (k > 0 && isOperandChar(e[k])) --k;
            // In "-2*3" the scan reaches position 0 and lhs is "-2"; in "5-2*3" it stops at the
            // '-', so lhs is "2" and the '-' stays an operator.
            left = k == 0 ? 0 : k + 1;
        }
        // Right operand: one optional sign, then digits, commas and references.
        std::size_t end = p + 1;
        // "2*-3" multiplies by -3.
        if (end < e.size() && isSign(e[end])) ++end;
        while (end < e.size() && isOperandChar(e[end])) ++end;

        std::string lhs = e.substr(left, p - left);
        std::string rhs = e.substr(p + 1, end - p - 1);
        fetch(lhs);
        if (abort_ != Abort::None) return false;
        const bool rhsPresent = fetch(rhs);
        if (abort_ != Abort::None) return false;
        double l = 0, r = 0;
        if (!parseOperandText(lhs, l)) return fail(Abort::Syntax);
        double result = 0;
        if (e[p] == '*') {
            if (!parseOperandText(rhs, r)) return fail(Abort::Syntax);
            result = l * r;
            // Only texts with exponents can reach infinity here; a finite product of 10^12 or more
            // aborts in appendValue instead.
            if (!std::isfinite(result)) {
                log("Überlauf !");
                result = kNoValue;
            }
        } else {
            // A missing divisor counts as 1, and fetch has already flagged it, so the dividend
            // survives only with keepOnMissing.
            if (!rhsPresent)
                r = 1.0;
            else if (!parseOperandText(rhs, r))
                return fail(Abort::Syntax);
            // "W00001/0" gives value 1 if keepOnMissing is set and no value otherwise.
            if (r > -kDivisorEpsilon && r < kDivisorEpsilon) {
                r = 1.0;
                missingOperand_ = true;
            }
            result = l / r;
            if (!std::isfinite(result)) result = 1.0;
        }
        std::string text;
        if (!appendValue(text, result)) return false;
        // A negative result may now follow a '-': "5-2*-3" becomes "5--6,00000", where the second
        // '-' is the sign of the operand.
        e.replace(left, end - left, text);
    }
    return fail(Abort::Syntax);
}

bool Evaluator::addSubtractPass(std::string& e) {
    // A '+' or '-' is an operator unless it stands first or right behind another sign;
    // then it is a sign of the operand that follows.
    const auto isOperatorAt = [&e](std::size_t i) { return isSign(e[i]) && i > 0 && !isSign(e[i - 1]); };
    // The leftmost operator is taken each step, so "10-3+2" is (10-3)+2 = 9.
    for (int step = 0; step < kMaxSteps; ++step) {
        if (!e.empty() && e[0] == '-') {
            // A negative first term moves behind the first addition: -5+3 becomes 3-5.
            std::size_t plus = std::string::npos;
            for (std::size_t i = 1; i < e.size(); ++i) {
                if (e[i] == '+' && isOperatorAt(i)) {
                    plus = i;
                    break;
                }
            }
            // Without a following '+', the leading minus stays with the first operand: "-5-3"
            // reads lhs "-5" and gives -8.
            if (plus != std::string::npos) {
                e = e.substr(plus + 1) + e.substr(0, plus);
                continue;
            }
        }
        std::size_t p = std::string::npos;
        for (std::size_t i = 1; i < e.size(); ++i) {
            if (isOperatorAt(i)) {
                p = i;
                break;
            }
        }
        if (p == std::string::npos) return true;
        std::size_t k = p - 1;
        while (k > 0 && (isOperandChar(e[k]) || isSign(e[k]))) --k;
        const std::size_t left = k == 0 ? 0 : k + 1;
        std::size_t end = p + 1;
        if (end < e.size() && isSign(e[end])) ++end;
        while (end < e.size() && isOperandChar(e[end])) ++end;

        std::string lhs = e.substr(left, p - left);
        std::string rhs = e.substr(p + 1, end - p - 1);
        fetch(lhs);
        if (abort_ != Abort::None) return false;
        fetch(rhs);
        if (abort_ != Abort::None) return false;
        double l = 0, r = 0;
        // After substitution an operand may carry two signs, such as "--6,00000"; parseOperandText
        // applies them all.
        if (!parseOperandText(lhs, l) || !parseOperandText(rhs, r)) return fail(Abort::Syntax);
        const double result = e[p] == '+' ? l + r : l - r;
        std::string text;
        if (!appendValue(text, result)) return false;
        e.replace(left, end - left, text);
    }
    return fail(Abort::Syntax);
}

// A ')' before its '(' fails at once; "(()" fails at the end with depth 1.
bool balancedParentheses(std::string_view e) {
    int depth = 0;
    for (char c : e) {
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// The reference kinds skip the parenthesis check and the arithmetic passes entirely.
void Evaluator::run() {
    std::string e(expression_);
    switch (classifyExpression(expression_)) {
        case FormulaKind::RunningSum:
        case FormulaKind::Difference:
        case FormulaKind::Comparison: {
            const FormulaKind kind = classifyExpression(expression_);
            const bool ok = kind == FormulaKind::RunningSum   ? runningSum(e)
                            : kind == FormulaKind::Difference ? difference(e)
                                                              : comparison(e);
            if (abort_ != Abort::None) return finishAbort();
            double value = kNoValue;
            // After the routine only the value text should remain; anything else makes the parse
            // fail and gives no value.
            if (ok && !parseNumberText(e, value)) value = kNoValue;
            return finish(ok ? value : kNoValue, true);
        }
        case FormulaKind::Presence: {
            const bool ok = presence(e);
            double value = kPresenceFailed;
            if (ok && !parseNumberText(e, value)) value = kPresenceFailed;
            return finish(ok ? value : kPresenceFailed, true);
        }
        case FormulaKind::Arithmetic:
            break;
    }
    // Checked on the whole text before any evaluation, so an unbalanced formula writes the
    // no-value marker and logs the parenthesis line.
    if (!balancedParentheses(e)) {
        fail(Abort::Parentheses);
        return finishAbort();
    }
    // A1..A7: evaluate, then judge the flags.
    if (!arithmetic(e, 0)) return finishAbort();
    if (missingOperand_ && !job_.keepOnMissing) return finish(kNoValue, false);
    if (!addSubtractPass(e)) return finishAbort();
    if (missingOperand_ && !job_.keepOnMissing) return finish(kNoValue, false);
    // A lone reference such as "W00007" has no operator, so no pass fetches it; a missing value
    // here gives no value even with keepOnMissing.
    if (e.find('W') != std::string::npos) {
        const bool present = fetch(e);
        if (abort_ != Abort::None) return finishAbort();
        if (!present) return finish(kNoValue, false);
    }
    // Example: "2+3" has no reference, so it yields no value rather than 5.
    if (!operandFound_) return finish(kNoValue, false);
    double value = 0;
    // An unreadable final text stores kUnreadableResult and logs nothing.
    if (!parseOperandText(e, value)) value = kUnreadableResult;
    finish(value, true);
}

}  // namespace

// The letters are looked for anywhere in the text, but only the first character separates a
// running sum and a difference from a comparison; N and J matter only when no S, D or V occurs.
FormulaKind classifyExpression(std::string_view e) {
    if (e.find_first_of("SDV") != std::string_view::npos) {
        if (!e.empty() && e.front() == 'S') return FormulaKind::RunningSum;
        if (!e.empty() && e.front() == 'D') return FormulaKind::Difference;
        return FormulaKind::Comparison;
    }
    if (e.find_first_of("NJ") != std::string_view::npos) return FormulaKind::Presence;
    return FormulaKind::Arithmetic;
}

// Takes the text from the first "$F" up to the next '$'; "$F$" gives an empty expression, which
// evaluates as arithmetic and ends with no value.
bool extractExpression(std::string_view stored, std::string_view& expression) {
    const std::size_t f = stored.find("$F");
    if (f == std::string_view::npos) return false;
    const std::size_t close = stored.find('$', f + 2);
    if (close == std::string_view::npos) return false;
    expression = stored.substr(f + 2, close - f - 2);
    return true;
}

// All checks come before any write, so on false the record is unchanged. Returns true whenever an
// evaluation ran, even one that ended with no value.
bool evaluateFormulaText(const FormulaJob& job, DiaryRecord& current, const DiaryRecord& previous, FormulaLog* log) {
    if (!inRange(job.index)) return false;
    if (job.index >= kAnnualFirst && job.index <= kAnnualLast) return false;
    if (job.stored.find("$F") == std::string_view::npos) return false;
    if (job.debugIndex > 0 && job.debugIndex == job.index && log) {
        log->line("Formel : DebugIndex " + numberText(job.index) + " : " + std::string(job.stored));
    }
    std::string_view expression;
    if (!extractExpression(job.stored, expression)) return false;
    Evaluator(job, expression, current, previous, log).run();
    return true;
}

}  // namespace karstell
