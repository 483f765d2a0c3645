/*
 * Simulates a rope as a doubly linked chain of particles that may be tied to bodies through two
 * links, pinned by constraints and pushed out of the world's surfaces. Init takes the particle
 * pools and BuildAlongPath lays the chain along a path; after that, phase 0 of Update runs
 * PreStep, SolveSprings and PostStep in that order. PreStep cuts the chain into sections and
 * integrates them, the spring solve works on a packed copy whose positions and flags are copied
 * back, and PostStep applies friction, drives the linked bodies and edits the chain. Particle
 * positions are relative to the controller's origin, while phantoms and casts use world positions.
 * Particles move between the free list, the spare list for constraints and the chain, so each edit
 * has to leave a particle in one place only.
 */
#include "game/ropes/rope_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/plane_correction.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/anim_path.h"

namespace {

// The fast inverse square root with two Newton steps: the spring solve's measure of a segment.
float InvSqrtTwoSteps(float x) {
    // Halving the bits halves the exponent, which gives a rough first guess that the Newton steps
    // then refine. For x = 4 the guess is about 0.4831, the first step gives 0.4992 and the second
    // 0.499998, against a true 0.5. The argument must be above zero; SolvePair tests the squared
    // length before it calls.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

// One Newton step: the straightness test's.
float InvSqrtOneStep(float x) {
    // The same first guess refined once, so 4 gives about 0.4992. The argument must be above zero
    // here too, which RemoveStraightParticles checks for both segments first.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * x * y * y);
}

// The fourth component is counted, so it has to cancel out: positions carry w = 1, and the
// difference of two positions therefore has 0 there.
float Length4(const Vec4& v) {
    return std::sqrt(Vec4Dot(v, v));
}

// Written with both weights so that t = 0 gives exactly a and t = 1 exactly b. Two points with w =
// 1 blend to a point with w = 1.
Vec4 Blend(const Vec4& a, const Vec4& b, float t) {
    return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t,
            a.w * (1 - t) + b.w * t};
}

// Removes the part of v along n when it points into the surface.
Vec4 SlideAlong(const Vec4& v, const Vec4& n) {
    // The normal must have unit length. With n = (0, 1, 0) and v = (1, -2, 0), into is -2 and the
    // result is (1, 0, 0): the fall is gone and the sideways part stays.
    const float into = Vec4DotXYZ(v, n);
    if (into > 0.0f) return v;
    return {v.x - n.x * into, v.y - n.y * into, v.z - n.z * into, v.w};
}

// The packed entry's view of its 128 bytes: the particle's own first fields.
struct PackedView {
    int32_t contactCount;
    float halfRestNext;
    float halfRestPrev;
    int32_t index;
    Vec4 position;
    Vec4 scratch;
    Vec4 contactPlanes[3];
    float massHalfPrev;
    float massHalfNext;
    float extraMass;
    float inverseMass;
    uint32_t flags;
    // One field with a meaning that depends on the particle's flags: for a constrained particle
    // the stretch at which it breaks, for a removable one the time at which it may go, for a
    // stealable one the seconds it has left. kRopeFloatMax stands for no limit and no countdown.
    float timer;
    uint64_t unused;
};
// PackSolverBlock copies particles here with a plain memcpy, so the two layouts must agree byte
// for byte. A field moved in CRopeParticle without its twin here would make the solver read the
// wrong value; these checks turn that into a build error.
static_assert(sizeof(PackedView) == 128);
static_assert(offsetof(PackedView, position) == offsetof(CRopeParticle, position));
static_assert(offsetof(PackedView, contactPlanes) == offsetof(CRopeParticle, contactPlanes));
static_assert(offsetof(PackedView, massHalfPrev) == offsetof(CRopeParticle, massHalfPrev));
static_assert(offsetof(PackedView, flags) == offsetof(CRopeParticle, flags));
static_assert(offsetof(PackedView, timer) == offsetof(CRopeParticle, timer));

PackedView* ViewOf(CRopeSolverBlock& block) {
    return reinterpret_cast<PackedView*>(block.packedParticles);
}

// position += delta, then out of the contact planes (one plane: straight out; several: the plane solver).
template <typename P>
void ProjectMove(P& p, const Vec4& delta) {
    // The contact planes are in the same origin-relative space as the position, so no conversion
    // is needed. With a plane (0, 1, 0, -2) and a particle that ends at y = 1.5, s is -0.5 and the
    // particle is lifted to y = 2. A particle already outside the plane keeps its full move.
    p.position.x += delta.x;
    p.position.y += delta.y;
    p.position.z += delta.z;
    p.position.w += delta.w;
    const int32_t k = p.contactCount;
    if (k == 1) {
        const Vec4& plane = p.contactPlanes[0];
        const float s = plane.x * p.position.x + plane.y * p.position.y + plane.z * p.position.z + plane.w;
        if (s < 0.0f) {
            p.position.x -= plane.x * s;
            p.position.y -= plane.y * s;
            p.position.z -= plane.z * s;
        }
    } else if (k >= 2) {
        // Pushing out of one plane can push into another, so several planes are solved together.
        // The depth is the negated signed distance, positive when the particle is behind the
        // plane. The count is capped at three, the size of both arrays.
        CPlaneCorrectionEntry entries[3];
        const int32_t count = std::min(k, 3);
        for (int32_t i = 0; i < count; ++i) {
            const Vec4& plane = p.contactPlanes[i];
            entries[i].normal = {plane.x, plane.y, plane.z, 0};
            entries[i].depth =
                -(plane.x * p.position.x + plane.y * p.position.y + plane.z * p.position.z + plane.w);
        }
        const Vec4 c = SolvePlaneCorrection(entries, count);
        p.position.x += c.x;
        p.position.y += c.y;
        p.position.z += c.z;
    }
}

// The rest length of a segment is kept as two halves, one in each of its end particles, so it is
// always the sum of halfRestNext of the first and halfRestPrev of the second. The indices may come
// in either order.
float RestBetween(const PackedView* v, int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    float sum = 0.0f;
    for (int32_t i = a; i < b; ++i)
        sum += v[i].halfRestNext + v[i + 1].halfRestPrev;
    return sum;
}

float ChainBetween(const PackedView* v, int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    float sum = 0.0f;
    for (int32_t i = a; i < b; ++i)
        sum += Length4(Vec4Sub(v[i + 1].position, v[i].position));
    return sum;
}

// The point of the polyline from first to last (total length L) at a ratio.
Vec4 PointAtRatio(const PackedView* v, int32_t first, int32_t last, float ratio, float L) {
    // L must be the present length from first to last, not the rest length. With particles at 0, 1
    // and 3 along a line, L = 3 and ratio 0.5, wanted is 1.5: the first segment ends at 1, so the
    // point lies (1.5 - 1) / 2 = 0.25 into the second. If rounding leaves the sum just short of
    // wanted, the last particle is the answer.
    if (ratio <= 0.0f || L <= 0.0f) return v[first].position;
    if (ratio >= 1.0f) return v[last].position;
    const float wanted = ratio * L;
    float s = 0.0f;
    for (int32_t i = first; i < last; ++i) {
        const float d = Length4(Vec4Sub(v[i + 1].position, v[i].position));
        if (s + d >= wanted && d > 0.0f) return Blend(v[i].position, v[i + 1].position, (wanted - s) / d);
        s += d;
    }
    return v[last].position;
}

// The tolerance measure: 1/q - 1 of how much the stretch exceeds its rest length plus the tolerance.
float StretchMeasure(float L, float R, float tol, float& q) {
    // The target is L clamped to the band from R - tol to R + tol. With R = 10, tol = 0.5 and L =
    // 12 the target is 10.5, q is 0.875 and the measure about 0.143. A stretch that is too short
    // gets q above 1 and measure 0, and ScaleStretch leaves it alone. L must be above zero, since
    // q divides by it.
    float target = L;
    if (R - tol > L)
        target = R - tol;
    else if (R + tol < L)
        target = R + tol;
    q = target / L;
    return q < 1.0f ? 1.0f / q - 1.0f : 0.0f;
}

// Shortens a stretch by moving its particles along the line they already form, toward a pivot that
// stays put, so that bends are kept and not pulled straight. With the pivot at the first particle
// and q = 0.875, the last one lands at 0.875 of the present length. R or L given as zero or less
// is measured here.
void ScaleStretch(PackedView* v, float q, int32_t first, int32_t pivot, int32_t last, float R, float L) {
    if (q >= 1.0f) return;
    if (!(R > 0.0f)) R = RestBetween(v, first, last);
    if (!(L > 0.0f)) L = ChainBetween(v, first, last);
    if (!(R > 0.0f)) return;
    pivot = std::clamp(pivot, first, last);
    // Arc ratios by rest length, kept in the scratch slot's fourth component.
    float arc = 0.0f;
    for (int32_t i = first; i <= last; ++i) {
        if (i > first) arc += v[i - 1].halfRestNext + v[i].halfRestPrev;
        v[i].scratch.w = arc / R;
    }
    const float pr = v[pivot].scratch.w;
    // New places go to scratch first and are copied over in a second loop, because PointAtRatio
    // reads the positions of the whole stretch. Writing them straight back would bend the line
    // that the later particles are still sampled from.
    for (int32_t i = first; i <= last; ++i) {
        const float r = i < pivot ? pr - (pr - v[i].scratch.w) * q : pr + (v[i].scratch.w - pr) * q;
        const Vec4 p = i == pivot ? v[i].position : PointAtRatio(v, first, last, r, L);
        v[i].scratch = {p.x, p.y, p.z, v[i].scratch.w};
    }
    for (int32_t i = first; i <= last; ++i)
        v[i].position = {v[i].scratch.x, v[i].scratch.y, v[i].scratch.z, v[i].position.w};
}

float InverseMassOf(const PackedView& p) {
    // Zero means that the solver cannot move the particle. A pinned particle gets it through the
    // special extra mass, and so does one with no mass at all, which also avoids a division by
    // zero.
    if (p.extraMass == kRopePinnedMass) return 0.0f;
    const float m = p.massHalfPrev + p.massHalfNext + p.extraMass;
    return m != 0.0f ? 1.0f / m : 0.0f;
}

// Moves both ends along the segment until it has its rest length, each by its share of inverse
// mass. With equal weights of 1, a distance of 2 and a rest length of 1, k is 0.25 and each end
// moves 0.5 inward. If a is fixed, k is 0.5 and b alone moves the full 1. Two fixed ends, or two
// particles on one spot, are left as they are.
void SolvePair(PackedView& a, PackedView& b) {
    const float wa = a.inverseMass, wb = b.inverseMass;
    if (wa + wb == 0.0f) return;
    const Vec4 d = Vec4Sub(b.position, a.position);
    const float len2 = Vec4Dot(d, d);
    if (!(len2 > 0.0f)) return;
    const float inv = InvSqrtTwoSteps(len2);
    const float rest = a.halfRestNext + b.halfRestPrev;
    const float k = (1.0f - rest * inv) / (wa + wb);
    const Vec4 c = Vec4Scale(d, k);
    ProjectMove(a, Vec4Scale(c, wa));
    ProjectMove(b, Vec4Scale(c, -wb));
}

}  // namespace

// ---- Solver block ------------------------------------------------------------------------------------

void CRopeSolverBlock::Reset() {
    // An index of -1 means none, which the solver tests before each use. The packed array pointer
    // is not touched here, so PackSolverBlock sets it again after the reset.
    particleCount = 0;
    sectionCount = 0;
    iterationCount = 0;
    anchorIndex = -1;
    tensionLength = 0.001f;
    breakEnabled = 0;
    breakPending = 0;
    for (CRopeSolverSection& s : sections) {
        s.tensionCheck = 0;
        s.first = s.last = 0;
        s.holdIndexA = s.holdIndexB = s.startOverride = s.endOverride = -1;
        s.holdTargetA = s.holdTargetB = {0, 0, 0, 1};
        s.tensionA = s.tensionB = 0;
        s.startOverrideMass = s.endOverrideMass = 0;
    }
}

