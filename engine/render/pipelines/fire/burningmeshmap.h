// The burning-mesh maps of the fire pipeline: each burning brush has at most one mesh of a kind (the
// ember map holds ember decal meshes, the flame map flame meshes).
//
// A brush's mesh is made in two phases. Add computes its geometry at once on the game thread and queues
// the builder. At the frame step (the render hand-shake, render thread parked) the queued builders and
// removals leave their lists as one commit batch, and the render thread applies the batch at its next
// frame start: the meshes are made and set up, enter the master tree and their instances join the owner
// pipeline; removed meshes are released and destroyed. Lookups (Add, Remove, Refresh) read the snapshot,
// a copy of the master taken at each frame step without the meshes whose removal waits, so a brush added
// before a frame step is seen from the frame step after its commit on, and a removed one never again.
//
// Threads: Add, Remove, Refresh on the game thread; FrameStep inside the render hand-shake; ApplyCommits,
// RenderAll and HasActiveMeshes on the render thread (they read only the master).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/render/pipelines/fire/burningmesh.h"

class oxGfxSceneInstance;

// Where committed meshes' instances go (the meta pipeline's custom instances).
class oxGfxBurningMeshOwner {
  public:
    virtual ~oxGfxBurningMeshOwner() = default;
    virtual uint32_t AddInstanceCustom(oxGfxSceneInstance* instance) = 0;
    virtual uint32_t RemoveInstanceCustom(oxGfxSceneInstance* instance) = 0;
};

class oxGfxBurningMeshMap {
  public:
    using Tree = std::map<const IFireBrushRenderView*, oxGfxBurningMeshVirtual*>;
    static constexpr uint32_t kCreateTrees = 0x200;

    oxGfxBurningMeshMap() = default;
    virtual ~oxGfxBurningMeshMap();
    oxGfxBurningMeshMap(const oxGfxBurningMeshMap&) = delete;
    oxGfxBurningMeshMap& operator=(const oxGfxBurningMeshMap&) = delete;

    // Keeps a non-null owner; a create flag of 0 makes no trees and gives 2, else 0.
    uint32_t Init(uint32_t createFlag, oxGfxBurningMeshOwner* owner);
    // Every queued builder, mesh and tree gone (no instance stays with the owner).
    void Clear();

    // Game thread. 0 when the brush's builder is queued; 1 when it is already in the snapshot or queued,
    // or no builder is made or built.
    uint32_t Add(IFireBrushRenderView* brush);
    // Game thread. 0 when the brush's mesh leaves the snapshot and is queued for destruction; 1 when the
    // brush is not in the snapshot (a queued builder stays queued).
    uint32_t Remove(IFireBrushRenderView* brush);
    // Game thread: the brush's mesh updated as visible; 1 when it has none.
    uint32_t Refresh(IFireBrushRenderView* brush);
    // Inside the hand-shake: the pending lists become the next commit batch, the snapshot is the master
    // less the meshes leaving it, and every mesh of the snapshot flips.
    void FrameStep();
    // Render thread: the commit batch of the last frame step applied.
    void ApplyCommits();

    // Render thread: every mesh of the master in key order.
    void RenderAll(oxGfxViewContext* context, void* meta, uint32_t passFlags);
    bool HasActiveMeshes() const;

    // Counts for the log and the tests.
    uint32_t MasterCount() const { return static_cast<uint32_t>(master_.size()); }
    uint32_t ActiveCount() const;
    uint32_t PendingAdditions();
    bool InSnapshot(const IFireBrushRenderView* brush) const { return snapshot_.count(brush) != 0; }
    oxGfxBurningMeshVirtual* MasterMesh(const IFireBrushRenderView* brush) const;
    oxGfxBurningMeshVirtual* SnapshotMesh(const IFireBrushRenderView* brush) const {
        auto it = snapshot_.find(brush);
        return it == snapshot_.end() ? nullptr : it->second;
    }
    const Tree& Master() const { return master_; }
    const Tree& Snapshot() const { return snapshot_; }
    bool HasTrees() const { return trees_; }
    // Meshes destroyed so far (a test's way of seeing when a removal took effect).
    uint32_t Destroyed() const { return destroyed_; }

  protected:
    virtual oxGfxBurningMeshBuilder* CreateBuilder() = 0;
    virtual oxGfxBurningMeshVirtual* CreateMesh() = 0;
    virtual uint64_t MeshSize() const = 0;

  private:
    struct Batch {
        std::vector<oxGfxBurningMeshBuilder*> additions;
        std::vector<oxGfxBurningMeshVirtual*> removals;
    };
    void CommitPending(Batch& batch);
    uint32_t CommitOne(oxGfxBurningMeshVirtual* mesh, oxGfxBurningMeshBuilder& builder);
    void ApplyRemovals(Batch& batch);
    void DestroyMesh(oxGfxBurningMeshVirtual* mesh);

    Tree snapshot_;
    Tree master_;
    // Guards the pending lists and the batch (the game side fills the first, the render side empties the
    // second).
    std::mutex lock_;
    Batch pending_;
    Batch batch_;
    oxGfxBurningMeshOwner* owner_ = nullptr;
    bool trees_ = false;
    uint32_t destroyed_ = 0;
};

class oxGfxEmberMeshMap final : public oxGfxBurningMeshMap {
  protected:
    oxGfxBurningMeshBuilder* CreateBuilder() override;
    oxGfxBurningMeshVirtual* CreateMesh() override;
    uint64_t MeshSize() const override;
};
