/*
 * Turns the listener's place in the zones into a blend, a fade and a level for the tracks. Init
 * links the input buffer to the spatializer, takes the pipeline and registers; Update then picks
 * weights from the zones or from forcing, moves the four-state fade, and starts or stops the
 * tracks as the state leaves or reaches silence. The weights travel through the spatializer's
 * matrix, while volume and fade go to the tracks as one level. Term undoes Init, and the bank
 * table at the end builds the objects in the bank's arena.
 */
#include "game/audio/ambience/ambience.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

#include "engine/platform/contract.h"
#include "game/audio/ambience/ambience_manager.h"
#include "game/audio/ambience/ambience_track.h"
#include "game/audio/audio_manager_services.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_levels.h"
#include "game/audio/manager/audio_manager.h"
#include "game/objects/motions/curve.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/zones/zone.h"

namespace {

Vec4 AmbienceToLocal(const Vec4& p, const Mat44& m) {
    // With w at 1 the matrix's translation applies, whatever w the caller passed.
    Vec4 point = p;
    point.w = 1.0f;
    return Vec4MulMat44(point, m);
}

// The world point of a volume's local point: its world-to-local matrix inverted (identity when singular).
Vec4 AmbienceToWorld(const Vec4& local, const Mat44& matrixInv) {
    Mat44 toWorld = kMat44Identity;
    if (!Mat44Inverse(matrixInv, toWorld)) toWorld = kMat44Identity;
    return AmbienceToLocal(local, toWorld);
}

float AmbienceDistance(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// ---- Tracks ---------------------------------------------------------------------------------------------

void CAudioPropTrackList::Read(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode array = node.GetChildByName(key);
    if (!array.IsArray()) return;
    // Comes after the array check, so a node without a track array leaves the present tracks
    // alone.
    Release();
    const int32_t count = array.GetArraySize();
    // A negative count would become a huge size_t without the clamp.
    pairs.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        CAmbienceTrack* track = ReadAmbienceTrack(owner, array.GetArrayItem(i));
        // Elements that give no track are skipped, so an index in pairs may differ from the index
        // in the array.
        if (track) pairs.push_back({track->Kind(), track});
    }
}

void CAudioPropTrackList::Release() {
    for (size_t i = pairs.size(); i-- > 0;)
        DestroyAmbienceTrack(pairs[i].track);
    // Emptied so that a second Release, such as the destructor's, finds nothing to destroy twice.
    pairs.clear();
}

void CAudioPropTrackList::Resolve(CResourceBank* context) {
    for (Pair& pair : pairs)
        pair.track->Resolve(context);
}

void CAudioPropTrackList::Unresolve() {
    for (Pair& pair : pairs)
        pair.track->Unresolve();
}

void CAudioPropTrackList::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (size_t i = pairs.size(); i-- > 0;)
        pairs[i].track->Reset();
}

// ---- The ambience ---------------------------------------------------------------------------------------

CAudioAmbience::CAudioAmbience() {
    spatializer_.SetName("Spatializer");
    // With all gains at zero the router passes nothing until Update writes its first matrix.
    for (auto& row : spatializer_.map.m)
        std::fill(std::begin(row), std::end(row), 0.0f);
}

CAudioAmbience::~CAudioAmbience() {
    // Term asserts the main thread, so an ambience still initialised must be destroyed there.
    if (initialised_) Term();
}

void CAudioAmbience::Load(CResourceBank* owner, const oxXMBNode& node) {
    CAudioResource::Load(owner, node);
}

void CAudioAmbience::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (initialised_) return;
    {
        std::lock_guard<oxAudioMutexPC> guard(spatializer_.lock);
        spatializer_.AddChild(&inputBuffer_);
    }
    pipeline = g_AudioManager.AcquireStereoPipeline("AMBIANCE");
    // Registered after the buffer is linked and the pipeline is taken, so the manager gets an
    // ambience whose chain is ready.
    g_AudioAmbienceManager.Register(this);
    initialised_ = true;
}

