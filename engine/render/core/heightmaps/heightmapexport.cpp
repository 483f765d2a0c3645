/*
 * Turns terrain samples held in memory into records, in two forms: one embeds a vertex buffer of
 * normals and heights, the other a height texture with an index buffer of tessellation factors.
 * Both ToInstance methods register the record kinds, check the array sizes, create the record and
 * then fill it field by field. Buffers and textures are made through the resource manager only to
 * be described into a field, and are released straight after. Both forms share the bounding-sphere
 * tree, built from the heights, and write it in the same layout. A null result means that
 * incomplete data or a failed creation stopped the export.
 */
#include "engine/render/core/heightmaps/heightmapexport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"

namespace {

constexpr uint32_t kHmxSide = kGfxHmVerticesPerSide;  // 257 samples per side
constexpr uint32_t kHmxHalfFloat4 = 0x311;            // four half floats, normal usage, offset 0
constexpr uint32_t kHmxIndexFormat32 = 27;
constexpr uint32_t kHmxTextureR16F = 28;
constexpr uint32_t kHmxTessellationFactor = 0x40D00000;  // 6.5f

// Object fields refer to their kinds by name: "HBS" holds elements of the kind declared below as
// "oxGfxHeightmap::BS", so the two strings must change together.
constexpr oxGfxRecordField kHmxTextureFormFields[] = {
    {"FourCC", kGfxTypeUInt32},        {"Name", kGfxTypeUInt64},
    {"Material", kGfxTypeUInt64},      {"TesselateIB", kGfxTypeObject, "oxGfxIndexBuffer"},
    {"HBSAtomic", kGfxTypeUInt32},     {"HBS", kGfxTypeObject, "ARRAY_OF_oxGfxHeightmap::BS"},
    {"Details", kGfxTypeArrayOfUInt8}, {"Height16", kGfxTypeObject, "oxGfxTexture"},
};
oxGfxRecordKind s_HmxTextureFormKind("oxGfxHeightmapTextureForm", kHmxTextureFormFields);
constexpr oxGfxRecordField kHmxSphereFields[] = {{"Value", kGfxTypeArrayOfFloat}};
oxGfxRecordKind s_HmxSphereKind("oxGfxHeightmap::BS", kHmxSphereFields);
constexpr oxGfxRecordField kHmxErrorFields[] = {{"TileHeight", kGfxTypeFloat},
                                                {"Errors", kGfxTypeArrayOfFloat}};
oxGfxRecordKind s_HmxErrorKind("oxGfxHeightmap::Error", kHmxErrorFields);

// Registers the kinds that the records embed. ToInstance gets here through RegisterRecordType on
// every export, so a caller need not register anything beforehand.
void HmxRegisterShared() {
    oxGfxPCVertexBuffer::RegisterType();
    oxGfxPCIndexBuffer::RegisterType();
    oxGfxPCTexture::RegisterType();
    s_HmxSphereKind.RegisterType();
    s_HmxErrorKind.RegisterType();
}

// Fills a complete four-way tree stored without pointers: the children of node n are 4n + 1 to 4n
// + 4. This needs blocks to be a power of two, so that all leaves lie at the same depth, and nodes
// already sized for the whole tree, since entries are written by index.
struct HmxTreeBuilder {
    const std::vector<oxGfxHeightmapExportSphere>& leaves;
    uint32_t blocks;
    std::vector<oxGfxHeightmapExportSphere>& nodes;

