/*
 * Turns arrays of reference records into groups of ids by kind, fills in the objects those ids
 * name in a bank, and clears them again. Reading comes first, then a Resolve function, then the
 * Unbind function of the same name. Unbinding wipes the ids too, so another binding needs another
 * reading. Named reference arrays follow a similar path, but are also chained into a global list
 * through links inside the arrays themselves.
 */
#include "game/resources/ref_lists.h"

#include <strings.h>

#include "engine/platform/contract.h"
#include "engine/platform/file/container.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Stays null until SetModelBoundHook installs one; ResolveRefListModelKinds tests it before each
// call.
ModelBoundHook g_ModelBoundHook = nullptr;

// A kind's element indices while an array is read.
struct Collector {
    uint32_t kind;
    int32_t count;
    // Sixteen of these sit on the reader's stack, about 12 KB; 16-bit indices keep that small.
    uint16_t elements[kRefListMaxPerKind];
};

// The group keeps its count and kind, so its items remain but read as id 0 with no object.
void UnbindKind(ResourceRefList& list, uint32_t kind) {
    if (RefGroup* group = list.Group(kind)) {
        for (int32_t i = 0; i < group->count; ++i)
            group->items[i] = {};
    }
}

// A kind the list does not hold is passed over, so the Resolve functions can name every kind a
// record might have.
void BindKind(ResourceRefList& list, const CResourceBank* bank, uint32_t kind) {
    if (RefGroup* group = list.Group(kind)) BindRefGroup(*group, bank);
}

// Only the first item counts: if it is unbound or its id was not found, the result is null even
// when later items have objects.
void* FirstObject(const ResourceRefList& list, uint32_t kind) {
    RefGroup* group = list.Group(kind);
    return group && group->count > 0 ? group->items[0].object : nullptr;
}

}  // namespace

// Both ends are null while the list is empty. Entries are the arrays themselves, so a linked array
// must stay at its address until it is unlinked.
NamedRefArray* g_NamedRefArraysHead = nullptr;
NamedRefArray* g_NamedRefArraysTail = nullptr;

// The ids are kept, so the array can be bound again, to another bank for instance, until it is
// unbound.
void BindNamedRefArray(NamedRefArray& array, const CResourceBank* bank) {
    for (int32_t i = 0; i < array.count; ++i) {
        RefItem& ref = array.elements[i].ref;
        ref.object = ref.id != 0 ? CResourceBank::FindKindObject(bank, kRefKindSound, ref.id) : nullptr;
    }
}

// The array must not be in the list already: its links are overwritten without its old neighbours
// being joined.
void LinkNamedRefArray(NamedRefArray& array) {
    array.next = nullptr;
    array.prev = g_NamedRefArraysTail;
    (g_NamedRefArraysTail ? g_NamedRefArraysTail->next : g_NamedRefArraysHead) = &array;
    g_NamedRefArraysTail = &array;
}

void UnbindNamedRefArray(NamedRefArray& array) {
    if (array.count <= 0) return;
    // A sole entry has neither neighbour, so only the comparison with the head tells it from an
    // array that was never linked.
    const bool linked = array.prev || array.next || g_NamedRefArraysHead == &array;
    if (linked) {
        (array.prev ? array.prev->next : g_NamedRefArraysHead) = array.next;
        (array.next ? array.next->prev : g_NamedRefArraysTail) = array.prev;
    }
    // With the links cleared, a second call finds the array unlinked and leaves the global list
    // alone.
    array.prev = array.next = nullptr;
    for (int32_t i = 0; i < array.count; ++i)
        array.elements[i].ref = {};
}

void* FindNamedRefObject(const NamedRefArray& array, const char* name) {
    for (int32_t i = 0; i < array.count; ++i) {
        const char* own = array.elements[i].name;
        // Elements without a name are skipped. The first match ends the search even if its object
        // is null, so a later duplicate is not tried.
        if (own && name && strcasecmp(own, name) == 0) return array.elements[i].ref.object;
    }
    return nullptr;
}

