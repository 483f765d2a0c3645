// Typed resource reference lists: a record names the engine resources it needs (models, materials,
// sounds, effects, texts ...) by 64-bit id and kind code, in an array of small reference records
// {"rsc" id, "rscType", "rscSubType" kind}. A list groups them by kind (in order of first appearance,
// items in array order), binds each group's ids to the objects of a bank and its ancestors, and unbinds
// them again. Groups and items come from the arena of the bank the list was read against and are never
// freed one by one. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"

class CResourceBank;

// Kinds the game reads most.
enum : uint32_t {
    kRefKindModel = 1667,
    kRefKindMaterial = 1669,
    kRefKindSkin = 1672,
    kRefKindSound = 1676,
    kRefKindFx = 1681,
    kRefKindParticles = 1682,
    kRefKindTexts = 1683,
    kRefKindLocalizedSound = 1766,
};

inline constexpr int32_t kRefListMaxKinds = 16;
inline constexpr int32_t kRefListMaxPerKind = 384;

// After reading: the id; after binding: the bound object (null for id 0 or a miss); after unbinding:
// both cleared, so a list binds once per reading.
struct RefItem {
    uint64_t id;
    void* object;
};

struct RefGroup {
    int32_t count;
    uint32_t kind;
    RefItem* items;
};

struct ResourceRefList {
    int32_t groupCount = 0;
    RefGroup* groups = nullptr;

    RefGroup* Group(uint32_t kind) const;
};

// Reads the array into the list; an absent or empty array leaves the list as it is. Kinds after the
// sixteenth are refused with a logged error; references of one kind after the 384th are dropped.
void ReadResourceRefList(ResourceRefList& list, CResourceBank* bank, const oxXMBNode& array);
// Every group emptied (kind 5669), then the list; nothing is freed.
void ClearResourceRefList(ResourceRefList& list);

// Binds every item of the group through the bank's finder of the group's kind.
void BindRefGroup(RefGroup& group, const CResourceBank* bank);

void ResolveRefListBasicKinds(ResourceRefList& list, const CResourceBank* bank);  // 1670, 1671, 1669
// Basic kinds, 1668, 1667 (and the model's instances made visible), 1672, 1688.
void ResolveRefListModelKinds(ResourceRefList& list, const CResourceBank* bank);
void ResolveRefListUiKinds(ResourceRefList& list, const CResourceBank* bank);         // basic, 1678, 1676
void ResolveRefListCinematicKinds(ResourceRefList& list, const CResourceBank* bank);  // 1679, 1680

void UnbindRefListBasicKinds(ResourceRefList& list);
void UnbindRefListModelKinds(ResourceRefList& list);
void UnbindRefListUiKinds(ResourceRefList& list);
void UnbindRefListCinematicKinds(ResourceRefList& list);

void* GetFirstRefListObject(const ResourceRefList& list);  // kind 1669
void* GetFirstRefListObjectKind1667(const ResourceRefList& list);
void* GetFirstRefListObjectKind1672(const ResourceRefList& list);
RefGroup* GetRefListGroupKind1669(const ResourceRefList& list);

// The "rsc" id of the first element of the kind; `out` is left as it was when none has the kind.
void FindXmbRefIdOfKind(uint32_t kind, uint64_t& out, const oxXMBNode& array);
inline void FindXmbRefIdOfKind1676(uint64_t& out, const oxXMBNode& array) {
    FindXmbRefIdOfKind(kRefKindSound, out, array);
}
inline void FindXmbRefIdOfKind1766(uint64_t& out, const oxXMBNode& array) {
    FindXmbRefIdOfKind(kRefKindLocalizedSound, out, array);
}
inline void FindXmbRefIdOfKind1682(uint64_t& out, const oxXMBNode& array) {
    FindXmbRefIdOfKind(kRefKindParticles, out, array);
}
inline void FindXmbRefIdOfKind1681(uint64_t& out, const oxXMBNode& array) {
    FindXmbRefIdOfKind(kRefKindFx, out, array);
}
inline void FindXmbRefIdOfKind1683(uint64_t& out, const oxXMBNode& array) {
    FindXmbRefIdOfKind(kRefKindTexts, out, array);
}

// Named sounds of the user-interface records: elements {name, a word of the owner's, a kind-1676 id that
// binding turns into the sound object}. A bound array is linked by its owner into the global list of
// bound arrays (head and tail below); unbinding unlinks it.
struct NamedRefElement {
    const char* name;
    uint32_t word;
    RefItem ref;  // kind 1676
};
struct NamedRefArray {
    uint32_t word = 0;
    int32_t count = 0;
    NamedRefElement* elements = nullptr;
    NamedRefArray* prev = nullptr;
    NamedRefArray* next = nullptr;
};
extern NamedRefArray* g_NamedRefArraysHead;
extern NamedRefArray* g_NamedRefArraysTail;
// Binds every element's id to the bank's kind-1676 object (the bank, then its ancestors).
void BindNamedRefArray(NamedRefArray& array, const CResourceBank* bank);
// Appends the array to the global list (its owner's step after binding).
void LinkNamedRefArray(NamedRefArray& array);
// With elements: unlinks the array from the global list and clears its links and every element's
// reference.
void UnbindNamedRefArray(NamedRefArray& array);
// The bound object of the first element named so (compared without regard to case), or null.
void* FindNamedRefObject(const NamedRefArray& array, const char* name);

// One reference record's fields.
uint64_t RefRecordId(const oxXMBNode& record);
uint32_t RefRecordKind(const oxXMBNode& record);

// The model resource's display-instance children get their "hidden at creation" flag cleared once the
// model is bound; the render side installs the operation (nothing happens until then).
using ModelBoundHook = void (*)(void* model);
void SetModelBoundHook(ModelBoundHook hook);
