/*
 * Links static class descriptors into one list per kind and turns each list into an array of
 * pointers sorted by code, which the lookups search. Registering touches the list alone, so a
 * class added after a build is found only after the next one. Freeing drops the arrays and keeps
 * the lists, so a later build needs no new registration. A build edits the descriptors themselves,
 * not copies. Message script names form a separate list that has no array.
 */
#include "game/objects/registry/class_registry.h"

#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxlib.h"
#include "game/objects/key_search.h"
#include "game/objects/registry/object_host.h"

constinit CClassRegistry<CEntityClassDesc> g_EntityClasses;
constinit CClassRegistry<CBehaviorClassDesc> g_BehaviorClasses;
constinit CClassRegistry<CMsgClassInfo> g_MsgClasses;

namespace {

constexpr uint32_t kFirstMsgScriptId = 8;

struct MsgScriptNameList {
    CMsgScriptName* head = nullptr;
    uint32_t count = 0;
};
constinit MsgScriptNameList s_scriptNames;

// A descriptor that is its own parent (a root before the build) ends its chain.
template <class Desc>
const Desc* ParentOf(const Desc* desc) {
    return desc->parent == desc ? nullptr : desc->parent;
}

// The walk starts at the descriptor itself, so a class is of its own kind; a null descriptor gives
// false.
template <class Desc>
bool ChainHasCode(const Desc* desc, uint32_t code) {
    for (; desc; desc = ParentOf(desc))
        if (desc->code == code) return true;
    return false;
}

}  // namespace

bool CEntityClassDesc::IsKindOf(uint32_t classCode) const {
    return ChainHasCode(this, classCode);
}

bool CBehaviorClassDesc::IsKindOf(uint32_t classCode) const {
    return ChainHasCode(this, classCode);
}

const CBehaviorStateRecord* CBehaviorClassDesc::GetStateRecord(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= stateCount || !stateTable) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(stateTable);
    // Steps by the family's record size, not by that of the base record: with 24-byte actor
    // records, index 2 starts at byte 48.
    return reinterpret_cast<const CBehaviorStateRecord*>(bytes + size_t{stateRecordSize} * index);
}

template <class Desc>
void CClassRegistry<Desc>::Register(Desc& desc) {
    // Engine creation registers its classes again on a second start in one process: a descriptor
    // linked twice would close the list into a loop and hide the classes after it from the build.
    for (const Desc* listed = head_; listed; listed = listed->next)
        if (listed == &desc) return;
    desc.next = head_;
    head_ = &desc;
    ++count_;
}

template <class Desc>
bool CClassRegistry<Desc>::Build() {
    Free();
    // An empty registry builds successfully without an array, and Find then has zero entries to
    // search.
    if (count_ == 0) return true;
    array_ = static_cast<Desc**>(MemAlloc(size_t{count_} * sizeof(Desc*)));
    if (!array_) {
        ObjectLog().Error("Class registry: no memory for %u classes\n", count_);
        return false;
    }
    uint32_t n = 0;
    for (Desc* desc = head_; desc && n < count_; desc = desc->next) {
        if constexpr (requires { desc->parent; }) {
            // Cutting the root's link to itself lets plain parent walks end at null. A parent that
            // was never registered keeps such a link, which is why the walk below still goes
            // through ParentOf.
            if (desc->parent == desc) desc->parent = nullptr;
        }
        array_[n++] = desc;
    }
    arrayCount_ = n;
    if constexpr (requires(Desc & d) { d.kindMask; }) {
        // With own masks 1, 2 and 4 from root to grandchild, the grandchild ends with 7. The order
        // of the array does not matter, and a second build changes nothing, since bits already
        // merged are only ORed in again.
        for (uint32_t i = 0; i < n; ++i)
            for (const Desc* ancestor = array_[i]->parent; ancestor; ancestor = ParentOf(ancestor))
                array_[i]->kindMask |= ancestor->kindMask;
    }
    SortByKey(array_, n, [](const Desc* desc) { return desc->code; });
    return true;
}

template <class Desc>
void CClassRegistry<Desc>::Free() {
    MemFree(array_);
    array_ = nullptr;
    arrayCount_ = 0;
}

// The slot returned lies inside the array, so it must not be kept across Free or another Build.
template <class Desc>
Desc** CClassRegistry<Desc>::Find(uint32_t code) const {
    return FindByKey(array_, arrayCount_, code, [](const Desc* desc) { return desc->code; });
}

// The member bodies are visible in this file alone, so a registry of another descriptor type needs
// its own instantiation here.
template class CClassRegistry<CEntityClassDesc>;
template class CClassRegistry<CBehaviorClassDesc>;
template class CClassRegistry<CMsgClassInfo>;

void RegisterEntityClass(CEntityClassDesc& desc) {
    g_EntityClasses.Register(desc);
}

void RegisterBehaviorClass(CBehaviorClassDesc& desc) {
    g_BehaviorClasses.Register(desc);
}

void RegisterMsgClass(CMsgClassInfo& info) {
    g_MsgClasses.Register(info);
}

void RegisterMsgScriptName(CMsgScriptName& name) {
    // Listed once, keeping the id it was given: scripts' handler slots are found by it.
    for (const CMsgScriptName* listed = s_scriptNames.head; listed; listed = listed->next)
        if (listed == &name) return;
    // The list never shrinks, so the count yields unused ids: the third name gets 2 + 8 = 10.
    name.scriptId = s_scriptNames.count + kFirstMsgScriptId;
    name.next = s_scriptNames.head;
    s_scriptNames.head = &name;
    ++s_scriptNames.count;
}

CMsgScriptName* FirstMsgScriptName() {
    return s_scriptNames.head;
}

uint32_t MsgScriptNameCount() {
    return s_scriptNames.count;
}

void BuildEntityClassRegistry() {
    g_EntityClasses.Build();
}

void BuildMsgClassRegistry() {
    g_MsgClasses.Build();
}

void BuildBehaviorClassRegistry() {
    g_BehaviorClasses.Build();
}

void BuildClassRegistries() {
    BuildEntityClassRegistry();
    BuildMsgClassRegistry();
    BuildBehaviorClassRegistry();
}

void FreeClassRegistries() {
    g_EntityClasses.Free();
    g_MsgClasses.Free();
    g_BehaviorClasses.Free();
}

CEntityClassDesc** FindEntityClass(uint32_t code) {
    return g_EntityClasses.Find(code);
}

CBehaviorClassDesc** FindBehaviorClass(uint32_t code) {
    return g_BehaviorClasses.Find(code);
}

CMsgClassInfo** FindMsgClass(uint32_t code) {
    return g_MsgClasses.Find(code);
}
