/*
 * Simulates cloth as a staggered grid of particles, one for each bone named CLOTH_i_j that the
 * skeleton has. CClothSim::BuildGrid makes and links the particles, then StartParticles takes rest
 * lengths, weights and radii from the current pose. For a step, BeginStep saves the old state,
 * MoveTo turns the root's motion into forces on the held particles, and StepClothSolver
 * integrates, collides and relaxes the grid. The solver works on the particle array CClothSim
 * owns. A particle's level, its link distance from a held one, decides throughout how much of a
 * correction it takes.
 */
#include "game/characters/body/cloth/cloth_sim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

// ---- Random numbers and the fast inverse square root

uint32_t& ClothSharedSeed() {
    // One state serves all callers of ClothRandom. It starts at 0, so the sequence is the same in
    // every run until SeedClothRandom changes it.
    static uint32_t seed = 0;
    return seed;
}

void SeedClothRandom(uint32_t seed) {
    ClothSharedSeed() = seed;
}

// A linear congruential step: unsigned wrap-around is the modulus, and the new seed divided by
// 2^32 is the result. From seed 0 the first call stores 0x7FED (32749) and returns about
// 0.0000076. Rounding to float can lift the largest seeds to exactly 1.0, so the range includes
// both ends.
float ClothRandomNext(uint32_t& seed) {
    seed = seed * 0x3FFFFFDDu + 0x7FEDu;
    return static_cast<float>(static_cast<double>(seed) * (1.0 / 4294967296.0));
}

float ClothRandom(float a, float b) {
    return a + ClothRandomNext(ClothSharedSeed()) * (b - a);
}

// Halving the exponent through the bit pattern gives a rough first guess, and the two Newton steps
// bring it within about five parts in a million. Zero gives a huge finite number instead of
// infinity, so callers check for a positive argument first.
float ClothInvSqrt(float x) {
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1));
    const float half = 0.5f * x;
    y = y * (1.5f - half * y * y);
    y = y * (1.5f - half * y * y);
    return y;
}

// ---- Parameters

namespace {

// The rows of kPresets fill these fields by position. Moving or inserting a field here silently
// shifts the values of every row unless the table changes with it.
struct PresetRow {
    float damping, air, planifier, smoother;
    int32_t iterations;
    float rih, riv, reh, rev, ch, cv, sh, sv, clampSpeed, clampPercent;
};

// The row index is the preset id. Rows 6 and 7 hold the same values, so those two ids differ only
// in the presetId they report.
constexpr PresetRow kPresets[kClothPresetCount] = {
    {0.1f, 0.1f, 0, 0.1f, 2, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0.1f},
    {0.05f, 0.1f, 0, 1, 2, 1, 1, 1, 0, 0, 0, 0, 0, 6, 0},
    {0, 0.05f, 0, 0, 1, 0.9f, 0.9f, 0, 0, 0.9f, 0.9f, 0, 0, 6, 0},
    {0.05f, 0.02f, 0, 0.05f, 2, 0.4f, 0.4f, 0.4f, 0.4f, 0.95f, 0.95f, 0, 0, 6, 0},
    {0, 0.02f, 0, 0, 2, 0.3f, 0.3f, 0.3f, 0.3f, 0.6f, 0.6f, 0, 0, 6, 0},
    {0.1f, 0.1f, 0.1f, 0.6f, 3, 0.02f, 0.98f, 0.98f, 0.1f, 0.98f, 0.02f, 0.02f, 0.02f, 6, 0.1f},
    {0.2f, 0.1f, 0.1f, 0.5f, 3, 0.01f, 0.99f, 0.99f, 0.01f, 0.99f, 0.01f, 0.01f, 0.01f, 6, 0.1f},
    {0.2f, 0.1f, 0.1f, 0.5f, 3, 0.01f, 0.99f, 0.99f, 0.01f, 0.99f, 0.01f, 0.01f, 0.01f, 6, 0.1f},
};

}  // namespace

// An id outside the table returns the default-constructed parameters, without a log line and
// without a presetId of its own.
CClothParams ClothPreset(int32_t id) {
    CClothParams p;
    if (id < 0 || id >= kClothPresetCount) return p;
    const PresetRow& r = kPresets[id];
    p.presetId = id;
    p.damping = r.damping;
    p.airIntake = r.air;
    p.planifier = r.planifier;
    p.velocitySmoother = r.smoother;
    p.iterations = r.iterations;
    p.rigidInternHoriz = r.rih;
    p.rigidInternVerti = r.riv;
    p.rigidExternHoriz = r.reh;
    p.rigidExternVerti = r.rev;
    p.compressHoriz = r.ch;
    p.compressVerti = r.cv;
    p.stretchHoriz = r.sh;
    p.stretchVerti = r.sv;
    p.clampSpeed = r.clampSpeed;
    p.clampPercent = r.clampPercent;
    return p;
}

// The "if" value picks the source: 0 to 7 takes a table row, a larger one logs an error and falls
// back to the defaults, and a negative one such as -1 reads each value from the "then" child. The
// fallback for "if" is 0, which means the first preset and not custom values.
CClothParams ReadClothParams(const oxXMBNode& config, const char* who) {
    const int32_t id = XmbReadInt(config, "if", 0);
    if (id >= kClothPresetCount) {
        // The table has eight rows: a larger index names none.
        ObjectLog().Error("Cloth %s: \"Config\" %d names no preset (0 to 7): the default values are used\n",
                          who, id);
        return CClothParams{};
    }
    if (id >= 0) return ClothPreset(id);
    // Only negative ids get here. presetId is left at its default, since the values belong to no
    // row.
    const oxXMBNode then = config.GetChildByName("then");
    CClothParams p;
    p.damping = XmbReadFloat(then, "Damping", 0.1f);
    p.airIntake = XmbReadFloat(then, "Air_Intake", 0.1f);
    p.planifier = XmbReadFloat(then, "Planifier", 0.1f);
    p.velocitySmoother = XmbReadFloat(then, "Velocity_Smoother", 0.1f);
    p.iterations = XmbReadInt(then, "Nb_Iterations", 3);
    p.rigidInternHoriz = XmbReadFloat(then, "Rigid_Intern_Horiz", 0.02f);
    p.rigidInternVerti = XmbReadFloat(then, "Rigid_Intern_Verti", 0.02f);
    p.rigidExternHoriz = XmbReadFloat(then, "Rigid_Extern_Horiz", 0.02f);
    p.rigidExternVerti = XmbReadFloat(then, "Rigid_Extern_Verti", 0.02f);
    p.compressHoriz = XmbReadFloat(then, "Compress_Horiz", 0.02f);
    p.compressVerti = XmbReadFloat(then, "Compress_Verti", 0.02f);
    p.stretchHoriz = XmbReadFloat(then, "Stretch_Horiz", 0.02f);
    p.stretchVerti = XmbReadFloat(then, "Stretch_Verti", 0.02f);
    p.clampSpeed = XmbReadFloat(then, "Clamp_Speed", 6.0f);
    p.clampPercent = XmbReadFloat(then, "Clamp_Percent", 0.1f);
    return p;
}

