// A recording effects manager: every node it creates stays alive until the test ends.
#pragma once

#include <memory>
#include <vector>

#include "engine/fx/effects/fx_library.h"
#include "engine/fx/fx_handle.h"

namespace zorva::test {

class FakeFx : public oxFxFx {
  public:
    static inline oxFxTypeDesc s_Type{};
    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override { return 0x7E57; }
    const oxFxParameterTable* GetParameterTable() const override { return nullptr; }
    void Init(uint32_t) override {}
    void Draw(bool) override {}
    // Ends at once.
    void Finish() override {
        ++stops;
        oxFxFx::Finish();
    }
    void Start(float t) override {
        ++restarts;
        oxFxFx::Start(t);
    }
    // Stops with the fade.
    void Stop() override {
        ++fadeStops;
        oxFxFx::Stop();
    }
    // Looks at the first message only and takes it as a float when its index is 0, without
    // checking its type. Other messages change nothing but still count as received.
    bool ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) override {
        if (count && messages[0] && messages[0]->index == 0)
            intensity = static_cast<oxFxMessage<float>*>(messages[0])->value;
        return true;
    }

    int stops = 0;
    int restarts = 0;
    int fadeStops = 0;
    float intensity = 1.0f;
};

class FakeFxManager : public oxFxManager {
  public:
    // Installs itself as the global manager and uninstalls itself when destroyed, so a test should
    // keep just one alive at a time.
    FakeFxManager() { SetFxManager(this); }
    ~FakeFxManager() override { SetFxManager(nullptr); }

    // The node is created as the library creates it: not started.
    bool CreateInstance(const CFxResource&, oxFxHandle& handle) override {
        if (refuse) return false;
        effects.push_back(std::make_unique<FakeFx>());
        // The counter starts at 1 and is raised before use, so the first effect gets serial 2 and
        // no early effect gets 0, the value a destroyed one is given.
        effects.back()->serial = ++serial;
        handle.serial = serial;
        handle.instance = effects.back().get();
        return true;
    }
    // The object stays in the list so its counters can still be read; a handle that kept the old
    // serial no longer matches it.
    void DestroyInstance(oxFxFx* instance) override { instance->serial = 0; }

    // Needs at least one created effect, as back() on an empty vector is undefined.
    FakeFx& Last() { return *effects.back(); }

    std::vector<std::unique_ptr<FakeFx>> effects;
    uint32_t serial = 1;
    bool refuse = false;
};

}  // namespace zorva::test
