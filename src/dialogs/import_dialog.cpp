/*
 * An import window over import_, which is built for the target plant and holds the table, the
 * header check and the writing into the diary. The operator sets the options, loads a text or
 * spreadsheet file into the grid, runs the header check with "Tabelle OK", picks a start date
 * unless there is a date column, then imports; each step enables the control for the next. The
 * grid is copied back into import_ before the check and before the import, so edits in it count.
 * While the window is shown, the context's data-management flag is set; done and the destructor
 * restore its former value. running_ blocks handlers and closing while rows are written or a sheet
 * is read.
 */
#include "dialogs/import_dialog.h"

#include "acquisition/auto_import.h"
#include "base/server_context.h"
#include "base/tdatetime.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace karstell {
namespace {

// Filters for the file choosers of the two text methods.
const QString kTextFilter = QStringLiteral("Textdateien (*.TXT *.txt);;Alle Dateien (*)");
// Spreadsheet types are listed together and one by one; the first entry is the default.
const QString kSheetFilter = QStringLiteral(
    "Tabellen (*.xls *.xlsx *.ods *.XLS *.XLSX *.ODS);;MS-Excel Dateien (*.XLS *.xls);;"
    "MS-Excel Arbeitsmappen (*.XLSX *.xlsx);;OpenDocument Tabellen (*.ODS *.ods);;Alle Dateien (*)");

// A radio group in its own box: items numbered from 0.
QGroupBox* radioGroup(QWidget* parent, const QString& caption, const QStringList& items, int checked,
                      QButtonGroup*& group) {
    // Each group sits in its own box, so its radios are exclusive only among themselves.
    auto* box = new QGroupBox(caption, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 2);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items.at(i), box);
        // Button ids follow the item order from 0, so checkedId() == 1 always means the second
        // item.
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    // The checked index must lie within items, or button() finds no button.
    group->button(checked)->setChecked(true);
    return box;
}

}  // namespace

