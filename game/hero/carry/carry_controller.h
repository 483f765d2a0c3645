// The carry controllers: while the hero carries, drags or lifts something his own character controller is
// set aside and one of these moves him. Each is a character controller that gathers its own contacts around
// the hero and the carried thing, turns the wanted velocity into one that respects them (a surface solve
// within a speed budget) and pushes the movable bodies it touches. `TakeOver` makes it the hero's
// controller, `HandBack` gives him his own back. The step callback runs on the thread that steps the
// world; everything else on the main thread. Nothing here is locked: the main thread never runs a carry
// operation while the world steps.
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "game/objects/weak_ref.h"
#include "game/physics/character/character_controller.h"

class CEntity;
class CHandlingMethod;
class CPhysicsQuery;
class VoskarEntity;

// What the controllers ask of the carry behaviour that runs them (the hero's running main-layer
// behaviour).
class ICarryBehavior {
  public:
    virtual ~ICarryBehavior() = default;
    // The carried or dragged entity the behaviour links (null when none).
    virtual CEntity* CarryLinkedEntity() const = 0;
    // The behaviour's carry move step: the wanted motion of this sub-step, set as the controller's velocity.
    virtual void CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                           float moveMagnitude) = 0;
    // The byte that lets H and C run the carry move step.
    virtual bool CarryStepEnabled() const { return true; }
    // The second physics-step operation of the hand behaviour the carry links; nothing without one.
    virtual void CarryHandStep(float dt, uint32_t k) { (void)dt, (void)k; }
    // The carried body's frame turned so that its axis nearest the hero's forward points along it (the
    // heavy carry places its box query there); false when the behaviour supplies none.
    virtual bool CarryAlignedFrame(Mat44& out) const { return (void)out, false; }
    // The carry bone's world matrix (the rope is fastened there); false without one.
    virtual bool CarryBoneWorldMatrix(Mat44& out) const { return (void)out, false; }
};

// A speed budget's limits and its rates per second.
struct CCarryRate {
    float minimum, maximum, growth, decay;
};
inline constexpr CCarryRate kCarryMoveRateA{0.1f, 10.0f, 40.0f, 16.0f};
inline constexpr CCarryRate kCarryMoveRateB{0.1f, 10.0f, 5.0f, 40.0f};
inline constexpr CCarryRate kCarryPushRate{1.0f, 3.0f, 6.0f, 12.0f};

// Turns a query's hits into contact records for one collection (built on the stack).
class CCarryContactFilter : public CPhysicsHitFilter {
  public:
    static constexpr float kFloorNormalLimit = 0.5f;
    ~CCarryContactFilter() override = default;
    // A hit without a body is accepted; with rejectMovable a movable body is refused; the bodies of the
    // excluded entities are refused.
    virtual bool AcceptBody(const CPhysicsHitOwner& owner) const;
    bool Accept(const CPhysicsHitOwner& owner) const override { return AcceptBody(owner); }
    virtual bool AlwaysFalse() const { return false; }
    // The query's hits (start list, then the cast list), at most `capacity` records; deepestPenetration is
    // the largest penetration AddContact reported.
    virtual int32_t CollectHits(const CPhysicsCastQuery& query, CQueryResult* records, int32_t count,
                                int32_t capacity);
    // Stores the hit unless it is a floor or ceiling of a fixed body (its penetration reported instead) or
    // repeats a stored normal (dot >= 0.99); a hit whose surface the hero lies behind gets the horizontal
    // direction to the hero as its normal.
    virtual int32_t AddContact(const CQueryResult& hit, CQueryResult* records, int32_t count,
                               int32_t capacity, float& penetration);

    const CEntity* excluded[2] = {};
    int32_t excludedCount = 0;
    const CEntity* hero = nullptr;
    float minMass = 15.0f;
    float maxMass = 100.0f;
    float floorNormalLimit = kFloorNormalLimit;
    uint8_t rejectMovable = 0;
    float deepestPenetration = 0.0f;
};

// The heavy carry's filter: only obstacles count, and none behind the facing plane when one is set.
class CCarryContactFilterFacing : public CCarryContactFilter {
  public:
    int32_t AddContact(const CQueryResult& hit, CQueryResult* records, int32_t count, int32_t capacity,
                       float& penetration) override;
    // The controller that tells obstacles; null: the hero's current one when it is a character controller.
    const CCharacterPhysController* character = nullptr;
    Vec4 facing{0, 0, 0, 0};
    uint8_t hasFacing = 0;
};

// Contacts with the bodies of such a controller are treated as movable.
bool CarryControllerIsMovable(const oxPhysController* controller);

