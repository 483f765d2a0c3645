// Node hierarchies: the transform tree of a model. Each node has a local matrix; its world matrix is local
// x parent-world. A hierarchy keeps two complete sets of matrices: set 1, which the game thread writes and
// updates, and set 0, which the render thread reads while it draws. Once per frame, while the render
// thread waits at the hand-shake, every hierarchy changed during the frame copies set 1 into set 0.
// Dirty bits per node and set keep the world-matrix update to the changed subtrees.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/bitarray.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/resources/resource.h"

class oxGfxNode;
class oxGfxHierarchy;
class oxGfxInstance;
class oxGfxTypeInstance;

// Where a node's matrices live in one set: its hierarchy and its slot in that hierarchy's arrays.
struct oxGfxNodeLink {
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    uint32_t index = kNoSlot;
    oxGfxHierarchy* hierarchy = nullptr;
};

using oxGfxNodeSet = oxTree<oxSetTraits<oxGfxNode*>>;

class oxGfxNode : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("NODE");
    static constexpr uint32_t kMayMergeBack =
        0x1;  // game flag: a split sub-tree that may join its model again

    // A loaded node with no hierarchy, children, name, owner or parent.
    oxGfxNode();
    // The same, its children's tree nodes taken from the given pool.
    explicit oxGfxNode(oxGfxNodeSet::Pool* pool);
    ~oxGfxNode() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Drops the reference held on each child. 0, 1 when not loaded.
    uint32_t Unload(oxGfxResourceManager& manager) override;
    uint32_t ReleaseChildren();
    // An "oxGfxNode" record: its LTM and NodeName. 0 when the node sits in a set-1 hierarchy (the matrix
    // goes there too), else 1 (the matrix stays in the node).
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // The node's record with its game-side local matrix and, nested, its children's records. Null while
    // the record registry is down.
    oxGfxTypeInstance* Export() const;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override;
    // Nodes are not copied (a hierarchy clones its tree).
    uint32_t CopyFrom(const oxGfxResource*) override { return kGfxFailed; }

    // 1 when this node is not loaded, the parent is null or already this node's parent; 5 when the node
    // belongs to a hierarchy in either set (nothing changes); else the parent holds this node as a child
    // (with a reference) and 0.
    uint32_t SetParent(oxGfxNode* newParent);
    // Inserts a child without the rules of SetParent (game code building a display tree by hand).
    void AddChild(oxGfxNode* child);
    // Game side: the node is split when its absolute bit is set in its set-1 hierarchy.
    bool IsSplit() const;
    // The node's world matrix in a set; the identity without a hierarchy in that set.
    const Mat44& World(uint32_t set) const;
    // Makes this (new) node a copy of source's tree inside hierarchy h, keeping source's slot indices.
    // Appends each (source, copy) pair to pairs. 0; 1 when this node is not loaded or source is null.
    uint32_t CloneTree(const oxGfxNode* source, oxGfxHierarchy* h,
                       oxGfxAlignedVector<std::pair<const oxGfxNode*, oxGfxNode*>>* pairs);

    Mat44 ltm = kMat44Identity;  // the local transform as loaded
    oxGfxNodeLink link[2];       // per set
    oxGfxNodeSet children;
    uint64_t name = 0;                  // the node's own name hash
    oxGfxResource* owner = nullptr;     // the object placed at this node (not counted)
    oxGfxInstance* instance = nullptr;  // the owner when it is an instance
    oxGfxNode* parent = nullptr;
    uint32_t flags = 0;
    Vec4 localPosition = {0, 0, 0, 1};
};

