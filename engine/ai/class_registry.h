// The AI middleware's class registries: one per kind of object it makes by class name (world services,
// teams, entities, their attributes and infos, constraints, brains and their services, agents, actions
// and their attributes, traversals and the path finder's modules). A class enters its kind's registry
// as a metaclass {name, factory, parent}; the middleware looks classes up by exact name and tests an
// object's class along the parent links.
//
// Threads: registration runs at start-up on the main thread, before the AI world exists; look-ups and
// class tests then only read the registries, from any thread.
#pragma once

#include <cstdint>

#include "engine/ai/memory.h"

namespace Kaim {

enum class EClassKind : int32_t {
    kWorldService,
    kTeam,
    kEntity,
    kEntityAttribute,
    kEntityInfo,
    kConstraint,
    kBrain,
    kBrainService,
    kAgent,
    kAction,
    kActionAttribute,
    kHierarchicalTraversal,
    kCanGo,
    kComputeTargetPoint,
    kDetectAccident,
    kDetectGoalChanged,
    kDetectGoalReached,
    kDetectPathNodeReached,
    kFindNodesFromPositions,
    kGoto,
    kRefineGoal,
    kSelectPathNodeCandidate,
    kSteering,
};
inline constexpr int32_t kClassKindCount = 23;

// What a factory is given; each kind fills the fields its objects take (a team its member capacity and
// name, an entity its name and user data, a brain its entity and action class, a module its path
// finder and name, and so on).
struct CFactoryArgs {
    uint32_t capacity = 0;
    const char* name = nullptr;
    void* user = nullptr;
    void* owner = nullptr;
    const void* metaClass = nullptr;
};
using ClassFactory = void* (*)(const CFactoryArgs& args);

class CMetaClass {
  public:
    static constexpr int32_t kNameSize = 256;

    CMetaClass() = default;
    // The name is copied (at most 255 characters); the parent is a metaclass of the same kind or none.
    CMetaClass(EClassKind kind, const char* name, ClassFactory factory, const CMetaClass* parent,
               uint32_t flagBit = 0);

    EClassKind kind = EClassKind::kWorldService;
    char name[kNameSize] = {};
    ClassFactory factory = nullptr;  // none for an abstract class
    const CMetaClass* parent = nullptr;
    int32_t position = -1;  // in its kind's registry; -1 when the registry was full
    uint32_t flagBit = 0;
    int32_t classId = -1;                    // the entity-info classes' ids, given at initialisation
    mutable bool reportedNoFactory = false;  // a class without factory is reported once

    // True when this metaclass is `other` or derives from it along the parent links.
    bool IsA(const CMetaClass* other) const;
};

// An object the middleware makes by class: it answers its metaclass. Its memory is the middleware's
// (memory.h).
class CObject : public CAllocated {
  public:
    virtual ~CObject() = default;
    virtual const CMetaClass* GetMetaClass() const = 0;
};

// True when the object's class is `metaClass` or derives from it; false for a null object or class.
bool IsAiClassOf(const CObject* object, const CMetaClass* metaClass);

// One kind's registry: at most 256 metaclasses.
class CClassRegistry {
  public:
    static constexpr int32_t kCapacity = 256;

    // Enters the metaclass and writes its position: a metaclass of an equal name (exact, with case)
    // gives up its entry to it; a full registry refuses a new name (position -1).
    int32_t Register(CMetaClass* metaClass);
    // The metaclass of exactly that name; null for none.
    CMetaClass* Find(const char* name) const;
    int32_t Count() const { return count_; }
    CMetaClass* At(int32_t index) const { return index >= 0 && index < count_ ? entries_[index] : nullptr; }
    void Clear();

  private:
    CMetaClass* entries_[kCapacity] = {};
    int32_t count_ = 0;
};

CClassRegistry& ClassRegistry(EClassKind kind);

// Empties every registry and enters the middleware's own metaclasses: the parents the game's classes
// derive from ("CTeam", "CHierarchicalPathObject", "CTwoEntityInfo", "CConstraint",
// "CHierarchicalPathFinder"), its world services and modules that the world definition names, and its
// ten entity-info classes, each given a class id. True when every one was entered with its id. A second
// call begins clean.
bool InitClassRegistries();
// True when the last InitClassRegistries entered every class and every entity-info class holds its entry
// with its id.
bool ClassRegistriesReady();
// The ten entity-info classes' ids, in their order; -1 for one without an id or without its entry.
int32_t EntityInfoClassId(int32_t index);
inline constexpr int32_t kEntityInfoClassCount = 10;

}  // namespace Kaim
