#include "engine/fx/fx_binding.h"

#include "engine/fx/particles/prt_effect.h"
#include "engine/fx/particles/prt_images.h"
#include "engine/render/core/geometry/material.h"

namespace {

class StubFxLibrary final : public IFxLibrary {
  public:
    // The particle library binds the material to the image's renderers that name it.
    void AttachParticleMaterial(void* particleSystem, void* material) override {
        auto* resource = static_cast<oxGfxResource*>(material);
        if (!particleSystem || !resource || !resource->IsA(oxGfxMaterial::kType)) return;
        oxPrtEffect::BindMaterial(particleSystem, oxPrtImageSize(particleSystem),
                                  static_cast<oxGfxMaterial*>(resource));
    }
    void DetachParticleMaterials(void* particleSystem) override {
        if (particleSystem) oxPrtEffect::DetachMaterials(particleSystem, oxPrtImageSize(particleSystem));
    }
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
    g_Fx = library ? library : &g_StubFx;
}
