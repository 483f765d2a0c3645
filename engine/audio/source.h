// Sources: the module that plays one sound. It reads sound data that lies in memory through a stream and a
// codec, decodes a block at a time on the mixing thread, and adds the sound into its parent's block,
// resampled to the output rate with a fixed-point step and a gain ramp across each block. It plays, stops
// with fades, repeats its loop region, seeks, and tells up to four listeners of its events.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/audio/codec.h"
#include "engine/audio/module.h"

class oxAudioPipeEntry;

// Events of a source, called with the source's lock held: on the mixing thread while it renders, on the
// game thread from Play and Stop. Implementations only take note.
class oxAudioSourceEvents {
  public:
    virtual ~oxAudioSourceEvents() = default;
    virtual void OnStart(oxAudioPipeEntry* /*source*/) {}
    virtual void OnStop(oxAudioPipeEntry* /*source*/) {}
    virtual void OnPause(oxAudioPipeEntry* /*source*/) {}
    virtual void OnResume(oxAudioPipeEntry* /*source*/) {}
    virtual void OnEnd(oxAudioPipeEntry* /*source*/) {}
    virtual void OnLoop(oxAudioPipeEntry* /*source*/) {}
    virtual void OnMarker(oxAudioPipeEntry* /*source*/, int32_t /*marker*/) {}
};

class oxAudioPipeEntry : public oxAudioModule {
  public:
    enum : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2, kStopping = 3, kPausing = 4 };
    enum : int32_t { kActionNone = 0, kActionFadeIn = 1, kActionStop = 2, kActionPause = 3 };
    static constexpr int kListenerSlots = 4;
    static constexpr uint32_t kFirstWindow = 4096;  // bytes a refill hands out before a codec is chosen

    oxAudioPipeEntry();
    ~oxAudioPipeEntry() override;

    void OnAttach(oxAudioModule* parent) override;
    bool IsActive(oxAudioRenderContext& context) override;
    float* Process(oxAudioRenderContext& context) override;

    // `size` bytes at `data`: a data tree whose "Buffers"[0] "Data" holds the sound file, or the sound file
    // itself; null closes the sound. The data must outlive the source's use of it.
    void SetSoundData(const void* data, uint32_t size);
    // Opens `size` bytes of sound file (null: none).
    void Open(const uint8_t* data, uint32_t size, oxAudioRefill refill);
    void Play(float fadeInSeconds = 0.0f);
    void Stop(float fadeOutSeconds = 0.0f);
    void SetPosition(int32_t frame, int32_t loops = 0);

    int32_t State() const { return state.load(std::memory_order_relaxed); }
    // Listener slots; filled by the game while the source is stopped or under its lock.
    void SetListener(int slot, oxAudioSourceEvents* listener);

    // The memory reader: windows of the sound data, clamped to its length.
    static const uint8_t* MemoryReader(oxAudioStreamRequest& request);

    // Sound data.
    const uint8_t* sound = nullptr;
    uint32_t soundSize = 0;
    oxAudioStream* stream = nullptr;
    int32_t readPosition = 0;
    // Format, copied from the codec.
    char codecName[oxAudioCodec::kNameSize] = {};
    int32_t channels = 0;
    int32_t block = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t frameCount = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t markerCount = 0;
    int32_t* markers = nullptr;
    oxAudioCodec* codec = nullptr;
    // Decoding position.
    const int16_t* samplePointer = nullptr;
    const int16_t* cutPointer = nullptr;
    int32_t markerIndex = 0;
    int32_t pendingSeek = -1;
    int32_t decodedEnd = 0;
    int32_t position = 0;
    int32_t skip = 0;
    int32_t available = 0;
    uint32_t fraction = 0;
    float previous[oxAudio::kChannels] = {};
    oxAudioSourceEvents* listeners[kListenerSlots] = {};
    std::atomic<int32_t> state{kStopped};
    oxAudioFade fade;
    int32_t pendingAction = kActionNone;
    float currentGain = 0.0f;
    int32_t currentStep = 0;
    std::atomic<int32_t> loopCount{0};  // -1 loops for ever; the game writes it while the mixer reads it
    int32_t loopsDone = 0;
    bool justStarted = false;

  protected:
    bool LoopsRemain() const {
        const int32_t loops = loopCount.load(std::memory_order_relaxed);
        return loops == -1 || loopsDone < loops;
    }

  private:
    void FadeIn(float seconds);
    void FadeOut(float seconds);
    int32_t ResampleMix(float* data, int32_t frames, int32_t totalFrames, int32_t outputs,
                        float gainIncrement, int32_t stepIncrement);
    bool Advance();
    void BoundaryEvents();
    void EndOfData();
    void Refill();
    void CopyFormat();
    void ClearFormat();
    void FreeMarkers();
    template <typename Call>
    void Tell(Call call);
};

// The in-memory data tree of a sound resource: the raw value of "Buffers"[0] "Data"; null when the bytes are
// not a data tree or a step is missing.
const uint8_t* oxAudioSoundFromTree(const void* data, uint32_t size, uint32_t* soundSize, bool* isTree);
// The bytes of a sound file with `room` bytes after its start: a RIFF file's own size, never more than room.
// When `claimed` is given it gets the end a header claims past what is there (the RIFF size when that is
// beyond room, else the end of the first chunk that runs past the file), 0 when every header fits.
uint32_t oxAudioSoundLength(const uint8_t* data, uint32_t room, uint64_t* claimed = nullptr);
