// The carry behaviours of the hero's main layer: while his hands hold a handled object one of them runs
// instead of his locomotion. "HHMV" (`CHeroCarryBehavior`) is the family's base: it links the hand
// behaviour that holds the object, routes its states through the lock-on, tests climbing and relays the
// physics step to the hand. "HHML" (`CHeroCarryLightBehavior`) owns a light carry controller that stands in
// for the hero's own while the carry runs, and steers it from the move input: walk, run, back, turn in
// place. Main thread, except `CarryStep`, which the controller calls from the world's step.
#pragma once

#include <cstdint>

#include "game/hero/base/hero_behavior.h"
#include "game/hero/carry/carry_controller.h"
#include "game/hero/handled/handling_records.h"
#include "game/objects/weak_ref.h"

class CCarryHandStandIn;
class CCarryPhysControllerL;
class CHandlingMethod;
class CHeroLockOnBehavior;
class CPhysicsQuery;
class VoskarEntity;

// What the carry behaviours ask of the hand behaviour that holds the object (linked by hand event 0).
class ICarryHandLink {
  public:
    virtual ~ICarryHandLink() = default;
    // Places the hero against the held object for the step; the carry ignores the answer.
    virtual bool PlaceHero(float dt, uint32_t k) = 0;
    virtual void BeforeMainManage() {}
    virtual void AfterMainManage() {}
    virtual oxPhysController* GetPhysController() { return nullptr; }
    // The hand's second physics-step operation.
    virtual void CarryHandStep(float dt, uint32_t k) { (void)dt, (void)k; }
    // The handler record of the held object (its speeds and its bone link); null when none.
    virtual const CPureDynHandlingHandler* Handler() const { return nullptr; }
    // The contact query the light carry's controller borrows; null when none.
    virtual CPhysicsQuery* ContactQuery() { return nullptr; }
    // Sets bits of the hand's state flags (0x800: the carry lost its hold on the object).
    virtual void RaiseStateFlags(uint32_t bits) { (void)bits; }
};

// The hand's state flag a carry raises when its hands lost their hold on the object.
inline constexpr uint32_t kCarryHoldLostFlag = 0x800;

// The data of a hand event: a flag and, for event 0, the hand behaviour to link.
struct CCarryHandEvent {
    uint8_t flag = 0;
    void* pointer = nullptr;
};

class CHeroCarryBehavior : public CHeroMainBehavior, public ICarryBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : int32_t {
        kIdle = 0,
        kWalk = 1,
        kBackward = 2,
        kPush = 3,
        kRun = 4,
        kLockOn = 5,
        kClimb = 6,
        kStateCount = 7
    };
    static constexpr uint32_t kCarryLayer = 21;

    ~CHeroCarryBehavior() override;
    // An owned controller is destroyed with the runtime state.
    void ClearRuntime() override;
    // Steps 1 and 2: the animation component's, the flags set, no hand linked.
    void Init() override;
    void Term() override;
    // The action context's target and method: the hand class's handler, the carried entity, the controller
    // told the target and taking over; no lock wish.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The controller hands back, then the animation component's End.
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    // The lock-on routing: a state asked while the lock-on may run and HSTM is engaged lands in 5.
    void SetState(int32_t state) override;
    bool OnHandObjectEvent(uint32_t code, void* data) override;
    const char* HeroStateName(int32_t state) const override;

    // ---- ICarryBehavior (the controller's calls) ----
    CEntity* CarryLinkedEntity() const override { return static_cast<CEntity*>(carried.value); }
    void CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                   float moveMagnitude) override;
    bool CarryStepEnabled() const override { return stepEnabled != 0; }
    void CarryHandStep(float dt, uint32_t k) override {
        if (handBehavior) handBehavior->CarryHandStep(dt, k);
    }
    bool CarryBoneWorldMatrix(Mat44& out) const override;

    // ---- Added operations ----
    virtual CCarryPhysController* GetController() const { return nullptr; }
    virtual CCarryPhysController* GetCarryController() const { return nullptr; }
    // The hand component chosen for the action's target answers; null without a target.
    virtual oxPhysController* GetHandPhysController() const;
    virtual bool CanLockOn(int32_t state) const;
    virtual bool HasLockTarget() const;
    virtual void UpdateState(int32_t state);
    virtual void AfterStateUpdate();
    virtual bool IsFreeToMove() const;
    virtual void OnCarryStateEntered(int32_t state) { (void)state; }
    virtual void OnCarryStateLeft(int32_t state) { (void)state; }
    virtual void ReleaseCarryLink() {}

    // The controller's life for the carries that own one: `LoadController` keeps what `Load` made
    // (activated; null is logged), `InitWithController` is Init with the controller made from the hero's
    // character controller (registered, owned by the hero, on layer 21, out of the world until a carry
    // takes over), `TermWithController` is Term with the controller handed back, unregistered and
    // detached, and `ReleaseController` destroys it.
    void LoadController(CCarryPhysController* made);
    void InitWithController();
    void TermWithController();
    void ReleaseController();
    // Init's steps 3 and 4 alone.
    void MakeCarryController();
    // A carry begun without a controller cannot move the hero: `RefuseWithoutController` (at the end of a
    // carry's Begin) logs it, and `HandBackIfRefused` (first in the family's Manage, outside the behaviour
    // switch Begin runs in) gives him his locomotion back.
    void RefuseWithoutController();
    bool HandBackIfRefused();

    VoskarEntity* Hero() const;
    CHeroLockOnBehavior* LockOn() const;
    // The speeds the carry moves at: the handler's, else the record's defaults (a hero without the hand
    // component has no handler; logged once).
    const PureDynMovingParams& Moving() const;

    ICarryHandLink* handBehavior = nullptr;
    const CPureDynHandlingHandler* handling = nullptr;
    CWeakRef carried;
    uint8_t stepEnabled = 0;
    uint8_t moveAllowed = 0;
    uint8_t lockWanted = 0;
    uint8_t running = 0;
    // The hero's locked-on mark, which his state queries report.
    uint8_t lockedOn = 0;
    CCarryPhysController* controller = nullptr;
    // The walk-run blend CarryStep computed last.
    float walkRunBlend = 0.0f;
    mutable bool defaultsLogged = false;
    // The link that holds the object when the hero has no hand behaviour of its class (made at the first
    // such Begin, owned).
    CCarryHandStandIn* standIn = nullptr;
    // `controller` was made by this behaviour's Load and is destroyed with it.
    bool ownsController = false;
    // Begin found no controller: the next Manage gives the hero his locomotion back.
    bool refused = false;

  protected:
    // The hand component the hero has for the action's target and its method (null when none).
    CBehavior* ActionHandComponent() const;
    // The hand class of the action's target and method: the services' kind, else the method's (-1: none).
    int32_t ActionHandClass() const;
};

