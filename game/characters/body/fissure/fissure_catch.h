// "CFIS" (`CCharFissureCatchBehavior`): what a character runs while a burning fissure holds it. The class
// is abstract; the hero's "HFCA" and the NPCs' "NPFC" are this class made concrete by one factory.
//
// States: 0 walks the character onto the catch point (the controller moves and turns towards the target
// matrix), 1 and 2 hold it, 3 lets it go and follows the animation's root motion until the main layer
// finishes, when the character returns to its default behaviour. From Begin to the first of state 3 or
// End, a walking character's controller is on collision layer 1 with the movement flags 0xA8; an NPC
// carries its caught flag (record 45) meanwhile. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/characters/character/character.h"
#include "game/objects/weak_ref.h"

class CCharacterPhysController;

// One flag record of an NPC: raising a lowered flag starts its timer again, raising a raised one keeps
// it running; lowering clears the latch and the timer.
struct CNpcFlagRecord {
    float timer = 0.0f;
    uint8_t value = 0;
    uint8_t latched = 0;
};
void RaiseNpcFlag(CNpcFlagRecord& record);
void LowerNpcFlag(CNpcFlagRecord& record);

// What an NPC entity gives the behaviours that mark it: its flag records by index (null outside its
// table).
class INpcFlags {
  public:
    virtual CNpcFlagRecord* NpcFlagRecord(int32_t index) = 0;

  protected:
    ~INpcFlags() = default;
};

// What the catching entity tells the caught one: whom it holds (the hero, or another character).
class IFissureCatcher {
  public:
    virtual CEntity* HeldEntity() const = 0;

  protected:
    ~IFissureCatcher() = default;
};

// The request block the catch family copies: six words, a byte, two words, and two words that the copy
// always leaves at -1.
struct CFissureCatchRequest {
    int32_t words[6] = {};
    uint8_t flag = 0;
    int32_t extra[2] = {};
    int32_t unset[2] = {-1, -1};
};

class CCharFissureCatchBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;     // "CFIS", abstract
    static CBehaviorClassDesc s_NpcClassDesc;  // "NPFC"
    static constexpr int32_t kApproaching = 0;
    static constexpr int32_t kReleased = 3;
    static constexpr int32_t kCaughtFlag = 45;
    static constexpr uint32_t kCaughtLayer = 1;
    static constexpr uint32_t kCaughtMovementFlags = 0xA8;
    static constexpr uint32_t kFreeMovementFlags = 0x2B1;
    static constexpr uint32_t kHeroLayer = 21;
    // The states that hold the character: the caught flag follows them each frame.
    static constexpr uint64_t kHeldStateMask = 0x8000000000000200ull;

    CCharFissureCatchBehavior();
    // The script event, then the catch forgotten: no catcher, identity target, not valid.
    void Reset() override;
    // The actor behaviour's Begin, then the controller taken over and an NPC's caught flag raised.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    // Leaving the approach stops the controller at once.
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t OnMsgFissureRelease(CEntity* sender, CMsgEntFissureRelease& message) override;
    virtual void CopyCatchRequest(CFissureCatchRequest& destination, const CFissureCatchRequest& source);

    // The catcher and the point it holds the character at, as the catching entity gives them.
    void SetCatch(CEntity* catcher, const Mat44& target);
    void Approach(float dt);
    void FollowAnimation();
    void ReleaseController();
    void ZeroControllerVelocities();

    CWeakRef catcher;
    Mat44 target = kMat44Identity;
    uint8_t targetValid = 0;

  private:
    CCharacterPhysController* Controller() const;
    CNpcFlagRecord* CaughtFlag() const;
};

// The factory of every concrete class of the family, and their four states.
CBehavior* CreateFissureCatchBehavior(void* memory);
const void* FissureCatchStateTable();
// Registers "CFIS" and "NPFC".
void RegisterFissureCatchClasses();