// Takes the sections one after another: temporary ends are put in place, the springs are relaxed,
// the ends are restored, and a section marked for tension is measured and brought back to length.
// It reads and writes the packed copy only, so nothing reaches the chain before UnpackSolverBlock.
// Sections with indices outside the packed particles are skipped.
void SolveSpringsBlock(CRopeSolverBlock& block) {
    PackedView* v = ViewOf(block);
    const int32_t n = block.particleCount;
    if (!v || n < 2) return;
    for (int32_t si = 0; si < block.sectionCount && si < 4; ++si) {
        CRopeSolverSection& s = block.sections[si];
        if (s.first < 0 || s.last >= n || s.first > s.last) continue;
        // The overrides act as the section's fixed ends for the solve only.
        PackedView savedStart{}, savedEnd{};
        int32_t start = s.first, end = s.last;
        // An override brings in the neighbour just outside the section. A pinned one acts as a
        // fixed support; any other stands for all the rope hanging beyond it, its whole mass
        // loaded on this one particle in two halves. BuildSections decides which of the two
        // applies.
        if (s.startOverride >= 0 && s.startOverride < n) {
            start = s.startOverride;
            savedStart = v[start];
            if (s.startOverrideMass == kRopePinnedMass)
                v[start].extraMass = kRopePinnedMass;
            else
                v[start].massHalfPrev = v[start].massHalfNext = s.startOverrideMass * 0.5f;
        }
        if (s.endOverride >= 0 && s.endOverride < n) {
            end = s.endOverride;
            savedEnd = v[end];
            if (s.endOverrideMass == kRopePinnedMass)
                v[end].extraMass = kRopePinnedMass;
            else
                v[end].massHalfPrev = v[end].massHalfNext = s.endOverrideMass * 0.5f;
        }
        if (start > end) std::swap(start, end);
        // The inverse masses are worked out again after the overrides are in, because these have
        // just changed the masses they come from.
        for (int32_t i = start; i <= end; ++i)
            v[i].inverseMass = InverseMassOf(v[i]);
        // Each pair is corrected at once, so the next pair already sees the moved particle and one
        // pass carries a pull toward the end of the section. More passes make the rope stiffer.
        // One pass runs even when the iteration count is zero.
        for (int32_t pass = 0; pass < std::max(block.iterationCount, 1); ++pass)
            for (int32_t i = start; i < end; ++i)
                SolvePair(v[i], v[i + 1]);
        // The overrides get back what they were, positions included: they are another section's.
        if (s.startOverride >= 0 && s.startOverride < n) v[s.startOverride] = savedStart;
        if (s.endOverride >= 0 && s.endOverride < n) v[s.endOverride] = savedEnd;

        if (s.tensionCheck) {
            const int32_t a = s.first, b = s.last;
            // A hold point fixes the stretch between it and its link to the link's body. Scaling that stretch
            // too would pull the body along a direction fixed in its own frame, not along the cable, and feed
            // energy into a body the rope swings. So the cable is measured and brought back to length up to
            // the hold point, and the body's stretch follows its hold point: the body is pulled along the
            // cable.
            const bool holdsA = s.holdIndexA > a && s.holdIndexA < b && v[a].extraMass != kRopePinnedMass;
            const bool holdsB = s.holdIndexB > a && s.holdIndexB < b && v[b].extraMass != kRopePinnedMass;
            int32_t lo = holdsA ? s.holdIndexA : a;
            int32_t hi = holdsB ? s.holdIndexB : b;
            // When two hold points meet or cross there is no stretch left between them, so the
            // whole section is measured instead.
            if (lo >= hi) lo = a, hi = b;
            float t = 0.0f;
            const float L = ChainBetween(v, lo, hi);
            const float R = RestBetween(v, lo, hi);
            if (L > 0.0f) {
                float q = 1.0f;
                t = StretchMeasure(L, R, block.tensionLength, q);
                // With both ends pinned neither can give way, so the stretch is measured for the
                // links and for breaking but not corrected.
                if (!(v[a].extraMass == kRopePinnedMass && v[b].extraMass == kRopePinnedMass)) {
                    // The pivot is the place that holds still while the rest is drawn in. A
                    // constrained end comes first, then the anchor if it lies in the section, then
                    // a pinned last end, and otherwise the first particle. For a section from 3 to
                    // 9 with no constrained end, an anchor at 6 is used as it is, while one at 12
                    // gives 9 if that is pinned and 3 if not.
                    int32_t pivot = block.anchorIndex;
                    if (v[a].flags & kRopeParticleConstrained)
                        pivot = a;
                    else if (v[b].flags & kRopeParticleConstrained)
                        pivot = b;
                    else if (pivot < a || pivot > b)
                        pivot = v[b].extraMass == kRopePinnedMass ? b : a;
                    // The particles between a link and its hold point are not scaled. They are
                    // shifted by as much as the hold point moved, so the piece keeps its shape and
                    // goes along with the cable.
                    const Vec4 loBefore = v[lo].position, hiBefore = v[hi].position;
                    ScaleStretch(v, q, lo, std::clamp(pivot, lo, hi), hi, R, L);
                    const Vec4 loShift = Vec4Sub(v[lo].position, loBefore);
                    const Vec4 hiShift = Vec4Sub(v[hi].position, hiBefore);
                    for (int32_t i = a; i < lo; ++i)
                        v[i].position = Vec4Add(v[i].position, loShift);
                    for (int32_t i = hi + 1; i <= b; ++i)
                        v[i].position = Vec4Add(v[i].position, hiShift);
                }
            }
            s.tensionA = s.tensionB = t;
            // Since t is the excess over the allowed length, a constraint with limit 0.2 breaks
            // once the section is more than 20 percent too long. Here it is only flagged; the
            // chain stays as it is until ProcessBrokenConstraints runs in PostStep.
            if (block.breakEnabled) {
                for (int32_t end2 : {a, b}) {
                    if ((v[end2].flags & kRopeParticleConstrained) && v[end2].timer < t) {
                        v[end2].flags |= kRopeParticleBroken;
                        block.breakPending = 1;
                    }
                }
            }
        }
        // The relaxing and the scaling may both have moved the hold points, so they go back to
        // where they were when the block was packed. This has to come last in the section, or the
        // scaling would shift them again.
        if (s.holdIndexA >= 0 && s.holdIndexA < n)
            v[s.holdIndexA].position = {s.holdTargetA.x, s.holdTargetA.y, s.holdTargetA.z, 1.0f};
        if (s.holdIndexB >= 0 && s.holdIndexB < n)
            v[s.holdIndexB].position = {s.holdTargetB.x, s.holdTargetB.y, s.holdTargetB.z, 1.0f};
    }
}

// ---- Chain measures ------------------------------------------------------------------------------------

float RopeChainLength(const CRopeParticle* a, const CRopeParticle* b) {
    // The first walk only finds out whether b comes after a. If it does not, the two are swapped,
    // so the order of the arguments does not matter. This is the present length, measured from the
    // positions, and not the rest length.
    if (!a || !b || a == b) return 0.0f;
    const CRopeParticle* p = a;
    while (p && p != b)
        p = p->next;
    if (!p) std::swap(a, b);
    float sum = 0.0f;
    for (const CRopeParticle* q = a; q && q != b && q->next; q = q->next)
        sum += Length4(Vec4Sub(q->next->position, q->position));
    return sum;
}

// Gives the segment from p to q that holds the point and the fraction f of the way along it. With
// particles at 0, 1 and 3 and ratio 0.5, wanted is 1.5: the second segment brings s to 3, and f =
// 1 - (3 - 1.5) / 2 = 0.25. A length of zero or less asks for it to be measured. The chain needs
// at least two particles, as the ends answer with their neighbours.
void RopeChainFindSegment(const CRopeParticle* first, const CRopeParticle* last, float ratio, float length,
                          const CRopeParticle*& p, const CRopeParticle*& q, float& f) {
    if (length <= 0.0f) length = RopeChainLength(first, last);
    if (ratio <= 0.0f) {
        p = first;
        q = first->next;
        f = 0.0f;
        return;
    }
    if (ratio >= 1.0f) {
        p = last->prev;
        q = last;
        f = 1.0f;
        return;
    }
    const float wanted = ratio * length;
    float s = 0.0f;
    for (const CRopeParticle* a = first; a && a != last && a->next; a = a->next) {
        const float d = Length4(Vec4Sub(a->next->position, a->position));
        s += d;
        if (s >= wanted) {
            p = a;
            q = a->next;
            f = d > 0.0f ? 1.0f - (s - wanted) / d : 0.0f;
            return;
        }
    }
    // Reached when rounding leaves the summed length a hair below the wanted one; the end of the
    // rope is then the right answer.
    p = last->prev;
    q = last;
    f = 1.0f;
}

// ---- Links ----------------------------------------------------------------------------------------------

void CRopeLink::StoreTarget(const Vec4& point) {
    // The limit is a squared distance, so moves of up to 0.001 are ignored. The flag is then not
    // raised, and the old target is kept, so that slow drift is still compared with the last
    // stored point and gets through once it adds up.
    const Vec4 d = Vec4SubXYZ(point, target);
    if (Vec4DotXYZ(d, d) > 1e-6f) {
        target = point;
        flags |= 0x10;
    }
}

void CRopeLink::Release() {
    // Undoes a link in an order that matters. The hold point goes first, while the link is still
    // attached; then the rope gets its particle or its mass back; then the body's inertia is
    // restored. UpdateAnchor comes last because it chooses by which links are attached, so the
    // pointer must be cleared before it.
    if (!attached || !owner) return;
    CRopePhysController& rope = *owner;
    rope.ReleaseHoldPoint(*this);
    if (attached == own) {
        // The particle is kept out of the free list here because the ReturnParticle below hands it
        // back in both cases. Letting both do so would list it twice.
        rope.RemoveParticle(own, true);
    } else {
        // The link had borrowed a particle of the rope and replaced its extra mass. Putting the
        // old value back may unpin it, so its phantom is brought in line as well.
        attached->extraMass = savedExtraMass;
        rope.SyncParticlePhantom(*attached);
    }
    if (own) rope.ReturnParticle(own);
    own = nullptr;
    angularModeRequest = 0;
    RestoreBodyInertia();
    StopListening();
    controller = nullptr;
    bodyHash = 0;
    attached = nullptr;
    ratio = -1.0f;
    rope.UpdateAnchor();
}

// ---- Controller ----------------------------------------------------------------------------------------

CRopePhysController::CRopePhysController() {
    solverBlock.Reset();
    for (CRopeLink& link : links)
        link.owner = this;
}

CRopePhysController::~CRopePhysController() {
    ReleaseResources();
}

