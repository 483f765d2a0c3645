// What every effect drive does with its instances in the instance table: find one as its kind, request it
// for the frame, or tear it down now. Main thread.
#pragma once

#include <cstdint>

#include "game/postfx/scenefx/scene_fx.h"

// The instance of a slot when it is of the kind, else null (a free or invalid slot too).
template <class Kind>
Kind* FxInstanceOf(int32_t index, int32_t kind) {
    CSceneFx* instance = g_SceneFXManager.Instance(index);
    return instance && instance->GetKind() == kind ? static_cast<Kind*>(instance) : nullptr;
}

// Requests the slot's instance for this frame; a negative slot is none.
inline void EnableFxSlot(int32_t index) {
    if (index >= 0) g_SceneFXManager.EnableInstance(index);
}

// Tears the slot's instance down when it is built.
inline void DisableFxSlot(int32_t index) {
    CSceneFx* instance = g_SceneFXManager.Instance(index);
    if (instance && instance->Enabled) g_SceneFXManager.DisableInstance(index);
}