// ---- Vector helpers (four components unless named XYZ)

namespace {

inline Vec4 Add(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vec4 Sub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vec4 Mul(const Vec4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline float Dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float Dot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The caller supplies w because Add and Dot work on all four components; a stray w would otherwise
// leak into lengths and sums.
inline Vec4 Cross(const Vec4& a, const Vec4& b, float w) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, w};
}
// Row vector times matrix: r[3] is the translation and counts only as far as v.w does, so points
// need a w of 1 and directions a w of 0.
inline Vec4 Transform(const Vec4& v, const Mat44& m) {
    return Add(Add(Mul(m.r[0], v.x), Mul(m.r[1], v.y)), Add(Mul(m.r[2], v.z), Mul(m.r[3], v.w)));
}
// Level 0 belongs to the held particles, which follow the root and ignore gravity, collisions and
// relaxation. Flood gives every other particle a level of at least 1.
inline bool Free(const CClothParticle& p) {
    return p.level != 0.0f;
}

}  // namespace

// Makes the matrix affine, so that inverting it cannot pick up projective terms from a w column
// that holds something else.
Mat44 ClothForceLastColumn(Mat44 m) {
    m.r[0].w = m.r[1].w = m.r[2].w = 0.0f;
    m.r[3].w = 1.0f;
    return m;
}

// Parameters are tuned for 60 steps a second, and k rescales them to the real rate: 1 at 60, 2 at
// 30, 0.5 at 120. The caller must pass a rate above 0. The caps at 1 keep a low rate from
// correcting more than the whole error in one step.
CClothFactors ComputeClothFactors(const CClothParams& p, float rate) {
    CClothFactors f{};
    f.dt = 1.0f / rate;
    f.k = 60.0f * f.dt;
    const float k = f.k;
    f.damping = p.damping * k;
    f.air = std::min(p.airIntake * k, 1.0f) * 0.1f;
    f.flatten = std::min(p.planifier * k, 1.0f) / 12.0f;
    f.forceSmoothing = std::min(k, 1.0f) / 6.0f;
    f.velocitySmoothing = std::min(p.velocitySmoother * k, 1.0f) / 6.0f;
    // Tolerances are indexed by neighbour pair: pairs 0 and 1 (slots 0-2 and 1-3) span the first
    // index, pair 2 (slots 2-4) spans two rows of the second. A rigidity of 1 at 60 steps a second
    // gives a tolerance of 0, so the slightest error is corrected. A rigidity of 0 gives 1, and on
    // the stretch side that never acts, because rest / length - 1 cannot fall below -1.
    f.compressTolerance[0] = f.compressTolerance[1] = std::max(1.0f - p.rigidInternHoriz * k, 0.0f);
    f.compressTolerance[2] = std::max(1.0f - p.rigidInternVerti * k, 0.0f);
    f.stretchTolerance[0] = f.stretchTolerance[1] = std::max(1.0f - p.rigidExternHoriz * k, 0.0f);
    f.stretchTolerance[2] = std::max(1.0f - p.rigidExternVerti * k, 0.0f);
    // These factors are indexed by link and not by pair: link 0 runs along the first index, links
    // 1 and 2 towards the next row. The parameter states how much the cloth gives way, so 0.02 at
    // 60 steps a second corrects 0.98 of the error.
    f.stretchFactor[0] = std::min((1.0f - p.stretchHoriz) * k, 1.0f);
    f.stretchFactor[1] = f.stretchFactor[2] = std::min((1.0f - p.stretchVerti) * k, 1.0f);
    f.compressFactor[0] = std::min((1.0f - p.compressHoriz) * k, 1.0f);
    f.compressFactor[1] = f.compressFactor[2] = std::min((1.0f - p.compressVerti) * k, 1.0f);
    return f;
}

// The axes come from central differences: a runs along the second index (slots 1 and 2 against 4
// and 5), b along the first (slot 0 against 3). An absent neighbour adds nothing, so the border
// uses one-sided differences. Row 2 becomes the cloth normal that drag, flattening and collisions
// read. Row 3 is set before the early returns, so the origin follows the particle even when the
// axes cannot.
void ComputeClothFrame(CClothParticle& p) {
    const CClothParticle* all = p.particles;
    const int32_t* nb = p.neighbours;
    Vec4 a = {};
    for (int32_t k : {1, 2})
        if (nb[k] >= 0) a = Add(a, Sub(all[nb[k]].position, p.position));
    for (int32_t k : {4, 5})
        if (nb[k] >= 0) a = Sub(a, Sub(all[nb[k]].position, p.position));
    Vec4 b = {};
    if (nb[0] >= 0) b = Sub(all[nb[0]].position, p.position);
    if (nb[3] >= 0) b = Sub(b, Sub(all[nb[3]].position, p.position));
    p.frame.r[3] = p.position;
    // Without a first-index direction, or with one parallel to the second-index sum, the frame has no
    // direction: the particle keeps its previous axes.
    const float lb = std::sqrt(Dot(b, b));
    // Written as a negated comparison so that a NaN length returns here too.
    if (!(lb > 0.0f)) return;
    b = Mul(b, 1.0f / lb);
    Vec4 c = Cross(b, a, b.w);
    const float lc = std::sqrt(Dot(c, c));
    if (!(lc > 0.0f)) return;
    c = Mul(c, 1.0f / lc);
    p.frame.r[0] = b;
    p.frame.r[1] = Cross(c, b, c.w);
    p.frame.r[2] = c;
}

namespace {

// The closest point of a capsule's axis (ends shifted by -e) to x.
Vec4 ClosestAxisPoint(const CClothVolume& v, const Vec4& e, const Vec4& x) {
    const Vec4 a = Sub(v.worldA, e);
    // The direction has unit length, so the dot product is a distance along the axis. The clamp
    // holds it between the two end caps.
    const float t = std::clamp(Dot(v.direction, Sub(x, a)), 0.0f, v.length);
    return Add(a, Mul(v.direction, t));
}

// Treats consecutive capsules as one continuous body. q starts on the first capsule; each next
// capsule offers its own closest point, and the segment between the two bridges the gap, so cloth
// cannot slip in between neighbouring volumes. The range must not be empty, since volumes[begin]
// is read at once.
void ChainTest(CClothParticle& p, const CClothVolume* volumes, int32_t begin, int32_t end) {
    const Vec4& x = p.position;
    Vec4 q = ClosestAxisPoint(volumes[begin], p.tangentOffset, x);
    float r = volumes[begin].radius;
    for (int32_t i = begin + 1; i < end; ++i) {
        const CClothVolume& v = volumes[i];
        const Vec4 q2 = ClosestAxisPoint(v, p.tangentOffset, x);
        const Vec4 seg = Sub(q2, q);
        const float l = std::sqrt(Dot(seg, seg));
        if (l > 0.0f) {
            const Vec4 u = Mul(seg, 1.0f / l);
            const float t = std::clamp(Dot(u, Sub(x, q)), 0.0f, l);
            // Stopping short of the far end means the particle is nearest to this bridge or to the
            // capsule before it, and later capsules are not looked at. The radius is blended along
            // the bridge: with radii 1 and 2, a length of 4 and t of 1 it is (3 * 1 + 1 * 2) / 4 =
            // 1.25.
            if (t < l) {
                q = Add(q, Mul(u, t));
                r = ((l - t) * r + t * v.radius) / l;
                break;
            }
        }
        q = q2;
        r = v.radius;
    }
    const Vec4 d = Sub(x, q);
    const float d2 = Dot3(d, d);
    // At the contact point itself the push has no direction: the particle is left where it is.
    if (!(d2 > 0.0f)) return;
    const float inv = ClothInvSqrt(d2);
    const Vec4 unit = {d.x * inv, d.y * inv, d.z * inv, 0.0f};
    // The particle's own radius counts by how edge-on the cloth meets the volume. With the normal
    // along the push it adds nothing and the reach is r; with the normal across the push it adds
    // in full.
    const float reach = (1.0f - std::fabs(Dot3(p.frame.r[2], unit))) * p.radius + r;
    if (d2 < reach * reach)
        p.position = {q.x + unit.x * reach, q.y + unit.y * reach, q.z + unit.z * reach, q.w};
}

}  // namespace

