/*
 * Implements the operator interface with Qt dialogs that use the widget given to setParentWidget
 * as their parent. Message, yes/no, text, password, file and directory requests block until the
 * operator answers, and cancelling gives an empty optional. showNotice is the only call that
 * returns at once: it also writes the text to the log when one is set, so unattended work goes on.
 */
#include "app/operator_ui_dialog.h"

#include "base/server_log.h"
#include "dialogs/directory_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace karstell {

void QtOperatorUi::showMessage(const QString& text) {
    QMessageBox::information(parent_, QStringLiteral("KARSTELL"), text);
}

void QtOperatorUi::showNotice(const QString& text) {
    if (log_) log_->LogLine(text);
    // Created on the heap because the function returns before the box is closed; WA_DeleteOnClose
    // frees it once the operator closes it.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("KARSTELL"), text, QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// The safe-answer parameter is not used here: any answer other than Yes gives false.
bool QtOperatorUi::askYesNo(const QString& text, bool) {
    return QMessageBox::question(parent_, QStringLiteral("KARSTELL"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> QtOperatorUi::askText(const QString& caption, const QString& prompt, const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Normal, initial, &ok);
    // Only a cancelled dialog gives nullopt; text that is accepted but empty comes back as an
    // empty string.
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> QtOperatorUi::askPassword(const QString& caption, const QString& prompt) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> QtOperatorUi::chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) {
    const QString file = QFileDialog::getOpenFileName(parent_, caption, dir, filter);
    // getOpenFileName returns an empty name on cancel, so nothing chosen and cancel both give
    // nullopt.
    if (file.isEmpty()) return std::nullopt;
    return file;
}

std::optional<QString> QtOperatorUi::chooseDirectory(const QString& caption, const QString& initial) {
    // The server's own directory chooser (TFo_Directory); cancelling keeps the start.
    TFo_Directory dialog(parent_);
    // An empty caption keeps the dialog's own title.
    if (!caption.isEmpty()) dialog.setWindowTitle(caption);
    dialog.setDirectory(initial);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.directory();
}

}  // namespace karstell
