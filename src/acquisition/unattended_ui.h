// An OperatorUi for code that was written for operator dialogs but runs unattended (a
// timer): message boxes become non-modal notices, questions get their safe answer and
// choosers are cancelled. Remembers whether anything was reported.
#pragma once

#include "base/operator_ui.h"

namespace karstell {

class UnattendedUi final : public OperatorUi {
public:
    explicit UnattendedUi(OperatorUi& inner) : inner_(inner) {}

    void showMessage(const QString& text) override {
        reported_ = true;
        inner_.showNotice(text);
    }
    void showNotice(const QString& text) override {
        reported_ = true;
        inner_.showNotice(text);
    }
    bool askYesNo(const QString&, bool safeAnswer = false) override { return safeAnswer; }
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseOpenFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> chooseDirectory(const QString&, const QString&) override { return std::nullopt; }

    bool reported() const { return reported_; }

private:
    OperatorUi& inner_;
    bool reported_ = false;
};

}  // namespace karstell
