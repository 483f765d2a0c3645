// The container hand ("HLBO", `CHeroContainerHandBehavior`): the launch hand holding a bottle (type 2) or a
// fire bottle (type 8). Besides the launch hand's aim and throw it empties the container (state 13: the
// liquid is told to flow 0.2 s in and to stop when the state ends), switches on an emergency stick lying
// inside it (14, 15), asks the other hand for help (a lighter for the wick, a pike to dip), holds a
// container that burns (16) and tosses an exhausted one away to take the next bottle (19, 20). Main thread
// only.
#pragma once

#include <cstdint>

#include "game/hero/hands/launch/launch_hand.h"

class CInventoryObject;

class CHeroContainerHandBehavior : public CHeroLaunchHandBase {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLBO"
    static constexpr int32_t kStateCount = 21;
    static constexpr int32_t kEmptying = 13, kStickFirst = 14, kStickSecond = 15, kLit = 16,
                             kFollowFirst = 17, kFollowSecond = 18, kDiscarding = 19, kRefilling = 20;
    static constexpr int32_t kLighterType = 4, kPikeType = 6, kWickType = 35;
    static constexpr float kFlowDelay = 0.2f;

    void Init() override;
    void Manage() override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void OnHandEvent(int32_t event) override;
    int32_t GetReleaseState() const override;
    // Clears the emptying byte and the stick inside too (Init and Restart call it).
    void ResetHandState() override;

    // The stick inside: the object at the held container's link point of type 0 when it is an emergency
    // stick not yet switched on.
    bool FindStickInside(CInventoryObject** stick) const;

    // ---- What the behaviour reads and does (tests replace them)
    // The held container's liquid (its content of sub-type 0): whether it exists, its flag bit 0, whether it
    // is empty and its liquid's subtype.
    virtual bool LiquidPresent() const;
    virtual bool LiquidFlagged() const;
    virtual bool LiquidEmpty() const;
    virtual int32_t LiquidSubType() const;
    // The object at the held container's link point of type 1 (its wick) and whether that one burns.
    virtual CInventoryObject* WickObject() const;
    virtual bool WickBurns() const;
    virtual int32_t WickType() const;
    // The container's wish to be discarded (set when an emptying ends empty).
    virtual bool DiscardWanted() const { return false; }
    virtual void ClearDiscardWanted() {}
    // The object type the other hand holds, -1 for none.
    virtual int32_t OtherHandHeldType() const;
    virtual void SendToOtherHand(int32_t event);
    // The held object hears "AFLO" with the flag.
    virtual void SendFlow(uint8_t on);
    // The stick at link point 0 and whether it is switched on; switching it on.
    virtual CInventoryObject* InsideObject() const;
    virtual bool InsideIsStick() const;
    virtual bool InsideActivated() const;
    virtual void ActivateStick(CInventoryObject* stick);
    // The held container and the stick leave the pockets (they stay in his hand).
    virtual void RemoveFromPockets(CInventoryObject* object);
    // The other hand's layer animation has ended.
    virtual bool OtherHandLayerEnded() const;

    uint8_t EmptyingSent = 0;
    CInventoryObject* StickObject = nullptr;
};

// Registers "HLBO".
void RegisterHeroContainerHandBehavior();
