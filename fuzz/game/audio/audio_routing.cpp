// Fuzzes the audio routings (the data trees of kind 1685): any data tree selected as the routing of the
// output's six channels, applied to the pipelines of the demo's routed groups. Whatever the tree holds,
// every pipeline's gains stay finite and its entry stays fed into some destination.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "compat/audio/audio_device.h"
#include "engine/audio/output.h"
#include "engine/audio/oxaudio.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/mixing/audio_reverb_preset.h"

namespace {

// The log lines the refusals write are not what this target looks at.
class QuietSink final : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char*) override { return 0; }
};

std::unique_ptr<compat::AudioDevice> MakeDevice() {
    return std::make_unique<compat::CaptureAudioDevice>(compat::SpeakerConfig::FivePointOne);
}

struct Mixer {
    Mixer() {
        alignas(128) static char region[kAudioHeapSize];
        oxAudioHeapInit(region);
        g_oxAudio.SetSink(&sink);
        g_oxAudio.deviceMaker = &MakeDevice;
        g_oxAudio.config.speakerMask = 0x3F;
        g_oxAudio.config.sampleRate = 48000;
        g_oxAudio.currentRate = 48000;
        output = new (std::nothrow) oxAudioOutputPC(nullptr, false);
        if (!output) std::abort();
        g_oxAudio.output = output;
        manager.frameState = [] { return CAudioFrameState{}; };
        manager.cameraView = [](CAudioCameraView&) { return false; };
        manager.Init();
        for (const char* group : {"SFX", "MUSIC", "SFX_FRONT_END", "AMBIANCE"})
            pipelines.push_back(manager.AcquireStereoPipeline(group));
        pipelines.push_back(manager.AcquireSpatialPipeline("SFX_PHYSIC"));
        for (CAudioGroupPipeline* pipeline : pipelines)
            if (!pipeline) std::abort();
    }
    QuietSink sink;
    oxAudioOutputPC* output = nullptr;
    CAudioManager manager;
    std::vector<CAudioGroupPipeline*> pipelines;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Mixer mixer;
    std::vector<uint8_t> image(data, data + size);
    CAudioOutputRouting routing;
    routing.outputType.value = 6;
    routing.routing.id = 1;
    routing.routing.resolved = image.empty() ? nullptr : image.data();
    routing.routing.size = uint32_t(image.size());
    CAudioRoutingSet set;
    set.routings.elements = &routing;
    set.routings.count = set.routings.capacity = 1;
    mixer.manager.SelectRoutingSet(set);
    for (CAudioGroupPipeline* pipeline : mixer.pipelines) {
        const oxAudioChannelAdapter* entry = pipeline->Entry();
        if (!entry->Parent()) std::abort();
        for (const auto& row : entry->map.m)
            for (float gain : row)
                if (!std::isfinite(gain)) std::abort();
    }
    // The set's array is the routing above, not the arena's: nothing to release.
    set.routings.elements = nullptr;
    set.routings.count = set.routings.capacity = 0;
    return 0;
}
