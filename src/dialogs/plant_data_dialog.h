// TFo_INI1 ("Einstellungen", page " Allgemeine Angaben": the report signatories of the
// whole server) and TFo_ini2 ("Einstellungen": one plant's LIMITS.INI on four pages). Both
// are modal, reread their files on every showing and leave the checks and the writing to
// plants/plant_data.
#pragma once

#include "diary/parameter_table.h"
#include "plants/plant_data.h"

#include <QDialog>

#include <array>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace karstell {

class TFo_INI1 : public QDialog {
    Q_OBJECT
public:
    TFo_INI1(ServerContext& ctx, QWidget* parent = nullptr);

    QLineEdit* nameField(int i) const { return names_[static_cast<std::size_t>(i)]; }
    QLabel* roleLabel(int i) const { return roles_[static_cast<std::size_t>(i)]; }
    QLineEdit* mayorField() const { return mayor_; }
    QLineEdit* districtField() const { return district_; }
    QPushButton* btSpeichern() const { return saveButton_; }
    QPushButton* btAbbrechen() const { return cancelButton_; }

private:
    ServerContext& ctx_;
    std::array<QLabel*, 3> roles_{};
    std::array<QLineEdit*, 3> names_{};
    QLineEdit* mayor_;
    QLineEdit* district_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
};

// `plantDirName` is "@_ANL<n>" of the plant to edit. The parameter names beside the
// temperature index come from that plant's own definitions (read for the dialog; the
// server's loaded plant does not change).
class TFo_ini2 : public QDialog {
    Q_OBJECT
public:
    TFo_ini2(ServerContext& ctx, const QString& plantDirName, QWidget* parent = nullptr);

    QTabWidget* pages() const { return pages_; }
    QLineEdit* field(const QString& objectName) const;
    QLineEdit* permitLimit(int i) const { return permit_[static_cast<std::size_t>(i)]; }
    QLineEdit* declaredLimit(int i) const { return declared_[static_cast<std::size_t>(i)]; }
    QButtonGroup* dryWeatherDays() const { return dryDays_; }
    QRadioButton* rbSommer() const { return summerRule_; }
    QRadioButton* rbTemperatur() const { return temperatureRule_; }
    QComboBox* cbUebStart() const { return monthStart_; }
    QComboBox* cbUebEnde() const { return monthEnd_; }
    QSpinBox* seTempIndex() const { return temperatureIndex_; }
    QLabel* lbTempName() const { return temperatureName_; }
    QPushButton* btSpeichern() const { return saveButton_; }
    QPushButton* btAbbrechen() const { return cancelButton_; }

private:
    void fill(const PlantData& data);
    PlantData collect() const;
    void showRule(bool summer);
    void save();

    ServerContext& ctx_;
    QString plantDir_;
    ParameterTable definitions_;
    QTabWidget* pages_;
    QLineEdit *name_, *street_, *postCode_, *town_, *phone_, *mail_;
    QLineEdit *inhabitants_, *levyNumber_, *neighbourhood_, *designSize_, *qmax_;
    std::array<QLineEdit*, 5> permit_{};
    std::array<QLineEdit*, 5> declared_{};
    QLineEdit* nightInflow_;
    QButtonGroup* dryDays_;
    QRadioButton* summerRule_;
    QRadioButton* temperatureRule_;
    QWidget* monthPanel_;
    QWidget* temperaturePanel_;
    QComboBox* monthStart_;
    QComboBox* monthEnd_;
    QSpinBox* temperatureIndex_;
    QLabel* temperatureName_;
    QLineEdit* temperatureThreshold_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
};

}  // namespace karstell
