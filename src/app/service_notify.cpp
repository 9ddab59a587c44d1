#include "app/service_notify.h"

#include <QByteArray>

#include <systemd/sd-daemon.h>

namespace karstell {
namespace {

void notify(const char* state, const QString& status) {
    QByteArray message(state);
    if (!status.isEmpty()) {
        // One line: a line break would start a field of its own.
        QString line = status;
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!message.isEmpty()) message += '\n';
        message += "STATUS=" + line.toUtf8();
    }
    // The socket stays in the environment for the later calls. A failure changes nothing for
    // the server itself: systemd then reports the start as timed out.
    sd_notify(0, message.constData());
}

}  // namespace

void notifyServiceReady(const QString& status) { notify("READY=1", status); }

void notifyServiceStopping(const QString& status) { notify("STOPPING=1", status); }

void notifyServiceStatus(const QString& status) { notify("", status); }

}  // namespace karstell
