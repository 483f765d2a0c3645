#include "engine/fx/fx_binding.h"

namespace {

class StubFxLibrary final : public IFxLibrary {
  public:
    void AttachParticleMaterial(void*, void*) override {}
    void* EffectRootNode(void*) override { return nullptr; }
    bool HasBindHandler(void*) override { return false; }
    void BindNodeResource(void*, void*, uint32_t, uint64_t) override {}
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
