/*
 * A modal directory chooser: a drive box, a label with the current path and a list of
 * subdirectories. Every move goes through openDirectory, which checks the path, stores it in
 * current_ and refills the list. showEvent starts from the directory field, and Button1Click
 * writes the highlighted entry (or current_) back into that field before accepting. The
 * constructor first opens the working directory, so the list is already filled when the field is
 * empty or names no directory.
 */
#include "dialogs/directory_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace karstell {
namespace {

// The item text added for the parent and the text both handlers compare against; NoDotAndDotDot
// keeps a listed subdirectory from ever having the same text.
const QString kUp = QStringLiteral("..");

}  // namespace

TFo_Directory::TFo_Directory(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Fo_Directory"));
    setWindowTitle(QStringLiteral(" Verzeichnis auswählen"));
    setModal(true);
    resize(420, 360);

    auto* layout = new QVBoxLayout(this);
    cDrive_ = new QComboBox(this);
    cDrive_->setObjectName(QStringLiteral("cDrive"));
    // Each drive's absolute path becomes an item; activating one passes that text to
    // openDirectory.
    for (const QFileInfo& drive : QDir::drives()) cDrive_->addItem(drive.absoluteFilePath());
    pathLabel_ = new QLabel(this);
    lDir_ = new QListWidget(this);
    lDir_->setObjectName(QStringLiteral("lDir"));
    auto* buttons = new QHBoxLayout;
    button1_ = new QPushButton(QStringLiteral("Übernehmen"), this);
    button2_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    buttons->addStretch(1);
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    layout->addWidget(cDrive_);
    layout->addWidget(pathLabel_);
    layout->addWidget(lDir_, 1);
    layout->addLayout(buttons);

    connect(cDrive_, &QComboBox::textActivated, this, &TFo_Directory::openDirectory);
    connect(lDir_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QString name = item->text();
        // ".." takes the part of current_ before its last separator, e.g. "/home/a" becomes
        // "/home"; any other name is joined under current_.
        openDirectory(name == kUp ? QFileInfo(current_).absolutePath() : QDir(current_).filePath(name));
    });
    connect(button1_, &QPushButton::clicked, this, &TFo_Directory::Button1Click);
    connect(button2_, &QPushButton::clicked, this, &TFo_Directory::Button2Click);

    // showEvent later replaces this with the directory field when the field names an existing
    // directory.
    openDirectory(QDir::currentPath());
}

void TFo_Directory::openDirectory(const QString& path) {
    const QFileInfo info(path);
    // An empty or non-directory path leaves the listing and current_ unchanged.
    if (path.isEmpty() || !info.isDir()) return;
    // cleanPath resolves "." and ".." segments, e.g. "/a/b/../c" becomes "/a/c".
    current_ = QDir::cleanPath(info.absoluteFilePath());
    pathLabel_->setText(QDir::toNativeSeparators(current_));
    lDir_->clear();
    // The root gets no "..", because its parent is the root itself.
    if (!QDir(current_).isRoot()) lDir_->addItem(kUp);
    lDir_->addItems(QDir(current_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
    // Nothing is highlighted afterwards, so accepting without a click takes current_.
    lDir_->setCurrentRow(-1);
    lDir_->clearSelection();
}

QString TFo_Directory::highlightedPath() const {
    const QList<QListWidgetItem*> selected = lDir_->selectedItems();
    // A highlighted ".." counts as no selection and yields the current directory, not its parent.
    if (selected.isEmpty() || selected.first()->text() == kUp) return current_;
    return QDir(current_).filePath(selected.first()->text());
}

void TFo_Directory::showEvent(QShowEvent* event) {
    openDirectory(directory_);
    QDialog::showEvent(event);
}

void TFo_Directory::Button1Click() {
    directory_ = highlightedPath();
    accept();
}

void TFo_Directory::Button2Click() { reject(); }

}  // namespace karstell
