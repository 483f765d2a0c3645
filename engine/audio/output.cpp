/*
 * Turns the module tree into sound through a float ring between two threads. The mixing thread
 * calls MixStep under the library lock; Render ends in Process, which filters, interleaves and
 * writes to the ring. The output thread repeats ThreadPass, which moves a block from the ring to
 * the device or, without one, tries to open it and discards the queued frames at playing pace. A
 * full ring makes MixStep do nothing, which holds the mixer back. Where both locks are needed, the
 * library lock comes before the ring's.
 */
#include "engine/audio/output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "compat/audio/audio_device.h"
#include "compat/sys/sync.h"

// ---- Ring buffer ----------------------------------------------------------------------------------------

template <typename T, typename Mutex>
void oxAudioRingBuffer<T, Mutex>::Reset(T* newStorage, uint32_t newCapacity) {
    std::lock_guard<Mutex> guard(*this);
    storage = newStorage;
    // Null storage forces capacity 0, so Write and Read move nothing and touch no memory.
    capacity = newStorage ? newCapacity : 0;
    freeCount = capacity;
    writeIndex = readIndex = filledCount = 0;
}

template <typename T, typename Mutex>
uint32_t oxAudioRingBuffer<T, Mutex>::Write(const T* source, uint32_t count) {
    std::lock_guard<Mutex> guard(*this);
    const uint32_t n = std::min(count, freeCount);
    // The copy is split at the end of the storage. With capacity 8, writeIndex 6 and 5 elements to
    // write, 2 go to the end, 3 to the start, and writeIndex becomes 11 % 8 = 3.
    const uint32_t first = std::min(n, capacity - writeIndex);
    std::copy(source, source + first, storage + writeIndex);
    std::copy(source + first, source + n, storage);
    writeIndex = capacity ? (writeIndex + n) % capacity : 0;
    freeCount -= n;
    filledCount += n;
    return n;
}

template <typename T, typename Mutex>
uint32_t oxAudioRingBuffer<T, Mutex>::Read(T* destination, uint32_t count) {
    std::lock_guard<Mutex> guard(*this);
    // A short ring gives a short read, so the caller must use the returned count.
    const uint32_t n = std::min(count, filledCount);
    const uint32_t first = std::min(n, capacity - readIndex);
    std::copy(storage + readIndex, storage + readIndex + first, destination);
    std::copy(storage, storage + (n - first), destination + first);
    readIndex = capacity ? (readIndex + n) % capacity : 0;
    freeCount += n;
    filledCount -= n;
    return n;
}

template <typename T, typename Mutex>
uint32_t oxAudioRingBuffer<T, Mutex>::FreeCount() {
    std::lock_guard<Mutex> guard(*this);
    return freeCount;
}

template <typename T, typename Mutex>
uint32_t oxAudioRingBuffer<T, Mutex>::FilledCount() {
    std::lock_guard<Mutex> guard(*this);
    return filledCount;
}

// The member templates are defined in this file, so another element or lock type needs its own
// instantiation here.
template class oxAudioRingBuffer<float, oxAudioMutexPC>;

// ---- Output -----------------------------------------------------------------------------------------

