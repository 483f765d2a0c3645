#include "game/hero/carry/hero_carry.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/carry/carry_hand_link.h"
#include "game/hero/carry/hero_carry_cadaver.h"
#include "game/hero/carry/hero_carry_heavy.h"
#include "game/hero/carry/hero_carry_rope.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr int32_t kCarryAudioMove = 5;
constexpr int32_t kCarryAudioRun = 2;
constexpr float kCarryAimAhead = 1000.0f;
// Inclusive upper bound of the kinds a handling method may impose; a higher value is ignored as if
// nothing were overloaded.
constexpr uint32_t kCarryMaxKind = 36;

const PureDynMovingParams kCarryDefaultMoving{};

// Moves towards the target from either side without overshooting, provided step is not negative:
// 4.0 towards 5.0 by 0.4 gives 4.4, and 4.8 by 0.4 stops at 5.0.
float CarryApproach(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

}  // namespace

CBehaviorClassDesc CHeroCarryBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHMV"),
    .categoryMask = 0xB46,
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroCarryBehavior),
    .factory = &ConstructIn<CBehavior, CHeroCarryBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCarryStates,
};

// Shares the state table and count of the base carry, so a state number means the same in both;
// the size and factory must stay those of the light class.
CBehaviorClassDesc CHeroCarryLightBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHML"),
    .categoryMask = 0xB46,
    .defaultStartState = 0,
    .parent = &CHeroCarryBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroCarryLightBehavior),
    .factory = &ConstructIn<CBehavior, CHeroCarryLightBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCarryStates,
};

void RegisterHeroCarryBehaviors() {
    RegisterBehaviorClass(CHeroCarryBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroCarryLightBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroCarryHeavyBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroCarryRopeBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroCarryCadaverBehavior::s_ClassDesc);
}

// ---- Free functions -----------------------------------------------------------------------------------

float CarryTurnShare(float angle) {
    constexpr float kFirst = kPi / 6.0f;
    constexpr float kSecond = kPi / 2.0f;
    if (angle <= 0.0f) return 0.0f;
    if (angle < kFirst) return 0.8f * angle / kFirst;
    if (angle < kSecond) return 0.8f + 0.2f * (angle - kFirst) / (kSecond - kFirst);
    return 1.0f;
}

// The method's overloaded kind wins when it lies within 0 to 36; a negative or higher one falls
// through to the kind the action services give for the entity. Without an entity the result is -1,
// which the two class lookups below pass on to their tables.
int32_t GetCarryObjectKind(const CEntity* entity, const CHandlingMethod* method) {
    if (method && method->overloadedType >= 0 &&
        static_cast<uint32_t>(method->overloadedType) <= kCarryMaxKind)
        return method->overloadedType;
    return entity ? HeroActionServices().ObjectKind(entity) : -1;
}

int32_t GetCarryBehaviorClass(const CEntity* entity, const CHandlingMethod* method) {
    return HeroCarryBehaviorForKind(GetCarryObjectKind(entity, method));
}

int32_t GetCarryHandClass(const CEntity* entity, const CHandlingMethod* method) {
    return HeroHandBehaviorForKind(GetCarryObjectKind(entity, method));
}

bool IsCarryBehaviorClass(uint32_t classCode) {
    return IsHeroCarryCode(classCode);
}

bool GetCarryBoneMatrix(const CHeroCarryBehavior& behavior, Mat44& out) {
    const VoskarEntity* hero = behavior.Hero();
    // Set before the hero test, so a caller that ignores the false result still reads a defined
    // matrix.
    out = kMat44Identity;
    if (!hero) return false;
    // Without a handling the bone id 0 is looked up.
    const uint32_t boneId = behavior.handling ? static_cast<uint32_t>(behavior.handling->activeBoneLink) : 0u;
    out = hero->GetBoneMatrix(hero->BoneIndexOfId(boneId));
    return true;
}