bool CRopePhysController::Init(CRopeSimulationParams* p, CRopeConstraintList* constraints,
                               CResourceBank* allocator) {
    // Whatever an earlier call took is released first, so Init can be called again. A pool of 30
    // with a reserve of 4 and 3 constraints gives 34 ordinary particles, 3 spares and a packed
    // array of 37, enough for a chain that uses every one of them.
    ReleaseResources();
    params = p;
    constraintDescs = constraints;
    sectionCount = 0;
    if (!params) return false;
    particleCapacity = std::max(params->poolSize, 0) + std::max(params->reserveCount, 0);
    constraintCapacity = constraints ? std::max(constraints->count, 0) : 0;
    packedCapacity = particleCapacity + constraintCapacity;
    auto take = [&](size_t bytes, size_t alignment) -> void* {
        if (bytes == 0) return nullptr;
        return allocator ? ArenaAllocAligned(allocator, bytes, alignment)
                         : ::operator new(bytes, std::align_val_t(alignment), std::nothrow);
    };
    // Memory taken from a bank is never deleted here; only pools from the heap are owned. The flag
    // is set before the allocations so that the failure path below already knows which kind it
    // has.
    ownsPools_ = allocator == nullptr;
    void* main = take(sizeof(CRopeParticle) * size_t(particleCapacity), alignof(CRopeParticle));
    void* spare = take(sizeof(CRopeParticle) * size_t(constraintCapacity), alignof(CRopeParticle));
    void* pack = take(sizeof(CRopePackedParticle) * size_t(packedCapacity), alignof(CRopePackedParticle));
    if ((particleCapacity && !main) || (constraintCapacity && !spare) || (packedCapacity && !pack)) {
        ObjectLog().Error("Rope: no room for its %d particles\n", packedCapacity);
        if (ownsPools_) {
            ::operator delete(main, std::align_val_t(alignof(CRopeParticle)), std::nothrow);
            ::operator delete(spare, std::align_val_t(alignof(CRopeParticle)), std::nothrow);
            ::operator delete(pack, std::align_val_t(alignof(CRopePackedParticle)), std::nothrow);
        }
        // With zero capacity and no parameters the rope stays inert: BuildAlongPath and the step
        // functions return at once.
        particleCapacity = constraintCapacity = packedCapacity = 0;
        params = nullptr;
        return false;
    }
    particles = static_cast<CRopeParticle*>(main);
    constraintParticles = static_cast<CRopeParticle*>(spare);
    packed = static_cast<CRopePackedParticle*>(pack);
    for (int32_t i = 0; i < packedCapacity; ++i) {
        new (&packed[i]) CRopePackedParticle{};
        reinterpret_cast<PackedView*>(&packed[i])->timer = kRopeFloatMax;
    }
    // A rope without a section radius has no shape, and so no phantoms and no collision. IsInWorld
    // answers yes for such a rope, so it is still simulated as usual.
    if (params->sectionRadius > 0.0f) particleShape = kit::CreateSphere(params->sectionRadius);
    for (int32_t i = 0; i < particleCapacity; ++i) {
        new (&particles[i]) CRopeParticle();
        InitParticle(particles[i], particleShape);
        ReturnParticle(&particles[i]);
    }
    // The spares are made without a shape. They join the chain only as placed constraints, which
    // are pinned, and pinned particles take no part in collision.
    for (int32_t i = 0; i < constraintCapacity; ++i) {
        CRopeParticle* c = new (&constraintParticles[i]) CRopeParticle();
        InitParticle(*c, nullptr);
        c->prev = spareTail;
        c->next = nullptr;
        (spareTail ? spareTail->next : spareHead) = c;
        spareTail = c;
    }
    for (CRopeLink& link : links)
        if (!link.owner) link.owner = this;
    stealableCount = 0;
    tessellationBudget = 0;
    chainHead = chainTail = nullptr;
    for (IRopeBreakObserver*& o : breakObservers)
        o = nullptr;
    solverBlock.packedParticles = packed;
    return true;
}

void CRopePhysController::ClearPools() {
    freeHead = freeTail = spareHead = spareTail = nullptr;
    chainHead = chainTail = anchorParticle = nullptr;
}

// The links drop their pointers first, since the particles they point at are about to go. Each
// phantom leaves its world before its reference is dropped, and the shape follows after the
// phantoms that were made from it. Pointers and counts end at null and zero, so a second call
// finds nothing to do.
void CRopePhysController::ReleaseResources() {
    for (CRopeLink& link : links) {
        link.attached = nullptr;
        link.own = nullptr;
        link.holdAttached = link.holdOwn = nullptr;
        link.holdRatio = -1.0f;
        link.ratio = -1.0f;
        link.StopListening();
    }
    ClearPools();
    for (int32_t i = 0; i < particleCapacity; ++i) {
        CRopeParticle& p = particles[i];
        if (p.phantom) {
            if (kit::World* w = p.phantom->GetWorld()) w->RemovePhantom(p.phantom);
            p.phantom->RemoveReference();
            p.phantom = nullptr;
        }
    }
    if (particleShape) {
        particleShape->RemoveReference();
        particleShape = nullptr;
    }
    if (ownsPools_) {
        ::operator delete(particles, std::align_val_t(alignof(CRopeParticle)), std::nothrow);
        ::operator delete(constraintParticles, std::align_val_t(alignof(CRopeParticle)), std::nothrow);
        ::operator delete(packed, std::align_val_t(alignof(CRopePackedParticle)), std::nothrow);
    }
    ownsPools_ = false;
    particles = constraintParticles = nullptr;
    packed = nullptr;
    solverBlock.packedParticles = nullptr;
    particleCapacity = constraintCapacity = packedCapacity = 0;
    world = nullptr;
    for (IRopeBreakObserver*& o : breakObservers)
        o = nullptr;
    params = nullptr;
    constraintDescs = nullptr;
}

void CRopePhysController::Detach() {
    // Empties the chain but keeps the pools, so that the rope can be built again without new
    // memory. Leaving the world comes first because that walk needs the chain and the links' own
    // particles, which are forgotten right after.
    if (world) RemoveFromWorld(world);
    for (CRopeLink& link : links) {
        link.attached = nullptr;
        link.own = nullptr;
        link.holdAttached = link.holdOwn = nullptr;
        link.holdRatio = -1.0f;
        link.StopListening();
        link.controller = nullptr;
        link.ratio = -1.0f;
    }
    CRopeParticle* p = chainHead;
    chainHead = chainTail = anchorParticle = nullptr;
    while (p) {
        CRopeParticle* next = p->next;
        p->prev = p->next = nullptr;
        ResetParticle(*p);
        // The address tells which pool a particle came from. A constraint particle must go back to
        // the spare list and all others to the free list, or the two pools would slowly mix.
        if (p >= constraintParticles && p < constraintParticles + constraintCapacity) {
            p->prev = spareTail;
            (spareTail ? spareTail->next : spareHead) = p;
            spareTail = p;
        } else {
            ReturnParticle(p);
        }
        p = next;
    }
    // Link particles out of the chain go back too.
    for (int32_t i = 0; i < particleCapacity; ++i) {
        // A link's own particle may be outside the chain when its pointer is dropped, so no list
        // knows it any more. Each pool particle is looked up in the free list and added if it is
        // not there.
        CRopeParticle& q = particles[i];
        bool listed = false;
        for (CRopeParticle* f = freeHead; f && !listed; f = f->next)
            listed = f == &q;
        if (!listed) ReturnParticle(&q);
    }
    placedConstraintCount = 0;
}

// ---- Particles -------------------------------------------------------------------------------------------

CRopeParticle* CRopePhysController::AllocParticle() {
    // Takes the oldest free particle. When none is left, the stealable particle in the chain with
    // the least time remaining is pulled out and reused, its rest length and mass going to its
    // neighbours. The result is in no list, so the caller owns it until it is inserted or
    // returned. Null means that neither source had one.
    if (CRopeParticle* p = freeHead) {
        freeHead = p->next;
        (freeHead ? freeHead->prev : freeTail) = nullptr;
        p->prev = p->next = nullptr;
        return p;
    }
    if (stealableCount <= 0) return nullptr;
    CRopeParticle* best = nullptr;
    for (CRopeParticle* p = chainHead; p; p = p->next)
        if ((p->flags & kRopeParticleStealable) && (!best || p->timer < best->timer)) best = p;
    if (!best) return nullptr;
    best->flags &= ~kRopeParticleStealable;
    best->timer = 0.0f;
    --stealableCount;
    RemoveParticle(best, true);
    return best;
}

void CRopePhysController::ReturnParticle(CRopeParticle* particle) {
    // Adds at the tail while AllocParticle takes from the head, so particles are reused in turn.
    // The particle must already be out of the chain, because its two pointers are overwritten
    // here.
    if (!particle) return;
    particle->next = nullptr;
    particle->prev = freeTail;
    (freeTail ? freeTail->next : freeHead) = particle;
    freeTail = particle;
}

void CRopePhysController::InitParticle(CRopeParticle& particle, kit::Shape* shape) {
    particle.force = {0, 0, 0, 0};
    particle.halfRestNext = particle.halfRestPrev = 0.0f;
    particle.prev = particle.next = nullptr;
    particle.flags = 0;
    particle.contactCount = 0;
    if (shape && !particle.phantom) {
        particle.phantom = kit::Phantom::CreateShape(shape, kit::Transform{}, kRopePhantomLayer);
        if (particle.phantom)
            particle.phantom->SetProperty(kRopePhantomPropertyKey, reinterpret_cast<uintptr_t>(this));
    }
    for (int32_t i = 0; i < 3; ++i) {
        particle.contactPoints[i] = {0, 0, 0, 1};
        particle.contactPlanes[i] = {0, 1, 0, 0};
    }
}

// Turns a world point into an origin-relative one, so the origin must be set before. All four
// stored positions get the same value, which means no speed, since the integration reads speed
// from the difference between position and previousPosition. The phantom is placed in world space.
void CRopePhysController::PlaceFirstParticle(CRopeParticle& particle, const Vec4& point, float mass) {
    const Vec4 local = Vec4SubXYZ(point, origin);
    particle.position = particle.placedPosition = particle.previousPosition =
        particle.sweepStart = {local.x, local.y, local.z, 1.0f};
    particle.massHalfPrev = particle.massHalfNext = mass * 0.5f;
    particle.extraMass = 0.0f;
    if (particle.phantom) {
        const Vec4 at = WorldPosition(particle);
        particle.phantom->SetTransform(kit::Transform::Translation(at.x, at.y, at.z));
    }
}

// Leaves the chain pointers, the rest halves and the mass halves alone. RemoveParticle depends on
// that: it resets the particle first and hands those halves to the neighbours afterwards.
void CRopePhysController::ResetParticle(CRopeParticle& particle) {
    particle.flags = 0;
    particle.constraintName = 0;
    particle.force = {0, 0, 0, 0};
    particle.contactCount = 0;
    particle.extraMass = 0.0f;
    particle.timer = kRopeFloatMax;
}

// Unlike PlaceFirstParticle this keeps the masses and only moves the particle, at rest, and clears
// its flags. Reset relies on it to wipe old constraint marks before the constraints are placed
// again.
void CRopePhysController::PlaceParticle(CRopeParticle& particle, const Vec4& point) {
    const Vec4 local = Vec4SubXYZ(point, origin);
    particle.position = particle.placedPosition = particle.previousPosition =
        particle.sweepStart = {local.x, local.y, local.z, 1.0f};
    if (particle.phantom) {
        const Vec4 at = WorldPosition(particle);
        particle.phantom->SetTransform(kit::Transform::Translation(at.x, at.y, at.z));
    }
    ResetParticle(particle);
}

void CRopePhysController::AddPhantom(CRopeParticle& particle) {
    if (world && particle.phantom && !particle.phantom->GetWorld()) world->AddPhantom(particle.phantom);
}

void CRopePhysController::RemovePhantom(CRopeParticle& particle) {
    if (particle.phantom)
        if (kit::World* w = particle.phantom->GetWorld()) w->RemovePhantom(particle.phantom);
}

// Keeps one rule: a pinned particle has no phantom in the world, and one that can move has one
// while the rope is there. It is called after each change of a link particle's extra mass, as that
// is what decides whether a particle is pinned.
void CRopePhysController::SyncParticlePhantom(CRopeParticle& particle) {
    if (particle.IsPinned())
        RemovePhantom(particle);
    else if (IsInWorld(world))
        AddPhantom(particle);
}

