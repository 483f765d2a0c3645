// A smoke grid that replays a velocity field computed beforehand and stored, quantised, in a flow file.
//
// The flow file, little-endian: u32 sizeX, sizeY, sizeZ; f32 speedBias, speedScale, directionScale; u32
// highQuality (0: 4-byte cell records u8 dx, dy, dz, speed; otherwise 8-byte records of u16); u32
// blockCount; u32 table position (ignored); 12 reserved bytes; then blockCount table entries of 16 bytes
// (u32 firstCell, u32 count, u32 data position (ignored), u32 reserved), sorted by firstCell and not
// overlapping; then each block's records in table order. Cells no block covers are solid. A record
// decodes to d = (dx, dy, dz) x directionScale - 1, s = speed x speedScale + speedBias, velocity = d s.
//
// The file is checked when bound (sizes, length, order, overlap, cell range) and read in place, never
// written: the block offsets are kept beside it, and every value is read little-endian whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/effects/smoke/fluid_grid.h"

constexpr uint32_t kFluidFileHeaderSize = 48;
constexpr uint32_t kFluidFileBlockSize = 16;

struct SFluidFileHeader {
    uint32_t sizeX = 0, sizeY = 0, sizeZ = 0;
    float speedBias = 0, speedScale = 0, directionScale = 0;
    uint32_t highQuality = 0;
    uint32_t blockCount = 0;
};

// One block as bound: its cells and where its records start in the file.
struct SFluidFileBlock {
    uint32_t firstCell = 0;
    uint32_t count = 0;
    uint32_t dataOffset = 0;
};

class CFluidPrecalcGrid : public CFluidGrid {
  public:
    CFluidPrecalcGrid() = default;
    ~CFluidPrecalcGrid() override;

    // Binds the file and makes the grid with the file's sizes (written into desc). The memory stays the
    // caller's unless `takeOwnership` (then it is freed with MemFree on release). False, logged, with no
    // grid, when the file is refused.
    bool Init(const void* fileData, uint32_t fileSize, SFluidGridDesc& desc, bool takeOwnership = false);
    void Release() override;
    int32_t GetKind() const override { return 1; }
    int32_t GetState() const override { return IsUsable() ? 1 : 0; }
    bool IsSolid(int32_t x, int32_t y, int32_t z) const override;
    void GetCellVelocity(Vec4& out, int32_t x, int32_t y, int32_t z) const override;
    void SampleVelocity(const SFluidSampleCoord& coord, Vec4& out, bool fromScratch) const override;

    // Checks the file and keeps its header and block offsets; false (with the reason) when refused.
    bool BindFile(const void* data, uint32_t size, const char** why);
    bool IsUncovered(uint32_t cell) const;
    void DecodeCell(Vec4& out, uint32_t cell) const;

    const uint8_t* fileData = nullptr;
    uint32_t fileSize = 0;
    bool external = true;
    SFluidFileHeader header;
    SFluidFileBlock* blocks = nullptr;

  private:
    // The block covering the cell, or null.
    const SFluidFileBlock* FindBlock(uint32_t cell) const;
    void FreeFile();
};

// Reads a flow file's header; false when shorter than a header.
bool ReadFluidFileHeader(const void* data, size_t size, SFluidFileHeader& out);
