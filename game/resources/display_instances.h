// A data object's display state of the model its reference list names (the first kind-1667 object): an
// instance of the model added to the scene with a progressive-mesh attachment on every instance whose
// geometry is ready and a skinning attachment when the list names a skin, shown at once; and the reverse.
// Everything runs on the main thread; the render thread only sees the posted messages.
#pragma once

#include <cstdint>

#include "engine/render/scene/display_model.h"

struct ResourceRefList;

// Flag bit 2: the model also casts shadows.
inline constexpr uint32_t kDisplayCastsShadows = 4;

// The model instance, or null when the list names no model or the scene cannot make an instance.
IDisplayModel* CreateDisplayInstances(const ResourceRefList& list, void* scene, uint32_t flags);
void DestroyDisplayInstances(IDisplayModel* model, uint32_t flags);

void PostShowInstances(IDisplayModel& model);
void PostHideInstances(IDisplayModel& model);
