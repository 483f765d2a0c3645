/*
 * Carries burning meshes from the game thread to the render thread and back out again. Add and
 * Remove fill the pending lists, FrameStep moves them into the batch and rebuilds the snapshot,
 * and ApplyCommits turns the batch into changes of the master. The map owns the queued builders
 * and the meshes in the master; the snapshot only borrows its pointers. The lock covers the two
 * batches, while the trees rely on each thread keeping to its own calls and on the render thread
 * being parked in FrameStep.
 */
#include "engine/render/pipelines/fire/burningmeshmap.h"

#include <algorithm>
#include <new>

#include "engine/render/pipelines/fire/embermesh.h"

// The derived map is already gone here, so Clear must not reach CreateBuilder, CreateMesh or
// MeshSize, which are pure virtual in this class.
oxGfxBurningMeshMap::~oxGfxBurningMeshMap() {
    Clear();
}

// The owner is kept even when the flag is 0. Until a call with a non-zero flag, Add refuses every
// brush.
uint32_t oxGfxBurningMeshMap::Init(uint32_t createFlag, oxGfxBurningMeshOwner* owner) {
    if (owner) owner_ = owner;
    if (createFlag == 0) return 2;
    trees_ = true;
    return 0;
}

void oxGfxBurningMeshMap::DestroyMesh(oxGfxBurningMeshVirtual* mesh) {
    if (!mesh) return;
    // The instance leaves the owner before the mesh is released, so the owner is not left with a
    // pointer into a deleted mesh.
    if (owner_ && mesh->GetInstance()) owner_->RemoveInstanceCustom(mesh->GetInstance());
    mesh->Release();
    delete mesh;
    ++destroyed_;
}

void oxGfxBurningMeshMap::Clear() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Both batches are emptied, since a builder may still wait for a frame step or already for
        // its commit. Queued removals are meshes the master still holds, so they are destroyed
        // through it.
        for (Batch* batch : {&batch_, &pending_}) {
            for (oxGfxBurningMeshBuilder* builder : batch->additions)
                delete builder;
            batch->additions.clear();
            ApplyRemovals(*batch);
        }
    }
    for (auto& [brush, mesh] : master_)
        DestroyMesh(mesh);
    master_.clear();
    snapshot_.clear();
    // Add refuses from here on until Init is called again with a non-zero flag.
    trees_ = false;
}

uint32_t oxGfxBurningMeshMap::Add(IFireBrushRenderView* brush) {
    if (!trees_ || !brush || snapshot_.count(brush)) return 1;
    {
        // One builder a brush: a second one would only replace the first mesh.
        std::lock_guard<std::mutex> hold(lock_);
        for (const Batch* batch : {&pending_, &batch_})
            for (const oxGfxBurningMeshBuilder* queued : batch->additions)
                if (queued->brush == brush) return 1;
    }
    // The geometry is computed without the lock, so a long build does not hold up ApplyCommits on
    // the render thread.
    oxGfxBurningMeshBuilder* builder = CreateBuilder();
    if (!builder) return 1;
    if (builder->Build(*brush) != 0) {
        delete builder;
        return 1;
    }
    // CommitOne uses this pointer as the master's key, and the queue check above compares it.
    builder->brush = brush;
    std::lock_guard<std::mutex> hold(lock_);
    pending_.additions.push_back(builder);
    return 0;
}

uint32_t oxGfxBurningMeshMap::Remove(IFireBrushRenderView* brush) {
    auto it = snapshot_.find(brush);
    if (it == snapshot_.end()) return 1;
    oxGfxBurningMeshVirtual* mesh = it->second;
    // The game thread loses sight of the mesh at once, but the master keeps it, and it may still
    // be drawn, until a later ApplyCommits.
    snapshot_.erase(it);
    std::lock_guard<std::mutex> hold(lock_);
    pending_.removals.push_back(mesh);
    return 0;
}

uint32_t oxGfxBurningMeshMap::Refresh(IFireBrushRenderView* brush) {
    auto it = snapshot_.find(brush);
    if (it == snapshot_.end() || !it->second) return 1;
    it->second->Update(*brush, 1);
    return 0;
}

void oxGfxBurningMeshMap::FrameStep() {
    std::lock_guard<std::mutex> hold(lock_);
    // A batch the render side has not applied yet (no frame drawn since) takes this frame's lists too.
    batch_.additions.insert(batch_.additions.end(), pending_.additions.begin(), pending_.additions.end());
    batch_.removals.insert(batch_.removals.end(), pending_.removals.begin(), pending_.removals.end());
    pending_.additions.clear();
    pending_.removals.clear();
    // The snapshot never holds a mesh about to be destroyed, so Refresh cannot reach one.
    snapshot_.clear();
    for (const auto& [brush, mesh] : master_)
        if (std::find(batch_.removals.begin(), batch_.removals.end(), mesh) == batch_.removals.end())
            snapshot_.emplace(brush, mesh);
    // A mesh still waiting for its commit is not flipped; its first flip comes with the frame step
    // that brings it into the snapshot.
    for (auto& [brush, mesh] : snapshot_)
        mesh->Flip();
}

