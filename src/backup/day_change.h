// The day change and the weekly full backup. Timer1 calls OnDateChange every 10 seconds;
// on a new calendar day every plant's diary is extended and archived, the workstations
// are told, and on Sundays (when switched on) all plant directories are copied below the
// backup root into YYYY/MMDD_hh_mm_ss/@_ANL<n>/.
#pragma once

#include <QString>

#include <functional>

namespace karstell {

class ParameterTable;
class ServerContext;
struct PlantTable;

// `loaded` is passed to LoadPlantList.
void OnDateChange(ServerContext& ctx, PlantTable& plants, ParameterTable& params,
                  const std::function<void(const QString& plantDirName)>& loaded = {});
void RunWeeklyBackup(ServerContext& ctx);
// Copies every file directly inside each plant directory (1, 2, ... up to the first
// missing one) whose name matches "*." + mask ("*" takes all).
void BackupPlantDirectories(ServerContext& ctx, const QString& mask);
// The newest complete full backup below the backup root (a "<run>.part" is none): its
// directory "YYYY/MMDD_hh_nn_ss" and the time in its name. Empty when there is none.
struct BackupRun {
    QString directory;  // absolute path
    QString time;       // "dd.mm.yyyy hh:nn:ss"
};
BackupRun lastFullBackup(const ServerContext& ctx);
// Copies sourceDir + name to backupRoot + relativeDir + name with the source's file time.
bool CopyFileKeepDate(ServerContext& ctx, const QString& sourceDir, const QString& name, const QString& backupRoot,
                      const QString& relativeDir);

// Menu "Wöchentliche Vollsicherung": the switch (with its question when switching off),
// and the directory edits of both backups. Each returns true when something changed.
bool ToggleWeeklyBackup(ServerContext& ctx);
bool EditBackupDirectory(ServerContext& ctx);
bool EditArchiveDirectory(ServerContext& ctx);
// Caption of the switch entry.
QString weeklyBackupCaption(bool on);

}  // namespace karstell
