/*
 * Lets queued Qt events run briefly in the middle of long loops.
 */
#include "app/server_context.h"

#include <QCoreApplication>

namespace karstell {

void ServerContext::processPendingEvents() {
    // Without an application object there is no event loop, so nothing runs; otherwise events get
    // at most 5 ms.
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace karstell
