// EvaluateFormula on the loaded plant: looks up the formula of a value index in the
// parameter table and lets the formula engine (formula_engine.h) compute it on the day
// record. Log lines go to the server log; ctx.config.debugIndex switches the trace of one
// index on.
//
// Callers: online acquisition and import evaluate a filled day with
// EvaluateFormulasInDisplayOrder; the recalculation walks indexes 1..249 in ascending
// order and calls EvaluateFormula itself. A formula that uses another computed value sees
// that value as computed so far in the walk.
#pragma once

#include "diary/diary_record.h"

namespace karstell {

class ParameterTable;
class ServerContext;

// Computes value `index` of `current` (the day being filled; `previous` is the day before,
// read by difference and running-sum formulas). Does nothing for indexes without a
// definition or without a formula, and for the annual-report indexes 181..189.
void EvaluateFormula(ServerContext& ctx, const ParameterTable& params, int index, DiaryRecord& current,
                     const DiaryRecord& previous);

// Every index of the display order (groups 1 and up, in load order; group 0 is not
// evaluated), once each.
void EvaluateFormulasInDisplayOrder(ServerContext& ctx, const ParameterTable& params, DiaryRecord& current,
                                    const DiaryRecord& previous);

}  // namespace karstell
