// A path-data family's hierarchical graph: its ".HPD" (header, raw-data entries and the cluster skeleton
// of key 0), the sub-graphs of the keys its host hands it as raw data, and the companion mesh object
// whose flag asks for the ".DMS". Files are read through the installed system interface's file entries,
// raw data through its family-index and raw-data entries.
//
// Threads: loaded on the main thread under the host's AI lock; raw data comes and goes on the thread that
// steps the world, under the same lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ai/memory.h"
#include "engine/ai/nav/ai_mesh.h"
#include "engine/ai/nav/path_data_format.h"

namespace Kaim {

// Reads a whole file through the system interface's file entries; false when it cannot be opened or read,
// or is larger than `limit` bytes.
bool ReadInterfaceFile(const char* path, std::vector<uint8_t>* out, uint64_t limit);

class CHierarchicalGraph : public CAllocated {
  public:
    enum EState : int32_t { kUnloaded = 0, kLoaded = 4 };
    enum EChange : int32_t { kKeyAdded = 1, kKeyRemoved = 2 };
    using ChangeCallback = void (*)(const CHierarchicalGraph& graph, int32_t change, uint32_t key,
                                    void* user);

    explicit CHierarchicalGraph(const char* name, bool handleMeshes);
    ~CHierarchicalGraph();
    CHierarchicalGraph(const CHierarchicalGraph&) = delete;
    CHierarchicalGraph& operator=(const CHierarchicalGraph&) = delete;

    const TString& Name() const { return name_; }
    int32_t State() const { return state_; }
    // A loaded graph is in use: its raw data stays referenced while its key is loaded.
    bool InUse() const { return state_ == kLoaded; }

    // Reads the ".HPD" and its skeleton; false (with the reason logged) when it cannot; the graph then
    // stays unloaded.
    bool LoadHpd(const char* path);
    void Unload();
    // The companion mesh object (null for a family without meshes).
    CAiMeshData* MeshData() { return mesh_; }
    const CAiMeshData* MeshData() const { return mesh_; }
    bool LoadDms(const char* path);

    const CHpdHeader& Header() const { return header_; }
    uint32_t EntryCount() const { return static_cast<uint32_t>(entries_.size()); }
    const CHpdEntry& Entry(uint32_t index) const { return entries_[index]; }
    // The raw-data entry of a key; null while the graph is not loaded or has no such key.
    const CHpdEntry* FindEntry(uint32_t key) const;

    // Queues a load of the key's raw data, which the graph's streaming carries out: false, logged, when the
    // graph is not loaded or has no such tile (key 0 is the skeleton); true (and nothing more) when the key
    // is loaded or queued already.
    bool QueueRawDataLoad(uint32_t key);
    // Carries out the queued loads in order: each asks the host for the key's raw data and takes its
    // sub-graph; one the host has none for, or whose item does not match the entry, is refused and logged.
    // How many keys were taken. Runs on the thread that steps the world (the host's raw data is read there).
    int32_t UpdateStreaming();
    bool LoadQueued(uint32_t key) const;
    int32_t QueuedLoadCount() const { return static_cast<int32_t>(queued_.size()); }
    // Withdraws the key's sub-graph; a queued load of it is completed first (and simply dropped when the
    // host no longer has the key's raw data), so that a key goes through one whole load and release.
    void ReleaseRawData(uint32_t key);
    // The key's raw data is loaded or queued: its block must stay.
    bool ReferencesKey(uint32_t key) const;
    int32_t LoadedKeyCount() const;
    // The key loaded at that place (0 for none) and how many nodes a loaded key holds (0 when not loaded).
    uint32_t LoadedKey(int32_t index) const;
    uint32_t KeyNodeCount(uint32_t key) const;
    void SetChangeCallback(ChangeCallback callback, void* user) {
        change_ = callback;
        changeUser_ = user;
    }

    // ---- Nodes of the loaded keys ----
    struct CNodeRef {
        const CPathNode* node = nullptr;
        float distance = 0.0f;
    };
    uint32_t NodeCount() const;
    uint32_t EdgeCount() const;
    const CPathNode* FindNode(uint32_t id) const;
    // Up to `capacity` nodes within `radius` of the point, nearest first (at most 8 are asked for).
    int32_t NodesNear(const CMeshVec& point, float radius, CNodeRef* out, int32_t capacity) const;
    // The node of the sub-graphs nearest under the point (within 2.0 across, not above it by more than
    // the agent's height); null when none.
    const CPathNode* NodeUnder(const CMeshVec& point) const;
    // Up to `capacity` (at most 256) nodes inside the box.
    int32_t NodesInBox(const CMeshVec& min, const CMeshVec& max, const CPathNode** out,
                       int32_t capacity) const;
    // A concrete node (of a sub-graph) is its own concrete node; a skeleton node's is the node of its
    // tile nearest to it.
    const CPathNode* ConcreteNode(const CPathNode* node) const;
    // Up to `capacity` (at most 1024) edges whose two ends lie in the box.
    int32_t EdgesInBox(const CMeshVec& min, const CMeshVec& max, const CPathEdge** out,
                       int32_t capacity) const;
    // The same, of one loaded key's sub-graph only (none for a key not loaded).
    int32_t KeyEdgesInBox(uint32_t key, const CMeshVec& min, const CMeshVec& max, const CPathEdge** out,
                          int32_t capacity) const;
    // The edges leaving a node of the loaded keys.
    int32_t EdgesFrom(uint32_t id, const CPathEdge** out, int32_t capacity) const;
    // Grows whenever the graph's nodes change (a load, an unload, a key taken or withdrawn): a walk that
    // began at another revision must not trust the nodes it remembers.
    uint32_t Revision() const { return revision_; }

    const TVector<CPathNode>& SkeletonNodes() const { return skeletonNodes_; }

  private:
    struct CKeyData {
        uint32_t key = 0;
        TVector<CPathNode> nodes;
        TVector<CPathEdge> edges;
        // The edges by their from node: those of node i are byFrom[edgeStart[i] .. edgeStart[i + 1]).
        TVector<uint32_t> edgeStart;
        TVector<uint32_t> byFrom;
    };
    const CKeyData* FindKey(uint32_t key) const;
    bool LoadKeyNow(uint32_t key);

    TString name_;
    int32_t state_ = kUnloaded;
    CHpdHeader header_;
    TVector<CHpdEntry> entries_;
    TVector<CPathNode> skeletonNodes_;
    TVector<CPathEdge> skeletonEdges_;
    TVector<CKeyData> keys_;
    TVector<uint32_t> queued_;
    CAiMeshData* mesh_ = nullptr;
    ChangeCallback change_ = nullptr;
    void* changeUser_ = nullptr;
    uint32_t revision_ = 0;
};

}  // namespace Kaim