    void Build(uint32_t n, uint32_t x0, uint32_t x1, uint32_t z0, uint32_t z1) {
        // A range of one block is a leaf. Leaves are read row by row but land in tree order, so a
        // leaf's place in nodes differs from its block number.
        if (x0 == x1 && z0 == z1) {
            nodes[n] = leaves[z0 * blocks + x0];
            return;
        }
        // Splits the inclusive ranges in half: 0 to 15 gives xm = 8, hence 0 to 7 and 8 to 15.
        // Children go low x before high x, then low z before high z. They are built first because
        // the merge below reads them.
        const uint32_t xm = x0 + (x1 - x0 + 1) / 2, zm = z0 + (z1 - z0 + 1) / 2;
        Build(4 * n + 1, x0, xm - 1, z0, zm - 1);
        Build(4 * n + 2, xm, x1, z0, zm - 1);
        Build(4 * n + 3, x0, xm - 1, zm, z1);
        Build(4 * n + 4, xm, x1, zm, z1);
        oxGfxHeightmapExportSphere merged;
        for (uint32_t k = 1; k <= 4; ++k) {
            merged.x += nodes[4 * n + k].x;
            merged.y += nodes[4 * n + k].y;
            merged.z += nodes[4 * n + k].z;
        }
        // The parent's centre is the plain mean of the four child centres, not the centre of the
        // smallest enclosing sphere.
        merged.x *= 0.25f;
        merged.y *= 0.25f;
        merged.z *= 0.25f;
        for (uint32_t k = 1; k <= 4; ++k) {
            const oxGfxHeightmapExportSphere& c = nodes[4 * n + k];
            const float dx = c.x - merged.x, dy = c.y - merged.y, dz = c.z - merged.z;
            // The radius must reach the far side of the farthest child: a child 5 away with radius
            // 3 needs at least 8. The parent therefore encloses its children's spheres, which lets
            // a walk reject a whole branch by testing one node.
            merged.radius = std::max(merged.radius, std::sqrt(dx * dx + dy * dy + dz * dz) + c.radius);
        }
        merged.radiusSquared = merged.radius * merged.radius;
        nodes[n] = merged;
    }
};

// Negative zero also compares equal to 0.0f, so both zeros become the half 0 and the sign is
// dropped.
uint16_t HmxHalf(float value) {
    return value == 0.0f ? 0 : FloatToHalfFast(value);
}

// "HBSAtomic" and "HBS" from the sphere tree.
void HmxWriteTree(oxGfxTypeInstance& record, const std::vector<oxGfxHeightmapExportSphere>& tree,
                  uint32_t blocks) {
    // The number of inner nodes, which is also the index of the first leaf: with 16 blocks per
    // side, 341 - 256 = 85.
    record.SetUInt32("HBSAtomic", uint32_t(tree.size()) - blocks * blocks);
    oxGfxTypeInstance* array = record.Field("HBS");
    if (!array) return;
    for (const oxGfxHeightmapExportSphere& sphere : tree) {
        oxGfxTypeInstance* entry = s_HmxSphereKind.CreateInstance();
        if (!entry) break;
        if (oxGfxTypeInstance* value = entry->Field("Value"))
            if (oxGfxValue* v = value->Value())
                v->SetFloatArray({sphere.x, sphere.y, sphere.z, sphere.radius});
        // An appended entry belongs to the array; one that was refused is still ours and must be
        // deleted.
        if (!array->AppendElement(entry)) delete entry;
    }
}

void HmxWriteBytes(oxGfxTypeInstance& record, const char* field, const std::vector<uint8_t>& bytes) {
    // A record without this field, or a field without a value, is left as it is and nothing is
    // reported.
    if (oxGfxTypeInstance* array = record.Field(field))
        if (oxGfxValue* value = array->Value()) value->SetUInt8Array(bytes);
}

// Exports a resource made for the record through the resource manager into the field, then lets it go.
void HmxEmbed(oxGfxResourceManager& manager, oxGfxTypeInstance& record, const char* field,
              oxGfxResource* resource) {
    oxGfxResourceDescription* description = manager.DescribeResource(resource);
    auto* instance = dynamic_cast<oxGfxTypeInstance*>(description);
    // Only a type instance can become a field. Once SetFieldInstance accepts it the record owns
    // it; otherwise it is deleted here. A null description takes the other branch, where delete
    // does nothing.
    if (instance) {
        if (!record.SetFieldInstance(field, instance)) delete instance;
    } else {
        delete description;
    }
    // Reached whether or not the field was set, so callers must not touch the resource after this
    // call.
    ReleaseGfxResource(resource);
}

}  // namespace

