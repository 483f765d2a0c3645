// Walks of a hierarchical graph outwards from a start point, cheapest path first: each node reached is
// handed to the traversal's VisitNode, which decides whether the walk goes on. A walk covers the nodes
// of the graph's loaded keys (the concrete sub-graphs), joined across tiles by their border edges, up to
// MaxDistance metres of path from its start node.
//
// A handle strategy keeps the walk's per-node records (cost, the node it was reached from, closed):
// the flat strategy lays one record per node of the loaded keys out at the start, the simple strategy
// gives a record to a node only when the walk first meets it.
//
// Traversals are made by class from the graph manager's "Traversal" elements, InstanceCount of each in
// a pool that lends them to their owners and takes them back.
//
// Threads: made on the main thread with the world; a walk is started and advanced by the thread that
// steps the world, or by any thread holding the host's AI lock.
#pragma once

#include <cstdint>

#include "engine/ai/class_registry.h"
#include "engine/ai/memory.h"
#include "engine/ai/nav/ai_mesh.h"

namespace Kaim {

class CHierarchicalGraph;
class CTimeManager;
class CWorldDefinition;
struct CPathNode;

// The records of one walk, found by node id.
class CHierarchicalHandleStrategy : public CObject {
  public:
    struct CRecord {
        uint32_t node = 0;
        uint32_t from = 0xFFFFFFFFu;  // the record the node was reached from; none for the start
        float cost = 0.0f;
        CMeshVec position;
        bool open = false;
        bool closed = false;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // A new walk over the graph's loaded keys; false when its records cannot be had.
    virtual bool Begin(const CHierarchicalGraph& graph) = 0;
    // The record of the node, made when `create` is set and it has none; kNone otherwise.
    virtual uint32_t Handle(uint32_t node, bool create) = 0;
    CRecord& Record(uint32_t handle) { return records_[handle]; }
    const CRecord& Record(uint32_t handle) const { return records_[handle]; }
    uint32_t RecordCount() const { return static_cast<uint32_t>(records_.size()); }
    // The walk's records are given back.
    virtual void End() { records_.clear(); }

    const CMetaClass* GetMetaClass() const override { return metaClass; }
    const CMetaClass* metaClass = nullptr;

  protected:
    TVector<CRecord> records_;
};

class CHierarchicalFlatHandleStrategy final : public CHierarchicalHandleStrategy {
  public:
    bool Begin(const CHierarchicalGraph& graph) override;
    uint32_t Handle(uint32_t node, bool create) override;
    void End() override;

  private:
    // The first record of each loaded key, by key; kNone for a key not loaded.
    TVector<uint32_t> keyBase_;
    TVector<uint32_t> keyNodes_;
};

class CHierarchicalSimpleHandleStrategy final : public CHierarchicalHandleStrategy {
  public:
    bool Begin(const CHierarchicalGraph& graph) override;
    uint32_t Handle(uint32_t node, bool create) override;
    void End() override;

  private:
    // Open addressing over node ids; kNone marks a free slot.
    TVector<uint32_t> slots_;
    void Grow();
};

class CHierarchicalGraphTraversal : public CObject {
  public:
    ~CHierarchicalGraphTraversal() override;

    // The configuration's leaves: "MaxDistance", "AperiodicTask", "InstanceCount" (the pool's) and the
    // "HandleStrategy" element with its "Class". False, with the reason logged, for a value that is not
    // a number in range or a strategy of no known class.
    virtual bool Initialize(const CWorldDefinition& configuration);

    // Begins a walk of the graph from the node nearest the start point that the point reaches (on the
    // graph's mesh when it has one). `pathFinder` is the owner's, handed to the visits. False when the
    // graph has no loaded node the point reaches or the records cannot be had; the walk is then over.
    virtual bool Start(const CHierarchicalGraph& graph, const CMeshVec& start, void* pathFinder);
    // Visits up to `maxVisits` nodes; false once the walk is over.
    bool Advance(int32_t maxVisits);
    // Advances while the traversal's aperiodic task may run this step (without a task: one grant of
    // visits); false once the walk is over.
    bool Step(CTimeManager& timeManager);
    // Ends a walk at once (a returned instance ends its walk).
    void Stop();

