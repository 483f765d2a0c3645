/*
 * Finds a sound file in memory, decodes it through a codec and mixes it, resampled, into the
 * parent's block. Open sets up the stream and codec; Play, Stop and SetPosition set state that the
 * next Process acts on. Process alternates ResampleMix, which uses up the current run of decoded
 * frames, with Advance, which reports boundaries and prepares the next run, calling Refill once
 * the decoded block is spent. A run is `available` frames at samplePointer, starting at frame
 * `position` of the sound; decodedEnd is the frame after the last decoded one.
 */
#include "engine/audio/source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/platform/xmb/xmb_node.h"

namespace {

// Rounds of decoding a block may take without producing a frame before it gives up until the next block:
// data that keeps decoding to nothing must not hold the mixing thread.
constexpr int kMaxEmptyAdvances = 64;

}  // namespace

// A null result has two meanings, told apart by isTree: false lets SetSoundData take the bytes as
// a sound file themselves, true makes it close the sound.
const uint8_t* oxAudioSoundFromTree(const void* data, uint32_t size, uint32_t* soundSize, bool* isTree) {
    *soundSize = 0;
    *isTree = false;
    if (!data || size < kXmbHeaderSize || std::memcmp(data, "XMBF", 4) != 0) return nullptr;
    // Sound data is only read. A big-endian tree would be turned to little-endian in place: it counts as a
    // tree without a sound.
    *isTree = true;
    if (oxAudioLe32(static_cast<const uint8_t*>(data) + 8) >= 0x1000000u) return nullptr;
    oxXMBNode root = oxXMBNode::InitFromBuffer(const_cast<void*>(data), size);
    if (!root.HasValue()) {
        *isTree = false;
        return nullptr;
    }
    oxXMBNode buffers = root.GetChildByName("Buffers");
    oxXMBNode first = buffers.IsArray() ? buffers.GetArrayItem(0) : buffers;
    oxXMBNode node = first.GetChildByName("Data");
    if (!node.HasValue()) return nullptr;
    const auto* image = static_cast<const uint8_t*>(data);
    if (node.IsArray()) {
        // The product is taken in 64 bits so that a large count cannot wrap to a small size; an
        // empty array or one beyond 32 bits gives no sound.
        const uint64_t bytes = uint64_t(node.GetArraySize()) * node.GetValueSize();
        if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
        const uint8_t* sound = node.GetDataBytes(size_t(bytes));
        if (sound) *soundSize = uint32_t(bytes);
        return sound;
    }
    // Raw data keeps no length: the file's own, never past the image.
    const uint8_t* sound = node.GetType() == kXmbString ? node.GetData() : nullptr;
    // The pointer must lie within the image, as the next step subtracts it from the image's end to
    // get the room left.
    if (!sound || sound < image || sound >= image + size) return nullptr;
    *soundSize = oxAudioSoundLength(sound, uint32_t(image + size - sound));
    return sound;
}

// A RIFF size field of 36 puts the end at 44: room 100 returns 44, while room 40 returns 40 and
// claims 44. Data without a RIFF header is taken to fill the room, and null gives 0.
uint32_t oxAudioSoundLength(const uint8_t* data, uint32_t room, uint64_t* claimed) {
    if (claimed) *claimed = 0;
    if (!data || room < 8 || std::memcmp(data, "RIFF", 4) != 0) return data ? room : 0;
    const uint64_t riffEnd = uint64_t(oxAudioLe32(data + 4)) + 8;
    const uint32_t bytes = uint32_t(std::min<uint64_t>(riffEnd, room));
    if (!claimed) return bytes;
    if (riffEnd > room) {
        *claimed = riffEnd;
        return bytes;
    }
    // The chunks after the form type, each within the file.
    for (uint64_t at = 12; at + 8 <= bytes;) {
        // The end lies at least 8 bytes further on, so a chunk of size 0 cannot stall the walk.
        const uint64_t end = at + 8 + oxAudioLe32(data + at + 4);
        if (end > bytes) {
            *claimed = end;
            break;
        }
        at = end;
    }
    return bytes;
}

oxAudioPipeEntry::oxAudioPipeEntry() : oxAudioModule(0, 0) {
    SetName("Source");
    sampleRate = g_oxAudio.currentRate.load(std::memory_order_relaxed);
}

// Opening null deletes the codec and stream and frees the marker copy; the sound bytes stay the
// caller's.
oxAudioPipeEntry::~oxAudioPipeEntry() {
    SetSoundData(nullptr, 0);
}

void oxAudioPipeEntry::OnAttach(oxAudioModule* parent) {
    outputChannels = parent ? parent->inputChannels : 0;
}