// Computes one sphere per block, then merges them upwards into a tree with the root at index 0.
// The heights are read as rows of blocks x cellsPerBlock + 1 samples, and blocks must be a power
// of two. The optional blockMidHeights receives one height per block, row by row rather than in
// tree order.
std::vector<oxGfxHeightmapExportSphere> oxGfxBuildHeightmapSphereTree(const float* heights, uint32_t blocks,
                                                                      uint32_t cellsPerBlock, float cellSize,
                                                                      std::vector<float>* blockMidHeights) {
    const uint32_t side = blocks * cellsPerBlock + 1;
    std::vector<oxGfxHeightmapExportSphere> leaves(size_t(blocks) * blocks);
    if (blockMidHeights) blockMidHeights->assign(leaves.size(), 0.0f);
    for (uint32_t bz = 0; bz < blocks; ++bz)
        for (uint32_t bx = 0; bx < blocks; ++bx) {
            float low = 3.4028235e38f, high = -3.4028235e38f;
            // The upper bounds are inclusive because neighbouring blocks share their edge samples:
            // with 16 cells, block 0 covers samples 0 to 16 and block 1 covers 16 to 32.
            for (uint32_t z = bz * cellsPerBlock; z <= (bz + 1) * cellsPerBlock; ++z)
                for (uint32_t x = bx * cellsPerBlock; x <= (bx + 1) * cellsPerBlock; ++x) {
                    low = std::min(low, heights[size_t(z) * side + x]);
                    high = std::max(high, heights[size_t(z) * side + x]);
                }
            oxGfxHeightmapExportSphere& leaf = leaves[bz * blocks + bx];
            // Centred on the block's middle sample: for block 1 with 16 cells of size 2, x = (16 +
            // 8) x 2 = 48. The height is midway between the extremes, not the average of the
            // samples.
            leaf.x = float(bx * cellsPerBlock + cellsPerBlock / 2) * cellSize;
            leaf.y = (low + high) / 2.0f;
            leaf.z = float(bz * cellsPerBlock + cellsPerBlock / 2) * cellSize;
            // A second pass is needed because the distances depend on the centre height found by
            // the first. Squared distances are compared, so one square root per block is enough.
            float farthest = 0.0f;
            for (uint32_t z = bz * cellsPerBlock; z <= (bz + 1) * cellsPerBlock; ++z)
                for (uint32_t x = bx * cellsPerBlock; x <= (bx + 1) * cellsPerBlock; ++x) {
                    const float dx = float(x) * cellSize - leaf.x,
                                dy = heights[size_t(z) * side + x] - leaf.y,
                                dz = float(z) * cellSize - leaf.z;
                    farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
                }
            leaf.radius = std::sqrt(farthest);
            leaf.radiusSquared = farthest;
            if (blockMidHeights) (*blockMidHeights)[bz * blocks + bx] = leaf.y;
        }
    size_t count = 0;
    // Adds up the nodes of each tree level: 1 + 4 + 16 + 64 + 256 = 341 for 16 blocks per side.
    for (uint32_t level = 1; level <= blocks; level *= 2)
        count += size_t(level) * level;
    std::vector<oxGfxHeightmapExportSphere> nodes(count);
    HmxTreeBuilder{leaves, blocks, nodes}.Build(0, 0, blocks - 1, 0, blocks - 1);
    return nodes;
}

// ---- The vertex-buffer form ----------------------------------------------------------------------------

uint32_t oxGfxExportPCHeightmap::RegisterRecordType() {
    HmxRegisterShared();
    oxGfxHeightmapRecordKind().RegisterType();
    return kGfxOk;
}

oxGfxResourceDescription* oxGfxExportPCHeightmap::CreateDescription(oxGfxResourceManager& manager) {
    return ToInstance(manager);
}

