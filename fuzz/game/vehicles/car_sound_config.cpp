// Fuzzes the car sound package: any bytes read as a package holding "CarVSTConfig.xmb", then played for a
// few updates on voices that only take note. Whatever the package holds, every configured slot's values
// are within the slot layout, and the updates read no block value outside the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/fx/effects/fx_types.h"
#include "game/objects/registry/object_host.h"
#include "game/vehicles/sound/car_sound_config.h"
#include "game/vehicles/sound/car_sound_player.h"

namespace {

class QuietSink final : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char*) override { return 0; }
};

struct NoteVoice : oxFxVoice {
    void SetSoundData(const void*, uint32_t size) override { length = size; }
    void Play(float) override { state = 1; }
    void StopVoice(float) override { state = 0; }
    void Seek(uint32_t sample, uint32_t) override {
        if (sample > length) std::abort();
    }
    void ResetFade() override {}
};

struct NotePlayer : CCarSoundPlayer {
    oxFxVoice* AllocateVoice() override {
        voices.emplace_back();
        return &voices.back();
    }
    std::vector<NoteVoice> voices;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietSink sink;
    ObjectLog().SetSink(&sink);
    std::vector<uint8_t> bytes(data, data + size);
    CCarSoundConfig config;
    const CPackageEntry entry{bytes.data(), uint32_t(bytes.size())};
    ReadCarSoundConfig(entry, 1, config);
    for (const CCarSoundSample& s : config.samples) {
        if (!s.configured) continue;
        if (s.instanceCount < 0 || s.instanceCount > CCarSoundSample::kMaxInstances) std::abort();
        if (s.linkCount < 0 || s.linkCount > CCarSoundSample::kMaxLinks) std::abort();
        for (int32_t l = 0; l < s.linkCount; ++l)
            for (int32_t physic : s.links[l].physic)
                if (physic < 0 || physic >= CCarSoundBlock::kValueCount) std::abort();
    }
    NotePlayer player;
    player.voices.reserve(CCarSoundConfig::kSlotCount * CCarSoundSample::kMaxInstances * 8);
    config.player = &player;
    config.block = &player.block;
    player.block.active = 1;
    for (int step = 0; step < 4; ++step) {
        player.block.gear = step;
        player.block.values[0] = float(step) * 1000.0f;
        DetectCarSoundEvents(player.block);
        UpdateCarSoundSamples(config, kit::Vector4{0, 0, 0, 1});
    }
    for (int32_t slot = 0; slot < CCarSoundConfig::kSlotCount; ++slot)
        StopCarSoundSample(config, slot);
    ObjectLog().SetSink(nullptr);
    return 0;
}
