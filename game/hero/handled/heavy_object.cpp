/*
 * Runs the hero's handling of an object too heavy to swing, from gripping it to lifting it or
 * failing to. Each update first measures the grip bone, and the take then uses that measurement to
 * align the hero, drive the held body onto the grip, or place it there at once. Entering the throw
 * state fixes the lift's outcome in liftWillFail, and LaunchBody later reads that flag to launch
 * immediately or to arm the deferred launch. Manage counts an armed launch down, gives it up if
 * its body has left the world, and fires it when due. The free functions hold the arithmetic and
 * the lookups, which depend on no behaviour state.
 */
#include "game/hero/handled/heavy_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "game/characters/animation/player/anim_graph_sample.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/core/config/game_config.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/take/hand_take.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/messages/param_string.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint64_t kHeavyVariantHigh = 0xa;
// Radians per degree: a "Yaw" of 90 becomes about 1.5708.
constexpr float kPushDegrees = 0.0174532924f;

// A value that is present but not a finite number ("%f" takes "nan" and "inf" too) reads as 0.
float ReadPushValue(const CParamString& params, const char* key, float fallback) {
    const char* text = params.GetValue(key);
    // The fallback serves an absent key alone; a key whose text holds no number takes the 0 below
    // instead.
    if (!text) return fallback;
    float value = 0.0f;
    // Text after a leading number is ignored, so "1.5m" reads as 1.5.
    if (std::sscanf(text, "%f", &value) != 1 || !std::isfinite(value)) return 0.0f;
    return value;
}

// The 64-bit hash is handed over as its low and high halves, and a hash of 0 clears the outcome.
// Without a hero or a player nothing is written.
void SetLiftVariable(VoskarEntity* hero, uint64_t hash) {
    if (CAnimPlayer* player = hero ? hero->Player() : nullptr)
        player->frameList.SetId64("$_CanLiftSucceed", static_cast<uint32_t>(hash),
                                  static_cast<uint32_t>(hash >> 32));
}

// Null when there is no object, when it has no body, or when its controller is of another kind, so
// callers need one test for the three cases.
oxPhysControllerPureDyn* HeldDynamic(CEntity* object) {
    return object && object->body ? dynamic_cast<oxPhysControllerPureDyn*>(object->body) : nullptr;
}

// The hero's hand record names the part of the held object the hands hold (0: the whole body).
uint64_t HeldPart(const VoskarEntity* hero) {
    // The cast is unchecked: heldHandling must point to a CHandlingMethod or be null. Null ends as
    // part 0, the whole body.
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->heldHandling) : nullptr;
    return method ? method->heldBody : 0;
}

}  // namespace

// ---- The take ------------------------------------------------------------------------------------------

Mat44 HeavyTakeTarget(const Mat44& grip, const Mat44& inverseGrab, const Mat44& takeTarget,
                      const Mat44& gripInPelvis, const Mat44& pelvis, const Mat44& hero) {
    // Products apply from left to right and row 3 holds the translation. At the grab moment grip
    // and inverseGrab cancel out, so the rotation starts as takeTarget's own and from then on
    // follows the grip's turning.
    Mat44 target = Mat44Mul(Mat44Mul(grip, inverseGrab), takeTarget);
    const Mat44 held = Mat44Mul(Mat44Mul(gripInPelvis, pelvis), hero);
    // The translation of the first product is discarded: the body's origin goes to the grip's
    // place in the world rather than keeping its old distance from it.
    target.r[3] = {held.r[3].x, held.r[3].y, held.r[3].z, 1.0f};
    return target;
}

float HeavyTakeGrabRatio(int32_t grabHundredths, float length) {
    // Written as a negated test so that a NaN length also gives 0, along with zero and negative
    // ones. As an example, a grab time of 50 in a take of 2.0 seconds gives 0.5 / 2.0 = 0.25.
    if (!(length > 0.0f)) return 0.0f;
    return static_cast<float>(grabHundredths) * 0.01f / length;
}

// ---- Deferred launch -----------------------------------------------------------------------------------

void CDeferredLaunch::Defer(const Vec4& launchVelocity, oxPhysController* launched, uint64_t bodyKey) {
    // Returning before any write means that a call without a body leaves a launch already waiting
    // as it was.
    if (!launched) return;
    countdown = kFrames;
    velocity = launchVelocity;
    key = bodyKey;
    body = launched;
}

// From a countdown of 2, three calls return false, false and true while the countdown goes to 1, 0
// and -1. Further calls return false and leave it at -1.
bool CDeferredLaunch::Tick() {
    if (countdown < 0) return false;
    const bool due = countdown == 0;
    --countdown;
    return due;
}

