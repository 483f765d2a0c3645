/*
 * Takes a service's definition leaves one at a time: the shared reader checks each tag against the
 * service's own list and keeps a pointer to those it knows. The hierarchical-graph manager builds
 * on that reader, making graphs and traversal pools as their elements arrive, driving the graphs'
 * streaming on each update and deleting both in its destructor. The factories at the end hand the
 * services out as untyped pointers.
 */
#include "engine/ai/services.h"

#include <new>

#include <strings.h>

#include "engine/ai/world_definition.h"

namespace Kaim {

bool CKeepingService::ReadParameter(const CWorldDefinition& leaf) {
    if (IsIgnoredParameter(leaf)) return true;
    for (const char* const* known = Known(); *known; ++known)
        if (leaf.Tag() == *known) {
            // Keeps the leaf's address, not a copy, so the definition must outlive the service.
            // Repeated tags are all kept.
            parameters_.push_back(&leaf);
            return true;
        }
    return false;
}

const CWorldDefinition* CKeepingService::Parameter(const char* tag) const {
    if (!tag) return nullptr;
    for (const CWorldDefinition* p : parameters_)
        if (strcasecmp(p->Tag().c_str(), tag) == 0) return p;
    return nullptr;
}

bool CGraphManager::ReadParameter(const CWorldDefinition& leaf) {
    return IsIgnoredParameter(leaf) || leaf.Tag() == "AstarMemory";
}

// The closing null ends the loop in ReadParameter, so a new tag goes before it.
const char* const* CEntityInfoManager::Known() const {
    static const char* const kKnown[] = {"GridPitch", "GridUpdatePeriod", "EntityInfos", "Profiles", nullptr};
    return kKnown;
}

const char* const* CHierarchicalGraphManager::Known() const {
    static const char* const kKnown[] = {"DefaultSearchContextSize", "Databases", "Traversal", nullptr};
    return kKnown;
}

CHierarchicalGraphManager::~CHierarchicalGraphManager() {
    for (CHierarchicalTraversalPool* pool : pools_)
        delete pool;
    for (CHierarchicalGraph* graph : graphs_)
        delete graph;
}

// The base reader has already kept the leaf when the checks below run, so one refused here still
// appears in Parameters().
bool CHierarchicalGraphManager::ReadParameter(const CWorldDefinition& leaf) {
    if (!CKeepingService::ReadParameter(leaf)) return false;
    if (strcasecmp(leaf.Tag().c_str(), "Traversal") == 0) {
        if (FindPool(leaf.Name().c_str())) return false;
        auto* pool = new (std::nothrow) CHierarchicalTraversalPool();
        if (!pool) return false;
        // Listed before Create runs, so the destructor frees the pool even when Create fails.
        pools_.push_back(pool);
        return pool->Create(leaf);
    }
    if (strcasecmp(leaf.Tag().c_str(), "Databases") != 0) return true;
    if (!graphs_.empty()) return false;
    for (size_t i = 0; i < leaf.ChildCount(); ++i) {
        const CWorldDefinition* database = leaf.Child(i);
        // Children with another tag and repeated families are skipped without failing the element.
        // FindGraph also sees graphs made earlier in this loop: databases named "A", "a" and "B"
        // give two graphs, "A" and "B".
        if (!database || strcasecmp(database->Tag().c_str(), "Database") != 0 ||
            FindGraph(database->Name().c_str()))
            continue;
        // A missing element, or text other than "true" in either case, leaves the graph without
        // its mesh companion.
        const CWorldDefinition* meshes = database->FindChild("HandleAIMeshes");
        const bool handle = meshes && strcasecmp(meshes->Text().c_str(), "true") == 0;
        auto* graph = new (std::nothrow) CHierarchicalGraph(database->Name().c_str(), handle);
        if (!graph) return false;
        graphs_.push_back(graph);
    }
    return true;
}

void CHierarchicalGraphManager::Update(float duration) {
    (void)duration;
    for (CHierarchicalGraph* graph : graphs_)
        graph->UpdateStreaming();
}

CHierarchicalGraph* CHierarchicalGraphManager::Graph(int32_t index) const {
    return index >= 0 && index < GraphCount() ? graphs_[static_cast<size_t>(index)] : nullptr;
}

CHierarchicalGraph* CHierarchicalGraphManager::FindGraph(const char* family) const {
    if (!family) return nullptr;
    for (CHierarchicalGraph* graph : graphs_)
        if (strcasecmp(graph->Name().c_str(), family) == 0) return graph;
    return nullptr;
}

CHierarchicalTraversalPool* CHierarchicalGraphManager::FindPool(const char* configuration) const {
    if (!configuration) return nullptr;
    for (CHierarchicalTraversalPool* pool : pools_)
        if (strcasecmp(pool->Name().c_str(), configuration) == 0) return pool;
    return nullptr;
}

const char* const* CHierarchicalPathObjectManager::Known() const {
    static const char* const kKnown[] = {"PathObjectsPool", nullptr};
    return kKnown;
}

namespace {
template <class T>
void* New(const CFactoryArgs&) {
    // The cast to the base must come before the conversion to void*, because the receiver turns
    // the pointer back into the base, not into T. A failed allocation comes out as null.
    return static_cast<CWorldService*>(new (std::nothrow) T());
}
}  // namespace

void* NewGapManager(const CFactoryArgs& args) {
    return New<CGapManager>(args);
}
void* NewPointLockManager(const CFactoryArgs& args) {
    return New<CPointLockManager>(args);
}
void* NewPointMapper(const CFactoryArgs& args) {
    return New<CPointMapper>(args);
}
void* NewGraphManager(const CFactoryArgs& args) {
    return New<CGraphManager>(args);
}
void* NewEntityInfoManager(const CFactoryArgs& args) {
    return New<CEntityInfoManager>(args);
}
void* NewHierarchicalGraphManager(const CFactoryArgs& args) {
    return New<CHierarchicalGraphManager>(args);
}
void* NewHierarchicalPathObjectManager(const CFactoryArgs& args) {
    return New<CHierarchicalPathObjectManager>(args);
}

}  // namespace Kaim
