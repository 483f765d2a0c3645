// The replayed smoke grid: binding and checking a flow file, finding a cell's block, decoding its record.
#include "game/effects/smoke/fluid_precalc.h"

#include <cstring>

#include "engine/platform/memory/memalloc.h"
#include "game/objects/registry/object_host.h"

namespace {

// Each byte is widened to unsigned before its shift, because a plain p[3] << 24 would shift an int
// into its sign bit. Reading byte by byte also means p needs no alignment.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Copying the bits with memcpy reinterprets them as a float without breaking the aliasing rules,
// as a pointer cast would.
float LoadF32(const uint8_t* p) {
    const uint32_t bits = LoadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t LoadU16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

}  // namespace

// Takes values from the first 32 of the 48 header bytes, but all 48 must be present. On failure
// `out` is left untouched.
bool ReadFluidFileHeader(const void* data, size_t size, SFluidFileHeader& out) {
    if (!data || size < kFluidFileHeaderSize) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    out.sizeX = LoadU32(p);
    out.sizeY = LoadU32(p + 4);
    out.sizeZ = LoadU32(p + 8);
    out.speedBias = LoadF32(p + 12);
    out.speedScale = LoadF32(p + 16);
    out.directionScale = LoadF32(p + 20);
    out.highQuality = LoadU32(p + 24);
    out.blockCount = LoadU32(p + 28);
    return true;
}

CFluidPrecalcGrid::~CFluidPrecalcGrid() {
    FreeFile();
}

// The bytes are freed while `external` still tells who owns them. Setting it back to true
// afterwards means that a second call, such as the destructor's after Release, finds no file to
// free.
void CFluidPrecalcGrid::FreeFile() {
    if (!external) MemFree(const_cast<uint8_t*>(fileData));
    MemFree(blocks);
    blocks = nullptr;
    fileData = nullptr;
    fileSize = 0;
    external = true;
    header = SFluidFileHeader{};
}

void CFluidPrecalcGrid::Release() {
    FreeFile();
    CFluidGrid::Release();
}

// Works in locals and replaces `blocks` and `header` only once everything has passed, so a refusal
// leaves an earlier binding as it was. It does not set fileData; Init does that after success.
bool CFluidPrecalcGrid::BindFile(const void* data, uint32_t size, const char** why) {
    auto refuse = [&](const char* reason) {
        *why = reason;
        return false;
    };
    SFluidFileHeader h;
    if (!ReadFluidFileHeader(data, size, h)) return refuse("shorter than its header");
    // Sampling blends a cell with the next one along each axis, so an axis needs at least two.
    if (h.sizeX < 2 || h.sizeY < 2 || h.sizeZ < 2) return refuse("a cell count below 2");
    // Three 32-bit counts can wrap even 64 bits (2^22 x 2^21 x 2^21 gives 0), so the test below
    // bounds each axis as well as the product.
    const uint64_t cells = uint64_t{h.sizeX} * h.sizeY * h.sizeZ;
    if (h.sizeX > kFluidMaxCells || h.sizeY > kFluidMaxCells || h.sizeZ > kFluidMaxCells ||
        cells > kFluidMaxCells)
        return refuse("more cells than a grid may have");
    const uint64_t record = h.highQuality ? 8 : 4;
    const uint64_t tableEnd = kFluidFileHeaderSize + uint64_t{h.blockCount} * kFluidFileBlockSize;
    // This comes before the allocation, so blockCount is already limited by the file's real length
    // and the loop reads no entry past the end.
    if (tableEnd > size) return refuse("a block table longer than the file");
    const auto* p = static_cast<const uint8_t*>(data);
    SFluidFileBlock* table = nullptr;
    if (h.blockCount) {
        table = static_cast<SFluidFileBlock*>(MemAlloc(sizeof(SFluidFileBlock) * h.blockCount));
        if (!table) return refuse("no memory for its block table");
    }
    // Record positions are derived by adding up block lengths. With two blocks the table ends at
    // 48 + 2 x 16 = 80; if the first holds 3 cells of 4 bytes, the second starts at 92.
    uint64_t at = tableEnd;
    uint64_t nextFree = 0;  // the first cell a following block may start at
    for (uint32_t b = 0; b < h.blockCount; ++b) {
        const uint8_t* e = p + kFluidFileHeaderSize + uint64_t{b} * kFluidFileBlockSize;
        const uint32_t first = LoadU32(e), count = LoadU32(e + 4);
        const char* bad = nullptr;
        if (first < nextFree)
            bad = "blocks out of order or overlapping";
        else if (uint64_t{first} + count > cells)
            bad = "a block beyond the last cell";
        else if (at + uint64_t{count} * record > size)
            bad = "block data beyond the end of the file";
        if (bad) {
            MemFree(table);
            return refuse(bad);
        }
        // The cast loses nothing: `at` has just been checked against the 32-bit file size.
        table[b] = {first, count, static_cast<uint32_t>(at)};
        at += uint64_t{count} * record;
        nextFree = uint64_t{first} + count;
    }
    MemFree(blocks);
    blocks = table;
    header = h;
    return true;
}

// With takeOwnership the bytes are freed on failure too, so the caller must not use them after a
// false return. Ownership is recorded before InitGrid runs, which lets FreeFile handle that
// failure.
bool CFluidPrecalcGrid::Init(const void* data, uint32_t size, SFluidGridDesc& desc, bool takeOwnership) {
    Release();
    const char* why = nullptr;
    if (!BindFile(data, size, &why)) {
        ObjectLog().Error("Fluid grid: flow file refused: %s\n", why);
        if (takeOwnership) MemFree(const_cast<void*>(data));
        return false;
    }
    fileData = static_cast<const uint8_t*>(data);
    fileSize = size;
    external = !takeOwnership;
    desc.sizeX = static_cast<int32_t>(header.sizeX);
    desc.sizeY = static_cast<int32_t>(header.sizeY);
    desc.sizeZ = static_cast<int32_t>(header.sizeZ);
    if (!InitGrid(desc)) {
        FreeFile();
        return false;
    }
    return true;
}

// Binary search for the first block starting after the cell, then one step back. With blocks
// (first 0, count 4) and (first 10, count 5), cell 12 gives lo = 2 and lies in the second; cell 6
// gives lo = 1, and 6 - 0 is not below 4, so null. With no blocks the table is not touched.
const SFluidFileBlock* CFluidPrecalcGrid::FindBlock(uint32_t cell) const {
    // Blocks are sorted and disjoint: the last one starting at or before the cell is the only candidate.
    uint32_t lo = 0, hi = header.blockCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (blocks[mid].firstCell <= cell)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const SFluidFileBlock& b = blocks[lo - 1];
    return cell - b.firstCell < b.count ? &b : nullptr;
}

bool CFluidPrecalcGrid::IsUncovered(uint32_t cell) const {
    return FindBlock(cell) == nullptr;
}

// An uncovered cell gives zero. As an example, with directionScale 0.01, speedScale 0.5 and
// speedBias 1, the bytes 200, 100, 0, 4 decode to direction (1, 0, -1) and speed 3, so velocity
// (3, 0, -3).
void CFluidPrecalcGrid::DecodeCell(Vec4& out, uint32_t cell) const {
    out = kVec4Zero;
    // BindFile alone fills the table without setting fileData, so the pointer is tested before any
    // record is read.
    const SFluidFileBlock* b = fileData ? FindBlock(cell) : nullptr;
    if (!b) return;
    float d[3], s;
    if (header.highQuality) {
        const uint8_t* r = fileData + b->dataOffset + uint64_t{cell - b->firstCell} * 8;
        for (int i = 0; i < 3; ++i)
            d[i] = static_cast<float>(LoadU16(r + 2 * i)) * header.directionScale - 1.0f;
        s = static_cast<float>(LoadU16(r + 6)) * header.speedScale + header.speedBias;
    } else {
        const uint8_t* r = fileData + b->dataOffset + uint64_t{cell - b->firstCell} * 4;
        for (int i = 0; i < 3; ++i)
            d[i] = static_cast<float>(r[i]) * header.directionScale - 1.0f;
        s = static_cast<float>(r[3]) * header.speedScale + header.speedBias;
    }
    out = {d[0] * s, d[1] * s, d[2] * s, 0.0f};
}

bool CFluidPrecalcGrid::IsSolid(int32_t x, int32_t y, int32_t z) const {
    return IsUsable() ? IsUncovered(static_cast<uint32_t>(Index(x, y, z))) : false;
}

void CFluidPrecalcGrid::GetCellVelocity(Vec4& out, int32_t x, int32_t y, int32_t z) const {
    out = kVec4Zero;
    if (IsUsable()) DecodeCell(out, static_cast<uint32_t>(Index(x, y, z)));
}

void CFluidPrecalcGrid::SampleVelocity(const SFluidSampleCoord& s, Vec4& out, bool fromScratch) const {
    (void)fromScratch;
    out = kVec4Zero;
    if (!IsUsable()) return;
    const uint32_t base = static_cast<uint32_t>(Index(s.ix, s.iy, s.iz));
    if (IsUncovered(base)) return;
    Vec4 own;
    DecodeCell(own, base);
    Vec4 corners[8];
    for (int i = 0; i < 8; ++i) {
        const uint32_t idx =
            base + static_cast<uint32_t>((i & 1) + ((i >> 1) & 1) * sizeX + ((i >> 2) & 1) * sliceSize);
        // A solid corner takes the base cell's velocity, mirrored on the axes that lead to it.
        // With own = (2, 1, 0), corner 1 becomes (-2, 1, 0), so the x flow blends to zero halfway
        // and does not pass into the wall.
        if (IsUncovered(idx)) {
            Vec4 v = own;
            if (i & 1) v.x = -v.x;
            if (i & 2) v.y = -v.y;
            if (i & 4) v.z = -v.z;
            corners[i] = v;
        } else {
            DecodeCell(corners[i], idx);
        }
    }
    out = FluidTrilinear(corners, s);
}
