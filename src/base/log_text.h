// Text that arrives from outside (workstation fields, file names from other programs) is
// shown in the log only through logSafe: a CR or LF in a user or file name would otherwise
// start a forged log line of its own.
#pragma once

#include <QString>

namespace karstell {

// Control characters (C0, DEL, C1) as "<XX>" in hexadecimal; everything else unchanged.
QString logSafe(const QString& text);

}  // namespace karstell