bool GetCarryBoneWorldMatrix(const CHeroCarryBehavior& behavior, Mat44& out) {
    if (!GetCarryBoneMatrix(behavior, out)) return false;
    if (const CCarryPhysController* controller = behavior.GetController()) {
        Mat44 transform;
        controller->GetTransform(transform);
        // Bone first, controller second: matrices here keep their translation in row 3, so the
        // left factor is applied first. Without a controller the bone matrix is returned
        // unchanged.
        out = Mat44Mul(out, transform);
    }
    return true;
}

// ---- HHMV ---------------------------------------------------------------------------------------------

bool CHeroCarryBehavior::CarryBoneWorldMatrix(Mat44& out) const {
    return GetCarryBoneWorldMatrix(*this, out);
}

CHeroCarryBehavior::~CHeroCarryBehavior() {
    ReleaseController();
    delete standIn;
    carried.Reset();
}

// Null when the owner is missing or is no VoskarEntity, so callers have to test the result.
VoskarEntity* CHeroCarryBehavior::Hero() const {
    return dynamic_cast<VoskarEntity*>(owner);
}

CHeroLockOnBehavior* CHeroCarryBehavior::LockOn() const {
    const VoskarEntity* hero = Hero();
    return hero ? dynamic_cast<CHeroLockOnBehavior*>(hero->FindOwnBehavior(MakeClassCode("HSTM"))) : nullptr;
}

// The speeds of the held object's handling, or the shared defaults when Begin found no hand link
// to supply one. The log flag limits the message to one, since the physics step asks for these
// values repeatedly.
const PureDynMovingParams& CHeroCarryBehavior::Moving() const {
    if (handling) return handling->moving;
    if (!defaultsLogged) {
        defaultsLogged = true;
        ObjectLog().Message("Carry %s: no handler for the held object, default speeds\n",
                            owner ? owner->name : "(none)");
    }
    return kCarryDefaultMoving;
}

void CHeroCarryBehavior::Init() {
    CHeroMainBehavior::Init();
    stepEnabled = 1;
    moveAllowed = 1;
    lockWanted = 0;
    handBehavior = nullptr;
}

void CHeroCarryBehavior::Term() {
    ReleaseCarryLink();
    CHeroMainBehavior::Term();
}

CBehavior* CHeroCarryBehavior::ActionHandComponent() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return nullptr;
    CEntity* target = hero->activeAction.Target();
    if (!target) return nullptr;
    const int32_t hand = ActionHandClass();
    return hand < 0 ? nullptr : hero->FindOwnBehavior(static_cast<uint32_t>(hand));
}

// Asks the action's handling first and falls back to the object's kind; -1 means there is no
// target or neither source knows a class.
int32_t CHeroCarryBehavior::ActionHandClass() const {
    const VoskarEntity* hero = Hero();
    CEntity* target = hero ? hero->activeAction.Target() : nullptr;
    if (!target) return -1;
    const int32_t hand = GetHandBehaviourClassOfHeldObject(hero->activeAction.handling, target);
    return hand >= 0
               ? hand
               : GetCarryHandClass(target, static_cast<const CHandlingMethod*>(hero->activeAction.handling));
}

void CHeroCarryBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroMainBehavior::Begin(previous, startState, arguments);
    VoskarEntity* hero = Hero();
    CEntity* target = hero ? hero->activeAction.Target() : nullptr;
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->activeAction.handling) : nullptr;
    handling = nullptr;
    handBehavior = nullptr;
    auto* hand = dynamic_cast<ICarryHandLink*>(ActionHandComponent());
    // Without a hand behaviour of the object's class the stand-in link holds the object.
    const int32_t handClass = ActionHandClass();
    if (!hand && target && handClass >= 0) {
        // Made on the first need and kept for later carries; the destructor deletes it. When the
        // allocation or Link fails, hand stays null, so handling stays null and Moving gives the
        // default speeds.
        if (!standIn) standIn = new (std::nothrow) CCarryHandStandIn;
        if (!standIn)
            ObjectLog().Error("Carry %s: no memory for the link that holds the object\n",
                              owner ? owner->name : "");
        else if (standIn->Link(*this, static_cast<uint32_t>(handClass), target, method))
            hand = standIn;
    }
    if (hand) handling = hand->Handler();
    carried.Assign(target);
    if (CCarryPhysController* carry = GetController()) {
        // The target and the offered query are handed over before TakeOver, so the controller
        // already knows what it carries when it replaces the hero's own.
        carry->SetCarryTarget(target, method);
        if (auto* light = dynamic_cast<CCarryPhysControllerL*>(carry))
            light->offeredQuery = hand ? hand->ContactQuery() : nullptr;
        carry->TakeOver();
    }
    lockWanted = 0;
    // The link is told to the carry as a hand behaviour tells itself: hand event 0.
    if (hand && hand == standIn) {
        CCarryHandEvent event;
        // Cast to the interface before it is stored, because event 0 casts the stored pointer back
        // to exactly that type.
        event.pointer = static_cast<ICarryHandLink*>(standIn);
        OnHandObjectEvent(0, &event);
        // A heavy object's hand enters its hold state at once, which its carry hears as event 7 set.
        if (classDesc && classDesc->code == MakeClassCode("HHMH")) {
            CCarryHandEvent hold;
            hold.flag = 1;
            OnHandObjectEvent(7, &hold);
        }
    }
}

void CHeroCarryBehavior::End(CBehavior* next) {
    // The controller hands back first; then the query borrowed from the hand is dropped, so that
    // the controller keeps no pointer to it after the carry.
    if (CCarryPhysController* carry = GetController()) carry->HandBack();
    if (auto* light = dynamic_cast<CCarryPhysControllerL*>(GetController())) light->offeredQuery = nullptr;
    if (standIn && handBehavior == standIn) {
        standIn->Unlink();
        handBehavior = nullptr;
    }
    CHeroMainBehavior::End(next);
}

oxPhysController* CHeroCarryBehavior::GetHandPhysController() const {
    auto* hand = dynamic_cast<ICarryHandLink*>(ActionHandComponent());
    return hand ? hand->GetPhysController() : nullptr;
}

bool CHeroCarryBehavior::CanLockOn(int32_t s) const {
    // -1 asks about the present state; SetState passes the state it is about to enter instead.
    // Climbing rules the lock-on out, whatever the hand wishes.
    if (s == -1) s = state;
    const VoskarEntity* hero = Hero();
    return lockWanted && s != kClimb && hero && hero->FindOwnBehavior(MakeClassCode("HSTM"));
}

bool CHeroCarryBehavior::HasLockTarget() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->fightLock.IsLocking() && hero->fightLock.GetCurrentEntity();
}

// Held back either by the hand (event 3 clears moveAllowed) or by a climb that has not finished. A
// hero without the climbing behaviour is limited by the flag alone.
bool CHeroCarryBehavior::IsFreeToMove() const {
    if (!moveAllowed) return false;
    const VoskarEntity* hero = Hero();
    const CBehavior* climb = hero ? hero->FindOwnBehavior(MakeClassCode("CCCL")) : nullptr;
    return !climb || climb->finished;
}

void CHeroCarryBehavior::SetState(int32_t s) {
    CHeroLockOnBehavior* lockOn = LockOn();
    // While a wanted lock-on is engaged, whatever state is asked for becomes kLockOn, except
    // kClimb, which CanLockOn refuses. A request for kIdle from event 3 thus keeps the hero locked
    // on but puts the lock-on behaviour on hold.
    if (CanLockOn(s) && lockOn && (lockOn->modeFlags & CHeroLockOnBehavior::kEngaged)) {
        CHeroMainBehavior::SetState(kLockOn);
        lockOn->modeFlags |= CHeroLockOnBehavior::kUseDesiredVelocity;
        if (moveAllowed) {
            lockOn->modeFlags &= ~CHeroLockOnBehavior::kHold;
            lockOn->modeFlags |= CHeroLockOnBehavior::kDirectionStates;
        } else {
            lockOn->modeFlags |= CHeroLockOnBehavior::kHold;
            lockOn->SetState(0);
            lockOn->modeFlags &= ~CHeroLockOnBehavior::kDirectionStates;
        }
        return;
    }
    CHeroMainBehavior::SetState(s);
}