// filterEnd holds running ends: with {3, 5}, filter 1 covers volumes 3 and 4. Filters run from
// last to first and each sees the position the previous one left, so filter 0 has the final say.
// CollideWithBounds must keep the same order and skip rules to give the same result. Bit i of the
// mask enables filter i, so kMaxFilters may not exceed the mask's 32 bits.
void CollideClothParticle(CClothParticle& p, const CClothVolumeList& list, uint32_t mask) {
    for (int32_t i = std::min(list.filterCount, CClothVolumeList::kMaxFilters) - 1; i >= 0; --i) {
        if (!(mask & (1u << i))) continue;
        const int32_t begin = i > 0 ? list.filterEnd[i - 1] : 0;
        const int32_t end = std::min(list.filterEnd[i], list.count);
        if (begin < 0 || begin >= end) continue;
        ChainTest(p, list.volumes, begin, end);
    }
}

namespace {

// A box around every point a filter's chain test can push from (the capsule axes, ends included) and the
// largest radius magnitude of its capsules: a particle farther from the box than any reach it could have
// is never moved by the filter, so its test is skipped (the result is the same to the bit).
struct FilterBounds {
    float lo[3], hi[3];
    float radius;
    float scale;  // the largest coordinate magnitude of the box, for the rounding margin
    bool usable;  // false when an end or a radius is not finite: the filter is always tested
};

struct ListBounds {
    FilterBounds filters[CClothVolumeList::kMaxFilters];
    FilterBounds all;  // the union of the filters' boxes, for the particles that miss every one
};

// Runs once per collision phase, before any particle is tested. The bridge points of ChainTest lie
// between axis points, so a box around the axis ends contains them as well.
void ComputeListBounds(const CClothVolumeList& list, ListBounds& out) {
    const int32_t filters = std::min(list.filterCount, CClothVolumeList::kMaxFilters);
    for (int32_t i = 0; i < filters; ++i) {
        const int32_t begin = i > 0 ? list.filterEnd[i - 1] : 0;
        const int32_t end = std::min(list.filterEnd[i], list.count);
        FilterBounds& b = out.filters[i];
        b.lo[0] = b.lo[1] = b.lo[2] = INFINITY;
        b.hi[0] = b.hi[1] = b.hi[2] = -INFINITY;
        b.radius = 0.0f;
        b.scale = 0.0f;
        // Without capsules the box stays unread: the filter is left to the test itself.
        b.usable = list.volumes != nullptr;
        for (int32_t v = std::max(begin, 0); b.usable && v < end; ++v) {
            const CClothVolume& c = list.volumes[v];
            const float a[3] = {c.worldA.x, c.worldA.y, c.worldA.z};
            const float d[3] = {c.direction.x, c.direction.y, c.direction.z};
            for (int32_t k = 0; k < 3; ++k) {
                // The far end is built from direction and length, as ClosestAxisPoint does, and
                // not from worldB, so the box matches the axis that is really tested.
                const float e = a[k] + d[k] * c.length;
                b.usable = b.usable && std::isfinite(a[k]) && std::isfinite(e);
                b.lo[k] = std::min({b.lo[k], a[k], e});
                b.hi[k] = std::max({b.hi[k], a[k], e});
            }
            b.usable = b.usable && std::isfinite(c.radius);
            b.radius = std::max(b.radius, std::fabs(c.radius));
        }
        for (int32_t k = 0; k < 3; ++k)
            b.scale = std::max({b.scale, std::fabs(b.lo[k]), std::fabs(b.hi[k])});
    }
    // If no filter can be tested, the union stays inside out, its gap to a finite particle is
    // infinite, and CollideWithBounds returns at once. One unusable filter makes the union
    // unusable too, which leaves the decision to the filter boxes.
    FilterBounds& all = out.all;
    all = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, 0.0f, 0.0f, true};
    for (int32_t i = 0; i < filters; ++i) {
        const int32_t begin = i > 0 ? list.filterEnd[i - 1] : 0;
        if (begin < 0 || begin >= std::min(list.filterEnd[i], list.count)) continue;  // never tested
        const FilterBounds& b = out.filters[i];
        for (int32_t k = 0; k < 3; ++k) {
            all.lo[k] = std::min(all.lo[k], b.lo[k]);
            all.hi[k] = std::max(all.hi[k], b.hi[k]);
        }
        all.radius = std::max(all.radius, b.radius);
        all.scale = std::max(all.scale, b.scale);
        all.usable = all.usable && b.usable;
    }
}

// The particle shifted by its tangential offset (the chain's points are the axes shifted by -e: the
// particle is shifted by +e instead) and the largest magnitude of the numbers that made it.
struct ShiftedParticle {
    float y[3];
    float scale;
};

ShiftedParticle Shift(const CClothParticle& p) {
    const Vec4& x = p.position;
    const Vec4& e = p.tangentOffset;
    ShiftedParticle s = {{x.x + e.x, x.y + e.y, x.z + e.z}, 0.0f};
    s.scale = std::max({std::fabs(s.y[0]), std::fabs(s.y[1]), std::fabs(s.y[2]), std::fabs(e.x),
                        std::fabs(e.y), std::fabs(e.z)});
    return s;
}

// True only when the filter surely leaves the particle where it is. A NaN coordinate gives no gap and a NaN
// or infinite reach or scale no bound: both test the filter.
bool FilterMisses(const FilterBounds& b, const ShiftedParticle& s, float particleRadius) {
    if (!b.usable) return false;
    float gap2 = 0.0f;
    for (int32_t k = 0; k < 3; ++k) {
        // The distance outside the box on this axis, 0 when inside. For a box from 0 to 2 and a
        // coordinate of 3.5 it is 1.5, which adds 2.25 to the squared gap; a bound of 1.2 (1.44
        // squared) would then skip the filter.
        const float below = b.lo[k] - s.y[k], above = s.y[k] - b.hi[k];
        const float g = below > 0.0f ? below : (above > 0.0f ? above : 0.0f);
        gap2 += g * g;
    }
    // The reach is at most |radius of the particle| + the largest |radius| of the chain; the margin covers
    // the rounding of both computations with room to spare.
    const float bound = (particleRadius + b.radius) * 1.001f + std::max(b.scale, s.scale) * 1e-5f + 1e-20f;
    return gap2 > bound * bound;
}

