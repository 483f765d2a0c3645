/*
 * Turns burning boxes into looping spatial sounds. ReportFire measures a box against the listener
 * and adds its direction and gain to one sound of the preset, the one at the cursor. UpdatePass3
 * then moves what that sound gathered into its spatializer, starts or silences its source, and
 * steps the cursor. Both share the cursor, so a preset with several sounds serves them in turn,
 * one per pass. The gain comes from links, whose curves are sampled into tables when they resolve.
 */
#include "game/audio/fire/audio_fire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/audio/oxaudio.h"
#include "game/audio/audio_manager_services.h"
#include "game/objects/motions/curve.h"
#include "game/resources/banks/ray_box_exit.h"

CAudioFireManager g_AudioFireManager;

// ---- Links --------------------------------------------------------------------------------------------

void CAudioFireLink::Resolve(CResourceBank* context) {
    // The order matters: the base call resolves the curve property, curveRef takes its result, and
    // the table is sampled from curveRef.
    CAudioRecord::Resolve(context);
    curveRef.Assign(static_cast<CCurve*>(static_cast<CResource*>(curve.resolved)));
    BuildTable();
}

void CAudioFireLink::Unresolve() {
    CAudioRecord::Unresolve();
    curveRef.Reset();
    // Without a valid table Factor returns 1, so an unresolved link leaves the gain unchanged.
    tableValid = false;
}

void CAudioFireLink::BuildTable() {
    const auto* c = static_cast<const CCurve*>(curveRef.value);
    const CurvePointArray& keys = c ? c->curve.keys : CurvePointArray{};
    if (!c || keys.count == 0 || !keys.points) {
        tableValid = false;
        return;
    }
    // The first and last keys are taken as the ends of the range, so the keys must be in ascending
    // x.
    const float smallest = keys.points[0].x;
    const float largest = keys.points[keys.count - 1].x;
    for (int32_t i = 0; i < kSamples; ++i) {
        const float t = float(i) / float(kSamples - 1);
        float x;
        // The end samples take the key positions exactly, so rounding cannot move them off the
        // curve's range.
        if (t <= 0.0f)
            x = smallest;
        else if (t >= 1.0f || smallest == largest)
            x = largest;
        else
            x = smallest + (largest - smallest) * t;
        table[i] = {x, c->EvaluateAt(x)};
    }
    tableValid = true;
}

float CAudioFireLink::Factor(float v) const {
    if (!tableValid) return 1.0f;
    // Values outside the curve hold its end values. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    v = std::clamp(v, table[0].x, std::max(table[0].x, table[kSamples - 1].x));
    int32_t segment = 0;
    for (int32_t i = 0; i < kSamples - 1; ++i)
        if (table[i].x <= v && v <= table[i + 1].x) {
            segment = i;
            break;
        }
    const CurvePoint& a = table[segment];
    const CurvePoint& b = table[segment + 1];
    // Samples at the same x would divide by zero, so the left one is used. Otherwise the blend is
    // linear: between (2, 0) and (4, 1), v = 3 gives f = 0.5 and a factor of 0.5.
    const float f = b.x > a.x ? (v - a.x) / (b.x - a.x) : 0.0f;
    return (1.0f - f) * a.y + f * b.y;
}

// ---- Sounds -------------------------------------------------------------------------------------------

CAudioFireSound::CAudioFireSound() {
    // A failed allocation leaves a null pointer instead of throwing, so later code tests both
    // modules before using them.
    buffer = new (std::nothrow) oxAudioBuffer(1);
    spatializer = new (std::nothrow) oxAudioSpatializer;
    if (buffer && spatializer) {
        std::lock_guard<oxAudioMutexPC> guard(spatializer->lock);
        spatializer->AddChild(buffer);
    }
}

CAudioFireSound::~CAudioFireSound() {
    if (source) {
        // No pipeline is at hand here, so the spatializer leaves its parent directly and Silence
        // is called with null to skip that step.
        if (spatializer && spatializer->Parent()) {
            oxAudioModule* parent = spatializer->Parent();
            std::lock_guard<oxAudioMutexPC> guard(parent->lock);
            parent->RemoveChild(spatializer);
        }
        Silence(nullptr);
    }
    // The two modules are unlinked before either is deleted, so neither is left pointing at freed
    // memory.
    if (buffer && spatializer && buffer->Parent() == spatializer) {
        std::lock_guard<oxAudioMutexPC> guard(spatializer->lock);
        spatializer->RemoveChild(buffer);
    }
    delete buffer;
    delete spatializer;
}

