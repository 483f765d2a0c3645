/*
 * Adapts the effect library to the interface the game calls, turning untyped pointers back into
 * effect objects and data records and passing the frame calls on to oxFxLib. The adapter keeps no
 * state of its own; one static instance serves all callers.
 */
#include "engine/fx/effects/fx_host.h"

#include <algorithm>
#include <climits>

#include "engine/fx/effects/fx_types.h"
#include "engine/fx/fx_binding.h"
#include "engine/fx/particles/prt_images.h"
#include "engine/render/core/geometry/material.h"

namespace {

class EffectLibrary final : public FxParticleMaterialBinding {
  public:
    // The effect object's root record.
    void* EffectRootNode(void* effect) override {
        return effect ? static_cast<oxFxEffectObject*>(effect)->Root() : nullptr;
    }
    bool HasBindHandler(void* root) override {
        const oxFxTypeDesc* type = root ? oxFxLib::FindType(static_cast<oxFxData*>(root)->TypeId()) : nullptr;
        return type && type->bindHook;
    }
    // Calls the root type's bind hook, or does nothing when there is none. Code 0x5452502E, ".PRT"
    // in memory, is swapped to 0x2E505254, which is kFxKindParticles; the id is split into its low
    // and high halves.
    void BindNodeResource(void* root, void* resource, uint32_t code, uint64_t id, uint32_t size) override {
        auto* data = static_cast<oxFxData*>(root);
        const oxFxTypeDesc* type = data ? oxFxLib::FindType(data->TypeId()) : nullptr;
        if (!type || !type->bindHook) return;
        // The bank's resource codes lie in memory as ".PRT"; the node types name kinds first byte first.
        const uint32_t kind = __builtin_bswap32(code);
        // The hooks take a signed size with -1 for unknown, so 0 becomes -1 and larger sizes stop
        // at INT32_MAX instead of turning negative.
        const int32_t known = size == 0 ? -1 : int32_t(std::min<uint32_t>(size, INT32_MAX));
        type->bindHook(data, resource, known, kind, uint32_t(id), uint32_t(id >> 32));
    }
    void SetSwitches(bool useFramework, bool useSchedulingThread) override {
        oxFxLib::SetSwitches(useFramework, useSchedulingThread);
    }
    void Update(bool early, bool late, float frameTime) override {
        oxFxLib::UpdateInstances(oxFxLib::Context(), early, late, frameTime);
    }
    void UpdateSecondStep(bool early, bool late) override { oxFxLib::DrawInstances(early, late); }
    void WakeEffectThread() override { oxFxLib::WakeThread(); }
    void WaitEffectThread() override { oxFxLib::SyncThread(oxFxLib::Context()); }
};

EffectLibrary s_Library;

}  // namespace

IFxLibrary& EffectLibraryBinding() {
    return s_Library;
}

void* CreateFxEffectObject(const uint8_t* block, uint32_t size) {
    return oxFxEffectObject::Create(block, size);
}

void ReleaseFxEffectObject(void* object) {
    oxFxEffectObject::Destroy(static_cast<oxFxEffectObject*>(object));
}
