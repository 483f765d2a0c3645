// "BHID" (`CHeroInventoryBehavior`): the life of the inventory menu as the inventory entity's behaviour.
// State 0 closed, 1 opening (the objects come out of the pockets), 2 open (the menu, or the debug
// inventory, is shown and the player selects), 3 closing (the objects go back). It places the associated
// light and answers the inventory message "AINV". Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/behaviors/actor_behavior.h"

class CHeroInventory;

// "AINV" actions.
enum EInventoryMessageAction : int32_t {
    kInventoryPrepareOpen = 0,
    kInventoryStartOpen = 1,
    kInventoryClose = 2,
    kInventoryMenuClosed = 3,
    kInventoryLeftHand = 4,
    kInventoryResetClosed = 5,
    kInventorySwapTakeInterrupted = 6,
};

class CHeroInventoryBehavior final : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : int32_t { kClosed = 0, kOpening = 1, kOpen = 2, kClosing = 3 };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t OnMsgAINV(CEntity* sender, CMsgAINV& message) override;

    CHeroInventory* Inventory() const;
    // Once a frame from the inventory's own update: the open key opens the menu; while open the selection
    // reads the player's input, and leaving it closes the menu.
    void ManageSelection();

    float debugAngle = 0.0f;
    uint8_t firstOpenFrame = 0;
};

void RegisterHeroInventoryBehaviorClass();
