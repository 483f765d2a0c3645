#include "game/core/stand_ins/audio_stand_in.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/output.h"
#include "engine/audio/router.h"
#include "engine/audio/source.h"
#include "engine/audio/spatial.h"
#include "engine/render/scene/camera.h"
#include "game/audio/audio_manager_services.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/render/render_scenes.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint32_t kSoundKind = 1676;
constexpr uint64_t kDemoChimeId = 0x44454D4F4348494Dull;  // "DEMOCHIM"
constexpr int32_t kChimeGroup = 5;                        // "SFX"
constexpr size_t kCurveTable = size_t(TypeTableIndex("Curve"));

// Runs on the mixing thread under the source's lock: it only queues.
class QueuedSoundEvents : public oxAudioSourceEvents {
  public:
    enum Event { kStarted, kEnded };
    void OnStart(oxAudioPipeEntry*) override { Push(kStarted); }
    void OnStop(oxAudioPipeEntry*) override { Push(kEnded); }
    std::vector<Event> Take() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<Event> taken;
        taken.swap(events_);
        return taken;
    }

  private:
    void Push(Event event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

struct StandInSound {
    oxAudioChannelAdapter* adapter = nullptr;
    oxAudioBuffer* buffer = nullptr;
    oxAudioPipeEntry* source = nullptr;
    QueuedSoundEvents events;
    const CResourceBank* bank = nullptr;
    bool played = false;
};

StandInSound g_standInSound;

// What the audio records ask of the manager: curves through the banks, the list of active controllers,
// named pipelines (plain buffers under a channel adapter to the output), sources, the listener (the current
// camera) and the game's frame step.
class StandInAudioManager final : public IAudioManagerServices {
  public:
    CResource* ResolveCurve(CResourceBank* context, uint64_t id) override {
        return id == 0 ? nullptr : CResourceBank::FindTypeObject(context, kCurveTable, id);
    }
    void RegisterController(CAudioController* controller) override { controllers.push_back(controller); }
    void UnregisterController(CAudioController* controller) override {
        auto it = std::find(controllers.begin(), controllers.end(), controller);
        if (it == controllers.end()) return;
        *it = controllers.back();
        controllers.pop_back();
    }
    CAudioMixPreset* CurrentMixPreset() override { return mixPreset; }
    void SetCurrentMixPreset(CAudioMixPreset* preset) override { mixPreset = preset; }

    oxAudioModule* GetPipeline(const char* name) override { return Pipeline(name); }
    oxAudioModule* GetSpatialPipeline(const char* name) override { return Pipeline(name); }
    void ReleasePipeline(oxAudioModule* pipeline) override {
        for (size_t i = 0; i < pipelines.size(); ++i) {
            if (pipelines[i].buffer != pipeline || --pipelines[i].references > 0) continue;
            DestroyPipeline(pipelines[i]);
            pipelines.erase(pipelines.begin() + std::ptrdiff_t(i));
            return;
        }
    }
    oxAudioSourceBase* NewSource(oxAudioModule* pipeline, int32_t group) override {
        (void)group;
        return Track(pipeline ? new (std::nothrow) oxAudioSourceBase : nullptr, nullptr);
    }
    oxAudioSourceSpatial* NewSpatialSource(oxAudioModule* pipeline, int32_t group) override {
        (void)group;
        auto* source = pipeline ? new (std::nothrow) oxAudioSourceSpatial : nullptr;
        Track(source, pipeline);
        return source;
    }
    void ConnectToPipeline(oxAudioModule* pipeline, oxAudioModule* module) override {
        if (!pipeline || !module || module->Parent()) return;
        std::lock_guard<oxAudioMutexPC> guard(pipeline->lock);
        pipeline->AddChild(module);
    }
    void DisconnectFromPipeline(oxAudioModule* pipeline, oxAudioModule* module) override {
        if (!pipeline || !module || module->Parent() != pipeline) return;
        std::lock_guard<oxAudioMutexPC> guard(pipeline->lock);
        pipeline->RemoveChild(module);
    }
    const oxAudioListener& Listener() override {
        if (const oxGfxCamera* camera = Game3DViewCamera()) {
            const Vec4& p = camera->world.r[3];
            const Vec4& up = camera->world.r[1];
            const Vec4& back = camera->world.r[2];  // a view looks down its -z axis
            listener.position = {p.x, p.y, p.z, 0.0f};
            SetListenerFrame(listener, {-back.x, -back.y, -back.z, 0.0f}, {up.x, up.y, up.z, 0.0f});
        }
        return listener;
    }
    float FrameStep() override { return g_FrameTimer.gameFrameTime; }

    // Game thread, each frame: sources their holders gave up leave their parents and go back to the heap.
    void FreeReleasedSources() {
        for (size_t i = 0; i < sources.size();) {
            oxAudioSourceBase* source = sources[i];
            if (!source->release) {
                ++i;
                continue;
            }
            Detach(source);
            delete source;
            sources[i] = sources.back();
            sources.pop_back();
        }
    }
    // Before the audio library ends: every source and pipeline goes.
    void Clear() {
        for (oxAudioSourceBase* source : sources) {
            Detach(source);
            delete source;
        }
        sources.clear();
        for (NamedPipeline& pipeline : pipelines)
            DestroyPipeline(pipeline);
        pipelines.clear();
        controllers.clear();
        mixPreset = nullptr;
    }

    // The first listed controller of the group, as a new source of the group is linked to.
    const CAudioController* ControllerOf(int32_t group) const {
        for (const CAudioController* c : controllers)
            if (c->group.value == group) return c;
        return nullptr;
    }
    std::vector<CAudioController*> controllers;
    CAudioMixPreset* mixPreset = nullptr;

  private:
    struct NamedPipeline {
        std::string name;
        oxAudioBuffer* buffer = nullptr;
        oxAudioChannelAdapter* adapter = nullptr;
        int32_t references = 0;
    };

    oxAudioModule* Pipeline(const char* name) {
        for (NamedPipeline& pipeline : pipelines)
            if (pipeline.name == name) {
                ++pipeline.references;
                return pipeline.buffer;
            }
        oxAudioOutput* output = g_oxAudio.output;
        if (!output) return nullptr;
        NamedPipeline pipeline;
        pipeline.name = name;
        pipeline.buffer = new (std::nothrow) oxAudioBuffer(oxAudio::kChannels);
        pipeline.adapter =
            new (std::nothrow) oxAudioChannelAdapter(oxAudio::kChannels, output->ChannelCount());
        if (!pipeline.buffer || !pipeline.adapter) {
            g_oxAudio.Error("Audio pipeline %s: no room in the audio heap\n", name);
            delete pipeline.buffer;
            delete pipeline.adapter;
            return nullptr;
        }
        pipeline.buffer->SetName(name);
        {
            std::lock_guard<oxAudioMutexPC> guard(pipeline.adapter->lock);
            pipeline.adapter->AddChild(pipeline.buffer);
        }
        {
            std::lock_guard<oxAudioMutexPC> guard(output->lock);
            output->AddChild(pipeline.adapter);
        }
        pipeline.references = 1;
        pipelines.push_back(pipeline);
        return pipeline.buffer;
    }
    static void Detach(oxAudioModule* module) {
        if (oxAudioModule* parent = module->Parent()) {
            std::lock_guard<oxAudioMutexPC> guard(parent->lock);
            parent->RemoveChild(module);
        }
    }
    static void DestroyPipeline(NamedPipeline& pipeline) {
        Detach(pipeline.adapter);
        // Whatever still feeds the pipeline leaves it first: its holders free it.
        while (oxAudioModule* child = pipeline.buffer->FirstChild())
            Detach(child);
        delete pipeline.buffer;
        delete pipeline.adapter;
    }
    oxAudioSourceBase* Track(oxAudioSourceBase* source, oxAudioModule* parent) {
        if (!source) return nullptr;
        sources.push_back(source);
        if (parent) {
            std::lock_guard<oxAudioMutexPC> guard(parent->lock);
            parent->AddChild(source);
        }
        return source;
    }

    std::vector<NamedPipeline> pipelines;
    std::vector<oxAudioSourceBase*> sources;
    oxAudioListener listener;
};

StandInAudioManager g_standInManager;

void Attach(oxAudioModule* parent, oxAudioModule* child) {
    std::lock_guard<oxAudioMutexPC> guard(parent->lock);
    parent->AddChild(child);
}

// The sound's bytes: its entry's, fewer when its RIFF header says the file is shorter. A header that claims
// more than the entry holds is logged, and what the entry holds is played.
uint32_t SoundBytes(const char* name, const uint8_t* data, uint32_t entrySize) {
    uint64_t claimed = 0;
    const uint32_t bytes = oxAudioSoundLength(data, entrySize, &claimed);
    if (claimed > 0)
        g_oxAudio.Error(
            "Sound %s: its header claims %llu bytes, its entry holds %u; the %u there are played\n", name,
            static_cast<unsigned long long>(claimed), entrySize, bytes);
    return bytes;
}

// The chime's group sets its gain and pitch: before it starts, and each frame.
void ApplyChimeGroup(oxAudioPipeEntry* source) {
    float gain = 1.0f, pitch = 1.0f;
    if (const CAudioController* controller = g_standInManager.ControllerOf(kChimeGroup))
        controller->ComputeGainAndPitch(gain, pitch);
    source->gain = gain;
    source->pitch = pitch;
}

}  // namespace

