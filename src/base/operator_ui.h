// Everything the server asks of or shows to the operator goes through this interface:
// message boxes, Yes/No questions, input boxes, file and directory choosers, and
// non-modal notices. Implementations: the Qt dialogs (GUI), headless (log only; questions
// get the answer that changes nothing) and scripted (tests queue answers and read back
// what was shown).
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace karstell {

class OperatorUi {
public:
    virtual ~OperatorUi() = default;

    // Modal message box in the GUI, only for operator-initiated actions; headless logs it.
    virtual void showMessage(const QString& text) = 0;
    // Non-modal notice: for unattended work (start-up, timers, client commands). Never
    // blocks the event loop. The GUI shows it and logs it (time-stamped); headless logs it.
    // Callers do not log the same text again.
    virtual void showNotice(const QString& text) = 0;
    // Yes/No question. `safeAnswer` is the answer that changes nothing; headless returns it.
    virtual bool askYesNo(const QString& text, bool safeAnswer = false) = 0;
    // Input box. Returns nullopt when cancelled (headless always cancels).
    virtual std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) = 0;
    // Input box that does not echo what is typed (passwords, access codes). The answer is
    // never logged or recorded. Returns nullopt when cancelled; implementations that cannot
    // ask (unattended work) keep this default and cancel.
    virtual std::optional<QString> askPassword(const QString& caption, const QString& prompt);
    // File-open dialog; nullopt when cancelled.
    virtual std::optional<QString> chooseOpenFile(const QString& caption, const QString& dir,
                                                  const QString& filter) = 0;
    // Directory chooser; nullopt when cancelled.
    virtual std::optional<QString> chooseDirectory(const QString& caption, const QString& initial) = 0;
};

// Headless: every text goes to the sink (the server log); questions are answered with
// their safe answer, input boxes are cancelled.
class HeadlessUi final : public OperatorUi {
public:
    using Sink = std::function<void(const QString&)>;
    explicit HeadlessUi(Sink sink) : sink_(std::move(sink)) {}
    void setSink(Sink sink) { sink_ = std::move(sink); }

    void showMessage(const QString& text) override;
    void showNotice(const QString& text) override;
    bool askYesNo(const QString& text, bool safeAnswer = false) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    std::optional<QString> askPassword(const QString& caption, const QString& prompt) override;
    std::optional<QString> chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) override;
    std::optional<QString> chooseDirectory(const QString& caption, const QString& initial) override;

private:
    Sink sink_;
};

// Tests: queue the answers the operator would give; every text shown is recorded.
// Questions without a queued answer get their safe answer, input boxes are cancelled.
class ScriptedUi final : public OperatorUi {
public:
    void showMessage(const QString& text) override { messages.push_back(text); }
    void showNotice(const QString& text) override { notices.push_back(text); }
    bool askYesNo(const QString& text, bool safeAnswer = false) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    // Takes its answer from textAnswers too; the prompt goes to passwordPrompts (and is
    // counted in prompts), the answer is not recorded anywhere.
    std::optional<QString> askPassword(const QString& caption, const QString& prompt) override;
    std::optional<QString> chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) override;
    std::optional<QString> chooseDirectory(const QString& caption, const QString& initial) override;

    std::deque<bool> yesNoAnswers;
    std::deque<std::optional<QString>> textAnswers;  // also used for passwords and file/directory choosers
    QStringList messages;
    QStringList notices;
    QStringList questions;
    QStringList prompts;
    QStringList passwordPrompts;
};

}  // namespace karstell