void oxGfxBurningMeshMap::ApplyCommits() {
    std::lock_guard<std::mutex> hold(lock_);
    CommitPending(batch_);
    ApplyRemovals(batch_);
}

void oxGfxBurningMeshMap::CommitPending(Batch& batch) {
    if (batch.additions.empty()) return;
    // Memory is judged for the whole batch: three builders ask for three times MeshSize. When it
    // is short, none of them becomes a mesh, yet all builders are deleted, and their brushes can
    // be added again.
    const bool short_ = oxGfxIsSystemMemoryShort(uint64_t(batch.additions.size()) * MeshSize());
    for (oxGfxBurningMeshBuilder* builder : batch.additions) {
        if (!short_ && trees_) {
            // A mesh that cannot be made leaves its brush without one; the builder goes either way.
            oxGfxBurningMeshVirtual* mesh = CreateMesh();
            // CommitOne fails only in Setup, before the mesh enters the master, so this is the one
            // place that deletes it.
            if (mesh && CommitOne(mesh, *builder) != 0) {
                mesh->Release();
                delete mesh;
            }
        }
        delete builder;
    }
    batch.additions.clear();
}

uint32_t oxGfxBurningMeshMap::CommitOne(oxGfxBurningMeshVirtual* mesh, oxGfxBurningMeshBuilder& builder) {
    if (const uint32_t result = mesh->Setup(builder)) return result;
    // Looked up only after Setup succeeded, because operator[] inserts a null entry for a new
    // brush and RenderAll calls every mesh without a null check.
    oxGfxBurningMeshVirtual*& slot = master_[builder.brush];
    // A brush removed and added again within one batch still has its old mesh here. It is
    // destroyed now, and the removal queued for it then finds nothing.
    if (slot && slot != mesh) DestroyMesh(slot);
    slot = mesh;
    if (owner_ && mesh->GetInstance()) owner_->AddInstanceCustom(mesh->GetInstance());
    return 0;
}

void oxGfxBurningMeshMap::ApplyRemovals(Batch& batch) {
    for (oxGfxBurningMeshVirtual* mesh : batch.removals) {
        // The master is keyed by brush, so the mesh is searched by value. Only pointers are
        // compared, so a mesh that is already destroyed is not touched.
        auto it =
            std::find_if(master_.begin(), master_.end(), [mesh](const auto& n) { return n.second == mesh; });
        if (it == master_.end()) continue;
        master_.erase(it);
        DestroyMesh(mesh);
    }
    batch.removals.clear();
}

// No lock is needed: during a frame the master changes only in ApplyCommits, on this same thread.
void oxGfxBurningMeshMap::RenderAll(oxGfxViewContext* context, void* meta, uint32_t passFlags) {
    for (auto& [brush, mesh] : master_)
        mesh->Render(context, meta, passFlags, 0);
}

bool oxGfxBurningMeshMap::HasActiveMeshes() const {
    return std::any_of(master_.begin(), master_.end(), [](const auto& n) { return n.second->IsActive(); });
}

uint32_t oxGfxBurningMeshMap::ActiveCount() const {
    return static_cast<uint32_t>(
        std::count_if(master_.begin(), master_.end(), [](const auto& n) { return n.second->IsActive(); }));
}

// Counts builders in both lists, so one keeps counting after the frame step until its commit.
uint32_t oxGfxBurningMeshMap::PendingAdditions() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<uint32_t>(pending_.additions.size() + batch_.additions.size());
}

oxGfxBurningMeshVirtual* oxGfxBurningMeshMap::MasterMesh(const IFireBrushRenderView* brush) const {
    auto it = master_.find(brush);
    return it == master_.end() ? nullptr : it->second;
}

oxGfxBurningMeshBuilder* oxGfxEmberMeshMap::CreateBuilder() {
    // A null from here, for short memory or a failed allocation, makes Add return 1 with nothing
    // queued.
    if (oxGfxIsSystemMemoryShort(sizeof(oxGfxEmberMeshBuilder))) return nullptr;
    return new (std::nothrow) oxGfxEmberMeshBuilder;
}

oxGfxBurningMeshVirtual* oxGfxEmberMeshMap::CreateMesh() {
    return new (std::nothrow) oxGfxEmberDecalMesh;
}

// The size of the mesh object alone; memory it allocates in Setup is not part of the estimate.
uint64_t oxGfxEmberMeshMap::MeshSize() const {
    return sizeof(oxGfxEmberDecalMesh);
}
