// The state behaviours of an inventory object: lying in the world and offering the hero its pick-up
// ("OSTA"), held in a hand ("OTAK"), attached to another object ("OLNK") and following an entity's bone
// while it leaves a pocket ("OEXI"). They share the abstract base "_OBJ" (`CObjectBehavior`), which
// freezes and releases the object's body, makes its burner follow `CanBurn` and answers the hero's
// actions the same way in every state: 6 stored, 12 taken, 15 leaving, 36 dropped. The entity picks the
// behaviour through its behaviour-code queries, so derived objects put their own in a state's place.
//
// Motion types are the physics controller's kinds (0 dynamic, 1 fixed, 2 keyframed). Main thread only.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "game/inventory/objects/inventory_display.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/behaviors/actor_behavior.h"

class CHeroActionOffer;
class CInventoryObject;
class CMsgAHPA;
class CMsgEntHit;

// Motion type and quality a frozen body gets.
inline constexpr uint32_t kFrozenMotionType = kPhysMotionFixed;
inline constexpr int32_t kFrozenQuality = 2;

// The objects' own answer to what only the hero knows: whether he handles this object by the body a hit
// names, whether his handled object is in the state that lets hits through, and the direction he keeps
// for a hit that has none. The game installs the hero's; without one no hit passes on.
class CObjectHeroQueries {
  public:
    virtual ~CObjectHeroQueries() = default;
    virtual bool IsHandlingObjectMatching(CEntity* hero, CEntity* object, uint64_t bodyId) const = 0;
    virtual bool HasHandledObjectInState(CEntity* hero) const = 0;
    virtual Vec4 StoredDirection(CEntity* hero) const = 0;
    // In the subjective view: his view bone's world matrix (true); otherwise false.
    virtual bool SubjectiveViewMatrix(CEntity* hero, Mat44& out) const = 0;
};
// Null removes the queries.
void SetObjectHeroQueries(const CObjectHeroQueries* queries);

// "_OBJ": the base of the object behaviours.
class CObjectBehavior : public CActorBehavior, public CObjectMsgHandlers {
  public:
    static CBehaviorClassDesc& ClassDesc();

    // The actor behaviour's keys; savedMotionType -1, savedQuality 3.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;

    // The owner as an inventory object; null for any other owner.
    CInventoryObject* Object() const;
    // The owner's body when it takes part in the simulation; null otherwise.
    oxPhysController* ActiveBody() const;

    // Motion type 1 and quality 2 with no velocity; the motion type is remembered. Nothing without an
    // active body or when the body is already fixed.
    void FreezeBody();
    // Only from motion type 1: the remembered motion type and quality come back.
    void ReleaseBody();
    // The body's quality remembered in savedQuality (active bodies only).
    void RememberBodyQuality();
    // The actor behaviour's Begin; then the owner's burner follows CanBurn.
    void BeginCommon(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]);

    // Whether the owner's burner may burn while this behaviour runs.
    virtual bool CanBurn() const { return true; }
    virtual bool IsOneHanded() const { return false; }
    // The hero action this behaviour offers; null by default.
    virtual CHeroActionOffer* GetActionDesc() const { return nullptr; }

    // The hero actions every state answers: 6 stored, 12 taken, 15 leaving, 36 dropped; each is then passed
    // on to the objects attached to the owner. Not handled, so that the entity sees them too.
    int32_t CommonHeroAction(CEntity* sender, CMsgAHPA& message);
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override {
        return CommonHeroAction(sender, message);
    }
    // Events 13 and 14 freeze and release the body (handled); others are not handled.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;
    // The behaviours leave the ban to the entity.
    int32_t OnForbidHandling(CEntity*, CSharedMsgActorObjectForbidHandling&) override { return 0; }

    int32_t savedMotionType = -1;
    int32_t savedQuality = 3;

  protected:
    // "Inventory object NAME: in "CODE", body motion type N": the end of every state's Begin.
    void LogBegun() const;
    // The owner and its attached objects join or leave the update lists 4 and, for a played animation, 1
    // (with alsoList3, list 3 too).
    void JoinListTree(bool alsoList3);
    void LeaveListTree(bool alsoList3);
};