// ---- Lookups -------------------------------------------------------------------------------------------

CHeavyPush ReadHeavyPush(const CParamString& params) {
    CHeavyPush push;
    // The w of 1 makes this a position, which the hero's translation will move; the direction
    // below has a w of 0, so it is turned but not shifted.
    push.point = {ReadPushValue(params, "OffX", 0.0f), ReadPushValue(params, "OffY", 0.0f),
                  ReadPushValue(params, "OffZ", 0.0f), 1.0f};
    const float yaw = ReadPushValue(params, "Yaw", 0.0f) * kPushDegrees;
    const float pitch = ReadPushValue(params, "Pitch", 0.0f) * kPushDegrees;
    const Mat44 turn = Mat44FromEuler({yaw, pitch, 0.0f, 0.0f});
    Vec4 direction = Vec4MulMat44({0.0f, 0.0f, 1.0f, 0.0f}, turn);
    direction.w = 0.0f;
    // Without "Intens" the direction keeps its length of 1. With it, the value becomes the
    // impulse's length: 50 gives 50, while text that is not a number gives 0 and so a push without
    // effect.
    if (params.GetValue("Intens")) {
        const float intensity = ReadPushValue(params, "Intens", 1.0f);
        direction = {direction.x * intensity, direction.y * intensity, direction.z * intensity, 0.0f};
    }
    push.direction = direction;
    return push;
}

// Both tests must hold: an object with the "OEFP" behaviour still fails if it does not count as an
// inventory object. No object at all is a failed lift too.
bool HeavyLiftSucceeds(const CEntity* object) {
    if (!object) return false;
    const CHeroActionServices& services = HeroActionServices();
    return services.IsInventoryObject(object) &&
           services.ObjectStaticBehaviorCode(object) == MakeClassCode("OEFP");
}

uint64_t HeavyLiftOutcomeHash(bool succeeds) {
    const char* text = succeeds ? "HERO_HDL_LIFT_WILL_SUCCEED" : "HERO_HDL_LIFT_WILL_FAIL";
    return HashStringUpper64(text, static_cast<int32_t>(std::strlen(text)));
}

// ---- Descriptors ---------------------------------------------------------------------------------------

CBehaviorClassDesc CHeroHeavyObjectBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHDH"),
    .categoryMask = 0x2,
    .classFlagsHigh = kHeavyVariantHigh,
    .defaultStartState = CHeroHandledObjectBehavior::kTake,
    .parent = &CHeroHandledObjectBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = CHeroHandledObjectBehavior::kStateCount,
    .size = sizeof(CHeroHeavyObjectBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHeavyObjectBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = CHeroHandledObjectBehavior::kStateRecords,
};

// Builds the same C++ class as "HHDH" and shares its state table, but names "HHDH" as its parent
// and sets no categoryMask of its own.
CBehaviorClassDesc g_HeavyClassHLHT = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLHT"),
    .classFlagsHigh = kHeavyVariantHigh,
    .defaultStartState = CHeroHandledObjectBehavior::kTake,
    .parent = &CHeroHeavyObjectBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = CHeroHandledObjectBehavior::kStateCount,
    .size = sizeof(CHeroHeavyObjectBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHeavyObjectBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = CHeroHandledObjectBehavior::kStateRecords,
};

void RegisterHeroHeavyObjectBehaviors() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroHeavyObjectBehavior::s_ClassDesc);
    RegisterBehaviorClass(g_HeavyClassHLHT);
}

// ---- Life and states -----------------------------------------------------------------------------------

void CHeroHeavyObjectBehavior::Init() {
    // Cleared before the base Init, so a countdown left from an earlier run cannot carry over into
    // this one.
    deferred.Cancel();
    CHeroHandledObjectBehavior::Init();
}

void CHeroHeavyObjectBehavior::End(CBehavior* next) {
    // Nothing runs Manage once the hand has ended: a launch still waiting is given up, so no later run
    // fires it on a body that may be gone by then.
    deferred.Cancel();
    CHeroHandledObjectBehavior::End(next);
}

void CHeroHeavyObjectBehavior::ComputeActionDurations() {
    SetLiftVariable(Hero(), 0);
    CHeroHandledObjectBehavior::ComputeActionDurations();
}

