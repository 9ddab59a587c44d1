/*
 * Headless forwards texts to its sink, when one is set, and answers with the safe choice or a
 * cancel; scripted records every text in its lists and takes answers from the front of its queues,
 * falling back to the same safe answers when they run dry.
 */
#include "base/operator_ui.h"

namespace karstell {

void HeadlessUi::showMessage(const QString& text) {
    if (sink_) sink_(text);
}

void HeadlessUi::showNotice(const QString& text) {
    if (sink_) sink_(text);
}

bool HeadlessUi::askYesNo(const QString& text, bool safeAnswer) {
    // The logged question carries the answer given, " -> Ja" or " -> Nein".
    if (sink_) sink_(text + (safeAnswer ? QStringLiteral(" -> Ja") : QStringLiteral(" -> Nein")));
    return safeAnswer;
}

std::optional<QString> HeadlessUi::askText(const QString&, const QString&, const QString&) { return std::nullopt; }

std::optional<QString> OperatorUi::askPassword(const QString&, const QString&) { return std::nullopt; }

std::optional<QString> HeadlessUi::askPassword(const QString& caption, const QString&) {
    // Nobody can type it; only the caption is logged.
    if (sink_) sink_(caption + QStringLiteral(" -> abgebrochen"));
    return std::nullopt;
}

std::optional<QString> HeadlessUi::chooseOpenFile(const QString&, const QString&, const QString&) {
    return std::nullopt;
}

std::optional<QString> HeadlessUi::chooseDirectory(const QString&, const QString&) { return std::nullopt; }

bool ScriptedUi::askYesNo(const QString& text, bool safeAnswer) {
    questions.push_back(text);
    if (yesNoAnswers.empty()) return safeAnswer;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedUi::askText(const QString& caption, const QString& prompt, const QString&) {
    prompts.push_back(caption + QStringLiteral(" / ") + prompt);
    if (textAnswers.empty()) return std::nullopt;
    // A queued nullopt stands for a cancelled box and is used up like any answer.
    const bool has = textAnswers.front().has_value();
    const QString value = has ? *textAnswers.front() : QString();
    textAnswers.pop_front();
    if (!has) return std::nullopt;
    return value;
}

std::optional<QString> ScriptedUi::askPassword(const QString& caption, const QString& prompt) {
    passwordPrompts.push_back(caption + QStringLiteral(" / ") + prompt);
    // Goes through askText, so the prompt is also counted in prompts and the answer comes from
    // textAnswers.
    return askText(caption, prompt, QString());
}

std::optional<QString> ScriptedUi::chooseOpenFile(const QString& caption, const QString& dir, const QString&) {
    // File and directory choosers share textAnswers with the input boxes, so tests queue their
    // paths there in call order.
    return askText(caption, dir, QString());
}

std::optional<QString> ScriptedUi::chooseDirectory(const QString& caption, const QString& initial) {
    return askText(caption, initial, initial);
}

}  // namespace karstell
