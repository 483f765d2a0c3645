/*
 * Keeps one name-to-metaclass table per class kind and fills them with the middleware's own
 * classes. InitClassRegistries builds those metaclasses in a deque and registers pointers to them;
 * the tables themselves own nothing. Since it empties every table first, other classes have to be
 * registered after it. A later class of an equal name takes over an entry, and
 * ClassRegistriesReady detects when that has happened to an entity-info class.
 */
#include "engine/ai/class_registry.h"

#include <cstring>
#include <deque>

#include "engine/ai/nav/graph_traversal.h"
#include "engine/ai/services.h"

namespace Kaim {

namespace {

CClassRegistry s_registries[kClassKindCount];

// The middleware's own metaclasses, remade by each initialisation.
std::deque<CMetaClass>& OwnClasses() {
    // A deque, because the registries and s_entityInfoClasses keep pointers to its elements:
    // emplace_back leaves those in place, where a growing vector would move them.
    static std::deque<CMetaClass> classes;
    return classes;
}
CMetaClass* s_entityInfoClasses[kEntityInfoClassCount] = {};
bool s_ready = false;

struct OwnClass {
    EClassKind kind;
    const char* name;
    ClassFactory factory;
};

// The parents of the game's classes, then the world services and modules the world definition names
// that the game does not implement.
const OwnClass kOwnClasses[] = {
    {EClassKind::kTeam, "CTeam", nullptr},
    {EClassKind::kEntity, "CHierarchicalPathObject", nullptr},
    {EClassKind::kEntityInfo, "CTwoEntityInfo", nullptr},
    {EClassKind::kConstraint, "CConstraint", nullptr},
    {EClassKind::kBrainService, "CHierarchicalPathFinder", nullptr},
    {EClassKind::kWorldService, "CEntityInfoManager", &NewEntityInfoManager},
    {EClassKind::kWorldService, "CHierarchicalPathObjectManager", &NewHierarchicalPathObjectManager},
    {EClassKind::kWorldService, "CGraphManager", &NewGraphManager},
    {EClassKind::kWorldService, "CHierarchicalGraphManager", &NewHierarchicalGraphManager},
    {EClassKind::kWorldService, "CGapManager", &NewGapManager},
    {EClassKind::kWorldService, "CPointLockManager", &NewPointLockManager},
    {EClassKind::kWorldService, "CPointMapper", &NewPointMapper},
    // The traversals' handle strategies, made with their traversal.
    {EClassKind::kHierarchicalTraversal, "CHierarchicalFlatHandleStrategy",
     &NewHierarchicalFlatHandleStrategy},
    {EClassKind::kHierarchicalTraversal, "CHierarchicalSimpleHandleStrategy",
     &NewHierarchicalSimpleHandleStrategy},
    {EClassKind::kGoto, "CGoto_GapDynamicAvoidance_v2", nullptr},
    {EClassKind::kSteering, "CSteering_SimpleBiped", nullptr},
    {EClassKind::kDetectGoalChanged, "CDetectGoalChanged_Distance3D", nullptr},
};

// The entity-info classes the middleware computes for itself.
const char* const kEntityInfoNames[kEntityInfoClassCount] = {
    "CNearestEnemyEntityInfo",
    "CNearestEntityEntityInfo",
    "CNearestReachableVertexEntityInfo",
    "CNearestSeenEnemyEntityInfo",
    "CNearestSeenEntityEntityInfo",
    "CNearestVisibleEnemyEntityInfo",
    "CNearestVisibleEntityEntityInfo",
    "CSightEntityInfo",
    "CVisibilityEntityInfo",
    "CTwoEntityDistanceEntityInfo",
};

}  // namespace

// A null name leaves the name empty. strncpy does not terminate a name that fills the buffer,
// hence the explicit last byte.
CMetaClass::CMetaClass(EClassKind k, const char* n, ClassFactory f, const CMetaClass* p, uint32_t flag)
    : kind(k), factory(f), parent(p), flagBit(flag) {
    if (n) {
        std::strncpy(name, n, kNameSize - 1);
        name[kNameSize - 1] = '\0';
    }
}

bool CMetaClass::IsA(const CMetaClass* other) const {
    if (!other) return false;
    // The parent chain is short and acyclic by construction; a bound guards a chain made into a loop.
    int32_t steps = 0;
    // The walk starts at this metaclass itself, so a class counts as derived from itself.
    for (const CMetaClass* at = this; at && steps <= CClassRegistry::kCapacity; at = at->parent, ++steps)
        if (at == other) return true;
    return false;
}

bool IsAiClassOf(const CObject* object, const CMetaClass* metaClass) {
    if (!object || !metaClass) return false;
    const CMetaClass* own = object->GetMetaClass();
    return own && own->IsA(metaClass);
}

int32_t CClassRegistry::Register(CMetaClass* metaClass) {
    if (!metaClass) return -1;
    for (int32_t i = 0; i < count_; ++i)
        if (std::strcmp(entries_[i]->name, metaClass->name) == 0) {
            // The old entry loses its position before the new one gets its own. In this order,
            // registering the same metaclass twice ends with position i and not -1.
            entries_[i]->position = -1;
            entries_[i] = metaClass;
            return metaClass->position = i;
        }
    // The capacity is tested after the search for an equal name, so a full registry still accepts
    // a replacement.
    if (count_ >= kCapacity) return metaClass->position = -1;
    entries_[count_] = metaClass;
    return metaClass->position = count_++;
}

CMetaClass* CClassRegistry::Find(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < count_; ++i)
        if (std::strcmp(entries_[i]->name, name) == 0) return entries_[i];
    return nullptr;
}