// ---- Chain editing ----------------------------------------------------------------------------------------

void CRopePhysController::AppendParticle(CRopeParticle* particle) {
    // The distance to the old tail at this moment becomes the rest length of the new segment,
    // split evenly between its ends. The position must therefore be set before the call. The outer
    // half of an end particle is always zero, as there is no segment beyond it.
    if (!particle) return;
    particle->next = nullptr;
    particle->prev = chainTail;
    if (chainTail) {
        const float half = 0.5f * Length4(Vec4Sub(particle->position, chainTail->position));
        particle->halfRestPrev = chainTail->halfRestNext = half;
        chainTail->next = particle;
    } else {
        particle->halfRestPrev = 0.0f;
        chainHead = particle;
    }
    particle->halfRestNext = 0.0f;
    chainTail = particle;
    if (world && IsInWorld(world)) AddPhantom(*particle);
}

void CRopePhysController::InsertParticleBetween(CRopeParticle* p, CRopeParticle* added, float t) {
    CRopeParticle* q = p ? p->next : nullptr;
    if (!q || !added) return;
    // Splits a segment without changing its total rest length or mass. With R = 2 and t = 0.25 the
    // halves on the near side are 0.25 each and those on the far side 0.75 each, so the parts are
    // 0.5 and 1.5. The previous position is blended too, so the new particle moves along with its
    // neighbours from the start.
    const float R = p->halfRestNext + q->halfRestPrev;
    const float M = p->massHalfNext + q->massHalfPrev;
    p->massHalfNext = added->massHalfPrev = M * t * 0.5f;
    p->halfRestNext = added->halfRestPrev = R * t * 0.5f;
    q->massHalfPrev = added->massHalfNext = (1.0f - t) * M * 0.5f;
    q->halfRestPrev = added->halfRestNext = (1.0f - t) * R * 0.5f;
    added->position = Blend(p->position, q->position, t);
    added->previousPosition = added->sweepStart = Blend(p->previousPosition, q->previousPosition, t);
    added->force = Blend(p->force, q->force, t);
    if (world && IsInWorld(world)) AddPhantom(*added);
    added->prev = p;
    added->next = q;
    p->next = added;
    q->prev = added;
}

void CRopePhysController::InsertParticleAt(CRopeParticle* p, CRopeParticle* added, const Vec4& point) {
    CRopeParticle* q = p ? p->next : nullptr;
    if (!q || !added) return;
    // Used for a constraint, whose point on the curved path may lie off the straight segment. The
    // rest lengths are therefore measured again and may add up to more than before, while the mass
    // is only divided in their proportion. For distances of 1 and 3, f is 0.25, and p's side takes
    // a quarter of the mass. The point is origin-relative.
    added->position = added->previousPosition = added->sweepStart = point;
    added->force = {0, 0, 0, 0};
    const float M = q->massHalfPrev + p->massHalfNext;
    p->halfRestNext = added->halfRestPrev = 0.5f * Length4(Vec4Sub(point, p->position));
    added->halfRestNext = q->halfRestPrev = 0.5f * Length4(Vec4Sub(q->position, point));
    const float sum = p->halfRestNext + q->halfRestPrev;
    const float f = sum > 0.0f ? p->halfRestNext / sum : 0.5f;
    p->massHalfNext = added->massHalfPrev = f * M * 0.5f;
    q->massHalfPrev = added->massHalfNext = (1.0f - f) * M * 0.5f;
    added->prev = p;
    added->next = q;
    p->next = added;
    q->prev = added;
}

// The reverse of an insertion: in the middle of the chain the neighbours take over the rest and
// mass halves, so halves of 0.25 and 0.75 on each side become 0.5 and 1.5 and the length of 2 is
// kept. When an end goes, its neighbour becomes the end and loses its outer halves. With keep set
// the particle is in no list afterwards and the caller must place it.
void CRopePhysController::RemoveParticle(CRopeParticle* particle, bool keep) {
    if (!particle) return;
    if (world) RemovePhantom(*particle);
    ResetParticle(*particle);
    CRopeParticle* prev = particle->prev;
    CRopeParticle* next = particle->next;
    if (particle == chainHead) {
        chainHead = next;
        if (next) {
            next->halfRestPrev = next->massHalfPrev = 0.0f;
            next->prev = nullptr;
        }
        if (particle == chainTail) chainTail = nullptr;
    } else if (particle == chainTail) {
        chainTail = prev;
        if (prev) {
            prev->halfRestNext = prev->massHalfNext = 0.0f;
            prev->next = nullptr;
        }
    } else if (prev && next) {
        prev->halfRestNext += particle->halfRestPrev;
        prev->massHalfNext += particle->massHalfPrev;
        next->halfRestPrev += particle->halfRestNext;
        next->massHalfPrev += particle->massHalfNext;
        prev->next = next;
        next->prev = prev;
    }
    particle->prev = particle->next = nullptr;
    if (!keep) ReturnParticle(particle);
}

float CRopePhysController::RestLengthBetween(const CRopeParticle* a, const CRopeParticle* b) {
    if (!a || !b || a == b) return 0.0f;
    // Walks forward from a, and if b is not met, once more with the two exchanged. Particles that
    // are not joined at all give 0.
    for (int pass = 0; pass < 2; ++pass) {
        float sum = 0.0f;
        for (const CRopeParticle* p = a; p && p->next; p = p->next) {
            sum += p->halfRestNext + p->next->halfRestPrev;
            if (p->next == b) return sum;
        }
        std::swap(a, b);
    }
    return 0.0f;
}

bool CRopePhysController::InChain(const CRopeParticle* particle) const {
    for (const CRopeParticle* p = chainHead; p; p = p->next)
        if (p == particle) return true;
    return false;
}

int32_t CRopePhysController::ChainCount() const {
    int32_t n = 0;
    for (const CRopeParticle* p = chainHead; p; p = p->next)
        ++n;
    return n;
}

void CRopePhysController::FindSegmentAtRatio(float ratio, CRopeParticle*& p, CRopeParticle*& q,
                                             float& f) const {
    const CRopeParticle* a = nullptr;
    const CRopeParticle* b = nullptr;
    RopeChainFindSegment(chainHead, chainTail, ratio, 0.0f, a, b, f);
    p = const_cast<CRopeParticle*>(a);
    q = const_cast<CRopeParticle*>(b);
}

CRopeParticle* CRopePhysController::ParticleForLinkAt(float ratio, const CRopeParticle* avoid,
                                                      CRopeParticle*& p0, float& insertAt) const {
    CRopeParticle* p1 = nullptr;
    float t = 0.0f;
    FindSegmentAtRatio(ratio, p0, p1, t);
    // A thousandth of a length unit expressed as a fraction of this segment. For a rest length of
    // 0.5, snap is 0.002: a ratio at t = 0.001 takes the particle that is there, one at t = 0.3
    // asks for a new one, and beyond 0.998 the far particle is taken. This keeps tiny segments
    // from arising, which the spring solve would handle badly.
    float snap = 0.001f / (p0->halfRestNext + p1->halfRestPrev);
    insertAt = t;
    if (snap > 0.5f)
        snap = 0.5f;
    else if (t > 1.0f - snap)
        snap = 1.0f - snap;
    else if (t >= snap)
        return nullptr;  // mid-segment: a particle of its own goes in at t
    CRopeParticle* chosen = t < 0.5f ? p0 : p1;
    if (chosen != avoid) return chosen;
    // The near particle is taken: the new one goes in a millimetre from it.
    insertAt = snap;
    return nullptr;
}

void CRopePhysController::AnchorByMass(CRopeParticle* a, CRopeParticle* b) {
    anchorParticle = nullptr;
    if (!a || !b) return;
    const float ropeLength = params ? params->computedLength : 0.0f;
    const bool whole = a == chainHead && b == chainTail;
    const float L = whole ? ropeLength : RestLengthBetween(a, b);
    float weighted = 0.0f, total = 0.0f, arc = 0.0f;
    // Finds the unconstrained particle nearest the centre of mass, measured along the rest length
    // from a to b. The place of each particle, 0 at a and 1 at b, is kept in the unused fourth
    // component of placedPosition for the second loop. Pinned particles do not count toward the
    // mean, and without any movable mass the mean falls to 0.
    for (CRopeParticle* p = a; p; p = p->next) {
        if (p != a) arc += p->prev->halfRestNext + p->halfRestPrev;
        p->placedPosition.w = L > 0.0f ? arc / L : 0.0f;
        if (!p->IsPinned()) {
            weighted += p->Mass() * p->placedPosition.w;
            total += p->Mass();
        }
        if (p == b) break;
    }
    const float mean = total > 0.0f ? weighted / total : 0.0f;
    float best = kRopeFloatMax;
    for (CRopeParticle* p = a; p; p = p->next) {
        if (!(p->flags & kRopeParticleConstrained)) {
            const float d = std::fabs(p->placedPosition.w - mean);
            if (d < best) {
                best = d;
                anchorParticle = p;
            }
        }
        if (p == b) break;
    }
    CRopeParticle* anchor = anchorParticle;
    anchorLengthBefore =
        (whole && anchor == chainTail) ? ropeLength : RestLengthBetween(a, anchor ? anchor : chainTail);
    anchorLengthAfter =
        (whole && anchor == chainHead) ? ropeLength : RestLengthBetween(anchor ? anchor : chainHead, b);
}

void CRopePhysController::UpdateAnchor() {
    // The anchor is the place from which the rope is taken to hang. With no link it is the centre
    // of mass; with one it is that link. With two, a fixed link wins over a free one, then a
    // keyframed one over one that is not, and between equals the centre of mass of the stretch
    // from one to the other is used.
    const bool a = links[0].attached != nullptr, b = links[1].attached != nullptr;
    const CRopeLink* holder = nullptr;
    if (!a && !b) {
        AnchorByMass(chainHead, chainTail);
        return;
    }
    if (a != b) {
        holder = a ? &links[0] : &links[1];
    } else {
        const bool f0 = links[0].IsFixed(), f1 = links[1].IsFixed();
        const bool k0 = links[0].IsKeyframed(), k1 = links[1].IsKeyframed();
        if (f0 != f1)
            holder = f0 ? &links[0] : &links[1];
        else if (k0 != k1)
            holder = k0 ? &links[0] : &links[1];
        else {
            CRopeLink& low = LowerRatioLink();
            CRopeLink& high = HigherRatioLink();
            AnchorByMass(low.attached, high.attached);
            return;
        }
    }
    const float length = params ? params->computedLength : 0.0f;
    anchorParticle = holder->attached;
    anchorLengthBefore = holder->ratio * length;
    anchorLengthAfter = (1.0f - holder->ratio) * length;
}

// ---- Path and build ---------------------------------------------------------------------------------------

float CRopePhysController::RotationDuration() const {
    // The time of the last rotation key, or the path's full duration if there are no keys. A
    // ping-pong path is gone through twice, there and back, so its time is doubled.
    if (!path) return 0.0f;
    const int32_t keys = path->RotationKeyCount();
    float duration = keys > 0 ? path->rotationTimes.At(keys - 1) : path->totalDuration;
    if (path->wrapMode == CAnimPath::kPingPong) duration *= 2.0f;
    return duration;
}

Vec4 CRopePhysController::PathPoint(float time) const {
    // The path's rotation track serves as the mapping from time to place on the spline, so evenly
    // spaced times follow the spacing set there. The result is a world point. The path must be
    // set, as it is not tested here.
    const float u = path->SampleRotation(path->WrapRotationTime(time));
    Vec4 point = path->TransformPoint(path->SampleSplinePosition(u));
    point.w = 1.0f;
    return point;
}

