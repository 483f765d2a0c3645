// The hero's script controls (context animation, forced turn, forced grip, walking speeds), his hand
// queries and his death wait.
#include "game/hero/entity/hero_controls.h"

#include <algorithm>
#include <cmath>

#include "game/characters/animation/player/anim_player.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/anim_path.h"

namespace {

// Null until registered; ForceGrip then still stores the grip point and facing but starts no grip.
ForcedGripHandler s_gripHandler = nullptr;
HeroDeathHandler s_deathHandler = nullptr;

// Twice the end margin, so the clamp in ForceGrip has a valid range: at 0.8 the lower and upper
// bounds meet at 0.4.
constexpr float kGripMinLength = 0.8f;
constexpr float kGripEndMargin = 0.4f;
constexpr float kGripNeighbour = 0.1f;  // the distance of the two samples that give the ledge direction
constexpr float kGripProbeDrop = 2.2f;
constexpr float kFacingEpsilon = 0.001f;
constexpr int32_t kStateNoGrip = 5;

bool RunsKindOf(const CBehavior* b, const char* code) {
    return b && b->classDesc && b->classDesc->IsKindOf(MakeClassCode(code));
}

bool InState(const CBehavior* b, const char* code, int32_t state) {
    return RunsKindOf(b, code) && b->state == state;
}

bool HasCharacterController(const VoskarEntity& hero) {
    return hero.body && hero.body->IsType(kPhysKindCharacter);
}

Vec4 Horizontal(const Vec4& v) {
    return {v.x, 0.0f, v.z, 0.0f};
}

float LengthXZ(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// Moves the blend toward the target by at most the step.
void StepToward(float& blend, float target, float step) {
    // Never overshoots: 0.5 towards 1 with step 0.2 gives 0.7, and 0.95 gives 1. A blend already
    // at the target stays there.
    if (blend < target)
        blend = std::min(target, blend + step);
    else
        blend = std::max(target, blend - step);
}

// The target the handling input asks for: 1 for a positive value, 0 for a negative one, the blend as it
// is for none.
float HandleTarget(float value, float blend) {
    if (value > 0.0f) return 1.0f;
    if (value < 0.0f) return 0.0f;
    return blend;
}

}  // namespace

CMsgClassInfo CMsgCameraMode::s_ClassInfo = {
    .code = MakeClassCode("MACH"),
    .targetBehaviorClass = &CHeroLayerBehavior::s_ClassDesc,
};

int32_t CMsgCameraMode::EntityThunk(CEntity&, CEntity*, CMsg&) {
    return 0;
}

int32_t CMsgCameraMode::BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) {
    // The interface is separate from the behaviour base, so it is found by a runtime cast; a layer
    // behaviour that lacks it answers 0.
    auto* handler = dynamic_cast<IHeroCameraModeHandler*>(&receiver);
    const auto& mode = static_cast<CMsgCameraMode&>(message);
    return handler ? handler->OnMsgCameraMode(sender, mode.mode, mode.value) : 0;
}

void SetForcedGripHandler(ForcedGripHandler handler) {
    s_gripHandler = handler;
}

void SetHeroDeathHandler(HeroDeathHandler handler) {
    s_deathHandler = handler;
}

// ---- Context animation, forced turn, forced grip -------------------------------------------------------

void VoskarEntity::PlayContextLayerAnim(float duration) {
    if (!GetMainBehavior()) return;
    contextAnimDuration = duration;
    CAnimPlayer* player = Player();
    // The flag, not the duration, tells whether the animation runs. While it runs, a non-zero
    // duration just replaces the stored one and the layer is not restarted; zero stops it.
    if (heroFlags & kHeroContextAnim) {
        if (duration != 0.0f) return;
        contextAnimTime = 0.0f;
        heroFlags &= ~kHeroContextAnim;
        if (player) {
            player->QueueLayerRequest("$Context", ~0u, ~0u);
            player->ApplyLayerRequest(0);
        }
        ObjectLog().Message("Hero: context animation stops\n");
        return;
    }
    // Sent to the hero himself before the flag is set, and just on a fresh start, not when the
    // duration is renewed.
    CMsgCameraMode mode(2, 0);
    mode.Send(this, this);
    heroFlags |= kHeroContextAnim;
    if (player) {
        player->QueueLayerRequest("$Context", 1, 0);
        player->ApplyLayerRequest(0);
    }
    ObjectLog().Message("Hero: context animation for %.2f s\n", static_cast<double>(duration));
}

