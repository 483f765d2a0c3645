/*
 * Loads, links and advances grids of water heights, and answers collision queries against them. A
 * record passes CheckLiquidClusterGrid before ReadLiquidClusterGrid copies it without further
 * checks; LinkClusterGrid then resolves neighbours by key and clears the heights. A time step
 * pulls border samples, runs StepWaves from current and previous into next, and rotates the three
 * pointers. DisturbSample writes into current and marks the sample forced, which the following
 * step honours. The cluster shape reads current directly, so its answers follow each rotation.
 */
#include "engine/physics/liquid/liquid_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

uint32_t Read32(const uint8_t* p) {
    // Assembled byte by byte as little-endian, so a record needs no alignment and the host's byte
    // order does not matter.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(Read32(p));
}
uint64_t Read64(const uint8_t* p) {
    return Read32(p) | static_cast<uint64_t>(Read32(p + 4)) << 32;
}
float ReadF32(const uint8_t* p) {
    const uint32_t bits = Read32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
uint64_t Round16(uint64_t n) {
    return (n + 15) & ~uint64_t{15};
}
uint64_t MaskWords(int64_t samples) {
    // One bit per sample with a partly used last word: 33 samples need 2 words.
    return static_cast<uint64_t>((samples + 31) / 32);
}

bool Refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

// The header's checks; false with the reason.
bool CheckHeader(const uint8_t* h, std::string* why) {
    if (Read32(h) != kLiquidGridTag) return Refuse(why, "tag is not LIQC");
    if (Read64(h + 0x08) == 0) return Refuse(why, "key is 0");
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(ReadF32(h + 0x10 + 4 * i))) return Refuse(why, "origin is not finite");
    const int32_t nx = ReadI32(h + 0x24), nz = ReadI32(h + 0x28);
    if (nx <= 0 || nz <= 0) return Refuse(why, "sample count not above 0");
    // Multiplied in 64 bits, since two large int32 counts would overflow before the limit could
    // refuse them.
    if (int64_t{nx} * nz > kLiquidGridMaxSamples) return Refuse(why, "too many samples");
    // The negated comparisons here and below also refuse NaN, which compares false.
    if (!(ReadF32(h + 0x2C) < 0)) return Refuse(why, "minimum height not below 0");
    if (!(ReadF32(h + 0x30) > 0) || !std::isfinite(ReadF32(h + 0x30)))
        return Refuse(why, "maximum height not above 0");
    if (!(ReadF32(h + 0x34) > 0) || !std::isfinite(ReadF32(h + 0x34)))
        return Refuse(why, "spacing not above 0");
    if (!(ReadF32(h + 0x38) > 0)) return Refuse(why, "propagation speed not above 0");
    if (!(ReadF32(h + 0x3C) > 0)) return Refuse(why, "viscosity not above 0");
    if (!(ReadF32(h + 0x40) >= 0)) return Refuse(why, "damping negative");
    if (ReadI32(h + 0x44) < 0) return Refuse(why, "link count negative");
    return true;
}

}  // namespace

int64_t CheckLiquidClusterGrid(const uint8_t* header, const uint8_t* parts, uint64_t room, std::string* why) {
    if (!header || !CheckHeader(header, why)) return -1;
    const int32_t nx = ReadI32(header + 0x24), nz = ReadI32(header + 0x28);
    const int32_t links = ReadI32(header + 0x44);
    const int64_t samples = int64_t{nx} * nz;
    // The links come first, then the pairs of each link in link order. Past each check used is at
    // most room, so room - used cannot wrap.
    uint64_t used = uint64_t{static_cast<uint32_t>(links)} * kLiquidLinkSize;
    if (used > room) return Refuse(why, "links run past the record"), -1;
    for (int32_t l = 0; l < links; ++l) {
        const uint8_t* link = parts + uint64_t(l) * kLiquidLinkSize;
        const int32_t pairs = ReadI32(link + 0x10);
        if (pairs <= 0) return Refuse(why, "a link has no sample pair"), -1;
        const uint8_t* pair = parts + used;
        const uint64_t size = uint64_t{static_cast<uint32_t>(pairs)} * kLiquidPairSize;
        if (size > room - used) return Refuse(why, "pairs run past the record"), -1;
        for (int32_t p = 0; p < pairs; ++p, pair += kLiquidPairSize) {
            const int32_t sx = ReadI32(pair), sz = ReadI32(pair + 4), tx = ReadI32(pair + 8),
                          tz = ReadI32(pair + 12);
            // Pulls write the target: it must lie in this grid. The source is checked against the
            // neighbour when the grids are linked.
            if (tx < 0 || tx >= nx || tz < 0 || tz >= nz || sx < 0 || sz < 0)
                return Refuse(why, "a sample pair lies outside its grid"), -1;
        }
        used += size;
    }
    // Each buffer and mask is padded separately. A 5 x 5 grid takes 3 x 112 + 2 x 16 = 368 bytes.
    const uint64_t buffers = 3 * Round16(uint64_t(samples) * 4);
    const uint64_t masks = 2 * Round16(MaskWords(samples) * 4);
    if (buffers + masks > room - used) return Refuse(why, "buffers run past the record"), -1;
    return static_cast<int64_t>(used + buffers + masks);
}

