// The stored state of an inventory object ("OINV", `CObjectInventoryBehavior`): the object sits frozen in
// one of the hero's pockets (state 0) or is shown by the inventory menu (state 1). The behaviour keeps the
// object's inventory display records: the default one ("AlternativeModel") and those chosen by the
// contents ("ContentAlternativeModels"), each with the names of its material modifiers (disabled, marked
// for a hand, blinking high and low), and drives which modifier marks the object every frame.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/inventory/objects/inventory_display.h"
#include "game/inventory/objects/object_behaviors.h"

class CInventoryObject;

class CObjectInventoryBehavior : public CObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The base's keys; "AlternativeModel", "ContentAlternativeModels", "HightlightBlendTime" (0.5).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The displays resolved and their instances made (hidden).
    void Init() override;
    void Term() override;
    // Modifiers stopped, every byte cleared, no modifier.
    void Reset() override;
    // BeginCommon; the body frozen; object event 6 with a byte that is 1 for state 1; cameFromExit from the
    // previous behaviour; the marks cleared.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The actor behaviour's End; the marks cleared; out of the inventory's display, the instances hidden;
    // the update lists back; the body released; object event 7.
    void End(CBehavior* next) override;
    // State 0: in a pocket, with its update lists, in the inventory's display when the selected display
    // has an instance; state 1: shown by the menu, out of them, in the inventory's display.
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;
    // Code 10: back to the exit behaviour when it came from there, else state 1; code 14: state 0; other
    // codes: the common answer.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    bool CanBurn() const override { return false; }
    // 11/12 selected, 16/17 marked for a hand, 18/19 blinking; 13/14 as the base.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;

    // The first alternative whose content type matches a content and whose unit range holds its units;
    // else the default display.
    CInventoryDisplayData& SelectDisplay();
    // The modifier the object's marks ask for this frame, after the blink has advanced by dt.
    void UpdateHighlight(float dt);
    // Every frame outside the pause: the selected display's instance placed at the object, the instances
    // shown or hidden (RefreshShown), the shown one's nodes, then the highlight.
    void UpdateDisplay(float dt);
    // Only the selected display's instance is shown, and only while the object is in the inventory's
    // display and in the display list and the open inventory presents it at its pocket (a pocketed object
    // stays where it was picked up: its model is not drawn there); the linked objects' follow it.
    void RefreshShown();
    // A display shown other than the one shown last is logged with its model's id.
    void NoteShown(const CInventoryDisplayData& shown);
    // The open inventory presents the object's model at its pocket (it places it), or no longer does; a
    // model no longer presented loses its highlight.
    void Present(bool on);
    // Each frame the open inventory presents the model: a pocketed object runs no behaviour of its own, so
    // the inventory advances its highlight by dt and the shown display's nodes and modifiers follow.
    void UpdatePresented(float dt);
    // The objects linked at the link types 0 to 6 that run their linked state: without an inventory model
    // one leaves the inventory's display; with one it enters it while this object is in it, its instance
    // placed where it sits on this object, taken to where this object's model stands, and shown with it.
    void UpdateLinkedDisplays(const CInventoryObject& object, bool shown);
    // On the shown display: its "tape" node while the object is taped, its "Scratch" node while the object
    // is not selected, and for each content with unit states its "tape_i" nodes up to the content type's
    // capacity, each while unit i-1 is there and lit.
    void UpdateNodes(const CInventoryObject& object, const CInventoryDisplayData& shown);
    // The content displays emptied, each with its own resources (its models' references and modifier lists).
    void ClearAlternatives();

    CInventoryDisplayData display;                       // "AlternativeModel"
    std::vector<CContentAlternativeModel> alternatives;  // "ContentAlternativeModels"
    float highlightBlendTime = 0.5f;                     // "HightlightBlendTime" (so spelled in the data)
    uint8_t selected = 0;
    uint8_t presented = 0;  // the open inventory shows the model at the object's pocket
    uint8_t cameFromExit = 0;
    uint8_t handMarked = 0;
    uint8_t blinkHighlight = 0;
    float blinkTime = 0.0f;
    uint8_t blinkRising = 0;
    int32_t currentModifier = kNoModifier;
    // The display selected at the last refresh (its marks go off when the contents choose another), and the
    // one last shown (a newly shown model is logged by its id).
    const CInventoryDisplayData* lastSelected = nullptr;
    const CInventoryDisplayData* lastShown = nullptr;
};

// Registers "OINV" (after "_OBJ"). Once.
void RegisterObjectInventoryBehaviorClass();

// The identity, turned by the selected display's drop rotation (or moved by its drop spawn offset `index`
// when it has one); the identity for an object without an inventory behaviour.
void GetDropRotationMatrix(const CInventoryObject& object, Mat44& out);
void GetDropSpawnMatrix(const CInventoryObject& object, Mat44& out, int32_t index);