// "OSTA": lying in the world, offering the action of its "Actionable" block.
class CObjectStaticBehavior : public CObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The base's keys, then "Actionable" (its first element).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The base's Init, then the action resolved against the bank.
    void Init() override;
    void Term() override;
    // BeginCommon; the objects' contact listener on the body; the holder released; the action enabled.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The possible-action camera switched off at once; the contact listener off the body.
    void End(CBehavior* next) override;
    // Unless paused, the action is offered while the contents are neither broken nor exploding. A body
    // that has moved since the behaviour began (dropped or thrown) logs where it comes to rest, once.
    void Manage() override;
    // Code 0: the taken behaviour, linked to the sender. Other codes: the common answer.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    CHeroActionOffer* GetActionDesc() const override { return action; }

    CHeroActionOffer* action = nullptr;  // "Actionable"; null when absent
    // 0: not watched; 1: watched since Begin; 2: seen moving fast.
    uint8_t restWatch = 0;
};

// "OTAK": held in the hero's hands.
class CObjectTakenBehavior : public CObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr uint32_t kTakenFlagFreezeOnGrab = 0x1;

    // The base's keys, then "TakenFlags" (its first element; 0 when absent).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // BeginCommon; an active body is held by the object's "HeldBody" part when it names one; the owner
    // joins list 4 (and 1 with a played animation); an object held in both hands only has its motion type
    // remembered, any other is frozen.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The body released and made to forget its held part (active or not); then the actor behaviour's End.
    void End(CBehavior* next) override;
    // An object held in both hands may burn; one held in one hand may not.
    bool CanBurn() const override;
    bool IsOneHanded() const override;
    // With "TakenFlags" bit 0: the grab freezes and the release releases the body.
    void OnHandGrab();
    void OnHandRelease();
    // Events 6 and 7 of a used-up object take it and its attached objects out of the update lists 3 and 4
    // (and 1) or back; 13 and 14 as the base.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;
    // A hit on the body by which the hero holds the object goes on to him; kind 9 also pushes the body.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;

    uint32_t takenFlags = 0;  // "TakenFlags"

  private:
    // "Inventory object NAME: the hand WHAT it at (X, Y, Z), body motion type N".
    void LogHand(const char* what) const;
};

// "OLNK": attached at another object's link point.
class CObjectLinkedBehavior : public CObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The base's keys, then its display from "AlternativeModel".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;

    // BeginCommon, the body frozen, a sort-key sync pending.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The actor behaviour's End, the body released, and the sort keys of the object and what it holds back
    // to their own.
    void End(CBehavior* next) override;
    // The first frame it is carried, the object and what it holds take the carrier's sort key.
    void Manage() override;
    bool CanBurn() const override { return false; }
    // Only the update lists: 6 and 10 leave them, 12 and 14 join them again. Not handled.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    CInventoryDisplayData display;  // "AlternativeModel"
    uint8_t syncPending = 0;
};

// "OEXI": following a target entity (and bone) while the object leaves a pocket.
class CObjectExitBehavior : public CObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The base's keys, then "OrientAsSubjView" (true) and "OrientAsSubjViewDistance" (5.0).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // BeginCommon; the body's quality kept and set to 2; the body frozen; the owner joins list 4 (and 1).
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The actor behaviour's End; the body released and its quality back.
    void End(CBehavior* next) override;
    // Unless paused, with a target: the owner takes the target's (bone's) matrix times the stored one; on a
    // hero in the subjective view (with "OrientAsSubjView") it then faces the point orientDistance ahead of
    // his view, turned a quarter back about its Z axis.
    void Manage() override;
    bool CanBurn() const override { return false; }
    bool IsOneHanded() const override;
    // Code 14: the inventory behaviour in state 0. Other codes: the common answer.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    CEntity* target = nullptr;
    uint32_t targetBone = 0;
    Mat44 matrix = kMat44Identity;
    uint8_t orientAsSubjView = 1;  // "OrientAsSubjView"
    float orientDistance = 5.0f;   // "OrientAsSubjViewDistance"
    int32_t savedQualityExit = 0;
};

// The listener every inventory object's body carries while it lies in the world: each contact it reports
// reaches the object's OnContact.
class CObjectContactListener final : public oxPhysControllerListener {
  public:
    CObjectContactListener();
    void OnContact(oxPhysCollisionInfo& info) override { Forward(info); }
    void OnImpact(oxPhysCollisionInfo& info) override { Forward(info); }
    void OnSlide(oxPhysCollisionInfo& info) override { Forward(info); }
    uint32_t GetEventMask() const override { return 0xFFFF; }

  private:
    static void Forward(oxPhysCollisionInfo& info);
};
extern CObjectContactListener g_ObjectContactListener;

// Registers "OSTA", "OTAK", "OLNK" and "OEXI" (after "_OBJ"). Once.
void RegisterObjectStateBehaviorClasses();