    bool Running() const { return running_ != 0; }
    // Both completion flags: no node is visited any more, and the walk's open list is given back (its
    // records stay for PathTo until the next start or the instance's return).
    bool Finished() const { return visitsDone_ != 0 && recordsDone_ != 0; }

    // ---- What VisitNode reads ----
    // The node search has a start node and records.
    bool NodeSearchReady() const { return ready_; }
    // The graph's nodes changed since the walk began: the walk's records are not to be trusted.
    bool NodeSearchBusy() const;
    bool HasCurrentNode() const { return current_ != CHierarchicalHandleStrategy::kNone; }
    CMeshVec CurrentPosition() const;
    uint32_t CurrentNodeId() const;
    float CurrentCost() const;
    void* PathFinder() const { return pathFinder_; }
    const CHierarchicalGraph* Graph() const { return graph_; }

    // The path of node positions from the start node to the node last visited with that position (the
    // current node when `to` is null): the points written, at most `capacity`, start first; 0 when the
    // walk has not visited it.
    int32_t PathTo(const CMeshVec* to, CMeshVec* out, int32_t capacity) const;

    float MaxDistance() const { return maxDistance_; }
    // The owner's distance for its next walk (the configuration's is the default); a value that is not a
    // positive number is ignored.
    void SetMaxDistance(float distance) {
        if (distance > 0.0f && distance < 3.0e38f) maxDistance_ = distance;
    }
    const TString& TaskName() const { return taskName_; }
    int32_t InstanceCount() const { return instanceCount_; }
    const CHierarchicalHandleStrategy* HandleStrategy() const { return strategy_; }
    int32_t Visits() const { return visits_; }

    TString configurationName;

  protected:
    // Called for the current node; false stops the walk.
    virtual bool VisitNode() = 0;

  private:
    bool PopCheapest();
    void Expand(uint32_t handle);
    void Finish();

    const CHierarchicalGraph* graph_ = nullptr;
    CHierarchicalHandleStrategy* strategy_ = nullptr;
    void* pathFinder_ = nullptr;
    float maxDistance_ = 500.0f;
    TString taskName_;
    int32_t instanceCount_ = 1;
    uint32_t revision_ = 0;
    uint32_t current_ = CHierarchicalHandleStrategy::kNone;
    TVector<uint32_t> heap_;  // record handles, cheapest on top
    int32_t visits_ = 0;
    uint8_t running_ = 0;
    uint8_t visitsDone_ = 1;
    uint8_t recordsDone_ = 1;
    bool ready_ = false;
};

// The instances of one traversal configuration, lent to their owners.
class CHierarchicalTraversalPool : public CAllocated {
  public:
    ~CHierarchicalTraversalPool();
    // Makes "InstanceCount" instances of the configuration's "Class"; false, with the reason logged, for
    // an unknown class, one without a factory, or a configuration an instance refuses.
    bool Create(const CWorldDefinition& configuration);
    const TString& Name() const { return name_; }
    int32_t Capacity() const { return static_cast<int32_t>(instances_.size()); }
    int32_t InUse() const;
    // A free instance, or null with a logged error when every one is lent.
    CHierarchicalGraphTraversal* Acquire();
    // Takes an instance back: its walk ends. An instance of another pool is refused.
    bool Release(CHierarchicalGraphTraversal* instance);
    CHierarchicalGraphTraversal* Instance(int32_t index) const;

  private:
    TString name_;
    TVector<CHierarchicalGraphTraversal*> instances_;
    TVector<uint8_t> lent_;
};

// The traversal classes' factories take the configuration's name; the handle strategies' none.
void* NewHierarchicalFlatHandleStrategy(const CFactoryArgs& args);
void* NewHierarchicalSimpleHandleStrategy(const CFactoryArgs& args);

}  // namespace Kaim
