// The operator's settings of online acquisition and automatic import (menus "Online-Daten"
// and "Automatischer Import"). Each asks through ctx.ui and changes ctx.config; ServerApp
// applies what concerns its timers.
#pragma once

#include <optional>

namespace karstell {

class ServerContext;

// "Abfrage-Intervall": the poll interval in seconds (1..300; anything else gives 60).
// nullopt when the operator cancelled; the value is saved with the configuration at close.
std::optional<int> Intervall1Click(ServerContext& ctx);
// "Verzeichnis Ondrix/OPC": the online directories are edited in the configuration file.
void Verzeichnis1Click(ServerContext& ctx);
// "Warnung bei fehlenden Online-Daten": toggles the warning.
void Warnung1Click(ServerContext& ctx);
// "Verzeichnis Kanaldaten-Programm": chooses the channel-data program directory, written
// to the configuration at once when it changed. A file system root (or any path of three
// characters or fewer) is refused.
void VerzeichnisKanaldatenProgramm1Click(ServerContext& ctx);

}  // namespace karstell