int32_t oxAudioInterleavePosition(int32_t channel, int32_t channels) {
    // The device order puts centre and low-frequency after the front pair; 4 channels keep their order.
    static constexpr int32_t kPositions[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    // The first six entries are a permutation of 0 to 5, so one table serves both layouts. Channel
    // 5, the one Process filters, lands at position 3.
    if ((channels == 6 || channels == 8) && channel >= 0 && channel < 8) return kPositions[channel];
    return channel;
}

oxAudioOutput::oxAudioOutput() : oxAudioModule(0, 1) {
    SetName("Output");
}

oxAudioOutput::~oxAudioOutput() {
    RemoveAllChildren(this);
    float* old = ring.Storage();
    ring.Reset(nullptr, 0);
    oxAudioFree(old);
}

void oxAudioOutput::SetChannelCount(int32_t channels) {
    std::lock_guard<oxAudioMutexPC> library(g_oxAudio.lock);
    // One bit per speaker. Process tests bit 0x20 before filtering, and CreateDevice asks the
    // device for as many channels as there are bits: 0x3F asks for 6.
    int32_t mask = 1;
    switch (channels) {
        case 2:
            mask = 0x3;
            break;
        case 4:
            mask = 0xF;
            break;
        case 6:
            mask = 0x3F;
            break;
        case 8:
            mask = 0xFF;
            break;
        default:
            break;
    }
    g_oxAudio.config.speakerMask = mask;
    if (channels < 1 || channels > oxAudio::kChannels) {
        g_oxAudio.Error("oxAudio: %d output channels refused\n", int(channels));
        channels = 0;
    }
    inputChannels = outputChannels = channels;
    channelCount_ = channels;
    // The ring is its own mutex, held here from reading the old storage until it is replaced, so
    // the output thread cannot read from freed memory. Reset locks it again, so the mutex has to
    // be recursive. If the allocation fails, capacity becomes 0 and MixStep finds no room.
    std::lock_guard<oxAudioMutexPC> guard(ring);
    float* old = ring.Storage();
    float* storage =
        channels ? static_cast<float*>(oxAudioAlloc(uint32_t(channels) * kRingFrames * 4)) : nullptr;
    ring.Reset(storage, uint32_t(channels) * kRingFrames);
    oxAudioFree(old);
}

void oxAudioOutput::MixStep() {
    const int32_t channels = outputChannels;
    if (channels < 1 || channels > oxAudio::kChannels) return;
    // The ring counts floats, so this rounds down to whole frames: 6000 free floats in stereo are
    // 3000 frames, then cut to 1024.
    int32_t frames = int32_t(ring.FreeCount() / uint32_t(channels));
    if (frames <= 0) return;
    frames = std::min(frames, kMaxFrames);
    float scratch[oxAudio::kChannels * kMaxFrames];
    std::memset(scratch, 0, sizeof(float) * size_t(channels) * size_t(frames));
    oxAudioRenderContext context;
    context.listener = g_oxAudio.Listener();
    context.frames = frames;
    context.data = scratch;
    Render(this, context);
    // Counts frames, not floats; MixPass divides it by the rate to get frameTime.
    producedSamples.fetch_add(uint64_t(frames), std::memory_order_relaxed);
}

// Nothing is scaled here: the output's own gain and pitch act through the context its children
// received.
float* oxAudioOutput::Process(oxAudioRenderContext& context) {
    const int32_t channels = outputChannels;
    const int32_t frames = context.frames;
    float* data = context.data;
    if (!data || channels < 1 || channels > oxAudio::kChannels || frames <= 0 || frames > kMaxFrames)
        return data;
    // The filter works in place on plane 5, so it has to run before the interleaving.
    if ((g_oxAudio.config.speakerMask.load(std::memory_order_relaxed) & 0x20) && channels > 5)
        FilterLowFrequency(data + 5 * size_t(frames), frames);
    float interleaved[oxAudio::kChannels * kMaxFrames];
    // With 6 channels, frame 10 of channel 4 moves from data[4 * frames + 10] to interleaved[10 *
    // 6 + 2].
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t position = oxAudioInterleavePosition(c, channels);
        const float* plane = data + size_t(c) * size_t(frames);
        for (int32_t i = 0; i < frames; ++i)
            interleaved[i * channels + position] = plane[i];
    }
    // MixStep sized the block by the free space and reads only add to it, so the block fits while
    // the library lock keeps SetChannelCount out.
    ring.Write(interleaved, uint32_t(channels * frames));
    return data;
}

