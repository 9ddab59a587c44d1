#include "base/server_context.h"

#include <QCoreApplication>

namespace karstell {

void ServerContext::processPendingEvents() {
    if (!QCoreApplication::instance()) return;
    ++pendingEventsDepth;
    // One pass: every ready connection, due timer and posted event once. Passes until the
    // queue is empty would let a busy workstation hold the run for the whole time bound on
    // every day, and a run over decades would take minutes.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --pendingEventsDepth;
}

}  // namespace karstell