void VoskarEntity::ForceOrientation(const Vec4& direction, float duration) {
    // A w of 0 blocks the request, and the store below writes w as 0. A second call is therefore
    // ignored, leaving the first facing and rate in place, until w is made non-zero again.
    if (forcedFacing.w == 0.0f || !(stateFlags & kEntityBodyInWorld) || !HasCharacterController(*this) ||
        IsInCheatFlyBehaviour())
        return;
    const Vec4 current = Horizontal(worldMatrix.r[2]);
    Vec4 facing = Horizontal(direction);
    const float length = LengthXZ(facing);
    // A direction with almost no horizontal part, such as straight up, cannot be normalised, so
    // the present facing is used.
    if (length <= kFacingEpsilon) {
        facing = current;
    } else {
        facing.x /= length;
        facing.z /= length;
    }
    forcedFacing = {facing.x, 0.0f, facing.z, 0.0f};
    if (duration > 0.0f) {
        // The rate is the angle between the facings over the duration: a quarter turn in 0.5 s
        // gives about 3.14 radians per second. The clamp keeps rounding from pushing the cosine
        // past 1, where acos has no result.
        const float currentLength = LengthXZ(current);
        const float cosine =
            currentLength > 0.0f
                ? std::clamp((current.x * facing.x + current.z * facing.z) / currentLength, -1.0f, 1.0f)
                : 1.0f;
        forcedTurnRate = std::acos(cosine) / duration;
    } else {
        // A negative rate marks a turn requested without a duration; a timed turn has a rate of 0
        // or more.
        forcedTurnRate = -1.0f;
    }
}

void VoskarEntity::ForceGrip(const CAnimPath* path) {
    if (!path || IsStateActiveFor(kStateNoGrip, 0.0f) || IsInCheatFlyBehaviour() ||
        !HasCharacterController(*this))
        return;
    // Distances on a back-and-forth path count both ways, so a track of 0.5 has length 1 and
    // passes the minimum below.
    const float length = path->totalLength * (path->wrapMode == CAnimPath::kPingPong ? 2.0f : 1.0f);
    if (length < kGripMinLength) return;
    const Vec4 hero = worldMatrix.r[3];
    float at = 0.0f;
    path->FindClosestPoint(hero, nullptr, &at, nullptr, nullptr);
    // Keeps the grip at least 0.4 from either end: on a length of 3, a closest point at 0.1 moves
    // to 0.4 and one at 2.9 to 2.6.
    at = std::clamp(at, kGripEndMargin, length - kGripEndMargin);
    const Vec4 point = path->PointAtDistance(at);
    // The neighbours stay on the path's own track: at the turn of a back-and-forth path both would fall on
    // the same point.
    const float track = path->totalLength;
    const Vec4 before = path->PointAtDistance(std::clamp(at - kGripNeighbour, 0.0f, track));
    const Vec4 after = path->PointAtDistance(std::clamp(at + kGripNeighbour, 0.0f, track));
    Vec4 along = Horizontal(Vec4Sub(after, before));
    const float alongLength = LengthXZ(along);
    // A vertical stretch, or two samples on one point, gives no ledge direction to divide by;
    // nothing has been stored yet at this point.
    if (alongLength <= kFacingEpsilon) return;
    along.x /= alongLength;
    along.z /= alongLength;
    // The horizontal normal of the ledge on the hero's side, turned to face the ledge.
    Vec4 facing = {along.z, 0.0f, -along.x, 0.0f};
    const Vec4 toHero = Horizontal(Vec4Sub(hero, point));
    // A positive product means the normal points at the hero, away from the ledge. With the ledge
    // along z the normal is (1, 0, 0); a hero at x + 2 gives 2, so it flips to (-1, 0, 0).
    if (facing.x * toHero.x + facing.z * toHero.z > 0.0f) facing = {-facing.x, 0.0f, -facing.z, 0.0f};
    forcedGripPoint = point;
    forcedGripFacing = facing;
    ForceOrientation(facing, 0.0f);
    const Vec4 probe = {point.x, point.y - kGripProbeDrop, point.z, 1.0f};
    // The handler is called last, and just when the hero has an "HGRP" behaviour. The stored
    // point, facing and turn request stay even if it starts nothing.
    const bool started = s_gripHandler && FindInstanciatedBehavior(MakeClassCode("HGRP")) &&
                         s_gripHandler(*this, probe, facing);
    ObjectLog().Message("Hero: forced grip at (%.2f, %.2f, %.2f) facing (%.2f, %.2f) %s\n",
                        static_cast<double>(point.x), static_cast<double>(point.y),
                        static_cast<double>(point.z), static_cast<double>(facing.x),
                        static_cast<double>(facing.z), started ? "started" : "kept (no grip started)");
}

