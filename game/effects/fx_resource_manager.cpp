/*
 * Lets the engine turn effect resources into running nodes: one static manager, put in place and
 * taken out by the start and stop functions, finds the resource's root data and hands it to
 * oxFxLib with the library's shared context.
 */
#include "game/effects/fx_resource_manager.h"

#include "engine/fx/effects/fx_data.h"
#include "engine/fx/effects/fx_library.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/effect_records.h"

namespace {

CFxResourceManager s_Manager;

// The root record of the resource's effect, or null.
oxFxData* EffectRoot(const CFxResource& resource) {
    // The casts are unchecked, so the resource must really be a CFxDesc; a null at a later link
    // yields null.
    const auto& desc = static_cast<const CFxDesc&>(resource);
    const auto* source = static_cast<const CFxSourceDataDesc*>(desc.sourceData.object);
    const auto* record = source ? static_cast<const CEffectRecord*>(source->effect.object) : nullptr;
    const auto* effect = record ? static_cast<const oxFxEffectObject*>(record->effect) : nullptr;
    return effect ? effect->Root() : nullptr;
}

}  // namespace

bool CFxResourceManager::CreateInstance(const CFxResource& resource, oxFxHandle& handle) {
    oxFxData* root = EffectRoot(resource);
    if (!root) return false;
    oxFxLib::CreateInstance(oxFxLib::Context(), root, handle, 1);
    return true;
}

void CFxResourceManager::DestroyInstance(oxFxFx* instance) {
    oxFxLib::DestroyInstance(oxFxLib::Context(), instance);
}

void StartFxResourceManager() {
    SetFxManager(&s_Manager);
}

void StopFxResourceManager() {
    // A manager installed since by someone else stays.
    if (FxManager() == &s_Manager) SetFxManager(nullptr);
}
