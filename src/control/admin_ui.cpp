/*
 * Answers operator calls with no one present: questions from the confirmation flag, text boxes
 * from queued answers, the password once, file choosers never.
 */
#include "control/admin_ui.h"

namespace karstell {

void AdminUi::showMessage(const QString& text) {
    messages_ << text;
    if (onMessage) onMessage(text);
}

bool AdminUi::askYesNo(const QString& text, bool safeAnswer) {
    // When confirmed, each question gets the answer that is not the safe one.
    if (confirmed_) return !safeAnswer;
    if (unconfirmed_.isEmpty()) unconfirmed_ = text;
    return safeAnswer;
}

std::optional<QString> AdminUi::askText(const QString&, const QString&, const QString&) {
    if (textAnswers_.empty()) return std::nullopt;
    QString answer = textAnswers_.front();
    textAnswers_.pop_front();
    return answer;
}

std::optional<QString> AdminUi::askPassword(const QString&, const QString&) {
    std::optional<QString> answer;
    // The swap leaves password_ empty, so a second request gets nullopt.
    answer.swap(password_);
    return answer;
}

std::optional<QString> AdminUi::chooseOpenFile(const QString&, const QString&, const QString&) { return std::nullopt; }

std::optional<QString> AdminUi::chooseDirectory(const QString&, const QString&) { return std::nullopt; }

}  // namespace karstell