void ReadLiquidClusterGrid(LiquidClusterGrid& g, const uint8_t* h, const uint8_t* parts) {
    g = LiquidClusterGrid{};
    g.key = Read64(h + 0x08);
    g.origin = {ReadF32(h + 0x10), ReadF32(h + 0x14), ReadF32(h + 0x18), ReadF32(h + 0x1C)};
    g.active = 0;
    g.nx = ReadI32(h + 0x24);
    g.nz = ReadI32(h + 0x28);
    g.hmin = ReadF32(h + 0x2C);
    g.hmax = ReadF32(h + 0x30);
    g.spacing = ReadF32(h + 0x34);
    g.propagationSpeed = ReadF32(h + 0x38);
    g.viscosity = ReadF32(h + 0x3C);
    g.damping = ReadF32(h + 0x40);
    g.linkCount = ReadI32(h + 0x44);
    const size_t samples = size_t(g.nx) * size_t(g.nz);
    const size_t words = MaskWords(static_cast<int64_t>(samples));
    g.linkStore.resize(size_t(g.linkCount));
    // Pairs are counted first so that pairStore is sized once: the links keep raw pointers into
    // it, and a later resize could move the storage.
    size_t pairTotal = 0;
    for (int32_t l = 0; l < g.linkCount; ++l)
        pairTotal += size_t(ReadI32(parts + size_t(l) * kLiquidLinkSize + 0x10));
    g.pairStore.resize(pairTotal);
    size_t at = size_t(g.linkCount) * kLiquidLinkSize, pairAt = 0;
    for (int32_t l = 0; l < g.linkCount; ++l) {
        const uint8_t* link = parts + size_t(l) * kLiquidLinkSize;
        LiquidClusterLink& out = g.linkStore[size_t(l)];
        out.key = Read64(link);
        out.pairCount = ReadI32(link + 0x10);
        out.pairs = g.pairStore.data() + pairAt;
        for (int32_t p = 0; p < out.pairCount; ++p, at += kLiquidPairSize) {
            const uint8_t* pair = parts + at;
            out.pairs[p] = {ReadI32(pair), ReadI32(pair + 4), ReadI32(pair + 8), ReadI32(pair + 12)};
        }
        pairAt += size_t(out.pairCount);
    }
    g.links = g.linkStore.data();
    // The run-time buffers are packed without the record's padding, so at advances by the rounded
    // size while the store index does not.
    g.heightStore.resize(3 * samples);
    for (size_t b = 0; b < 3; ++b) {
        for (size_t i = 0; i < samples; ++i)
            g.heightStore[b * samples + i] = ReadF32(parts + at + 4 * i);
        at += Round16(samples * 4);
    }
    // These pointers lead into this grid's own vectors; a copied grid would still point into the
    // one it was copied from.
    g.current = g.heightStore.data();
    g.previous = g.current + samples;
    g.next = g.previous + samples;
    g.maskStore.resize(2 * words);
    for (size_t m = 0; m < 2; ++m) {
        for (size_t i = 0; i < words; ++i)
            g.maskStore[m * words + i] = Read32(parts + at + 4 * i);
        at += Round16(words * 4);
    }
    g.blockedMask = g.maskStore.data();
    g.forcedMask = g.blockedMask + words;
}

uint32_t MaskWordCount(const LiquidClusterGrid& grid) {
    return static_cast<uint32_t>(MaskWords(int64_t{grid.nx} * grid.nz));
}

LiquidClusterGrid* FindClusterGrid(const LiquidSurfaceData& set, uint64_t key) {
    for (int32_t i = 0; i < set.entryCount; ++i)
        if (set.entries[i].key == key) return set.entries[i].grid;
    return nullptr;
}

