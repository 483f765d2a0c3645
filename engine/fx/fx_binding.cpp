/*
 * Keeps the pointer to the effect library in use and supplies the particle material calls that
 * bindings inherit. Callers reach the library through FxLibrary, which yields the stub until
 * SetFxLibrary installs another.
 */
#include "engine/fx/fx_binding.h"

#include "engine/fx/particles/prt_effect.h"
#include "engine/fx/particles/prt_images.h"
#include "engine/render/core/geometry/material.h"

void FxParticleMaterialBinding::AttachParticleMaterial(void* particleSystem, void* material) {
    auto* resource = static_cast<oxGfxResource*>(material);
    // The type is checked before the downcast to oxGfxMaterial; null or another resource type is
    // ignored. The void pointer must really point to an oxGfxResource.
    if (!particleSystem || !resource || !resource->IsA(oxGfxMaterial::kType)) return;
    oxPrtEffect::BindMaterial(particleSystem, oxPrtImageSize(particleSystem),
                              static_cast<oxGfxMaterial*>(resource));
}

void FxParticleMaterialBinding::DetachParticleMaterials(void* particleSystem) {
    if (particleSystem) oxPrtEffect::DetachMaterials(particleSystem, oxPrtImageSize(particleSystem));
}

namespace {

// Until the effect library is installed: no effect trees, nothing to update.
class StubFxLibrary final : public FxParticleMaterialBinding {
  public:
    void* EffectRootNode(void*) override { return nullptr; }
    bool HasBindHandler(void*) override { return false; }
    void BindNodeResource(void*, void*, uint32_t, uint64_t, uint32_t) override {}
    void SetSwitches(bool, bool) override {}
    void Update(bool, bool, float) override {}
    void UpdateSecondStep(bool, bool) override {}
    void WakeEffectThread() override {}
    void WaitEffectThread() override {}
};

StubFxLibrary g_StubFx;
IFxLibrary* g_Fx = &g_StubFx;

}  // namespace

IFxLibrary& FxLibrary() {
    return *g_Fx;
}

void SetFxLibrary(IFxLibrary* library) {
    // Only the pointer is stored, so the library must outlive its use here; the caller keeps
    // ownership.
    g_Fx = library ? library : &g_StubFx;
}