// Stopping and pausing still count as active, because Process has to ramp the gain to zero and
// complete both states.
bool oxAudioPipeEntry::IsActive(oxAudioRenderContext& /*context*/) {
    const int32_t now = state.load(std::memory_order_relaxed);
    return stream && now != kStopped && now != kPaused;
}

void oxAudioPipeEntry::SetListener(int slot, oxAudioSourceEvents* listener) {
    if (slot < 0 || slot >= kListenerSlots) return;
    std::lock_guard<oxAudioMutexPC> guard(lock);
    listeners[slot] = listener;
}

template <typename Call>
void oxAudioPipeEntry::Tell(Call call) {
    for (oxAudioSourceEvents* listener : listeners)
        if (listener) call(listener);
}

// ---- Sound data -----------------------------------------------------------------------------------------

const uint8_t* oxAudioPipeEntry::MemoryReader(oxAudioStreamRequest& request) {
    auto* self = static_cast<oxAudioPipeEntry*>(request.context);
    request.size = 0;
    if (!self || !self->sound) return nullptr;
    // A position of 0 or more is a jump; a negative one goes on where the last window ended. A
    // 10000-byte sound read in sequence without a codec comes out as 4096, 4096 and 1808 bytes,
    // then null with size 0.
    const uint32_t start = request.position >= 0 ? uint32_t(request.position) : uint32_t(self->readPosition);
    if (start >= self->soundSize) return nullptr;
    // Before a codec is chosen the codecs probe the data a window at a time; afterwards a window is the rest
    // of the sound.
    uint32_t size = self->soundSize - start;
    if (!self->codec) size = std::min(size, kFirstWindow);
    request.size = size;
    self->readPosition = int32_t(start + size);
    return self->sound + start;
}

void oxAudioPipeEntry::SetSoundData(const void* data, uint32_t size) {
    uint32_t soundSize = size;
    bool isTree = false;
    const uint8_t* sound = oxAudioSoundFromTree(data, size, &soundSize, &isTree);
    if (!isTree) {
        sound = static_cast<const uint8_t*>(data);
        soundSize = data ? size : 0;
    }
    Open(sound, soundSize, sound ? &oxAudioPipeEntry::MemoryReader : nullptr);
}

void oxAudioPipeEntry::FreeMarkers() {
    oxAudioFree(markers);
    markers = nullptr;
    markerCount = 0;
}

void oxAudioPipeEntry::ClearFormat() {
    codecName[0] = '\0';
    channels = block = bitsPerSample = frameCount = loopStart = loopEnd = 0;
    sampleRate = g_oxAudio.currentRate.load(std::memory_order_relaxed);
    FreeMarkers();
}

// The format and markers are copies because Process deletes the codec when a sound ends, while a
// later Play still needs them. If the marker allocation fails, markerCount stays 0 and the sound
// plays without marker events.
void oxAudioPipeEntry::CopyFormat() {
    std::snprintf(codecName, sizeof(codecName), "%s", codec->name);
    const oxAudioFormat& f = codec->format;
    channels = f.channels;
    block = f.block;
    sampleRate = f.sampleRate;
    bitsPerSample = f.bitsPerSample;
    frameCount = f.frameCount;
    loopStart = f.loopStart;
    loopEnd = f.loopEnd;
    FreeMarkers();
    if (f.markerCount > 0 && f.markers) {
        markers = static_cast<int32_t*>(oxAudioAlloc(uint32_t(f.markerCount) * 4));
        if (markers) {
            std::memcpy(markers, f.markers, size_t(f.markerCount) * 4);
            markerCount = f.markerCount;
        }
    }
}

void oxAudioPipeEntry::Open(const uint8_t* data, uint32_t size, oxAudioRefill refill) {
    std::lock_guard<oxAudioMutexPC> guard(lock);
    // Resetting the position first drops samplePointer and cutPointer, which came from the old
    // codec's Decode, before that codec is deleted. SetPosition takes the lock again, so the mutex
    // has to be recursive.
    SetPosition(-1, 0);
    FreeMarkers();
    delete codec;
    codec = nullptr;
    delete stream;
    stream = nullptr;
    sound = data;
    soundSize = data ? size : 0;
    readPosition = 0;
    if (refill && sound) {
        stream = new (std::nothrow) oxAudioStream;
        if (stream) {
            stream->refill = refill;
            stream->context = this;
            stream->dataSize = soundSize;
        }
    }
    if (stream && g_oxAudio.codecManager) {
        codec = g_oxAudio.codecManager->Open(stream, outputChannels);
        if (pendingSeek == 0) pendingSeek = -1;
    }
    // Success leaves the state alone, so a playing source goes on with the new sound. Failure
    // stops it without telling the listeners.
    if (codec) {
        CopyFormat();
        return;
    }
    delete stream;
    stream = nullptr;
    ClearFormat();
    state = kStopped;
    pendingAction = kActionNone;
}