void CollideWithBounds(CClothParticle& p, const CClothVolumeList& list, const ListBounds& bounds,
                       uint32_t mask) {
    // The push reaches (1 - |frame z . unit|) |radius| beyond the capsule: at most |radius| for a unit
    // frame axis, and at most |radius| times the axis' taxicab length otherwise.
    const Vec4& z = p.frame.r[2];
    const float radius =
        std::fabs(p.radius) * std::max(1.0f, std::fabs(z.x) + std::fabs(z.y) + std::fabs(z.z));
    ShiftedParticle shifted = Shift(p);
    // The union ignores the mask. It can only be larger than the boxes of the enabled filters, so
    // a miss here is a miss for each of them.
    if (FilterMisses(bounds.all, shifted, radius)) return;
    for (int32_t i = std::min(list.filterCount, CClothVolumeList::kMaxFilters) - 1; i >= 0; --i) {
        if (!(mask & (1u << i))) continue;
        const int32_t begin = i > 0 ? list.filterEnd[i - 1] : 0;
        const int32_t end = std::min(list.filterEnd[i], list.count);
        if (begin < 0 || begin >= end) continue;
        if (FilterMisses(bounds.filters[i], shifted, radius)) continue;
        ChainTest(p, list.volumes, begin, end);
        shifted = Shift(p);  // the test may have moved it
    }
}

// All offsets are computed before any particle is pushed out, so they do not depend on the order
// of the particles. List B is handled before list A, which gives A the last word where both touch
// a particle.
void TangentsAndCollisions(CClothSolver& s) {
    CClothParticle* ps = s.particles;
    for (int32_t i = 0; i < s.count; ++i) {
        CClothParticle& p = ps[i];
        if (!Free(p)) continue;
        Vec4 e = {};
        int32_t m = 0;
        for (int32_t n : p.neighbours)
            if (n >= 0 && Free(ps[n])) {
                e = Add(e, Sub(ps[n].position, p.position));
                ++m;
            }
        const Vec4& normal = p.frame.r[2];
        // Removing the part along the normal keeps the offset in the plane of the cloth, pointing
        // to where the free neighbours lie. The extra 3 in the divisor damps it (six neighbours
        // give 1/9) and prevents a division by zero when there are none.
        p.tangentOffset = Mul(Sub(e, Mul(normal, Dot(normal, e))), 1.0f / static_cast<float>(m + 3));
    }
    // The capsules stay put during the step.
    ListBounds boundsA, boundsB;
    if (s.volumesB) ComputeListBounds(*s.volumesB, boundsB);
    if (s.volumesA) ComputeListBounds(*s.volumesA, boundsA);
    for (int32_t i = 0; i < s.count; ++i) {
        CClothParticle& p = ps[i];
        if (!Free(p)) continue;
        if (s.volumesB) CollideWithBounds(p, *s.volumesB, boundsB, p.maskB);
        if (s.volumesA) CollideWithBounds(p, *s.volumesA, boundsA, p.maskA);
    }
}

// Corrections are gathered from unmoved positions and applied together, so particle order does not
// bias the result. Held particles can be skipped: their level of 0 has already scaled each share
// they were given to nothing.
void ApplyCorrections(CClothSolver& s) {
    for (int32_t i = 0; i < s.count; ++i) {
        CClothParticle& p = s.particles[i];
        if (!Free(p)) continue;
        p.position = Add(p.position, p.correction);
        p.correction = {};
    }
}

// The distance correction factor (rest / |d| - 1), false when the two points meet.
bool Stretch(const Vec4& d, float rest, float& s) {
    const float d2 = Dot(d, d);
    if (!(d2 > 0.0f)) return false;
    // Positive means too close, negative too far apart. With a rest length of 1, a distance of 2
    // gives -0.5 and a distance of 0.5 gives 1. Multiplying the difference vector by this value
    // closes the whole gap.
    s = rest * ClothInvSqrt(d2) - 1.0f;
    return true;
}

