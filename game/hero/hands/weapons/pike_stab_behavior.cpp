/*
 * Drives a hand that holds a pointed tool: a use event picks between work on the other hand's
 * object and a strike, and the states then wait for the hand's layer to end before moving on. A
 * strike is timed by two messages, StrikeBegin and StrikeEnd, between which the bones can be armed
 * and hit boxes go to the hero's gauge. `striking` links those message handlers to Update and
 * Manage, and PendingHandRequest marks the hand busy until LeaveState clears it. Load has to come
 * before Init, which copies the damage as read into the working copy.
 */
#include "game/hero/hands/weapons/pike_stab_behavior.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/character/character_controller.h"

namespace {

constexpr uint64_t kPikeRowTag = 0x8000000000000000ull;
constexpr float kPikeDegToRad = 0.017453292f;
// Radians, about one degree: 0.01745 * 180 / pi = 0.9998.
constexpr float kPikeFacingTolerance = 0.01745f;
// Half sizes of the box round the striking hand that the hit gauge records.
constexpr float kHandHalfWidth = 0.08f, kHandHalfLength = 0.2f;

constexpr CActorBehaviorStateRecord PikeRow(uint64_t wordB, int64_t take) {
    return {{0, wordB | kPikeRowTag}, take};
}

// The row index is the state number, so the order of the rows must follow the state constants. The
// table is filled on the first call without a lock, which relies on registration staying on the
// main thread.
const CActorBehaviorStateRecord* PikeStates() {
    static CActorBehaviorStateRecord states[CHeroPikeStabBehavior::kStrikeStateCount] = {};
    static bool filled = false;
    if (!filled) {
        for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
            states[i] = CHeroHandBehavior::kCommonStateRecords[i];
        // Written after the common rows are copied, so these rows win wherever an index is also a
        // common one.
        states[CHeroPikeStabBehavior::kReady] = PikeRow(0x00288007, 0x1388);
        states[CHeroPikeStabBehavior::kPiercing] = PikeRow(0x00000048, 0x1389);
        states[CHeroPikeStabBehavior::kAfterPiercing] = PikeRow(0x00000048, 0x138a);
        states[CHeroPikeStabBehavior::kContainerWork] = PikeRow(0x00000040, 0x138c);
        states[CHeroPikeStabBehavior::kStrike] = PikeRow(0x00004040, CHeroPikeStabBehavior::kStrikeAnim);
        filled = true;
    }
    return states;
}

// Drops the height, so that angles and facing are worked out on the ground plane and a target on a
// slope does not tilt the hero.
Vec4 PikeLevel(const Vec4& v) {
    return {v.x, 0.0f, v.z, 0.0f};
}

float PikeLevelLength(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// Null without a hero, or when his body is some other kind of controller; StopHero and FaceTowards
// then do nothing.
CCharacterPhysController* PikeHeroController(const VoskarEntity* hero) {
    return hero ? dynamic_cast<CCharacterPhysController*>(hero->body) : nullptr;
}

}  // namespace

CBehaviorClassDesc CHeroPikeStabBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLPI"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroPikeStabBehavior),
    .factory = &ConstructIn<CBehavior, CHeroPikeStabBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

// The same class under the code whose table has the strike state.
CBehaviorClassDesc CHeroPikeStabBehavior::s_ClassDescStrike = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HSCR"),
    .defaultStartState = 1,
    .parent = &CHeroPikeStabBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStrikeStateCount,
    .size = sizeof(CHeroPikeStabBehavior),
    .factory = &ConstructIn<CBehavior, CHeroPikeStabBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

// Both descriptors point at the same 14 rows. The first one declares a stateCount of 13, which
// leaves the strike row outside its range, and Strike tests that count. The tables are set before
// the classes are registered.
void RegisterHeroPikeStabBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroPikeStabBehavior::s_ClassDesc.stateTable = PikeStates();
    CHeroPikeStabBehavior::s_ClassDescStrike.stateTable = PikeStates();
    RegisterBehaviorClass(CHeroPikeStabBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroPikeStabBehavior::s_ClassDescStrike);
}

uint64_t CHeroPikeStabBehavior::ForearmKey() {
    return HashStringUpper64("FOREARM_R", static_cast<int32_t>(std::strlen("FOREARM_R")));
}

uint64_t CHeroPikeStabBehavior::HandKey() {
    return HashStringUpper64("HAND_R", static_cast<int32_t>(std::strlen("HAND_R")));
}