// ---- Playing --------------------------------------------------------------------------------------------

void oxAudioPipeEntry::SetPosition(int32_t frame, int32_t loops) {
    std::lock_guard<oxAudioMutexPC> guard(lock);
    pendingSeek = frame < 0 ? -1 : frame;
    samplePointer = cutPointer = nullptr;
    markerIndex = decodedEnd = position = skip = available = 0;
    fraction = 0;
    std::fill(std::begin(previous), std::end(previous), 0.0f);
    loopsDone = loops;
    justStarted = true;
}

void oxAudioPipeEntry::FadeIn(float seconds) {
    fade.FadeIn(seconds);
}

void oxAudioPipeEntry::FadeOut(float seconds) {
    fade.FadeOut(seconds);
}

void oxAudioPipeEntry::Play(float seconds) {
    std::lock_guard<oxAudioMutexPC> guard(lock);
    switch (state.load(std::memory_order_relaxed)) {
        case kStopped:
            state = kPlaying;
            [[fallthrough]];
        case kPlaying:
            // A seek still pending from SetPosition chooses the start frame, otherwise play starts
            // at 0. The call also resets the loop count, so playing a source that already plays
            // restarts it.
            SetPosition(pendingSeek >= 0 ? pendingSeek : 0, 0);
            Tell([this](oxAudioSourceEvents* l) { l->OnStart(this); });
            FadeIn(seconds);
            break;
        case kPaused:
            state = kPlaying;
            Tell([this](oxAudioSourceEvents* l) { l->OnResume(this); });
            FadeIn(seconds);
            break;
        // A stop or pause that has not finished is completed on the spot, without OnStop or
        // OnPause, and Play runs again from the settled state. The inner call has set
        // pendingAction, hence the return.
        case kStopping:
            state = kStopped;
            Play(seconds);
            return;
        case kPausing:
            state = kPaused;
            Play(seconds);
            return;
        default:
            break;
    }
    // This also replaces a kActionStop left by an earlier fading Stop, which would otherwise end
    // the source once the fade is over.
    pendingAction = seconds != 0.0f ? kActionFadeIn : kActionNone;
}

void oxAudioPipeEntry::Stop(float seconds) {
    std::lock_guard<oxAudioMutexPC> guard(lock);
    switch (state.load(std::memory_order_relaxed)) {
        case kPlaying:
            // Without a fade, the next block ramps to zero and ends the sound. With one, the state
            // stays kPlaying until Process finds the fade finished and carries out kActionStop.
            if (seconds == 0.0f) state = kStopping;
            FadeOut(seconds);
            break;
        // A paused source is not active, so no Process would complete the stop; it happens here at
        // once.
        case kPaused:
            state = kStopped;
            Tell([this](oxAudioSourceEvents* l) { l->OnStop(this); });
            break;
        case kPausing:
            state = kStopping;
            break;
        default:
            break;
    }
    pendingAction = seconds == 0.0f ? kActionNone : kActionStop;
}

// ---- Rendering ------------------------------------------------------------------------------------------