// One full pass over the grid. The correction field is scratch space for forces, then velocities,
// then positions, so each phase must apply and clear it before the next one reads it. The order of
// the phases matters: the normals used here date from the end of the previous pass or from the
// start.
void OnePass(CClothSolver& s, const CClothFactors& f) {
    CClothParticle* ps = s.particles;
    const int32_t count = s.count;
    // 1. Gravity.
    for (int32_t i = 0; i < count; ++i)
        if (Free(ps[i])) {
            // Gravity goes into the force as an acceleration; there is no mass. Held particles get
            // none, as their force is the one MoveTo gave them.
            ps[i].correction = {};
            ps[i].force = Add(ps[i].force, s.gravity);
        }
    // 2. Force smoothing.
    for (int32_t i = 0; i < count; ++i) {
        CClothParticle& p = ps[i];
        if (!Free(p)) continue;
        // The neighbour's weight grows with this particle's level: 0.5 between equals, 1 towards a
        // held neighbour. That is how the acceleration of the held particles spreads into the
        // cloth. The divisor is above 0 because this particle is free. The changes are only
        // applied in the next loop, so everyone reads the old forces.
        for (int32_t n : p.neighbours)
            if (n >= 0)
                p.correction =
                    Add(p.correction, Mul(Sub(ps[n].force, p.force), p.level / (ps[n].level + p.level)));
    }
    for (int32_t i = 0; i < count; ++i)
        if (Free(ps[i])) {
            ps[i].force = Add(ps[i].force, Mul(ps[i].correction, f.forceSmoothing));
            ps[i].correction = {};
        }
    for (int32_t i = 0; i < count; ++i)
        ps[i].force.w = 0.0f;
    // 3. Forces, damping, wind, air drag, flattening.
    const float flatten = f.flatten;
    for (int32_t i = 0; i < count; ++i) {
        CClothParticle& p = ps[i];
        // Held particles are integrated too, which is how they reach their target; everything
        // below this applies to free ones only.
        p.velocity = Add(p.velocity, Mul(p.force, f.dt));
        if (!Free(p)) continue;
        // Slow motion is damped most. With a factor of 0.1 a particle nearly at rest keeps 0.9 of
        // its velocity, one moving at 3 units a second keeps 0.99.
        p.velocity = Mul(p.velocity, 1.0f - f.damping / (Dot(p.velocity, p.velocity) + 1.0f));
        // Six draws are taken for each free particle even without wind, from the solver's own
        // seed. Averaging two draws per axis makes gusts near the middle of the range more likely
        // than extremes.
        float samples[6];
        for (float& r : samples)
            r = ClothRandomNext(s.seed);
        // Draws in the order z, y, x, z, y, x.
        const Vec4 lo = s.windMin, span = Sub(s.windMax, s.windMin);
        const Vec4 wind = {lo.x + span.x * (samples[2] + samples[5]) * 0.5f,
                           lo.y + span.y * (samples[1] + samples[4]) * 0.5f,
                           lo.z + span.z * (samples[0] + samples[3]) * 0.5f, 0.0f};
        const Vec4& normal = p.frame.r[2];
        // Drag on the velocity relative to the air: the wind blows the cloth along its own direction.
        const float sn = Dot(normal, Sub(p.velocity, wind));
        // Drag is the signed square of the normal speed, so it opposes motion through the air in
        // both directions. It grows with the level: cloth far from its held points catches more
        // air.
        p.velocity = Sub(p.velocity, Mul(normal, f.air * p.level * sn * std::fabs(sn)));
        if (flatten != 0.0f) {
            int32_t m = 0;
            Vec4 sum = {};
            for (int32_t n : p.neighbours)
                if (n >= 0 && Free(ps[n])) {
                    sum = Add(sum, ps[n].position);
                    ++m;
                }
            // Measures along the normal how far the particle lies from its free neighbours, summed
            // over the m of them.
            const float q = Dot(normal, Sub(sum, Mul(p.position, static_cast<float>(m))));
            const Vec4 push = Mul(normal, flatten * q * s.rate);
            // The particle takes m shares and each neighbour gives one back, so the total stays
            // zero: with four neighbours, +4 and four times -1. The push is a velocity and stays
            // in the correction until phase 4 applies it together with the smoothing, so a
            // velocity smoothing factor of 0 also cancels flattening.
            p.correction = Add(p.correction, Mul(push, static_cast<float>(m)));
            for (int32_t n : p.neighbours)
                if (n >= 0 && Free(ps[n])) ps[n].correction = Sub(ps[n].correction, push);
        }
    }
    // 4. Velocity smoothing.
    for (int32_t i = 0; i < count; ++i) {
        CClothParticle& p = ps[i];
        if (!Free(p)) continue;
        for (int32_t n : p.neighbours)
            if (n >= 0)
                p.correction = Add(p.correction,
                                   Mul(Sub(ps[n].velocity, p.velocity), p.level / (ps[n].level + p.level)));
    }
    for (int32_t i = 0; i < count; ++i)
        if (Free(ps[i])) {
            ps[i].velocity = Add(ps[i].velocity, Mul(ps[i].correction, f.velocitySmoothing));
            ps[i].correction = {};
        }
    for (int32_t i = 0; i < count; ++i)
        ps[i].velocity.w = 0.0f;
    // 5. Positions.
    for (int32_t i = 0; i < count; ++i) {
        // This covers held particles as well: the velocity derived from the MoveTo force lands
        // them on their target.
        ps[i].position = Add(ps[i].position, Mul(ps[i].velocity, f.dt));
        ps[i].position.w = 1.0f;
    }
    // 6, 7. Tangential offsets, collisions.
    TangentsAndCollisions(s);
    // 8. Bending.
    for (int32_t i = 0; i < count; ++i) {
        CClothParticle& p = ps[i];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t ia = p.neighbours[k], ib = p.neighbours[k + 3];
            if (ia < 0 || ib < 0) continue;
            CClothParticle& a = ps[ia];
            CClothParticle& b = ps[ib];
            // The sum is 0 only when all three particles are held, in which case nothing could
            // move and the division below would fail.
            const float t = a.level + p.level + b.level;
            if (t == 0.0f) continue;
            const Vec4 da = Sub(a.position, p.position), db = Sub(b.position, p.position);
            const float la = std::sqrt(Dot(da, da)), lb = std::sqrt(Dot(db, db));
            if (!(la > 0.0f) || !(lb > 0.0f)) continue;
            // The cosine of the angle between the arms to two opposite neighbours: -1 when the
            // cloth is straight, towards 1 as it folds over. Only folds sharper than the threshold
            // are opened; a threshold of 0 allows bends down to a right angle.
            const float c = Dot(da, db) / (la * lb);
            if (!(c > s.bendThreshold)) continue;
            // Moves the middle towards its neighbours and the neighbours the other way. With three
            // equal levels the middle takes a sixth of the excess times the sum of the arms, and
            // each neighbour half of that in the opposite direction.
            const Vec4 g = Mul(Add(da, db), (c - s.bendThreshold) / (2.0f * t));
            p.correction = Add(p.correction, Mul(g, p.level));
            a.correction = Sub(a.correction, Mul(g, 0.5f * a.level));
            b.correction = Sub(b.correction, Mul(g, 0.5f * b.level));
        }
    }
    ApplyCorrections(s);
    // 9. Relaxation.
    for (int32_t it = 0; it < s.params->iterations; ++it) {
        // First half of an iteration: distances between neighbours two slots apart, which keep the
        // cells from collapsing or shearing. They act only outside a tolerance and are applied
        // before the direct links are measured.
        for (int32_t i = 0; i < count; ++i) {
            CClothParticle& p = ps[i];
            for (int32_t k = 0; k < 3; ++k) {
                const float w = p.pairWeight[k];
                const int32_t ia = p.neighbours[k], ib = p.neighbours[k + 2];
                if (w == 0.0f || ia < 0 || ib < 0) continue;
                CClothParticle& a = ps[ia];
                CClothParticle& b = ps[ib];
                const Vec4 d = Sub(a.position, b.position);
                float st;
                if (!Stretch(d, p.pairRestLength[k], st)) continue;
                // Subtracting the tolerance lets the correction grow from zero at the edge instead
                // of jumping. With 0.5, a value of 0.7 leaves 0.2 and anything from -0.5 to 0.5
                // leaves the pair alone.
                if (st > f.compressTolerance[k])
                    st -= f.compressTolerance[k];
                else if (st < -f.stretchTolerance[k])
                    st += f.stretchTolerance[k];
                else
                    continue;
                const Vec4 g = Mul(d, st * w);
                a.correction = Add(a.correction, Mul(g, a.level));
                b.correction = Sub(b.correction, Mul(g, b.level));
            }
        }
        ApplyCorrections(s);
        // Second half: the direct links. Link stores each link in opposite slots, so visiting
        // slots 0 to 2 meets each link once, from one of its ends.
        for (int32_t i = 0; i < count; ++i) {
            CClothParticle& p = ps[i];
            for (int32_t k = 0; k < 3; ++k) {
                const float w = p.linkWeight[k];
                const int32_t in = p.neighbours[k];
                if (w == 0.0f || in < 0) continue;
                CClothParticle& n = ps[in];
                const Vec4 d = Sub(n.position, p.position);
                float st;
                if (!Stretch(d, p.restLength[k], st)) continue;
                // A stretched link and a squeezed one use different factors, so cloth can resist
                // being pulled long while still bunching up freely.
                st *= st <= 0.0f ? f.stretchFactor[k] : f.compressFactor[k];
                const Vec4 g = Mul(d, st * w);
                n.correction = Add(n.correction, Mul(g, n.level));
                p.correction = Sub(p.correction, Mul(g, p.level));
            }
        }
        ApplyCorrections(s);
    }
    // 10. Pull-down by levels 0 to 4.
    for (int32_t level = 0; level < 5; ++level)
        for (int32_t i = 0; i < count; ++i) {
            CClothParticle& p = ps[i];
            // Going up level by level carries the fix outward from the held particles. Unlike the
            // relaxation, it writes positions directly, so a later level already sees what the
            // earlier one moved.
            if (p.level != static_cast<float>(level)) continue;
            for (int32_t k : {1, 2}) {
                const int32_t in = p.neighbours[k];
                if (in < 0 || p.linkWeight[k] == 0.0f) continue;
                CClothParticle& n = ps[in];
                const Vec4 d = Sub(n.position, p.position);
                float st;
                if (!Stretch(d, p.restLength[k], st)) continue;
                // Takes away half of the length error by moving the next row only. A link of
                // length 2 with a rest length of 1 gives -0.5, and the neighbour moves 0.5 closer,
                // leaving 1.5.
                n.position = Add(n.position, Mul(d, 0.5f * st));
            }
        }
    // 11. Tangential offsets and collisions again.
    TangentsAndCollisions(s);
    // 12. Frames.
    for (int32_t i = 0; i < count; ++i) {
        ps[i].position.w = 1.0f;
        ps[i].velocity.w = 0.0f;
        // Frames come last because they need the final positions. Each one reads only positions of
        // its neighbours, never their frames, so the order does not matter.
        ComputeClothFrame(ps[i]);
    }
}

}  // namespace