// Starts the sub-behaviour that leads the hero in the lock-on and climb states; LeaveState removes
// it. Climbing also clears moveAllowed, which LeaveState sets again. The carry's own hook runs
// only on a real change, not when a state is entered again from itself.
void CHeroCarryBehavior::EnterState(int32_t s, int32_t previous) {
    CHeroMainBehavior::EnterState(s, previous);
    if (s == kLockOn) {
        SetSubBehavior(MakeClassCode("HSTM"), -1);
        lockedOn = 0;
    } else if (s == kClimb) {
        moveAllowed = 0;
        SetSubBehavior(MakeClassCode("CCCL"), -1);
    }
    if (s != previous) OnCarryStateEntered(s);
}

void CHeroCarryBehavior::LeaveState(int32_t s, int32_t next) {
    CHeroMainBehavior::LeaveState(s, next);
    if (s == kLockOn) {
        SetSubBehavior(kNoClassCode, -1);
        lockedOn = 0;
    } else if (s == kClimb) {
        SetSubBehavior(kNoClassCode, -1);
        moveAllowed = 1;
    }
    if (s != next) OnCarryStateLeft(s);
}

bool CHeroCarryBehavior::OnHandObjectEvent(uint32_t code, void* data) {
    const auto* event = static_cast<const CCarryHandEvent*>(data);
    // An event without data counts as flag 0, so event 5 or 6 sent with null switches running or
    // stepping off.
    const uint8_t flag = event ? event->flag : 0;
    switch (code) {
        case 0:
            handBehavior = event ? static_cast<ICarryHandLink*>(event->pointer) : nullptr;
            return true;
        case 2:
            // Only a real change restarts the state, so a repeated event 2 or 3 does nothing. The
            // flag is changed before SetState, which reads it to choose between holding and
            // steering an engaged lock-on.
            if (!moveAllowed) {
                moveAllowed = 1;
                SetState(kIdle);
            }
            return true;
        case 3:
            if (moveAllowed) {
                moveAllowed = 0;
                SetState(kIdle);
            }
            return true;
        case 5:
            running = flag;
            return true;
        case 6:
            stepEnabled = flag;
            return true;
        default:
            return false;
    }
}

void CHeroCarryBehavior::UpdateState(int32_t s) {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    switch (s) {
        case kWalk:
        case kBackward:
        case kPush:
            hero->audioActionId = kCarryAudioMove;
            break;
        case kRun:
            hero->audioActionId = kCarryAudioRun;
            break;
        case kLockOn: {
            hero->audioActionId = kCarryAudioMove;
            lockedOn = 0;
            if (!lockWanted) {
                SetSubBehavior(kNoClassCode, -1);
                return;
            }
            CHeroLockOnBehavior* lockOn = LockOn();
            if (!lockOn) return;
            const PureDynMovingParams& moving = Moving();
            if (HasLockTarget()) {
                lockOn->modeFlags |= CHeroLockOnBehavior::kTargetMode;
                // A speed of zero or less in the handling means no override: the lock-on keeps the
                // speed it has.
                if (moving.linVelocityLock > 0) lockOn->curLinearSpeed = moving.linVelocityLock;
                if (moving.angVelocityLock > 0) lockOn->curAngularSpeed = moving.angVelocityLock;
                lockOn->target = hero->fightLock.GetCurrentEntity();
                lockedOn = 1;
            } else {
                lockOn->modeFlags &= ~CHeroLockOnBehavior::kTargetMode;
                lockOn->curLinearSpeed = lockOn->setup.maxLinearSpeed;
                lockOn->curAngularSpeed = lockOn->setup.maxAngularSpeed;
                // With no target the aim point lies 1000 units along the hero's forward axis (row
                // 2) from his position (row 3), so he keeps facing ahead. A hero at the origin
                // facing +z aims at (0, 0, 1000). It is recomputed on each update and so follows
                // his turning.
                const Mat44& m = hero->worldMatrix;
                lockOn->aimPoint = {m.r[3].x + kCarryAimAhead * m.r[2].x,
                                    m.r[3].y + kCarryAimAhead * m.r[2].y,
                                    m.r[3].z + kCarryAimAhead * m.r[2].z, 1.0f};
            }
            break;
        }
        case kClimb: {
            hero->audioActionId = kCarryAudioMove;
            const CBehavior* climb = hero->FindOwnBehavior(MakeClassCode("CCCL"));
            if (climb && climb->finished) {
                SetSubBehavior(kNoClassCode, -1);
                // Uses the same stick threshold as the light carry's step. An engaged lock-on that
                // is still wanted turns either choice into kLockOn.
                SetState(hero->GetPrimaryMoveMagnitude() < CHeroCarryLightBehavior::kStillStrength ? kIdle
                                                                                                   : kWalk);
            }
            break;
        }
        default:
            break;
    }
}

