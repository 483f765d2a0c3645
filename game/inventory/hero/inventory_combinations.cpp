// The combination rules over pairs of pocket objects and the handlers that carry a chosen rule out.
#include "game/inventory/hero/inventory_combinations.h"

#include <cstdint>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "game/inventory/hero/hero_inventory.h"

namespace {

// The unit count of a content, 0 when it holds its none sub-type.
int32_t UnitsOf(const CObjectContent& content) {
    return content.IsEmpty() ? 0 : content.GetUnitCount();
}

}  // namespace

// ---- Combinations -------------------------------------------------------------------------------------

bool CInventoryData::FindCombination(CInventoryObject* first, CInventoryObject* second,
                                     CCombinationHandlerBase** outHandler, const CCombinationRule** outRule) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (outHandler) *outHandler = nullptr;
    if (outRule) *outRule = nullptr;
    if (!first || !second || first == second) return false;
    const CCombinationRule* best[CCombinationCandidates::kCapacity] = {};
    int32_t tied = 0;
    int32_t bestPriority = INT32_MIN;
    for (uint32_t i = 0; i < ruleCount && tied < CCombinationCandidates::kCapacity; ++i) {
        const CCombinationRule* rule = rules[i];
        if (!rule || !rule->first.Accepts(*first) || !rule->second.Accepts(*second)) continue;
        if (rule->condition && !rule->condition->Holds(*first, *second)) continue;
        if (tied == 0 || rule->priority > bestPriority) {
            bestPriority = rule->priority;
            tied = 0;
        } else if (rule->priority < bestPriority) {
            continue;
        }
        best[tied++] = rule;
    }
    if (tied == 0) return false;
    if (outRule) *outRule = best[0];
    CCombinationHandlerBase* handler = nullptr;
    if (tied == 1) {
        int32_t kind = best[0]->handlerKind;
        if (kind == 2 && first->objectType == 22) kind = 3;
        switch (kind) {
            case 0:
                handler = &candidates;
                break;
            case 1:
                handler = &simpleHandlers[0];
                break;
            case 2:
                handler = &simpleHandlers[1];
                break;
            case 3:
                handler = &grid;
                break;
            default:
                break;
        }
    } else {
        candidates.Clear();
        for (int32_t i = 0; i < tied; ++i)
            candidates.Add(best[i]);
        handler = &candidates;
    }
    if (handler) handler->rule = best[0];
    if (outHandler) *outHandler = handler;
    return true;
}

bool CInventoryData::CanCombineWithAny(CInventoryObject* object) {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (CInventoryObject* held = PocketObject(pocket); held && held != object)
            if (FindCombination(object, held, nullptr, nullptr) ||
                FindCombination(held, object, nullptr, nullptr))
                return true;
    return false;
}

bool CInventoryData::CanTransferToPocket(int32_t pocket, CInventoryObject* object,
                                         CInventoryTransfer* out) const {
    if (!object || pocket < 0 || pocket >= kInventoryPockets) return false;
    CInventoryObject* held = PocketObject(pocket);
    for (int32_t type = 0; type <= 6; ++type) {
        CInventoryObject* attached = object->GetAttachedByType(type, nullptr, false);
        if (!attached || !attached->IsAvailable()) continue;
        const bool fits = held ? held->contents && held->contents->AbsorbObject(*attached) != nullptr
                               : pockets[pocket].slotType == attached->slotType;
        if (!fits) continue;
        if (out)
            *out = held ? CInventoryTransfer{1, type, held->contents, nullptr} : CInventoryTransfer{0, type};
        return true;
    }
    if (held || pockets[pocket].slotType != object->slotType || !object->contents) return false;
    for (uint32_t i = 0; i < object->contents->Contents.count; ++i) {
        CContentSlot& item = object->contents->Contents.items[i];
        const CObjectContent* content = item.content;
        if (!content || content->IsEmpty() || content->amount <= 0 || UnitsOf(*content) <= 0) continue;
        if (out) *out = {2, -1, object->contents, &item};
        return true;
    }
    return false;
}