class CHeroCarryLightBehavior : public CHeroCarryBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr float kStillStrength = 0.1f;
    static constexpr float kBackwardAngle = 2.0f * kPi / 3.0f;
    static constexpr float kSpeedRamp = 3.0f;
    static constexpr float kTurnDeadAngle = 0.01745f;

    // The animation component's read, then the light carry controller, activated.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Steps 1 to 4: the controller made from the hero's, registered, on layer 21.
    void Init() override;
    void Term() override;
    // Refused (logged, the hero back to "HMOV") without a controller; the speeds set to the walk's.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The climb test first.
    void Manage() override;
    bool OnHandObjectEvent(uint32_t code, void* data) override;
    void CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                   float moveMagnitude) override;
    CCarryPhysController* GetController() const override { return controller; }
    CCarryPhysController* GetCarryController() const override { return controller; }

    float curLinearSpeed = 0.0f;
    float curAngularSpeed = 0.0f;
    float targetLinearSpeed = 0.0f;
    float targetAngularSpeed = 0.0f;

  protected:
    virtual CCarryPhysControllerL* MakeController();
};

// The top bit of every carry state's flag word, and the node of a state that plays none.
inline constexpr uint64_t kCarryStateTop = 1ull << 63;
inline constexpr int64_t kCarryNoNode = -2;

// The seven state records the family shares.
inline constexpr CActorBehaviorStateRecord kCarryStates[CHeroCarryBehavior::kStateCount] = {
    {{0, kCarryStateTop | 0x88}, 0x6C5},        {{0, kCarryStateTop | 0x08}, 0x6C6},
    {{0, kCarryStateTop | 0x08}, 0x6C7},        {{0, kCarryStateTop | 0x08}, 0x6C8},
    {{0, kCarryStateTop | 0x1008}, 0x6C6},      {{0, kCarryStateTop | 0x08}, kCarryNoNode},
    {{0, kCarryStateTop | 0x08}, kCarryNoNode},
};

// The share of the turn rate for an angle between the input and the facing: through (0, 0), (pi/6, 0.8),
// (pi/2, 1) and (2 pi, 1).
float CarryTurnShare(float angle);
// The object kind of a handled object: the method's OverloadedType in 0..36, else the entity's own kind.
int32_t GetCarryObjectKind(const CEntity* entity, const CHandlingMethod* method);
// The class that carries the handled object (its kind's); kinds without a carry give -1.
int32_t GetCarryBehaviorClass(const CEntity* entity, const CHandlingMethod* method);
// The hand class that holds it (its kind's); -1 for none.
int32_t GetCarryHandClass(const CEntity* entity, const CHandlingMethod* method);
bool IsCarryBehaviorClass(uint32_t classCode);
// The model-space matrix of the handler's active bone link (bone 0 when the skeleton lacks it).
bool GetCarryBoneMatrix(const CHeroCarryBehavior& behavior, Mat44& out);
// The same bone in the world: times the controller's transform.
bool GetCarryBoneWorldMatrix(const CHeroCarryBehavior& behavior, Mat44& out);

// Registers the carry behaviours.
void RegisterHeroCarryBehaviors();