void CRopePhysController::BuildAlongPath(const CAnimPath* along) {
    if (!params || !along || !params->valid || particleCapacity == 0) return;
    path = along;
    // A rope needs two particles for a segment, whatever the parameters say. What the pool holds
    // beyond the start count is the budget for particles added at obstacles: a pool of 30 and a
    // start of 10 leave 20.
    const int32_t n = std::clamp(params->startCount, 2, std::max(params->poolSize, 2));
    tessellationBudget = std::max(params->poolSize - n, 0);
    const float m = params->mass / float(n);
    const float Tr = RotationDuration();
    // The origin has to be known before the first particle is placed, because placing subtracts
    // it. The head therefore lies at zero in the rope's own space.
    origin = PathPoint(0.0f);
    origin.w = 0.0f;
    CRopeParticle* head = AllocParticle();
    if (!head) return;
    chainHead = chainTail = head;
    head->prev = head->next = nullptr;
    head->halfRestPrev = head->halfRestNext = 0.0f;
    PlaceFirstParticle(*head, PathPoint(0.0f), m);
    if (IsInWorld(world) && world) AddPhantom(*head);
    for (int32_t k = 1; k < n; ++k) {
        CRopeParticle* p = AllocParticle();
        if (!p) break;
        // Times are spread evenly with both ends included: 5 particles over a duration of 8 are
        // laid at 0, 2, 4, 6 and 8.
        PlaceFirstParticle(*p, PathPoint(float(k) * Tr / float(n - 1)), m);
        AppendParticle(p);
    }
    // The ends carry half a segment's mass only.
    chainHead->massHalfPrev = 0.0f;
    chainTail->massHalfNext = 0.0f;
    PlaceConstraints(n, {0, 0, 0, 0});
    // Measured after the constraints are in, since a particle inserted on the curve makes the
    // chain a little longer than the straight segments were.
    params->computedLength = RopeChainLength(chainHead, chainTail);
    electricTimer = -1.0f;
    breakPending = 0;
    stealableCount = 0;
    breakEnabled = 1;
    UpdateAnchor();
}

void CRopePhysController::Reset(const Mat44& transform) {
    if (!params || !path || !chainHead) return;
    // The links go first, so their own particles are out of the chain and borrowed ones have their
    // mass back. Then all particles added since the build are taken out, which leaves those laid
    // along the path, in order, for the loop below to count.
    for (CRopeLink& link : links)
        link.Release();
    const int32_t n = std::clamp(params->startCount, 2, std::max(params->poolSize, 2));
    tessellationBudget = std::max(params->poolSize - n, 0);
    for (CRopeParticle* p = chainHead; p;) {
        CRopeParticle* next = p->next;
        if (p->flags & (kRopeParticleRemovable | kRopeParticleStealable)) {
            RemoveParticle(p, false);
        } else if ((p->flags & kRopeParticleConstrained) && !(p->flags & kRopeParticleOnChain)) {
            // Kept out of the free list because it belongs to the spares, where PlaceConstraints
            // will look for it again.
            RemoveParticle(p, true);
            p->prev = spareTail;
            (spareTail ? spareTail->next : spareHead) = p;
            spareTail = p;
        }
        p = next;
    }
    const Vec4 start = PathPoint(0.0f);
    const Vec4 offset = {transform.r[3].x - start.x, transform.r[3].y - start.y, transform.r[3].z - start.z,
                         0};
    // Only the position of the transform is used. The offset carries the start of the path onto
    // it, so the origin ends up at the transform's position and the whole path is shifted with it,
    // without turning.
    origin = {start.x + offset.x, start.y + offset.y, start.z + offset.z, 0.0f};
    const float Tr = RotationDuration();
    int32_t k = 0;
    for (CRopeParticle* p = chainHead; p; p = p->next, ++k) {
        const Vec4 at = PathPoint(float(k) * Tr / float(n - 1));
        PlaceParticle(*p, Vec4AddXYZ(at, offset));
    }
    PlaceConstraints(n, offset);
    electricTimer = -1.0f;
    breakPending = 0;
    stealableCount = 0;
    breakEnabled = 1;
    UpdateAnchor();
}

// ---- Links on the chain -------------------------------------------------------------------------------

bool CRopePhysController::SetupLinkAtWorldPoint(CRopeLink& link, const Vec4& point, float ratio) {
    return SetupLink(link, 0, nullptr, point, ratio, 0, kRopePinnedMass);
}

void CRopePhysController::UpdateLinkState(CRopeLink& link, float ratio) {
    const float L = params ? params->computedLength : 0.0f;
    // The change is compared as a length along the rope: on a rope 10 long, ratio changes of up to
    // 0.00001 are ignored. That spares the chain a removal and an insertion for a link that hardly
    // moves.
    if (!(std::fabs(link.ratio - ratio) * L > 0.0001f)) return;
    if (!chainHead || !chainHead->next || !link.own) return;
    const float carried = link.attached ? link.attached->extraMass : link.own->extraMass;
    bool ownMoved = false;
    Vec4 blendPosition{}, blendPrevious{}, blendForce{};
    // The state of the rope at the new ratio is read before the link's particle is taken out. Its
    // removal cuts the corner it made in the chain, and a point sampled afterwards would lie off
    // the rope as it hung.
    if (link.attached == link.own) {
        CRopeParticle *p = nullptr, *q = nullptr;
        float t = 0.0f;
        FindSegmentAtRatio(ratio, p, q, t);
        blendPosition = Blend(p->position, q->position, t);
        blendPrevious = Blend(p->previousPosition, q->previousPosition, t);
        blendForce = Blend(p->force, q->force, t);
        RemoveParticle(link.own, true);
        ownMoved = true;
    } else if (link.attached) {
        link.attached->extraMass = link.savedExtraMass;
        SyncParticlePhantom(*link.attached);
    }
    link.ratio = ratio;
    CRopeParticle* p0 = nullptr;
    float insertAt = 0.0f;
    // A particle already taken by the link's hold point must not be used for the link as well, so
    // it is passed as the one to avoid.
    if (CRopeParticle* chosen =
            ParticleForLinkAt(ratio, link.holdOwn ? link.holdAttached : nullptr, p0, insertAt)) {
        link.attached = chosen;
        link.savedExtraMass = chosen->extraMass;
        // A chosen particle that is already pinned keeps its pin; giving it the link's mass would
        // let a constraint go. Otherwise it takes over the mass the link carried at its old place.
        if (!chosen->IsPinned()) {
            chosen->extraMass = carried;
            SyncParticlePhantom(*chosen);
        }
    } else {
        InsertParticleBetween(p0, link.own, insertAt);
        // The insertion blended between the neighbours as they are now. The values read before the
        // removal replace that, so the particle slides along the rope without a jump in place or
        // speed.
        if (ownMoved) {
            link.own->position = blendPosition;
            link.own->previousPosition = link.own->sweepStart = blendPrevious;
            link.own->force = blendForce;
        }
        link.attached = link.own;
        link.own->extraMass = carried;
        SyncParticlePhantom(*link.own);
    }
    link.flags |= 0x04;
    UpdateAnchor();
}

void CRopePhysController::ReleaseLinksByBodyName(const char* entityName, uint64_t bodyHash) {
    if (!entityName) return;
    for (CRopeLink& link : links) {
        if (!link.attached || !link.controller || link.bodyHash != bodyHash) continue;
        const auto* owner = static_cast<const CEntity*>(link.controller->ownerEntity);
        if (owner && owner->name && std::strcmp(owner->name, entityName) == 0) link.Release();
    }
}

// ---- Constraints ----------------------------------------------------------------------------------------

void CRopeConstraintDesc::ReadProperties(const oxXMBNode& node) {
    placed = 0;
    positionRatio = XmbReadFloat(node, "PositionAsRatioOnPath", 0.5f);
    resistance = XmbReadFloat(node, "Resistance", 999999.0f);
    // A negative resistance is read as the default. PlaceConstraints scales it by 0.001, so 999999
    // allows a stretch of about a thousand times the length, which in practice never breaks. A
    // missing name gives the hash 0.
    if (resistance < 0.0f) resistance = 999999.0f;
    const oxXMBNode text = node.GetChildByName("Name");
    const char* chars = text.GetType() == kXmbString && !text.IsArray() && text.GetData()
                            ? reinterpret_cast<const char*>(text.GetData())
                            : nullptr;
    name = chars ? HashStringUpper64(chars, int32_t(std::strlen(chars))) : 0;
}

void CRopePhysController::PlaceConstraints(int32_t n, const Vec4& offset) {
    if (!constraintDescs || constraintDescs->count <= 0 || !constraintDescs->items || !path || !chainHead)
        return;
    placedConstraintCount = 0;
    CRopeConstraintDesc* first = constraintDescs->items;
    CRopeConstraintDesc* last = first + constraintDescs->count;
    // Ascending order lets one pass over the descriptions fill each span from its start to its
    // end. The stable sort leaves descriptions with equal ratios in the order they were given.
    std::stable_sort(first, last, [](const CRopeConstraintDesc& a, const CRopeConstraintDesc& b) {
        return a.positionRatio < b.positionRatio;
    });
    for (CRopeConstraintDesc* d = first; d != last; ++d)
        d->placed = 0;
    float Tp = path->totalDuration;
    if (path->wrapMode == CAnimPath::kPingPong) Tp *= 2.0f;
    const float Tr = RotationDuration();
    if (!(Tp > 0.0f) || n < 2) return;
    float spanStart = 0.0f;
    int32_t k = 0;
    for (CRopeParticle* q = chainHead->next; q; q = q->next) {
        CRopeParticle* spanFirst = q->prev;
        // Particles inserted for constraints are not laid along the path.
        if ((q->flags & kRopeParticleConstrained) && !(q->flags & kRopeParticleOnChain)) continue;
        // Counts only the particles laid along the path, so k is the index with which each was
        // built and k * Tr / (n - 1) the time it was laid at. Counting inserted ones would shift
        // all later spans.
        ++k;
        const float spanEnd = path->SampleRotation(path->WrapRotationTime(float(k) * Tr / float(n - 1))) / Tp;
        for (CRopeConstraintDesc* d = first; d != last; ++d) {
            // Both ends of the span are included, so a ratio right on a particle falls into two
            // spans; the placed mark keeps it from being used twice.
            if (d->placed || d->positionRatio < spanStart || d->positionRatio > spanEnd) continue;
            Vec4 point = path->TransformPoint(
                path->SampleSplinePosition(path->WrapPositionTime(d->positionRatio * Tp)));
            // Brings the world point into the rope's own space: the offset from Reset is added and
            // the origin taken off, as for the particles.
            point = {point.x + offset.x - origin.x, point.y + offset.y - origin.y,
                     point.z + offset.z - origin.z, 1.0f};
            CRopeParticle* taker = nullptr;
            const Vec4 toFirst = Vec4SubXYZ(point, spanFirst->position);
            const Vec4 toSecond = Vec4SubXYZ(point, q->position);
            // A point within 0.001 of an existing particle uses that particle, since an insertion
            // would make a segment of almost no length. The flag records that it belongs to the
            // rope, so Reset and a later break free it and do not remove it. Without a near
            // particle or a spare the constraint stays unplaced.
            if (Vec4DotXYZ(toFirst, toFirst) <= 1e-6f) {
                taker = spanFirst;
                taker->flags |= kRopeParticleOnChain;
            } else if (Vec4DotXYZ(toSecond, toSecond) <= 1e-6f) {
                taker = q;
                taker->flags |= kRopeParticleOnChain;
            } else if (CRopeParticle* spare = spareHead) {
                spareHead = spare->next;
                (spareHead ? spareHead->prev : spareTail) = nullptr;
                spare->prev = spare->next = nullptr;
                ResetParticle(*spare);
                InsertParticleAt(spanFirst, spare, point);
                taker = spare;
            }
            if (!taker) continue;
            taker->flags |= kRopeParticleConstrained;
            taker->extraMass = kRopePinnedMass;
            RemovePhantom(*taker);
            // A resistance of 200 gives 0.2, which the solver compares with the relative stretch:
            // the constraint gives way when its section is more than 20 percent over its allowed
            // length.
            taker->timer = d->resistance * 0.001f;
            taker->constraintName = d->name;
            ++placedConstraintCount;
            d->placed = 1;
            // The next constraint in this span has to go after this one, so the span now starts
            // here. Inserting after the old start would put the two in the wrong order.
            spanStart = d->positionRatio;
            spanFirst = taker;
        }
        spanStart = std::max(spanStart, spanEnd);
    }
}