// A negative threshold switches hard strikes off. With a threshold of 0.8, a charge of 0.8 gives
// 0x280 and 0.79 gives 0x80; the hard value keeps the 0x80 bit and adds 0x200.
uint32_t CHeroPikeStabBehavior::StrikeFlags(float charge, float threshold) {
    return threshold >= 0.0f && charge >= threshold ? kHardStrikeFlags : kStrikeFlags;
}

// ---- Data -------------------------------------------------------------------------------------------------

void CHeroPikeStabBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroHandBehavior::Load(owner, node);
    const oxXMBNode stab = node.GetChildByName("PikeStabParams");
    params.stabId = ReadPropertyU64(stab, "PikeStabHashcode");
    // Starts from a fresh record, so nothing of an earlier Load stays behind in it.
    params.hitRead = CDamageDesc();
    params.hitRead.Read(stab.GetChildByName("PikeStabHit"));
    // A LockAngle of 30 becomes about 0.5236. A missing one becomes 0, which makes
    // SearchLockTarget return at once, while a missing LockDistance still leaves a reach of 3.
    params.lockAngle = XmbReadFloat(stab, "LockAngle", 0.0f) * kPikeDegToRad;
    params.lockDistance = XmbReadFloat(stab, "LockDistance", 3.0f);
}

void CHeroPikeStabBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroHandBehavior::Init();
    params.hit = params.hitRead;
    striking = false;
}

void CHeroPikeStabBehavior::ResetHandState() {
    striking = false;
    CHeroHandBehavior::ResetHandState();
}

// ---- States -----------------------------------------------------------------------------------------------

void CHeroPikeStabBehavior::EnterState(int32_t next, int32_t old) {
    CHeroHandBehavior::EnterState(next, old);
    if (next == kStrike) StopHero();
}

void CHeroPikeStabBehavior::LeaveState(int32_t old, int32_t next) {
    // A take can be cut short before its StrikeEnd arrives, so leaving the state disarms the bones
    // as well.
    if (old == kStrike) ArmBones(false);
    if (old == kAfterPiercing || old == kContainerWork || old == kStrike) {
        PendingHandRequest = 0;
        SendHandEvent(3, 0);
    }
    CHeroHandBehavior::LeaveState(old, next);
}

// strikeTime counts from StrikeBegin and is held at 0 until then. Passing 0 as flags lets
// AddStrikeHit choose them from the charge. The time passed shrinks as the strike goes on: frames
// of 0.016 s give 0.024, then 0.008.
void CHeroPikeStabBehavior::Update() {
    CHeroHandBehavior::Update();
    if (!PlaysStrikeTake()) return;
    if (!striking) {
        strikeTime = 0.0f;
        return;
    }
    strikeTime += FrameTime();
    AddStrikeHit(0, 0.04f - strikeTime);
}

void CHeroPikeStabBehavior::Manage() {
    switch (state) {
        case kPiercing:
            // Piercing goes on only with an object still in the other hand; until then the state
            // stays, even with the layer ended.
            if (HandLayerEnded() && OtherObject()) {
                if (OtherPierceEntry() != 0) OpenOtherEntry();
                SetState(kAfterPiercing);
            }
            break;
        case kAfterPiercing:
        case kContainerWork:
            if (HandLayerEnded()) SetState(kReady);
            break;
        case kStrike: {
            // He turns only outside the StrikeBegin to StrikeEnd window, so his facing is not
            // steered while `striking` is set.
            if (!striking && params.lockTarget) {
                Vec4 position, forward;
                if (HeroFrame(position, forward)) {
                    const Vec4 to = PikeLevel(Vec4Sub(params.lockTarget->worldMatrix.r[3], position));
                    const float length = PikeLevelLength(to);
                    // Scaled to unit length, with the test keeping out a division by zero when the
                    // target stands exactly above or below him. An offset of (3, 5, 4) levels to
                    // (3, 0, 4), has length 5 and gives (0.6, 0, 0.8).
                    if (length > 0.0f) FaceTowards({to.x / length, 0.0f, to.z / length, 0.0f});
                }
            }
            if (HandLayerEnded()) SetState(kReady);
            break;
        }
        default:
            break;
    }
    CHeroHandBehavior::Manage();
}

// ---- Events -----------------------------------------------------------------------------------------------

void CHeroPikeStabBehavior::Strike() {
    // Only the code whose table has state 13 strikes; the other one keeps its object and does nothing.
    if (OwnSubKind() <= 0 || !classDesc || classDesc->stateCount <= kStrike) return;
    // The request is raised before the state changes and stays up for the whole take; LeaveState
    // drops it when state 13 ends.
    PendingHandRequest = 1;
    SetState(kStrike);
}

