// The output: the root of the module tree. Each mixing step renders the tree, filters the low-frequency
// channel, interleaves the channels in the device order and queues the frames in a float ring; the
// output thread of the PC output takes them block by block into the sound device's looping buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "compat/sys/thread.h"
#include "engine/audio/module.h"

namespace compat {
class AudioDevice;
}

// A ring of T under its own lock. free + filled = capacity.
template <typename T, typename Mutex>
class oxAudioRingBuffer : public Mutex {
  public:
    // Takes `storage` of `capacity` elements, empty (the caller frees the old storage).
    void Reset(T* newStorage, uint32_t newCapacity);
    uint32_t Write(const T* source, uint32_t count);
    uint32_t Read(T* destination, uint32_t count);
    uint32_t FreeCount();
    uint32_t FilledCount();
    T* Storage() const { return storage; }
    uint32_t Capacity() const { return capacity; }

  private:
    uint32_t capacity = 0;
    uint32_t freeCount = 0;
    uint32_t writeIndex = 0;
    uint32_t filledCount = 0;
    uint32_t readIndex = 0;
    T* storage = nullptr;
};

class oxAudioOutput : public oxAudioModule {
  public:
    static constexpr uint32_t kRingFrames = 4096;
    static constexpr uint32_t kLfeHistory = 2048;

    oxAudioOutput();
    ~oxAudioOutput() override;

    // Takes the library lock: the mixer reads the count under it.
    void SetChannelCount(int32_t channels);
    // For other threads: the count last set.
    int32_t ChannelCount() const { return channelCount_.load(std::memory_order_relaxed); }
    // One block into the ring (mixing thread, library lock held).
    void MixStep();
    float* Process(oxAudioRenderContext& context) override;
    // Seconds of sound played: played samples / rate + the time since they last grew.
    float GetRenderTime();
    // Filters n samples of the low-frequency channel in place: a moving sum of 256 samples x 1/64.
    void FilterLowFrequency(float* samples, int32_t n);

    std::atomic<uint64_t> producedSamples{0};
    std::atomic<uint64_t> playedSamples{0};
    std::atomic<float> lastPlayUpdate{0.0f};
    oxAudioRingBuffer<float, oxAudioMutexPC> ring;
    uint32_t lfeIndex = 0;
    float lfeHistory[kLfeHistory] = {};

  private:
    std::atomic<int32_t> channelCount_{1};
};

// Position of internal channel c in an interleaved frame of `channels` channels.
int32_t oxAudioInterleavePosition(int32_t channel, int32_t channels);

class oxAudioOutputPC : public oxAudioOutput {
  public:
    static constexpr uint32_t kNotificationTimeoutMs = 1000;
    static constexpr uint32_t kStopTimeoutMs = 2000;

    // Opens the device and starts the output thread.
    oxAudioOutputPC(void* window, bool stickyFocus);
    // Stops the thread (joined, however long it takes) and releases the device.
    ~oxAudioOutputPC() override;

    // The device's channel count, 0 when there is none.
    int32_t CreateDevice(void* window, bool stickyFocus);
    void ReleaseDevice();
    void ClearBuffer();
    void FillBlock();
    void DrainWithoutDevice();
    bool StartThread();
    // Ends the output thread: false when it did not end within the time-out (it is joined later).
    bool StopThread(uint32_t timeoutMs);
    // One pass of the output thread.
    void ThreadPass();

    std::string DriverName();
    int32_t DeviceChannels() const { return deviceChannels.load(std::memory_order_relaxed); }
    compat::AudioDevice* Device() const { return device.get(); }

    std::unique_ptr<compat::AudioDevice> device;
    std::atomic<int32_t> deviceChannels{0};  // written by the output thread after a device loss
    uint32_t blockSize = 0;                  // bytes: device channels x 2048
    uint32_t bufferSize = 0;                 // four blocks
    uint32_t writeCursor = 0;
    std::unique_ptr<compat::Thread> thread;
    std::atomic<bool> running{false};
    void* window = nullptr;
    bool stickyFocus = false;

  private:
    static uint32_t ThreadProc(void* self);
    char driver_[64] = "none";
    bool failureTold_ = false;  // the last failure to make a device is in the log
};

// Milliseconds a drain of `frames` frames without a device waits at `rate`.
uint32_t oxAudioDrainMilliseconds(uint32_t frames, int32_t rate);
