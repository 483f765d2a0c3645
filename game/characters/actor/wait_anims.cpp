/*
 * Plays idle animations on an actor's layer 0 between spells of a stand animation. Create builds
 * the set from XMB data in the bank's arena, Prepare orders the ranges and sums the weights that
 * weighted choice draws against, and Restart goes back to entry 0 and draws the first pause.
 * Update then runs per frame: it counts down the pause while nothing or the stand animation is
 * requested, and counts finished loops while another animation is. PlayNext starts the entry at
 * index and at once picks its successor, so between calls index names the entry still to come.
 */
#include "game/characters/actor/wait_anims.h"

#include <new>
#include <utility>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

// rand() x (n + 0.999999) / 32767 in single precision: the constant is the float nearest to 0.999999.
constexpr float kAlmostOne = 0.999999f;

// Null when there is no actor, no animation driver, or a driver that is not a CAnimPlayer; speed
// changes then do nothing.
CAnimPlayer* OwnerPlayer(const CActorBehavior& behavior) {
    CActorEntity* actor = behavior.OwnerActor();
    return actor && actor->animation && actor->animation->kind == kAnimPlayer
               ? dynamic_cast<CAnimPlayer*>(actor->animation)
               : nullptr;
}

void SetOwnerSpeed(const CActorBehavior& behavior, float speed) {
    if (CAnimPlayer* player = OwnerPlayer(behavior)) player->speedFactor = speed;
}

// The id requested on layer 0; "none" (-1) and 0 both mean nothing is requested.
int64_t RequestedOnLayer0(const CActorAnimDriver& driver) {
    return static_cast<int64_t>(driver.LayerAnimId(0));
}

}  // namespace

// Both ends can be drawn: for 2 to 4, a draw of 0 gives 2 and 32767 gives 4. Reversed bounds are
// swapped.
float WaitAnimRandom(float lo, float hi) {
    if (hi < lo) std::swap(lo, hi);
    const float r = static_cast<float>(Rand15()) / 32767.0f;
    return lo + r * (hi - lo);
}

// Widens without sign extension, so a key of -2 becomes 4294967294; only -1 stays negative, as the
// mark for no animation.
int64_t WaitAnimId(int32_t key) {
    return key == -1 ? -1 : static_cast<int64_t>(static_cast<uint32_t>(key));
}

void CWaitAnim::Read(const oxXMBNode& node) {
    waitMin = XmbReadFloat(node, "RandomDurationToWaitMin", 1.0f);
    waitMax = XmbReadFloat(node, "RandomDurationToWaitMax", 1.0f);
    anim = WaitAnimId(XmbReadInt(node, "IdAnim", -1));
    speedMin = XmbReadFloat(node, "RandomSpeedMin", 1.0f);
    speedMax = XmbReadFloat(node, "RandomSpeedMax", 1.0f);
    times = XmbReadInt(node, "NumberOfTimes", 1);
    weight = XmbReadFloat(node, "RandomWeight", 1.0f);
}

CWaitAnims* CWaitAnims::Create(CResourceBank* bank, const oxXMBNode& waitingAnimations) {
    if (waitingAnimations.GetArraySize() < 1) return nullptr;
    void* memory = ArenaAllocAligned(bank, sizeof(CWaitAnims), alignof(CWaitAnims));
    CWaitAnims* set = memory ? new (memory) CWaitAnims() : nullptr;
    // Read fails only when the entry array gets no memory. The set was built by placement new, so
    // its destructor is called by hand and nothing is deleted.
    if (!set || !set->Read(bank, waitingAnimations.GetArrayItem(0))) {
        ObjectLog().Error("Waiting animations: no bank memory for the set\n");
        if (set) set->~CWaitAnims();
        return nullptr;
    }
    return set;
}

bool CWaitAnims::Read(CResourceBank* bank, const oxXMBNode& node) {
    standAnim = WaitAnimId(XmbReadInt(node, "IdAnimStand", -1));
    const oxXMBNode flagNode = node.GetChildByName("WaitAnmFlags");
    flags = flagNode.GetArraySize() > 0 ? static_cast<uint32_t>(flagNode.GetArrayItem(0).GetInt32()) : 0u;
    playType = XmbReadInt(node, "PlayType", kInOrder);
    const oxXMBNode list = node.GetChildByName("WaitAnmList");
    const int32_t n = list.GetArraySize();
    // An empty list is a success; the playing methods return early while count is 0.
    if (n <= 0) return true;
    void* memory = ArenaAllocAligned(bank, sizeof(CWaitAnim) * static_cast<size_t>(n), alignof(CWaitAnim));
    if (!memory) return false;
    entries = static_cast<CWaitAnim*>(memory);
    for (int32_t i = 0; i < n; ++i) {
        new (&entries[i]) CWaitAnim();
        entries[i].Read(list.GetArrayItem(i));
    }
    // Set after the loop, so count never covers an entry that is not yet constructed.
    capacity = count = n;
    return true;
}

void CWaitAnims::Clear() {
    entries = nullptr;
    capacity = count = 0;
}

void CWaitAnims::Prepare() {
    weightSum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        CWaitAnim& e = entries[i];
        // A reversed range collapses to its maximum: 5 to 2 becomes 2 to 2.
        if (e.waitMax < e.waitMin) e.waitMin = e.waitMax;
        if (e.speedMax < e.speedMin) e.speedMin = e.speedMax;
        weightSum += e.weight;
    }
}

