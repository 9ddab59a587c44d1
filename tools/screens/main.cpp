// karstell-screens: pictures of the operator dialogs for the documentation. Makes a data
// directory from the templates, runs the server's start sequence in it (without
// listening), opens the named dialog with plausible contents and saves it as PNG.
//
//   karstell-screens TEMPLATE_DIR OUT_DIR NAME...
//   NAME: main | plants | plantdata (one picture per page) | general | export
#include "app/main_window.h"
#include "app/server_app.h"
#include "base/clock.h"
#include "base/file_util.h"
#include "base/operator_ui.h"
#include "dialogs/export_dialog.h"
#include "dialogs/plant_data_dialog.h"
#include "dialogs/plants_dialog.h"
#include "plants/plant_admin.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace karstell;

namespace {

// Shows the widget and handles pending events before grabbing, so the picture holds the laid-out,
// painted dialog. Prints the path, with " (failed)" when saving did not work, and returns whether
// it did.
bool save(QWidget& widget, const QString& path) {
    widget.show();
    QApplication::processEvents();
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s%s\n", qPrintable(path), ok ? "" : " (failed)");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QStringList args = QApplication::arguments();
    // Needs the template directory, the output directory and at least one NAME; args[0] is the
    // program itself.
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: karstell-screens TEMPLATE_DIR OUT_DIR NAME...\n");
        return 2;
    }
    // The data directory is temporary and goes away when main returns; only plain files of the
    // template directory are copied, because entryList is given QDir::Files.
    QTemporaryDir data;
    for (const QString& file : QDir(args[1]).entryList(QDir::Files)) {
        copyFile(args[1] + '/' + file, data.path() + '/' + file);
    }
    // The [Multi] line names plant 1 for the start sequence; lines end in CRLF.
    writeFileAtomic(data.path() + "/karstellserver.ini",
                    "[TCP/IP]\r\nPort=28160\r\n[Programm]\r\nDatacheck=0\r\n[Multi]\r\nAnlage1=Klärwerk Talheim\r\n");
    SystemClock clock;
    // A UI whose message callback ignores every text, so nothing waits for an operator.
    HeadlessUi ui([](const QString&) {});
    ServerApp app(data.path(), clock, ui);
    // FormCreate has to succeed, and FormActivate follows it, before any plant is created; a
    // failed creation ends with exit 1.
    if (app.FormCreate(0) != ServerApp::CreateResult::Ok) return 1;
    app.FormActivate();
    // Two more plants, one of each kind, so the plants dialog shows a list of several.
    CreatePlant(app.ctx(), app.plants(), app.params(), QStringLiteral("Pumpwerk Mühlbach"), PlantKind::PumpingStation);
    CreatePlant(app.ctx(), app.plants(), app.params(), QStringLiteral("Regenbecken Nord"), PlantKind::TreatmentPlant);
    // Written into plant 1's directory after the plants exist, so the dialogs opened below find
    // these files.
    writeFileAtomic(app.config().plantDir(1) + "/CxP.TXT", "Monatsbericht\r\nJahresbericht\r\n");
    writeFileAtomic(app.config().plantDir(1) + "/CxG.TXT", "Zulauf\r\n");

    const QString out = args[2];
    bool ok = true;
    // Each NAME gives one or more pictures; ok is combined with &=, so a failure turns the exit
    // code to 1 while the remaining names are still saved.
    for (const QString& name : args.mid(3)) {
        if (name == QLatin1String("main")) {
            TFo_KarstellTCPserver window(app);
            window.resize(700, 420);
            ok &= save(window, out + "/main_window.png");
        } else if (name == QLatin1String("plants")) {
            TFo_Anlage dialog(app.ctx(), app.plants(), app.params(), app.users());
            ok &= save(dialog, out + "/plants_dialog.png");
        } else if (name == QLatin1String("plantdata")) {
            TFo_ini2 dialog(app.ctx(), QStringLiteral("@_ANL1"));
            // The file name suffix for each page position: page 0 is saved as
            // plant_data_ortsdaten.png.
            const char* pages[] = {"ortsdaten", "betriebsparameter", "fremdwasser", "ablaufwerte"};
            for (int i = 0; i < dialog.pages()->count(); ++i) {
                dialog.pages()->setCurrentIndex(i);
                ok &= save(dialog, out + "/plant_data_" + pages[i] + ".png");
            }
        } else if (name == QLatin1String("general")) {
            TFo_INI1 dialog(app.ctx());
            ok &= save(dialog, out + "/general_info_dialog.png");
        } else if (name == QLatin1String("export")) {
            ExportDialog dialog(app.ctx(), app.plants(), app.params(), 0);
            // Switches to the chosen-parameters mode, ticks the first three list entries (fewer
            // when the list is shorter) and fills in a target file, so the picture shows a
            // filled-in dialog.
            dialog.chosenParameters()->setChecked(true);
            for (int row = 0; row < std::min(3, dialog.parameterList()->count()); ++row)
                dialog.parameterList()->item(row)->setCheckState(Qt::Checked);
            dialog.targetFile()->setText(QStringLiteral("/home/betrieb/Export/Anlage1_Wetter.csv"));
            ok &= save(dialog, out + "/export_dialog.png");
        } else {
            // An unknown name is reported and counted as a failure; the names after it are still
            // handled.
            std::fprintf(stderr, "unknown window: %s\n", qPrintable(name));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