// The new input is saved to the history first, since x is overwritten. The sum of the 256 samples
// before the block is then rebuilt, which stops rounding errors from building up across blocks,
// and slides one sample at a time. A steady input of 1 comes out as 256 / 64 = 4. The index mask
// needs a power-of-two history, and n + 256 must not exceed its 2048 entries.
void oxAudioOutput::FilterLowFrequency(float* x, int32_t n) {
    constexpr uint32_t kMask = kLfeHistory - 1;
    const uint32_t h = lfeIndex;
    for (int32_t i = 0; i < n; ++i)
        lfeHistory[(h + uint32_t(i)) & kMask] = x[i];
    float sum = 0.0f;
    for (uint32_t k = 256; k >= 1; --k)
        sum += lfeHistory[(h - k) & kMask];
    for (int32_t i = 0; i < n; ++i) {
        sum = sum - lfeHistory[(h + uint32_t(i) - 256) & kMask] + lfeHistory[(h + uint32_t(i)) & kMask];
        x[i] = sum * 0.015625f;
    }
    lfeIndex = (h + uint32_t(n)) & kMask;
}

float oxAudioOutput::GetRenderTime() {
    const int32_t rate = g_oxAudio.currentRate;
    if (rate <= 0) return 0.0f;
    // 96000 frames at 48000 Hz give 2 s; an update 0.01 s ago makes it 2.01 s. The time since the
    // update smooths the steps between blocks.
    return float(double(playedSamples.load()) / double(rate)) + (g_oxAudio.GetTime() - lastPlayUpdate.load());
}

// ---- PC output and its thread ----------------------------------------------------------------------------

uint32_t oxAudioDrainMilliseconds(uint32_t frames, int32_t rate) {
    if (rate <= 0) return 0;
    // The product is 64-bit so that large counts do not overflow. 512 frames at 48000 Hz give 10
    // ms, rounded down.
    return uint32_t(uint64_t(frames) * 1000 / uint64_t(rate));
}

namespace {

int32_t ChannelsOfMask(int32_t mask) {
    int32_t channels = __builtin_popcount(uint32_t(mask) & 0xFF);
    return channels ? channels : 2;
}

// A sample of the mix as a 16-bit sample: truncated toward zero, then clamped.
int16_t ToPcm16(float sample) {
    // NaN is unequal to itself and becomes silence. The range tests come before the cast, because
    // converting an out-of-range float is undefined. Samples are in 16-bit units: -3.7 gives -3
    // and 40000 gives 32767.
    if (!(sample == sample)) return 0;
    float t = std::trunc(sample);
    if (t >= 32767.0f) return 32767;
    if (t <= -32768.0f) return -32768;
    return int16_t(t);
}

}  // namespace

oxAudioOutputPC::oxAudioOutputPC(void* windowHandle, bool sticky)
    : window(windowHandle), stickyFocus(sticky) {
    // The device is opened before the thread exists; from then on the output thread uses it and
    // replaces it.
    deviceChannels = CreateDevice(window, stickyFocus);
    StartThread();
}

oxAudioOutputPC::~oxAudioOutputPC() {
    // The thread must end before the device and ring go. It may be waiting for the library lock in
    // SetChannelCount, so a caller holding that lock has to stop it beforehand, as Term does.
    if (!StopThread(kStopTimeoutMs)) {
        OX_LOG_AT(g_oxAudio, kLogWarning, "The output thread did not end within 2000 ms: waiting for it");
        StopThread(compat::kInfinite);
    }
    ReleaseDevice();
}