bool CInventoryData::CanTransferAnywhere(CInventoryObject* object) const {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (CanTransferToPocket(pocket, object, nullptr)) return true;
    return false;
}

bool CInventoryData::CanUseWithInventory(CInventoryObject* object) {
    return CanCombineWithAny(object) || CanTransferAnywhere(object);
}

// ---- Rules and handlers -------------------------------------------------------------------------------

bool CCombinationProperty::Holds(const CInventoryObject& object) const {
    if (typeKey != 0xFFFFFFFFu && !ObjectTypeKeyMatches(typeKey, object.GetTypeKey())) return false;
    return (object.objectFlags & flagMask) == flagMask;
}

bool CCombinationSide::Accepts(const CInventoryObject& object) const {
    for (uint32_t i = 0; i < requirementCount; ++i)
        if (!requirements[i].Holds(object)) return false;
    for (uint32_t i = 0; i < exclusionCount; ++i)
        if (exclusions[i].Holds(object)) return false;
    return true;
}

bool CCombinationCondition::Holds(const CInventoryObject& first, const CInventoryObject& second) const {
    switch (kind) {
        case kConditionAttachable: {
            if (!second.GetLinkPointByType(linkType) || second.GetAttachedByType(linkType, nullptr, false))
                return false;
            return flag || (first.objectFlags & kObjectFlagTaped) || (second.objectFlags & kObjectFlagTaped);
        }
        case kConditionAttached:
            return second.GetAttachedByType(linkType, nullptr, true) != nullptr;
        case kConditionUnitsTransferable: {
            if (!second.contents || !first.contents) return false;
            const CObjectContent* content = first.contents->GetContentAt(0);
            if (!content) return false;
            const CContentKey key{content->type, content->subType};
            if (anyByte) return second.contents->GetCapacityUnits(key) > 0;
            return second.contents->counter && second.contents->GetFreeUnits(key, nullptr) > 0;
        }
        case kConditionContentsCompatible: {
            if (!first.contents || !second.contents) return false;
            for (uint32_t i = 0; i < first.contents->SlotCount(); ++i) {
                const CObjectContent* mine = first.contents->GetContentAt(i);
                if (!mine) continue;
                const CObjectContent* theirs = second.contents->FindByType(mine->type);
                if (theirs && theirs->Accepts(mine->subType)) return true;
            }
            return false;
        }
        default:
            return true;
    }
}

bool CCombinationHandlerBase::Apply(CInventoryObject* first, CInventoryObject* second) {
    return rule && first && first->ApplyCombination(second, rule->actions);
}

bool CCombinationHandlerBase::IsValid() const {
    return rule != nullptr;
}

bool CCombinationCandidates::Add(const CCombinationRule* item) {
    if (count + 1 >= kCapacity + 1) return false;
    items[count++] = item;
    if (count == 1) current = item;
    return true;
}

const CCombinationRule* CCombinationCandidates::Current() const {
    if (currentIndex < 0 || currentIndex >= count || currentIndex >= kCapacity) return nullptr;
    return items[currentIndex];
}

void CCombinationCandidates::Next() {
    if (currentIndex + 1 < count) ++currentIndex;
    current = Current();
}

bool CCombinationHandler::Apply(CInventoryObject* first, CInventoryObject* second) {
    if (rule && rule->condition && rule->condition->kind == kConditionUnitsTransferable)
        chosenUnits = maxUnits = rule->condition->unitAmount;
    return CCombinationHandlerBase::Apply(first, second);
}

bool CCombinationHandler::IsValid() const {
    if (!rule || !rule->condition || rule->condition->kind != kConditionUnitsTransferable || chosenUnits <= 0)
        return false;
    rule->condition->unitAmount = chosenUnits;
    return true;
}

bool CCombinationGrid::Apply(CInventoryObject* first, CInventoryObject* second) {
    ZORVA_ASSERT_MAIN_THREAD();
    const bool applied = CCombinationHandler::Apply(first, second);
    const CObjectContent* content = first && first->contents ? first->contents->GetContentAt(1) : nullptr;
    int32_t units = 0;
    if (content && !content->IsEmpty())
        if (const int32_t volume = content->GetUnitVolume(content->subType); volume > 0)
            units = content->amount / volume;
    Layout(units);
    return applied;
}

