// The combination rules of the hero's inventory and the handlers that carry a chosen rule out. A rule
// says which pair of objects combines (each side's requirements and exclusions, an optional condition on
// the pair), with which priority, through which handler kind and as which combination kind. The handlers
// are driven by the inventory menu: the candidate list when several rules tie, the two simple handlers,
// and the grid that lays an ammunition box's units out as a block of cells to take a rectangle of.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"

struct CInventoryData;

// One property an object is asked about: its type key (a sub-type of -1 takes any) and, when the mask is
// set, object flags it must carry.
struct CCombinationProperty {
    uint32_t typeKey = 0xFFFFFFFFu;
    uint32_t flagMask = 0;
    bool Holds(const CInventoryObject& object) const;
};

// What one object must be (every requirement holds) and must not be (no exclusion holds).
struct CCombinationSide {
    const CCombinationProperty* requirements = nullptr;
    uint32_t requirementCount = 0;
    const CCombinationProperty* exclusions = nullptr;
    uint32_t exclusionCount = 0;
    bool Accepts(const CInventoryObject& object) const;
};

enum ECombinationConditionKind : int32_t {
    kConditionAttachable = 0,
    kConditionAttached = 1,
    kConditionUnitsTransferable = 2,
    kConditionContentsCompatible = 3,
};

struct CCombinationCondition {
    int32_t kind = kConditionAttachable;
    uint8_t flag = 0;     // kind 0: holds even when neither object is taped
    uint8_t anyByte = 0;  // kind 2: the second object's capacity is asked instead of its free units
    int32_t linkType = 0;
    int32_t unitAmount = 0;
    CInventoryData* owner = nullptr;
    bool Holds(const CInventoryObject& first, const CInventoryObject& second) const;
};

// Handler kinds and the combination kinds that set the discovered bits.
inline constexpr int32_t kCombinationKindNone = 13;

struct CCombinationRule {
    CCombinationSide first;
    CCombinationSide second;
    CCombinationCondition* condition = nullptr;
    int32_t handlerKind = 0;  // 0 candidates, 1 and 2 simple, 3 grid
    int32_t combinationKind = kCombinationKindNone;
    int32_t priority = 0;
    // The actions on the first object, on the second, and on the first with the second.
    const CCombinationAction* actions[3] = {};
};

class CCombinationHandlerBase {
  public:
    virtual ~CCombinationHandlerBase() = default;
    virtual bool Apply(CInventoryObject* first, CInventoryObject* second);
    virtual bool IsValid() const;
    int32_t kind = 0;
    const CCombinationRule* rule = nullptr;
};

// The rules of equal highest priority (up to 8), stepped through by the menu.
class CCombinationCandidates final : public CCombinationHandlerBase {
  public:
    static constexpr int32_t kCapacity = 8;
    CCombinationCandidates() { kind = 0; }
    void Reset() { currentIndex = 0; }
    void Clear() { count = currentIndex = 0, current = nullptr; }
    // False once 8 are held.
    bool Add(const CCombinationRule* item);
    const CCombinationRule* Current() const;
    void Next();
    bool IsValid() const override { return Current() != nullptr; }

    const CCombinationRule* current = nullptr;
    int32_t count = 0;
    int32_t currentIndex = 0;
    const CCombinationRule* items[kCapacity] = {};
};

class CCombinationHandler : public CCombinationHandlerBase {
  public:
    CCombinationHandler(int32_t handlerKind, int32_t handlerFlag) { kind = handlerKind, flag = handlerFlag; }
    // The rule's actions act on the pair; for a units condition the chosen and maximum amounts become its
    // unit amount.
    bool Apply(CInventoryObject* first, CInventoryObject* second) override;
    // A rule with a units condition and a chosen amount above 0 (written back into the condition).
    bool IsValid() const override;
    int32_t flag = 0;
    int32_t chosenUnits = 0;
    int32_t maxUnits = 0;
};

// The units of an ammunition box as a block of at most 5 × 8 cells; the player takes a rectangle of them.
class CCombinationGrid final : public CCombinationHandler {
  public:
    static constexpr int32_t kMaxRows = 16;
    CCombinationGrid() : CCombinationHandler(3, 1) {}
    bool Apply(CInventoryObject* first, CInventoryObject* second) override;
    // Marks n cells with the growth rule (a square grows by a column from the top, then a row from the
    // left) and chooses the block closest to the maximum amount.
    void Layout(int32_t units);
    bool IsMarked(int32_t row, int32_t column) const {
        return row >= 0 && row < kMaxRows && column >= 0 && column < 16 && (rowMasks[row] >> column & 1);
    }
    int32_t MarkedIn(int32_t rowCount, int32_t columnCount) const;
    bool GrowRows();
    bool GrowColumns();
    bool Shrink();

    int32_t rows = 0, columns = 0;
    int32_t rowLimit = 5, columnLimit = 8;
    int32_t chosenRows = 0, chosenColumns = 0;
    int32_t previousRows = 0, previousColumns = 0;
    uint8_t squareGrowth = 1;
    uint16_t rowMasks[kMaxRows] = {};

  private:
    void Mark(int32_t row, int32_t column) { rowMasks[row] = uint16_t(rowMasks[row] | (1u << column)); }
    void ChooseBlock();
};

// What moving an object (or what it carries) into a pocket does: 0 the attached object at the link type
// into the empty pocket, 1 the attached object into the pocket object's contents, 2 a content item of the
// object as an object of its own.
struct CInventoryTransfer {
    int32_t kind = -1;
    int32_t linkType = -1;
    CObjectContents* contents = nullptr;
    CContentSlot* item = nullptr;
};