// Event 2 is the use. Without another hand behaviour he strikes; with one that holds nothing, the
// use does nothing. A special container is tested before a pierceable entry, and any other held
// object leads to a strike.
void CHeroPikeStabBehavior::OnHandEvent(int32_t event) {
    if (event != 2) {
        CHeroHandBehavior::OnHandEvent(event);
        return;
    }
    if (!OtherHandPresent()) {
        Strike();
        return;
    }
    if (!OtherObject()) return;
    if (OtherIsSpecialContainer()) {
        PendingHandRequest = 1;
        SetState(kContainerWork);
        return;
    }
    if (OtherPierceEntry() == 1) {
        PostToOther(29, 0);
        PendingHandRequest = 1;
        SetState(kPiercing);
        return;
    }
    Strike();
}

int32_t CHeroPikeStabBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    if (message.IsId("StrikeBegin")) {
        OnStrikeBegin();
        return 1;
    }
    if (message.IsId("StrikeEnd")) {
        OnStrikeEnd();
        return 1;
    }
    return CHeroHandBehavior::OnMsgCustom(sender, message);
}

// The charge is raised first, so the hit boxes that Update adds for this blow already take their
// flags from the new level. `striking` is set last, whatever the search found.
void CHeroPikeStabBehavior::OnStrikeBegin() {
    RaiseStrikeCharge();
    ArmBones(true);
    Vec4 position, forward;
    if (HeroFrame(position, forward)) {
        SearchLockTarget(position, forward);
        // Striking on the spot, he hurts nothing he already leans against inside his reach.
        if (!params.lockTarget && TouchedInside(position, params.lockDistance)) ArmBones(false);
    }
    striking = true;
}

void CHeroPikeStabBehavior::OnStrikeEnd() {
    ArmBones(false);
    striking = false;
}

void CHeroPikeStabBehavior::SearchLockTarget(const Vec4& heroPosition, const Vec4& heroForward) {
    if (params.lockAngle == 0.0f || params.lockDistance == 0.0f) return;
    params.bestCandidate = nullptr;
    // The reach is the starting bound, and a candidate exactly at the reach still passes the test
    // below.
    params.bestDistance = params.lockDistance;
    std::vector<CPikeLockCandidate> characters;
    Characters(characters);
    const Vec4 ahead = PikeLevel(heroForward);
    for (const CPikeLockCandidate& c : characters) {
        if (c.isHero || !c.isNpc || c.lockExcluded || !c.entity) continue;
        const Vec4 offset = Vec4Sub(c.position, heroPosition);
        // A negative lock angle skips this test, so characters in all directions are candidates.
        if (params.lockAngle > 0.0f) {
            const Vec4 to = PikeLevel(offset);
            // Signed angle on the ground plane from the cross and dot products, so neither vector
            // needs unit length. Facing (0, 0, 1) with a target at (1, 0, 1) gives atan2(-1, 1),
            // about -0.785; a lock angle of 30 degrees (0.5236) rejects it.
            const float angle = std::atan2(ahead.x * to.z - ahead.z * to.x, ahead.x * to.x + ahead.z * to.z);
            if (angle < -params.lockAngle || angle > params.lockAngle) continue;
        }
        // Unlike the angle, the distance includes height. On equal distances the earlier character
        // in the list is kept.
        const float distance = std::sqrt(Vec4DotXYZ(offset, offset));
        if (distance <= params.lockDistance && (!params.bestCandidate || distance < params.bestDistance)) {
            params.bestCandidate = c.entity;
            params.bestDistance = distance;
        }
    }
    // Also stores null when nobody passed, which drops the target of an earlier strike.
    params.lockTarget = params.bestCandidate;
    if (params.lockTarget) params.attackDirection = heroForward;
}

// ---- What the behaviour reads and does --------------------------------------------------------------------

bool CHeroPikeStabBehavior::OtherHandPresent() const {
    return GetOtherHandBehavior() != nullptr;
}

CEntity* CHeroPikeStabBehavior::OtherObject() const {
    const CHeroHandBehavior* other = GetOtherHandBehavior();
    return other ? other->Held() : nullptr;
}

// An empty hand or an object that is no inventory object gives 0, and Strike then does nothing.
int32_t CHeroPikeStabBehavior::OwnSubKind() const {
    const auto* object = dynamic_cast<const CInventoryObject*>(Held());
    return object ? object->subType : 0;
}

bool CHeroPikeStabBehavior::OtherIsSpecialContainer() const {
    const auto* object = dynamic_cast<const CInventoryObject*>(OtherObject());
    return object && object->IsKindOf(MakeClassCode("ABTL")) && object->subType >= 2 && object->subType <= 4;
}

