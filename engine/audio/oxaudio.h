// The audio library: its settings, its fixed heap, its locks, the codec manager, the listener, the
// output at the root of the module tree, and the mixing thread that renders the tree into the output's
// ring at the pace of the sample rate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "compat/sys/sync.h"
#include "compat/sys/thread.h"
#include "engine/platform/oxlib.h"

namespace compat {
class AudioDevice;
}

// ---- Locks ------------------------------------------------------------------------------------------

class oxAudioMutexBase {
  public:
    virtual ~oxAudioMutexBase() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// Re-entrant: the library takes a lock it may already hold.
class oxAudioMutexPC : public oxAudioMutexBase {
  public:
    void Lock() override { section_.Enter(); }
    void Unlock() override { section_.Leave(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

  private:
    compat::CriticalSection section_;
};

// ---- The audio heap ----------------------------------------------------------------------------------

constexpr uint32_t kAudioHeapSize = 5242880;  // the region the game hands over
constexpr uint32_t kAudioHeapRecords = 8000;
constexpr uint32_t kAudioHeapGranule = 128;

enum oxAudioBlockState : uint32_t { kAudioBlockUnused = 0, kAudioBlockFree = 1, kAudioBlockUsed = 2 };

// Sets the heap up on the kAudioHeapSize bytes at `start`: one free block from start rounded up to
// 128 to the end rounded down to 128.
void oxAudioHeapInit(void* start);
// A block of at least `size` bytes; null for 0 or when no free block is large enough.
void* oxAudioAlloc(uint32_t size);
// Returns a block from oxAudioAlloc; anything else is ignored.
void oxAudioFree(void* pointer);

struct oxAudioHeapStats {
    uint32_t total = 0;
    uint32_t used = 0;
    uint32_t allocations = 0;
};
oxAudioHeapStats oxAudioHeapState();
// Records of the table in a state (for the debug page and tests).
uint32_t oxAudioHeapRecordCount(oxAudioBlockState state);
// Sets the total to 0: the heap counts as full until it is set up again.
void oxAudioHeapClose();

// The base of everything allocated from the audio heap: `new (std::nothrow) T(...)` takes the memory
// with oxAudioAlloc (null when the heap has no room) and `delete` returns it.
class oxAudioObject {
  public:
    virtual ~oxAudioObject() = default;

    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        return size > UINT32_MAX ? nullptr : oxAudioAlloc(uint32_t(size));
    }
    static void operator delete(void* pointer, const std::nothrow_t&) noexcept { oxAudioFree(pointer); }
    static void operator delete(void* pointer) noexcept { oxAudioFree(pointer); }
    // Only the form that may answer null.
    static void* operator new(size_t size) = delete;
};

// ---- Thresholds ----------------------------------------------------------------------------------------

constexpr float kAudioSilenceThreshold = 0.001f;       // gains at or below it are not heard
constexpr float kAudioPitchThreshold = 0.0009765625f;  // 2^-10: a spatial source pitched below it is muted

// ---- Listener, configuration, codecs -------------------------------------------------------------------

struct oxAudioVector {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// The frame in which positional sound is computed; the game writes it every frame.
struct oxAudioListener {
    oxAudioVector position;
    oxAudioVector front{0.0f, 0.0f, 1.0f, 0.0f};
    oxAudioVector up{0.0f, 1.0f, 0.0f, 0.0f};
    oxAudioVector right{-1.0f, 0.0f, 0.0f, 0.0f};  // front x up
    oxAudioVector velocity;
    float extra[2] = {1.0f, 0.03f};
};

struct oxAudioConfig {
    virtual ~oxAudioConfig() = default;
    // Bits of the internal channel order: 1 mono, 3 stereo, 0xF quadraphonic, 0x3F 5.1, 0xFF 7.1 (0x20 the
    // low-frequency channel). The game sets it from its speaker count; the output overwrites it with the
    // mask of the channel count it opened.
    std::atomic<int32_t> speakerMask{1};
    int32_t reverbComplexity = 12;  // delay lines of each reverb channel
    int32_t sampleRate = 48000;
};

class oxAudioCodec;
class oxAudioStream;

class oxAudioCodecManager : public oxAudioObject {
  public:
    static constexpr int kSlots = 4;
    oxAudioCodec* codecs[kSlots] = {};
    ~oxAudioCodecManager() override;
    // Puts a prototype into the first free slot; false (and the codec destroyed) when all are taken.
    bool Register(oxAudioCodec* prototype);
    // The first registered codec that knows the data, opened on it; null when none does.
    oxAudioCodec* Open(oxAudioStream* stream, int32_t mode);
};

class oxAudioOutput;

// ---- The library -------------------------------------------------------------------------------------

class oxAudio : public oxLib {
  public:
    static constexpr int kChannels = 8;

