// The key ("AKEY", a child of "AOBJ"): an inventory object that a vehicle can take into its ignition. Held,
// it runs its own taken behaviour ("KEYT"); a vehicle ("AVHC" in the sender's class chain) that sends
// "ACTA" code 0 puts it into its vehicle behaviour ("KEYV") and becomes its holder, and code 1 lets it go.
// Any other sender or code is the inventory object's business. In the vehicle behaviour the key offers its
// own "Actionable" hero action while a container holds it, and answers the hero's actions as every object
// state does, code 0 also making the sender its holder. Main thread only.
#pragma once

#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"

class CHeroActionOffer;

class CKeyObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AKEY"
    // "_KEY": the abstract base of the key's own behaviours.
    static CBehaviorClassDesc s_BehaviorClassDesc;

    uint32_t GetTakenBehaviorCode() const override { return MakeClassCode("KEYT"); }
    int32_t OnMsgACTA(CEntity* sender, CMsgACTA& message) override;
};

// "KEYT": held in the hero's hands, as every object is.
class CKeyTakenBehavior : public CObjectTakenBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
};

// "KEYV": in a vehicle's keeping.
class CKeyVehicleBehavior : public CObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The base's keys, then "Actionable" (its first element).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // BeginCommon; in the vehicle's keeping every view draws the key, its light's too; the action enabled.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The actor behaviour's End; the key is drawn by its light's views again.
    void End(CBehavior* next) override;
    // Unless paused: the action is offered while the key's holder is a container ("CTNR").
    void Manage() override;
    // Code 0 makes the sender the holder; every code then gets the common answer.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    CHeroActionOffer* GetActionDesc() const override { return action; }

    CHeroActionOffer* action = nullptr;  // "Actionable"; null when absent
};

// Registers "AKEY", "_KEY", "KEYT" and "KEYV". Once, after the inventory objects.
void RegisterKeyObjectClasses();
