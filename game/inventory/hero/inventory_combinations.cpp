// The combination rules over pairs of pocket objects and the handlers that carry a chosen rule out.
#include "game/inventory/hero/inventory_combinations.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "game/inventory/contents/content_kinds.h"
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
    // Resolves a pair in two stages: the highest-priority matching rules are gathered first, then
    // a handler is picked from the member handlers. The handlers belong to the inventory data and
    // are reused, so a returned pointer describes only the latest search.
    ZORVA_ASSERT_MAIN_THREAD();
    // Both outputs are cleared before the early returns, so a caller never reads a stale handler
    // or rule after a false result.
    if (outHandler) *outHandler = nullptr;
    if (outRule) *outRule = nullptr;
    if (!first || !second || first == second) return false;
    const ICombinationObjects& objects = CombinationObjects();
    const CCombinationRule* best[CCombinationCandidates::kCapacity] = {};
    int32_t tied = 0;
    int32_t bestPriority = INT32_MIN;
    // The scan also ends once kCapacity equal rules are held, which keeps the writes to best[]
    // inside the array.
    for (uint32_t i = 0; i < ruleCount && tied < CCombinationCandidates::kCapacity; ++i) {
        const CCombinationRule* rule = rules[i];
        if (!rule || !rule->Matches(objects, *first, *second)) continue;
        // A higher priority restarts the list and an equal one extends it. With priorities 1, 3,
        // 3, 2 in table order, the 1 is dropped at the first 3, the second 3 joins it, and the 2
        // is skipped, leaving two tied rules. Testing tied == 0 lets the first match in even if
        // its priority is INT32_MIN.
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
    // A single winner picks its handler by request kind. The default case leaves the handler null
    // although a rule matched, so callers must judge success by the return value and not by the
    // handler.
    if (tied == 1) {
        switch (RequestKind(*best[0], objects, first)) {
            case kCombinationRequestChoice:
                handler = &candidates;
                break;
            case kCombinationRequestLiquidDecant:
                handler = &simpleHandlers[0];
                break;
            case kCombinationRequestBulletDecant:
                handler = &simpleHandlers[1];
                break;
            case kCombinationRequestBoxDecant:
                handler = &grid;
                break;
            default:
                break;
        }
    } else {
        // The candidate list is shared between searches, so it is emptied before the tied rules go
        // in. Table order is kept, which makes best[0] the first candidate.
        candidates.Clear();
        for (int32_t i = 0; i < tied; ++i)
            candidates.Add(best[i]);
        handler = &candidates;
    }
    // The rule is stored in the handler even when the caller passed no outHandler. The pointer is
    // borrowed from the rule table, so the rule must outlive its use by the handler.
    if (handler) handler->rule = best[0];
    if (outHandler) *outHandler = handler;
    return true;
}

// Finds the rule for source onto target and carries it out at once. The direction matters: the
// source receives ApplyCombination with the target as its argument.
bool CInventoryData::Combine(CInventoryObject* source, CInventoryObject* target,
                             const CCombinationRule** outRule) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCombinationHandlerBase* handler = nullptr;
    const CCombinationRule* rule = nullptr;
    if (outRule) *outRule = nullptr;
    if (!FindCombination(source, target, &handler, &rule) || !rule) return false;
    if (outRule) *outRule = rule;
    // Must run before the actions are built, because CRuleObjectActions copies the interaction's
    // values, transferCount among them, when it is constructed; a later change to the record would
    // not reach the list.
    PrepareInteraction(const_cast<CCombinationRule&>(*rule), CombinationObjects(), source, target);
    // Decant handlers apply the rule themselves, since they also record unit counts for the amount
    // choice. A null handler or the candidate list falls through to the direct path, which for
    // tied rules carries out the first one in table order.
    if (handler && handler != &candidates) return handler->Apply(source, target);
    const CRuleObjectActions actions(*rule, target);
    return source->ApplyCombination(target, actions.list);
}

// Rules are directional, so each held object is tried both as target and as source. The object
// itself is skipped, as it may already sit in one of the pockets.
bool CInventoryData::CanCombineWithAny(CInventoryObject* object) {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (CInventoryObject* held = PocketObject(pocket); held && held != object)
            if (FindCombination(object, held, nullptr, nullptr) ||
                FindCombination(held, object, nullptr, nullptr))
                return true;
    return false;
}