void CRopePhysController::ProcessBrokenConstraints() {
    for (CRopeParticle* p = chainHead; p;) {
        CRopeParticle* next = p->next;
        if (p->flags & kRopeParticleBroken) {
            // The observers are told while the particle is still in the chain with its name and
            // position, as the steps below reset it or free it.
            for (IRopeBreakObserver* o : breakObservers)
                if (o) o->OnRopeConstraintBroken(*this, *p);
            if (!(p->flags & kRopeParticleOnChain)) {
                RemoveParticle(p, true);
                p->prev = spareTail;
                p->next = nullptr;
                (spareTail ? spareTail->next : spareHead) = p;
                spareTail = p;
            } else {
                // This particle was part of the rope before it was constrained, so it stays and
                // becomes an ordinary one that gravity and collision act on again. One inserted
                // for the constraint goes back to the spares instead.
                p->flags &= ~(kRopeParticleConstrained | kRopeParticleBroken | kRopeParticleOnChain);
                p->extraMass = 0.0f;
                if (world && IsInWorld(world)) AddPhantom(*p);
            }
            --placedConstraintCount;
        }
        p = next;
    }
    // A rope that has lost a support has to move again, so it is woken. The anchor is chosen anew
    // because the choice depends on which particles are in the chain and constrained.
    asleep = 0;
    breakPending = 0;
    UpdateAnchor();
}

// Only marks the constraints; the chain itself changes in PostStep, which handles a pending break
// even when the springs are not being solved. So this can be called without disturbing a walk over
// the chain.
bool CRopePhysController::BreakConstraintsNamed(uint64_t nameHash) {
    bool marked = false;
    for (CRopeParticle* p = chainHead; p; p = p->next) {
        if ((p->flags & kRopeParticleConstrained) && !(p->flags & kRopeParticleBroken) &&
            p->constraintName == nameHash) {
            p->flags |= kRopeParticleBroken;
            marked = true;
        }
    }
    // Only a marked constraint makes a break to process.
    if (marked) breakPending = 1;
    return marked;
}

// ---- World ------------------------------------------------------------------------------------------------

void CRopePhysController::AddToWorld(kit::World* w) {
    if (!particleShape || !w || world == w) return;
    // Set before the loop because AddPhantom reads it. Pinned particles stay out.
    world = w;
    for (CRopeParticle* p = chainHead; p; p = p->next)
        if (!p->IsPinned()) AddPhantom(*p);
}

void CRopePhysController::RemoveFromWorld(kit::World* w) {
    if (!w || world != w) return;
    for (CRopeParticle* p = chainHead; p; p = p->next)
        RemovePhantom(*p);
    // A link's own particle may be outside the chain at this moment, so it is taken out of the
    // world separately.
    for (CRopeLink& link : links)
        if (link.own) RemovePhantom(*link.own);
    world = nullptr;
}

bool CRopePhysController::IsInWorld(const kit::World* w) const {
    // A rope without a shape has nothing to put into a world and counts as being in it, which is
    // why callers that need a real world also test the pointer.
    return !particleShape || (world && world == w);
}

void CRopePhysController::GetPosition(Vec4& out) const {
    out = chainHead ? Vec4{origin.x + chainHead->position.x, origin.y + chainHead->position.y,
                           origin.z + chainHead->position.z, 1.0f}
                    : Vec4{0, 0, 0, 1};
}

void CRopePhysController::GetTransform(Mat44& out) const {
    out = kMat44Identity;
    GetPosition(out.r[3]);
}

void CRopePhysController::SetCollisionLayer(uint32_t layer) {
    if (!particleShape || layer == GetCollisionLayer()) return;
    // The layer takes up the low five bits of the filter info and the rest is kept: 0x10003 with
    // layer 7 becomes 0x10007.
    for (CRopeParticle* p = chainHead; p; p = p->next)
        if (p->phantom) p->phantom->SetFilterInfo((p->phantom->GetFilterInfo() & ~0x1Fu) | (layer & 0x1Fu));
}

uint32_t CRopePhysController::GetCollisionLayer() const {
    if (!particleShape || !chainHead || !chainHead->phantom) return 28;
    return chainHead->phantom->GetFilterInfo() & 0x1Fu;
}

void CRopePhysController::Sleep() {
    if (!enabled || !params) return;
    asleep = 1;
    // Set just past the minimum time, so the rope counts as having rested long enough at once and
    // does not wait for it as it does when it settles by itself.
    sleepTimer = params->deactivationMinTime + 0.001f;
}

void CRopePhysController::Enable() {
    if (!enabled) sleepTimer = 0.0f;
    enabled = 1;
}

void CRopePhysController::Disable() {
    enabled = 0;
}

// ---- The step ------------------------------------------------------------------------------------------

void CRopePhysController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t) {
    if (phase == 0) StepAlone(step);
    if (phase == 2) TeleportHoldPoints();
}

void CRopePhysController::StepAlone(const oxPhysStepInfo& step) {
    PreStep(step);
    if (IsSolved()) SolveSprings();
    PostStep(step);
}

// The order here is fixed by what each step needs. Links follow their bodies first so that the
// rope hangs from where the bodies are now; obstacles add particles before the sections are cut,
// since sections hold pointers to particles and their neighbours; and the integration walks the
// finished sections.
void CRopePhysController::PreStep(const oxPhysStepInfo& step) {
    lastStep_ = step;
    if (!params || !chainHead) return;
    stepValues = ComputeRopeStepValues(*params, g_GameConfig.Physics.NbIntegrationsPerSecond);
    const float dt = step.stepTime;
    collided = particleShape && world && IsInWorld(world);
    for (CRopeLink& link : links)
        if (link.attached && link.angularModeRequest != 5) ApplyAngularMode(link);
    PinLinksToStaticBodies();
    for (CRopeLink& link : links)
        CouplingPreFlags(link);
    for (CRopeLink& link : links)
        FollowBody(link, dt, dt > 0.0f ? 1.0f / dt : 0.0f);
    for (CRopeLink& link : links)
        FollowHoldPoint(link, dt);
    if (params->electricEnabled) {
        // Woken before the test below, so a rope with the electric effect does not stay at rest
        // between two impulses.
        asleep = 0;
        ApplyElectricEffect(dt, GameAbsoluteTime());
    }
    if (!IsSolved()) return;
    NotifyStepListeners(dt);
    TessellateAtObstacles();
    BuildSections();
    Integrate(dt, collided);
    if (!params->multiPlaneDetection) SmoothContactNormals();
}

// Decides which stretches are simulated and what holds their ends, from the links and constraints
// present. Stretches not added here are neither integrated nor solved. At most four fit, and add
// returns null beyond that or for a missing end, so its result is tested wherever more is to be
// set.
void CRopePhysController::BuildSections() {
    sectionCount = 0;
    auto add = [&](CRopeParticle* first, CRopeParticle* last) -> CRopeSection* {
        if (sectionCount >= 4 || !first || !last) return nullptr;
        CRopeSection& s = sections[sectionCount++];
        s = CRopeSection{};
        s.first = first;
        s.last = last;
        return &s;
    };
    const bool l0 = links[0].attached != nullptr, l1 = links[1].attached != nullptr;
    auto isConstraint = [](const CRopeParticle* p) { return (p->flags & kRopeParticleConstrained) != 0; };
    if (!l0 && !l1) {
        if (placedConstraintCount <= 0) {
            add(chainHead, chainTail);
        } else {
            // The stretches between two constraints stay still.
            CRopeParticle* s = chainHead;
            for (CRopeParticle* p = chainHead->next; p; p = p->next) {
                if (isConstraint(p)) {
                    if (s == chainHead && !isConstraint(s)) add(s, p);
                    s = p;
                } else if (p == chainTail) {
                    add(s, chainTail);
                }
            }
        }
    } else if (l0 != l1) {
        CRopeLink& L = l0 ? links[0] : links[1];
        CRopeParticle* P = L.attached;
        if (placedConstraintCount <= 0) {
            // This section names no link, although one is attached; UnpackSolverBlock sees that
            // and gives the measured tension to the attached link.
            if (CRopeSection* s = add(chainHead, chainTail)) s->tensionCheck = 1;
        } else {
            // Here s is the start of the current stretch and accumulated the mass gathered in it.
            // With particles 0 to 9, a constraint at 2 and a link that is not fixed at 6, the
            // sections are 0 to 2, 2 to 6 with the link's tension, and 7 to 9 hanging from the
            // link as a pinned end. The mass gathered past the link is then loaded on the end of
            // the middle section.
            CRopeParticle* s = chainHead;
            float accumulated = 0.0f;
            float m0 = kRopePinnedMass;
            CRopeSection* lastLinkSection = nullptr;
            for (CRopeParticle* p = chainHead; p; p = p->next) {
                if (p != s) {
                    if (p == P) {
                        if (isConstraint(s) && !L.IsFixed()) {
                            if (CRopeSection* sec = add(s, P)) {
                                sec->endOverride = P->next;
                                sec->linkB = &L;
                                sec->tensionCheck = 1;
                                lastLinkSection = sec;
                            }
                        } else if (s == chainHead && P->prev) {
                            if (CRopeSection* sec = add(s, P->prev)) {
                                sec->endOverride = P;
                                sec->endOverrideMass = kRopePinnedMass;
                            }
                            m0 = accumulated;
                        }
                        s = P;
                        accumulated = 0.0f;
                    } else if (isConstraint(p)) {
                        if (isConstraint(s)) {
                        } else if (s == P && !L.IsFixed()) {
                            if (CRopeSection* sec = add(P, p)) {
                                // The particle before the link stands for what lies on that side:
                                // the mass of a loose piece if there is one, or a fixed support if
                                // m0 still has its first value.
                                sec->startOverride = P->prev;
                                sec->startOverrideMass = m0;
                                sec->linkA = &L;
                                sec->tensionCheck = 1;
                            }
                        } else if (s == chainHead) {
                            add(s, p);
                        }
                        s = p;
                        accumulated = 0.0f;
                    } else if (p == chainTail) {
                        if (isConstraint(s)) {
                            add(s, chainTail);
                        } else if (s == P && P->next) {
                            if (CRopeSection* sec = add(P->next, chainTail)) {
                                sec->startOverride = P;
                                sec->startOverrideMass = kRopePinnedMass;
                            }
                            if (lastLinkSection) lastLinkSection->endOverrideMass = accumulated;
                        }
                    }
                }
                if (p != P) accumulated += p->massHalfPrev + p->massHalfNext;
            }
        }
    } else {
        CRopeLink& L1 = LowerRatioLink();
        CRopeLink& L2 = HigherRatioLink();
        CRopeParticle* P1 = L1.attached;
        CRopeParticle* P2 = L2.attached;
        float mBefore = 0.0f;
        // A constraint before the lower link pins that stretch: the link hangs from it like a single link
        // would, so the stretch between them is what holds the link's body up (its tension goes to the
        // link). Without it only the stretch to the other link could ever carry the body.
        CRopeParticle* pinBefore = nullptr;
        if (placedConstraintCount > 0)
            for (CRopeParticle* p = chainHead; p && p != P1; p = p->next)
                if (isConstraint(p)) pinBefore = p;
        // The part of the rope before the lower link is solved on its own, with the link as a
        // fixed end. Its mass is added up so that it can weigh on the stretch between the links.
        if (P1->prev) {
            for (CRopeParticle* p = chainHead; p && p != P1; p = p->next)
                mBefore += p->massHalfPrev + p->massHalfNext;
            if (pinBefore && !L1.IsFixed()) {
                // The stretch ahead of the pin hangs from it and stays out of the link's section.
                if (pinBefore != chainHead) add(chainHead, pinBefore);
                if (CRopeSection* s = add(pinBefore, P1)) {
                    s->linkB = &L1;
                    s->tensionCheck = 1;
                }
            } else if (CRopeSection* s = add(chainHead, P1->prev)) {
                s->endOverride = P1;
                s->endOverrideMass = kRopePinnedMass;
            }
        }
        CRopeSection* S = add(P1, P2);
        if (S) {
            S->linkA = &L1;
            S->linkB = &L2;
            S->endOverride = P2->next;
            S->tensionCheck = 1;
            // With a hold point of its own on this side the link takes no outside mass, so the
            // override is left out. The higher link is treated the same way below.
            if (!L1.holdOwn) {
                S->startOverride = P1->prev;
                S->startOverrideMass = mBefore;
            }
        }
        if (P2->next) {
            if (CRopeSection* s = add(P2->next, chainTail)) {
                s->startOverride = P2;
                s->startOverrideMass = kRopePinnedMass;
            }
            float mAfter = 0.0f;
            for (CRopeParticle* p = P2->next; p; p = p->next)
                mAfter += p->massHalfPrev + p->massHalfNext;
            if (S) {
                if (!L2.holdOwn)
                    S->endOverrideMass = mAfter;
                else
                    S->endOverride = nullptr;
            }
        } else if (S) {
            S->endOverride = nullptr;
        }
    }
    // The sections whose tension is measured come first.
    int32_t write = 0;
    for (int32_t i = 0; i < sectionCount; ++i)
        if (sections[i].tensionCheck) std::swap(sections[i], sections[write++]);
}