void CCombinationGrid::Layout(int32_t units) {
    rowLimit = 5;
    columnLimit = 8;
    for (uint16_t& mask : rowMasks)
        mask = 0;
    rows = columns = 0;
    // The block grows cell by cell: a full k × k square gains column k (top down), then row k (left to
    // right); a limit reached lets only the other side grow, both reached end it.
    int32_t n = 0;
    if (units > 0) {
        Mark(0, 0);
        rows = columns = 1;
        n = 1;
    }
    while (n < units) {
        const bool canColumn = columns < columnLimit, canRow = rows < rowLimit;
        if (!canColumn && !canRow) break;
        if (canColumn && (columns <= rows || !canRow)) {
            ++columns;
            for (int32_t r = 0; r < rows && n < units; ++r, ++n)
                Mark(r, columns - 1);
        } else {
            ++rows;
            for (int32_t c = 0; c < columns && n < units; ++c, ++n)
                Mark(rows - 1, c);
        }
    }
    ChooseBlock();
}

int32_t CCombinationGrid::MarkedIn(int32_t rowCount, int32_t columnCount) const {
    int32_t marked = 0;
    for (int32_t r = 0; r < rowCount && r < kMaxRows; ++r)
        for (int32_t c = 0; c < columnCount; ++c)
            marked += IsMarked(r, c) ? 1 : 0;
    return marked;
}

void CCombinationGrid::ChooseBlock() {
    int32_t bestRows = rows > 0 ? 1 : 0, bestColumns = columns > 0 ? 1 : 0;
    int32_t bestDistance = INT32_MAX, bestSkew = INT32_MAX;
    bool exact = false;
    for (int32_t r = 1; r <= rows && !exact; ++r)
        for (int32_t c = 1; c <= columns && !exact; ++c) {
            int32_t marked = MarkedIn(r, c);
            if (squareGrowth && marked > maxUnits) marked = maxUnits;
            const int32_t distance = std::abs(marked - maxUnits);
            const int32_t skew = std::abs((c - 1) - (r - 1));
            if (distance < bestDistance || (distance == bestDistance && skew < bestSkew)) {
                bestDistance = distance, bestSkew = skew;
                bestRows = r, bestColumns = c;
                exact = squareGrowth && distance == 0;
            }
        }
    chosenRows = previousRows = bestRows;
    chosenColumns = previousColumns = bestColumns;
    const int32_t marked = MarkedIn(bestRows, bestColumns);
    chosenUnits = marked >= maxUnits ? maxUnits : marked;
}

bool CCombinationGrid::GrowRows() {
    if (chosenRows >= rows) return false;
    const int32_t next = chosenRows + 1;
    int32_t amount = squareGrowth ? chosenColumns * next : MarkedIn(next, chosenColumns);
    if (squareGrowth && amount > maxUnits) amount = maxUnits;
    if (!squareGrowth && amount > maxUnits) return false;
    previousRows = chosenRows;
    chosenRows = next;
    chosenUnits = amount;
    return true;
}

bool CCombinationGrid::GrowColumns() {
    if (chosenColumns >= columns) return false;
    const int32_t next = chosenColumns + 1;
    int32_t amount = squareGrowth ? chosenRows * next : MarkedIn(chosenRows, next);
    if (squareGrowth && amount > maxUnits) amount = maxUnits;
    if (!squareGrowth && amount > maxUnits) return false;
    previousColumns = chosenColumns;
    chosenColumns = next;
    chosenUnits = amount;
    return true;
}

bool CCombinationGrid::Shrink() {
    if (chosenColumns <= 1) return false;
    previousColumns = chosenColumns--;
    const int32_t amount = chosenColumns * chosenRows;
    chosenUnits = amount > maxUnits ? maxUnits : amount;
    return true;
}