int32_t oxAudioOutputPC::CreateDevice(void* /*windowHandle*/, bool /*sticky*/) {
    ReleaseDevice();
    device = g_oxAudio.deviceMaker ? g_oxAudio.deviceMaker() : compat::MakeSdlAudioDevice();
    if (!device) return 0;
    compat::SpeakerLayout layout =
        device->Open(g_oxAudio.currentRate, ChannelsOfMask(g_oxAudio.config.speakerMask.load()));
    if (layout.channels < 1 || layout.channels > oxAudio::kChannels) {
        // Said once: the output thread tries again on each pass while it has no device.
        if (!failureTold_) {
            const char* why = device->Failure();
            if (layout.channels > oxAudio::kChannels)
                g_oxAudio.Error("oxAudio: the device offers %d channels, more than %d: no output device\n",
                                int(layout.channels), int(oxAudio::kChannels));
            else
                g_oxAudio.Error("oxAudio: no output device: %s\n",
                                why && *why ? why : "the device did not open");
            failureTold_ = true;
        }
        ReleaseDevice();
        return 0;
    }
    failureTold_ = false;
    // Sizes are in bytes of 16-bit samples: a stereo device has blocks of 4096 bytes and a buffer
    // of 16384.
    blockSize = uint32_t(layout.channels) * compat::AudioDevice::kBlockFrames * 2;
    bufferSize = blockSize * compat::AudioDevice::kBlockCount;
    ClearBuffer();
    writeCursor = 0;
    // Playback starts at the second block, leaving block 0 clear for the first write.
    device->SetPlayCursor(blockSize);
    if (!device->Play()) {
        ReleaseDevice();
        return 0;
    }
    {
        // DriverName copies this text from other threads under the same lock.
        std::lock_guard<oxAudioMutexPC> guard(ring);
        std::snprintf(driver_, sizeof(driver_), "%s", device->DriverName());
    }
    return layout.channels;
}

void oxAudioOutputPC::ReleaseDevice() {
    if (device) {
        ClearBuffer();
        device.reset();
    }
    deviceChannels = 0;
}

void oxAudioOutputPC::ClearBuffer() {
    if (device) device->Clear();
}

std::string oxAudioOutputPC::DriverName() {
    std::lock_guard<oxAudioMutexPC> guard(ring);
    return driver_;
}

bool oxAudioOutputPC::StartThread() {
    // At least two channels are mixed, even with no device or a mono one, which FillBlock feeds
    // with the average of both.
    SetChannelCount(std::max(2, deviceChannels.load()));
    // Set before the start, because the thread loop would otherwise end at its first test.
    running = true;
    auto started = std::make_unique<compat::Thread>();
    if (!started->Start(&oxAudioOutputPC::ThreadProc, this, "oxAudioOut")) {
        running = false;
        return false;
    }
    started->SetPriority(compat::ThreadPriority::TimeCritical);
    thread = std::move(started);
    return true;
}

bool oxAudioOutputPC::StopThread(uint32_t timeoutMs) {
    running = false;
    if (!thread) return true;
    // On a time-out the thread object is kept, so a later call can join it.
    if (!thread->Join(timeoutMs)) return false;
    thread.reset();
    return true;
}

uint32_t oxAudioOutputPC::ThreadProc(void* self) {
    auto* output = static_cast<oxAudioOutputPC*>(self);
    while (output->running.load(std::memory_order_acquire))
        output->ThreadPass();
    return 0;
}

void oxAudioOutputPC::ThreadPass() {
    if (device) {
        FillBlock();
        return;
    }
    // Opening is retried on each pass without a device. The pass that succeeds still drains once,
    // and the next one fills the first block.
    int32_t channels = CreateDevice(window, stickyFocus);
    if (device) {
        deviceChannels = channels;
        if (channels > 0) SetChannelCount(channels);
    }
    DrainWithoutDevice();
}

