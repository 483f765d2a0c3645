// The lighter ("ALIG", a child of "AOBJ"): the hand-held fire tool. Opened and struck it burns with a
// flame effect and a light, and while it burns it asks the fire system, every frame, to set alight what
// lies within its fire radius. Held, it runs its own taken behaviour ("BLIG"), whose states run closed
// (0), opening (1), striking (2), burning (3), closing (4), closed again (5); each moving state goes on
// when the lighter's animation ends (at once while it has none). Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/inventory/tools/tool_light.h"
#include "game/objects/entities/entity_links.h"

class CLighterBehavior;
class IScriptLight;

class CLighterObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ALIG"
    // "_LIG": the abstract base of the lighter's own behaviours.
    static CBehaviorClassDesc s_BehaviorClassDesc;
    enum EState : int32_t { kClosed = 0, kOpening, kStriking, kBurning, kClosing, kClosedAgain };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    uint32_t GetTakenBehaviorCode() const override { return MakeClassCode("BLIG"); }

    // Lit: the flame effect started (kept attached, at half strength) and the light switched on.
    void Ignite();
    void Extinguish();
    // While its behaviour runs: state 1 unless it burns already; state 4 unless it is closed.
    void StartLighting();
    void StartClosing();
    bool IsLit() const { return (stateBits & kObjectStateLit) != 0; }
    // The running lighter behaviour, or null.
    CLighterBehavior* Behavior() const;
    IScriptLight* Light() const;
    IScriptLight* DisplayLight() const override { return Light(); }
    bool FlameRunning() const;

    float fireRadius = 0.1f;   // "FireRadius"
    float firePower = 100.0f;  // "FirePower"
    CCarriedFx flameFx;        // "FxSwitchedOn"
    CToolLight light;          // "Light"
};

// "BLIG": the lighter held. Entering state 3 lights it, leaving 3 puts it out; hero action 2 lights it at
// once, 3 puts it out.
class CLighterBehavior : public CObjectTakenBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    CLighterObject* Lighter() const;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    // One frame: the fire request while lit, then the moving states' advance once the lighter's
    // animation has ended.
    void Step();
    bool AnimationEnded() const;
};

// Registers "ALIG", "_LIG" and "BLIG". Once, after the inventory objects.
void RegisterLighterObjectClass();
