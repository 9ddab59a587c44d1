// The options of "karstell-admin export" turned into the request (see admin_args.h).
#pragma once

#include "admin_args.h"

#include <map>

namespace karstell::admin {

// Completes inv.request from the command's options ("--from", "--to", "--params",
// "--format", "--out"); false with inv.usageError set when they do not fit.
bool finishExportRequest(Invocation& inv, const std::map<QString, QString>& values);

}  // namespace karstell::admin