void StartStandInSound() {
    StandInSound& s = g_standInSound;
    SetAudioManagerServices(&g_standInManager);
    oxAudioOutput* output = g_oxAudio.output;
    if (!output || s.adapter) return;
    s.adapter = new (std::nothrow) oxAudioChannelAdapter(2, output->ChannelCount());
    s.buffer = new (std::nothrow) oxAudioBuffer(2);
    s.source = new (std::nothrow) oxAudioPipeEntry;
    if (!s.adapter || !s.buffer || !s.source) {
        g_oxAudio.Error("Sound stand-in: no room in the audio heap\n");
        StopStandInSound();
        return;
    }
    s.source->SetName("DEMOCHIM");
    s.source->SetListener(0, &s.events);
    Attach(s.buffer, s.source);
    Attach(s.adapter, s.buffer);
    Attach(output, s.adapter);
}

void OfferStandInSound(CResourceBank* bank) {
    StandInSound& s = g_standInSound;
    if (!bank || !s.source || s.played) return;
    const int32_t list = KindListIndex(kSoundKind);
    if (list < 0) return;
    uint32_t entrySize = 0;
    const auto* data =
        static_cast<const uint8_t*>(bank->KindList(size_t(list)).FindSized(kDemoChimeId, &entrySize));
    if (!data) return;
    s.played = true;
    s.bank = bank;
    s.source->SetSoundData(data, SoundBytes("DEMOCHIM", data, entrySize));
    if (s.source->codecName[0] == '\0') {
        g_oxAudio.Error("Sound DEMOCHIM: no codec reads it\n");
        return;
    }
    ApplyChimeGroup(s.source);
    s.source->Play(0.0f);
}