void CHeroCarryBehavior::AfterStateUpdate() {
    // Asks for the lock-on again on each update. The first request enters kLockOn, which starts
    // the sub-behaviour; once that is engaged, later requests refresh its mode flags through
    // SetState.
    if (CanLockOn(-1) && moveAllowed) SetState(kLockOn);
}

void CHeroCarryBehavior::Manage() {
    if (HandBackIfRefused()) return;
    // The hand acts before the state update because it may end the carry; the running-behaviour
    // test below then stops this object from updating a hero it no longer leads. handBehavior is
    // tested again at the end, since it may have been cleared in between.
    if (handBehavior) handBehavior->BeforeMainManage();
    // The hand let go and the hero left the carry.
    if (const VoskarEntity* hero = Hero(); hero && hero->runningBehavior != this) return;
    UpdateState(state);
    AfterStateUpdate();
    CHeroMainBehavior::Manage();
    if (handBehavior) handBehavior->AfterMainManage();
}

void CHeroCarryBehavior::CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                                   float moveMagnitude) {
    (void)moveDirection, (void)moveMagnitude;
    if (handBehavior) handBehavior->PlaceHero(step.stepTime, k);
}

const char* CHeroCarryBehavior::HeroStateName(int32_t s) const {
    // Indexed by the state number, so the names have to keep the order of the state constants.
    static constexpr const char* kNames[kStateCount] = {"Idle", "Walk",   "Backward", "Push",
                                                        "Run",  "LockOn", "Climb"};
    return s >= 0 && s < kStateCount ? kNames[s] : nullptr;
}

// ---- The controller's life, for the carries that own one ------------------------------------------

void CHeroCarryBehavior::LoadController(CCarryPhysController* made) {
    if (!made) {
        ObjectLog().Error("Carry %s: no memory for its controller\n",
                          CodeTextOf(classDesc ? classDesc->code : 0).text);
        return;
    }
    made->Activate();
    controller = made;
    ownsController = true;
}

// Deletes only an owned controller, detaching it first; a borrowed one is merely forgotten. The
// pointer is cleared, so the destructor may call this again after ClearRuntime.
void CHeroCarryBehavior::ReleaseController() {
    if (controller && ownsController) {
        controller->Detach();
        delete controller;
    }
    controller = nullptr;
    ownsController = false;
}

void CHeroCarryBehavior::InitWithController() {
    // Named with its class on purpose: the light carry's Init calls this method, so a virtual call
    // would recurse without end.
    CHeroCarryBehavior::Init();
    MakeCarryController();
}

