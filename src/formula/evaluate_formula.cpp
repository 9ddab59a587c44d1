/*
 * Connects the parameter table and server context to the formula engine. EvaluateFormula copies
 * the stored formula, its keep-on-missing flag and the configured trace index into a FormulaJob,
 * and routes engine log lines to the server log. EvaluateFormulasInDisplayOrder repeats this for
 * each index in the table's display order.
 */
#include "formula/evaluate_formula.h"

#include "base/server_context.h"
#include "diary/parameter_table.h"
#include "formula/formula_engine.h"

namespace karstell {
namespace {

class ServerFormulaLog final : public FormulaLog {
public:
    explicit ServerFormulaLog(ServerLog& log) : log_(log) {}
    void line(std::string_view text) override {
        // The view is converted by explicit length because a string_view need not end in a null
        // character.
        log_.LogLine(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }

private:
    ServerLog& log_;
};

}  // namespace

void EvaluateFormula(ServerContext& ctx, const ParameterTable& params, int index, DiaryRecord& current,
                     const DiaryRecord& previous) {
    const ParameterDefinition* def = params.definition(index);
    if (def == nullptr || def->formulaUtf8().empty()) return;
    ServerFormulaLog log(ctx.log);
    FormulaJob job;
    job.index = index;
    job.stored = def->formulaUtf8();
    job.keepOnMissing = def->keepOnMissing;
    job.debugIndex = ctx.config.debugIndex;
    evaluateFormulaText(job, current, previous, &log);
}

void EvaluateFormulasInDisplayOrder(ServerContext& ctx, const ParameterTable& params, DiaryRecord& current,
                                    const DiaryRecord& previous) {
    for (int index : params.displayOrder()) EvaluateFormula(ctx, params, index, current, previous);
}

}  // namespace karstell
