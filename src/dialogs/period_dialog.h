// What the dialogs that work on a period of days share: the date picker of "Vom" and "bis".
#pragma once

#include <QDateEdit>
#include <QWidget>

namespace karstell {

// A date field with the calendar popup, shown as dd.mm.yyyy.
inline QDateEdit* makeDatePicker(QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return edit;
}

}  // namespace karstell
