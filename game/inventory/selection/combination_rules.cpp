/*
 * Reads the combination rules from their nodes, tests them against a pair of objects and readies a
 * chosen rule to run. LoadCombinationRules builds the list; Resolve then finds the effect and
 * derives the request kind, which Load leaves at none. Matches tests a pair, RequestKind gives the
 * screen to show, and PrepareInteraction works out amounts. The attribute, action and interaction
 * slots share one pattern: the first child of "if" gives a kind, the kind decides which record is
 * made, and the record reads its keys from "then". Records come from the arena or the heap, and a
 * flag kept beside the pointer decides how they are given back.
 */
#include "game/inventory/selection/combination_rules.h"

#include <algorithm>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"

namespace {

// A record from the bank's arena; without an arena (a rule read on its own) from the heap, which the
// owner's heap flag says to give back.
template <typename T>
T* Make(CResourceBank* arena, bool* heap) {
    // The flag is written on both paths because Destroy reads it later: calling delete on arena
    // memory would corrupt the heap.
    if (!arena) {
        *heap = true;
        return new (std::nothrow) T();
    }
    *heap = false;
    void* room = ArenaAllocAligned(arena, sizeof(T), alignof(T));
    // A null from the arena is passed on without running a constructor, so callers test the result
    // before they use it.
    return room ? new (room) T() : nullptr;
}

template <typename T>
void Destroy(T*& record, bool heap) {
    if (!record) return;
    // Arena memory belongs to the arena, so there the destructor runs and the room stays taken.
    // The destructors of the record types are virtual, which lets a base pointer destroy a derived
    // record.
    if (heap)
        delete record;
    else
        record->~T();
    // Clearing the caller's pointer makes a second call do nothing; slots are unloaded explicitly
    // and then once more by their own destructors.
    record = nullptr;
}

// The kind of an if/then node: the first child of its "if", the fallback when there is none.
int32_t IfKind(const oxXMBNode& node, int32_t fallback) {
    // The number sits one level down: an "if" whose first child holds 4 gives 4, while an empty
    // "if" or a first child with no value gives the fallback.
    const oxXMBNode kindNode = node.GetChildByName("if");
    return kindNode.GetChildCount() > 0 && kindNode.GetChild(0).HasValue() ? kindNode.GetChild(0).GetInt32()
                                                                           : fallback;
}

// The object type condition stored under the key (any type when the key is absent).
CObjectTypeCondition ReadTypeCondition(const oxXMBNode& node, const char* key) {
    CObjectTypeCondition condition;
    const oxXMBNode child = node.GetChildByName(key);
    if (child.HasValue()) condition.ReadProperties(child);
    return condition;
}

// "ValidationFx" as a 64-bit id: the id type as stored, other numbers converted, absent 0.
uint64_t ReadEffectId(const oxXMBNode& node) {
    const oxXMBNode child = node.GetChildByName("ValidationFx");
    return child.HasValue() && child.HasValue() ? child.GetUInt64() : 0;
}

// Fills one attribute list. An absent or empty array leaves it with no items, and the heap flag is
// raised only when an array is really requested from the heap.
void LoadSlots(CResourceBank* arena, const oxXMBNode& array, CObjectDesc::Slots* slots, bool* heap) {
    slots->capacity = slots->count = 0;
    slots->items = nullptr;
    const uint32_t n = array.HasValue() ? array.GetArraySize() : 0;
    if (n == 0) return;
    if (arena) {
        void* room =
            ArenaAllocAligned(arena, sizeof(CObjectAttributeSlot) * n, alignof(CObjectAttributeSlot));
        if (!room) return;
        slots->items = static_cast<CObjectAttributeSlot*>(room);
        // Arena room is raw memory, and a slot's Load begins with Unload, which reads the record
        // pointer. The slots must therefore be constructed before any is loaded.
        for (uint32_t i = 0; i < n; ++i)
            new (&slots->items[i]) CObjectAttributeSlot();
    } else {
        *heap = true;
        slots->items = new (std::nothrow) CObjectAttributeSlot[n];
        if (!slots->items) return;
    }
    // The counts are set once the items exist, so loops over the list never run on a null array.
    slots->capacity = slots->count = n;
    for (uint32_t i = 0; i < n; ++i)
        slots->items[i].Load(arena, array.GetArrayItem(i));
}

void UnloadSlots(CObjectDesc::Slots* slots, bool heap) {
    if (!slots->items) return;
    // The array delete runs the slot destructors itself; on the arena path they are called one by
    // one and the memory is left alone.
    if (heap) {
        delete[] slots->items;
    } else {
        for (uint32_t i = 0; i < slots->capacity; ++i)
            slots->items[i].~CObjectAttributeSlot();
    }
    slots->items = nullptr;
    slots->capacity = slots->count = 0;
}

}  // namespace

