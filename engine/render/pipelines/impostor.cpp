/*
 * Keeps an instance's node matrix flattened while the instance is at its impostor level, and
 * undoes that afterwards. Update overwrites the node's matrix, so the block attached to the
 * instance holds the unflattened copy, and each later Update starts again from that copy. The
 * kHasBlock flag stands for the attachment: it is raised once the node has been written and
 * dropped before a block goes back to the pool. ApplyShaderOptions works apart from this and
 * changes only the material's shader options.
 */
#include "engine/render/pipelines/impostor.h"

#include <cmath>

#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/scene/hierarchy.h"

namespace {

struct ImpNames {
    oxGfxHashcode shader = oxGfxHashcode::FromString("VEXO_Impostor");
    oxGfxHashcode useAtlas = oxGfxHashcode::FromString("UseAtlas");
    oxGfxHashcode useWorldOrientation = oxGfxHashcode::FromString("UseWorldMatrixOrientation");
};
// The hashes are computed on the first call; the initialisation of a function-local static is
// thread-safe in C++.
const ImpNames& ImpNamesOnce() {
    static const ImpNames names;
    return names;
}

// The number of vertex elements the streams of a geometry's sub-geometries declare.
uint32_t ImpElementCount(const oxGfxResource* resource) {
    const auto* geometry = dynamic_cast<const oxGfxGenericGeometry*>(resource);
    if (!geometry) return 0;
    uint32_t count = 0;
    for (const oxGfxGenericGeometry::SubGeometry& sub : geometry->SubGeometries()) {
        const oxGfxGenericPrimitive* primitive = sub.primitive;
        if (!primitive || !primitive->displayList) continue;
        // The sum runs over all sub-geometries and streams: one stream of two elements gives 2,
        // and so do two sub-geometries of one element each. A resource of another type gives 0.
        for (const oxGfxStreamDecl* stream : primitive->displayList->blocks)
            if (stream) count += stream->count;
    }
    return count;
}

}  // namespace

oxGfxHashcode oxGfxImpostors::ShaderName() {
    return ImpNamesOnce().shader;
}

bool oxGfxImpostors::UsesImpostorShader(const oxGfxMaterial* material) {
    return material && material->shaderName == ImpNamesOnce().shader;
}

// With distances {10, 50}, level 1 and d = 30: d0 = 3.3, d1 = 50, so f = 0.99 x 26.7 / 46.7 =
// 0.566. The result is not clamped; it is 0 at d0 and 0.99 at d1, where Flatten still leaves a
// depth scale of 0.01 instead of a singular matrix.
float oxGfxImpostors::Fade(const float* distances, uint32_t count, uint32_t level, float d) {
    const float d0 = level >= 1 && level - 1 < count && distances ? 0.33f * distances[level - 1] : 0.0f;
    const float d1 = level < count && distances ? distances[level] : 0.0f;
    // An empty span (two levels at one distance) would divide by zero: no flattening then.
    if (!(std::fabs(d1 - d0) > 0.0f)) return 0.0f;
    return 0.99f * (d - d0) / (d1 - d0);
}

Mat44 oxGfxImpostors::Flatten(const Mat44& m, float f) {
    const float yaw = std::atan2(-m.r[0].z, m.r[0].x);
    Mat44 scale = kMat44Identity;
    scale.r[2].z = 1.0f - f;
    return Mat44Mul(Mat44Mul(Mat44RotationY(yaw), scale), Mat44RotationY(-yaw));
}

oxGfxImpostorBlock* oxGfxImpostors::FindBlock(const oxGfxInstance& instance) {
    return static_cast<oxGfxImpostorBlock*>(instance.FindAttachment(oxGfxImpostorBlock::kKind));
}

// The first loop writes the local matrix in both link sets before the second recomputes world
// matrices, from the root down, so the cost grows with the whole hierarchy and not just this node.
void oxGfxImpostors::WriteNodeMatrix(oxGfxInstance& instance, const Mat44& m) {
    oxGfxNode* node = instance.node;
    if (!node) return;
    for (uint32_t s = 0; s < 2; ++s) {
        oxGfxHierarchy* hierarchy = node->link[s].hierarchy;
        if (!hierarchy || node->link[s].index == oxGfxNodeLink::kNoSlot) continue;
        hierarchy->SetLocalMatrixInSet(s, node->link[s].index, m);
    }
    for (uint32_t s = 0; s < 2; ++s)
        if (oxGfxHierarchy* hierarchy = node->link[s].hierarchy)
            hierarchy->UpdateWorldMatrices(s, hierarchy->Root());
}

