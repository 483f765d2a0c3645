// The wave grid of one cluster of a liquid surface: heights of a rectangular grid of samples in three
// buffers (now, one step ago, scratch) over a rest level, a damped two-dimensional wave equation over
// them, dents from bodies crossing the surface, and border samples pulled from neighbouring clusters so
// that ripples cross the seams. The physics kit sees a grid as a height field through the cluster shape.
//
// Grids come from "LIQC" records of the liquid resource: a 96-byte header, then the links, their sample
// pairs, the three height buffers and the blocked and forced masks, each part a multiple of 16 bytes.
// The loader checks every size and index and copies the record into a run-time grid; the image's
// pointer slots are never read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

struct LiquidClusterGrid;
struct LiquidSurfaceData;
class oxPhysLiquidSurfaceClusterShape;

// A source sample (x, z) in the neighbour and a target sample (x, z) in the grid holding the link.
struct LiquidSamplePair {
    int32_t sourceX = 0, sourceZ = 0, targetX = 0, targetZ = 0;
};

struct LiquidClusterLink {
    uint64_t key = 0;                        // the neighbour grid's key
    LiquidClusterGrid* neighbour = nullptr;  // resolved by LinkClusterGrid
    int32_t pairCount = 0;
    LiquidSamplePair* pairs = nullptr;
};

struct LiquidClusterGrid {
    LiquidSurfaceData* owner = nullptr;
    uint64_t key = 0;
    Vec4 origin{0, 0, 0, 1};  // sample (0, 0) at rest; y is the rest level
    int32_t active = 0;
    int32_t nx = 0, nz = 0;
    float hmin = 0, hmax = 0;
    float spacing = 0;
    float propagationSpeed = 0;
    float viscosity = 0;
    float damping = 0;
    int32_t linkCount = 0;
    LiquidClusterLink* links = nullptr;
    float* current = nullptr;
    float* previous = nullptr;
    float* next = nullptr;
    uint32_t* blockedMask = nullptr;
    uint32_t* forcedMask = nullptr;

    // The storage the pointers above point into.
    std::vector<LiquidClusterLink> linkStore;
    std::vector<LiquidSamplePair> pairStore;
    std::vector<float> heightStore;
    std::vector<uint32_t> maskStore;
};

// One cluster of a liquid surface: its grid and the kit objects made over it (see the controller).
struct LiquidClusterEntry {
    uint32_t state = 0;
    oxPhysLiquidSurfaceClusterShape* surfaceShape = nullptr;
    kit::Phantom* surfacePhantom = nullptr;
    kit::Phantom* triggerPhantom = nullptr;
    uint64_t key = 0;
    LiquidClusterGrid* grid = nullptr;
};

// The clusters of one liquid resource.
struct LiquidSurfaceData {
    int32_t entryCount = 0;
    LiquidClusterEntry* entries = nullptr;
    std::vector<LiquidClusterEntry> entryStore;
    std::vector<LiquidClusterGrid> gridStore;
};

constexpr uint32_t kLiquidGridTag = 0x4351494C;  // "LIQC"
constexpr uint32_t kLiquidGridHeaderSize = 96;
constexpr uint32_t kLiquidLinkSize = 32;
constexpr uint32_t kLiquidPairSize = 16;
// Samples a grid may hold (the loader refuses more).
constexpr int64_t kLiquidGridMaxSamples = 1 << 22;
// Heights within this of rest do not keep a grid moving.
constexpr float kLiquidActiveThreshold = 0.0035f;

// Checks a "LIQC" record: its header and the parts that follow it (at most `room` bytes). Answers the
// bytes of the parts, or -1 with the reason of the refusal.
int64_t CheckLiquidClusterGrid(const uint8_t* header, const uint8_t* parts, uint64_t room, std::string* why);
// Fills a grid from a record CheckLiquidClusterGrid accepted: owner cleared, links unresolved.
void ReadLiquidClusterGrid(LiquidClusterGrid& grid, const uint8_t* header, const uint8_t* parts);

uint32_t MaskWordCount(const LiquidClusterGrid& grid);
LiquidClusterGrid* FindClusterGrid(const LiquidSurfaceData& set, uint64_t key);
// Owner, neighbours and cleared heights. False (that link left without neighbour) when a link's pair
// names a source outside its neighbour.
bool LinkClusterGrid(LiquidClusterGrid& grid, LiquidSurfaceData& set);
void ResetClusterGrid(LiquidClusterGrid& grid);
bool IsBlockedSample(const LiquidClusterGrid& grid, int32_t x, int32_t z);
bool IsLinkTargetSample(const LiquidClusterGrid& grid, int32_t x, int32_t z);
// Lowers an interior, unblocked sample to `value` (never raises it), marks it forced, wakes the grid.
void DisturbSample(LiquidClusterGrid& grid, int32_t x, int32_t z, float value);
void PullLinkedBorders(LiquidClusterGrid& grid);
// One wave step into the scratch buffer; the caller then rotates the buffers (RotateBuffers).
void StepWaves(LiquidClusterGrid& grid, float stepTime, float previousStepTime);
void RotateBuffers(LiquidClusterGrid& grid);

// The three weights of a wave step: previous, centre, neighbours.
struct LiquidWaveWeights {
    float a = 0, b = 0, e = 0;
};
LiquidWaveWeights ComputeWaveWeights(const LiquidClusterGrid& grid, float stepTime, float previousStepTime);

// What the kit asks of a cluster's height field, in the grid's space (sample (0, 0) at the origin, the
// rest level at y = 0).
class oxPhysLiquidSurfaceClusterShape final : public kit::UserShapeQueries {
  public:
    explicit oxPhysLiquidSurfaceClusterShape(LiquidClusterGrid* grid);
    ~oxPhysLiquidSurfaceClusterShape() override;

    float GetHeight(int32_t x, int32_t z) const { return grid_->current[z * grid_->nx + x]; }
    // The surface under a sphere: normal and separation (centre's height above the surface less the
    // radius); outside the grid's cells (0, 1, 0) and the largest float.
    void SphereQuery(const Vec4& centre, float radius, Vec4& normal, float& distance) const;

    void GetAabb(kit::Vector4& min, kit::Vector4& max) const override;
    // A sphere swept down onto the water meets it where its separation first falls to zero; one that starts
    // in the water, or never comes down to it, meets nothing (the surface is met from above only).
    bool CastSegment(const kit::Vector4& from, const kit::Vector4& to, float radius, float best,
                     float& fraction, kit::Vector4& normal) const override;
    void CollideSpheres(const kit::Vector4* spheres, int count, float tolerance, kit::Vector4* out,
                        void* pairState) const override;

    kit::Shape* GetShape() const { return shape_; }
    LiquidClusterGrid* GetGrid() const { return grid_; }

  private:
    LiquidClusterGrid* grid_;
    kit::Shape* shape_ = nullptr;
};
