// The formula engine: computes one value of a day record from a stored formula.
//
// A formula is stored as "$F" + expression + "$" (upper case). The expression is evaluated
// by rewriting it as text: every intermediate result is put back into the expression as
// fixed-point text with five decimals and a decimal comma, operators are processed left to
// right ("*" and "/" first, then "+" and "-"), parentheses innermost by recursion. That
// rounding and order are part of the results the diaries hold, so they are kept.
//
// Kinds, decided on the expression in this order:
//   begins with "S" (and holds S, D or V)  running sum     S00007[*mode]
//   begins with "D"                        difference      D00005[*mode]
//   holds S, D or V otherwise              comparison      V00003*A|B:C/D
//   holds N or J                           presence test   N00004, J00004
//   anything else                          arithmetic      W00001, numbers, + - * / ( )
//
// Missing values: a reference to a value without value (the no-value marker, -999) counts
// as 0 and marks the evaluation; without KeepOnMissing such a result becomes no value.
// A divisor near zero counts as 1 and marks the evaluation the same way.
//
// Safety: every reference is checked against 1..249 before a value is read, and the
// result is only written to the formula's own index, so no formula text can reach outside
// a record. Inputs the stored formulas never contain (unbalanced parentheses, operands
// that are no number, nesting deeper than 64, values of 10^12 or more) end the evaluation
// with the no-value marker and one log line. The engine never throws.
//
// The engine is stateless between calls: the two evaluation flags live in the call.
// Plain std::string inside; Qt is only needed for DiaryRecord's headers.
#pragma once

#include <string>
#include <string_view>

#include "diary/diary_record.h"

namespace karstell {

// Receives the engine's log lines (UTF-8, without time stamp).
class FormulaLog {
public:
    virtual ~FormulaLog() = default;
    virtual void line(std::string_view text) = 0;
};

enum class FormulaKind { RunningSum, Difference, Comparison, Presence, Arithmetic };

// The kind of an expression (the text between "$F" and "$").
FormulaKind classifyExpression(std::string_view expression);

// The expression of a stored formula, or false when the text holds no "$F" or no closing
// "$" after it.
bool extractExpression(std::string_view stored, std::string_view& expression);

struct FormulaJob {
    int index = 0;               // the value index the formula computes (1..249)
    std::string_view stored;     // "$F" + expression + "$", as the parameter table holds it
    bool keepOnMissing = false;  // keep a result although an operand had no value
    int debugIndex = 0;          // > 0 and equal to index: trace lines are logged
};

// Evaluates `job.stored` on `current` (the day being filled) and `previous` (the day
// before; read by difference and running sum) and writes the result into
// current[job.index]. Does nothing (returns false) for indexes outside 1..249, for the
// annual-report indexes 181..189, and for texts without "$F" or without the closing "$";
// the value then keeps what it had. Returns true when the value was written. `log` may be
// null.
bool evaluateFormulaText(const FormulaJob& job, DiaryRecord& current, const DiaryRecord& previous, FormulaLog* log);

}  // namespace karstell
