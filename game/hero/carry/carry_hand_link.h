// The link that holds what the hero carries while he has no hand behaviour of the object's class: it
// reads the handler record from the hero's data child of that class, offers the carry controller a box
// query of the held body's bounds, drives the held body to the carry bone in the controller's step and lets
// go of it (the hero back to his locomotion) when the player leaves the action. Main thread, except
// `CarryHandStep`, which runs in the world's step.
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/handled/stick_gestures.h"
#include "game/objects/weak_ref.h"

class CEntity;
class CHandlingMethod;
class CHeroCarryBehavior;
class CPureDynHandlingHandler;
class VoskarEntity;

class CCarryHandStandIn final : public ICarryHandLink {
  public:
    // The flag that asks the link to let go at the next Manage (a carry that lost its hold raises it).
    static constexpr uint32_t kReleaseFlag = kCarryHoldLostFlag;
    // The hand event the link sends when it lets go.
    static constexpr uint32_t kReleaseEvent = 1;

    CCarryHandStandIn() = default;
    CCarryHandStandIn(const CCarryHandStandIn&) = delete;
    CCarryHandStandIn& operator=(const CCarryHandStandIn&) = delete;
    ~CCarryHandStandIn() override;

    // Links the carry to the object held with the method: the handler of the hero's data child of the hand
    // class, the box query of the held body's bounds. False (nothing linked) without a carry, hero or object.
    bool Link(CHeroCarryBehavior& carry, uint32_t handClass, CEntity* object, const CHandlingMethod* method);
    // Lets go of the object without a word to the carry: the query emptied, the object forgotten.
    void Unlink();
    bool IsLinked() const { return carry_ != nullptr; }

    // ---- ICarryHandLink ----
    bool PlaceHero(float dt, uint32_t k) override;
    // The release test: "PL_ACTION_ACTION_LEAVE" pressed or the release flag.
    void BeforeMainManage() override;
    // With [Debug] LogHandledStick: the stick sampled, each new input word logged.
    void AfterMainManage() override;
    // The held body driven to the carry bone's world matrix within the step, for a light carry only (the
    // heavy, drag and rope carries hold their object by constraints of their own).
    void CarryHandStep(float dt, uint32_t k) override;
    void RaiseStateFlags(uint32_t bits) override { flags |= bits; }
    // The carry that links it carries in the hands: the light carry ("HHML").
    bool DrivesObject() const { return drivesObject_; }
    const CPureDynHandlingHandler* Handler() const override { return handler_; }
    CPhysicsQuery* ContactQuery() override { return query_.GetShape() ? &query_ : nullptr; }

    // The "Handler" of the hero's data child of that class: the item of the bank's behaviour tables with
    // that ClassId whose "Master" is the hero (0 when none).
    static uint64_t ReadHandlerId(const VoskarEntity& hero, uint32_t handClass);
    // Event 1 to the carry, the hero back to "HMOV", the place of the object and of the hero logged.
    void Release();

    uint32_t flags = 0;
    uint32_t lastStickWord = 0;

  private:
    CEntity* Object() const { return static_cast<CEntity*>(object_.value); }

    CHeroCarryBehavior* carry_ = nullptr;
    CWeakRef object_;
    const CHandlingMethod* method_ = nullptr;
    const CPureDynHandlingHandler* handler_ = nullptr;
    CPhysicsQuery query_;
    PureDynStickHistory stick_;
    bool drivesObject_ = false;
};
