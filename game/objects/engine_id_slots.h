// The four engine-id rows: level data can name a placeholder entity where a target is expected, one that
// claimed a row by its "EngineId" 0 to 3, and game code points the row at the entity the placeholder stands
// for. Whoever reads such a target replaces it through the rows. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/weak_ref.h"

class CEntity;

struct EngineIdSlot {
    CEntity* entity = nullptr;  // the placeholder that claimed the row
    CWeakRef target;            // the entity it stands for now (none when unset or destroyed)
};

inline constexpr int32_t kEngineIdSlots = 4;
extern EngineIdSlot g_EngineIdSlots[kEngineIdSlots];

// Every row empty again (the first placeholder ever constructed does it; tests call it between cases).
void ResetEngineIdSlots();
// Row `slot` (0 to 3; others are ignored) stands for the entity from now on; null clears it.
void BindEngineSlot(CEntity* entity, int32_t slot = 0);

// The entity a target stands for: the row's target when the target is the placeholder of a row (possibly
// null), else the target itself. Null stays null.
CEntity* ResolveEngineIdTarget(CEntity* target);