void CHeroHeavyObjectBehavior::OnStateChanged(int32_t previous, int32_t current) {
    if (current == kThrow) {
        // The outcome is decided once, on entry, and liftWillFail keeps it until the next throw
        // state. LaunchBody relies on this, as the launch comes later than the decision.
        const bool succeeds = HeavyLiftSucceeds(HeldEntity());
        liftWillFail = !succeeds;
        SetLiftVariable(Hero(), HeavyLiftOutcomeHash(succeeds));
        // The lift lasts as long as the hand layer plays the throw record's animation; a layer that plays
        // nothing for it leaves the record's own duration, which the clock then stands in for.
        if (currentAnim && currentRecord) {
            const float length = GetAnimLength(static_cast<int64_t>(currentRecord->anim));
            // This writes to the movement record itself, not to a copy, so the new duration stays
            // in it after the lift is over. It must precede the base call below, which then finds
            // the record with the length already set.
            if (length > 0.0f) const_cast<CPureDynHandlingMovement*>(currentAnim)->duration = length;
        }
    }
    CHeroHandledObjectBehavior::OnStateChanged(previous, current);
}

void CHeroHeavyObjectBehavior::Update() {
    // Measured before the base update, so that whatever the update runs works with this frame's
    // grip and not the previous one.
    UpdateGripMatrices();
    CHeroHandledObjectBehavior::Update();
}

void CHeroHeavyObjectBehavior::UpdateGripMatrices() {
    const VoskarEntity* hero = Hero();
    if (!hero) return;
    // Without a handler the grip falls back to bone id 0.
    const uint32_t link = handler ? static_cast<uint32_t>(handler->activeBoneLink) : 0u;
    static const uint32_t kPelvis = HeroBoneId("PELVIS");
    gripMatrix = hero->GetBoneMatrix(hero->BoneIndexOfId(link));
    const Mat44 pelvis = hero->GetBoneMatrix(hero->BoneIndexOfId(kPelvis));
    Mat44 inverse;
    // If the general inverse fails, the rigid one stands in, so gripInPelvis still gets a value
    // for this frame.
    if (!Mat44Inverse(pelvis, inverse)) inverse = Mat44InverseRigid(pelvis);
    gripInPelvis = Mat44Mul(gripMatrix, inverse);
}

