// Impostors: the next-to-last level of detail of a model, drawn with the impostor shader. While an
// instance is at that level its geometry is flattened along the depth axis of its heading, more so the
// nearer it comes to the level's far distance, from a matrix kept in a per-instance block ("MPPP") so that
// the flattening never compounds; leaving the level writes the kept matrix back and returns the block.
// The shader-option hook switches "UseAtlas" (a square texture) and "UseWorldMatrixOrientation" (a level
// set whose last level declares two vertex elements) on the impostor material's options.
//
// The block pool is used from the render thread and the threads that build instances. Its creator sizes
// its array; past that the pool chains overflow stores, as every safe pool does, so a block is refused
// only when no memory is left for one: the instance is then drawn unflattened (the refusal is logged once
// until a block is had again) and the next frame tries again.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/scene/instance.h"

class oxGfxMaterial;
class oxGfxResource;

// The matrix an instance had when it reached its impostor level.
class oxGfxImpostorBlock final : public oxGfxAttachment {
  public:
    static constexpr uint32_t kKind = MemoryOrderFourCC("MPPP");
    oxGfxImpostorBlock() : oxGfxAttachment(kKind) {}
    Mat44 matrix = kMat44Identity;
};

class oxGfxImpostors {
  public:
    // The instance flag saying it holds a block.
    static constexpr uint32_t kHasBlock = 1u << 2;

    static oxGfxHashcode ShaderName();
    static bool UsesImpostorShader(const oxGfxMaterial* material);

    // f = 0.99 (d - d0) / (d1 - d0), d0 a third (0.33) of level i - 1's switch distance, d1 level i's (0 for
    // a level outside the table); 0 when the span is empty.
    static float Fade(const float* switchDistances, uint32_t count, uint32_t level, float d);
    // RotY(yaw) x Scale(1, 1, 1 - f) x RotY(-yaw), yaw from the first row of M.
    static Mat44 Flatten(const Mat44& m, float f);

    // The hook of an instance added or updated: at level n - 2 the instance's node takes the flattened
    // matrix (its block taken from the pool on first use); at any other level its block is released.
    void Update(const oxGfxMaterial* material, const Mat44& m, oxGfxInstance& instance,
                const float* switchDistances, uint32_t level, uint32_t levelCount, float d);
    // Leaving the impostor level: the kept matrix goes back to the node, the block to the pool.
    void Release(oxGfxInstance& instance);
    // The instance leaves the pipeline: the block goes back without touching the node.
    void Remove(const oxGfxMaterial* material, oxGfxInstance& instance);
    // "UseAtlas" and "UseWorldMatrixOrientation" on the impostor material's options.
    static void ApplyShaderOptions(oxGfxMaterial& material, const oxGfxResource* geometry);

    // Sizes the block pool's array before its first block is taken, reserving room for n blocks first when
    // it has less. False when the room cannot be had (nothing changes).
    bool SetPoolSize(uint32_t n) { return pool_.SetCapacity(n); }
    uint32_t PoolSize() const { return pool_.Capacity(); }
    uint32_t BlocksInUse() const { return pool_.UseCount(); }
    const oxGfxPCLFPool<oxGfxImpostorBlock>& Pool() const { return pool_; }

  private:
    static oxGfxImpostorBlock* FindBlock(const oxGfxInstance& instance);
    static void WriteNodeMatrix(oxGfxInstance& instance, const Mat44& m);

    // Takes a block for the instance and attaches it; null (logged) when none can be had.
    oxGfxImpostorBlock* AttachNewBlock(oxGfxInstance& instance);

    oxGfxPCLFPool<oxGfxImpostorBlock> pool_;
    bool refusalReported_ = false;  // a refused block was logged and none has been had since
};