bool CAudioFireSound::HasFallOff() const {
    // NaN stands for a distance that was not given.
    return !std::isnan(fallOffDistance.value);
}

void CAudioFireSound::AddFire(float quantities[3], float d, const oxAudioVector& local) {
    // Written as a negation so that a NaN distance is turned away too. As d is not negative, a
    // fall-off of zero or less also stops here, which keeps the division below valid.
    if (!(d < fallOffDistance.value)) return;
    // Nearness runs from 1 at the box to 0 at the fall-off distance: d = 5 with a fall-off of 20
    // gives 0.75.
    quantities[2] = std::min(1.0f, 1.0f - d / fallOffDistance.value);
    float playback[1] = {1.0f};
    for (uint32_t i = 0; i < links.count; ++i) {
        const CAudioFireLink& link = links.elements[i];
        if (!link.Applies()) continue;
        // Factors multiply, so links of 0.5 and 0.8 give a gain of 0.4, and with no link that
        // applies it stays 1.
        playback[link.playbackVariable.value] *= link.Factor(quantities[link.scenaricVariable.value]);
    }
    const float g = playback[0];
    AddDirection(&accumulator, local, g, 1.0f - g, 0);
    ++contributions;
}

// Needs a source. The spatializer leaves the pipeline first, then the source leaves the buffer,
// and only then is the source flagged, after which the pipeline may free it.
void CAudioFireSound::Silence(oxAudioModule* pipeline) {
    IAudioManagerServices* manager = AudioManagerServices();
    if (manager && pipeline) manager->DisconnectFromPipeline(pipeline, spatializer);
    if (buffer && source->Parent() == buffer) {
        std::lock_guard<oxAudioMutexPC> guard(buffer->lock);
        buffer->RemoveChild(source);
    }
    source->SetSoundData(nullptr, 0);
    source->release = 1;
    source = nullptr;
}

void CAudioFireSound::UpdateSound(oxAudioModule* pipeline) {
    // No fire reached this sound since its last turn, so its source is given up; a later fire
    // makes a new one.
    if (contributions == 0) {
        if (source) Silence(pipeline);
        return;
    }
    contributions = 0;
    if (spatializer) {
        // The lock keeps the map from being read half copied by code that holds the same lock.
        std::lock_guard<oxAudioMutexPC> guard(spatializer->lock);
        std::memcpy(spatializer->map.m, accumulator.map.m, sizeof(accumulator.map.m));
    }
    // Cleared after the copy, so the next turn starts from nothing and old fires do not add up.
    ClearMatrix(&accumulator);
    IAudioManagerServices* manager = AudioManagerServices();
    // The source is made on the first turn with a fire and kept while fires go on, so the loop
    // does not restart.
    if (!source && manager && buffer) {
        source = manager->NewSource(pipeline, wave.group);
        if (source) {
            source->SetSoundData(wave.soundData, wave.soundBytes);
            source->loopCount = -1;
            source->gain = 1.0f;
            source->Play(0.0f);
            {
                std::lock_guard<oxAudioMutexPC> guard(buffer->lock);
                buffer->AddChild(source);
            }
            // Connected last, once the source is playing and sits in the buffer.
            manager->ConnectToPipeline(pipeline, spatializer);
        }
    }
    if (source) {
        source->gain = 1.0f;
        source->muted = false;
    }
}

// ---- Presets ------------------------------------------------------------------------------------------

void CAudioFirePreset::Activate() {
    // A missing distance is only reported: the preset still registers and its other sounds play.
    for (uint32_t i = 0; i < sounds.count; ++i)
        if (!sounds.elements[i].HasFallOff())
            g_oxAudio.Error("Fire preset %s: sound %u has no \"FallOffDistance\" and stays silent\n", name,
                            i);
    g_AudioFireManager.Register(this);
}

