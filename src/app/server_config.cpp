/*
 * Joins the data base directory with a plant's "@_ANL<n>" directory name.
 */
#include "app/server_config.h"

#include "base/file_util.h"

namespace karstell {

QString ServerConfig::plantDir(int plant) const { return joinPath(startDir, plantDirName(plant)); }

}  // namespace karstell
