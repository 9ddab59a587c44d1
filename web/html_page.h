// The frame every page shares: head (style sheet, scripts as files: no inline script),
// the navigation "Anlagen", "Tag", "Monat", "Verlauf", "Abmelden", the title and the
// content. Text given to these helpers is escaped by them unless it is named html.
#pragma once

#include "base/tdatetime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace karstell::web {

enum class NavItem { None, Plants, Day, Month, History };

struct PageFrame {
    explicit PageFrame(QString title_, NavItem active_ = NavItem::None, bool navigation_ = true, int plant_ = 1)
        : title(std::move(title_)), active(active_), navigation(navigation_), plant(plant_) {}
    QString title;  // shown in the title bar and as heading
    NavItem active = NavItem::None;
    bool navigation = true;  // false for the login page
    int plant = 1;           // the plant the navigation links keep
    TDateTime date = 0;      // the day they keep (0: today)
    QStringList scripts;     // file names under /static/
    QStringList styles;      // file names under /static/ besides app.css
    int refreshSeconds = 0;  // reload the page after this many seconds (0: never)
};

QString escaped(const QString& text);
// The page around `bodyHtml`.
QByteArray renderPage(const PageFrame& frame, const QString& bodyHtml);
// A page that says one thing (errors, "no data").
QByteArray messagePage(const PageFrame& frame, const QString& message);

// A value as the diary shows it: decimal comma; "kein Wert" for the no-value marker.
QString valueText(double value);

}  // namespace karstell::web