// ---- Walking speeds --------------------------------------------------------------------------------------

CHeroWalkSpeeds* VoskarEntity::GetWalkSpeedBlock() const {
    // Looked up on each call, among the behaviours he has and not just the running one. Null when
    // there is none or it keeps no speeds, and callers then do nothing.
    auto* owner = dynamic_cast<IHeroWalkSpeeds*>(FindInstanciatedBehavior(MakeClassCode("HMOV")));
    return owner ? owner->WalkSpeeds() : nullptr;
}

void VoskarEntity::PatchWalkVelocity(float speed) {
    // One value goes into both the walking and the turning speed; the defaults are left alone so
    // that they can be restored.
    if (CHeroWalkSpeeds* speeds = GetWalkSpeedBlock()) speeds->walkSpeed = speeds->walkAngularSpeed = speed;
}

void VoskarEntity::RestoreDefaultWalkVelocity() {
    if (CHeroWalkSpeeds* speeds = GetWalkSpeedBlock()) {
        speeds->walkSpeed = speeds->defaultWalkSpeed;
        speeds->walkAngularSpeed = speeds->defaultWalkAngularSpeed;
    }
}

// ---- Hands -----------------------------------------------------------------------------------------------

bool VoskarEntity::IsLeftHandLampInState11() const {
    return GetMainBehavior() && InState(layerBehaviors[2], "HLLA", 11);
}

bool VoskarEntity::IsRightHandWeaponInState15() const {
    return InState(layerBehaviors[1], "HLWP", 15);
}

CEntity* VoskarEntity::GetHandObject(int32_t entry) const {
    (void)entry;
    return nullptr;
}

void VoskarEntity::QueueReequip() {}

void VoskarEntity::OnObjectRemoved(CEntity* object) {
    if (!object || !heldObjects) return;
    struct Hand {
        int32_t slot;
        int32_t entries[2];
    };
    // Layer slot 1 answers for held entries 1 and 2, slot 2 for entry 0 alone. Its entry is listed
    // twice to fill the pair, which does no harm since the second look can't undo a match.
    static constexpr Hand kHands[2] = {{1, {1, 2}}, {2, {0, 0}}};
    for (const Hand& hand : kHands) {
        // A hand without a layer behaviour is passed over, its held entries included.
        if (!layerBehaviors[hand.slot]) continue;
        bool holds = false;
        for (int32_t entry : hand.entries)
            if (heldObjects->Entry(entry) == object) {
                heldObjects->entries[entry].Reset();
                holds = true;
            }
        // Done after both entries are checked, so a hand holding the object twice drops its
        // behaviour once.
        if (holds) SetLayerBehavior(hand.slot, nullptr, -1, nullptr);
    }
}

void VoskarEntity::UpdateHandleBlends(float rate) {
    // The rate is per second: at 2, a full blend from 0 to 1 takes half a second at any frame
    // rate.
    const float step = rate * GameFrameTime();
    StepToward(handleBlendUpDown, HandleTarget(GetHandleStickY(), handleBlendUpDown), step);
    StepToward(handleBlendLeftRight, HandleTarget(GetHandleStickX(), handleBlendLeftRight), step);
}

// ---- Death wait ------------------------------------------------------------------------------------------

void VoskarEntity::UpdateDeath() {
    // Leaves before everything else, so the cheat also halts a death wait already under way.
    if (g_GameConfig.Cheat.HeroInvincible) return;
    // His wounds (his life at 0, or a bleeding run out) mark his life system dead; he dies of them here.
    if (!IsDead() && lifeSystem && lifeSystem->dead) {
        ObjectLog().Message("Hero: dies of his wounds\n");
        CMsgEntDie death;
        death.Send(this, this);
    }
    // Asked again because the message above may have changed the answer. If he is still not dead,
    // it is sent again on the next update while his life system stays marked.
    if (!IsDead()) return;
    // Cleared on every update while he is dead, before the delay has passed, so input set
    // meanwhile does not last.
    inputConfig = nullptr;
    if (deathHandled) return;
    deathTime += GameFrameTime();
    if (deathTime <= deathDelay) return;
    // Set before the handler is called, so the handler runs once even if it leads back here.
    deathHandled = 1;
    ObjectLog().Message("Hero: death handling %.2f s after his death\n", static_cast<double>(deathTime));
    if (s_deathHandler) s_deathHandler(0.0f);
}
