/*
 * Turns a track's ranges and weights into a running sequence of waves and silences on one audio
 * source. ReadAmbienceTrack builds the track in the bank's arena, Start makes the source, and
 * Update then draws a wave or a silence whenever the source is stopped and the silence timer has
 * run out. The drawn gain stays in the track, so that later frames can combine it with the
 * ambience's changing volume. Start must come before Update, which does nothing without a source,
 * and Stop unlinks the source before releasing it.
 */
#include "game/audio/ambience/ambience_track.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "engine/audio/module.h"
#include "engine/audio/oxaudio.h"
#include "engine/audio/spatial.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/audio/audio_manager_services.h"

namespace {

AmbienceRand s_Rand = &Rand15;

// Both ends can be reached: a draw of 0 gives 0 and 32767 gives about 1.
float Draw() {
    return float(s_Rand()) * (1.0f / 32767.0f);
}

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

}  // namespace

void SetAmbienceRand(AmbienceRand rand) {
    s_Rand = rand ? rand : &Rand15;
}

// The bounds may be stored in either order. Equal bounds return that value but still use up one
// draw.
float RandomInRange(const CAudioPropRange& range) {
    const float lo = std::min(range.min, range.max);
    const float hi = std::max(range.min, range.max);
    return lo + Draw() * (hi - lo);
}

int32_t RandomPlayCount(const CAmbienceWave& wave) {
    const int32_t lo = std::min(wave.playCountMin.value, wave.playCountMax.value);
    const int32_t hi = std::max(wave.playCountMin.value, wave.playCountMax.value);
    // The span stays just under a whole number so that the highest draw cannot pass the larger
    // bound. For bounds 2 and 4 it is 2.999999: a draw of 0 gives 2 plays and 32767 gives 2 + 2 =
    // 4, returned as loop counts 1 and 3.
    const double span = double(hi) - double(lo) + 0.999999;
    const int32_t plays = lo + int32_t(double(s_Rand()) * span / 32767.0);
    return plays - 1;
}

// ---- Tracks -------------------------------------------------------------------------------------------

CAmbienceTrack::~CAmbienceTrack() {
    if (IAudioManagerServices* manager = AudioManagerServices(); manager && pipeline_)
        manager->ReleasePipeline(pipeline_);
}

void CAmbienceTrack::Read(CResourceBank* owner, const oxXMBNode& node) {
    properties.Read(owner, node);
    // The list stays empty for a kind that declares no keys of its own, and then "Specific"/"then"
    // is not read.
    if (kindProperties.first)
        kindProperties.Read(owner, node.GetChildByName("Specific").GetChildByName("then"));
}

void CAmbienceTrack::Release() {
    kindProperties.Release();
    properties.Release();
}

void CAmbienceTrack::Resolve(CResourceBank* context) {
    properties.Resolve(context);
    kindProperties.Resolve(context);
}

void CAmbienceTrack::Unresolve() {
    kindProperties.Unresolve();
    properties.Unresolve();
}

void CAmbienceTrack::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    kindProperties.Reset();
    properties.Reset();
}

void CAmbienceTrack::ReleaseSource() {
    if (!source) return;
    // The pipeline may free the source once the flag is set, so the sound is detached first and
    // the pointer is dropped right after.
    source->SetSoundData(nullptr, 0);
    source->release = 1;
    source = nullptr;
}

CAmbienceWave* CAmbienceTrack::PickWave() {
    // A lastIndex of -1 means the last draw was a silence, which takes silence out of this draw.
    const float silenceWeight = silence.max > 0.0f && silenceRandomness.value > 0.0f && lastIndex != -1
                                    ? silenceRandomness.value
                                    : 0.0f;
    // Example: two waves and the silence weigh 100 each and wave 0 played last. The total is 200;
    // r below 100 gives a silence, the rest gives wave 1.
    float total = silenceWeight;
    for (uint32_t i = 0; i < waves.count; ++i)
        if (int32_t(i) != lastIndex) total += waves.elements[i].randomness.value;
    const float lo = std::min(0.0f, total), hi = std::max(0.0f, total);
    const float r = lo + Draw() * (hi - lo);
    if (r < silenceWeight) {
        lastIndex = -1;
        return nullptr;
    }
    float accumulator = silenceWeight;
    for (uint32_t i = 0; i < waves.count; ++i) {
        if (int32_t(i) == lastIndex) continue;
        accumulator += waves.elements[i].randomness.value;
        // The small tolerance lets the last candidate win when rounding leaves the sum just below
        // r.
        if (accumulator + 0.001f >= r) {
            lastIndex = int32_t(i);
            return &waves.elements[i];
        }
    }
    // A lone wave that played last was skipped by the loop, so it is picked again here. With a
    // silence weight of 100 the total is also 100, so nearly every draw after that wave is a
    // silence; without a silence weight it repeats at once.
    if (waves.count == 1) {
        lastIndex = 0;
        return &waves.elements[0];
    }
    // With no wave to draw, the result counts as a silence.
    lastIndex = -1;
    return nullptr;
}

