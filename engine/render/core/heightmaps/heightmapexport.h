// Height-map export: raw terrain data (257 x 257 heights, normals, detail bytes, level-of-detail errors, the
// cell size and a material) written back as graphics-bank records.
//
// - oxGfxExportPCHeightmap ("HEMP") writes the vertex-buffer form that the runtime height map reads: one
//   vertex buffer of four half floats per sample (normal x, y, z, height), per-tile "Lods", 16 x 16 detail
//   bytes and a bounding-sphere tree over the 16 x 16 tiles.
// - oxGfxX360OnPCHeightmap ("HEM3") writes the texture form: the heights as a 16-bit floating-point texture,
//   an index buffer of constant tessellation factors, 32 x 32 detail bytes and a sphere tree over 32 x 32
//   blocks of 8 cells. Nothing in the program reads it back; it is written under a record type of its own,
//   "oxGfxHeightmapTextureForm", so that one process can export both forms.
//
// Both objects carry the height-map type "HEMA" and load nothing. Exports need the resource device (the
// buffers and the texture are made on it and exported through the resource manager).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/resources/resource.h"

class oxGfxTypeInstance;

// One bounding sphere of the export: centre, radius and its square.
struct oxGfxHeightmapExportSphere {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    float radius = 0.0f, radiusSquared = 0.0f;
};

// The sphere tree over N x N blocks (N a power of two) of B cells each, from the heights (row-major, row z,
// column x, (N B + 1)^2 samples): node 0 covers every block, node n's children are 4n + 1 .. 4n + 4 (lower
// left, lower right, upper left, upper right halves in x, z). Sum of 4^l nodes for l = 0 .. log2 N.
std::vector<oxGfxHeightmapExportSphere> oxGfxBuildHeightmapSphereTree(const float* heights, uint32_t blocks,
                                                                      uint32_t cellsPerBlock, float cellSize,
                                                                      std::vector<float>* blockMidHeights);

class oxGfxExportPCHeightmap final : public oxGfxResource {
  public:
    static constexpr uint32_t kCode = MemoryOrderFourCC("HEMP");
    static constexpr uint32_t kType = oxGfxPCHeightmap::kType;
    static constexpr uint32_t kBlocks = kGfxHmTilesPerSide;  // 16 x 16 tiles of 16 cells

    oxGfxExportPCHeightmap() : oxGfxResource(kType) {}

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager&) override { return kGfxOk; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxOk; }
    // The export: the record of the vertex-buffer form.
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    static uint32_t RegisterRecordType();
    // The record, or null when it (or its vertex buffer) cannot be made.
    oxGfxTypeInstance* ToInstance(oxGfxResourceManager& manager);

    // The input, filled by whoever prepares the export.
    std::vector<float> heights = std::vector<float>(kGfxHmVertexCount, 0.0f);
    std::vector<float> normals = std::vector<float>(size_t(kGfxHmVertexCount) * 3, 0.0f);
    std::vector<uint8_t> details = std::vector<uint8_t>(kGfxHmTileCount, 0);
    float cellSize = 1.0f;
    std::vector<float> errors = std::vector<float>(size_t(kGfxHmTileCount) * 4, 0.0f);
    oxGfxResource* material = nullptr;  // not held
};

class oxGfxX360OnPCHeightmap final : public oxGfxResource {
  public:
    static constexpr uint32_t kCode = MemoryOrderFourCC("HEM3");
    static constexpr uint32_t kType = oxGfxPCHeightmap::kType;
    static constexpr uint32_t kBlocks = 32;  // 32 x 32 blocks of 8 cells
    static constexpr uint32_t kTessellationBytes = 0x4000;

    oxGfxX360OnPCHeightmap() : oxGfxResource(kType) {}

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager&) override { return kGfxOk; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxOk; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    static uint32_t RegisterRecordType();
    oxGfxTypeInstance* ToInstance(oxGfxResourceManager& manager);

    std::vector<float> heights = std::vector<float>(kGfxHmVertexCount, 0.0f);
    std::vector<uint8_t> details = std::vector<uint8_t>(kBlocks * kBlocks, 0);
    float cellSize = 1.0f;
    oxGfxResource* material = nullptr;  // not held
};

// The "HEMP" and "HEM3" generators (the library's start-up, beside the height maps' own).
void oxGfxInstallHeightmapExportTypes();