class CCarryPhysController : public CCharacterPhysController {
  public:
    static constexpr int32_t kMaxContacts = 256;
    // The plane solver reads 64 planes: the nearest contacts and the two closing planes.
    static constexpr int32_t kSolverContactPlanes = 62;
    static constexpr uint32_t kCarryLayer = 4;

    CCarryPhysController() = default;
    ~CCarryPhysController() override;
    CCarryPhysController(const CCarryPhysController&) = delete;
    CCarryPhysController& operator=(const CCarryPhysController&) = delete;

    // ---- Overrides ----
    bool Activate() override;
    // Hands back first when it is the hero's controller, then the base's, then lets go of the phantom.
    void Detach() override;
    // The phantom joins the world, then the proxy.
    void AddToWorld(kit::World* world) override;
    // Installed as the hero's controller.
    bool IsActive() const override;

    // ---- Added operations ----
    // Records the source as previous, clones its phantom (naming no controller) and creates the proxy over
    // the clone; false when the source has no phantom or the base refuses.
    virtual bool CreateFromController(CCharacterPhysController& source, const CCharacterCreateInfo& info);
    virtual void SetCarryTarget(CEntity* entity, const CHandlingMethod* method);
    virtual uint32_t GetCarryLayer() const { return kCarryLayer; }
    virtual void TakeOver();
    virtual void HandBack();
    virtual bool SolveMove(const Vec4& wanted, CCarryContactFilter& filter, float dt, Vec4& out);
    virtual void PushContacts(const Vec4& velocity, CCarryContactFilter& filter, float dt);
    virtual float GetMovingTime() const { return 0.0f; }
    virtual float GetStoppedTime() const { return 0.0f; }
    virtual float GetPushTime() const { return 0.0f; }
    virtual bool CollectContacts(CCarryContactFilter& filter, float dt) = 0;

    // The surface solve of the contact records: the wanted velocity held by their planes (weighted by the
    // bodies' masses when asked) and by the two closing planes that keep it horizontal.
    Vec4 SolveContacts(const Vec4& wanted, float dt, bool weighting) const;
    // The rate record that moves the budgets now: null unless the hero holds a handled object whose hand
    // behaviour he has; move B while his fight lock locks.
    virtual const CCarryRate* MoveRate() const;
    virtual const CCarryRate* PushRate() const;
    // The hero this controller moves (its owner entity).
    VoskarEntity* Hero() const;
    CEntity* Carried() const { return static_cast<CEntity*>(carried.value); }
    // The carried entity's controller.
    oxPhysController* CarriedController() const;
    float MinMass() const;
    float MaxMass() const;
    // The filter the step callbacks build: the hero and the linked entity excluded, the method's masses.
    void PrepareFilter(CCarryContactFilter& filter, const ICarryBehavior* behavior) const;
    // The running carry behaviour (the hero's running behaviour when it is one).
    ICarryBehavior* RunningCarry() const;
    // Runs the query with this controller's layer, the linked entity's controller on layer 1 meanwhile,
    // and turns its hits into contact records; true when one was stored.
    bool CollectWithQuery(CPhysicsCastQuery& query, CCarryContactFilter& filter);

    kit::Phantom* kitObject = nullptr;
    CWeakRef carried;
    const CHandlingMethod* carryData = nullptr;
    CCharacterPhysController* previous = nullptr;
    uint32_t savedLayer = 0;
    uint8_t previousWasActive = 0;
    float moveBudget = 0.0f;
    float pushBudget = 0.0f;
    CQueryResult contacts[kMaxContacts];
    int32_t contactCount = 0;
};

// The light carry's controller: contacts from the query the held object's hand behaviour offers, a
// moving/stopped timer and a push timer.
class CCarryPhysControllerL : public CCarryPhysController {
  public:
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    void TakeOver() override;
    void HandBack() override;
    bool SolveMove(const Vec4& wanted, CCarryContactFilter& filter, float dt, Vec4& out) override;
    float GetMovingTime() const override { return moveTimer > 0 ? moveTimer : 0.0f; }
    float GetStoppedTime() const override { return moveTimer < 0 ? -moveTimer : 0.0f; }
    float GetPushTime() const override { return pushTimer; }
    bool CollectContacts(CCarryContactFilter& filter, float dt) override;
    // The query the held object's hand behaviour offers, taken at TakeOver (null: no contacts).
    virtual CPhysicsQuery* OfferedQuery() const { return offeredQuery; }

    CPhysicsQuery* query = nullptr;
    CPhysicsQuery* offeredQuery = nullptr;  // what the held object's hand behaviour (or its link) offers
    float moveTimer = 0.0f;
    float pushTimer = 0.0f;
    float lastPenetration = 0.0f;
};
