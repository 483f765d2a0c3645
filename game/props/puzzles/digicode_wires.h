// "DIGW" (`CDigicodeWires`): the wires behind a keypad whose wires are exposed. The hero holds two of its
// cables, one in each hand, and instead of touching their ends keeps the two pushes together inside a
// band: a sum strictly between "ZoneMin" and "ZoneMax" puts both sides in the zone (side state 6), which is
// the panel's contact and tests the pair. Its behaviour "_DIW" (`CDigicodeWiresBehavior`) opens the keypad
// once the right pair has been held in the zone for "RightComboDurationMin" seconds; a release earlier
// announces "WiresReleased". The keypad naming it in its "WiresUser" key is its parent, whose error light
// it drives. Main thread only.
#pragma once

#include <cstdint>

#include "game/props/puzzles/wires_user.h"

class CDigicode;

class CDigicodeWires : public CWiresUser {
  public:
    static CEntityClassDesc s_ClassDesc;  // "DIGW"
    static constexpr int32_t kZone = 6;   // the side state of a hand inside the band

    // The wires user's keys, then "ZoneMin" and "ZoneMax".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's step, then both sides against the band (the plain panel's side step is not used).
    void Manage() override;
    void Term() override;

    // Either side in the zone while the pair may still be used.
    bool IsZoneContactOpen() const;
    bool ContactOpen() const override { return IsZoneContactOpen(); }
    // The side's new state with its hand animation; the contact made or broken as the zone opens or closes.
    void SetSideState(int32_t side, int32_t state);
    void UpdateSideZone(int32_t side, float dt);
    bool InZone() const;

    float zoneMin = 0.5f;         // "ZoneMin"
    float zoneMax = 0.75f;        // "ZoneMax"
    CDigicode* keypad = nullptr;  // the parent keypad, set by its Init
};

class CDigicodeWiresBehavior : public CWiresUserBehavior {
  public:
    enum : int32_t { kIntro = 1, kWaiting = 2, kZoneState = 6, kHold = 7 };
    static CBehaviorClassDesc s_ClassDesc;  // "_DIW"

    // The actor behaviour's keys, then "OppositeForce" and "RightComboDurationMin".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void LeaveState(int32_t state, int32_t next) override;
    // The hero's start of a use (action 0 or the wires' own action) while the wires wait in state 2.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    // The states 0, 3, 4, 5, 8, 9 and 10 step once, then the then-current state's handler runs again.
    void Step(const CWiresInput& input) override;

    CDigicodeWires* Wires() const;
    void RunState(const CWiresInput& input);
    void OnStateUse(const CWiresInput& input);
    void OnStateHold(const CWiresInput& input);

    int32_t oppositeForce = 3;           // "OppositeForce" (read and kept)
    float rightComboDurationMin = 5.0f;  // "RightComboDurationMin"
};

// Registers "DIGW" and "_DIW".
void RegisterDigicodeWiresClasses();
