// The program version (the project's, set by the build), as --version and the
// administration's status show it.
#pragma once

namespace karstell {

inline constexpr char kVersion[] = KARSTELL_VERSION;

}  // namespace karstell
