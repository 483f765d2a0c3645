// Fuzzes the readers of the audio tables: any data tree read as an "AudioController", "AudioMixPreset",
// "AudioReverbPreset" and "AudioFirePreset" item and as the game data's "AudioRoutings", then bound
// against banks that hold nothing (every reference unresolved), unbound and released. A mix preset's
// faders then advance and a controller's chain gives its gain and pitch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/audio/oxaudio.h"
#include "fuzz/object_data_fuzz.h"
#include "game/audio/fire/audio_fire.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/audio/mixing/audio_mix_preset.h"
#include "game/audio/mixing/audio_reverb_preset.h"

namespace {

class QuietSink final : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char*) override { return 0; }
};

class NoRecords final : public IAudioRecordFinders {
  public:
    CResource* FindController(const CResourceBank*, uint64_t) override { return nullptr; }
    CResource* FindByHashInGroupChain(const CResourceBank*, uint64_t) override { return nullptr; }
    void* FindRouting(const CResourceBank*, uint64_t) override { return nullptr; }
    bool EffectFirstNode(const CResource*, FirstNode*) override { return false; }
};

void Cycle(CAudioResource& resource, CResourceBank* bank, const oxXMBNode& tree) {
    resource.Load(bank, tree);
    resource.Bind();
    resource.Unbind();
    resource.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietSink sink;
    static NoRecords finders;
    g_oxAudio.SetSink(&sink);
    SetAudioRecordFinders(&finders);
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    {
        CAudioController controller;
        controller.Load(nullptr, tree);
        controller.Bind();
        float gain = 1.0f, pitch = 1.0f;
        controller.ComputeGainAndPitch(gain, pitch);
        controller.Unbind();
        controller.Clear();
    }
    {
        CAudioMixPreset mix;
        mix.Load(nullptr, tree);
        mix.Bind();
        mix.AdvanceFaders(0.5f);
        mix.Unbind();
        mix.Clear();
    }
    {
        CAudioReverbPreset reverb;
        Cycle(reverb, nullptr, tree);
        CAudioFirePreset fire;
        Cycle(fire, nullptr, tree);
    }
    {
        CAudioRoutingSet routings;
        routings.Read(nullptr, tree);
        routings.Resolve(nullptr);
        routings.Unresolve();
        routings.Release();
    }
    SetAudioRecordFinders(nullptr);
    return 0;
}