// Normally runs one pass. With settle set it runs ten, to let freshly placed cloth find its shape.
// BeginStep must have stored previousPosition beforehand. A missing array, missing parameters or a
// rate that is not above 0 (NaN included) leaves everything untouched.
void StepClothSolver(CClothSolver& s) {
    if (!s.particles || s.count <= 0 || !s.params || !(s.rate > 0.0f)) return;
    const CClothFactors f = ComputeClothFactors(*s.params, s.rate);
    for (int32_t pass = 1;; ++pass) {
        OnePass(s, f);
        if (!s.settle) {
            for (int32_t i = 0; i < s.count; ++i) {
                CClothParticle& p = s.particles[i];
                // The velocity is rebuilt from the distance really travelled, so collisions and
                // length corrections change the motion of the next step too. Held particles keep
                // their integrated velocity.
                if (Free(p)) p.velocity = Mul(Sub(p.position, p.previousPosition), s.rate);
            }
            return;
        }
        // While settling, each pass starts without momentum, so only gravity, wind and the
        // constraints shape the cloth and the ten passes leave no speed behind.
        for (int32_t i = 0; i < s.count; ++i) {
            s.particles[i].force = {};
            s.particles[i].velocity = {};
        }
        if (pass == 10) {
            s.settle = 0;
            return;
        }
    }
}

// ---- The grid

CClothSim::CClothSim() = default;

CClothSim::~CClothSim() {
    FreeGrid();
}

// The sim owns both arrays, while solver.particles only borrows one and must be cleared with it.
// The zero counts turn the later loops into no-ops, and BuildGrid relies on this when it is called
// again.
void CClothSim::FreeGrid() {
    delete[] grid;
    delete[] particles;
    grid = nullptr;
    particles = nullptr;
    particleCount = firstCount = secondCount = 0;
    solver.particles = nullptr;
    solver.count = 0;
}

// Returns -1 both outside the grid and for a cell without a bone. Link ignores -1, so the code
// that lays out links needs no border checks.
int32_t CClothSim::Cell(int32_t i, int32_t j) const {
    if (!grid || i < 0 || j < 0 || i >= firstCount || j >= secondCount) return -1;
    return grid[i * secondCount + j];
}

// Writes both ends, so links stay symmetric. Callers must pass opposite slots (k and k + 3 modulo
// 6), because bending, frames and link deletion rely on that.
void CClothSim::Link(int32_t a, int32_t slotA, int32_t b, int32_t slotB) {
    if (a < 0 || b < 0) return;
    particles[a].neighbours[slotA] = b;
    particles[b].neighbours[slotB] = a;
}

// Spreads the number of links to the nearest held particle. It goes on only where it lowers a
// level, which ends the recursion on loops: along a chain from a held end the levels become 0, 1,
// 2. Levels must start above any real distance.
void CClothSim::Flood(int32_t particle, float value) {
    CClothParticle& p = particles[particle];
    if (!(value < p.level)) return;
    p.level = value;
    for (int32_t n : p.neighbours)
        if (n >= 0) Flood(n, value + 1.0f);
}