TFo_Import::TFo_Import(ServerContext& ctx, ParameterTable& params, const QString& targetPlant, QWidget* parent)
    : QDialog(parent), ctx_(ctx), import_(ctx, params, targetPlant) {
    setWindowTitle(QStringLiteral("Import von Daten"));
    auto* main = new QVBoxLayout(this);

    auto* menuBar = new QMenuBar(this);
    QMenu* menu = menuBar->addMenu(QStringLiteral("Importdatei wählen und einlesen"));
    excelAction_ = menu->addAction(QStringLiteral("MS-Excel Datei (.xls)"));
    textNewAction_ = menu->addAction(QStringLiteral("Textdatei (neue Methode)"));
    textOldAction_ = menu->addAction(QStringLiteral("Textdatei (alte Methode)"));
    excelAction_->setToolTip(QStringLiteral("Liest das erste Blatt einer .xls-, .xlsx- oder .ods-Datei"));
    main->setMenuBar(menuBar);

    panel_ = new QWidget(this);
    auto* options = new QHBoxLayout(panel_);
    options->setContentsMargins(0, 0, 0, 0);
    // Defaults: tab separator, with header, values in columns, no date column.
    options->addWidget(radioGroup(panel_, QStringLiteral(" Trennzeichen "),
                                  {QStringLiteral("Semikolon"), QStringLiteral("Tabulator")}, 1, separatorGroup_));
    options->addWidget(radioGroup(panel_, QStringLiteral(" Bezeichner / Index "),
                                  {QStringLiteral("ohne"), QStringLiteral("mit")}, 1, headerGroup_));
    layoutBox_ = radioGroup(panel_, QStringLiteral(" Messwertfolge in "),
                            {QStringLiteral("Spalte"), QStringLiteral("Zeile")}, 0, layoutGroup_);
    options->addWidget(layoutBox_);
    options->addWidget(
        radioGroup(panel_, QStringLiteral(" Datum "), {QStringLiteral("ohne"), QStringLiteral("mit")}, 0, dateGroup_));
    options->addStretch(1);
    main->addWidget(panel_);

    auto* body = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    tableLabel_ = new QLabel(QStringLiteral("Beispiel :"), this);
    left->addWidget(tableLabel_);
    grid_ = new QTableWidget(8, 8, this);
    grid_->horizontalHeader()->setDefaultSectionSize(100);
    grid_->verticalHeader()->setDefaultSectionSize(18);
    grid_->verticalHeader()->setMinimumSectionSize(18);
    left->addWidget(grid_, 1);
    body->addLayout(left, 1);

    auto* side = new QVBoxLayout();
    side->addWidget(new QLabel(QStringLiteral("Import-Parameter"), this));
    list_ = new QListWidget(this);
    list_->setMaximumWidth(140);
    side->addWidget(list_, 1);
    fixRow_ = new QCheckBox(QStringLiteral("Fixiere 1. Zeile"), this);
    fixColumn_ = new QCheckBox(QStringLiteral("Fixiere 1. Spalte"), this);
    side->addWidget(fixRow_);
    side->addWidget(fixColumn_);
    side->addWidget(new QLabel(QStringLiteral("Importieren ab dem :"), this));
    calStart_ = new QDateEdit(this);
    calStart_->setCalendarPopup(true);
    calStart_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    {
        int y = 0, m = 0, d = 0;
        // The clock's time is a day number with a fraction; floor drops the time so only the date
        // is decoded.
        decodeDate(std::floor(ctx_.clock.now()), y, m, d);
        calStart_->setDate(QDate(y, m, d));
    }
    const QString commaHint = QStringLiteral(
        "Beim Import ab dem Startdatum werden die Werte ohne Umwandlung übernommen: nur das Dezimalkomma "
        "wird verstanden (7,5). Ein Wert mit Dezimalpunkt (7.5) oder ein leeres Feld wird als fehlender Wert "
        "(-999) gespeichert. Formeln werden dabei nicht berechnet.");
    // The same hint as on "Jetzt importieren": the start-date import takes values as written.
    calStart_->setToolTip(commaHint);
    side->addWidget(calStart_);
    tabOk_ = new QPushButton(QStringLiteral("Tabelle OK"), this);
    tabOk_->setToolTip(QStringLiteral("Prüft die erste Zeile (Spalte) auf Tagebuch-Indizes (Wert-Nr.)"));
    doit_ = new QPushButton(QStringLiteral(" Jetzt importieren "), this);
    doit_->setToolTip(commaHint);
    lift_ = new QCheckBox(QStringLiteral("Importbegrenzung aufheben"), this);
    back_ = new QPushButton(QStringLiteral("Zurück"), this);
    side->addWidget(tabOk_);
    side->addWidget(doit_);
    side->addWidget(lift_);
    side->addStretch(0);
    side->addWidget(back_);
    body->addLayout(side);
    main->addLayout(body, 1);
    resize(1000, 480);

    connect(excelAction_, &QAction::triggered, this, [this] { MSExcelDateixls1Click(); });
    connect(textNewAction_, &QAction::triggered, this, [this] { Textdatei1Click(); });
    connect(textOldAction_, &QAction::triggered, this, [this] { TextdateialteMethode1Click(); });
    for (QButtonGroup* g : {separatorGroup_, headerGroup_, layoutGroup_, dateGroup_})
        connect(g, &QButtonGroup::idClicked, this, [this] { optionsChanged(); });
    connect(fixRow_, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(fixColumn_, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
    connect(calStart_, &QDateEdit::editingFinished, this, [this] { calStartCloseUp(); });
    connect(calStart_, &QDateEdit::dateChanged, this, [this] { calStartCloseUp(); });
    connect(tabOk_, &QPushButton::clicked, this, [this] { bt_TabOkClick(); });
    connect(doit_, &QPushButton::clicked, this, [this] { BtDoitClick(); });
    connect(back_, &QPushButton::clicked, this, &QDialog::reject);

    // The state of a fresh dialog: options free, example shown, nothing to check yet.
    calStart_->setEnabled(false);
    // Nothing is loaded yet, so neither the header check nor the import can run.
    tabOk_->setEnabled(false);
    doit_->setEnabled(false);
    showExample();
}

TFo_Import::~TFo_Import() {
    // Restores the flag when the dialog is destroyed without passing through done while the flag
    // is set.
    if (flagSet_) ctx_.flags.dataManagement = previousDataManagement_;
}

ImportLayout TFo_Import::layout() const {
    ImportLayout l;
    // Each option is its group's second item: tab, with header, row layout, date column.
    l.tabSeparator = separatorGroup_->checkedId() == 1;
    l.withHeader = headerGroup_->checkedId() == 1;
    l.rowLayout = layoutGroup_->checkedId() == 1;
    l.dateColumn = dateGroup_->checkedId() == 1;
    return l;
}

void TFo_Import::showEvent(QShowEvent* event) {
    // Only the first show saves the old value, so a later show cannot store true as the value to
    // restore.
    if (!flagSet_) {
        previousDataManagement_ = ctx_.flags.dataManagement;
        ctx_.flags.dataManagement = true;
        flagSet_ = true;
    }
    QDialog::showEvent(event);
}

void TFo_Import::done(int result) {
    // An import in progress lets events through; closing waits for its end.
    if (running_) return;
    // The index list is emptied on every close, so the next opening starts without import
    // parameters.
    import_.clearIndexList();
    showIndexList();
    if (flagSet_) {
        ctx_.flags.dataManagement = previousDataManagement_;
        flagSet_ = false;
    }
    QDialog::done(result);
}

void TFo_Import::optionsChanged() {
    // A date column means one day per row: the column layout.
    if (dateGroup_->checkedId() == 1) {
        // A date column forces column layout and locks that choice; the start date is not used
        // then.
        layoutGroup_->button(0)->setChecked(true);
        layoutBox_->setEnabled(false);
        calStart_->setEnabled(false);
    } else {
        // Without a date column only the layout box is unlocked; the start date stays as it was.
        layoutBox_->setEnabled(true);
    }
    showExample();
}

void TFo_Import::showExample() {
    // Any option change throws away a loaded table and shows the example laid out by the new
    // options.
    import_.fillExample(layout());
    tableLabel_->setText(QStringLiteral("Beispiel :"));
    // The example cannot be checked as if it were imported data.
    tabOk_->setEnabled(false);
    showTable();
    showIndexList();
}

void TFo_Import::showTable() {
    const StringGrid& table = import_.table();
    grid_->clear();
    grid_->setRowCount(table.rowCount());
    grid_->setColumnCount(table.colCount());
    for (int r = 0; r < table.rowCount(); ++r) {
        for (int c = 0; c < table.colCount(); ++c) {
            // StringGrid takes column first, the widget row first; empty cells get no item.
            const QString text = table.cell(c, r);
            if (!text.isEmpty()) grid_->setItem(r, c, new QTableWidgetItem(text));
        }
    }
    // clear() dropped the items and their colours, so the fixing is painted again.
    applyFixing();
}

void TFo_Import::takeTableFromGrid() {
    StringGrid table;
    table.resize(grid_->rowCount(), grid_->columnCount());
    for (int r = 0; r < grid_->rowCount(); ++r) {
        for (int c = 0; c < grid_->columnCount(); ++c) {
            // Cells without an item stay empty; the new table replaces import_'s by move.
            if (const QTableWidgetItem* item = grid_->item(r, c)) table.setCell(c, r, item->text());
        }
    }
    import_.table() = std::move(table);
}

void TFo_Import::showIndexList() {
    list_->clear();
    list_->addItems(import_.indexList());
}

void TFo_Import::applyFixing() {
    // A fixed first row (column) is shown like a header and the table is read-only.
    const bool fixRow = fixRow_->isChecked();
    const bool fixColumn = fixColumn_->isChecked();
    // Fixed cells get the button colour; other existing cells return to the default brush.
    const QBrush fixed = palette().button();
    for (int r = 0; r < grid_->rowCount(); ++r) {
        for (int c = 0; c < grid_->columnCount(); ++c) {
            const bool isFixed = (fixRow && r == 0) || (fixColumn && c == 0);
            QTableWidgetItem* item = grid_->item(r, c);
            if (!item && !isFixed) continue;
            // An empty fixed cell needs an item to carry the colour.
            if (!item) {
                item = new QTableWidgetItem();
                grid_->setItem(r, c, item);
            }
            item->setBackground(isFixed ? fixed : QBrush());
        }
    }
    if (fixRow || fixColumn) {
        // With a fixed row or column the table is read-only and allows range selection; otherwise
        // single cells can be edited.
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    } else {
        grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
        grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    }
}

void TFo_Import::CheckBox1Click() { applyFixing(); }
void TFo_Import::CheckBox2Click() { applyFixing(); }

void TFo_Import::afterLoad() {
    // A fresh table starts unfixed, and therefore editable.
    fixRow_->setChecked(false);
    fixColumn_->setChecked(false);
    tableLabel_->setText(QStringLiteral("Gelesene Daten zum Importieren :"));
    showTable();
    showIndexList();
    tabOk_->setEnabled(true);
}

void TFo_Import::setRunning(bool running) {
    running_ = running;
    // The table and the buttons are locked while the rows are written: events run between
    // two days, and the operator must not change what is being imported.
    for (QWidget* w : std::initializer_list<QWidget*>{panel_, grid_, list_, fixRow_, fixColumn_, calStart_, tabOk_,
                                                      doit_, lift_, back_}) {
        if (running) {
            // Each widget's state is kept in a dynamic property and put back afterwards, so a step
            // disabled before the run stays disabled.
            w->setProperty("enabledBeforeImport", w->isEnabled());
            w->setEnabled(false);
        } else {
            w->setEnabled(w->property("enabledBeforeImport").toBool());
        }
    }
    // The menu actions are simply disabled during the run and enabled after it, with no saved
    // state.
    for (QAction* a : {excelAction_, textNewAction_, textOldAction_}) a->setEnabled(!running);
}

void TFo_Import::Textdatei1Click() {
    if (running_) return;
    if (autoImport_) autoImport_->clearRequest();
    // The new method unlocks the options the old method may have locked.
    panel_->setEnabled(true);
    const std::optional<QString> file =
        ctx_.ui.chooseOpenFile(QStringLiteral("Textdatei öffnen"), ctx_.config.startDir, kTextFilter);
    if (!file) return;
    // Any result other than Loaded leaves the grid and the buttons as they were.
    if (import_.loadTextNew(*file, layout()) == LoadResult::Loaded) afterLoad();
}

void TFo_Import::TextdateialteMethode1Click() {
    if (running_) return;
    // The old method drops any chosen start date first, so the date step must be repeated.
    calStart_->setEnabled(false);
    doit_->setEnabled(false);
    startChosen_ = false;
    const std::optional<QString> file =
        ctx_.ui.chooseOpenFile(QStringLiteral("Textdatei öffnen"), ctx_.config.startDir, kTextFilter);
    if (!file) return;
    const LoadResult result = import_.loadTextOld(*file, layout());
    if (result == LoadResult::Loaded) {
        // The table was laid out by these options: they stay until the import.
        panel_->setEnabled(false);
        afterLoad();
    } else if (result == LoadResult::Refused) {
        panel_->setEnabled(true);
        tabOk_->setEnabled(false);
    }
}

void TFo_Import::MSExcelDateixls1Click() {
    if (running_) return;
    const std::optional<QString> file =
        ctx_.ui.chooseOpenFile(QStringLiteral("Tabelle öffnen"), ctx_.config.startDir, kSheetFilter);
    if (!file) return;
    // Events run while the sheet is read: the table and the buttons wait.
    setRunning(true);
    const LoadResult result = import_.loadSpreadsheet(*file, layout());
    // Unlocked again before afterLoad, which only enables tabOk_ on top of the restored states.
    setRunning(false);
    if (result == LoadResult::Loaded) afterLoad();
}

void TFo_Import::bt_TabOkClick() {
    if (running_) return;
    // The check never logs per value; only a date-column import turns it on, from lift_.
    import_.engine().perValueLogging = false;
    if (autoImport_) autoImport_->clearRequest();
    // Edits made in the grid since loading are part of what is checked.
    takeTableFromGrid();
    const ImportLayout l = layout();
    const bool passed = import_.checkHeader(l);
    showIndexList();
    // When the check does not pass, only doit_ is enabled and the date step is skipped.
    if (!passed) {
        doit_->setEnabled(true);
        return;
    }
    doit_->setEnabled(false);
    // A date column carries the dates, so the import can start at once; otherwise a start date
    // must be chosen first.
    if (l.dateColumn) {
        doit_->setEnabled(true);
    } else {
        calStart_->setEnabled(true);
    }
}

void TFo_Import::calStartCloseUp() {
    // Both editingFinished and dateChanged arrive here; a date only counts while the date step is
    // open.
    if (!calStart_->isEnabled() || running_) return;
    startDate_ = calStart_->date();
    startChosen_ = startDate_.isValid();
    doit_->setEnabled(true);
}

void TFo_Import::BtDoitClick() {
    if (running_) return;
    // Refused while import_ has no columns to write.
    if (import_.columns().empty()) {
        ctx_.ui.showMessage(QStringLiteral("Die Liste der Import-Parameter (Indizes) ist noch leer !"));
        return;
    }
    const ImportLayout l = layout();
    // Without a date column, a start date must have been chosen in calStartCloseUp.
    if (!l.dateColumn && !startChosen_) {
        ctx_.ui.showMessage(QStringLiteral("Bitte Startdatum auswählen !"));
        return;
    }
    // What the operator changed in the table since the check counts.
    takeTableFromGrid();
    setRunning(true);
    if (l.dateColumn) {
        // "Importbegrenzung aufheben" turns on per-value logging for this run only; it is reset
        // right after.
        import_.engine().perValueLogging = lift_->isChecked();
        import_.importByDate();
        import_.engine().perValueLogging = false;
    } else if (import_.importFromStartDate(startDate_.year(), startDate_.month(), startDate_.day(), l) ==
               StartDateResult::Completed) {
        ctx_.ui.showMessage(QStringLiteral("Daten wurden in das Tagebuch importiert.\r\n") + import_.counts().text());
    }
    setRunning(false);
    // After any import, the options are unlocked, the start date must be chosen again and the
    // check disabled.
    panel_->setEnabled(true);
    startChosen_ = false;
    tabOk_->setEnabled(false);
    // The index list is emptied, so a second import needs a new header check.
    import_.clearIndexList();
    showIndexList();
}

}  // namespace karstell