void CAudioAmbience::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!initialised_) return;
    // Must come before the pipeline is released: stopping the tracks also takes the spatializer
    // out of the pipeline's module.
    Reset();
    g_AudioAmbienceManager.Unregister(this);
    {
        std::lock_guard<oxAudioMutexPC> guard(spatializer_.lock);
        spatializer_.RemoveChild(&inputBuffer_);
    }
    g_AudioManager.ReleasePipeline(pipeline);
    pipeline = nullptr;
    initialised_ = false;
}

void CAudioAmbience::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    ResetProperties();
    forced = false;
    if (state != kSilent) StopTracks();
    zones_.clear();
    // fadeTimer needs no clearing, because leaving silence sets it anew.
    state = kSilent;
}

// Pairs are not counted: one added twice is gone after a single RemoveZone.
void CAudioAmbience::AddZone(const CZone* outer, const CZone* inner) {
    for (size_t i = zones_.size(); i-- > 0;)
        if (zones_[i].first == outer && zones_[i].second == inner) return;
    zones_.emplace_back(outer, inner);
}

void CAudioAmbience::RemoveZone(const CZone* outer, const CZone* inner) {
    for (size_t i = zones_.size(); i-- > 0;)
        if (zones_[i].first == outer && zones_[i].second == inner) {
            zones_[i] = zones_.back();
            zones_.pop_back();
            return;
        }
}

// Rows are outputs and columns are inputs. Only four entries are written here; Update clears the
// other four of the 4 by 2 block.
void CAudioAmbience::SetWeights(float front, float rear) {
    templateMatrix[0][0] = front;
    templateMatrix[1][0] = front;
    templateMatrix[2][1] = rear;
    templateMatrix[3][1] = rear;
}

// The blend runs from 0 at the outer box's face to 1 at the inner box. Take centred boxes 20 and
// 10 wide with ample room on the other axes and a listener at x = 8: the nearest inner point is x
// = 5, so toInner is 3, toOuter is 10 - 8 = 2 and farDistance is 5. Update then gets 1 - 3 / 5 =
// 0.4.
void CAudioAmbience::SetupFromShape(Setup& setup, const ZoneVolume& outer, const ZoneVolume& inner,
                                    const Vec4& listener) {
    const Vec4 q = AmbienceToLocal(listener, inner.matrixInv);
    // The local origin stands as the nearest point when the inner volume is not a box.
    Vec4 nearest = {0, 0, 0, 1};
    if (inner.IsBox()) {
        nearest.x = std::clamp(q.x, -inner.width * 0.5f, inner.width * 0.5f);
        nearest.y = std::clamp(q.y, -inner.height * 0.5f, inner.height * 0.5f);
        nearest.z = std::clamp(q.z, -inner.length * 0.5f, inner.length * 0.5f);
    }
    setup.centre = AmbienceToWorld(nearest, inner.matrixInv);
    const float toInner = AmbienceDistance(listener, setup.centre);
    // The listener is inside the outer volume: its depth there is the distance to the nearest face.
    const Vec4 o = AmbienceToLocal(listener, outer.matrixInv);
    float toOuter = 0.0f;
    if (outer.IsBox())
        toOuter = std::max(
            0.0f, std::min({outer.width * 0.5f - std::fabs(o.x), outer.height * 0.5f - std::fabs(o.y),
                            outer.length * 0.5f - std::fabs(o.z)}));
    setup.nearDistance = 0.0f;
    setup.farDistance = toInner + toOuter;
}

void CAudioAmbience::SetupFromBox(Setup& setup, const ZoneVolume& outer, const ZoneVolume& inner) {
    setup.centre = AmbienceToWorld({0, 0, 0, 1}, inner.matrixInv);
    // With radii 4 and 10 and a listener 7 from the centre, Update gets 1 - (7 - 4) / 6 = 0.5.
    setup.nearDistance = inner.radius;
    setup.farDistance = outer.radius;
}

