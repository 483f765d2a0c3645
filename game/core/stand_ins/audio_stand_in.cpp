#include "game/core/stand_ins/audio_stand_in.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "engine/audio/output.h"
#include "engine/audio/source.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint32_t kSoundKind = 1676;
constexpr uint64_t kDemoChimeId = 0x44454D4F4348494Dull;  // "DEMOCHIM"
constexpr int32_t kChimeGroup = 5;                        // "SFX"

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
    CAudioGroupPipeline* pipeline = nullptr;  // the group's pipeline while the chime is in it
    oxAudioSourceBase* source = nullptr;      // the pipeline's; freed by it once given up
    QueuedSoundEvents events;
    const CResourceBank* bank = nullptr;
    bool started = false;
    bool played = false;
};

StandInSound g_standInSound;

// The chime lets go of the bank's data and is given up to its pipeline, which frees it on its next block;
// then the chime's hold on the pipeline goes.
void LeavePipeline(StandInSound& s) {
    // A manager that ended first took the pipeline and its sources with it.
    if (s.pipeline && !g_AudioManager.Pipelines().FindByPipeline(s.pipeline)) {
        s.pipeline = nullptr;
        s.source = nullptr;
    }
    if (s.source) {
        s.source->SetListener(0, nullptr);
        s.source->SetSoundData(nullptr, 0);
        s.source->release = 1;
        s.source = nullptr;
    }
    if (s.pipeline) g_AudioManager.ReleasePipeline(s.pipeline);
    s.pipeline = nullptr;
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

}  // namespace

void StartStandInSound() {
    g_standInSound.started = g_oxAudio.output != nullptr;
}

void OfferStandInSound(CResourceBank* bank) {
    StandInSound& s = g_standInSound;
    if (!bank || !s.started || s.played) return;
    const int32_t list = KindListIndex(kSoundKind);
    if (list < 0) return;
    uint32_t entrySize = 0;
    const auto* data =
        static_cast<const uint8_t*>(bank->KindList(size_t(list)).FindSized(kDemoChimeId, &entrySize));
    if (!data) return;
    // The chime is a sound of its group: it plays through that group's pipeline and routing, and the
    // pipeline gives it the group's gain and pitch.
    s.pipeline = g_AudioManager.AcquireStereoPipeline(AudioGroupName(kChimeGroup));
    if (!s.pipeline) return;
    s.played = true;
    s.source = g_AudioManager.NewSource(s.pipeline->GetPipeline(), kChimeGroup);
    if (!s.source) {
        g_oxAudio.Error("Sound stand-in: no room in the audio heap\n");
        return;
    }
    s.bank = bank;
    s.source->SetName("DEMOCHIM");
    s.source->SetListener(0, &s.events);
    s.source->SetSoundData(data, SoundBytes("DEMOCHIM", data, entrySize));
    if (s.source->codecName[0] == '\0') {
        g_oxAudio.Error("Sound DEMOCHIM: no codec reads it\n");
        return;
    }
    s.source->Play(0.0f);
}

void ReleaseStandInSound(CResourceBank* bank) {
    StandInSound& s = g_standInSound;
    if (!bank || s.bank != bank) return;
    if (s.source) s.source->Stop(0.0f);
    LeavePipeline(s);
    s.bank = nullptr;
}

void UpdateStandInSound() {
    StandInSound& s = g_standInSound;
    if (!s.source) return;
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
    LeavePipeline(s);
    s.bank = nullptr;
    s.started = false;
    s.played = false;
    s.events.Take();
}