// Needs startOnLeft, topology, deleteLinks and driven to be set beforehand. The order inside is
// fixed: links are laid first, then some are deleted, and only then are levels flooded, so a cut
// really separates two parts of the cloth.
void CClothSim::BuildGrid(const ClothBoneFinder& finder) {
    FreeGrid();
    int32_t present[kMaxIndex][kMaxIndex] = {};
    int32_t maxI = -1, maxJ = -1;
    for (int32_t i = 0; i < kMaxIndex; ++i)
        for (int32_t j = 0; j < kMaxIndex; ++j) {
            char bone[32];
            std::snprintf(bone, sizeof bone, "CLOTH_%d_%d", i, j);
            const int32_t index = finder(static_cast<uint32_t>(HashName64(bone)));
            // Bone 0, the skeleton's root, never becomes a particle.
            present[i][j] = index > 0 ? index : -1;
            if (index > 0) {
                maxI = std::max(maxI, i);
                maxJ = std::max(maxJ, j);
            }
        }
    // The size follows the highest indices found, not the number of bones. With only CLOTH_0_0 and
    // CLOTH_2_1 the grid is 3 by 2 with two particles, and the other four cells hold -1.
    firstCount = maxI + 1;
    secondCount = maxJ + 1;
    if (firstCount == 0 || secondCount == 0) {
        firstCount = secondCount = 0;
        return;
    }
    grid = new int32_t[static_cast<size_t>(firstCount * secondCount)];
    int32_t count = 0;
    for (int32_t i = 0; i < firstCount; ++i)
        for (int32_t j = 0; j < secondCount; ++j)
            grid[i * secondCount + j] = present[i][j] >= 0 ? count++ : -1;
    particleCount = count;
    particles = new CClothParticle[static_cast<size_t>(count)];
    for (int32_t i = 0; i < firstCount; ++i)
        for (int32_t j = 0; j < secondCount; ++j) {
            const int32_t c = Cell(i, j);
            if (c < 0) continue;
            char bone[32];
            std::snprintf(bone, sizeof bone, "CLOTH_%d_%d", i, j);
            CClothParticle& p = particles[c];
            p.bone = present[i][j];
            p.nameId = HashString(bone);
            p.particles = particles;
            p.frame = kMat44Identity;
        }
    // Every other row is shifted by half a cell, which makes the grid triangular. Around a
    // particle, slot 0 is the previous first index and 3 the next, 1 and 2 lie in the next row, 4
    // and 5 in the previous one. Without startOnLeft, row 0 finds (i, 1) in slot 1 and (i + 1, 1)
    // in slot 2; with it, (i - 1, 1) in slot 1 and (i, 1) in slot 2.
    const bool left = startOnLeft != 0;
    // Along the second index.
    for (int32_t i = 0; i < firstCount; ++i)
        for (int32_t j = 0; j + 1 < secondCount; ++j) {
            const bool odd = (j & 1) != 0;
            if (odd == left)
                Link(Cell(i, j), 1, Cell(i, j + 1), 4);
            else
                Link(Cell(i, j), 2, Cell(i, j + 1), 5);
        }
    // Diagonals.
    for (int32_t i = 0; i + 1 < firstCount; ++i)
        for (int32_t j = 0; j + 1 < secondCount; ++j) {
            const bool odd = (j & 1) != 0;
            if (odd == left)
                Link(Cell(i, j), 2, Cell(i + 1, j + 1), 5);
            else
                Link(Cell(i + 1, j), 1, Cell(i, j + 1), 4);
        }
    // Along the first index.
    for (int32_t j = 0; j < secondCount; ++j)
        for (int32_t i = 0; i + 1 < firstCount; ++i)
            Link(Cell(i, j), 3, Cell(i + 1, j), 0);
    // Topology 1 closes the grid into a tube: the first and last columns are linked as if they
    // were adjacent, filling the slots that the loops above left empty at the edge.
    if (topology == 1 && firstCount > 1) {
        const int32_t last = firstCount - 1;
        for (int32_t j = 0; j < secondCount; ++j)
            Link(Cell(0, j), 0, Cell(last, j), 3);
        // The rows that link towards the previous first index.
        const int32_t first = left ? 0 : 1;
        for (int32_t j = first; j < secondCount; j += 2) {
            if (j >= 1) Link(Cell(0, j), 5, Cell(last, j - 1), 2);
            if (j + 1 < secondCount) Link(Cell(0, j), 1, Cell(last, j + 1), 4);
        }
    }
    // An unknown bone becomes 0, which no particle carries, so such an entry matches nothing.
    auto boneOrZero = [&finder](uint32_t id) {
        const int32_t b = finder(id);
        return b < 0 ? 0 : b;
    };
    if (deleteLinks.IsArray()) {
        for (int32_t e = 0; e < deleteLinks.GetArraySize(); ++e) {
            const oxXMBNode item = deleteLinks.GetArrayItem(e);
            const int32_t first = boneOrZero(ReadXmbInt(item, "First_Bone", 0));
            const int32_t second = boneOrZero(ReadXmbInt(item, "Second_Bone", 0));
            bool done = false;
            for (int32_t p = 0; p < particleCount && !done; ++p) {
                if (particles[p].bone != first) continue;
                for (int32_t k = 0; k < 6 && !done; ++k) {
                    const int32_t n = particles[p].neighbours[k];
                    if (n < 0 || particles[n].bone != second) continue;
                    particles[p].neighbours[k] = -1;
                    // The same link sits in the opposite slot of the other particle: slot 1 here
                    // is 4 there, and slot 4 is 1. All six slots are searched, so the order of the
                    // two bones in the data does not matter.
                    particles[n].neighbours[(k + 3) % 6] = -1;
                    done = true;
                }
            }
        }
    }
    if (driven.IsArray()) {
        for (int32_t e = 0; e < driven.GetArraySize(); ++e) {
            const int32_t bone = boneOrZero(ReadXmbInt(driven.GetArrayItem(e), "Bone", 0));
            for (int32_t p = 0; p < particleCount; ++p)
                if (particles[p].bone == bone) {
                    particles[p].mobility = 0;
                    break;
                }
        }
    }
    // particleCount exceeds the longest possible path, so every reachable particle gets lowered.
    // Those with no path to a held one keep this value.
    for (int32_t p = 0; p < particleCount; ++p)
        particles[p].level = static_cast<float>(particleCount);
    for (int32_t p = 0; p < particleCount; ++p)
        if (particles[p].mobility == 0) Flood(p, 0.0f);
    solver.particles = particles;
    solver.count = particleCount;
}

// Needs a built grid, since it reads neighbours and levels. The pose the bones have at this moment
// becomes the rest shape: all later stretching is measured against it.
void CClothSim::StartParticles(const ClothBoneMatrix& boneMatrix, const Mat44& rootMatrix) {
    for (int32_t i = 0; i < particleCount; ++i) {
        CClothParticle& p = particles[i];
        p.position = boneMatrix(p.bone).r[3];
        p.position.w = 1.0f;
        p.previousPosition = p.position;
        p.force = p.velocity = p.previousVelocity = p.correction = {};
    }
    auto dist = [this](int32_t a, int32_t b) {
        const Vec4 d = Sub(particles[a].position, particles[b].position);
        return std::sqrt(Dot(d, d));
    };
    // Multiplied by each end's level, this splits half of the error between the two. Levels 1 and
    // 3 give 1/8, so the ends take 1/8 and 3/8. Two held ends give 0, which the solver reads as a
    // link to skip.
    auto weight = [](float la, float lb) { return la + lb != 0.0f ? 1.0f / (2.0f * (la + lb)) : 0.0f; };
    for (int32_t i = 0; i < particleCount; ++i) {
        CClothParticle& p = particles[i];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t n = p.neighbours[k];
            p.restLength[k] = n >= 0 ? dist(i, n) : 0.0f;
            p.linkWeight[k] = n >= 0 ? weight(particles[n].level, p.level) : 0.0f;
            const int32_t a = p.neighbours[k], b = p.neighbours[k + 2];
            const bool pair = a >= 0 && b >= 0;
            p.pairRestLength[k] = pair ? dist(a, b) : 0.0f;
            p.pairWeight[k] = pair ? weight(particles[a].level, particles[b].level) : 0.0f;
        }
        bool full = true;
        for (int32_t n : p.neighbours)
            full = full && n >= 0;
        // Only a particle with all six neighbours gets thickness of its own; on the border the
        // radius stays 0.
        p.radius = 0.0f;
        if (full) {
            float sum = 0.0f;
            int32_t added = 0;
            for (int32_t k = 0; k < 6; ++k) {
                const int32_t n = p.neighbours[k];
                // Held neighbours are left out of slots 3 to 5 only. Slots 0 to 2 always count, so
                // at least three distances are summed and the division below is defined. The
                // radius is half the mean distance: six links of length 2 give 12 / 12 = 1.
                if (k >= 3 && particles[n].mobility == 0) continue;
                sum += dist(i, n);
                ++added;
            }
            p.radius = sum / static_cast<float>(2 * added);
        }
    }
    for (int32_t i = 0; i < particleCount; ++i)
        ComputeClothFrame(particles[i]);
    SetRestPose(boneMatrix, rootMatrix);
    // The solver points at members of this object, so these addresses must be set anew if the
    // object ever changes place.
    solver.params = &params;
    solver.volumesA = &volumesA;
    solver.volumesB = &volumesB;
}

// Stores bone positions relative to the root, which MoveTo and HardReset transform back with the
// root of the moment. Rest lengths are not touched.
void CClothSim::SetRestPose(const ClothBoneMatrix& boneMatrix, const Mat44& rootMatrix) {
    Mat44 inverse = kMat44Identity;
    Mat44Inverse(ClothForceLastColumn(rootMatrix), inverse);
    for (int32_t i = 0; i < particleCount; ++i) {
        CClothParticle& p = particles[i];
        Vec4 world = boneMatrix(p.bone).r[3];
        world.w = 1.0f;
        p.restPosition = Transform(world, inverse);
    }
}

