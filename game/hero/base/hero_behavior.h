// The hero behaviours' bases: "_HRO" (every hero behaviour: the common work of a state change, the default
// hit handler and the hero operations), "_HML" (the main-layer behaviour, the hero's running behaviour:
// its node player tells the layer slots, its action test) and "_HLA" (a behaviour of a layer slot). The
// first two are abstract. Main thread only.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"

class CMsg;

// State flag bits every hero behaviour's common work relies on.
enum EHeroStateFlags : uint64_t {
    kHeroStateOwnCamera = 0x8000,
    kHeroStateAimsAtTarget = 0x100000,
    kHeroStateAcceptsSpecialActions = 0x4000,
    kHeroStateBlocksOtherHand = 0x400000,
};

// The hero action kinds whose entry in the action-kind table has bit 0: only kind 39 of the 41.
bool HeroActionKindIsSpecial(int32_t kind);
// A class code as its four characters, the first the most significant byte (the state log names
// behaviours so).
struct CodeText {
    char text[5];
};
CodeText CodeTextOf(uint32_t code);
inline constexpr int32_t kHeroActionAlwaysAccepted = 28;

class CHeroBehavior : public CCharacterBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The common work of a state change (subclasses call it first): the hero's velocity cleared, his
    // matrix saved, his state camera turned off when an own-camera state is left for one without, and his
    // look target following the camera while an aiming state runs.
    void EnterState(int32_t state, int32_t previous) override;
    // Never consumes the hit; marks the hero hit (status bit 0x2000) when he stands unsupported outside a
    // cinematic and no camera forbids it.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;

    // The name the state log gives a state; null logs its number.
    virtual const char* HeroStateName(int32_t state) const {
        (void)state;
        return nullptr;
    }

    // ---- The hero operations (all defaults do nothing).
    virtual void OnHeroPlaced(const Mat44& matrix) { (void)matrix; }
    virtual bool OnMsgHeroContextAnim(CEntity* sender, CMsg& message) {
        (void)sender, (void)message;
        return false;
    }
    virtual void OnSubjectiveViewChanged(bool on) { (void)on; }
    virtual void OnObjectGivenToHand(CEntity* object) { (void)object; }
    virtual void OnHandTakeEnded(CEntity* object) { (void)object; }
    virtual void OnObjectStowed(CEntity* object) { (void)object; }
    virtual void OnHandObjectUsed(CEntity* object) { (void)object; }
};

class CHeroMainBehavior : public CHeroBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // Plays the node, then tells every occupied layer slot (0 to 3) when the main layer's node changed.
    void PlayAnimById(int64_t id, int32_t layer) override;
    // Kind 28 always; the special kinds in a state that accepts them; else the character's test.
    bool AcceptsHeroAction(int32_t actionKind) const override;

    // ---- The main-layer operations.
    virtual bool GetHandObjectOverride(int32_t hand, CEntity** object) {
        (void)hand, (void)object;
        return false;
    }
    virtual bool AllowsHandLayer(const void* kindRecord) {
        (void)kindRecord;
        return true;
    }
    virtual bool OnHandObjectEvent(uint32_t code, void* data) {
        (void)code, (void)data;
        return false;
    }
    virtual bool AllowsInterruption() { return true; }
    // Whether the behaviour would take the hand event now (1) or not (0); a hand layer asks it of the mode
    // it wants its partner in. The main layers built so far take none.
    virtual int32_t CanHandleEvent(int32_t event) const {
        (void)event;
        return 0;
    }
    virtual uint32_t GetHandLayerPolicy() { return 0; }
    // The kick request's target search: the target the behaviour locks for a kick now, null when none.
    virtual CEntity* SelectKickTarget() { return nullptr; }
};

// A behaviour of a layer slot: the slot it holds (-1 when none) and its hand flags, of which bit 1 asks
// to be taken out of the slot.
class CHeroLayerBehavior : public CHeroBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr uint32_t kRemoveMark = 0x2;
    // Layer flag: the hand holds a weapon (the fight lock is armed).
    static constexpr uint32_t kLayerArmed = 0x2;
    // Told when the main layer played another node: the node asked for and the layer's animation after.
    virtual void OnMainNodePlayed(int64_t node, uint64_t layerAnimHash) { (void)node, (void)layerAnimHash; }
    // The handled-object behaviour takes the hero's handling mode (2: his alignment ended this frame, 3:
    // it goes on); the other layers ignore it.
    virtual void SetHandlingMode(int32_t mode) { (void)mode; }
    // The hand behaviours' layer service, run by the hero's ServiceLayers for each slot in turn.
    virtual void ServiceLayerAnim() {}
    int32_t layerSlot = -1;
    uint32_t handFlags = 0;
    int32_t handState = 0;
    uint32_t layerFlags = 0;
};

// What the hero behaviours ask of the camera manager; null functions answer no camera.
struct CHeroCameraHooks {
    bool (*isCameraActive)(CEntity* camera) = nullptr;
    void (*deactivateCamera)(CEntity* camera, float blend) = nullptr;
    // The camera at the top of the first stack forbids the hit mark (its configuration's bit 0x100).
    bool (*topCameraForbidsHitMark)() = nullptr;
    // The current camera's matrix (rows side, up, front, position); false without a camera.
    bool (*currentCameraMatrix)(Mat44& out) = nullptr;
};
void SetHeroCameraHooks(const CHeroCameraHooks& hooks);
const CHeroCameraHooks& HeroCameraHooks();

// Registers "_HRO", "_HML" and "_HLA".
void RegisterHeroBehaviorBases();
