/*
 * Plays, moves and stops the effect instances of one spark. Load reads the ids, Resolve turns them
 * into effect pointers, and the Play methods hand a pointer, its frame and its handle to
 * PlayEffect. Ids, effects and handles are parallel arrays, so one slot number joins the three.
 * Release forgets the ids as well, so Load must run again before Resolve can find anything.
 */
#include "game/effects/arcs/arc_fx_set.h"

#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity_world.h"

namespace {

// The order must match the slots kBornGfx to kDest, since Load uses the slot number to choose the
// key.
constexpr const char* kKeys[CArcFxSet::kCount] = {"FxBornGfx", "FxBornSnd", "FxDeathGfx", "FxDeathSnd",
                                                  "FxLoopGfx", "FxLoopSnd", "FxDest"};

float Squared(float v) {
    return v * v;
}

}  // namespace

void CArcFxSet::Load(CResourceBank* owner, const oxXMBNode& node) {
    (void)owner;
    for (uint32_t i = 0; i < kCount; ++i) {
        const oxXMBNode child = node.GetChildByName(kKeys[i]);
        // A missing, empty or array child gives id 0, which Resolve turns into a null effect
        // without a lookup.
        ids[i] = child.HasValue() && !child.IsArray() ? child.GetUInt64() : 0;
        effects[i] = nullptr;
    }
    // Squaring drops the sign: both 3 and -3 are stored as 9.
    FilterBorn = Squared(XmbReadFloat(node, "FilterBorn", 1.0f));
    FilterDeath = Squared(XmbReadFloat(node, "FilterDeath", 1.0f));
    FilterLoop = Squared(XmbReadFloat(node, "FilterLoop", 0.0f));
    FilterDest = Squared(XmbReadFloat(node, "FilterDest", 0.0f));
}

void CArcFxSet::Resolve(CResourceBank* bank) {
    for (uint32_t i = 0; i < kCount; ++i)
        effects[i] = ids[i] ? EntityWorld().FindFxResource(bank, ids[i]) : nullptr;
}

void CArcFxSet::Release() {
    for (uint32_t i = 0; i < kCount; ++i) {
        if (handles[i].IsValid()) {
            // Finish comes first because it needs the handle that Release gives up.
            handles[i].Finish();
            handles[i].Release();
        }
        ids[i] = 0;
        effects[i] = nullptr;
    }
}

void CArcFxSet::FadeOutAll() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (uint32_t i = 0; i < kCount; ++i)
        if (Running(i)) handles[i].StopWithFade();
}

// The effect is needed only to create an instance. With a null effect, a handle that already holds
// one is still restarted or moved.
void CArcFxSet::PlayEffect(const Vec4& point, const CFxResource* effect, Mat44& frame, oxFxHandle& handle) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Each step sees what the one before it left: a new instance is placed at once, and so is one that
    // played again.
    if (!handle.IsValid() && effect && FxManager()) FxManager()->CreateInstance(*effect, handle);
    if (!handle.IsValid()) return;
    if (!handle.IsActive() || handle.IsFading()) handle.Start(0.0f);
    // If Start did not take, the frame is left as it was.
    if (!handle.IsActive() || handle.IsFading()) return;
    // Only the position row is replaced, so the axes the entity put in the frame stay.
    frame.r[3] = {point.x, point.y, point.z, 1.0f};
    float values[16];
    std::memcpy(values, &frame, sizeof(values));
    handle.SetWorldMatrix(values);
}

void CArcFxSet::PlayBorn(const Vec4& point, bool soundAllowed) {
    PlayEffect(point, effects[kBornGfx], bornFrame, handles[kBornGfx]);
    if (soundAllowed && effects[kBornSnd]) PlayEffect(point, effects[kBornSnd], bornFrame, handles[kBornSnd]);
}

void CArcFxSet::PlayDeath(const Vec4& point, bool soundAllowed) {
    PlayEffect(point, effects[kDeathGfx], deathFrame, handles[kDeathGfx]);
    if (soundAllowed && effects[kDeathSnd])
        PlayEffect(point, effects[kDeathSnd], deathFrame, handles[kDeathSnd]);
}

void CArcFxSet::PlayLoop(const Vec4& point, bool soundAllowed) {
    PlayEffect(point, effects[kLoopGfx], loopFrame, handles[kLoopGfx]);
    if (!soundAllowed) {
        FadeOutLoop();
        return;
    }
    if (effects[kLoopSnd]) PlayEffect(point, effects[kLoopSnd], loopFrame, handles[kLoopSnd]);
}

void CArcFxSet::FadeOutLoop() {
    if (Running(kLoopGfx)) handles[kLoopGfx].StopWithFade();
    if (Running(kLoopSnd)) handles[kLoopSnd].StopWithFade();
}

void CArcFxSet::StopAll() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (uint32_t i = 0; i < kCount; ++i)
        if (Running(i)) handles[i].Finish();
    bornFrame = deathFrame = loopFrame = destFrame = kMat44Identity;
}

void CArcFxSet::GetSoundsPlaying(bool& born, bool& death, bool& loop) const {
    born = Running(kBornSnd);
    death = Running(kDeathSnd);
    loop = Running(kLoopSnd);
}