int32_t CHeroPikeStabBehavior::OtherPierceEntry() const {
    // The contents keep no opened mark on their entries yet, so no held object offers one to pierce.
    return 0;
}

void CHeroPikeStabBehavior::OpenOtherEntry() {}

void CHeroPikeStabBehavior::PostToOther(int32_t event, int32_t parameter) {
    if (CHeroHandBehavior* other = GetOtherHandBehavior()) other->SendHandEvent(event, parameter);
}

// Arms or disarms both bones together, so the two are not left in different states. The damage
// comes from the working copy `params.hit`, not from `hitRead`.
bool CHeroPikeStabBehavior::ArmBones(bool armed) {
    VoskarEntity* hero = Hero();
    if (!hero || !hero->ragDoll) return false;
    for (uint64_t key : {ForearmKey(), HandKey()}) {
        if (armed)
            hero->ragDoll->hitZones.SetStrike(key, params.hit);
        else
            hero->ragDoll->hitZones.ClearStrike(key);
    }
    return true;
}

void CHeroPikeStabBehavior::StopHero() {
    if (CCharacterPhysController* controller = PikeHeroController(Hero()))
        controller->SetLinearVelocity({0, 0, 0, 0});
}

void CHeroPikeStabBehavior::FaceTowards(const Vec4& direction) {
    if (CCharacterPhysController* controller = PikeHeroController(Hero()))
        PhysControllerTurnTowards(*controller, direction, 1.0f, -1.0f, kPikeFacingTolerance);
}

// Row 3 of the world matrix is the position and row 2 the forward axis. On false the two outputs
// are left untouched, so callers must test the result.
bool CHeroPikeStabBehavior::HeroFrame(Vec4& position, Vec4& forward) const {
    const VoskarEntity* hero = Hero();
    if (!hero) return false;
    position = hero->worldMatrix.r[3];
    forward = hero->worldMatrix.r[2];
    return true;
}

void CHeroPikeStabBehavior::Characters(std::vector<CPikeLockCandidate>& out) const {
    const VoskarEntity* hero = Hero();
    for (const PooledListNode* node = g_ActorManager.ClientList(3).head; node; node = node->next) {
        // The list stores the manager client base, so the pointer is first cast back to that type
        // and only then across to the entity. Clients that are no entity are passed over.
        auto* entity = dynamic_cast<CEntity*>(static_cast<CManagerClient*>(node->object));
        if (!entity) continue;
        // No character is excluded from the lock by its own test.
        out.push_back({entity, entity->worldMatrix.r[3], entity == hero,
                       entity->IsKindOf(MakeClassCode("ANPC")), false});
    }
}

bool CHeroPikeStabBehavior::TouchedInside(const Vec4&, float) const {
    // The controller's contact list names bodies, not their owners: no touched entity is known here.
    return false;
}

bool CHeroPikeStabBehavior::PlaysStrikeTake() const {
    // What the hand's layer plays; without an animation player the strike state stands for its take.
    const CActorAnimDriver* driver = OwnerDriver();
    return driver ? driver->LayerAnimId(layerId) == static_cast<uint64_t>(kStrikeAnim) : state == kStrike;
}

float CHeroPikeStabBehavior::FrameTime() const {
    return GameFrameTime();
}

// The box is centred on the right hand but turned like the hero's body, so its long side follows
// his forward axis and not the hand's own pose. The half sizes make it 0.16 by 0.16 by 0.4.
void CHeroPikeStabBehavior::AddStrikeHit(uint32_t flags, float time) {
    VoskarEntity* hero = Hero();
    if (!hero || !hero->ragDoll || !hero->skeletonBlock) return;
    if (flags == 0) flags = StrikeFlags(hero->attackLevel, hero->attackLevelConsideredHard);
    Mat44 hand;
    hero->GetBoneWorldMatrixById(hero->setup.bones[kHeroBoneHandRight], hand, false);
    Obb record;
    record.frame = hero->worldMatrix;
    record.frame.r[3] = hand.r[3];
    record.halfExtents = {kHandHalfWidth, kHandHalfWidth, kHandHalfLength, 0.0f};
    hero->hitGauge.Add(record, flags, time);
}

void CHeroPikeStabBehavior::RaiseStrikeCharge() {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    // Only the upper end is capped: a level of 0.9 with a step of 0.3 and a maximum of 1.0 gives
    // 1.2 and is cut to 1.0.
    hero->attackLevel += hero->attackLevelToAddPerBlow;
    if (hero->attackLevel > hero->attackLevelMaximum) hero->attackLevel = hero->attackLevelMaximum;
}