void CRopePhysController::Integrate(float dt, bool collide) {
    const float d = stepValues.dampingFactor;
    for (int32_t si = 0; si < sectionCount; ++si) {
        CRopeSection& s = sections[si];
        for (CRopeParticle* p = s.first; p; p = p->next) {
            // These particles are still part of the section and pull on their neighbours in the
            // solve, but gravity and their own speed do not move them here.
            const bool skip = p->IsPinned() || p == links[0].attached || p == links[1].attached;
            if (!skip) {
                const Vec4 before = p->position;
                // Gravity, without its part into the first contact plane.
                Vec4 f = params->gravity;
                if (p->contactCount > 0) {
                    const Vec4& n = p->contactPlanes[0];
                    const float into = Vec4DotXYZ(f, n);
                    if (into <= 0.0f) f = {f.x - n.x * into, f.y - n.y * into, f.z - n.z * into, f.w};
                }
                p->force = Vec4Add(p->force, f);
                // Verlet integration: the last move, less damping, is repeated and the
                // acceleration is added. With a previous position of 0, a position of 1, d = 0.1
                // and no force, the particle goes to 1.9. Mass plays no part, as the force is used
                // as an acceleration.
                p->position.x += (p->position.x - p->previousPosition.x) * (1.0f - d) + p->force.x * dt * dt;
                p->position.y += (p->position.y - p->previousPosition.y) * (1.0f - d) + p->force.y * dt * dt;
                p->position.z += (p->position.z - p->previousPosition.z) * (1.0f - d) + p->force.z * dt * dt;
                p->position.w = 1.0f;
                if (collide) SweepSingle(*p);
                // The place before this move becomes the previous one, so corrections made later
                // by the spring solve count as speed in the next step. sweepStart is taken after
                // the move but before the solve, so the next sweep also covers what the solve
                // shifted.
                p->previousPosition = before;
                p->sweepStart = p->position;
                p->force = {0, 0, 0, 0};
            }
            if (p == s.last) break;
        }
    }
}

namespace {
// The nearest point of a cast or of the start overlaps; phantoms are never reported by the kit's casts.
class CRopeClosestCollector final : public kit::CdPointCollector {
  public:
    void AddPoint(const kit::CdPoint& point) override {
        if (point.object && point.object->GetKind() == kit::WorldObject::Kind::kPhantom) return;
        if (!hit || point.distance < best.distance) {
            best = point;
            hit = true;
        }
    }
    kit::CdPoint best;
    bool hit = false;
};
}  // namespace

void CRopePhysController::SweepSingle(CRopeParticle& p) {
    if (!particleShape || !world) return;
    const Vec4 start = Vec4AddXYZ(origin, p.sweepStart);
    const Vec4 end = Vec4AddXYZ(origin, p.position);
    CRopeClosestCollector startHits, castHits;
    world->LinearCast(*particleShape, kit::Transform::Translation(start.x, start.y, start.z), PhysToKit(end),
                      QueryFilterInfo(), &startHits, castHits);
    Vec4 n;
    if (startHits.hit) {
        n = {startHits.best.normal.x, startHits.best.normal.y, startHits.best.normal.z, 0};
        // The particle already overlaps something at the start. The distance of an overlap is
        // below zero, so -0.1 along an upward normal lifts the start by 0.1, and the part of the
        // move that does not go into the surface is added.
        const Vec4 motion = SlideAlong(Vec4SubXYZ(p.position, p.sweepStart), n);
        const float dist = startHits.best.distance;
        p.position = {p.sweepStart.x - n.x * dist + motion.x, p.sweepStart.y - n.y * dist + motion.y,
                      p.sweepStart.z - n.z * dist + motion.z, 1.0f};
    } else if (castHits.hit) {
        n = {castHits.best.normal.x, castHits.best.normal.y, castHits.best.normal.z, 0};
        const float h = castHits.best.distance;
        const Vec4 full = Vec4SubXYZ(p.position, p.sweepStart);
        // The particle goes up to the contact and slides with what is left. With a move of (1, -1,
        // 0), a hit at 0.25 and an upward normal, it reaches (0.25, -0.25, 0) and adds (0.75, 0,
        // 0), so it ends at (1, -0.25, 0).
        const Vec4 motion = SlideAlong(Vec4Scale(full, 1.0f - h), n);
        p.position = {p.sweepStart.x + full.x * h + motion.x, p.sweepStart.y + full.y * h + motion.y,
                      p.sweepStart.z + full.z * h + motion.z, 1.0f};
    } else {
        // Contacts do not outlast a step without a hit; an old plane would go on pushing the
        // particle away from a surface it has left.
        p.contactCount = 0;
        return;
    }
    const float r = params->extraRadius;
    p.contactPoints[0] = {p.position.x - n.x * r, p.position.y - n.y * r, p.position.z - n.z * r, 1.0f};
    // The second slot holds the normal and not a point. SmoothContactNormals replaces it with a
    // smoothed one and builds the plane from it.
    p.contactPoints[1] = n;
    p.contactPlanes[0] = {n.x, n.y, n.z, -Vec4DotXYZ(n, p.contactPoints[0])};
    p.contactCount = 1;
}

float TessellationFraction(float L, float T, float r, float hit) {
    // The cast ended r short of the second particle, so the hit is rescaled to the whole segment
    // and then kept at least T from both ends. With L = 2, T = 0.5 and r = 0.1, a hit at 0.5 gives
    // 0.475, and one at 0.05 is moved to 0.25. A segment too short for T on both sides is halved.
    if (2.0f * T > L) return 0.5f;
    float t = ((L - r) / L) * hit;
    if (t < T / L) t = T / L;
    if (t > (L - T) / L) t = (L - T) / L;
    return t;
}

bool TessellationHitCounts(float normalDotDirection) {
    // A surface within about three degrees of parallel to the segment is only grazed, and the rope
    // needs no extra particle to lie along it.
    return normalDotDirection < -0.05f || normalDotDirection > 0.05f;
}

float ElectricWeight(int32_t k) {
    // Falls off steeply from the end of the rope: about 1 for the first particle, 0.097 for the
    // second and 0.0094 for the third.
    const float s = float(4 - k) / 3.0f;
    return std::min(std::exp(7.0f * s - 5.0f) * 0.135318f, 1.0f);
}

void CRopePhysController::ApplyElectricEffect(float dt, float now) {
    if (!(dt > 0.0f) || !chainHead) return;
    if (!(electricTimer < now)) return;
    // A draw of the 15-bit generator spread over [lo, hi].
    auto draw = [](float lo, float hi) { return lo + (hi - lo) * float(Rand15()) * (1.0f / 32767.0f); };
    const Vec4& influence = params->electricInfluence;
    // The first two components of the influence are ranges around zero for x and z; the third is a
    // one-sided range for y, from zero to its value. A draw of exactly zero falls back to straight
    // along y.
    const float x = draw(-std::fabs(influence.x), std::fabs(influence.x));
    const float z = draw(-std::fabs(influence.y), std::fabs(influence.y));
    const float y = draw(std::min(influence.z, 0.0f), std::max(influence.z, 0.0f));
    Vec4 direction = {x, y, z, 0};
    const float length = std::sqrt(Vec4DotXYZ(direction, direction));
    direction = length > 0.0f ? Vec4Scale(direction, 1.0f / length) : Vec4{0, 1, 0, 0};
    const float impulse = draw(std::min(params->electricMinImpulse, params->electricMaxImpulse),
                               std::max(params->electricMinImpulse, params->electricMaxImpulse));
    // Divided by the step time because the force acts for a single step only; the integration
    // clears it afterwards.
    const Vec4 force = Vec4Scale(direction, impulse / dt);
    CRopeParticle* p = params->electricPosition == 0.0f ? chainHead : chainTail;
    for (int32_t k = 1; k <= 3 && p; ++k) {
        p->force = Vec4Add(p->force, Vec4Scale(force, ElectricWeight(k)));
        p = params->electricPosition == 0.0f ? p->next : p->prev;
    }
    electricTimer = now + draw(std::min(params->electricMinDelta, params->electricMaxDelta),
                               std::max(params->electricMinDelta, params->electricMaxDelta));
}

void CRopePhysController::ProjectParticleMove(CRopeParticle& particle, const Vec4& delta) {
    ProjectMove(particle, delta);
}

void CRopePhysController::SmoothContactNormals() {
    for (CRopeParticle* p = chainHead; p; p = p->next) {
        if (p->contactCount <= 0 || !p->prev || !p->next) continue;
        if (p->prev->contactCount <= 0 || p->next->contactCount <= 0) continue;
        const Vec4& a = p->prev->contactPlanes[0];
        const Vec4& b = p->next->contactPlanes[0];
        const Vec4& c = p->contactPlanes[0];
        // The particle's own normal counts double. With neighbours (1, 0, 0) and (0, 1, 0) and its
        // own (0, 1, 0) the sum is (1, 3, 0), which becomes about (0.32, 0.95, 0). The result is
        // parked beside the plane until the second loop, so that each particle is smoothed from
        // unsmoothed neighbours.
        Vec4 n = {a.x + b.x + 2 * c.x, a.y + b.y + 2 * c.y, a.z + b.z + 2 * c.z, 0};
        const float len = std::sqrt(Vec4DotXYZ(n, n));
        if (len > 0.0001f) p->contactPoints[1] = Vec4Scale(n, 1.0f / len);
    }
    for (CRopeParticle* p = chainHead; p; p = p->next) {
        if (p->contactCount <= 0) continue;
        const Vec4 n = {p->contactPoints[1].x, p->contactPoints[1].y, p->contactPoints[1].z, 0};
        p->contactPlanes[0] = {n.x, n.y, n.z, -Vec4Dot(n, p->contactPoints[0])};
    }
}