// localA and localB need a w of 1 to receive the body's translation. length is not updated, so it
// must already match the distance between the ends, which a rigid body matrix preserves.
void PlaceClothVolume(CClothVolume& v, const Mat44& body) {
    v.worldA = Transform(v.localA, body);
    v.worldB = Transform(v.localB, body);
    const Vec4 d = Sub(v.worldB, v.worldA);
    const float l = std::sqrt(Dot(d, d));
    // When both ends meet, the previous direction is kept, which avoids dividing by zero.
    if (l > 0.0f) v.direction = Mul(d, 1.0f / l);
}

// Radii already include the current thickness, so only the difference is added: going from 0.1 to
// 0.3 adds 0.2 to each volume, and setting the same value twice changes nothing.
void CClothSim::SetThickness(float t) {
    const float change = t - thickness;
    for (CClothVolumeList* list : {&volumesA, &volumesB})
        for (int32_t i = 0; i < list->count; ++i)
            list->volumes[i].radius += change;
    thickness = t;
    solver.thickness = t;
}

// Each component ranges over the wind plus or minus its strength, so the mean is the wind itself.
// A wind of (3, 4, 0) has strength 5 and gives x from -2 to 8, y from -1 to 9 and z from -5 to 5.
void CClothSim::SetWindForce(const Vec4& v) {
    const float l = std::sqrt(Dot(v, v));
    solver.windMin = {v.x - l, v.y - l, v.z - l, v.w - l};
    solver.windMax = {v.x + l, v.y + l, v.z + l, v.w + l};
}

// Takes one number from the shared sequence, so the seed a cloth receives depends on how many
// draws came before it.
void CClothSim::DrawSeed() {
    solver.seed = static_cast<uint32_t>(ClothRandom(0.0f, 1.0f) * 4294967296.0);
}

// Must come before MoveTo, which reads the saved position and velocity and writes forces that this
// would erase.
void CClothSim::BeginStep() {
    for (int32_t i = 0; i < particleCount; ++i) {
        CClothParticle& p = particles[i];
        p.previousVelocity = p.velocity;
        p.previousPosition = p.position;
        p.force = {};
    }
}

// Compares the new root with the last one to get velocity, acceleration and jerk, and then either
// drives the held particles or resets the cloth. With a rate of 0 the velocity is 0, so the
// division by the rate below is never reached.
void CClothSim::MoveTo(const Mat44& root) {
    const float rate = solver.rate;
    Vec4 v = Mul(Sub(root.r[3], lastRoot.r[3]), rate);
    const float speed = std::sqrt(Dot(v, v));
    if (speed > 10.0f) {
        // A root faster than 10 units a second drags the whole cloth along.
        const Vec4 o = Mul(v, (1.0f - 10.0f / speed) / rate);
        // Moving the previous position along with the current one keeps the shift from turning
        // into velocity. At 25 units a second and a rate of 60 the shift is 25 * 0.6 / 60 = 0.25,
        // and a speed of 10 remains for the cloth to feel.
        for (int32_t i = 0; i < particleCount; ++i) {
            particles[i].position = Add(particles[i].position, o);
            particles[i].previousPosition = particles[i].position;
        }
        v = Sub(v, Mul(o, rate));
    }
    const Vec4 acc = Mul(Sub(v, lastVelocity), rate);
    const Vec4 jerk = Mul(Sub(acc, lastAcceleration), rate);
    bool defined = true;
    if (particleCount > 0) {
        const Vec4& x = particles[particleCount - 1].position;
        // A NaN in the last particle's position counts as a broken simulation and leads to the
        // reset below.
        defined = !std::isnan(x.x) && !std::isnan(x.y) && !std::isnan(x.z);
    }
    // A jump in acceleration means the root was teleported. From rest, at a rate of 60 and a time
    // scale of 1, the limit is 30000, and starting at speed v gives a jerk of 3600 * v, so
    // anything above about 8.3 units a second resets. A root that was already fast is allowed
    // more.
    const bool steady = std::sqrt(Dot(jerk, jerk)) * timeScale <=
                        (2.0f * Dot(lastVelocity, lastVelocity) + 1.0f) * rate * 500.0f;
    if (rate == 0.0f || (defined && steady)) {
        for (int32_t i = 0; i < particleCount; ++i) {
            CClothParticle& p = particles[i];
            if (p.mobility != 0) continue;
            const Vec4 target = Transform(p.restPosition, root);
            // The acceleration that replaces the old velocity with exactly the one needed to reach
            // the target in one step. The solver multiplies by dt twice, which cancels both
            // factors of the rate.
            p.force = Mul(Sub(Mul(Sub(target, p.previousPosition), rate), p.previousVelocity), rate);
        }
    } else if (!resetting_) {
        // The reset follows the root itself (zero velocity): its values are the ones kept.
        HardReset(root);
        return;
    }
    lastVelocity = v;
    lastAcceleration = acc;
    lastRoot = root;
}

// Puts the particles on their rest positions under the given root, at rest, and has the next step
// settle. lastRoot is set first so that the MoveTo call below sees no motion.
void CClothSim::HardReset(const Mat44& root) {
    solver.settle = 1;
    lastRoot = root;
    lastVelocity = lastAcceleration = {};
    for (int32_t i = 0; i < particleCount; ++i) {
        CClothParticle& p = particles[i];
        p.position = Transform(p.restPosition, root);
        p.position.w = 1.0f;
        p.previousPosition = p.position;
        p.force = p.velocity = p.previousVelocity = p.correction = {};
    }
    for (int32_t i = 0; i < particleCount; ++i)
        ComputeClothFrame(particles[i]);
    // Keeps MoveTo from calling back into this method if its checks still fail, which would
    // otherwise recurse without end.
    resetting_ = true;
    MoveTo(root);
    resetting_ = false;
}

// Without particles it returns the zero vector.
Vec4 CClothSim::MeanPosition() const {
    Vec4 sum = {};
    for (int32_t i = 0; i < particleCount; ++i)
        sum = Add(sum, particles[i].position);
    return particleCount > 0 ? Mul(sum, 1.0f / static_cast<float>(particleCount)) : sum;
}

// Only the pointer is kept; nothing is registered with the world from here.
void CClothSim::AddToWorld(kit::World* world) {
    if (!IsInWorld(world)) world_ = world;
}

void CClothSim::RemoveFromWorld(kit::World* world) {
    if (IsInWorld(world)) world_ = nullptr;
}

// Expresses the velocity as a root displacement over one step, which MoveTo turns back into the
// same velocity: 6 units a second at a rate of 60 moves the root by 0.1. With a rate of 0 the call
// does nothing.
void CClothSim::SetLinearVelocity(const Vec4& v) {
    if (solver.rate != 0.0f) SetPosition(Add(lastRoot.r[3], Mul(v, 1.0f / solver.rate)));
}

// Keeps the orientation of the last root and replaces only its translation. It goes through
// MoveTo, so the speed limit and the reset apply here as well.
void CClothSim::SetPosition(const Vec4& position) {
    Mat44 m = lastRoot;
    m.r[3] = position;
    MoveTo(m);
}