// All three buffers are cleared, because StepWaves reads two of them and leaves border and blocked
// samples of the third unwritten. The masks are not touched.
void ResetClusterGrid(LiquidClusterGrid& grid) {
    const size_t samples = size_t(grid.nx) * size_t(grid.nz);
    std::fill(grid.current, grid.current + samples, 0.0f);
    std::fill(grid.previous, grid.previous + samples, 0.0f);
    std::fill(grid.next, grid.next + samples, 0.0f);
    grid.active = 0;
}

// The set's entries must already hold their keys and grids. A key with no entry leaves a null
// neighbour and still counts as whole. The reset at the end discards the heights copied from the
// record.
bool LinkClusterGrid(LiquidClusterGrid& grid, LiquidSurfaceData& set) {
    grid.owner = &set;
    bool whole = true;
    for (int32_t l = 0; l < grid.linkCount; ++l) {
        LiquidClusterLink& link = grid.links[l];
        link.neighbour = FindClusterGrid(set, link.key);
        if (!link.neighbour) continue;
        for (int32_t p = 0; p < link.pairCount; ++p)
            if (link.pairs[p].sourceX >= link.neighbour->nx || link.pairs[p].sourceZ >= link.neighbour->nz) {
                // One bad source drops the whole link, so PullLinkedBorders can index the
                // neighbour without checks.
                link.neighbour = nullptr;
                whole = false;
                break;
            }
    }
    ResetClusterGrid(grid);
    return whole;
}

// No range check: the caller must pass a sample inside the grid.
bool IsBlockedSample(const LiquidClusterGrid& grid, int32_t x, int32_t z) {
    const uint32_t i = static_cast<uint32_t>(z * grid.nx + x);
    return (grid.blockedMask[i / 32] >> (i % 32)) & 1u;
}

bool IsLinkTargetSample(const LiquidClusterGrid& grid, int32_t x, int32_t z) {
    for (int32_t l = 0; l < grid.linkCount; ++l)
        for (int32_t p = 0; p < grid.links[l].pairCount; ++p)
            if (grid.links[l].pairs[p].targetX == x && grid.links[l].pairs[p].targetZ == z) return true;
    return false;
}

void DisturbSample(LiquidClusterGrid& grid, int32_t x, int32_t z, float value) {
    // The range test has to come before the mask lookup. Border samples are left out because
    // StepWaves does not compute them.
    if (x <= 0 || x >= grid.nx - 1 || z <= 0 || z >= grid.nz - 1 || IsBlockedSample(grid, x, z)) return;
    const uint32_t i = static_cast<uint32_t>(z * grid.nx + x);
    if (!(value < grid.current[i])) return;
    grid.current[i] = value;
    // The forced bit makes the next StepWaves carry this height over unchanged.
    grid.forcedMask[i / 32] |= 1u << (i % 32);
    grid.active = 1;
}

// Copies heights from active neighbours into this grid's current buffer. A calm neighbour is
// skipped, so its targets keep their last values. A pulled height beyond the threshold wakes this
// grid, which is how a ripple starts moving in a cluster that nothing touched.
void PullLinkedBorders(LiquidClusterGrid& grid) {
    for (int32_t l = 0; l < grid.linkCount; ++l) {
        const LiquidClusterLink& link = grid.links[l];
        const LiquidClusterGrid* n = link.neighbour;
        if (!n || !n->active) continue;
        for (int32_t p = 0; p < link.pairCount; ++p) {
            const LiquidSamplePair& pair = link.pairs[p];
            const float v = n->current[pair.sourceZ * n->nx + pair.sourceX];
            grid.current[pair.targetZ * grid.nx + pair.targetX] = v;
            if (std::fabs(v) > kLiquidActiveThreshold) grid.active = 1;
        }
    }
}

// The first two weights use the previous step's time, the neighbour weight the new one. With speed
// 1, spacing 1, viscosity 0 and both times 0.5, a = -1, b = 1 and e = 0.25, so an evenly raised
// surface keeps its height: -h + h + 4 x 0.25 h = h. The limits bound b and e when speed or time
// is large for the spacing.
LiquidWaveWeights ComputeWaveWeights(const LiquidClusterGrid& grid, float t, float tp) {
    const float c = grid.propagationSpeed, mu = grid.viscosity, d = grid.spacing;
    LiquidWaveWeights w;
    w.a = (mu * tp - 2) / (mu * tp + 2);
    w.b = std::clamp((4 - 8 * c * c * tp * tp / (d * d)) / (mu * tp + 2), -2.0f, 2.0f);
    w.e = std::min((2 * c * c * t * t / (d * d)) / (mu * t + 2), 0.25f);
    return w;
}

