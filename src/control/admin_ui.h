// The operator of an administration command: questions that lead to a change are answered
// by the command's confirmation ("--yes"); without it the first such question is answered
// with its safe answer and kept, so the command can stop with its text. Input boxes take
// the answers the command brought along, in order; messages are collected for the reply.
// Passwords are handed out once and never recorded.
#pragma once

#include "base/operator_ui.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace karstell {

class AdminUi final : public OperatorUi {
public:
    explicit AdminUi(bool confirmed) : confirmed_(confirmed) {}

    // Called for every message as it is shown (the channel streams them).
    std::function<void(const QString&)> onMessage;

    void showMessage(const QString& text) override;
    void showNotice(const QString& text) override { showMessage(text); }
    bool askYesNo(const QString& text, bool safeAnswer = false) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    std::optional<QString> askPassword(const QString& caption, const QString& prompt) override;
    std::optional<QString> chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) override;
    std::optional<QString> chooseDirectory(const QString& caption, const QString& initial) override;

    void addTextAnswer(const QString& text) { textAnswers_.push_back(text); }
    void setPassword(const QString& password) { password_ = password; }

    const QStringList& messages() const { return messages_; }
    // The first question that was not confirmed (empty when there was none).
    const QString& unconfirmedQuestion() const { return unconfirmed_; }

private:
    bool confirmed_;
    std::deque<QString> textAnswers_;
    std::optional<QString> password_;
    QStringList messages_;
    QString unconfirmed_;
};

}  // namespace karstell
