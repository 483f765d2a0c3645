// "ASLP" (`CLightSwitch`): a wall switch or lever that switches a set of level lights on and off together.
// It offers the hero its "Action"; a performed action (`CMsgAHPA`) reaches its behaviour "SPDF"
// (`CLightSwitchBehavior`, family "_SLP"), whose four states are off (0), switching on (1), on (2) and
// switching off (3). A command starts a switching state and plays its animation; the lights change only when
// that animation has ended and the rest state begins, so they keep their last rest state meanwhile.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"

class CHeroActionOffer;
class CLightEntity;

// One light a switch drives: its flags ("LightFlags", bit 0 the light's state at start and at reset) and
// the light, an id until Init and the entity after it (null when the bank has none of that id).
struct CLightRef {
    static constexpr uint32_t kStartsOn = 0x1;
    uint32_t flags = 0;
    uint64_t lightId = 0;
    CLightEntity* light = nullptr;
};

class CLightSwitch final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ASLP"

    // The actor's keys, then "Lights" and "Action".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The action cleared and forgotten, the records forgotten (their memory is the bank's), then the
    // actor's runtime.
    void ClearRuntime() override;
    // The actor's Init, the lights looked up and brought to their flag states, the action resolved.
    void Init() override;
    // The action unresolved, every light forgotten (last to first), then the actor's Term.
    void Term() override;
    // The lights back to their flag states, then the entity's Reset; the behaviour keeps its state.
    void Reset() override;
    // The actor's Manage, then the action offered to the hero.
    void Manage() override;

    // Reads the array node's elements into records from the bank's arena (none for an empty node).
    void LoadLights(CResourceBank* owner, const oxXMBNode& node);
    void ResolveLights(CResourceBank* bank);
    // Each found light to its flag state; a light already there is not touched.
    void ApplyLights();
    // Every found light on (off), whatever its flags.
    void SwitchAllOn();
    void SwitchAllOff();
    // The found lights that are on.
    int32_t LightsOn() const;
    bool FirstLightOn() const;
    // The hero action kind the switch offers; -1 without an offer.
    int32_t OfferedActionKind() const { return offeredKind; }

    int32_t lightCapacity = 0;
    int32_t lightCount = 0;
    CLightRef* lights = nullptr;
    CHeroActionOffer* action = nullptr;  // "Action"; null when no hero side makes offers
    int32_t offeredKind = -1;            // "Action"'s "IdHeroAction"
};

class CLightSwitchBehavior final : public CAnimGraphComponent {
  public:
    enum State : int32_t { kOff = 0, kSwitchingOn = 1, kOn = 2, kSwitchingOff = 3 };
    enum Command : int32_t { kToggle = 0, kCommandOn = 30, kCommandOff = 31 };
    static constexpr int64_t kStateAnims[4] = {29, 30, 31, 32};
    static CBehaviorClassDesc s_FamilyDesc;  // "_SLP"
    static CBehaviorClassDesc s_ClassDesc;   // "SPDF"

    // Starts on (2, animation 31) when the first light is on, else off (0, animation 29).
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // Entering 0 puts every light out, entering 2 lights them; 1 and 3 change none.
    void EnterState(int32_t state, int32_t previous) override;
    // Switching states end once the owner's layer 0 has finished its animation.
    void Manage() override;
    // 0 toggles, 30 switches on, 31 off (each answers true, also when nothing changes). The kind of the
    // switch's own offered action, when it is another, is the hero working the switch: a toggle.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    CLightSwitch* Switch() const;
    // The owner has no animation player, or its layer 0 plays nothing or has ended.
    bool OwnerAnimDone() const;
    void AdvanceWhenAnimDone();
    void ReturnWhenAnimDone();
};

// Registers "ASLP", "_SLP" and "SPDF".
void RegisterLightSwitchClasses();