// ---- Attributes ---------------------------------------------------------------------------------------

void CTypeAttribute::Load(const oxXMBNode& then) {
    requiredType = ReadTypeCondition(then, "RequiredType");
}

void CLinkAttribute::Load(const oxXMBNode& then) {
    linkType = XmbReadInt(then, "LinkType", 7);
    objectType = XmbReadInt(then, "ObjectType", -1);
}

void CContentUnitsAttribute::Load(const oxXMBNode& then) {
    contentType = ReadTypeCondition(then, "ContentType");
    minNumUnits = XmbReadInt(then, "MinNumUnits", 0);
}

void CContentTypeAttribute::Load(const oxXMBNode& then) {
    contentType = ReadTypeCondition(then, "ContentType");
}

void CObjectAttributeSlot::Load(CResourceBank* arena, const oxXMBNode& node) {
    // Drops the record of an earlier load while the heap flag still describes it, since Make is
    // about to overwrite that flag.
    Unload();
    const oxXMBNode attribute = node.GetChildByName("Attribute");
    kind = IfKind(attribute, kAttributeNone);
    switch (kind) {
        case 0:
            record = Make<CTypeAttribute>(arena, &heap);
            break;
        case 1:
            record = Make<CLinkAttribute>(arena, &heap);
            break;
        case 4:
            record = Make<CContentUnitsAttribute>(arena, &heap);
            break;
        case 5:
            record = Make<CContentTypeAttribute>(arena, &heap);
            break;
        // These kinds carry no keys and share one record type; the kind number passed to
        // AttributeHolds is what tells them apart.
        case 2:
        case 3:
        case 6:
        case 7:
            record = Make<CPlainAttribute>(arena, &heap);
            break;
        // Kind 8 also ends here: it has no record, and Holds answers it from the battery instead.
        default:
            record = nullptr;
            break;
    }
    if (record) record->Load(attribute.GetChildByName("then"));
}

void CObjectAttributeSlot::Unload() {
    if (record) record->Unload();
    Destroy(record, heap);
}

bool CObjectAttributeSlot::Holds(const ICombinationObjects& objects, const CEntity& object) const {
    if (kind == kAttributeBatteryFull) return objects.BatteryFull(object);
    // A kind such as 9 holds for no object: among the required attributes it makes the description
    // refuse everything, among the forbidden ones it blocks nothing.
    if (!record || kind < 0 || kind > 7) return false;
    return objects.AttributeHolds(kind, *record, object);
}

void CObjectDesc::Load(CResourceBank* arena, const oxXMBNode& node) {
    Unload();
    LoadSlots(arena, node.GetChildByName("RequiredAttributes"), &required, &heap);
    LoadSlots(arena, node.GetChildByName("ForbiddenAttributes"), &forbidden, &heap);
}

void CObjectDesc::Unload() {
    UnloadSlots(&required, heap);
    UnloadSlots(&forbidden, heap);
}

bool CObjectDesc::Accepts(const ICombinationObjects& objects, const CEntity& object) const {
    // Stops at the first attribute that decides the answer. With both lists empty, any object is
    // accepted.
    for (uint32_t i = 0; i < required.count; ++i)
        if (!required.items[i].Holds(objects, object)) return false;
    for (uint32_t i = 0; i < forbidden.count; ++i)
        if (forbidden.items[i].Holds(objects, object)) return false;
    return true;
}

// ---- Actions ------------------------------------------------------------------------------------------