void CClassRegistry::Clear() {
    for (int32_t i = 0; i < count_; ++i)
        entries_[i] = nullptr;
    count_ = 0;
}

CClassRegistry& ClassRegistry(EClassKind kind) {
    const auto index = static_cast<int32_t>(kind);
    // A kind outside the enumeration falls back to registry 0, the world services, so the
    // reference always refers to a real registry.
    return s_registries[index >= 0 && index < kClassKindCount ? index : 0];
}

bool InitClassRegistries() {
    // The registries are emptied before the deque, as their entries point into it.
    for (CClassRegistry& registry : s_registries)
        registry.Clear();
    std::deque<CMetaClass>& own = OwnClasses();
    own.clear();
    bool ok = true;
    for (const OwnClass& c : kOwnClasses) {
        own.emplace_back(c.kind, c.name, c.factory, nullptr);
        // Register stands left of && so that it still runs for the remaining classes after one has
        // failed.
        ok = ClassRegistry(c.kind).Register(&own.back()) >= 0 && ok;
    }
    // Looked up once the loop above has entered it, to serve as parent of the entity-info classes
    // below.
    const CMetaClass* twoEntityInfo = ClassRegistry(EClassKind::kEntityInfo).Find("CTwoEntityInfo");
    for (int32_t i = 0; i < kEntityInfoClassCount; ++i) {
        own.emplace_back(EClassKind::kEntityInfo, kEntityInfoNames[i], nullptr, twoEntityInfo);
        CMetaClass& info = own.back();
        ok = ClassRegistry(EClassKind::kEntityInfo).Register(&info) >= 0 && ok;
        // The id is the index in kEntityInfoNames, not the registry position: CSightEntityInfo
        // gets 7 wherever its entry lies.
        info.classId = info.position >= 0 ? i : -1;
        s_entityInfoClasses[i] = &info;
    }
    s_ready = ok;
    return ok;
}

bool ClassRegistriesReady() {
    if (!s_ready) return false;
    // Each entity-info class still holds its entry (a class of an equal name would have taken it).
    const CClassRegistry& infos = ClassRegistry(EClassKind::kEntityInfo);
    for (int32_t i = 0; i < kEntityInfoClassCount; ++i)
        if (EntityInfoClassId(i) < 0 || infos.Find(kEntityInfoNames[i]) != s_entityInfoClasses[i])
            return false;
    return true;
}

int32_t EntityInfoClassId(int32_t index) {
    if (index < 0 || index >= kEntityInfoClassCount || !s_entityInfoClasses[index]) return -1;
    // Register sets the position to -1 when another class takes the entry, so a displaced class
    // loses its id here although classId keeps its number.
    if (s_entityInfoClasses[index]->position < 0) return -1;
    return s_entityInfoClasses[index]->classId;
}

}  // namespace Kaim
