// The locomotion's reactions to hits: the hits it ignores or absorbs, the burn-like cycle of the fire
// context, the long fall's jolt, and the light and heavy reactions by the hit's level and direction.
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/hero/locomotion/bone_chains.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scenario/trigger_scenaric.h"

namespace {

constexpr int64_t kNodeHeavyHit[3] = {0x494, 0x495, 0x496};
constexpr int64_t kNodeLightFront = 0x498;
constexpr int64_t kNodeLightBack = 0x499;
constexpr int64_t kNodeLightLeft = 0x49a;
constexpr int64_t kNodeLightRight = 0x49b;
constexpr int64_t kNodeLongFallHit = 0x45c;
constexpr uint32_t kHitTaken = 0x4;
constexpr uint32_t kHitDeclined = 0x2 | 0x4;
constexpr uint64_t kFlagsHitsNotHandled = 0x4;
// The first flag set's bit of the states in which fire ahead of him counts.
constexpr uint64_t kStateWithFireReaction = 0x10;

}  // namespace

bool CHeroMoveBehavior::IsInLongFall() const {
    return !g_GameConfig.Cheat.HeroInvincible && FallTimer > FallToHit2Duration &&
           FallTimer <= FallToDeathDuration;
}

bool CHeroMoveBehavior::AllowsInterruption() {
    return g_GameConfig.Cheat.HeroInvincible || FallTimer <= FallToDeathDuration;
}

int32_t CHeroMoveBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& hit) {
    VoskarEntity* hero = Hero();
    // 1.
    if (InCinematicOrCameraFlag100()) return 0;
    // 2. No object in his hands guards him yet: nothing absorbs the blow here.
    // 3., 4.
    if (state == kHitLowBack) return 1;
    const CBehavior* running = hero ? hero->runningBehavior : this;
    if (running && running->CurrentStateHasFlags(kFlagsHitsNotHandled)) return 0;
    // 5.
    if (subBehavior && subBehavior->classDesc && subBehavior->classDesc->IsKindOf(MakeClassCode("CCCL")))
        SetSubBehavior(kNoClassCode, -1);
    // 6.
    SetPlayerString("$_HitLevel", "LOW");
    SetPlayerString("$_HitDirection", "BACK");
    const int32_t damageType = hit.damage.damageType;
    const bool fromTrigger = IsActiveTriggerEntity(sender);
    if (damageType != 1) {
        // 8.
        if (g_GameConfig.Cheat.HeroInvincible && !fromTrigger) {
            ObjectLog().Message("Invincible\n");
            return 0;
        }
        if (damageType == 2 && !fromTrigger) {
            // 9. The burn-like reaction cycles its three clips inside the fire context.
            hit.flags |= kHitTaken;
            const float context = ContextValue();
            if (context != 1.0f) {
                SetContextValue(1.0f);
                SetStateWithAnim(kPlayToEnd, kNodeHeavyHit[0], kNoAnim);
                HitContextCount = 0;
                SetContextValue(context);
            } else if (HitContextCount < 3) {
                SetStateWithAnim(kPlayToEnd, kNodeHeavyHit[HitContextCount], kNoAnim);
                ++HitContextCount;
            } else {
                HitContextCount = 0;
            }
        } else if (!fromTrigger && IsInLongFall()) {
            // 10.
            SetStateWithAnim(kPlayToEnd, kNodeLongFallHit, kNoAnim);
            CInputConfig* config = hero ? hero->inputConfig : nullptr;
            if (config && (InputOptionFlags() & kOptionVibration)) {
                CRumbleMotor& motor = config->motors[CInputConfig::kMotorRight];
                if (motor.channel) {
                    motor.time = 0.0f;
                    motor.rampIn = 0.3f;
                    motor.rampOut = 0.05f;
                    motor.activeTime = 0.1f;
                    motor.intensity = 0.5f;
                    motor.active = 1;
                }
            }
        } else if (fromTrigger && Subjective()) {
            // 11.
            hit.flags &= ~kHitDeclined;
            hit.damage.hitType = 4;
        } else {
            ReactToHit(hit);
        }
    }
    // 13.
    return CHeroMainBehavior::OnMsgHit(sender, hit);
}