void CCombinationAction::Load(const oxXMBNode& then) {
    // The slot sets the kind before calling this, and the kind selects which keys are read. Kind 0
    // has none and falls to the default.
    switch (kind) {
        case 1: {
            const oxXMBNode content = then.GetChildByName("Content");
            // "Content" is an if/then node of its own: its "if" gives the content type, 9 when
            // absent, and its "then" holds the sub-type.
            contentType = IfKind(content, 9);
            subType = XmbReadInt(content.GetChildByName("then"), "SubTypeIs", 0);
            break;
        }
        case 2:
            newAmmoSubType = XmbReadInt(then, "NewAmmoSubType", 2);
            break;
        case 3:
            numUnits = XmbReadInt(then, "NumUnitsToRetrieve", 0);
            minNumUnits = XmbReadInt(then, "MinNumUnitsToRetrieve", 0);
            break;
        case 4:
            numUnits = XmbReadInt(then, "NumUnitsToRetrieve", 0);
            break;
        case 5:
            contentType = XmbReadInt(then, "ContentType", 9);
            numUnits = XmbReadInt(then, "NumUnitsToRetrieve", 0);
            break;
        default:
            break;
    }
}

void CCombinationActionSlot::Load(CResourceBank* arena, const oxXMBNode& node) {
    Unload();
    const oxXMBNode action = node.GetChildByName("Action");
    kind = IfKind(action, kCombinationActionNone);
    // An unknown kind, or 6 for none, leaves the record null; PrepareInteraction then skips this
    // side of the pair.
    if (kind < 0 || kind > 5) return;
    record = Make<CCombinationAction>(arena, &heap);
    if (!record) return;
    // Must come before Load, which switches on it: with the default of 6 no key would be read.
    record->kind = kind;
    record->Load(action.GetChildByName("then"));
}

void CCombinationActionSlot::Unload() {
    if (record) record->Unload();
    Destroy(record, heap);
}

// ---- Interactions -------------------------------------------------------------------------------------

void CCombinationInteraction::Load(const oxXMBNode& then) {
    // Kind 3 reads no keys here and keeps link type 7 and content type 9; kind 2 has a Load of its
    // own.
    if (kind == 0 || kind == 1) linkType = XmbReadInt(then, "LinkType", 7);
    if (kind == 1) contentType = XmbReadInt(then, "ContentType", 9);
}

void CDecantInteraction::Load(const oxXMBNode& then) {
    contentType = XmbReadInt(then, "ContentType", 9);
    emptyDestinationFirst = ReadPropertyBool(then, "EmptyDestinationFirst", 0) != 0 ? 1 : 0;
}

void CDecantInteraction::Prepare(const ICombinationObjects& objects, CEntity* source, CEntity* target) {
    // Cleared first, so that an early return cannot leave the amount of a previous pair behind.
    transferCount = 0;
    if (!source || !target) return;
    int32_t units = 0, room = 0;
    if (!objects.TransferRoom(*source, *target, contentType, emptyDestinationFirst != 0, &units, &room))
        return;
    // With 12 units in the source and room for 5 the count is 5; a negative room gives 0, not a
    // transfer backwards.
    transferCount = std::max(0, std::min(units, room));
}

void CCombinationInteractionSlot::Load(CResourceBank* arena, const oxXMBNode& node) {
    Unload();
    const oxXMBNode interaction = node.GetChildByName("Interaction");
    kind = IfKind(interaction, kInteractionNone);
    if (kind < 0 || kind > 3) return;
    // The decant needs the larger record, for its count and its own Prepare. Both types are held
    // through the base pointer, so the calls below stay the same.
    if (kind == 2)
        record = Make<CDecantInteraction>(arena, &heap);
    else
        record = Make<CCombinationInteraction>(arena, &heap);
    if (!record) return;
    record->kind = kind;
    record->Load(interaction.GetChildByName("then"));
}

void CCombinationInteractionSlot::Unload() {
    if (record) record->Unload();
    Destroy(record, heap);
}

// ---- Rules --------------------------------------------------------------------------------------------

void CCombinationRule::Load(CResourceBank* arena, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    source.Load(arena, node.GetChildByName("ObjectDescFrom"));
    target.Load(arena, node.GetChildByName("ObjectDescTo"));
    sourceAction.Load(arena, node.GetChildByName("ObjectFromAction"));
    targetAction.Load(arena, node.GetChildByName("ObjectToAction"));
    interaction.Load(arena, node.GetChildByName("Interaction"));
    // Resolve derives this from the interaction, so a rule that is loaded but not resolved asks
    // for no screen.
    requestKind = kCombinationRequestNone;
    combinationId = XmbReadInt(node, "CominbationId", kCombinationIdNone);
    priority = XmbReadInt(node, "Precedence", 0);
    validationFxId = ReadEffectId(node);
    validationFx = nullptr;
}

