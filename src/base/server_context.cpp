#include "base/server_context.h"

#include <QCoreApplication>

namespace karstell {

void ServerContext::processPendingEvents() {
    if (!QCoreApplication::instance()) return;
    ++pendingEventsDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    --pendingEventsDepth;
}

}  // namespace karstell