void CHeroMoveBehavior::ReactToHit(CMsgEntHit& hit) {
    float context = 0.0f;
    if (!GetContextValue(context) || context != 0.0f) SetContextValue(0.0f);
    const int32_t hitType = EffectiveHitType(hit);
    if (hitType >= 4) return;
    const bool heavy = hit.damage.damageType >= 3;
    // A heavy hit of another hit type than 1 to 3 plays the first of the three.
    int64_t node = heavy ? kNodeHeavyHit[hitType >= 1 && hitType <= 3 ? hitType - 1 : 0] : kNodeLightFront;
    if (heavy) {
        SetPlayerString("$_HitLevel", HitOnChain(hit.hitPartId, HashName64("CHAIN_HEAD")) ? "HIGH" : "LOW");
        hit.flags |= kHitTaken;
    }
    // The direction in the ground plane against his facing; a direction without a horizontal part (a fall's
    // hit from below) counts as from the front.
    const VoskarEntity* hero = Hero();
    const Vec4 forward = hero ? hero->worldMatrix.r[2] : Vec4{0, 0, 1, 0};
    const Vec4 flat = {hit.impulse.x, 0, hit.impulse.z, 0};
    const int sector = ClassifyDirectionSectorDefault(flat, forward, {0, 1, 0, 0});
    const char* word = "FRONT";
    int64_t light = kNodeLightFront;
    if (sector == kSectorBack) {
        word = "BACK";
        light = kNodeLightBack;
    } else if (sector == kSectorSideA) {
        word = "LEFT";
        light = kNodeLightLeft;
    } else if (sector == kSectorSideB) {
        word = "RIGHT";
        light = kNodeLightRight;
    }
    if (heavy)
        SetPlayerString("$_HitDirection", word);
    else
        node = light;
    SetStateWithAnim(heavy ? kPlayToEnd : kWaitBusyTimer, node, kNoAnim);
}

bool CHeroMoveBehavior::HitOnChain(uint64_t bodyId, uint64_t chain) const {
    const CBoneChainTable* table = HeroBoneChains();
    return table && table->IsBoneInChain(bodyId, chain);
}

const CBoneChainTable* CHeroMoveBehavior::HeroBoneChains() const {
    // The hero's hit zones keep no bone-chain table yet.
    return nullptr;
}

bool CHeroMoveBehavior::IsActiveTriggerEntity(const CEntity* entity) const {
    // A hit trigger counts only while it is switched on.
    if (!entity || !entity->IsKindOf(MakeClassCode("TGHT"))) return false;
    const auto* trigger = dynamic_cast<const CTriggerScenaric*>(entity);
    return trigger && trigger->active != 0;
}

bool CHeroMoveBehavior::GetContextValue(float& value) const {
    const CActorAnimDriver* driver = OwnerDriver();
    return driver && driver->GetFrameFloat("$Context", &value);
}

float CHeroMoveBehavior::ContextValue() const {
    float value = 0.0f;
    GetContextValue(value);
    return value;
}

void CHeroMoveBehavior::SetContextValue(float value) {
    if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat("$Context", value);
}

int32_t CHeroMoveBehavior::EffectiveHitType(const CMsgEntHit& hit) const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetEffectiveHitType(hit.damage.hitType) : hit.damage.hitType;
}

bool CHeroMoveBehavior::InCinematicOrCameraFlag100() const {
    const VoskarEntity* hero = Hero();
    return (hero && hero->IsMainViewCinematicActive()) || HeroCurrentCameraHasFlag100();
}

// ---- Animation events ------------------------------------------------------------------------------------

int32_t CHeroMoveBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    VoskarEntity* hero = Hero();
    if (message.IsId("KickBegin")) {
        if (hero) {
            hero->attackLevel += hero->attackLevelToAddPerBlow;
            if (hero->attackLevel > hero->attackLevelMaximum) hero->attackLevel = hero->attackLevelMaximum;
        }
        OnKickBegin();
        KickActive = true;
        return 1;
    }
    if (message.IsId("KickEnd")) {
        OnKickEnd();
        KickActive = false;
        return 1;
    }
    // "DeathEnd": the hero keeps no look-at hit-zone component whose mode word it would set, and without it
    // the event changes nothing.
    return 0;
}

// ---- Fire ahead ------------------------------------------------------------------------------------------

void CHeroMoveBehavior::UpdateFireReaction() {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    if (!hero || InCinematicOrCameraFlag100() || !CurrentStateHasAnyFlag(kStateWithFireReaction)) return;
    const Mat44& m = hero->worldMatrix;
    const Vec4 point = {m.r[3].x + 0.4f * m.r[2].x, m.r[3].y + 0.4f * m.r[2].y + (0.4f - 0.1f),
                        m.r[3].z + 0.4f * m.r[2].z, 1.0f};
    FireDetected = QueryFire(point, RadiusFireDetection, FireMinimalPower);
    if (FireDetected && !FireContextActive) {
        Vec4 closest;
        if (ClosestSolidPoint(point, RadiusFireDetection, closest)) {
            const Vec4 d = {closest.x - point.x, closest.y - point.y, closest.z - point.z, 0.0f};
            FireDetected = QueryFire(point, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), FireMinimalPower);
        }
        if (FireDetected) SetContextValue(1.0f);
    }
    if (!FireDetected && FireContextActive) {
        SetContextValue(0.0f);
        HitContextCount = 0;
    }
    FireContextActive = FireDetected;
}

bool CHeroMoveBehavior::QueryFire(const Vec4& point, float radius, float minimalPower) const {
    (void)point, (void)radius, (void)minimalPower;
    // No fire brush answers yet: no fire is ever found ahead of him.
    return false;
}

bool CHeroMoveBehavior::ClosestSolidPoint(const Vec4& point, float radius, Vec4& closest) const {
    (void)point, (void)radius, (void)closest;
    // Asked only once fire is found, which no fire system answers yet.
    return false;
}