// Looks for something that can move from the object into the pocket, attached pieces first and
// loose content second. The result's leading number tells the three outcomes apart: 0 puts an
// attached piece into an empty pocket, 1 lets the held object absorb one, 2 moves a content into
// an empty pocket. A null out asks only whether a transfer exists.
bool CInventoryData::CanTransferToPocket(int32_t pocket, CInventoryObject* object,
                                         CInventoryTransfer* out) const {
    if (!object || pocket < 0 || pocket >= kInventoryPockets) return false;
    CInventoryObject* held = PocketObject(pocket);
    // Attachment types are tried in ascending order and the first that fits wins, so with types 2
    // and 5 both fitting, type 2 is reported.
    for (int32_t type = 0; type <= 6; ++type) {
        CInventoryObject* attached = object->GetAttachedByType(type, nullptr, false);
        if (!attached || !attached->IsAvailable()) continue;
        // An occupied pocket depends on the held object's contents accepting the piece; an empty
        // one only on equal slot types.
        const bool fits = held ? held->contents && held->contents->AbsorbObject(*attached) != nullptr
                               : pockets[pocket].slotType == attached->slotType;
        if (!fits) continue;
        if (out)
            *out = held ? CInventoryTransfer{1, type, held->contents, nullptr} : CInventoryTransfer{0, type};
        return true;
    }
    // Loose content goes only to an empty pocket of the object's own slot type; an occupied pocket
    // ends the search here.
    if (held || pockets[pocket].slotType != object->slotType || !object->contents) return false;
    for (uint32_t i = 0; i < object->contents->Contents.count; ++i) {
        CContentSlot& item = object->contents->Contents.items[i];
        const CObjectContent* content = item.content;
        // Slots may be null or hold the none sub-type, and both the raw amount and the unit count
        // must be positive before a content is offered.
        if (!content || content->IsEmpty() || content->amount <= 0 || UnitsOf(*content) <= 0) continue;
        // The transfer points into the object's own content slots, so it holds good only while
        // that object and its slot array stay unchanged.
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

// ---- The object model's answers ----------------------------------------------------------------------

namespace {

const CInventoryObject* AsObject(const CEntity& entity) {
    // Gives null for an entity that is not an inventory object; the callers below turn that into a
    // plain negative answer instead of failing.
    return dynamic_cast<const CInventoryObject*>(&entity);
}

// A content of the type whose unit type the condition takes (a sub-type of -1 takes any).
const CObjectContent* MatchingContent(const CInventoryObject& object, const CObjectTypeCondition& condition) {
    // Slots are searched in index order and the first match is returned, so a later content of the
    // same type is not considered.
    if (!object.contents) return nullptr;
    for (uint32_t i = 0; i < object.contents->SlotCount(); ++i) {
        const CObjectContent* content = object.contents->GetContentAt(i);
        if (!content || (condition.type != -1 && content->type != condition.type)) continue;
        if (condition.subtype == -1 || content->subType == condition.subtype) return content;
    }
    return nullptr;
}

// The first test: a usable content whose top unit is lit; the second: one with an unlit unit left.
bool ContentLit(const CInventoryObject& object, bool wantUnlit) {
    if (!object.contents) return false;
    for (uint32_t i = 0; i < object.contents->SlotCount(); ++i) {
        const CObjectContent* content = object.contents->GetContentAt(i);
        if (!content || !content->HasUnitStates() || content->IsEmpty()) continue;
        // The cast relies on HasUnitStates() having been true just above; keep that test ahead of
        // it.
        const auto* states = static_cast<const CStickContent*>(content);
        // Unit indices stop at 31 however many units the content reports.
        const int32_t units = std::min(states->GetUnitCount(), 32);
        // The top unit is the last index: with 5 units only unit 4 is asked. The unlit search
        // below walks all units from 0 instead.
        if (!wantUnlit && units > 0 && states->IsUnitLit(units - 1)) return true;
        for (int32_t unit = 0; wantUnlit && unit < units; ++unit)
            if (!states->IsUnitLit(unit)) return true;
    }
    return false;
}

}  // namespace

const CInventoryCombinationObjects& CombinationObjects() {
    // One instance serves every caller. It is built on the first call and lives until the program
    // ends, so the reference may be kept.
    static const CInventoryCombinationObjects objects;
    return objects;
}

// Answers one attribute condition of a rule. The kind decides which attribute class the reference
// is cast to, so kind and attribute must come from the same record; a mismatch would read another
// class's fields. An unknown kind does not hold.
bool CInventoryCombinationObjects::AttributeHolds(int32_t kind, const CObjectAttribute& attribute,
                                                  const CEntity& entity) const {
    const CInventoryObject* object = AsObject(entity);
    if (!object) return false;
    switch (kind) {
        case 0: {
            const CObjectTypeCondition& condition =
                static_cast<const CTypeAttribute&>(attribute).requiredType;
            return condition.type == -1 || condition.Matches(object->objectType, object->subType);
        }
        case 1: {
            const auto& link = static_cast<const CLinkAttribute&>(attribute);
            // One attached point that passes both tests is enough. Link type 7 takes any point and
            // object type -1 any attached object; other link types are compared by pair index, not
            // by raw value.
            for (const CObjectLinkPoint& point : object->linkPoints) {
                if (!point.attached) continue;
                if (link.linkType != 7 && LinkPairIndex(point.linkType) != LinkPairIndex(link.linkType))
                    continue;
                if (link.objectType == -1 || point.attached->objectType == link.objectType) return true;
            }
            return false;
        }
        case 2:
            // Full needs a counter to exist, while the empty test in the next case also holds for
            // an object with no contents or no counter. The two are therefore not opposites: an
            // object without a counter is empty and never full.
            return object->contents && object->contents->counter &&
                   object->contents->counter->current >= object->contents->counter->maxNum;
        case 3:
            return !object->contents || !object->contents->counter || object->contents->counter->current <= 0;
        case 4: {
            const auto& units = static_cast<const CContentUnitsAttribute&>(attribute);
            const CObjectContent* content = MatchingContent(*object, units.contentType);
            // Only the first matching content is counted. Two slots with 2 units each do not meet
            // a minimum of 3.
            return content && !content->IsEmpty() && content->GetUnitCount() >= units.minNumUnits;
        }
        case 5: {
            const CObjectTypeCondition& condition =
                static_cast<const CContentTypeAttribute&>(attribute).contentType;
            const CObjectContent* content =
                object->contents ? object->contents->FindByType(condition.type) : nullptr;
            return content && (content->subType != condition.subtype || content->Accepts(condition.subtype));
        }
        case 6:
            return (object->objectFlags & kObjectFlagTaped) || ContentLit(*object, false);
        case 7:
            // An object that takes tape is answered by its flag alone; its contents are looked at
            // only when it takes none.
            if (object->objectFlags & kObjectFlagTakesTape) return !(object->objectFlags & kObjectFlagTaped);
            return ContentLit(*object, true);
        default:
            return false;
    }
}

// Full means that a battery content is present, is not the none sub-type, and leaves no free unit
// for its own type and sub-type. A missing battery therefore answers false.
bool CInventoryCombinationObjects::BatteryFull(const CEntity& entity) const {
    const CInventoryObject* object = AsObject(entity);
    const CObjectContent* battery = object && object->contents ? object->contents->FindByType(3) : nullptr;
    if (!battery || battery->IsEmpty()) return false;
    return object->contents->GetFreeUnits({battery->type, battery->subType}, battery) <= 0;
}

// Tells whether the rule's interaction can happen between these two objects now, without changing
// either. An unknown kind does not apply.
bool CInventoryCombinationObjects::InteractionApplies(const CCombinationInteraction& interaction,
                                                      const CEntity& sourceEntity,
                                                      const CEntity& targetEntity) const {
    const CInventoryObject* source = AsObject(sourceEntity);
    const CInventoryObject* target = AsObject(targetEntity);
    if (!source || !target) return false;
    switch (interaction.kind) {
        case 0:
        case 1: {
            // A free link point of the type on the target (7: any of its points).
            for (const CObjectLinkPoint& point : target->linkPoints) {
                if (point.attached) continue;
                // The first free point that fits settles the answer. Kind 0 needs nothing more,
                // while kind 1 also needs the source to hold the content type; that test does not
                // depend on the point, so going on to other points could not alter it.
                if (interaction.linkType == 7 ||
                    LinkPairIndex(point.linkType) == LinkPairIndex(interaction.linkType))
                    return interaction.kind == 0 ||
                           (source->contents && source->contents->FindByType(interaction.contentType));
            }
            return false;
        }
        case 2: {
            int32_t units = 0, room = 0;
            const bool emptyFirst =
                static_cast<const CDecantInteraction&>(interaction).emptyDestinationFirst != 0;
            // units and room are meaningful only after TransferRoom returns true, which the &&
            // order guarantees. Both must be positive: a source with nothing to give or a target
            // with no room refuses the decant.
            return TransferRoom(sourceEntity, targetEntity, interaction.contentType, emptyFirst, &units,
                                &room) &&
                   units > 0 && room > 0;
        }
        case 3:
            return source->contents && source->contents->FindByType(8) && target->contents &&
                   target->contents->FindByType(ECONTENT_TYPE_Ammo);
        default:
            return false;
    }
}

// Reports the units the source holds and the room the target has for them. The two outputs are
// written only on success, so they keep the caller's values when either object lacks the content
// type. Both pointers must be valid.
bool CInventoryCombinationObjects::TransferRoom(const CEntity& sourceEntity, const CEntity& targetEntity,
                                                int32_t contentType, bool emptyFirst, int32_t* sourceUnits,
                                                int32_t* room) const {
    const CInventoryObject* source = AsObject(sourceEntity);
    const CInventoryObject* target = AsObject(targetEntity);
    const CObjectContent* from =
        source && source->contents ? source->contents->FindByType(contentType) : nullptr;
    const CObjectContent* to =
        target && target->contents ? target->contents->FindByType(contentType) : nullptr;
    if (!from || !to) return false;
    // The key is built from the source's sub-type, so the room is measured for what would arrive,
    // not for what the target holds now. When the destination is emptied first, its capacity
    // counts instead of its free units.
    const CContentKey key{from->type, from->subType};
    *sourceUnits = UnitsOf(*from);
    *room = emptyFirst ? target->contents->GetCapacityUnits(key) : target->contents->GetFreeUnits(key, to);
    return true;
}

int32_t CInventoryCombinationObjects::ObjectType(const CEntity& entity) const {
    const CInventoryObject* object = AsObject(entity);
    return object ? object->objectType : -1;
}

// Flattens a rule into the three-entry list that ApplyCombination takes: source action, target
// action, interaction. The entries point at this object's own members, so it must stay alive, and
// must not be copied for its list, until the call has finished.
CRuleObjectActions::CRuleObjectActions(const CCombinationRule& rule, const CInventoryObject* to) {
    auto own = [](const CCombinationActionSlot& slot, CObjectAction* out) -> const CObjectAction* {
        const CCombinationAction* action = slot.record;
        // A rule without an action on this side gives a null entry, not an action of some neutral
        // kind.
        if (!action) return nullptr;
        out->kind = action->kind;
        // The generic a and b change meaning with the kind: for kind 1 they are content type and
        // sub-type, for kind 3 unit count and minimum, for kind 5 content type and unit count.
        // Whoever reads the list must use the same mapping.
        switch (action->kind) {
            case 1:
                out->a = action->contentType, out->b = action->subType;
                break;
            case 2:
                out->a = action->newAmmoSubType;
                break;
            case 3:
                out->a = action->numUnits, out->b = action->minNumUnits;
                break;
            case 4:
                out->a = action->numUnits;
                break;
            case 5:
                out->a = action->contentType, out->b = action->numUnits;
                break;
            default:
                break;
        }
        return out;
    };
    list[0] = own(rule.sourceAction, &source);
    list[1] = own(rule.targetAction, &target);
    if (const CCombinationInteraction* interaction = rule.interaction.record) {
        with.kind = interaction->kind;
        with.a = interaction->linkType;
        with.c = interaction->contentType;
        // Link type 7 stands for any point, so it is replaced by the type of the target's first
        // free point. If no point is free, or there is no target, 7 is passed on.
        if ((interaction->kind == 0 || interaction->kind == 1) && interaction->linkType == 7 && to)
            for (const CObjectLinkPoint& point : to->linkPoints)
                if (!point.attached) {
                    with.a = point.linkType;
                    break;
                }
        // A decant has no use for the link type, so a is overwritten with the content type and b
        // carries the amount to move.
        if (interaction->kind == 2) {
            with.a = interaction->contentType;
            with.b = static_cast<const CDecantInteraction*>(interaction)->transferCount;
        }
        list[2] = &with;
    }
}

// ---- Handlers -----------------------------------------------------------------------------------------

bool CCombinationHandlerBase::Apply(CInventoryObject* first, CInventoryObject* second) {
    // The second object may be null here; the action list allows for it, and the null is handed on
    // to ApplyCombination.
    if (!rule || !first) return false;
    const CRuleObjectActions actions(*rule, second);
    return first->ApplyCombination(second, actions.list);
}

bool CCombinationHandlerBase::IsValid() const {
    return rule != nullptr;
}

bool CCombinationCandidates::Add(const CCombinationRule* item) {
    // The same as count >= kCapacity: a full list refuses the rule and stays unchanged.
    if (count + 1 >= kCapacity + 1) return false;
    items[count++] = item;
    // The first rule added becomes the current one, so a filled list has a selection before Next()
    // is called.
    if (count == 1) current = item;
    return true;
}

const CCombinationRule* CCombinationCandidates::Current() const {
    // An empty list gives null, since index 0 is not below a count of 0.
    if (currentIndex < 0 || currentIndex >= count || currentIndex >= kCapacity) return nullptr;
    return items[currentIndex];
}

void CCombinationCandidates::Next() {
    // Stops at the last candidate instead of wrapping round; further calls leave the selection
    // where it is.
    if (currentIndex + 1 < count) ++currentIndex;
    current = Current();
}

namespace {
CDecantInteraction* DecantOf(const CCombinationRule* rule) {
    // The cast holds only for interaction kind 2, so the kind is checked before the record is
    // used. Null means the rule moves no units.
    if (!rule || rule->interaction.kind != 2 || !rule->interaction.record) return nullptr;
    return static_cast<CDecantInteraction*>(rule->interaction.record);
}
}  // namespace

bool CCombinationHandler::Apply(CInventoryObject* first, CInventoryObject* second) {
    // The rule's transfer count becomes both the upper limit and the first choice. For a rule
    // without a decant both fields keep their previous values.
    if (const CDecantInteraction* decant = DecantOf(rule)) chosenUnits = maxUnits = decant->transferCount;
    return CCombinationHandlerBase::Apply(first, second);
}

// More than a test: a valid choice is written back into the rule's interaction record, although
// the method is const. The record is shared by whoever holds the rule, and the next Apply reads
// this count as its new maximum.
bool CCombinationHandler::IsValid() const {
    CDecantInteraction* decant = DecantOf(rule);
    if (!decant || chosenUnits <= 0) return false;
    decant->transferCount = chosenUnits;
    return true;
}

bool CCombinationGrid::Apply(CInventoryObject* first, CInventoryObject* second) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Has to come before Layout(), because it sets maxUnits, the target that ChooseBlock()
    // measures its blocks against.
    const bool applied = CCombinationHandler::Apply(first, second);
    const CObjectContent* content = first && first->contents ? first->contents->GetContentAt(1) : nullptr;
    int32_t units = 0;
    // Whole units only: an amount of 50 at a volume of 20 gives 2. The volume test also keeps the
    // division from meeting zero. Without a usable content the grid is laid out empty.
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
    // For 7 units: cell (0,0), column 1 with one cell, row 1 with two, column 2 with two, then row
    // 2 with its single remaining cell, giving 3 rows by 3 columns with a ragged last row. At 5 by
    // 8 both limits are reached, so at most 40 units are marked.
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

// Counts marks instead of multiplying the sides, since the last row or column may be partly
// filled. In the 7-unit layout a 3 by 2 block holds 5 marks, not 6.
int32_t CCombinationGrid::MarkedIn(int32_t rowCount, int32_t columnCount) const {
    int32_t marked = 0;
    for (int32_t r = 0; r < rowCount && r < kMaxRows; ++r)
        for (int32_t c = 0; c < columnCount; ++c)
            marked += IsMarked(r, c) ? 1 : 0;
    return marked;
}

// Picks the top-left block whose mark count is nearest to maxUnits, preferring the squarer shape
// at equal distance. In the 7-unit layout with maxUnits 4, 1 by 3 is off by 1 and 2 by 2 hits
// exactly, so 2 by 2 is chosen. An empty grid gives a 0 by 0 block.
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
            // The comparisons are strict, so of two equally good blocks the one with fewer rows
            // stays: for 2 units, 1 by 2 beats 2 by 1.
            if (distance < bestDistance || (distance == bestDistance && skew < bestSkew)) {
                bestDistance = distance, bestSkew = skew;
                bestRows = r, bestColumns = c;
                // With squareGrowth the counts are capped, so larger blocks also reach distance 0.
                // Without this stop a 2 by 2 block capped to 2 would replace the exact 1 by 2
                // because of its smaller skew.
                exact = squareGrowth && distance == 0;
            }
        }
    chosenRows = previousRows = bestRows;
    chosenColumns = previousColumns = bestColumns;
    const int32_t marked = MarkedIn(bestRows, bestColumns);
    chosenUnits = marked >= maxUnits ? maxUnits : marked;
}

// Adds one row to the chosen block, within the rows laid out. From 2 by 2 in the 7-unit layout
// with maxUnits 4, squareGrowth computes 6, caps it to 4 and grows; otherwise the 5 marks exceed
// the limit and the call is refused. Nothing is changed on refusal.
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

// The column counterpart of GrowRows(), with the same cap and refusal; previousRows is left alone,
// so each side remembers its own last change.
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
    // One column always remains; rows are not reduced here.
    if (chosenColumns <= 1) return false;
    // The old width is saved before the decrement: from 3 columns by 2 rows, previousColumns
    // becomes 3, chosenColumns 2, and the amount 4 before the cap.
    previousColumns = chosenColumns--;
    const int32_t amount = chosenColumns * chosenRows;
    chosenUnits = amount > maxUnits ? maxUnits : amount;
    return true;
}