void CCombinationRule::Unload() {
    source.Unload();
    target.Unload();
    sourceAction.Unload();
    targetAction.Unload();
    interaction.Unload();
}

void CCombinationRule::Resolve(CombinationEffectFinder find, void* context) {
    source.Resolve();
    target.Resolve();
    sourceAction.Resolve();
    targetAction.Resolve();
    interaction.Resolve();
    // An id of 0 or a null finder leaves the effect null, and the finder is not called.
    validationFx = validationFxId && find ? find(context, validationFxId) : nullptr;
    requestKind = kCombinationRequestNone;
    // A decant of content type 0 asks for the liquid screen (1) and one of type 1 for the bullet
    // screen (2); another content type keeps 4, no screen.
    if (interaction.kind == 2 && interaction.record) {
        if (interaction.record->contentType == 0) requestKind = kCombinationRequestLiquidDecant;
        if (interaction.record->contentType == 1) requestKind = kCombinationRequestBulletDecant;
    }
}

void CCombinationRule::Unresolve() {
    source.Unresolve();
    target.Unresolve();
    sourceAction.Unresolve();
    targetAction.Unresolve();
    interaction.Unresolve();
    validationFx = nullptr;
}

bool CCombinationRule::Matches(const ICombinationObjects& objects, const CEntity& from,
                               const CEntity& to) const {
    if (!source.Accepts(objects, from) || !target.Accepts(objects, to)) return false;
    // The pair is ordered: the source description sees the first object and the target description
    // the second, so swapping them can change the answer. A rule without an interaction record
    // needs the two descriptions alone.
    return !interaction.record || objects.InteractionApplies(*interaction.record, from, to);
}

int32_t RequestKind(const CCombinationRule& rule, const ICombinationObjects& objects, const CEntity* source) {
    // The box screen depends on the object at hand, not on the rule, so it is chosen here for each
    // source and not stored: request 2 becomes 3 when the source has type 22.
    if (rule.requestKind == kCombinationRequestBulletDecant && source && objects.ObjectType(*source) == 22)
        return kCombinationRequestBoxDecant;
    return rule.requestKind;
}

void PrepareInteraction(CCombinationRule& rule, const ICombinationObjects& objects, CEntity* source,
                        CEntity* target) {
    // The target of a combination can be an empty pocket, so a null object may be handed on; the
    // decant answers it with a count of 0.
    if (rule.sourceAction.record) rule.sourceAction.record->Prepare(source);
    if (rule.targetAction.record) rule.targetAction.record->Prepare(target);
    if (rule.interaction.record) rule.interaction.record->Prepare(objects, source, target);
}

CCombinationRuleList LoadCombinationRules(CResourceBank* arena, const oxXMBNode& array) {
    ZORVA_ASSERT_MAIN_THREAD();
    CCombinationRuleList list;
    const uint32_t n = array.HasValue() ? array.GetArraySize() : 0;
    if (n == 0) return list;
    void* room = arena ? ArenaAllocAligned(arena, sizeof(CCombinationRule*) * n, alignof(CCombinationRule*))
                       : ::operator new(sizeof(CCombinationRule*) * n, std::nothrow);
    if (!room) return list;
    list.items = static_cast<CCombinationRule**>(room);
    list.capacity = n;
    for (uint32_t i = 0; i < n; ++i) {
        bool heap = false;
        CCombinationRule* rule = Make<CCombinationRule>(arena, &heap);
        // A rule that gets no room is skipped without leaving a hole: five elements with one
        // failure give a count of 4 and a capacity of 5.
        if (!rule) continue;
        rule->Load(arena, array.GetArrayItem(i));
        list.items[list.count++] = rule;
    }
    return list;
}

void UnloadCombinationRules(CCombinationRuleList& list, CResourceBank* arena) {
    for (uint32_t i = 0; i < list.count; ++i) {
        CCombinationRule* rule = list.items[i];
        if (!rule) continue;
        rule->Unload();
        // The arena must be the one given at loading, null included, because a rule keeps no flag
        // of its own to tell how it was made.
        if (arena)
            rule->~CCombinationRule();
        else
            delete rule;
    }
    if (!arena) ::operator delete(list.items);
    list = {};
}