// Fills the interior samples of next; the one-sample border is left alone. The grid goes inactive
// when no computed height exceeds the threshold. The three buffers must not overlap, as __restrict
// promises the compiler.
void StepWaves(LiquidClusterGrid& grid, float t, float tp) {
    const LiquidWaveWeights w = ComputeWaveWeights(grid, t, tp);
    const double keep = 1.0 - double(grid.damping);
    const double a = w.a, b = w.b, e = w.e;
    const int32_t nx = grid.nx;
    const float* __restrict cur = grid.current;
    const float* __restrict prev = grid.previous;
    float* __restrict next = grid.next;
    const uint32_t* blocked = grid.blockedMask;
    uint32_t* forced = grid.forcedMask;
    // Called for interior samples, so the samples left, right and one row up or down exist. The
    // sum is kept in double and rounded once on return.
    auto stencil = [&](uint32_t i) {
        double sum = a * prev[i];
        sum += b * cur[i];
        sum += e * cur[i - 1];
        sum += e * cur[i + 1];
        sum += e * cur[i - static_cast<uint32_t>(nx)];
        sum += e * cur[i + static_cast<uint32_t>(nx)];
        return static_cast<float>(keep * sum);
    };
    bool moving = false;
    float peak = 0;
    for (int32_t z = 1; z < grid.nz - 1; ++z) {
        const uint32_t row = static_cast<uint32_t>(z * nx);
        // A row goes by mask words: a stretch whose words mark nothing blocked or forced is one plain loop.
        for (int32_t x = 1; x < nx - 1;) {
            const uint32_t first = row + static_cast<uint32_t>(x);
            const uint32_t word = first / 32;
            // Ends the stretch at the next mask word or the last interior sample. With nx = 100,
            // row 1 starts at index 101 in word 3; 101 % 32 = 5, so the stretch holds 27 samples,
            // up to index 127.
            const int32_t end = std::min(nx - 1, x + static_cast<int32_t>(32 - first % 32));
            if ((blocked[word] | forced[word]) == 0) {
                for (uint32_t i = first; i < row + static_cast<uint32_t>(end); ++i) {
                    const float v = stencil(i);
                    next[i] = v;
                    peak = std::max(peak, std::fabs(v));
                }
            } else {
                for (uint32_t i = first; i < row + static_cast<uint32_t>(end); ++i) {
                    const uint32_t bit = 1u << (i % 32);
                    // next is not written here, so a blocked sample keeps what that buffer held: 0
                    // since the last reset, unless a link targets it.
                    if (blocked[word] & bit) continue;
                    if (forced[word] & bit) {
                        // Held for this one step; clearing the bit lets the following step compute
                        // it.
                        next[i] = cur[i];
                        forced[word] &= ~bit;
                        continue;
                    }
                    const float v = stencil(i);
                    next[i] = v;
                    if (std::fabs(v) > kLiquidActiveThreshold) moving = true;
                }
            }
            x = end;
        }
    }
    if (!moving && !(peak > kLiquidActiveThreshold)) grid.active = 0;
}

// Moves pointers, not samples. The new current buffer has border samples that StepWaves did not
// write, so linked borders need pulling again afterwards.
void RotateBuffers(LiquidClusterGrid& grid) {
    float* oldPrevious = grid.previous;
    grid.previous = grid.current;
    grid.current = grid.next;
    grid.next = oldPrevious;
}

// ---- Cluster shape

oxPhysLiquidSurfaceClusterShape::oxPhysLiquidSurfaceClusterShape(LiquidClusterGrid* grid) : grid_(grid) {
    // The kit shape is made over this object, which must therefore stay at its address while the
    // shape is in use. The grid is borrowed, not owned.
    shape_ = kit::CreateUserShape(this);
}

oxPhysLiquidSurfaceClusterShape::~oxPhysLiquidSurfaceClusterShape() {
    if (shape_) shape_->RemoveReference();
}

void oxPhysLiquidSurfaceClusterShape::GetAabb(kit::Vector4& min, kit::Vector4& max) const {
    min = {0, grid_->hmin, 0, 1};
    max = {float(grid_->nx - 1) * grid_->spacing, grid_->hmax, float(grid_->nz - 1) * grid_->spacing, 1};
}

