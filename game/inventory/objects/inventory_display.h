// What the inventory shows of an object: its display records (the default one and those a content's unit
// count chooses), the names of their models' material modifiers and where objects dropped from it go.
// Shared by the stored state ("OINV") and the linked one ("OLNK"). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/resources/ref_lists.h"
#include "game/world/scenario/object_type_condition.h"
#include "game/world/scene/position.h"

class CMaterialModifierSet;
class CResourceBank;
class IDisplayModel;
class oxXMBNode;

inline constexpr int32_t kNoModifier = 0x7FFFFFFF;

struct oxGfxDisplayInstance;

// Shows or hides the display's render instance whose node has the name (compared upper-case); nothing when
// none has it or without a display.
void ShowNamedNode(const oxGfxDisplayInstance* display, const char* name, bool show);

// What the inventory shows of an object: the model it draws in the inventory, the names of that model's
// material modifiers and where objects dropped from it go.
class CInventoryDisplayData {
  public:
    virtual ~CInventoryDisplayData() = default;
    // "InventoryModel", "InventoryDisplayProps", "MaterialsModifier" (each element's "Name"), the four
    // modifier names (each with its default), "DropSpawnObjectOffsets" and "DropRotationOffset".
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    // The model's kinds bound to the bank's objects; the drop offsets resolved.
    virtual void Resolve(CResourceBank* bank);
    // The reverse; then the display instance destroyed.
    virtual void Unresolve();
    // Every modifier stopped; the first one reset.
    virtual void StopModifiers();

    // The display instance of the model, made once and hidden until SetShown: false without a model or
    // when the scene makes no instance of it (logged).
    bool CreateInstance();
    // Shows or hides the instance; only a change is posted. Nothing without one.
    void SetShown(bool on);
    bool IsShown() const { return shown != 0; }
    // The instance and its hierarchy's root take the world matrix. Nothing without one.
    void Place(const Mat44& world);
    // The display view of the instance (its sub-instances and their nodes); null without one.
    oxGfxDisplayInstance* View() const;

    // The first modifier of that name id; kNoModifier when none.
    int32_t FindModifier(uint64_t nameId) const;
    // kNoModifier switches every modifier off; another index applies it, the others switched off and
    // posted first so that the applied one, posted with the next update, is drawn. Nothing without an
    // instance or without modifiers.
    void ApplyModifier(int32_t index, float blend);
    // The modifiers post what changed since the last frame (while the instance exists).
    void UpdateModifiers();
    bool HasInstance() const { return instance != nullptr; }
    // The id of the inventory model, once bound; 0 without one.
    uint64_t ModelId() const;

    ResourceRefList model;  // "InventoryModel"
    CResourceBank* owner = nullptr;
    uint32_t displayProps = 0;
    std::vector<uint64_t> modifierNames;  // "MaterialsModifier": one name id per element
    // The elements' modifier objects, made at Read (null when the post-processing makes none), activated at
    // Resolve and bound to the display instance when it is made.
    CMaterialModifierSet* modifiers = nullptr;
    uint64_t disableName = 0;        // "MaterialModifierDisableObjectName", "DISABLE_OBJECT"
    uint64_t handName = 0;           // "MaterialModifierHandObjectName", "HAND_OBJECT_HIGH"
    uint64_t highlightLowName = 0;   // "MaterialModifierHighlightLowObjectName", "HIGHLIGHT_LOW"
    uint64_t highlightHighName = 0;  // "MaterialModifierHighlightHighObjectName", "HIGHLIGHT_HIGH"
    std::vector<CPositionChoice> dropSpawnOffsets;  // "DropSpawnObjectOffsets"
    CPositionChoice dropRotationOffset;             // "DropRotationOffset"
    IDisplayModel* instance = nullptr;              // the display instance of the inventory model
    uint8_t shown = 0;                              // the instance is shown
    int32_t appliedModifier = kNoModifier;          // what ApplyModifier last did (kNoModifier: reset)
};

// A display for a range of units of a content: minUnits <= units < maxUnits.
class CContentModelDesc : public CInventoryDisplayData {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    int32_t minUnits = 0;  // "MinUnits"
    int32_t maxUnits = 0;  // "MaxUnits"
};

// The displays of one content type (and sub-type).
class CContentAlternativeModel {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node);
    // Each display's own resources (its models' references and modifier lists) go with it.
    void Clear();
    CObjectTypeCondition contentType;      // "ContentType"
    std::vector<CContentModelDesc> descs;  // "ContentModelDescs"
};
