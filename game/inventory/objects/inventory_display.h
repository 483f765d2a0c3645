// What the inventory shows of an object: its display records (the default one and those a content's unit
// count chooses), the names of their models' material modifiers and where objects dropped from it go.
// Shared by the stored state ("OINV") and the linked one ("OLNK"). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/world/scenario/object_type_condition.h"
#include "game/world/scene/position.h"

class CResourceBank;
class oxXMBNode;

inline constexpr int32_t kNoModifier = 0x7FFFFFFF;

// What the inventory shows of an object: the names of its model's material modifiers and where objects
// dropped from it go.
class CInventoryDisplayData {
  public:
    virtual ~CInventoryDisplayData() = default;
    // "InventoryDisplayProps", "MaterialsModifier" (each element's "Name"), the four modifier names (each
    // with its default), "DropSpawnObjectOffsets" and "DropRotationOffset".
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    virtual void Resolve(CResourceBank* bank);
    virtual void Unresolve();
    // Every modifier stopped; the first one reset.
    virtual void StopModifiers();

    // The first modifier of that name id; kNoModifier when none.
    int32_t FindModifier(uint64_t nameId) const;
    // kNoModifier resets the first modifier; another index applies it. Nothing without modifiers.
    void ApplyModifier(int32_t index, float blend);
    bool HasInstance() const { return instance != nullptr; }

    CResourceBank* owner = nullptr;
    uint32_t displayProps = 0;
    std::vector<uint64_t> modifierNames;  // "MaterialsModifier": one name id per element
    uint64_t disableName = 0;             // "MaterialModifierDisableObjectName", "DISABLE_OBJECT"
    uint64_t handName = 0;                // "MaterialModifierHandObjectName", "HAND_OBJECT_HIGH"
    uint64_t highlightLowName = 0;        // "MaterialModifierHighlightLowObjectName", "HIGHLIGHT_LOW"
    uint64_t highlightHighName = 0;       // "MaterialModifierHighlightHighObjectName", "HIGHLIGHT_HIGH"
    std::vector<CPositionChoice> dropSpawnOffsets;  // "DropSpawnObjectOffsets"
    CPositionChoice dropRotationOffset;             // "DropRotationOffset"
    void* instance = nullptr;               // the display instance of the inventory model; none is made yet
    int32_t appliedModifier = kNoModifier;  // what ApplyModifier last did (kNoModifier: reset)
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
    CObjectTypeCondition contentType;      // "ContentType"
    std::vector<CContentModelDesc> descs;  // "ContentModelDescs"
};