bool oxPhysLiquidSurfaceClusterShape::CastSegment(const kit::Vector4& from, const kit::Vector4& to,
                                                  float radius, float best, float& fraction,
                                                  kit::Vector4& normal) const {
    if (!grid_ || !grid_->current || grid_->nx < 2 || grid_->nz < 2 || !(grid_->spacing > 0)) return false;
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz) || !std::isfinite(radius))
        return false;
    auto separation = [&](float t, Vec4& n) {
        float d = 0;
        SphereQuery({from.x + dx * t, from.y + dy * t, from.z + dz * t, 1}, radius, n, d);
        return d;
    };
    // The heights are linear within a cell: steps of half a cell find the first crossing, which halving
    // then narrows down. The step count is bounded by the grid's size, so a long segment costs no more.
    const float across = std::sqrt(dx * dx + dz * dz) / (0.5f * grid_->spacing);
    // A sweep 3 units across with spacing 0.5 gives 3 / 0.25 = 12 steps; a vertical one gives 0,
    // raised to 1.
    const int steps =
        static_cast<int>(std::clamp(std::ceil(across), 1.0f, float(2 * (grid_->nx + grid_->nz))));
    Vec4 n;
    float lo = 0, dLo = separation(0, n);
    if (!(dLo > 0)) return false;
    const float limit = std::min(best, 1.0f);
    for (int i = 1; i <= steps; ++i) {
        const float hi = float(i) / float(steps);
        const float dHi = separation(hi, n);
        if (dHi > 0 || dLo == FLT_MAX || dHi == FLT_MAX) {
            if (hi >= limit) return false;
            lo = hi;
            dLo = dHi;
            continue;
        }
        float a = lo, b = hi;
        // b takes the midpoints at or under the surface, so the answer lies on the touching side.
        // 24 halvings shrink the bracket about 16 million times.
        for (int k = 0; k < 24; ++k) {
            const float m = 0.5f * (a + b);
            (separation(m, n) > 0 ? a : b) = m;
        }
        // hi may lie past limit while the crossing lies before it, so the refined value is tested
        // here.
        if (!(b < limit)) return false;
        separation(b, n);
        fraction = b;
        normal = {n.x, n.y, n.z, 0};
        return true;
    }
    return false;
}

void oxPhysLiquidSurfaceClusterShape::SphereQuery(const Vec4& centre, float radius, Vec4& normal,
                                                  float& distance) const {
    const float d = grid_->spacing;
    const float fx = centre.x / d, fz = centre.z / d;
    const float cellX = std::floor(fx), cellZ = std::floor(fz);
    normal = {0, 1, 0, 0};
    distance = FLT_MAX;
    // Tested as floats before the casts, so a far or NaN position does not reach the integer
    // conversion.
    if (!(cellX >= 0 && cellX < float(grid_->nx - 1) && cellZ >= 0 && cellZ < float(grid_->nz - 1))) return;
    const int32_t ix = static_cast<int32_t>(cellX), iz = static_cast<int32_t>(cellZ);
    const float u = fx - cellX, v = fz - cellZ;
    const float h10 = GetHeight(ix + 1, iz), h01 = GetHeight(ix, iz + 1);
    float height, slopeX, slopeZ;
    // The cell's two triangles meet along the diagonal from (ix + 1, iz) to (ix, iz + 1).
    if (u + v <= 1) {
        const float h00 = GetHeight(ix, iz);
        slopeX = h10 - h00;
        slopeZ = h01 - h00;
        // Corner heights h00 = 0, h10 = 0.2 and h01 = 0.1 with u = 0.25 and v = 0.5 give 0 + 0.05
        // + 0.05 = 0.1.
        height = h00 + u * slopeX + v * slopeZ;
    } else {
        const float h11 = GetHeight(ix + 1, iz + 1);
        slopeX = h11 - h01;
        slopeZ = h11 - h10;
        // Measured back from the far corner; on the diagonal both formulas give the same height.
        height = h11 - (1 - u) * slopeX - (1 - v) * slopeZ;
    }
    const float nx = -slopeX / d, nz = -slopeZ / d;
    const float len = std::sqrt(nx * nx + 1 + nz * nz);
    normal = {nx / len, 1 / len, nz / len, 0};
    // The vertical gap, not the perpendicular distance to the sloping triangle.
    distance = centre.y - height - radius;
}

// Writes one result per sphere, near or not: w brings the radius in and takes the separation out,
// FLT_MAX for a centre outside the cells.
void oxPhysLiquidSurfaceClusterShape::CollideSpheres(const kit::Vector4* spheres, int count, float,
                                                     kit::Vector4* out, void*) const {
    for (int i = 0; i < count; ++i) {
        Vec4 n;
        float dist;
        SphereQuery({spheres[i].x, spheres[i].y, spheres[i].z, 1}, spheres[i].w, n, dist);
        out[i] = {n.x, n.y, n.z, dist};
    }
}