void CHeroCarryBehavior::MakeCarryController() {
    VoskarEntity* hero = Hero();
    if (!controller || !hero) return;
    const auto code = CodeTextOf(classDesc ? classDesc->code : 0);
    auto* own = dynamic_cast<CCharacterPhysController*>(hero->body);
    if (!own) {
        ObjectLog().Error("Carry %s: %s has no character controller to stand in for\n", code.text,
                          hero->name);
        return;
    }
    CCharacterCreateInfo info =
        hero->characterDesc ? CharacterCreateInfoFromDesc(*hero->characterDesc) : CCharacterCreateInfo();
    info.transform = hero->worldMatrix;
    if (!controller->CreateFromController(*own, info)) {
        ObjectLog().Error("Carry %s: its controller could not be made from %s's\n", code.text, hero->name);
        return;
    }
    // Made and registered but out of the world until a carry takes over.
    g_PhysicsManager.RegisterObject(*controller);
    controller->flags |= kPhysRegistered;
    controller->ownerEntity = hero;
    controller->SetCollisionLayer(kCarryLayer);
    // While it stands in, the hero follows it as he follows his own.
    controller->managerFlags |= own->managerFlags & kPhysStateSyncOwner;
    if (kit::World* world = oxPhysController::ManagerWorld(); world && controller->IsInWorld(world))
        controller->RemoveFromWorld(world);
    controller->managerFlags |= kPhysStateInactive;
}

void CHeroCarryBehavior::TermWithController() {
    CHeroCarryBehavior::Term();
    if (!controller) return;
    // The hand-back copies pairs by the controller's registry slot: it runs before the slot is given up.
    if (controller->IsActive()) controller->HandBack();
    if (controller->flags & kPhysRegistered) {
        g_PhysicsManager.UnregisterObject(*controller);
        controller->flags &= ~kPhysRegistered;
    }
    // Detached but not deleted: the object stays owned, and a later Init can make it again.
    controller->Detach();
}

// ---- HHML ---------------------------------------------------------------------------------------------

CCarryPhysControllerL* CHeroCarryLightBehavior::MakeController() {
    return new (std::nothrow) CCarryPhysControllerL;
}

void CHeroCarryLightBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CHeroCarryBehavior::Load(bank, node);
    // A second Load keeps the controller it already has instead of leaking it.
    if (!controller) LoadController(MakeController());
}

// Only notes the refusal during Begin; the next Manage does the switch, so the behaviour isn't
// replaced while it is still starting.
void CHeroCarryBehavior::RefuseWithoutController() {
    refused = controller == nullptr;
    if (refused)
        ObjectLog().Error("Carry %s: no controller to carry with, the hero walks on\n",
                          CodeTextOf(classDesc ? classDesc->code : 0).text);
}

bool CHeroCarryBehavior::HandBackIfRefused() {
    if (!refused) return false;
    // Cleared before the switch, so the hand-back is tried once. The true result makes Manage
    // return before it uses any hand or state.
    refused = false;
    if (VoskarEntity* hero = Hero()) hero->SetBehaviorByCode(MakeClassCode("HMOV"), -1);
    return true;
}

void CHeroCarryBehavior::ClearRuntime() {
    ReleaseController();
    CHeroMainBehavior::ClearRuntime();
}

void CHeroCarryLightBehavior::Init() {
    InitWithController();
}

void CHeroCarryLightBehavior::Term() {
    TermWithController();
}

void CHeroCarryLightBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroCarryBehavior::Begin(previous, startState, arguments);
    RefuseWithoutController();
    // Read after the base Begin, which chose the handling. Current and target speeds start equal,
    // so the carry begins at full walking speed without a ramp.
    const PureDynMovingParams& moving = Moving();
    curLinearSpeed = targetLinearSpeed = moving.linVelocityFwd;
    curAngularSpeed = targetAngularSpeed = moving.angVelocityFwd;
}

void CHeroCarryLightBehavior::Manage() {
    // The climb test needs the hero's climbing behaviour, which he does not have yet: it is skipped.
    CHeroCarryBehavior::Manage();
}