float* oxAudioPipeEntry::Process(oxAudioRenderContext& context) {
    const int32_t frames = context.frames;
    float* data = context.data;
    // The limit keeps the channel index within previous[].
    const int32_t outputs = std::min(outputChannels, int32_t(oxAudio::kChannels));
    if (!data || frames <= 0 || frames > kMaxFrames) return data;

    // The fade decides the block's target gain; a fade that ended carries out what was pending.
    const float level = fade.Evaluate(g_oxAudio.frameTime.load(std::memory_order_relaxed));
    if (fade.state == oxAudioFade::kNone) {
        if (pendingAction == kActionStop) state = kStopping;
        if (pendingAction == kActionPause) state = kPausing;
        pendingAction = kActionNone;
    }
    const int32_t now = state.load(std::memory_order_relaxed);
    const float target = now == kStopping || now == kPausing ? 0.0f : context.gain * level;
    // The step is source frames per output frame with 26 fractional bits. A 24000 Hz sound at
    // 48000 Hz and pitch 1 gives 0.5, or 33554432; the cap of 16 gives 2^30, which still fits an
    // int32_t.
    const double ratio = double(sampleRate) * double(context.pitch) /
                         double(std::max(1, g_oxAudio.currentRate.load(std::memory_order_relaxed)));
    // A negative ratio counts as its size, clamped like a positive one.
    const int32_t step = int32_t(std::min(std::fabs(ratio), 16.0) * 67108864.0);

    // A fresh start takes gain and step at full value, without a ramp. A sound with a finite loop
    // count whose loop starts at frame 0 instead ramps both up from zero across the block.
    if (justStarted) {
        if (loopCount.load(std::memory_order_relaxed) > 0 && loopStart == 0) {
            currentGain = 0.0f;
            currentStep = 0;
        } else {
            currentGain = target;
            currentStep = step;
        }
        justStarted = false;
    }
    const float gainIncrement =
        std::fabs(target - currentGain) > 1.0f / 32768.0f ? (target - currentGain) / float(frames) : 0.0f;
    // The division drops a remainder, so the step may end slightly short of its target; the next
    // block starts from currentStep and makes up the difference.
    const int32_t stepIncrement = (step - currentStep) / frames;

    int32_t written = 0;
    int empty = 0;
    // The first round after SetPosition mixes nothing, since there is no run yet, and Advance
    // fetches one. If the sound ends early, the rest of the block keeps what other sources mixed
    // into it.
    for (;;) {
        const int32_t got =
            ResampleMix(data + written, frames - written, frames, outputs, gainIncrement, stepIncrement);
        written += got;
        if (written >= frames) break;
        empty = got > 0 ? 0 : empty + 1;
        if (!Advance() && state.load(std::memory_order_relaxed) == kStopped) break;
        if (empty >= kMaxEmptyAdvances) break;
    }

    switch (state.load(std::memory_order_relaxed)) {
        // The sound ran out in this block. The stream is kept, so Refill can open a new codec
        // after the next Play, whose SetPosition clears the sample pointers first.
        case kStopped:
            delete codec;
            codec = nullptr;
            break;
        case kStopping:
            state = kStopped;
            Tell([this](oxAudioSourceEvents* l) { l->OnStop(this); });
            break;
        case kPausing:
            // Zero gain and step make a resumed source ramp up from silence.
            state = kPaused;
            currentGain = 0.0f;
            currentStep = 0;
            Tell([this](oxAudioSourceEvents* l) { l->OnPause(this); });
            break;
        default:
            break;
    }
    return data;
}

// Every output channel replays the same fraction, step and gain, and these are stored only once,
// after the last channel. Outputs beyond the sound's channels wrap round: stereo on five outputs
// reads planes 0, 1, 0, 1, 0.
int32_t oxAudioPipeEntry::ResampleMix(float* data, int32_t frames, int32_t totalFrames, int32_t outputs,
                                      float gainIncrement, int32_t stepIncrement) {
    if (!samplePointer || available <= 0 || channels <= 0 || frames <= 0) return 0;
    uint32_t p = fraction;
    int32_t s = currentStep;
    float g = currentGain;
    int32_t written = 0;
    for (int32_t c = 0; c < outputs; ++c) {
        const int16_t* plane = samplePointer + size_t(c % channels) * size_t(block);
        float prev = previous[c];
        p = fraction;
        s = currentStep;
        g = currentGain;
        int32_t k = 0;
        for (; k < frames; ++k) {
            // The position has 15 fractional bits and counts from samplePointer, so it keeps
            // growing over several blocks until Advance starts a new run.
            const uint32_t i = p >> 15;
            if (i >= uint32_t(available)) break;
            const float cur = float(plane[i]);
            const float frac = float(p & 0x7FFF);
            s += stepIncrement;
            p += uint32_t(s) >> 11;
            // Interpolates from the previous frame to the current one: 100 and 200 at fraction
            // 16384 give 150. previous[] carries the last frame across runs and blocks, which
            // avoids a jump at the seam.
            data[size_t(c) * size_t(totalFrames) + size_t(k)] +=
                (prev + (cur - prev) * frac * (1.0f / 32768.0f)) * g;
            g += gainIncrement;
            if ((p >> 15) > i) prev = cur;
        }
        previous[c] = prev;
        written = k;
    }
    if (outputs > 0) {
        fraction = p;
        currentStep = s;
        currentGain = g;
    }
    return written;
}