void CWaitAnims::Restart() {
    index = 0;
    if (count <= 0) {
        pause = 0.0f;
        repeats = 0;
        return;
    }
    pause = WaitAnimRandom(entries[0].waitMin, entries[0].waitMax);
    repeats = entries[0].times;
    for (int32_t i = 0; i < count; ++i)
        entries[i].played = 0;
}

void CWaitAnims::PlayNext(CActorBehavior& behavior) {
    if (count <= 0 || index < 0 || index >= count) return;
    CWaitAnim& e = entries[index];
    lastSpeed = WaitAnimRandom(e.speedMin, e.speedMax);
    SetOwnerSpeed(behavior, lastSpeed);
    behavior.PlayAnimById(e.anim, -1);
    ObjectLog().Message("Waiting animation %lld (speed %.2f)\n", static_cast<long long>(e.anim),
                        static_cast<double>(lastSpeed));
    // Must be marked before ChooseNext, or the play-once mode could pick this entry again in the
    // same round.
    e.played = 1;
    pause = WaitAnimRandom(e.waitMin, e.waitMax);
    repeats = e.times;
    ChooseNext();
}

void CWaitAnims::ChooseNext() {
    switch (playType) {
        case kInOrder:
            index = index + 1 >= count ? 0 : index + 1;
            break;
        case kRandomOnce: {
            int32_t left = 0;
            for (int32_t i = 0; i < count; ++i)
                if (!entries[i].played) ++left;
            // Once all are played, Restart clears the marks and sets index to 0, so every later
            // round opens with entry 0.
            if (left == 0) {
                Restart();
                return;
            }
            // With 3 left, a draw of 8191 gives 0, 16384 gives 2 and 32767 gives 3.
            int32_t k = static_cast<int32_t>(static_cast<float>(Rand15()) *
                                             (static_cast<float>(left) + kAlmostOne) / 32767.0f);
            if (k < 1) k = 1;  // a k of 0 counts as the first
            // With 32 left, the sum rounds to 33 in single precision, so a draw of 32767 would
            // give 33.
            if (k > left) k = left;
            for (int32_t i = 0; i < count; ++i) {
                if (entries[i].played) continue;
                // k counts unplayed entries only: if just entry 0 is played, k = 2 lands on index
                // 2.
                if (--k == 0) {
                    index = i;
                    break;
                }
            }
            break;
        }
        case kRandomByWeight: {
            if (count <= 0) break;
            // Weights 1, 2, 1 sum to 4; a draw of 2.5 falls to 1.5, then -0.5, and picks index 1.
            // Played marks are ignored, so an entry may follow itself.
            float x = WaitAnimRandom(0.0f, weightSum);
            // A draw of the full sum can stay above 0 by rounding: the last entry takes it.
            int32_t chosen = count - 1;
            for (int32_t i = 0; i < count; ++i) {
                x -= entries[i].weight;
                if (x <= 0.0f) {
                    chosen = i;
                    break;
                }
            }
            index = chosen;
            break;
        }
        default:
            // An unknown play type leaves index alone, so the same entry repeats.
            break;
    }
}

void CWaitAnims::Update(CActorBehavior& behavior, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorAnimDriver* driver = behavior.OwnerDriver();
    if (count <= 0 || !driver) return;
    const int64_t requested = RequestedOnLayer0(*driver);
    // Whatever else is requested on layer 0 counts as a waiting animation, whoever started it.
    if (requested != 0 && requested != -1 && requested != standAnim) {
        if (driver->IsLayerFinishing(0, 0.0f)) {
            --repeats;
            // With 2 times, the first finish leaves 1 and the second ends it; 0 or less ends at
            // the first finish, like 1.
            if (repeats <= 0) {
                // index has already moved on, so this reads the coming entry: a waitMax of 0 means
                // it follows without a stand in between.
                const bool next = index >= 0 && index < count && entries[index].waitMax == 0.0f;
                if (next || standAnim == -1)
                    PlayNext(behavior);
                else
                    PlayStand(behavior);
            }
        }
    } else {
        pause -= dt;
        // With kWaitForStandEnd set, the pause may run below 0 until the stand animation finishes.
        const bool standDone = !(flags & kWaitForStandEnd) || driver->IsLayerFinishing(0, 0.0f);
        if (pause <= 0.0f && standDone) PlayNext(behavior);
    }
    if (observer) observer->OnWaitAnimFrame(behavior.GetLayerRequestedAnimId());
}

void CWaitAnims::PlayStand(CActorBehavior& behavior) {
    if (count <= 0 || !behavior.OwnerDriver()) return;
    // Undoes the random speed PlayNext gave the player, so the stand animation is requested at
    // normal speed.
    SetOwnerSpeed(behavior, 1.0f);
    behavior.PlayAnimById(standAnim, -1);
}

// Uses the same test as Update, so it is also true for an animation that is not in the set.
bool CWaitAnims::IsWaitAnimPlaying(const CActorBehavior& behavior) const {
    const CActorAnimDriver* driver = behavior.OwnerDriver();
    if (count <= 0 || !driver) return false;
    const int64_t requested = RequestedOnLayer0(*driver);
    return requested != 0 && requested != -1 && requested != standAnim;
}

// Unlike PlayStand, this works for an empty set too and leaves the requested animation as it is.
void CWaitAnims::ResetSpeed(CActorBehavior& behavior) {
    if (behavior.OwnerDriver()) SetOwnerSpeed(behavior, 1.0f);
}
