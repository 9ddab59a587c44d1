// Tells the service manager how the server stands (systemd, Type=notify): ready once it
// listens, stopping when the close begins, and a short status line for
// "systemctl status". Outside a service (no NOTIFY_SOCKET in the environment) every call
// does nothing.
#pragma once

#include <QString>

namespace karstell {

// "READY=1" with the status line.
void notifyServiceReady(const QString& status);
// "STOPPING=1" with the status line.
void notifyServiceStopping(const QString& status);
// The status line alone.
void notifyServiceStatus(const QString& status);

}  // namespace karstell