// Reading makes one group per kind, so the first match is the only one. The pointer leads to the
// list's own group, and changes through it are seen by every user of the list.
RefGroup* ResourceRefList::Group(uint32_t kind) const {
    for (int32_t i = 0; i < groupCount; ++i)
        if (groups[i].kind == kind) return &groups[i];
    return nullptr;
}

uint64_t RefRecordId(const oxXMBNode& record) {
    return record.GetChildByName("rsc").GetUInt64();
}

// Grouping goes by "rscSubType"; the record's "rscType" is not looked at.
uint32_t RefRecordKind(const oxXMBNode& record) {
    return record.GetChildByName("rscSubType").GetUInt32();
}

// Works in two passes: the first sorts element indices by kind on the stack, the second takes
// arena blocks of exactly the sizes found. Kinds 1669, 1667, 1669 give a 1669 group with elements
// 0 and 2, then a 1667 group with element 1. Repeated ids are kept as separate items.
void ReadResourceRefList(ResourceRefList& list, CResourceBank* bank, const oxXMBNode& array) {
    int32_t n = ArrayElementCount(array);
    if (n <= 0 || !bank) return;
    // Element indices fit 16 bits: an array node holds far fewer elements than that.
    Collector collectors[kRefListMaxKinds];
    int32_t used = 0;
    bool refused = false;
    // Stopping at index 65535 means the narrowing cast below loses nothing.
    for (int32_t i = 0; i < n && i <= UINT16_MAX; ++i) {
        uint32_t kind = RefRecordKind(array.GetArrayItem(i));
        Collector* found = nullptr;
        // Searching from the newest kind backwards finds a run of one new kind at the first try;
        // kinds are unique here, so the direction cannot change the result.
        for (int32_t c = used; c-- > 0;) {
            if (collectors[c].kind == kind) {
                found = &collectors[c];
                break;
            }
        }
        if (!found) {
            if (used == kRefListMaxKinds) {
                refused = true;
                // The loop goes on because later elements may still belong to one of the sixteen
                // kinds already collected; the flag makes one log line serve for all refusals.
                continue;
            }
            found = &collectors[used++];
            found->kind = kind;
            found->count = 0;
        }
        if (found->count < kRefListMaxPerKind) found->elements[found->count++] = static_cast<uint16_t>(i);
    }
    if (refused) {
        g_oxBank.Error("reference array \"%s\" names more than %d kinds: the further kinds are left out",
                       array.GetName(), kRefListMaxKinds);
    }
    if (used == 0) return;
    auto* groups = static_cast<RefGroup*>(bank->ArenaAlloc(sizeof(RefGroup) * used));
    // The list has not been touched yet, so a failure here leaves it with what it held before.
    if (!groups) {
        g_oxBank.Error("reference array \"%s\": the bank has no memory for its groups", array.GetName());
        return;
    }
    for (int32_t c = 0; c < used; ++c) {
        const Collector& collector = collectors[c];
        RefGroup& group = groups[c];
        // Set before the items are requested, so that a failed request leaves a valid empty group
        // that no search for a real kind finds.
        group = {0, kNoKind, nullptr};
        group.items = static_cast<RefItem*>(bank->ArenaAlloc(sizeof(RefItem) * collector.count));
        if (!group.items) {
            g_oxBank.Error("reference array \"%s\": the bank has no memory for its items", array.GetName());
            continue;  // the group stays empty
        }
        group.count = collector.count;
        group.kind = collector.kind;
        for (int32_t j = 0; j < collector.count; ++j)
            group.items[j] = {RefRecordId(array.GetArrayItem(collector.elements[j])), nullptr};
    }
    // Replaces what the list held without unbinding it.
    list.groupCount = used;
    list.groups = groups;
}

