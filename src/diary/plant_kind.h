// Plants come in two kinds: a treatment plant, and a pumping station, which gets its own
// templates (PNAM32.TGB, PGRUP.TGB, PJPAR32.TGB) when it is created and has no annual
// report group. Its diary is made and completed like every plant's (value 1 = 0.0 in a new
// diary, the weather code in appended days).
#pragma once

namespace karstell {

enum class PlantKind { TreatmentPlant, PumpingStation };

}  // namespace karstell
