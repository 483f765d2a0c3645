// The combination rules of the hero's inventory and the handlers that carry a chosen rule out. A rule
// says which pair of objects combines (each side's requirements and exclusions, an optional condition on
// the pair), with which priority, through which handler kind and as which combination kind. The handlers
// are driven by the inventory menu: the candidate list when several rules tie, the two simple handlers,
// and the grid that lays an ammunition box's units out as a block of cells to take a rectangle of.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"

#include "game/inventory/selection/combination_rules.h"

struct CInventoryData;

// The object model's answers to the rules: attributes, the interactions' applicability and the room a
// decant has, over inventory objects (another entity satisfies nothing).
class CInventoryCombinationObjects final : public ICombinationObjects {
  public:
    bool AttributeHolds(int32_t kind, const CObjectAttribute& attribute,
                        const CEntity& object) const override;
    bool BatteryFull(const CEntity& object) const override;
    bool InteractionApplies(const CCombinationInteraction& interaction, const CEntity& source,
                            const CEntity& target) const override;
    bool TransferRoom(const CEntity& source, const CEntity& target, int32_t contentType, bool emptyFirst,
                      int32_t* sourceUnits, int32_t* room) const override;
    int32_t ObjectType(const CEntity& object) const override;
};
const CInventoryCombinationObjects& CombinationObjects();

// The object model's actions of a rule: the source's, the target's, and the interaction between them
// (a decant with the count its preparation found; a link of any type (7) at the target's first free
// link point).
struct CRuleObjectActions {
    CObjectAction source, target, with;
    const CObjectAction* list[3] = {};
    CRuleObjectActions(const CCombinationRule& rule, const CInventoryObject* to);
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
    // The rule's actions act on the pair; for a decant the prepared transfer count is the chosen and the
    // maximum amount.
    bool Apply(CInventoryObject* first, CInventoryObject* second) override;
    // A decant with a chosen amount above 0 (written back as its transfer count).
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
