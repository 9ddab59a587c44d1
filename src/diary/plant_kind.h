// Plants come in two kinds: a treatment plant, and a pumping station, which gets its own
// templates (PNAM32.TGB, PGRUP.TGB, PJPAR32.TGB), no weather code in value 1 of a new
// diary and no annual report group. The kind matters only while a plant is being created.
#pragma once

namespace karstell {

enum class PlantKind { TreatmentPlant, PumpingStation };

}  // namespace karstell