void CAmbienceTrack::Update(float ambienceVolume) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!source) return;
    source->muted = mute.value != 0;
    IAudioManagerServices* manager = AudioManagerServices();
    const float dt = manager ? manager->FrameStep() : 0.0f;
    if (silenceTimer > 0.0f) silenceTimer -= dt;
    // The outer test makes the stop happen once, in the frame where the countdown crosses zero.
    if (fadeOutDelay > 0.0f) {
        fadeOutDelay -= dt;
        if (fadeOutDelay <= 0.0f && source->State() != oxAudioPipeEntry::kStopped) source->Stop(fadeOutTime);
    }
    // Both conditions are needed: the source is also stopped during a silence and during the start
    // delay, when only the timer holds back the next draw.
    if (silenceTimer <= 0.0f && source->State() == oxAudioPipeEntry::kStopped) {
        CAmbienceWave* wave = PickWave();
        if (!wave) {
            // A silence of zero length leaves the timer at 0, so the next frame draws again.
            silenceTimer = RandomInRange(silence);
            return;
        }
        PlaceSource();
        // Decibels to linear gain: 0 gives 1, -6 gives about 0.5, -20 gives 0.1.
        gain = std::pow(10.0f, 0.05f * RandomInRange(volume));
        // Semitones to a frequency ratio: 12 gives 2, -12 gives 0.5, and the default of 1 gives
        // about 1.06.
        const float pitchFactor = std::exp2(RandomInRange(pitch) / 12.0f);
        // The sound goes in before the codec name, frame count and sample rate are read below,
        // since those describe the source's current sound.
        source->SetSoundData(wave->wave.soundData, wave->wave.soundBytes);
        // A wave no codec reads (its header torn, its format unknown) plays nothing: said once for the
        // track, which draws it again each frame it finds its source idle.
        if (wave->wave.soundData && source->codecName[0] == '\0' && unreadWave_ != wave) {
            unreadWave_ = wave;
            g_oxAudio.Error(
                "Ambience track: wave %016llx: no codec reads its %u bytes of data; it plays "
                "nothing\n",
                static_cast<unsigned long long>(wave->wave.id), wave->wave.soundBytes);
        }
        fadeOutTime = RandomInRange(fadeOut);
        if (fadeOutTime > 0.0f) {
            // The test on the rate avoids a division by zero; the length then counts as 0.
            const float seconds =
                source->sampleRate > 0 ? float(source->frameCount) / float(source->sampleRate) : 0.0f;
            const float d = seconds * pitchFactor;
            if (fadeOutTime > d) fadeOutTime = d;
            fadeOutDelay = d - fadeOutTime;
        }
        source->gain = gain * ambienceVolume;
        source->pitch = pitchFactor;
        source->loopCount = RandomPlayCount(*wave);
        source->Play(RandomInRange(fadeIn));
        return;
    }
    // The gain drawn for the wave holds until the next one, while the ambience's volume is
    // followed every frame.
    source->gain = gain * ambienceVolume;
}

void CAmbienceTrack::Start(oxAudioBuffer* ambienceBuffer) {
    // One past the last index matches no wave and is not -1, so the first draw leaves out neither
    // a wave nor the silence.
    lastIndex = int32_t(waves.count);
    CreateSource(waves.count > 0 ? waves.elements[0].wave.group : 0);
    silenceTimer = RandomInRange(startDelay);
    if (kind_ == 0 && source && ambienceBuffer) {
        // The pipeline put the source under its own mix buffer: a module has one parent, so it leaves that
        // one before it joins the ambience's.
        if (oxAudioModule* parent = source->Parent()) {
            // Each parent's child list is changed under that parent's own lock. The first lock is
            // let go before the second is taken, so the two are not held together.
            std::lock_guard<oxAudioMutexPC> guard(parent->lock);
            parent->RemoveChild(source);
        }
        std::lock_guard<oxAudioMutexPC> guard(ambienceBuffer->lock);
        ambienceBuffer->AddChild(source);
    }
}

