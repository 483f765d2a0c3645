// The registries of entity, behaviour and message classes. Every class is named by a four-character game
// code (MakeClassCode) and described by one static descriptor. Start-up links the descriptors into their
// registration lists by explicit calls; when the engine is created each list is copied into an array
// sorted by code, searched linearly below 32 classes and by halving from 32. The three code spaces are
// separate: "_ENT" names both the root entity class and the root behaviour class.
//
// An object is of class X when X's code is on its descriptor's parent chain.
#pragma once

#include <cstdint>
#include <new>

class CBehavior;
class CEntity;
class CManager;

// Constructs an instance in the memory given (null for null memory) and runs its destructor in place.
template <class Base, class T>
Base* ConstructIn(void* memory) {
    return memory ? new (memory) T() : nullptr;
}
template <class Base>
void DestroyIn(Base* object) {
    object->~Base();
}

struct CEntityClassDesc {
    uint32_t code = 0;
    CManager* manager = nullptr;  // owns the instances; as a rule the parent class's manager
    uint32_t kindMask = 0;        // after the build: OR of its own and all its ancestors' masks
    uint32_t size = 0;            // instance size in bytes
    CEntity* (*factory)(void* memory) = nullptr;
    void (*destroy)(CEntity* entity) = nullptr;  // the memory stays with its arena
    CEntityClassDesc* next = nullptr;
    CEntityClassDesc* parent = nullptr;  // the root registers itself as its parent; null after the build
    uint32_t layerCount = 0;             // animation layers of each instance (actor classes)
    uint32_t classOptions = 0;           // bit 1 (with kind bit 0x10): the entity manages layer behaviours

    bool IsKindOf(uint32_t classCode) const;
};

// The descriptor of entity class T, a child of `parent`: its code, its manager and its own kind bits; the
// size and the in-place construction come from T.
template <class T>
CEntityClassDesc EntityClassDescOf(uint32_t code, CManager* manager, uint32_t kindMask,
                                   CEntityClassDesc* parent) {
    CEntityClassDesc desc;
    desc.code = code;
    desc.manager = manager;
    desc.kindMask = kindMask;
    desc.size = sizeof(T);
    desc.factory = &ConstructIn<CEntity, T>;
    desc.destroy = &DestroyIn<CEntity>;
    desc.parent = parent;
    return desc;
}

// A state of a behaviour class. Actor behaviours extend it by a per-state value.
struct CBehaviorStateRecord {
    uint64_t mask;
    uint64_t flags;  // bits 62 and 63 mark stored tables and take no part in the state queries
};
struct CActorBehaviorStateRecord : CBehaviorStateRecord {
    int64_t value;
};

struct CBehaviorClassDesc {
    uint32_t stateRecordSize = sizeof(CBehaviorStateRecord);  // the record form of the family
    uint32_t code = 0;
    uint32_t categoryMask = 0;       // tested by DeepestStateHasFlags; the class flag word's low half
    uint32_t classFlagsHigh = 0;     // the class flag word's high half: registry data, kept as given
    int32_t defaultStartState = -1;  // -1 on abstract classes
    CBehaviorClassDesc* parent = nullptr;
    const CEntityClassDesc* entityClass = nullptr;
    uint32_t classFlag = 0;
    uint32_t stateCount = 0;
    uint8_t graphHandOver = 0;  // actor classes: an ending behaviour hands its graph to the running one
    uint32_t size = 0;          // 0 on abstract classes, which cannot be created
    CBehavior* (*factory)(void* memory) = nullptr;
    void (*destroy)(CBehavior* behavior) = nullptr;
    CBehaviorClassDesc* next = nullptr;
    const void* stateTable = nullptr;  // stateCount records of stateRecordSize bytes

    // Null for -1 and for any index outside the table.
    const CBehaviorStateRecord* GetStateRecord(int32_t index) const;
    bool IsKindOf(uint32_t classCode) const;
};

// A script handler name of messages: script ids 0 to 7 are the script events, names take ids from 8 on
// in registration order.
struct CMsgScriptName {
    const char* name = nullptr;
    uint32_t scriptId = 0;
    CMsgScriptName* next = nullptr;
};

struct CMsgClassInfo {
    uint32_t code = 0;
    const CEntityClassDesc* targetEntityClass = nullptr;
    const CBehaviorClassDesc* targetBehaviorClass = nullptr;
    const CMsgScriptName* scriptName = nullptr;  // null for messages scripts never see
    CMsgClassInfo* next = nullptr;
};

// A registration list and, once built, its array of descriptors sorted by code. Constant-initialised,
// so registration works whenever it runs, also before main.
template <class Desc>
class CClassRegistry {
  public:
    constexpr CClassRegistry() = default;

    // Pushes the descriptor on the head of the list; one already listed stays where it is.
    void Register(Desc& desc);
    // Copies the list into a new sorted array (replacing an earlier one). Descriptors that are their own
    // parent lose the link; entity classes take over their ancestors' kind bits. False, with an error
    // logged and nothing to be found, when the array cannot be had.
    bool Build();
    void Free();
    // The array slot holding the descriptor with the code, or null (always null before the build).
    Desc** Find(uint32_t code) const;

    Desc* Head() const { return head_; }
    uint32_t Count() const { return count_; }
    Desc* const* Array() const { return array_; }

  private:
    Desc* head_ = nullptr;
    uint32_t count_ = 0;
    Desc** array_ = nullptr;
    uint32_t arrayCount_ = 0;
};

extern template class CClassRegistry<CEntityClassDesc>;
extern template class CClassRegistry<CBehaviorClassDesc>;
extern template class CClassRegistry<CMsgClassInfo>;

extern constinit CClassRegistry<CEntityClassDesc> g_EntityClasses;
extern constinit CClassRegistry<CBehaviorClassDesc> g_BehaviorClasses;
extern constinit CClassRegistry<CMsgClassInfo> g_MsgClasses;

void RegisterEntityClass(CEntityClassDesc& desc);
void RegisterBehaviorClass(CBehaviorClassDesc& desc);
void RegisterMsgClass(CMsgClassInfo& info);
// Gives the name the next script id (the first name gets 8) and pushes it; a name already listed keeps
// its id and place.
void RegisterMsgScriptName(CMsgScriptName& name);
CMsgScriptName* FirstMsgScriptName();
uint32_t MsgScriptNameCount();

void BuildEntityClassRegistry();
void BuildMsgClassRegistry();
void BuildBehaviorClassRegistry();
// Engine creation: entity classes, then message classes, then behaviour classes.
void BuildClassRegistries();
// Engine destruction: frees the three arrays.
void FreeClassRegistries();

CEntityClassDesc** FindEntityClass(uint32_t code);
CBehaviorClassDesc** FindBehaviorClass(uint32_t code);
CMsgClassInfo** FindMsgClass(uint32_t code);