void CAudioAmbience::Update(const oxAudioListener& listener) {
    ZORVA_ASSERT_MAIN_THREAD();
    const Vec4 L = {listener.position.x, listener.position.y, listener.position.z, 1.0f};
    // Starts at full each frame; the fade cases below lower it, and steady playing leaves it at 1.
    fadeGain = 1.0f;
    bool active = false;
    // Forcing wins over the zones, which are not looked at, and sends everything to the front
    // pair.
    if (forced) {
        blend = 1.0f;
        SetWeights(1.0f, 0.0f);
        active = true;
    } else if (zones_.empty()) {
        // With a fade time set, the last blend and weights stay, so the fade-out keeps its front
        // and rear balance after the last zone is removed.
        if (fadeTime.value == 0.0f) {
            blend = 0.0f;
            SetWeights(0.0f, 0.0f);
        }
    } else {
        blend = 0.0f;
        SetWeights(0.0f, 0.0f);
        Setup setup;
        const auto* curve = static_cast<const CCurve*>(static_cast<CResource*>(distanceAttenuation.resolved));
        for (const auto& [outer, inner] : zones_) {
            if (!outer || !inner || !outer->IsActive()) continue;
            // The zone's bounding sphere, compared in squares to save a root, and then its
            // bounding box rule out distant zones before the volumes are tested one by one.
            const float dx = L.x - outer->sphereCentre.x, dy = L.y - outer->sphereCentre.y,
                        dz = L.z - outer->sphereCentre.z;
            if (dx * dx + dy * dy + dz * dz > outer->sphereRadius * outer->sphereRadius) continue;
            if (L.x < outer->boxMin.x || L.x > outer->boxMax.x || L.y < outer->boxMin.y ||
                L.y > outer->boxMax.y || L.z < outer->boxMin.z || L.z > outer->boxMax.z)
                continue;
            // Volume k of the outer zone goes with volume k of the inner one.
            const uint32_t count = std::min(outer->inclusiveCount, inner->inclusiveCount);
            // Volumes beyond the shorter list have no partner and are ignored.
            for (uint32_t k = 0; k < count; ++k) {
                const ZoneVolume& o = outer->inclusive[k];
                const ZoneVolume& in = inner->inclusive[k];
                if (!o.ContainsPoint(L)) continue;
                if (o.IsBox())
                    SetupFromShape(setup, o, in, L);
                else if (o.IsSphere())
                    SetupFromBox(setup, o, in);
                const float d = AmbienceDistance(L, setup.centre);
                const float span = setup.farDistance - setup.nearDistance;
                // A listener nearer than nearDistance gives more than 1, which the clamp below
                // cuts. Without a span there is nothing to divide by, so the blend becomes a step
                // at nearDistance.
                float b = span > 0.0f ? 1.0f - (d - setup.nearDistance) / span
                                      : (d <= setup.nearDistance ? 1.0f : 0.0f);
                b = std::clamp(b, 0.0f, 1.0f);
                // The curve reshapes the blend within 0 to 1; without one it stays linear.
                if (curve) b = curve->EvaluateAt(b);
                blend = std::max(blend, b);
                SetWeights(b, 1.0f - b);
                // Being inside an outer volume is enough, even at blend 0.
                active = true;
                // Ends the search in this zone pair only; the remaining pairs are still evaluated.
                if (in.ContainsPoint(L)) break;
            }
        }
    }

    IAudioManagerServices* services = AudioManagerServices();
    // Without the services no time passes, so a running fade holds where it is.
    const float dt = services ? services->FrameStep() : 0.0f;
    const float F = fadeTime.value;
    const int32_t old = state;
    float& T = fadeTimer;
    float& G = fadeGain;
    if (active) {
        if ((state == kSilent || state == kFadingOut) && F > 0.0f) {
            // T is the time left in the fade. Turning a fade-out round mirrors it so that the gain
            // does not jump: with F = 4 and T = 1 the fade-out gain is 0.25, and the new T = 3
            // gives (4 - 3) / 4 = 0.25 again. From silence the full time is left and the gain
            // starts at 0.
            T = state == kSilent ? F : F - T;
            state = kFadingIn;
            G = (F - T) / F * G;
        } else if (state == kSilent || state == kFadingOut) {
            T = 0.0f;
            state = kPlaying;
        } else if (state == kFadingIn) {
            T -= dt;
            if (T <= 0.0f) {
                T = 0.0f;
                state = kPlaying;
            } else {
                G = (F - T) / F * G;
            }
        }
    } else {
        if ((state == kPlaying || state == kFadingIn) && F > 0.0f) {
            // The same mirror the other way: a fade-in with 1 of 4 seconds left stands at 0.75,
            // and T = 3 gives 1 - 1 / 4 = 0.75.
            T = state == kPlaying ? F : F - T;
            state = kFadingOut;
            G = (1.0f - (F - T) / F) * G;
        } else if (state == kPlaying || state == kFadingIn) {
            G = 0.0f;
            T = 0.0f;
            state = kSilent;
        } else if (state == kFadingOut) {
            T -= dt;
            if (T <= 0.0f)
                state = kSilent;
            else
                G = (1.0f - (F - T) / F) * G;
        } else {
            G = 0.0f;
        }
    }

    // Comes before the early return, so the tracks stop in the same frame that reaches silence.
    if (state == kSilent && old != kSilent) StopTracks();
    if (state == kSilent) return;
    // Only leaving silence starts the tracks; a fade-out turned back finds them still running.
    if (old == kSilent) StartTracks();
    // Keeps input 0 out of the rear pair and input 1 out of the front pair.
    templateMatrix[0][1] = templateMatrix[1][1] = templateMatrix[2][0] = templateMatrix[3][0] = 0.0f;
    {
        // The whole matrix is copied under the lock, so another holder of it does not meet a
        // half-written one.
        std::lock_guard<oxAudioMutexPC> guard(spatializer_.lock);
        for (int o = 0; o < 8; ++o)
            for (int i = 0; i < 8; ++i)
                spatializer_.map.m[o][i] = templateMatrix[o][i];
    }
    // At 0 dB, a volumeScale of 0.5 and a fade of 0.5 the level is 0.25. The zone blend is not in
    // it: that acts through the matrix.
    const float level = DecibelsToGain(volume.value) * volumeScale * G;
    for (CAudioPropTrackList::Pair& pair : tracks.pairs)
        pair.track->Update(level);
}