void CAudioFirePreset::Deactivate() {
    g_AudioFireManager.Unregister(this);
}

// ---- The manager --------------------------------------------------------------------------------------

CAudioFireManager::CAudioFireManager() : CManagerInterface(kManagerId, "g_AudioFireManager", true) {}

void CAudioFireManager::Init() {
    // The test on pipeline_ keeps a second Init from taking another reference, as Term gives back
    // just one.
    if (IAudioManagerServices* manager = AudioManagerServices(); manager && !pipeline_)
        pipeline_ = manager->GetPipeline("SFX_FIRE");
    presets_.reserve(kReserved);
}

void CAudioFireManager::Term() {
    std::vector<CAudioFirePreset*>().swap(presets_);
    if (IAudioManagerServices* manager = AudioManagerServices(); manager && pipeline_)
        manager->ReleasePipeline(pipeline_);
    pipeline_ = nullptr;
}

void CAudioFireManager::UpdatePass3() {
    for (CAudioFirePreset* preset : presets_) {
        const int32_t n = int32_t(preset->sounds.count);
        if (n == 0) continue;
        // With three sounds, each is updated every third pass. The bound is tested first in case
        // the cursor lies past the end.
        if (preset->cursor < n) preset->sounds.elements[preset->cursor].UpdateSound(pipeline_);
        if (++preset->cursor >= n) preset->cursor = 0;
    }
}

void CAudioFireManager::Register(CAudioFirePreset* preset) {
    presets_.push_back(preset);
}

void CAudioFireManager::Unregister(CAudioFirePreset* preset) {
    // The last preset fills the gap, so the order of the list is not kept.
    auto it = std::find(presets_.begin(), presets_.end(), preset);
    if (it == presets_.end()) return;
    *it = presets_.back();
    presets_.pop_back();
}

namespace {

float Length4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

}  // namespace

void CAudioFireManager::ReportFire(const Mat44& box, CAudioFirePreset* preset) {
    if (!preset) return;
    float quantities[3] = {Length4(box.r[0]), Length4(box.r[1]), Length4(box.r[2])};
    // The sizes are copied because quantities is filled with other values further down.
    const float sx = quantities[0], sy = quantities[1], sz = quantities[2];
    // Boxes of almost no volume are ignored: 1 x 1 x 0.0005 is dropped. The negated test also
    // drops NaN.
    if (!(sx * sy * sz > 0.001f)) return;
    IAudioManagerServices* manager = AudioManagerServices();
    const oxAudioListener listener = manager ? manager->Listener() : oxAudioListener{};
    const Vec4 centre = box.r[3];
    Vec4 direction{centre.x - listener.position.x, centre.y - listener.position.y,
                   centre.z - listener.position.z, 0.0f};
    const float length = Length4(direction);
    // A listener exactly at the centre gives no direction, and normalising would divide by zero.
    if (!(length > 0.0f)) return;
    direction = {direction.x / length, direction.y / length, direction.z / length, 0.0f};
    const float extent = RayExitFromBoxCentre(box, direction);
    if (!(extent > 0.0f)) return;
    oxAudioSetupSpatial setup;
    setup.listener = listener;
    setup.position = {centre.x, centre.y, centre.z, 0.0f};
    setup.listenerRelative = 0;
    const oxAudioVector local = RelativePosition(setup);
    // Distance is counted from the box's surface, not its centre: 10 away with an extent of 2
    // gives 8, and inside the box it is 0.
    const float d =
        std::max(0.0f, std::sqrt(local.x * local.x + local.y * local.y + local.z * local.z) - extent);
    // These are the inputs a link can choose by index. A 4 x 2 x 3 box gives 12 and 2; the third
    // is a placeholder that AddFire replaces with the nearness.
    quantities[0] = sx * sz;
    quantities[1] = sy;
    quantities[2] = 1.0f;
    // The other sounds get this fire only if it is reported again in their turn. The bounds test
    // also covers a preset without sounds.
    if (preset->cursor >= 0 && preset->cursor < int32_t(preset->sounds.count))
        preset->sounds.elements[preset->cursor].AddFire(quantities, d, local);
}