bool CHeroCarryLightBehavior::OnHandObjectEvent(uint32_t code, void* data) {
    const auto* event = static_cast<const CCarryHandEvent*>(data);
    const uint8_t flag = event ? event->flag : 0;
    if (code == 4) {
        VoskarEntity* hero = Hero();
        // Both tests compare the old wish with the new flag, so they must run before lockWanted is
        // stored. Only the change from wanted to not wanted makes the fight lock choose again.
        if (!lockWanted && flag)
            lockedOn = 0;
        else if (lockWanted && !flag && hero)
            hero->fightLock.ChooseCurrent();
        lockWanted = flag;
    } else if (code == 5) {
        const PureDynMovingParams& moving = Moving();
        // Changes the targets alone; CarryStep ramps the current speeds towards them. The base
        // handler, called last, stores the running flag itself.
        targetLinearSpeed = flag ? moving.linVelocityRun : moving.linVelocityFwd;
        targetAngularSpeed = flag ? moving.angVelocityRun : moving.angVelocityFwd;
    }
    return CHeroCarryBehavior::OnHandObjectEvent(code, data);
}

void CHeroCarryLightBehavior::CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                                        float moveMagnitude) {
    VoskarEntity* hero = Hero();
    const CHeroLockOnBehavior* lockOn = LockOn();
    const bool engaged = lockOn && (lockOn->modeFlags & CHeroLockOnBehavior::kEngaged);
    // When the hero may not move or an engaged lock-on leads him, the velocities are left alone,
    // but the hand still places him below.
    if (hero && controller && IsFreeToMove() && !engaged) {
        const float dt = step.stepTime;
        const PureDynMovingParams& moving = Moving();
        if (moveMagnitude <= kStillStrength) {
            controller->SetLinearVelocity({0, 0, 0, 0});
            controller->SetAngularVelocity({0, 0, 0, 0});
            // Standing still skips the rest of the ramp: the next step off starts at the target
            // speed, even if running was switched on in the meantime.
            curLinearSpeed = targetLinearSpeed;
            curAngularSpeed = targetAngularSpeed;
            SetState(kIdle);
        } else {
            const Vec4 forward = hero->worldMatrix.r[2];
            const float angle = Vec4AngleBetween(moveDirection, forward);
            float speed = 0.0f;
            float turn = 0.0f;
            // Backing up goes at a fixed speed with no turn, whatever the stick's strength, and
            // leaves the ramp where it was.
            if (angle > kBackwardAngle) {
                speed = -moving.linVelocityBck;
            } else {
                const float f = CarryTurnShare(angle);
                curLinearSpeed = CarryApproach(curLinearSpeed, targetLinearSpeed, kSpeedRamp * dt);
                curAngularSpeed = CarryApproach(curAngularSpeed, targetAngularSpeed, kSpeedRamp * dt);
                if (!running) {
                    // The sharper the turn, the slower the walk. At 15 degrees f is 0.4, leaving
                    // 60 percent of the speed and 40 percent of the turning; from 90 degrees on he
                    // turns on the spot.
                    speed = (1.0f - f) * curLinearSpeed * moveMagnitude;
                } else {
                    // A run never drops below half its speed and ignores the stick's strength: f
                    // 0.4 gives 0.8, f 1 gives 0.5.
                    const float g = f <= 0.0f ? 1.0f : f >= 1.0f ? 0.5f : 1.0f - 0.5f * f;
                    speed = curLinearSpeed * g;
                }
                turn = curAngularSpeed * f;
            }
            PhysControllerTurnTowards(*controller, moveDirection, turn, dt, kTurnDeadAngle);
            // Moves along the forward axis copied before the turn, not along the stick's
            // direction; the turn is what brings the two together.
            controller->SetLinearVelocity(Vec4Scale(Vec4{forward.x, forward.y, forward.z, 0}, speed));
            const float span = moving.linVelocityRun - moving.linVelocityFwd;
            // How far the ramp has come from walk to run: with 2 and 5, a current speed of 3.5
            // gives 0.5. The span test avoids a division by zero. kRun is entered only at 1, so he
            // stays in kWalk while speeding up.
            walkRunBlend =
                span > 0.0f ? std::clamp((curLinearSpeed - moving.linVelocityFwd) / span, 0.0f, 1.0f) : 0.0f;
            SetState(speed < 0.0f ? kBackward : walkRunBlend >= 1.0f ? kRun : kWalk);
        }
    }
    if (handBehavior) handBehavior->PlaceHero(step.stepTime, k);
}
