// The program version, as --version and the administration's status show it.
#pragma once

namespace karstell {

inline constexpr char kVersion[] = "1.0.0";

}  // namespace karstell