class oxGfxHierarchy : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("HIER");

    oxGfxHierarchy();
    ~oxGfxHierarchy() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Frees both sets, drops the root and leaves the manager's queue. 0.
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // An "oxGfxHierarchy" record: NodeCount, then the tree below Root. 1 for a tree with more nodes than
    // NodeCount, a node that cannot be made or a record without a root.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // The hierarchy's record: its node count and its root's record tree. Null without a root or while the
    // record registry is down.
    oxGfxTypeInstance* Export() const;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override;
    // Copies both matrix sets and clones the source's tree. 0; 1 for a null source or another type.
    uint32_t CopyFrom(const oxGfxResource* source) override;
    // Clones the source's tree; with pairs, each (source node, clone) pair is appended.
    uint32_t Clone(const oxGfxHierarchy* source,
                   oxGfxAlignedVector<std::pair<const oxGfxNode*, oxGfxNode*>>* pairs = nullptr);

    // Sizes both sets for n nodes without a tree: code that builds a tree by hand numbers its nodes itself.
    // False when memory cannot be had.
    bool Allocate(uint32_t n);
    // Makes node the root (with a reference), sizes both sets for its tree and numbers its nodes. 0; 1 for
    // a null node.
    uint32_t SetRoot(oxGfxNode* node);
    oxGfxNode* Root() const { return root_; }
    uint32_t NodeCount() const { return dirty[1].Count(); }

    // Recomputes the world matrices of set s below dirty nodes, starting at start.
    void UpdateWorldMatrices(uint32_t s, oxGfxNode* start);
    // 1 when not loaded; else UpdateWorldMatrices(s, root) when there is a root, and 0.
    uint32_t UpdateFromRoot(uint32_t s);
    // Set 1, game side: the slot's local matrix, its dirty bit, and the hierarchy queued for the sync.
    // Out-of-range slots are ignored.
    void SetLocalMatrix(uint32_t slot, const Mat44& m);
    void SetLocalMatrixInSet(uint32_t s, uint32_t slot, const Mat44& m);
    void SetNodeFlag(uint32_t slot, bool absolute);
    void QueueForSync();
    // Copies set 1 into set 0 (render side).
    void SyncRenderSet();
    // Copies the set-1 slot links into set 0 before the first sync. 0; 1 when already synced or not
    // loaded.
    uint32_t CommitNodeSlots();
    uint32_t AssignNodeSlots(oxGfxNode* root);
    static uint32_t CountNodes(const oxGfxNode* node);

    // Node bounds, by set-1 slot: the bounding sphere, in the node's own space, of what hangs at the node
    // (centre in x, y, z, radius in w; a negative radius for a node that holds nothing). A hierarchy has
    // none until the first AddNodeBounds; resizing its sets drops them, and a clone copies them with the
    // slot indices. Game thread.
    bool HasNodeBounds() const { return !nodeBounds_.empty(); }
    // Grows the slot's bounds to hold the sphere. False for a slot beyond the node count or a negative
    // radius.
    bool AddNodeBounds(uint32_t slot, const Vec4& sphere);
    // The slot's bounds, or a negative radius for a slot without any.
    Vec4 NodeBounds(uint32_t slot) const;
    void ClearNodeBounds() { nodeBounds_.clear(); }

    Mat44* local[2] = {};
    Mat44* world[2] = {};
    oxGfxBitArray dirty[2];
    oxGfxBitArray absolute[2];
    uint16_t synced = 1;
    uint16_t queued = 0;

  private:
    // Sizes set s's matrices and bits for n nodes (dirty bits set, absolute bits clear). False when memory
    // cannot be had.
    bool SizeSet(uint32_t s, uint32_t n);
    void FreeSet(uint32_t s);
    // Clears the links of the tree's nodes that point here: a node another resource still holds (a light's
    // node) then reads the identity rather than the matrices of a hierarchy that is gone.
    void UnlinkNodes();

    oxGfxNode* root_ = nullptr;
    bool pooled_[2] = {};
    std::vector<Vec4> nodeBounds_;  // the set's arrays are blocks of the manager's pools
};

// The largest length of rows 0, 1 and 2 of m (taken as 4-vectors).
float Mat44MaxAxisScale(const Mat44& m);

// The hierarchy manager ("HIEM"): matrix pools for one- and two-node hierarchies, the traversal stacks
// of each (set, thread slot), and the hierarchies queued for the next sync.
class oxGfxHierarchyManager : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("HIEM");
    struct alignas(16) OneMatrix {
        Mat44 m[1];
    };
    struct alignas(16) TwoMatrices {
        Mat44 m[2];
    };

    oxGfxHierarchyManager();
    ~oxGfxHierarchyManager() override;

    // Game thread, before the hand-shake waits: world matrices of every queued hierarchy's set 1.
    void UpdateQueued();
    // Game thread, while the render thread waits: set 1 into set 0 for every queued hierarchy; the queue
    // empties.
    void SyncQueued();
    void Queue(oxGfxHierarchy* h);
    void Unqueue(oxGfxHierarchy* h);
    uint32_t QueuedCount() const { return dirtyList_.Count(); }

    // Matrix arrays for n nodes (pool blocks for 1 and 2, heap above); null when none can be had.
    Mat44* AllocMatrices(uint32_t n);
    void FreeMatrices(Mat44* block, uint32_t n);
    // The traversal stack of the set for the calling thread.
    oxGfxAlignedVector<oxGfxNode*>& Stack(uint32_t set);

  private:
    oxGfxPCLFPool<OneMatrix> onePool_;
    oxGfxPCLFPool<TwoMatrices> twoPool_;
    oxGfxAlignedVector<oxGfxNode*> stacks_[2][2];
    oxGfxAlignedVector<oxGfxHierarchy*> dirtyList_;
};

extern oxGfxHierarchyManager* g_GfxHierarchyManager;
