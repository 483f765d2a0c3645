// The middleware's own world services. The gap, point-lock, point-mapper and graph managers are empty
// shells here: they take their parameters and do nothing with them. The hierarchical-graph and
// path-object managers keep their definition's parameters (the elements, in order) for the code that will
// build graphs and pools from them; the entity-info manager builds its profiles and infos from its own.
//
// Threads: made on the main thread with the world; updated by the thread that steps the world.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ai/entity_info.h"
#include "engine/ai/nav/graph_traversal.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/objects.h"

namespace Kaim {

// A service that takes the parameters of a fixed list and keeps each leaf (or element) it took.
class CKeepingService : public CWorldService {
  public:
    bool ReadParameter(const CWorldDefinition& leaf) override;
    // The kept parameters, in the definition's order; the first of that tag (without case) or null.
    const TVector<const CWorldDefinition*>& Parameters() const { return parameters_; }
    const CWorldDefinition* Parameter(const char* tag) const;

  protected:
    virtual const char* const* Known() const = 0;  // null-terminated

  private:
    TVector<const CWorldDefinition*> parameters_;
};

class CGapManager final : public CWorldService {};
class CPointLockManager final : public CWorldService {};
class CPointMapper final : public CWorldService {};
class CGraphManager final : public CWorldService {
  public:
    bool ReadParameter(const CWorldDefinition& leaf) override;
};

// The entity-info service: from its "EntityInfos" (each made by its class, with "ValidTime" and
// "UnsafeTime" in ms) and "Profiles" (each with its infos and the profiles each computes with), it keeps a
// value per info and ordered pair of entities of the world, recomputed once older than its valid time, and
// a grid of "GridPitch" metres of where the entities are, refreshed every "GridUpdatePeriod" seconds. Its
// work of a step runs under the time manager's task "CEntityInfoManager::Update".
class CEntityInfoManager final : public CKeepingService {
  public:
    enum EStatus : int32_t { kNone = 0, kValid = 1, kUnsafe = 2, kStale = 3 };
    struct CAnswer {
        int32_t status = kNone;
        float value = 0.0f;
    };
    struct CInfo {
        TString name;
        CTwoEntityInfo<float>* info = nullptr;
        double validMs = 0.0, unsafeMs = 0.0;
    };
    struct CProfileInfo {
        int32_t info = -1;
        TVector<TString> computeWith;
    };
    struct CProfile {
        TString name;
        int32_t maxCount = 0;
        TVector<CProfileInfo> infos;
    };

    ~CEntityInfoManager() override;
    bool Initialize(CWorld& world) override;
    void Update(float duration) override;
    // Its cells and values drop the entity.
    void OnEntityLeft(const CEntity* entity) override;
    // Cells and values emptied; the next update refreshes the grid.
    void OnWorldReset() override;
    // Makes the infos and profiles from the kept parameters; done by the first update. False, with the
    // reason logged, for an info of an unknown class or a profile naming an unknown info.
    bool Build();
    int32_t InfoCount() const { return static_cast<int32_t>(infos_.size()); }
    int32_t ProfileCount() const { return static_cast<int32_t>(profiles_.size()); }
    const CInfo* Info(int32_t index) const;
    const CProfile* Profile(const char* name) const;
    int32_t ValueCount() const { return static_cast<int32_t>(values_.size()); }
    // The kept value of the info for the pair, with its status by its age; none when not kept.
    CAnswer Value(const char* infoName, const CEntity& first, const CEntity& second) const;
    // The value at once: computed now unless a valid one is kept.
    CAnswer Request(const char* infoName, const CEntity& first, const CEntity& second);
    float GridPitch() const { return gridPitch_; }
    float GridPeriod() const { return gridPeriod_; }
    uint32_t GridRefreshes() const { return gridRefreshes_; }
    // The world's entities the last refresh put in the cells that a sphere of `radius` about `centre`
    // touches and that lie within it; how many were written.
    int32_t QueryGrid(const CVec3& centre, float radius, CEntity** out, int32_t capacity) const;

  protected:
    const char* const* Known() const override;

  private:
    struct CKey {
        int32_t info;
        const CEntity* first;
        const CEntity* second;
        bool operator==(const CKey& o) const {
            return info == o.info && first == o.first && second == o.second;
        }
    };
    struct CKeyHash {
        size_t operator()(const CKey& k) const;
    };
    struct CSlot {
        float value = 0.0f;
        double timeMs = -1.0;
        bool valid = false;
    };
    int32_t FindInfo(const char* name) const;
    void RefreshGrid();
    CAnswer Answer(const CSlot& slot, const CInfo& info) const;
    double NowMs() const;

    CWorld* world_ = nullptr;
    bool built_ = false;
    float gridPitch_ = 25.0f;
    float gridPeriod_ = 1.0f;
    float gridClock_ = 0.0f;
    uint32_t gridRefreshes_ = 0;
    TVector<CInfo> infos_;
    TVector<CProfile> profiles_;
    std::unordered_map<CKey, CSlot, CKeyHash, std::equal_to<CKey>, TAllocator<std::pair<const CKey, CSlot>>>
        values_;
    struct CGridEntry {
        int64_t cell;
        CEntity* entity;
        CVec3 position;  // at the refresh
    };
    TVector<CGridEntry> grid_;  // by cell, sorted
};
// The hierarchical graphs: one per "Database" element of its "Databases" (a family of path data), made
// unloaded when the service starts; "HandleAIMeshes" "True" gives the graph its mesh companion. Graphs
// are found by their family's name without case. Each "Traversal" element makes a pool of its class's
// instances, found by the configuration's name without case.
class CHierarchicalGraphManager final : public CKeepingService {
  public:
    ~CHierarchicalGraphManager() override;
    // The kept parameters; "Databases" also makes the graphs (a second one is refused).
    bool ReadParameter(const CWorldDefinition& leaf) override;
    // Each step drives the graphs' streaming: their queued raw-data loads are carried out.
    void Update(float duration) override;
    int32_t GraphCount() const { return static_cast<int32_t>(graphs_.size()); }
    CHierarchicalGraph* Graph(int32_t index) const;
    CHierarchicalGraph* FindGraph(const char* family) const;
    int32_t PoolCount() const { return static_cast<int32_t>(pools_.size()); }
    CHierarchicalTraversalPool* FindPool(const char* configuration) const;
    // The pool of the configuration's index (its place among the "Traversal" elements); null outside.
    CHierarchicalTraversalPool* Pool(int32_t index) const {
        return index >= 0 && index < PoolCount() ? pools_[static_cast<size_t>(index)] : nullptr;
    }

  protected:
    const char* const* Known() const override;

  private:
    TVector<CHierarchicalGraph*> graphs_;
    TVector<CHierarchicalTraversalPool*> pools_;
};
class CHierarchicalPathObjectManager final : public CKeepingService {
  protected:
    const char* const* Known() const override;
};

// The factories the class registries give the seven services.
void* NewGapManager(const CFactoryArgs& args);
void* NewPointLockManager(const CFactoryArgs& args);
void* NewPointMapper(const CFactoryArgs& args);
void* NewGraphManager(const CFactoryArgs& args);
void* NewEntityInfoManager(const CFactoryArgs& args);
void* NewHierarchicalGraphManager(const CFactoryArgs& args);
void* NewHierarchicalPathObjectManager(const CFactoryArgs& args);

}  // namespace Kaim
