// The hero's handling constraint surfaces: for each class of handled-object behaviour, hand poses sampled
// on a polar grid of analog input directions (columns, from +Z towards +X) and magnitudes (rows, row k
// for (k + 1) / R), with a base pose for magnitude 0. A table is made empty with room for 64 groups and
// 512 surfaces, or read from a "HANDSURF" block, and written as one for the debug dump. The pose sampling,
// the blend of two surfaces and the sweep step counts are here too. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

// A sampled hand pose (32 bytes in a block).
struct CHandSample {
    Vec4 position = {0, 0, 0, 1};
    Vec4 rotation = {0, 0, 0, 1};
};

// A row header (16 bytes in a block): its samples, their count, two words carried through unchanged.
struct CHandSurfaceRow {
    CHandSample* samples = nullptr;
    uint32_t sampleCount = 0;
    uint32_t words[2] = {0, 0};
};

// A surface (64 bytes in a block). Its rows and samples are its own storage.
struct CConstraintSurface {
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    static constexpr uint32_t kDefaultSurface = 0x1;

    CConstraintSurface() = default;
    CConstraintSurface(const CConstraintSurface&) = delete;
    CConstraintSurface& operator=(const CConstraintSurface&) = delete;

    // R row headers of C samples each, when it has no rows yet; false when it had or R, C is 0.
    bool AllocRows(uint32_t rowCountWanted, uint32_t columnCountWanted);
    CHandSample& At(uint32_t row, uint32_t column) { return rows[row].samples[column]; }
    const CHandSample& At(uint32_t row, uint32_t column) const { return rows[row].samples[column]; }
    // out = a + (b - a) t for every position, the spherical interpolation for every rotation; the three
    // of the same row and column counts (false, out untouched, otherwise).
    static bool Interpolate(CConstraintSurface& out, const CConstraintSurface& a, const CConstraintSurface& b,
                            float t);

    Vec4 basePosition = {0, 0, 0, 1};
    Vec4 baseRotation = {0, 0, 0, 1};
    CHandSurfaceRow* rows = nullptr;
    uint32_t rowCount = 0;
    uint32_t columnCount = 0;
    uint32_t key = kNoKey;
    uint32_t flags = 0;
    CConstraintSurface* next = nullptr;
    // Record words 0x38 and 0x3c: carried through reading and writing, not interpreted.
    uint32_t words[2] = {0, 0};

    std::vector<CHandSurfaceRow> rowStore;
    std::vector<CHandSample> sampleStore;
};

// A group (16 bytes in a block): the surfaces of one behaviour class, chained from the first.
struct CConstraintSurfaceGroup {
    uint32_t tag = 0;
    uint32_t handlerKey = 0;
    int32_t surfaceCount = 0;
    CConstraintSurface* first = nullptr;
};

class CHandlingConstraintSurfaces {
  public:
    static constexpr uint64_t kTag = 0x46525553444E4148ull;    // the bytes "HANDSURF"
    static constexpr uint32_t kGroupTag = 0x46534348u;         // the bytes "HCSF"
    static constexpr uint32_t kRuntimeGroupTag = 0x434F4C41u;  // the bytes "ALOC"
    static constexpr uint32_t kPointerWord = 0xCDCDCDCDu;
    static constexpr int32_t kGroupRoom = 64;
    static constexpr int32_t kSurfaceRoom = 512;

    CHandlingConstraintSurfaces() = default;
    CHandlingConstraintSurfaces(const CHandlingConstraintSurfaces&) = delete;
    CHandlingConstraintSurfaces& operator=(const CHandlingConstraintSurfaces&) = delete;

    // Room for 64 groups and 512 surfaces, when the table has neither; the counts 0, not in place.
    void Create();
    // Empties the table (no groups, no surfaces, no room).
    void Clear();
    // The next group with the next n surfaces of the pool chained; null when 64 groups or 512 surfaces
    // would be exceeded. The caller sets the handler key.
    CConstraintSurfaceGroup* AddGroup(int32_t n);
    CConstraintSurfaceGroup* FindGroup(uint32_t key);
    const CConstraintSurfaceGroup* FindGroup(uint32_t key) const;
    // Reads a "HANDSURF" block in either byte order into the table's own storage (the block is not
    // written). Another tag leaves the table unchanged; a short or inconsistent block (counts against its
    // size, a group's surfaces against the surface count, a row's sample count against the columns) is
    // refused, logged, and leaves it unchanged too. True when read.
    bool ReadInPlace(const uint8_t* block, size_t size);
    // The table as a "HANDSURF" block; every word byte-swapped when `swap` is set.
    std::vector<uint8_t> Write(bool swap) const;
    // The size of the block Write makes.
    size_t WrittenSize() const;

    int32_t GroupCount() const { return groupCount; }
    int32_t SurfacesUsed() const { return surfacesUsed; }
    const CConstraintSurfaceGroup& Group(int32_t i) const { return groups[static_cast<size_t>(i)]; }
    CConstraintSurface& Surface(int32_t i) { return pool[static_cast<size_t>(i)]; }

    bool inPlace = false;
    int32_t groupCapacity = 0;
    int32_t groupCount = 0;
    int32_t surfaceCapacity = 0;
    int32_t surfacesUsed = 0;

  private:
    std::vector<CConstraintSurfaceGroup> groups;
    std::vector<CConstraintSurface> pool;
};

// ---- Sampling

// The angle of a direction from +Z towards +X, in [0, 2 pi).
float HandDirectionAngle(const Vec4& direction);
// Brings an angle into [0, 2 pi).
float WrapHandAngle(float angle);
// The pose of the surface for the input angle and magnitude (bilinear in position, spherical in
// rotation); either output may be null. False, nothing written, without a surface or rows.
bool SampleSurfacePose(const CConstraintSurface* surface, float angle, float magnitude, Vec4* position,
                       Vec4* rotation);
// The pose as a matrix: the rotation in rows 0-2, the position in row 3 (w 1).
bool SampleSurfacePoseMatrix(const CConstraintSurface* surface, float angle, float magnitude, Mat44& out);
// The steps of a sweep between two analog inputs: the larger of the turn's and the magnitude change's,
// rounded (halves up), at most `maximum`.
int32_t SweepStepsBetween(const Vec4& start, const Vec4& end, float startMagnitude, float endMagnitude,
                          int32_t maximum);
// The steps of a sweep between two placements the distance d apart.
int32_t SweepStepsForDistance(float d, int32_t maximum);

// The surface a hand samples: one of its group's, or, during a blend, the interpolation of the one
// before and the one chosen.
class CHandSurfaceSelection {
  public:
    // Rows for the group's first surface's counts; false for an empty group.
    bool Init(const CConstraintSurfaceGroup* group);
    // The first surface of the group with the key, else the group's first; a blend from the current one
    // when the duration is above 0 and there is a current one.
    void Select(uint32_t key, float blendDuration);
    // The blend advances; at its end the target becomes current.
    void Update(float dt);
    const CConstraintSurface* Current() const { return current; }
    bool Blending() const { return blendDuration > 0.0f; }

    const CConstraintSurfaceGroup* group = nullptr;
    const CConstraintSurface* current = nullptr;
    const CConstraintSurface* source = nullptr;
    const CConstraintSurface* target = nullptr;
    CConstraintSurface blend;
    float blendTime = 0.0f;
    float blendDuration = -1.0f;
};