    oxAudio() : oxLib("oxAudio", 3, 7, 2) {}

    virtual oxAudioOutput* CreateOutput() = 0;
    virtual void RegisterCodecs(oxAudioCodecManager* manager) = 0;
    virtual bool StartThread() = 0;
    virtual bool StopThread() = 0;
    virtual void Sleep(float seconds) = 0;
    virtual float GetTime() = 0;

    uint8_t initialised = 0;
    // One direction per internal output channel (the panning law reads them).
    oxAudioVector speakerDirections[kChannels] = {
        {-0.707f, 0.0f, 0.707f, 0.0f},
        {0.707f, 0.0f, 0.707f, 0.0f},
        {-0.707f, 0.0f, -0.707f, 0.0f},
        {0.707f, 0.0f, -0.707f, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f},
        {},
        {},
        {},
    };
    oxAudioConfig config;
    oxAudioMutexPC lock;  // the library lock
    oxAudioCodecManager* codecManager = nullptr;
    // The game writes the listener while the mixer reads it: both go through the listener's own lock.
    void SetListener(const oxAudioListener& value);
    oxAudioListener Listener();
    oxAudioOutput* output = nullptr;
    std::atomic<float> frameTime{0.0f};    // seconds: samples produced / rate
    std::atomic<float> processTime{0.0f};  // the last mixing pass's figures
    std::atomic<float> processorUsage{0.0f};
    std::atomic<float> sleepTime{0.0f};
    std::atomic<bool> running{true};
    std::atomic<int32_t> currentRate{48000};

  private:
    oxAudioMutexPC listenerLock_;
    oxAudioListener listener_;
};

// Makes the sound device the output plays through; the SDL backend unless a test gives another.
using oxAudioDeviceMaker = std::unique_ptr<compat::AudioDevice> (*)();

class oxAudioPC : public oxAudio {
  public:
    oxAudioPC() = default;
    ~oxAudioPC() override;

    // 0 success; 1 no codec manager, 2 no output, 3 no mixing thread, 4 no heap room.
    uint32_t Init() override;
    void Term() override;

    oxAudioOutput* CreateOutput() override;
    void RegisterCodecs(oxAudioCodecManager* manager) override;
    bool StartThread() override;
    bool StopThread() override;
    void Sleep(float seconds) override;
    float GetTime() override;

    // One pass of the mixing loop (the thread runs it while the running flag is set).
    void MixPass();

    uint64_t counterOrigin = 0;
    uint64_t counterFrequency = 0;
    void* window = nullptr;
    bool stickyFocus = false;  // keep sounding while the application is inactive
    std::unique_ptr<compat::Thread> thread;
    std::atomic<bool> applicationActive{true};  // written by the game's frame every frame
    oxAudioDeviceMaker deviceMaker = nullptr;   // null: SDL audio

  private:
    static uint32_t MixingThread(void* self);
};

extern oxAudioPC g_oxAudio;

// Milliseconds a Sleep of `seconds` waits: truncated toward zero, none for a negative time.
uint32_t oxAudioSleepMilliseconds(float seconds);
// What a mixing pass that took `processSeconds` sleeps at `rate`: 512 frames of time less the work.
float oxAudioPassSleepSeconds(float processSeconds, int32_t rate);