void oxAudioOutputPC::FillBlock() {
    // A stopped device never notifies again: it is released and made again on a later pass.
    if (device->Lost()) {
        ReleaseDevice();
        return;
    }
    // The wait is cut into slices so that a stop does not wait for a device that has gone quiet.
    bool notified = false;
    for (uint32_t waited = 0; !notified && waited < kNotificationTimeoutMs && running.load(); waited += 50)
        notified = device->WaitNotification(50);
    if (!notified) {
        if (device->Lost()) ReleaseDevice();
        return;
    }
    if (!running.load()) return;
    // Returning before the ring is read holds the mix while the application is inactive: the ring
    // fills up and MixStep stops producing.
    if (!stickyFocus && !g_oxAudio.applicationActive.load(std::memory_order_relaxed)) return;

    const uint32_t play = device->PlayCursor();
    const int32_t channels = outputChannels;
    if (channels < 1 || channels > oxAudio::kChannels) return;
    float mix[oxAudio::kChannels * kMaxFrames];
    // Only whole frames are taken, so the ring stays aligned to channel 0. With 1500 floats queued
    // in stereo, 750 frames are read and the other 274 are silence, which playedSamples does not
    // count.
    uint32_t frames = std::min<uint32_t>(ring.FilledCount() / uint32_t(channels), uint32_t(kMaxFrames));
    const uint32_t framesRead = ring.Read(mix, frames * uint32_t(channels)) / uint32_t(channels);
    playedSamples.fetch_add(framesRead, std::memory_order_relaxed);
    lastPlayUpdate = g_oxAudio.GetTime();
    std::fill(mix + framesRead * uint32_t(channels), mix + uint32_t(kMaxFrames) * uint32_t(channels), 0.0f);

    // The block being played must not be overwritten. With 4096-byte blocks and play at 5000, the
    // playing block starts at 4096, so a writeCursor of 4096 moves on to 8192.
    if (writeCursor == play - play % blockSize) writeCursor = (writeCursor + blockSize) % bufferSize;

    // The device's block: the mixer's channels, or a mono device's (L + R) / 2 under a stereo mixer;
    // never more than the block holds.
    const uint32_t deviceChannelCount = blockSize / (compat::AudioDevice::kBlockFrames * 2);
    // WriteBlock takes blockSize bytes from here, so kBlockFrames must not exceed kMaxFrames.
    int16_t pcm[oxAudio::kChannels * kMaxFrames];
    for (uint32_t i = 0; i < uint32_t(kMaxFrames); ++i) {
        const float* frame = mix + i * uint32_t(channels);
        int16_t* out = pcm + i * deviceChannelCount;
        if (deviceChannelCount == 1 && channels == 2) {
            out[0] = ToPcm16((frame[0] + frame[1]) * 0.5f);
            continue;
        }
        // Device channels beyond the mixer's get silence, and mixer channels beyond the device's
        // are dropped.
        for (uint32_t c = 0; c < deviceChannelCount; ++c)
            out[c] = c < uint32_t(channels) ? ToPcm16(frame[c]) : 0;
    }
    device->WriteBlock(writeCursor, pcm, blockSize);
    writeCursor += blockSize;
    if (writeCursor >= bufferSize) writeCursor -= bufferSize;
}

void oxAudioOutputPC::DrainWithoutDevice() {
    const int32_t channels = outputChannels;
    uint32_t frames = 0;
    if (channels >= 1 && channels <= oxAudio::kChannels) {
        float discard[oxAudio::kChannels * kMaxFrames];
        const uint32_t chunk = uint32_t(channels) * uint32_t(kMaxFrames);
        uint32_t read;
        // Emptying the ring gives the mixer room, and counting the frames as played keeps
        // GetRenderTime advancing without a device.
        while ((read = ring.Read(discard, chunk)) > 0)
            frames += read / uint32_t(channels);
    }
    playedSamples.fetch_add(frames, std::memory_order_relaxed);
    lastPlayUpdate = g_oxAudio.GetTime();
    // An empty ring waits one mixing pace, so that a pass without a device never spins.
    const int32_t rate = g_oxAudio.currentRate;
    uint32_t ms = frames ? oxAudioDrainMilliseconds(frames, rate) : oxAudioDrainMilliseconds(512, rate);
    // Sleeping in slices lets a stop take effect within about 50 ms. A full ring of 4096 frames at
    // 48000 Hz waits 85 ms, as 50 and 35.
    for (uint32_t slept = 0; slept < ms && running.load(); slept += 50)
        compat::SleepMs(std::min<uint32_t>(50, ms - slept));
}
