// The GUI implementation of OperatorUi: Qt message boxes, questions and input boxes for
// operator actions; non-modal notices (and a log line) for unattended work.
#pragma once

#include "base/operator_ui.h"

class QWidget;

namespace karstell {

class ServerLog;

class QtOperatorUi final : public OperatorUi {
public:
    explicit QtOperatorUi(ServerLog* log = nullptr) : log_(log) {}
    void setLog(ServerLog* log) { log_ = log; }
    void setParentWidget(QWidget* parent) { parent_ = parent; }

    void showMessage(const QString& text) override;
    void showNotice(const QString& text) override;
    bool askYesNo(const QString& text, bool safeAnswer = false) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    std::optional<QString> askPassword(const QString& caption, const QString& prompt) override;
    std::optional<QString> chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) override;
    std::optional<QString> chooseDirectory(const QString& caption, const QString& initial) override;

private:
    ServerLog* log_ = nullptr;
    QWidget* parent_ = nullptr;
};

}  // namespace karstell