// Builds the vertex-buffer form. The new record passes to the caller.
oxGfxTypeInstance* oxGfxExportPCHeightmap::ToInstance(oxGfxResourceManager& manager) {
    RegisterRecordType();
    // The minimum sizes are 66049 heights, 198147 normal components, 256 details and 1024 errors.
    // Longer arrays are accepted and their surplus is ignored.
    if (heights.size() < kGfxHmVertexCount || normals.size() < size_t(kGfxHmVertexCount) * 3 ||
        details.size() < kGfxHmTileCount || errors.size() < size_t(kGfxHmTileCount) * 4) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxExportPCHeightmap::ToInstance() - The terrain data is incomplete");
        return nullptr;
    }
    oxGfxTypeInstance* record = oxGfxHeightmapRecordKind().CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", Type());
    record->SetUInt64("Name", Name().value);
    // Without a named material the field is not set at all, whereas the texture form writes the
    // null hashcode.
    if (material && !material->Name().IsNull()) record->SetUInt64("Material", material->Name().value);

    // The vertices: normal x, y, z and height per sample, as half floats, in one buffer.
    auto* vb = static_cast<oxGfxPCVertexBuffer*>(
        manager.CreateNamedResource(oxGfxHashcode(), kGfxDefaultContext, oxGfxPCVertexBuffer::kType));
    const uint32_t length = kGfxHmVertexCount * kGfxHmRecordVertexSize;
    void* data = nullptr;
    if (!vb || vb->Create(length, 0, 0) != kGfxOk || vb->LockRange(&data, 0, length, 0) != kGfxOk || !data) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxExportPCHeightmap::ToInstance() - The vertex buffer cannot be made");
        // The buffer may exist although creating or locking it failed, so it is released along
        // with the half-filled record.
        if (vb) ReleaseGfxResource(vb);
        delete record;
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(data);
    for (uint32_t v = 0; v < kGfxHmVertexCount; ++v) {
        const uint16_t halves[4] = {HmxHalf(normals[size_t(v) * 3]), HmxHalf(normals[size_t(v) * 3 + 1]),
                                    HmxHalf(normals[size_t(v) * 3 + 2]), HmxHalf(heights[v])};
        std::memcpy(out + size_t(v) * kGfxHmRecordVertexSize, halves, sizeof halves);
    }
    // Describes the 8-byte vertex layout. It is added before HmxEmbed exports the buffer, so that
    // the layout is part of what is described.
    oxGfxPCVertexBuffer::Block block;
    block.stride = kGfxHmRecordVertexSize;
    block.stream.Append(kHmxHalfFloat4);
    vb->Blocks().push_back(block);
    vb->Commit();
    HmxEmbed(manager, *record, "HeightAndNormalVB", vb);

    std::vector<float> tileHeights;
    // kBlocks x 16 + 1 must equal the 257 samples of a row, or the tree would read the heights
    // with the wrong row length. The same call yields the mid heights used as "TileHeight" below.
    const std::vector<oxGfxHeightmapExportSphere> tree =
        oxGfxBuildHeightmapSphereTree(heights.data(), kBlocks, kGfxHmCellsPerTile, cellSize, &tileHeights);
    HmxWriteTree(*record, tree, kBlocks);
    HmxWriteBytes(*record, "Details",
                  std::vector<uint8_t>(details.begin(), details.begin() + kGfxHmTileCount));
    if (oxGfxTypeInstance* lods = record->Field("Lods")) {
        for (uint32_t tile = 0; tile < kGfxHmTileCount; ++tile) {
            oxGfxTypeInstance* entry = s_HmxErrorKind.CreateInstance();
            if (!entry) break;
            entry->SetFloat("TileHeight", tileHeights[tile]);
            if (oxGfxTypeInstance* values = entry->Field("Errors"))
                if (oxGfxValue* v = values->Value())
                    v->SetFloatArray(
                        std::vector<float>(errors.begin() + tile * 4, errors.begin() + tile * 4 + 4));
            if (!lods->AppendElement(entry)) delete entry;
        }
    }
    return record;
}

// ---- The texture form ----------------------------------------------------------------------------------

uint32_t oxGfxX360OnPCHeightmap::RegisterRecordType() {
    HmxRegisterShared();
    s_HmxTextureFormKind.RegisterType();
    return kGfxOk;
}