void CRopePhysController::TessellateAtObstacles() {
    if (!params->dynamicTessellation || !chainHead || !chainHead->next || !particleShape || !world) return;
    const float r = params->sectionRadius;
    const float T = params->tessellationLength;
    for (CRopeParticle* p = chainHead; p && p != chainTail; p = p->next) {
        CRopeParticle* q = p->next;
        if (!q) break;
        if ((p->IsPinned() && q->IsPinned()) || tessellationBudget <= 0) continue;
        if (!(p->halfRestNext + q->halfRestPrev > T)) continue;
        const Vec4 delta = Vec4Sub(q->position, p->position);
        const float L = Length4(delta);
        const Vec4 d = L > 0.0001f ? Vec4Scale(delta, 1.0f / L) : Vec4{0, 0, 0, 0};
        const Vec4 from = WorldPosition(*p);
        // Stopping one radius short keeps the cast from reporting the surface the second particle
        // itself rests on.
        const Vec4 to = Vec4SubXYZ(WorldPosition(*q), Vec4Scale(d, r));
        CRopeClosestCollector hits;
        world->LinearCast(*particleShape, kit::Transform::Translation(from.x, from.y, from.z), PhysToKit(to),
                          QueryFilterInfo(), nullptr, hits);
        // A particle that lies on a surface touches it at the cast's start: that is no obstacle between
        // the two.
        if (!hits.hit || !(hits.best.distance > 0.0f)) continue;
        const float nd = hits.best.normal.x * d.x + hits.best.normal.y * d.y + hits.best.normal.z * d.z;
        if (!TessellationHitCounts(nd)) continue;
        const float t = TessellationFraction(L, T, r, hits.best.distance);
        CRopeParticle* added = AllocParticle();
        if (!added) continue;
        ResetParticle(*added);
        // The next turn of the loop starts at the new particle, so the rest of the segment is
        // tested again and can be split further in the same step. The flag set below is what lets
        // RemoveStraightParticles take the particle out later.
        InsertParticleBetween(p, added, t);
        added->flags |= kRopeParticleRemovable;
        --tessellationBudget;
    }
}

void CRopePhysController::RemoveStraightParticles(float now) {
    if (!params->dynamicTessellation) return;
    // With the full budget unspent no particle has been added, so there is nothing to look for.
    if (!(tessellationBudget < params->poolSize - params->startCount)) return;
    for (CRopeParticle* p = chainHead ? chainHead->next : nullptr; p && p != chainTail;) {
        CRopeParticle* next = p->next;
        if (!(p->flags & kRopeParticleRemovable)) {
            p = next;
            continue;
        }
        // A particle in contact may go only if both neighbours touch something too. Otherwise it
        // may be the one that carries the rope round an edge, and the rope would cut through.
        const bool contactsOk =
            p->contactCount == 0 || (p->prev->contactCount > 0 && p->next->contactCount > 0);
        bool isLink = false;
        for (const CRopeLink& link : links)
            isLink = isLink || p == link.attached || p == link.holdAttached;
        bool straight = false;
        if (contactsOk && !isLink) {
            const Vec4 a = Vec4Sub(p->position, p->prev->position);
            const Vec4 b = Vec4Sub(p->next->position, p->position);
            const float la = Vec4Dot(a, a), lb = Vec4Dot(b, b);
            if (la > 0.0f && lb > 0.0f)
                straight = Vec4Dot(a, b) * InvSqrtOneStep(la) * InvSqrtOneStep(lb) > 0.9998f;
        }
        // The particle has to stay straight, within about 1.1 degrees, for 0.1 seconds. At time
        // 5.0 the deadline becomes 5.1, any bend before that clears it, and the first step at or
        // after 5.1 removes the particle and gives its place back to the budget. This keeps it
        // from being added and removed in turn.
        if (!straight) {
            p->timer = kRopeFloatMax;
        } else if (p->timer == kRopeFloatMax) {
            p->timer = now + 0.1f;
        } else if (p->timer <= now) {
            RemoveParticle(p, false);
            ++tessellationBudget;
        }
        p = next;
    }
}

void CRopePhysController::ApplyContactFriction(float factor) {
    if (!(factor > 0.0f)) return;
    for (int32_t si = 0; si < sectionCount; ++si) {
        for (CRopeParticle* p = sections[si].first; p; p = p->next) {
            const Vec4 moved = Vec4Sub(p->position, p->previousPosition);
            for (int32_t i = 0; i < p->contactCount && i < 3; ++i) {
                // Only a particle that moved into one of its surfaces is slowed. It is drawn back
                // toward its previous position by the factor, sideways motion included, so 0.5
                // undoes half the move and also halves the speed the next step reads. One plane is
                // enough, hence the break.
                if (Vec4DotXYZ(p->contactPlanes[i], moved) < -0.0001f) {
                    p->position = Blend(p->position, p->previousPosition, factor);
                    break;
                }
            }
            if (p == sections[si].last) break;
        }
    }
}

void CRopePhysController::UpdateSleep(float dt, float motionScale) {
    if (!enabled || !params) return;
    for (int32_t si = 0; si < sectionCount; ++si) {
        for (CRopeParticle* p = sections[si].first; p; p = p->next) {
            // Pinned particles cannot keep the rope awake, except those that hold a link: they
            // move with a body, and the rope has to follow.
            bool counted = !p->IsPinned();
            for (const CRopeLink& link : links)
                counted = counted || p == link.attached || p == link.holdAttached;
            if (counted) {
                const Vec4 moved = Vec4Sub(p->position, p->previousPosition);
                if (Vec4Dot(moved, moved) * motionScale > params->deactivationThreshold) {
                    asleep = 0;
                    return;
                }
            }
            if (p == sections[si].last) break;
        }
    }
    // The first quiet step only starts the clock; later ones add to it. One particle over the
    // threshold has already cleared the state above, so the timer covers unbroken rest.
    if (!asleep) {
        asleep = 1;
        sleepTimer = 0.0f;
    } else {
        sleepTimer += dt;
    }
}

void CRopePhysController::UpdateStealTimers(float dt) {
    for (CRopeParticle* p = chainHead; p && stealableCount > 0;) {
        CRopeParticle* next = p->next;
        if (p->flags & kRopeParticleStealable) {
            p->timer -= dt;
            if (p->timer <= 0.0f) {
                p->flags &= ~kRopeParticleStealable;
                p->timer = 0.0f;
                --stealableCount;
                RemoveParticle(p, false);
            }
        }
        p = next;
    }
}

int32_t CRopePhysController::packedIndexOf(const CRopeParticle* particle) const {
    // The index is the one PackSolverBlock wrote into the particle, so it holds only for particles
    // of the chain and only until the chain is changed.
    return particle ? int32_t(particle->unused0) : -1;
}

void CRopePhysController::PackSolverBlock() {
    solverBlock.Reset();
    solverBlock.packedParticles = packed;
    int32_t i = 0;
    // Numbers the particles in chain order while copying them. This has to come before the
    // sections below, whose ends, overrides and hold points are turned into these numbers.
    for (CRopeParticle* p = chainHead; p && i < packedCapacity; p = p->next, ++i) {
        p->unused0 = uint32_t(i);
        p->inverseMass = p->IsPinned() ? 0.0f : (p->Mass() != 0.0f ? 1.0f / p->Mass() : 0.0f);
        std::memcpy(&packed[i], p, sizeof(CRopePackedParticle));
    }
    solverBlock.particleCount = i;
    solverBlock.anchorIndex = anchorParticle ? packedIndexOf(anchorParticle) : -1;
    for (int32_t si = 0; si < sectionCount; ++si) {
        const CRopeSection& s = sections[si];
        CRopeSolverSection& out = solverBlock.sections[si];
        out.tensionCheck = s.tensionCheck;
        out.first = packedIndexOf(s.first);
        out.last = packedIndexOf(s.last);
        out.startOverride = s.startOverride ? packedIndexOf(s.startOverride) : -1;
        out.startOverrideMass = s.startOverrideMass;
        out.endOverride = s.endOverride ? packedIndexOf(s.endOverride) : -1;
        out.endOverrideMass = s.endOverrideMass;
        if (s.linkA) {
            out.tensionA = s.linkA->tension;
            if (s.linkA->holdAttached) {
                out.holdIndexA = packedIndexOf(s.linkA->holdAttached);
                // The position before the solve is the target, so the solver puts the hold point
                // back to where it was placed earlier in this step.
                out.holdTargetA = s.linkA->holdAttached->position;
            }
        }
        if (s.linkB) {
            out.tensionB = s.linkB->tension;
            if (s.linkB->holdAttached) {
                out.holdIndexB = packedIndexOf(s.linkB->holdAttached);
                out.holdTargetB = s.linkB->holdAttached->position;
            }
        }
    }
    solverBlock.sectionCount = sectionCount;
    solverBlock.iterationCount = stepValues.iterationCount;
    solverBlock.tensionLength = stepValues.tensionLength;
    solverBlock.breakEnabled = breakEnabled;
    solverBlock.breakPending = breakPending;
}

void CRopePhysController::UnpackSolverBlock() {
    const PackedView* v = ViewOf(solverBlock);
    if (!v) return;
    int32_t i = 0;
    // Matches particles to entries by order alone, so the chain must not change between packing
    // and this. Only positions and flags come back; the masses the solver worked with are its own
    // and are dropped.
    for (CRopeParticle* p = chainHead; p && i < solverBlock.particleCount; p = p->next, ++i) {
        p->position = v[i].position;
        p->flags = v[i].flags;
    }
    for (int32_t si = 0; si < sectionCount && si < solverBlock.sectionCount; ++si) {
        // The section with a link holds the link's tension: one link or two, the same measure.
        if (sections[si].linkA) sections[si].linkA->tension = solverBlock.sections[si].tensionA;
        if (sections[si].linkB) sections[si].linkB->tension = solverBlock.sections[si].tensionB;
        if (sections[si].tensionCheck && !sections[si].linkA && !sections[si].linkB) {
            for (CRopeLink& link : links)
                if (link.attached) link.tension = solverBlock.sections[si].tensionA;
        }
    }
    breakPending = solverBlock.breakPending;
}

void CRopePhysController::PrepareSolver(uint32_t& first, uint32_t& second) {
    PackSolverBlock();
    first = uint32_t(solverBlock.particleCount);
    second = uint32_t(std::max(solverBlock.iterationCount, 0));
}

void CRopePhysController::SolveSprings() {
    if (!params || !chainHead) return;
    PackSolverBlock();
    SolveSpringsBlock(solverBlock);
    UnpackSolverBlock();
}

void CRopePhysController::PostStep(const oxPhysStepInfo& step) {
    // Friction and the linked bodies use the solved positions and tensions, so they come before
    // anything that edits the chain for breaks or straightness. Those two edits follow
    // UpdateSleep, the last walk over the sections, because they unlink particles to which the
    // sections may still point.
    if (!params || !chainHead) return;
    const float dt = step.stepTime;
    // Capped below 1 so that a touching particle always keeps a little of its move and is never
    // frozen to the surface.
    if (IsSolved()) ApplyContactFriction(std::min(params->friction, 0.995f));
    UpdateStealTimers(dt);
    if (IsSolved())
        for (CRopeLink& link : links)
            DriveBody(link, dt);
    UpdateSleep(dt, dt > 0.0f ? 1.0f / dt : 0.0f);
    if (breakPending) ProcessBrokenConstraints();
    RemoveStraightParticles(GameAbsoluteTime());
}