void CHeroHeavyObjectBehavior::UpdateTake() {
    // A subclass that returns false from SteersHeldBody gets the base take whole, and none of the
    // phases below run.
    if (!SteersHeldBody()) {
        CHeroHandledObjectBehavior::UpdateTake();
        return;
    }
    VoskarEntity* hero = Hero();
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!hero) return;
    CEntity* object = HeldEntity();
    oxPhysControllerPureDyn* dynamic = HeldDynamic(object);
    const uint64_t part = HeldPart(hero);
    const CHandTakeCandidate& candidate = CHandTakeChooser::Instance().GetChosenOrDefault();
    const Mat44 grab =
        MatrixFromQuatPos(candidate.grabRotation,
                          {candidate.grabPosition.x, candidate.grabPosition.y, candidate.grabPosition.z, 1});
    Mat44 inverseGrab = Mat44InverseRigid(grab);
    // A length of 0 covers both a missing player and a layer with no take animation; either way
    // the alignment and the drive are skipped.
    const float length = player ? player->GetLayerLength(layerId) : 0.0f;
    // Kept so that the branches below can tell the first frame of a phase from later ones: the
    // carry flag, the stored grip and the log line change on that frame alone.
    const int32_t previousPhase = takePhase;
    if (length > 0.0f) {
        const float t = player->GetLayerPhase(layerId);
        const float g = HeavyTakeGrabRatio(take.grabTime, length);
        if (g > t) {
            // The target frame is renewed while he aligns and then left alone, so the drive aims
            // from the object's last pose before the grab. With a grab ratio of 0.25 and a phase
            // of 0.1, the alignment is 0.1 / 0.25 = 0.4 of the way.
            GetHeldObjectMatrix(takeTargetFrame);
            take.AlignBody(t / g, true, takeTargetFrame, inverseGrab);
            if (previousPhase != 1) SetCarryFlag(false);
            takePhase = 1;
        } else {
            static const uint32_t kPelvis = HeroBoneId("PELVIS");
            const Mat44 pelvis = hero->GetBoneMatrix(hero->BoneIndexOfId(kPelvis));
            // The take's grab frame is a hand's (its arm's end at the grab marker), while the grip bone is
            // the link the object hangs from: the object keeps the place it had against the grip at the grab
            // moment, so the grip's frame of that moment stands for the grab frame.
            if (previousPhase != 2) {
                gripAtGrab = gripMatrix;
                // From the grab moment the object is in his hands: the carry renews its grip.
                SetCarryFlag(true);
            }
            // Replaces the inverse of the chosen candidate's grab frame, which serves the
            // alignment alone. On the first driven frame gripMatrix equals gripAtGrab, so the
            // object starts with the rotation it already had and does not jump round.
            inverseGrab = Mat44InverseRigid(gripAtGrab);
            // The bone matrices are in the model's frame, which the hero's world matrix places.
            const Mat44 target = HeavyTakeTarget(gripMatrix, inverseGrab, takeTargetFrame, gripInPelvis,
                                                 pelvis, hero->worldMatrix);
            if (dynamic) {
                Mat44 current;
                GetHeldObjectMatrix(current);
                // The drive takes a relative step, the inverse of the current pose times the
                // target: applied after the current pose, it ends at the target. A part of 0
                // stands for the whole body.
                PhysDriveBodiesToTransform(*dynamic, Mat44Mul(Mat44InverseRigid(current), target),
                                           GameFrameTime(), 0, part);
            }
            // His own velocities are zeroed on each driven frame, so he stays in place while the
            // object is drawn to him.
            if (hero->body) {
                hero->body->SetLinearVelocity(kVec4Zero);
                hero->body->SetAngularVelocity(kVec4Zero);
            }
            takePhase = 2;
            lastGripTarget = target.r[3];
            if (previousPhase != 2 && g_GameConfig.Debug.LogHeroStates)
                ObjectLog().Message("Heavy take: %s driven onto the grip at (%.2f, %.2f, %.2f)\n",
                                    object ? object->name : "(gone)", target.r[3].x, target.r[3].y,
                                    target.r[3].z);
        }
    } else if (dynamic && handler && handler->root.movement && player && player->HasGraph()) {
        // No take animation plays: the object is put into the grip of the root animation's first frame.
        CAnimVarList variables;
        // The variables are gathered in a local list, so pointing "$Right" at the root animation
        // affects this sample and not what the player is showing.
        variables.Merge(player->requestList);
        variables.Merge(player->frameList);
        const uint64_t root = handler->root.movement->anim;
        variables.SetId("$Right", static_cast<uint32_t>(root), static_cast<uint32_t>(root >> 32));
        CAnimGraphSample sample;
        sample.variables = &variables;
        sample.graph = player->graph;
        sample.skeleton = hero->limbRig ? hero->limbRig->skeleton : nullptr;
        sample.boneId = static_cast<uint32_t>(handler->activeBoneLink);
        sample.time = 0.0f;
        CAnimGraphResult result;
        // If the sampling fails, the body stays where it is and takePhase is unchanged.
        if (SampleAnimGraph(sample, result)) {
            // The sampled bone is in the model's frame, so the hero's world matrix has to be
            // applied before the body is placed.
            const Mat44 placed = Mat44Mul(result.bone, hero->worldMatrix);
            if (part != 0)
                dynamic->SetBodyTransform(placed, part, 3);
            else
                dynamic->SetBodyTransform(placed, 0, 1);
            takePhase = 3;
        }
        variables.Clear();
    }
    // Tested after the placement, so the body has had this frame's step before the root action
    // takes over.
    if (HandLayerEnded()) {
        if (g_GameConfig.Debug.LogHeroStates && object) {
            Mat44 at;
            GetHeldObjectMatrix(at);
            ObjectLog().Message(
                "Heavy take: %s at (%.2f, %.2f, %.2f) when the take ends, the grip at (%.2f, "
                "%.2f, %.2f)\n",
                object->name, at.r[3].x, at.r[3].y, at.r[3].z, lastGripTarget.x, lastGripTarget.y,
                lastGripTarget.z);
        }
        // Back to 0, so that the next take sees its first frame as the start of a phase and sets
        // the carry flag afresh.
        takePhase = 0;
        StartRootAction(0.0f);
    }
}

void CHeroHeavyObjectBehavior::EnterState(int32_t next, int32_t old) {
    // The heavy carry hears whether its hand now holds the object (event 7, set in the hold).
    if (auto* main = dynamic_cast<CHeroMainBehavior*>(mainLayerPartner))
        if (main->CanHandleEvent(7)) {
            CCarryHandEvent hold;
            hold.flag = next == kHold ? 1 : 0;
            main->OnHandObjectEvent(7, &hold);
        }
    CHeroHandledObjectBehavior::EnterState(next, old);
}

void CHeroHeavyObjectBehavior::LeaveState(int32_t old, int32_t next) {
    // The base call goes first, so the stop below has the last word on his turning.
    CHeroHandledObjectBehavior::LeaveState(old, next);
    if (old != kTake) return;
    // The take turned him towards the object: he stops turning when it ends.
    VoskarEntity* hero = Hero();
    if (hero && hero->body && hero->body->GetType() == kPhysKindCharacter)
        hero->body->SetAngularVelocity(kVec4Zero);
}