void CAmbienceTrack::Stop(oxAudioBuffer* ambienceBuffer) {
    // The buffer must lose its child before the source is flagged for release, or it could still
    // point at a source the pipeline has freed.
    if (kind_ == 0 && source && ambienceBuffer) {
        std::lock_guard<oxAudioMutexPC> guard(ambienceBuffer->lock);
        ambienceBuffer->RemoveChild(source);
    }
    ReleaseSource();
}

namespace {

// Without an installed manager the track is still built, with a null pipeline.
oxAudioModule* TakePipeline(bool spatial, const char* name) {
    IAudioManagerServices* manager = AudioManagerServices();
    if (!manager) return nullptr;
    return spatial ? manager->GetSpatialPipeline(name) : manager->GetPipeline(name);
}

}  // namespace

CAmbienceTrackAmbiance::CAmbienceTrackAmbiance() : CAmbienceTrack(0, TakePipeline(false, "AMBIANCE")) {}

void CAmbienceTrackAmbiance::CreateSource(int32_t group) {
    IAudioManagerServices* manager = AudioManagerServices();
    source = manager ? manager->NewSource(pipeline_, group) : nullptr;
}

CAmbienceTrackSfx::CAmbienceTrackSfx() : CAmbienceTrack(1, TakePipeline(true, "AMBIANCE_SFX")) {}

void CAmbienceTrackSfx::CreateSource(int32_t group) {
    IAudioManagerServices* manager = AudioManagerServices();
    source = manager ? manager->NewSpatialSource(pipeline_, group) : nullptr;
}

void CAmbienceTrackSfx::PlaceSource() {
    auto* spatial = dynamic_cast<oxAudioSourceSpatial*>(source);
    const float d = RandomInRange(distance);
    // Subtracting half the maximum centres the default range on straight ahead: 0 to 360 becomes
    // -180 to 180 degrees. A draw of 90 becomes -90, which puts the wave at x = -d and z = 0.
    const float a = (RandomInRange(angle) - 0.5f * angle.max) * kDegreesToRadians;
    if (!spatial) return;
    oxAudioVector offset{d * std::sin(a), 0.0f, d * std::cos(a), 0.0f};
    // The offset is in the listener's frame so far. A source that does not follow the listener is
    // fixed in the world from where the listener is now, and stays there until the next wave.
    if (!isListenerRelative.value) {
        IAudioManagerServices* manager = AudioManagerServices();
        const oxAudioListener listener = manager ? manager->Listener() : oxAudioListener{};
        offset = ListenerToWorld(listener, offset);
    }
    oxAudioSetupSpatial& setup = spatial->gameSetup;
    setup.position = offset;
    setup.listenerRelative = isListenerRelative.value;
    const float factor = attenuationFactor.value;
    // Negative factors become 0, and 1 or more becomes 0.999, so the curve value stays below 1.
    setup.distanceCurve = factor < 0.0f ? 0.0f : factor >= 1.0f ? 0.999f : factor;
}

CAmbienceTrack* ReadAmbienceTrack(CResourceBank* owner, const oxXMBNode& item) {
    // The kind may be held in a child of "if" or be the node's own value; with neither it is 0.
    const oxXMBNode condition = item.GetChildByName("Specific").GetChildByName("if");
    const int32_t kind = condition.GetChildCount() > 0 ? int32_t(XmbReadFirstIntDefault(condition, 0))
                                                       : (condition.HasValue() ? condition.GetInt32() : 0);
    CAmbienceTrack* track = nullptr;
    if (kind == 0) {
        void* memory =
            ArenaAllocAligned(owner, sizeof(CAmbienceTrackAmbiance), alignof(CAmbienceTrackAmbiance));
        if (memory) track = new (memory) CAmbienceTrackAmbiance;
    } else if (kind == 1) {
        void* memory = ArenaAllocAligned(owner, sizeof(CAmbienceTrackSfx), alignof(CAmbienceTrackSfx));
        if (memory) track = new (memory) CAmbienceTrackSfx;
    }
    // Reading follows construction because the constructor is what links the properties into the
    // lists that Read walks.
    if (track) track->Read(owner, item);
    return track;
}

void DestroyAmbienceTrack(CAmbienceTrack* track) {
    if (!track) return;
    // Release has to run while the derived object is still whole; the virtual destructor then
    // gives back the pipeline reference.
    track->Release();
    track->~CAmbienceTrack();
}
