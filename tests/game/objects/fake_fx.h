// A recording effects manager: every instance it creates stays alive until the test ends.
#pragma once

#include <memory>
#include <vector>

#include "engine/fx/fx_handle.h"

namespace zorva::test {

class FakeFx : public oxFxFx {
  public:
    void Stop() override {
        ++stops;
        state |= kFxStateDisabled;
    }
    void Restart(float) override {
        ++restarts;
        state &= ~(kFxStateDisabled | kFxStateFading);
    }
    void StopWithFade() override {
        ++fadeStops;
        state |= kFxStateFading;
    }
    void SetSecondMatrix(const float (&)[16]) override {}
    void SetParameters(const float* values, uint32_t count) override {
        if (count) intensity = values[0];
    }

    int stops = 0;
    int restarts = 0;
    int fadeStops = 0;
    float intensity = 1.0f;
};

class FakeFxManager : public oxFxManager {
  public:
    FakeFxManager() { SetFxManager(this); }
    ~FakeFxManager() override { SetFxManager(nullptr); }

    bool CreateInstance(const CFxResource&, oxFxHandle& handle) override {
        if (refuse) return false;
        effects.push_back(std::make_unique<FakeFx>());
        effects.back()->serial = ++serial;
        handle.serial = serial;
        handle.instance = effects.back().get();
        return true;
    }
    void DestroyInstance(oxFxFx* instance) override { instance->serial = 0; }

    FakeFx& Last() { return *effects.back(); }

    std::vector<std::unique_ptr<FakeFx>> effects;
    uint32_t serial = 0;
    bool refuse = false;
};

}  // namespace zorva::test