// A cut splits a decoded block at a loop end, the sound's end or a marker. When the run before it
// is used up, the events fire and the samples after the cut become the next run.
bool oxAudioPipeEntry::Advance() {
    position += available;
    if (cutPointer) {
        BoundaryEvents();
        samplePointer = cutPointer;
        cutPointer = nullptr;
    }
    available = decodedEnd - position;
    if (available <= 0) {
        available = 0;
        if (state.load(std::memory_order_relaxed) != kStopped) Refill();
    }
    if (frameCount > 0) {
        const int32_t loops = loopCount.load(std::memory_order_relaxed);
        // If the game lowers loopCount below the loops already done, the count is pulled down with
        // it, so that the equality test in EndOfData can still stop the source.
        if (loops != -1) loopsDone = std::min(loopsDone, loops);
        // Frames decoded past the limit are not mixed: with position 4608, decodedEnd 5760 and
        // limit 5000, the run is 392 frames long and the cut lies at 5000.
        const int32_t limit = LoopsRemain() ? loopEnd : frameCount;
        if (decodedEnd >= limit && samplePointer) {
            available = std::max(0, limit - position);
            cutPointer = samplePointer + available;
        }
    }
    // Markers are walked in order, so they must ascend. This comes after the limit because it can
    // only shorten the run; the limit is applied again on the next call. Two markers on one frame
    // give an empty run between them, and both are reported.
    if (markerIndex < markerCount && markers[markerIndex] < position + available && samplePointer) {
        available = std::max(0, markers[markerIndex] - position);
        cutPointer = samplePointer + available;
        ++markerIndex;
    }
    // The new run starts at index 0, so only the part within a frame is kept.
    fraction &= 0x7FFF;
    return available > 0;
}

void oxAudioPipeEntry::EndOfData() {
    Tell([this](oxAudioSourceEvents* l) { l->OnEnd(this); });
    const int32_t loops = loopCount.load(std::memory_order_relaxed);
    // Process has cleared justStarted before mixing; it is set here only if a listener called
    // SetPosition or Play in OnEnd, and then the source goes on.
    if (!justStarted && loops != -1 && loopsDone == loops) {
        state = kStopped;
        Tell([this](oxAudioSourceEvents* l) { l->OnStop(this); });
    }
}

void oxAudioPipeEntry::BoundaryEvents() {
    if (markerIndex > 0 && markerIndex <= markerCount && markers[markerIndex - 1] == position) {
        const int32_t marker = markerIndex - 1;
        Tell([this, marker](oxAudioSourceEvents* l) { l->OnMarker(this, marker); });
    }
    // A loopCount of 2 jumps back twice, so the region is heard three times before play runs on to
    // frameCount. Zeroing the counters leaves Advance with no run, which forces the Refill that
    // seeks to loopStart.
    if (state.load(std::memory_order_relaxed) != kStopped && position == loopEnd && LoopsRemain()) {
        ++loopsDone;
        pendingSeek = loopStart;
        available = position = decodedEnd = 0;
        Tell([this](oxAudioSourceEvents* l) { l->OnLoop(this); });
    } else if (position == frameCount) {
        EndOfData();
    }
    if (justStarted && pendingSeek <= 0) justStarted = false;
}

void oxAudioPipeEntry::Refill() {
    if (!codec && stream && g_oxAudio.codecManager) {
        readPosition = 0;
        codec = g_oxAudio.codecManager->Open(stream, outputChannels);
        // A newly opened codec already stands at frame 0, so a seek there is dropped.
        if (pendingSeek == 0) pendingSeek = -1;
    }
    if (!codec) {
        state = kStopped;
        Tell([this](oxAudioSourceEvents* l) { l->OnStop(this); });
        return;
    }
    codec->loop = LoopsRemain();
    if (pendingSeek >= 0) {
        markerIndex = 0;
        while (markerIndex < markerCount && markers[markerIndex] < pendingSeek)
            ++markerIndex;
        // The codec may land before the frame asked for, and the difference is skipped. A seek to
        // 1000 that lands on 576 skips 424; a block of 1152 then gives position 1000, 728 frames
        // available and decodedEnd 1728.
        const int32_t actual = codec->Seek(pendingSeek);
        position = decodedEnd = actual;
        skip = std::max(0, pendingSeek - actual);
        pendingSeek = -1;
    }
    int32_t count = 0;
    bool end = false;
    samplePointer = codec->Decode(count, end);
    // A codec never delivers more than its block.
    count = std::clamp(count, 0, std::max(0, block));
    if (!samplePointer) count = 0;
    available = count;
    if (count == 0 && end) {
        EndOfData();
        return;
    }
    decodedEnd += count;
    // The whole block lies before the seek target: nothing is audible yet, and the loop in Process
    // comes back for the next block.
    if (count < skip) {
        position += count;
        skip -= count;
        available = 0;
    } else {
        position += skip;
        available = count - skip;
        samplePointer += skip;
        skip = 0;
    }
}
