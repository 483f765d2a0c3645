// "HLIN" (`CHeroInventoryHandBehavior`): the inventory layer (slot 3). While the player holds the favourites
// call it runs a favourite selection in which one of four favourite actions puts the chosen object into the
// hands; when the inventory reports a change of the hands' contents it plays the change in two states,
// leaving the subjective view around it. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/hands/hero_hand.h"

// The interface's permission for a favourite selection to start.
extern uint8_t g_FavouritesAllowed;

class CHeroInventoryHandBehavior : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kStateCount = 15;
    static constexpr int32_t kIdle = 10;
    static constexpr int32_t kSelection = 11;
    static constexpr int32_t kChangeFirst = 12;
    static constexpr int32_t kChangeSecond = 13;
    static constexpr int32_t kReturn = 14;
    static constexpr uint32_t kViewFlag = 0x10;

    void Init() override;
    void Restart();
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Manage() override;
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgAINV(CEntity* sender, CMsgAINV& message) override;
    // Entering a cinematic: the inventory forgets its pending requests and closes when busy.
    int32_t OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) override;

    // ---- What the behaviour reads of the hero and his player (tests replace them)
    // "PL_ACTION_INV_CALL_FAVORITE" or its alternative is down.
    virtual bool InventoryCallHeld() const;
    // Nothing keeps the hero from a favourite selection.
    virtual bool HeroFree() const;
    // "PL_ACTION_INV_FAVORITE_1" + index was pressed this frame.
    virtual bool FavouritePressed(int32_t index) const;
    virtual bool SubjectiveViewOn() const;
    virtual void LeaveSubjectiveView();
    virtual void EnterSubjectiveView();
    // The hero's secondary animation player; he has none yet, so it never runs.
    virtual bool SecondaryPlayerRunning() const { return false; }
    virtual void StartSecondaryPlayer() {}
    virtual void StopSecondaryPlayer() {}

    bool ViewSuspended = false;
    bool ViewSecondFlag = false;
    int32_t ReservedIndex = -1;
    bool SelectionArmed = true;

  private:
    void ManageFavourites(CHeroHandInventory& inventory);
    bool HeroViewFlag() const;
    void SetHeroViewFlag(bool on);
    void SuspendView();
};

// Registers "HLIN".
void RegisterHeroInventoryHandBehavior();