void CHeroHeavyObjectBehavior::ApplyRootMotion() {
    // During the take he is placed by the alignment and then held still, and root motion would
    // move him on top of that.
    if (state == kTake) return;
    CHeroHandledObjectBehavior::ApplyRootMotion();
}

// ---- Launch --------------------------------------------------------------------------------------------

void CHeroHeavyObjectBehavior::LaunchBody(const Vec4& velocity, oxPhysController* body, uint64_t key) {
    // The flag starts as true and changes on entering the throw state, so a launch made before any
    // lift is deferred as well.
    if (!liftWillFail) {
        CHeroHandledObjectBehavior::LaunchBody(velocity, body, key);
        return;
    }
    deferred.Defer(velocity, body, key);
}

void CHeroHeavyObjectBehavior::Manage() {
    // The base runs first, so a launch that it arms through LaunchBody already has its first tick
    // in this same call.
    CHeroHandledObjectBehavior::Manage();
    if (!deferred.Pending()) return;
    // A body taken out of the world (destroyed or unloaded) gives the launch up.
    const kit::World* world = oxPhysController::ManagerWorld();
    if (!deferred.body || !world || !deferred.body->IsInWorld(world)) {
        deferred.Cancel();
        return;
    }
    if (deferred.Tick()) FireDeferredLaunch();
}

void CHeroHeavyObjectBehavior::FireDeferredLaunch() {
    auto* dynamic = dynamic_cast<oxPhysControllerPureDyn*>(deferred.body);
    // Dropped before the early returns, so no path out of here leaves the pointer behind.
    deferred.body = nullptr;
    if (!dynamic) return;
    dynamic->SetBodyLinearVelocity(deferred.velocity, deferred.key, 3);
    const VoskarEntity* hero = Hero();
    // When PlacesAfterDeferredLaunch returns false, the body keeps its place and gets the velocity
    // alone.
    if (!hero || !PlacesAfterDeferredLaunch()) return;
    Mat44 pose;
    dynamic->GetBodyTransform(pose, deferred.key);
    const Mat44& turn = hero->worldMatrix;
    // The offset is turned with the hero but, with a w of 0, does not include his position; it is
    // added to where the body is now. For an unturned hero, a body at (1, 0, 5) goes to (1, 0.25,
    // 7).
    const Vec4 offset = Vec4MulMat44({0.0f, 0.25f, 2.0f, 0.0f}, turn);
    // Starting from the hero's matrix gives the body his orientation; row 3 is then overwritten
    // with the new place.
    Mat44 placed = turn;
    placed.r[3] = {pose.r[3].x + offset.x, pose.r[3].y + offset.y, pose.r[3].z + offset.z, 1.0f};
    dynamic->SetBodyTransform(placed, deferred.key, 3);
    ObjectLog().Message("Heavy lift failed: the object set down at (%.2f, %.2f, %.2f)\n", placed.r[3].x,
                        placed.r[3].y, placed.r[3].z);
}

// ---- Messages ------------------------------------------------------------------------------------------

int32_t CHeroHeavyObjectBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    // Returns 0 for other messages and 1 for a "HeavyPush", even when there is no rigid body in
    // his hands to push.
    if (!message.IsId("HeavyPush")) return 0;
    const CHeavyPush push = ReadHeavyPush(message.params);
    CEntity* object = HeldEntity();
    const VoskarEntity* hero = Hero();
    auto* dynamic = object && object->body ? dynamic_cast<oxPhysControllerPureDyn*>(object->body) : nullptr;
    if (hero && dynamic && dynamic->GetType() == kPhysKindRigid) {
        const Vec4 point = MatrixTransformPoint(push.point, hero->worldMatrix);
        const Vec4 at = {point.x, point.y, point.z, 1.0f};
        // The message gives the push in the hero's frame, so the same values push the object away
        // from him whichever way he faces.
        Vec4 impulse = Vec4MulMat44(push.direction, hero->worldMatrix);
        impulse.w = 0.0f;
        dynamic->ApplyImpulse(impulse, &at, 0, 3);
        ObjectLog().Message("Heavy push: %s pushed by (%.2f, %.2f, %.2f) at (%.2f, %.2f, %.2f)\n",
                            object->name, impulse.x, impulse.y, impulse.z, at.x, at.y, at.z);
    }
    return 1;
}