void ReleaseStandInSound(CResourceBank* bank) {
    StandInSound& s = g_standInSound;
    if (!s.source || !bank || s.bank != bank) return;
    s.source->Stop(0.0f);
    s.source->SetSoundData(nullptr, 0);
    s.bank = nullptr;
}

void UpdateStandInSound() {
    StandInSound& s = g_standInSound;
    g_standInManager.FreeReleasedSources();
    if (!s.source) return;
    ApplyChimeGroup(s.source);
    for (QueuedSoundEvents::Event event : s.events.Take()) {
        if (event == QueuedSoundEvents::kStarted) {
            std::lock_guard<oxAudioMutexPC> guard(s.source->lock);
            g_oxAudio.Message("Sound DEMOCHIM playing: %s, %d ch, %d Hz, %d frames\n", s.source->codecName,
                              int(s.source->channels), int(s.source->sampleRate), int(s.source->frameCount));
        } else {
            g_oxAudio.Message("Sound DEMOCHIM ended\n");
        }
    }
}

void StopStandInSound() {
    StandInSound& s = g_standInSound;
    if (AudioManagerServices() == &g_standInManager) SetAudioManagerServices(nullptr);
    g_standInManager.Clear();
    if (s.adapter && s.adapter->Parent()) {
        oxAudioModule* output = s.adapter->Parent();
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->RemoveChild(s.adapter);
    }
    delete s.source;
    delete s.buffer;
    delete s.adapter;
    s.source = nullptr;
    s.buffer = nullptr;
    s.adapter = nullptr;
    s.bank = nullptr;
    s.played = false;
    s.events.Take();
}
