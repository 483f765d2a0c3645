// "HLLI" (`CHeroIgniterBehavior`): the hand holding a lighter. The lighter has states of its own (on as it
// opens, off as it closes); the hand drives it through them. Its use either lights the wick attached to the
// other hand's object, works with the spray can held in the other hand, or runs the lighter's own use
// sequence: on, used, off. Its states form three groups (word A bits 0, 1 and 2): the use sequence, the
// putting away and the work on the other hand's object. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/hands/hero_hand.h"

class CInventoryObject;

class CHeroIgniterBehavior : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLLI"
    static constexpr int32_t kStateCount = 19;
    static constexpr int32_t kReady = 2;
    // The use sequence (group 0).
    static constexpr int32_t kUseFirst = 10, kUseSecond = 11, kUseEnd = 12;
    // Putting away (group 1).
    static constexpr int32_t kPutAwayFirst = 13, kPutAwayEnd = 14;
    // Work on the other hand's object (group 2).
    static constexpr int32_t kLighting = 15, kAfterLighting = 16, kSprayWork = 17;
    // Held on in the subjective view.
    static constexpr int32_t kHeldOn = 18;
    // The object kind of a flammable wick, and the link type it is attached at.
    static constexpr int32_t kWickKind = 35;
    static constexpr int32_t kWickLink = 1;

    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Manage() override;
    bool AcceptsHandEvent(int32_t event, uint8_t* flag) override;
    void OnHandEvent(int32_t event) override;

    // The group (0, 1, 2) of a state's word A; -1 for a state of none.
    static int32_t GroupOf(int32_t state);

    // ---- What the behaviour reads and does (tests replace them)
    // A behaviour runs in the other hand slot.
    virtual bool OtherHandPresent() const;
    // The object held by the behaviour of the other hand slot; null without one.
    virtual CEntity* OtherObject() const;
    // The wick attached to the other hand's object (an object of kind 35 at link type 1); null for none.
    virtual CInventoryObject* OtherWick() const;
    virtual bool WickLit(const CInventoryObject* wick) const;
    virtual void LightWick(CInventoryObject* wick);
    // The other hand's object is a spray can ("AOSP").
    virtual bool OtherIsSpray() const;
    // The other hand's object keeps contents that are not empty (or keeps none).
    virtual bool OtherSprayHasContents() const;
    // The own object's on and off: its states 1 (unless burning, 3) and 4 (unless closed, 0).
    virtual void SwitchOwnOn();
    virtual void SwitchOwnOff();
    // Posts the event with its parameter to the behaviour of the other hand slot.
    virtual void PostToOther(int32_t event, int32_t parameter);
    // The hero's "AHPA" and "CMsgActInfoHeroAction" of the value to the own object.
    virtual void TellOwn(int32_t value);
    // The other hand's object leaves the inventory's pockets (used up), its links and hand kept.
    virtual void RemoveOtherFromInventory();
    virtual bool InSubjectiveView() const;
    // The hero's state query 0 (his main state lets him stand ready).
    virtual bool HeroReady() const;
    // The behaviour of layer slot 2 is in its state 13 and that state lacks word A flag 0x8.
    virtual bool SlotTwoWaitsForSpray() const;
};

// Registers "HLLI".
void RegisterHeroIgniterBehavior();
