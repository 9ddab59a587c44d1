// Plant directories: "@_ANL<n>" inside the data base directory, created from the template
// files that lie in the data base directory itself.
#pragma once

#include "diary/plant_kind.h"

#include <QString>
#include <QStringList>

namespace karstell {

class ServerContext;

// Creates the plant directory and copies the templates into it. Returns false when a
// required template cannot be copied (the reason was shown). A directory that already
// holds a DATA32.TGB is left untouched (true).
bool CreatePlantDirectory(ServerContext& ctx, const QString& dirName, PlantKind kind = PlantKind::TreatmentPlant);

// The names of all template files (pumping stations take the P* variants of the
// definitions, groups and annual parameters), for installations that fill a new data
// directory.
QStringList templateFileNames();

// Plant names go into archive file names; characters that file systems do not accept
// become '_'.
QString fileNameSafe(const QString& name);

}  // namespace karstell
