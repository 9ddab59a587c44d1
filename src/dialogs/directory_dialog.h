// TFo_Directory: the directory chooser (" Verzeichnis auswählen"). The caller puts the
// starting directory into the directory field, runs the dialog modally and reads the field
// afterwards: "Übernehmen" puts the chosen directory there, "Abbrechen" leaves the starting
// directory, so the caller sees no change.
//
// The list shows the current directory's subdirectories (and ".." to go up); a double
// click opens one. "Übernehmen" takes the highlighted subdirectory, or the current
// directory when none is highlighted.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace karstell {

class TFo_Directory : public QDialog {
    Q_OBJECT
public:
    explicit TFo_Directory(QWidget* parent = nullptr);

    // The directory field.
    QString directory() const { return directory_; }
    void setDirectory(const QString& dir) { directory_ = dir; }

    // The directory the list shows, and going to another one (ignored when it does not
    // exist).
    QString currentPath() const { return current_; }
    void openDirectory(const QString& path);

    QListWidget* directoryList() const { return lDir_; }
    QPushButton* acceptButton() const { return button1_; }
    QPushButton* cancelButton() const { return button2_; }

    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString highlightedPath() const;

    QString directory_;
    QString current_;
    QComboBox* cDrive_ = nullptr;
    QLabel* pathLabel_ = nullptr;
    QListWidget* lDir_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;
};

}  // namespace karstell
