// The lighter ("ALIG", a child of "AOBJ"): the hand-held fire tool. Opened and struck it burns with a
// light, and while it burns it asks the fire system, every frame, to set alight what lies within its fire
// radius. Its states run closed (0), opening (1), striking (2), burning (3), closing (4), closed again (5);
// each moving state goes on when its animation ends, and no transition animation exists yet, so each takes
// one frame. Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/tool_light.h"

class IScriptLight;

class CLighterObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ALIG"
    enum EState : int32_t { kClosed = 0, kOpening, kStriking, kBurning, kClosing, kClosedAgain };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;
    uint32_t GetTakenBehaviorCode() const override { return MakeClassCode("BLIG"); }
    // Hero action 2 lights it at once, 3 puts it out; any other goes to the object's handler.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    void Ignite();
    void Extinguish();
    void StartLighting();
    void StartClosing();
    bool IsLit() const { return (stateBits & kObjectStateLit) != 0; }
    // Enters a state: entering 3 lights it, leaving 3 puts it out.
    void SetState(int32_t next);
    // One frame: the fire request while lit, then the state's advance.
    void Step();
    IScriptLight* Light() const;

    float fireRadius = 0.1f;   // "FireRadius"
    float firePower = 100.0f;  // "FirePower"
    uint64_t flameFxId = 0;    // "FxSwitchedOn"'s effect
    CToolLight light;          // "Light"
    int32_t state = kClosed;
};

// Registers "ALIG". Once, after the inventory objects.
void RegisterLighterObjectClass();