void oxGfxImpostors::Update(const oxGfxMaterial* material, const Mat44& m, oxGfxInstance& instance,
                            const float* distances, uint32_t level, uint32_t levelCount, float d) {
    if (!UsesImpostorShader(material)) return;
    // Testing levelCount < 2 first keeps the unsigned levelCount - 2 from wrapping. With four
    // levels only level 2 is flattened.
    if (levelCount < 2 || level != levelCount - 2) {
        Release(instance);
        return;
    }
    const Mat44 z = Flatten(m, Fade(distances, levelCount, level, d));
    oxGfxImpostorBlock* block = (instance.flags & kHasBlock) ? FindBlock(instance) : nullptr;
    Mat44 w;
    if (block) {
        // The node already holds last time's flattened matrix, so the kept one must be the source.
        w = block->matrix;
    } else {
        oxGfxNode* node = instance.node;
        w = node ? node->World(node->link[0].hierarchy ? 0 : 1) : kMat44Identity;
        block = AttachNewBlock(instance);
        if (!block) return;  // drawn unflattened: the node keeps its own matrix
        block->matrix = w;
    }
    // The translation is taken out before the flattening and put back after it. Multiplying the
    // full matrix by z would squeeze the instance's position towards the world origin as well as
    // its shape.
    Mat44 rotation = w;
    rotation.r[3] = {0, 0, 0, 1};
    Mat44 g = Mat44Mul(rotation, z);
    g.r[3] = w.r[3];
    WriteNodeMatrix(instance, g);
    instance.flags |= kHasBlock;
}

oxGfxImpostorBlock* oxGfxImpostors::AttachNewBlock(oxGfxInstance& instance) {
    oxGfxImpostorBlock* block = pool_.Allocate();
    if (block) {
        instance.AddAttachment(block);
        // Without a link for it the block could not be found again, and the next frame would flatten the
        // flattened matrix: it goes back at once.
        if (FindBlock(instance) != block) {
            pool_.Release(block);
            block = nullptr;
        }
    }
    if (!block) {
        if (!refusalReported_)
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxImpostors::Update() - No impostor block left, instance %llX drawn unflattened",
                static_cast<unsigned long long>(instance.Name().value));
        refusalReported_ = true;
        return nullptr;
    }
    refusalReported_ = false;
    return block;
}

void oxGfxImpostors::Release(oxGfxInstance& instance) {
    if (!(instance.flags & kHasBlock)) return;
    oxGfxImpostorBlock* block = FindBlock(instance);
    instance.flags &= ~kHasBlock;
    if (!block) return;
    // The matrix is copied out and the block detached before the pool gets it back, because from
    // then on another thread may take the block and overwrite it.
    WriteNodeMatrix(instance, block->matrix);
    instance.RemoveAttachment(block);
    pool_.Release(block);
}

void oxGfxImpostors::Remove(const oxGfxMaterial* material, oxGfxInstance& instance) {
    if (!(instance.flags & kHasBlock) || !UsesImpostorShader(material)) return;
    oxGfxImpostorBlock* block = FindBlock(instance);
    instance.flags &= ~kHasBlock;
    if (!block) return;
    instance.RemoveAttachment(block);
    pool_.Release(block);
}

void oxGfxImpostors::ApplyShaderOptions(oxGfxMaterial& material, const oxGfxResource* geometry) {
    if (!UsesImpostorShader(&material) || !g_GfxSpecManager) return;
    // One square texture is enough to choose the atlas, so the search stops at the first.
    for (oxGfxTextureMap::Node* n = material.textures.Begin(); n != oxGfxTextureMap::End();
         n = oxGfxTextureMap::Next(n)) {
        const oxGfxPCTexture* texture = n->value.texture;
        if (texture && texture->width == texture->height) {
            g_GfxSpecManager->SetSpecValue(material.spec, ImpNamesOnce().useAtlas.value, 1);
            break;
        }
    }
    const auto* lod = dynamic_cast<const oxGfxGenericLod*>(geometry);
    if (lod && lod->LevelCount() > 0 && ImpElementCount(lod->LevelAt(lod->LevelCount() - 1).geometry) == 2)
        g_GfxSpecManager->SetSpecValue(material.spec, ImpNamesOnce().useWorldOrientation.value, 1);
}