oxGfxResourceDescription* oxGfxX360OnPCHeightmap::CreateDescription(oxGfxResourceManager& manager) {
    return ToInstance(manager);
}

// Builds the texture form, which needs neither normals nor errors, so only heights and details are
// checked.
oxGfxTypeInstance* oxGfxX360OnPCHeightmap::ToInstance(oxGfxResourceManager& manager) {
    RegisterRecordType();
    if (heights.size() < kGfxHmVertexCount || details.size() < kBlocks * kBlocks) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxX360OnPCHeightmap::ToInstance() - The terrain data is incomplete");
        return nullptr;
    }
    oxGfxTypeInstance* record = s_HmxTextureFormKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", Type());
    record->SetUInt64("Name", Name().value);
    record->SetUInt64("Material", material ? material->Name().value : kGfxNullHashcode.value);

    // A constant tessellation factor for every patch.
    if (auto* ib = static_cast<oxGfxPCIndexBuffer*>(
            manager.CreateNamedResource(oxGfxHashcode(), kGfxDefaultContext, oxGfxPCIndexBuffer::kType))) {
        void* data = nullptr;
        if (ib->Create(kTessellationBytes, 0, kHmxIndexFormat32, 0) == kGfxOk &&
            ib->LockRange(&data, 0, kTessellationBytes, 0) == kGfxOk && data) {
            auto* words = static_cast<uint32_t*>(data);
            // The factor is stored as the bit pattern of a float because the buffer is filled as
            // 32-bit words.
            std::fill(words, words + kTessellationBytes / 4, kHmxTessellationFactor);
            ib->Commit();
        }
        // Embedded even when creating or locking failed, so a failure here does not stop the
        // export.
        HmxEmbed(manager, *record, "TesselateIB", ib);
    }
    // The heights as a 257 x 257 texture of half floats.
    if (auto* texture = static_cast<oxGfxPCTexture*>(
            manager.CreateNamedResource(oxGfxHashcode(), kGfxDefaultContext, oxGfxPCTexture::kType))) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        // A row needs 257 x 2 = 514 bytes; a smaller pitch would make the rows overlap.
        if (texture->Create(kHmxTextureR16F, 0, 0, 1, kHmxSide, kHmxSide, 1, 1, 0) == kGfxOk &&
            texture->LockLevel(0, 0, &bits, &pitch) == kGfxOk && bits && pitch >= kHmxSide * 2) {
            // A lock that fails leaves the heights out; the texture is still written.
            for (uint32_t z = 0; z < kHmxSide; ++z) {
                // Rows are stepped by the pitch the lock returned, since it can be larger than the
                // 514 bytes of samples.
                auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(bits) + size_t(z) * pitch);
                for (uint32_t x = 0; x < kHmxSide; ++x)
                    row[x] = HmxHalf(heights[size_t(z) * kHmxSide + x]);
            }
            texture->UnlockLevel(0, 0);
        }
        HmxEmbed(manager, *record, "Height16", texture);
    }
    // Blocks are 8 cells wide here, so kBlocks x 8 + 1 has to match the 257-sample rows. No mid
    // heights are requested because this form has no per-tile error entries.
    const std::vector<oxGfxHeightmapExportSphere> tree =
        oxGfxBuildHeightmapSphereTree(heights.data(), kBlocks, 8, cellSize, nullptr);
    HmxWriteTree(*record, tree, kBlocks);
    HmxWriteBytes(*record, "Details",
                  std::vector<uint8_t>(details.begin(), details.begin() + kBlocks * kBlocks));
    return record;
}

// Makes both exporters available by their codes; a generator can be created from a code only after
// this has run.
void oxGfxInstallHeightmapExportTypes() {
    oxGfxSetBuiltinGeneratorFactory(oxGfxExportPCHeightmap::kCode,
                                    &oxGfxMakeGenerator<oxGfxExportPCHeightmap>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxX360OnPCHeightmap::kCode,
                                    &oxGfxMakeGenerator<oxGfxX360OnPCHeightmap>);
}