void CAudioAmbience::StartTracks() {
    for (CAudioPropTrackList::Pair& pair : tracks.pairs)
        pair.track->Start(pair.flag == 0 ? &inputBuffer_ : nullptr);
    // Without a pipeline the tracks still start, but the spatializer stays unattached.
    if (oxAudioModule* mix = pipeline ? pipeline->GetPipeline() : nullptr) {
        std::lock_guard<oxAudioMutexPC> guard(mix->lock);
        // The parent check keeps the spatializer from being added twice.
        if (!spatializer_.Parent()) mix->AddChild(&spatializer_);
    }
}

void CAudioAmbience::StopTracks() {
    // Gets the same buffer, or null, that the track was given at its start.
    for (CAudioPropTrackList::Pair& pair : tracks.pairs)
        pair.track->Stop(pair.flag == 0 ? &inputBuffer_ : nullptr);
    // Detaches from the module that really holds the spatializer, so nothing is done if it was
    // never attached.
    if (oxAudioModule* mix = spatializer_.Parent()) {
        std::lock_guard<oxAudioMutexPC> guard(mix->lock);
        mix->RemoveChild(&spatializer_);
    }
}

// ---- The bank type --------------------------------------------------------------------------------------

namespace {

class CAudioAmbienceTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* memory = ArenaAllocAligned(bank, sizeof(CAudioAmbience), alignof(CAudioAmbience));
        // Built in place in the bank's memory; a failed arena allocation gives null instead of an
        // object.
        return memory ? new (memory) CAudioAmbience : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeAmbienceTable(const char* name) {
    return std::make_unique<CAudioAmbienceTable>(name);
}

}  // namespace

void InstallAudioAmbienceBankType() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("AudioAmbience", MakeAmbienceTable);
}

void RemoveAudioAmbienceBankType() {
    // Puts a null maker under the name used at installation, so the two names must stay the same.
    RegisterTypeTableMaker("AudioAmbience", nullptr);
}
