/*
 * Takes the hero through a fall, the time he lies on the ground and the get-up, and carries his
 * subjective view across the two behaviours. The projection's Begin records whether the view was
 * on and asks to leave it; the stand-up's End finds the projection on the same hero and reads that
 * record to ask for the view again. While he is down, UpdateFalling chooses the state from the
 * distance to the ground, and TryStandUp runs the timers that lead to Finish.
 */
#include "game/hero/behaviors/hero_projection.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/game/game_camera.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/hero/entity/hero_views.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// A row's position is its state number, so the order matters: states 3 and 4, which Manage tests
// for, are the rows with 504 and 505.
constexpr CActorBehaviorStateRecord kProjectionStates[7] = {
    {{0, 0}, 501}, {{0, 0}, 502}, {{0, 0}, 503}, {{0, 0}, 504}, {{0, 0}, 505}, {{0, 0}, 506}, {{0, 0}, 507},
};
constexpr CActorBehaviorStateRecord kStandUpStates[5] = {
    {{0, 0}, 508}, {{0, 0}, 509}, {{0, 0}, 510}, {{0, 0}, 511}, {{0, 0}, -1},
};
constexpr uint32_t kHeroStandUpClassFlag = 0x8;
// The body counts as moving from this linear or angular speed on.
constexpr float kProjectionStillSpeed = 0.25f;

VoskarEntity* ProjectedHero(const CBehavior& behavior) {
    return dynamic_cast<VoskarEntity*>(behavior.owner);
}

// Length of the x, y and z parts, with w left out; it serves linear and angular velocity alike.
float ProjectionSpeed(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

void CProjectedPromptSetup::Read(CProjectedPromptSetup& prompt, const oxXMBNode& node) {
    CPressGaugeParams::Read(prompt.gauge, node.GetChildByName("triggering_gauge"));
    prompt.gauge.Reset();
    // A node without this key gives 1, whereas a setup that was never read keeps the field's
    // initial 0.
    prompt.triggeringAction = XmbReadInt(node, "triggering_action", 1);
    prompt.textId = ReadPropertyU64(node, "Text");
}

CBehaviorClassDesc CHeroProjectionBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HPRJ"),
    .defaultStartState = 0,
    .parent = &CCharProjectionBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 7,
    .size = sizeof(CHeroProjectionBehavior),
    .factory = &ConstructIn<CBehavior, CHeroProjectionBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kProjectionStates,
};

CBehaviorClassDesc CHeroStandUpBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HSUP"),
    .categoryMask = kHeroStandUpClassFlag,
    .defaultStartState = 0,
    .parent = &CCharSupportBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 5,
    .size = sizeof(CHeroStandUpBehavior),
    .factory = &ConstructIn<CBehavior, CHeroStandUpBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kStandUpStates,
};

void RegisterHeroProjectionBehaviors() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroProjectionBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroStandUpBehavior::s_ClassDesc);
}

// These values hold for a hero whose node brings no prompt setup, since Load then leaves the
// record untouched.
CHeroProjectionBehavior::CHeroProjectionBehavior() {
    CPressGaugeParams& p = CompProjectedQTE.gauge.params;
    p.durationToEmpty = 0.5f;
    p.durationToFill = 0.7f;
    p.minPressFrequency = 4.0f;
    p.percentToBeValid = 100.0f;
    p.percentToBeInvalid = 7.0f;
}

void CHeroProjectionBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CCharProjectionBehavior::Load(bankOwner, node);
    const oxXMBNode prompt = node.GetChildByName("CompProjectedQTE");
    // A missing child shows up as a node with neither value nor children. Reading it anyway would
    // reset the gauge and turn triggeringAction from 0 into 1.
    if (prompt.HasValue() || prompt.GetChildCount() > 0)
        CProjectedPromptSetup::Read(CompProjectedQTE, prompt);
}

void CHeroProjectionBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharProjectionBehavior::Init();
    subjectiveView = 0;
}

void CHeroProjectionBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharProjectionBehavior::Begin(previous, startState, arguments);
    VoskarEntity* hero = ProjectedHero(*this);
    if (!hero) return;
    // Written at every Begin that has a hero, so the answer from an earlier fall cannot bring the
    // view back after this one.
    subjectiveView = (hero->heroFlags & kHeroViewOn) ? 1 : 0;
    if (subjectiveView) hero->heroFlags |= kHeroViewLeaveRequest;
    // The camera settings belong to the locomotion behaviour and are passed by address; without an
    // "HMOV" instance the follow camera is left as it is.
    if (auto* move = dynamic_cast<CHeroMoveBehavior*>(hero->FindInstanciatedBehavior(MakeClassCode("HMOV"))))
        ApplyHeroCameraFollowConfig(&move->ConfigCameraDeath);
}

void CHeroProjectionBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    ApplyHeroCameraFollowConfig(nullptr);
    // The prompt has nothing to stop while the hero has no prompt record to show it in.
    CCharProjectionBehavior::End(next);
}

void CHeroProjectionBehavior::EnterState(int32_t entered, int32_t previous) {
    CCharProjectionBehavior::EnterState(entered, previous);
    // Lying (3, 4), the prompt would be copied into the hero's prompt record and shown; he has none yet.
}

float CHeroProjectionBehavior::QteGaugeValue() const {
    // The hero reads no prompt record yet ("HeroQTE"): no gauge fills.
    return 0.0f;
}

bool CHeroProjectionBehavior::GaugeFull() const {
    // The setting is a percentage and the gauge runs from 0 to 1, hence the factor: 75 would ask
    // for 0.75. Reaching the threshold exactly counts as full.
    return QteGaugeValue() >= CompProjectedQTE.gauge.params.percentToBeValid * 0.01f;
}

void CHeroProjectionBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharProjectionBehavior::Manage();
    // The base's frame has just run, so `exiting` is tested here to keep Finish from being called
    // again on a behaviour that is already on its way out.
    if (exiting || (state != 3 && state != 4) || !GaugeFull()) return;
    StandUpSpaceFree();
    Finish(kGaugeDirection);
}

void CHeroProjectionBehavior::TryStandUp() {
    VoskarEntity* hero = ProjectedHero(*this);
    if (hero && hero->IsDying()) return;
    // Either speed alone counts as movement: a velocity of (0.2, 0, 0.2) has length 0.28 and
    // restarts the lying timer, though each component is below 0.25. The settle timer is not
    // restarted and keeps what it has counted.
    if (ProjectionSpeed(measuredLinear) >= kProjectionStillSpeed ||
        ProjectionSpeed(measuredAngular) >= kProjectionStillSpeed) {
        lyingTimer = lyingTimeInForce;
        return;
    }
    const float dt = FrameTime();
    if (lyingTimer > 0.0f) lyingTimer -= dt;
    // This timer runs only while lyingSide is 0. With another side, or no character, it stands
    // still, and a value above zero keeps blocking the timed get-up below.
    if (CCharacter* character = OwnerCharacter(); character && character->lyingSide == 0) settleTimer -= dt;
    // Tested ahead of the timers because a full gauge overrides both of them and `hold`; `hold`
    // blocks only the timed branch.
    if (GaugeFull()) {
        StandUpSpaceFree();
        Finish(kGaugeDirection);
    } else if (lyingTimer <= 0.0f && settleTimer <= 0.0f && !hold) {
        // He gets up where he lies: the query's answer does not hold him down.
        StandUpSpaceFree();
        Finish(-1);
    }
}

void CHeroProjectionBehavior::UpdateFalling() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The impact height is tested first: a body close enough to land usually passes the wider test
    // too, and would otherwise be kept in state 0. The time limit is reached only when neither
    // height finds ground.
    if (GroundWithin(heightToHitGround)) {
        SetState(LyingSideIsOne() ? 2 : 1);
    } else if (GroundWithin(heightToProject)) {
        SetState(0);
    } else if (stateTime > kWaitBeforeDeath && owner) {
        // Nothing here resets stateTime, so the message can go out again on later calls in the
        // same state; OnMsgEntDie copes with the repeats.
        CMsgEntDie death;
        death.Send(owner, owner);
    }
}

int32_t CHeroProjectionBehavior::OnMsgEntDie(CEntity* sender, CMsgEntDie& message) {
    (void)sender, (void)message;
    VoskarEntity* hero = ProjectedHero(*this);
    if (!hero) return 0;
    if (hero->IsMainViewCinematicActive() || HeroCurrentCameraHasFlag100()) return 1;
    // The first message finds him not yet dying and passes through with 0; a repeat during his
    // death is consumed with 1.
    return hero->IsDying() ? 1 : 0;
}

void CHeroStandUpBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (VoskarEntity* hero = ProjectedHero(*this)) {
        // This relies on the projection's End leaving subjectiveView alone: the value stays
        // readable until the next Begin or Init. A hero without an "HPRJ" instance gets no view
        // request.
        auto* projection =
            dynamic_cast<CHeroProjectionBehavior*>(hero->FindInstanciatedBehavior(MakeClassCode("HPRJ")));
        if (projection && projection->subjectiveView) hero->heroFlags |= kHeroViewEnterRequest;
    }
    CCharSupportBehavior::End(next);
}