void ClearResourceRefList(ResourceRefList& list) {
    // The groups are emptied as well as the list, so a RefGroup pointer taken earlier sees a count
    // of 0 and not stale items.
    for (int32_t i = 0; i < list.groupCount; ++i)
        list.groups[i] = {0, kNoKind, nullptr};
    list.groupCount = 0;
    list.groups = nullptr;
}

void BindRefGroup(RefGroup& group, const CResourceBank* bank) {
    for (int32_t i = 0; i < group.count; ++i) {
        RefItem& item = group.items[i];
        // An id of 0 means no resource and is not looked up. The id survives binding, so a
        // repeated call looks it up afresh.
        item.object = item.id != 0 ? CResourceBank::FindKindObject(bank, group.kind, item.id) : nullptr;
    }
}

void ResolveRefListBasicKinds(ResourceRefList& list, const CResourceBank* bank) {
    BindKind(list, bank, 1670);
    BindKind(list, bank, 1671);
    BindKind(list, bank, kRefKindMaterial);
}

void ResolveRefListModelKinds(ResourceRefList& list, const CResourceBank* bank) {
    ResolveRefListBasicKinds(list, bank);
    BindKind(list, bank, 1668);
    BindKind(list, bank, kRefKindModel);
    // Runs after the models are bound but before kinds 1672 and 1688, so the hook cannot count on
    // those. It gets only the first model, and is not called when that one is null.
    if (void* model = FirstObject(list, kRefKindModel); model && g_ModelBoundHook) g_ModelBoundHook(model);
    BindKind(list, bank, kRefKindSkin);
    BindKind(list, bank, 1688);
}

void ResolveRefListUiKinds(ResourceRefList& list, const CResourceBank* bank) {
    ResolveRefListBasicKinds(list, bank);
    BindKind(list, bank, 1678);
    BindKind(list, bank, kRefKindSound);
}

void ResolveRefListCinematicKinds(ResourceRefList& list, const CResourceBank* bank) {
    BindKind(list, bank, 1679);
    BindKind(list, bank, 1680);
}

void UnbindRefListBasicKinds(ResourceRefList& list) {
    UnbindKind(list, kRefKindMaterial);
    UnbindKind(list, 1671);
    UnbindKind(list, 1670);
}

void UnbindRefListModelKinds(ResourceRefList& list) {
    UnbindKind(list, 1688);
    UnbindKind(list, kRefKindSkin);
    UnbindKind(list, kRefKindModel);
    UnbindKind(list, 1668);
    UnbindRefListBasicKinds(list);
}

void UnbindRefListUiKinds(ResourceRefList& list) {
    UnbindKind(list, 1678);
    UnbindKind(list, kRefKindSound);
    UnbindRefListBasicKinds(list);
}

void UnbindRefListCinematicKinds(ResourceRefList& list) {
    UnbindKind(list, 1680);
    UnbindKind(list, 1679);
}

void* GetFirstRefListObject(const ResourceRefList& list) {
    return FirstObject(list, kRefKindMaterial);
}

void* GetFirstRefListObjectKind1667(const ResourceRefList& list) {
    return FirstObject(list, kRefKindModel);
}

void* GetFirstRefListObjectKind1672(const ResourceRefList& list) {
    return FirstObject(list, kRefKindSkin);
}

RefGroup* GetRefListGroupKind1669(const ResourceRefList& list) {
    return list.Group(kRefKindMaterial);
}

// Reads straight from the node, so it needs neither a list nor a bank, and the limits on kinds and
// items do not apply.
void FindXmbRefIdOfKind(uint32_t kind, uint64_t& out, const oxXMBNode& array) {
    int32_t n = ArrayElementCount(array);
    for (int32_t i = 0; i < n; ++i) {
        oxXMBNode record = array.GetArrayItem(i);
        if (RefRecordKind(record) == kind) {
            out = RefRecordId(record);
            return;
        }
    }
}

void SetModelBoundHook(ModelBoundHook hook) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Replaces the former hook, and null switches it off. Models bound earlier are not passed to
    // the new one.
    g_ModelBoundHook = hook;
}
