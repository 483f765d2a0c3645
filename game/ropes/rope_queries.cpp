// The rope's queries: where the hero may take it, its directions at its links, the curve through its
// particles, and the step listeners and stretch measures the step helpers use.
#include <algorithm>
#include <cmath>

#include "game/ropes/rope_controller.h"

namespace {

// Counts w as well, so two positions must carry the same w for their difference to measure a
// distance.
float QueryLength4(const Vec4& v) {
    return std::sqrt(Vec4Dot(v, v));
}

Vec4 QueryBlend(const Vec4& a, const Vec4& b, float t) {
    return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t,
            a.w * (1 - t) + b.w * t};
}

}  // namespace

// ---- Taking the rope ------------------------------------------------------------------------------------

namespace {

// Accepts null, which counts as not pinned.
bool ConstraintPinned(const CRopeParticle* p) {
    return p && (p->flags & kRopeParticleConstrained);
}

}  // namespace

// With a null argument this is the first attached link; null comes back when no other link is
// attached.
const CRopeLink* CRopePhysController::OtherLink(const CRopeLink* excluded) const {
    for (const CRopeLink& link : links)
        if (link.attached && &link != excluded) return &link;
    return nullptr;
}

// Tells whether the rope can be taken at ratio, judging by the first pinned or linked particle on
// either side. On a refusal between such stops it offers another ratio through outRatio, or -1 if
// there is none. The earlier refusals leave outRatio untouched, so a caller must preset it to tell
// them apart.
bool CRopePhysController::FindFreeRatio(float ratio, const CRopeLink* excluded, float* outRatio,
                                        float margin) {
    if (!chainHead || !chainHead->next) return false;
    const CRopeLink* other = OtherLink(excluded);
    const CRopeParticle* u = other ? other->attached : nullptr;
    const CRopeParticle* v = other ? other->holdAttached : nullptr;
    const auto isLink = [&](const CRopeParticle* p) { return p && (p == u || p == v); };

    CRopeParticle* p = nullptr;
    CRopeParticle* q = nullptr;
    float f = 0.0f;
    FindSegmentAtRatio(ratio, p, q, f);
    if (!p || !q) return false;
    const float rest = p->halfRestNext + q->halfRestPrev;
    // A segment without rest length has no room between its particles.
    const float eps = rest > 0.0f ? 0.001f / rest : kRopeFloatMax;
    const CRopeParticle* backStart = p;
    const CRopeParticle* forwardStart = q;
    if (eps > 0.5f || f < eps || f > 1.0f - eps) {
        // The nearer particle would be the one taken, so it must be neither pinned nor held by the
        // other link. Having passed that test it is left out of the scan, which starts one
        // particle further on.
        const CRopeParticle* w = f < 0.5f ? p : q;
        if (ConstraintPinned(w) || isLink(w)) return false;
        if (w == p)
            backStart = p->prev;
        else
            forwardStart = q->next;
    }
    // Being shut in takes a stop on both sides; with no constraint, or a single one and no other
    // link, that cannot happen.
    if (placedConstraintCount == 0 || (placedConstraintCount == 1 && !other)) return true;

    enum class EStop { kNone, kPinned, kLink };
    // Walks to the first stop in one direction. The pin is tested first, so a particle both pinned
    // and linked counts as pinned.
    const auto scan = [&](const CRopeParticle* from, bool forward, const CRopeParticle*& stop) {
        for (const CRopeParticle* s = from; s; s = forward ? s->next : s->prev) {
            if (ConstraintPinned(s)) {
                stop = s;
                return EStop::kPinned;
            }
            if (isLink(s)) {
                stop = s;
                return EStop::kLink;
            }
        }
        stop = nullptr;
        return EStop::kNone;
    };
    const CRopeParticle* backStop = nullptr;
    const CRopeParticle* forwardStop = nullptr;
    const EStop behind = scan(backStart, false, backStop);
    const EStop ahead = scan(forwardStart, true, forwardStop);
    const bool pinnedBehind = behind == EStop::kPinned, pinnedAhead = ahead == EStop::kPinned;

    const CRopeParticle* fwd = nullptr;
    const CRopeParticle* back = nullptr;
    // Refused between two pins, or when the first stop on either side is the other link. A pin on
    // one side with open rope on the other falls through to the free case. When a link faces a
    // pin, the search for an alternative goes on from the pin's side, away from the link.
    if (pinnedBehind && pinnedAhead) {
        fwd = forwardStop;
        back = backStop;
    } else if (ahead == EStop::kLink) {
        (pinnedBehind ? back : fwd) = pinnedBehind ? backStop : forwardStop;
    } else if (behind == EStop::kLink) {
        (pinnedAhead ? fwd : back) = pinnedAhead ? forwardStop : backStop;
    } else {
        return true;
    }
    if (outRatio) *outRatio = AlternativeRatio(excluded, fwd, back, ratio, margin);
    return false;
}

// Looks for a spot just outside the stops: margin past the last pin ahead, or margin short of the
// last pin behind. Either stop may be null, which drops that side; -1 means neither side has a
// place on the rope.
float CRopePhysController::AlternativeRatio(const CRopeLink* excluded, const CRopeParticle* forwardStop,
                                            const CRopeParticle* backwardStop, float ratio,
                                            float margin) const {
    const CRopeLink* other = OtherLink(excluded);
    const CRopeParticle* u = other ? other->attached : nullptr;
    const CRopeParticle* v = other ? other->holdAttached : nullptr;
    // The last pinned particle met walking on from a stop; meeting the other link, or ending on the rope's
    // end, leaves no candidate on that side.
    const auto candidate = [&](const CRopeParticle* stop, bool forward) -> const CRopeParticle* {
        const CRopeParticle* c = stop;
        if (!c) return nullptr;
        for (const CRopeParticle* s = forward ? c->next : c->prev; s; s = forward ? s->next : s->prev) {
            if (s == u || s == v) return nullptr;
            if (ConstraintPinned(s)) c = s;
        }
        // A pin on the very end of the rope leaves no cable beyond it to take.
        return c == (forward ? chainTail : chainHead) ? nullptr : c;
    };
    const CRopeParticle* P = candidate(forwardStop, true);
    const CRopeParticle* Q = candidate(backwardStop, false);
    const float total = RopeChainLength(chainHead, chainTail);
    if (!(total > 0.0f)) return -1.0f;
    const auto inside = [](float r) { return r >= 0.0f && r <= 1.0f; };
    // The margin is a length, not a ratio. On a chain 10 long with P at 6, Q at 3 and margin 0.5,
    // rP is 0.65 and rQ is 0.25.
    const float rP = P ? (RopeChainLength(chainHead, P) + margin) / total : -1.0f;
    const float rQ = Q ? (RopeChainLength(chainHead, Q) - margin) / total : -1.0f;
    if (P && Q) {
        if (!inside(rP)) return inside(rQ) ? rQ : -1.0f;
        if (!inside(rQ)) return rP;
        // The nearer one wins, and a tie goes to the forward side. For a wanted ratio of 0.4, the
        // candidates 0.65 and 0.25 lie 0.25 and 0.15 away, so 0.25 is returned.
        return std::fabs(rP - ratio) <= std::fabs(rQ - ratio) ? rP : rQ;
    }
    if (P) return inside(rP) ? rP : -1.0f;
    if (Q) return inside(rQ) ? rQ : -1.0f;
    return -1.0f;
}

// Asks FindFreeRatio as if the given link's own particles were not in the chain, so a link being
// moved does not block itself. The particles are really unlinked for the query and put back before
// returning, so nothing else may walk or change the chain meanwhile. outRatio is preset to -1,
// which stands whenever no alternative is found.
bool CRopePhysController::FindFreeRatioIgnoringLink(float ratio, const CRopeLink* link, float* outRatio,
                                                    float margin) {
    if (outRatio) *outRatio = -1.0f;
    if (!link) {
        // Without a link to ignore, a free link is needed to take the rope; with both attached the
        // answer is no.
        if (links[0].attached && links[1].attached) return false;
        return FindFreeRatio(ratio, nullptr, outRatio, margin);
    }
    // What taking a particle out changes, so it can be put back exactly.
    struct Taken {
        CRopeParticle* particle = nullptr;
        CRopeParticle* prev = nullptr;
        CRopeParticle* next = nullptr;
        float prevRest = 0, prevMass = 0, nextRest = 0, nextMass = 0;
        CRopeParticle* head = nullptr;
        CRopeParticle* tail = nullptr;
    };
    Taken taken[2];
    int32_t count = 0;
    const auto takeOut = [&](CRopeParticle* particle) {
        // A chain of one particle is left alone, since removing it would leave no head or tail. At
        // most two calls follow, which is what the array holds.
        if (!particle || !InChain(particle) || chainHead == chainTail) return;
        Taken& t = taken[count++];
        t.particle = particle;
        t.prev = particle->prev;
        t.next = particle->next;
        t.head = chainHead;
        t.tail = chainTail;
        // The neighbours' halves are saved as values because undoing the sums below by subtraction
        // could leave rounding errors.
        if (t.prev) t.prevRest = t.prev->halfRestNext, t.prevMass = t.prev->massHalfNext;
        if (t.next) t.nextRest = t.next->halfRestPrev, t.nextMass = t.next->massHalfPrev;
        if (particle == chainHead) {
            chainHead = t.next;
            // The new end has no segment on its open side, so its halves there become zero. The
            // neighbour exists because head and tail differ.
            t.next->halfRestPrev = t.next->massHalfPrev = 0.0f;
            t.next->prev = nullptr;
        } else if (particle == chainTail) {
            chainTail = t.prev;
            t.prev->halfRestNext = t.prev->massHalfNext = 0.0f;
            t.prev->next = nullptr;
        } else {
            // The neighbours take over the removed particle's halves, so the rest length across
            // the gap is unchanged. With segments of 0.1 + 0.1 and 0.2 + 0.2, the halves become
            // 0.2 and 0.4, still 0.6 in all. The removed particle keeps its own pointers and
            // halves, which the restore relies on.
            t.prev->halfRestNext += particle->halfRestPrev;
            t.prev->massHalfNext += particle->massHalfPrev;
            t.next->halfRestPrev += particle->halfRestNext;
            t.next->massHalfPrev += particle->massHalfNext;
            t.prev->next = t.next;
            t.next->prev = t.prev;
        }
    };
    takeOut(link->attached);
    // Both grips may be the same particle, which must be taken out and recorded only once.
    if (link->holdAttached != link->attached) takeOut(link->holdAttached);
    const bool free = FindFreeRatio(ratio, link, outRatio, margin);
    // Undone in reverse: if the two particles were neighbours, the second record holds values
    // already changed by the first removal, and the first record must have the last word.
    for (int32_t i = count - 1; i >= 0; --i) {
        const Taken& t = taken[i];
        chainHead = t.head;
        chainTail = t.tail;
        if (t.prev) {
            t.prev->next = t.particle;
            t.prev->halfRestNext = t.prevRest;
            t.prev->massHalfNext = t.prevMass;
        }
        if (t.next) {
            t.next->prev = t.particle;
            t.next->halfRestPrev = t.nextRest;
            t.next->massHalfPrev = t.nextMass;
        }
    }
    return free;
}

// ---- Directions at the links --------------------------------------------------------------------------

Vec4 CRopePhysController::DirectionAt(const CRopeLink& link, ELinkDirection how) const {
    // The answer when there is no direction to measure: a detached link, an empty chain, or two
    // points that almost coincide.
    const Vec4 up = {0, 1, 0, 0};
    const CRopeParticle* a = link.attached;
    if (!a || !chainHead) return up;
    // The link with the smaller ratio looks towards the tail and the other one towards the head;
    // equal ratios make links[0] the lower.
    const CRopeLink& lower = links[1].ratio < links[0].ratio ? links[1] : links[0];
    const bool forward = &link == &lower;
    const CRopeParticle* end = forward ? chainTail : chainHead;
    const CRopeParticle* b = nullptr;
    switch (how) {
        case ELinkDirection::kNeighbour:
            b = forward ? a->next : a->prev;
            // A hold point fixes the stretch from the link to it in the link body's frame: that stretch
            // turns with the body, so a body turned along it would chase its own turn. The direction is
            // taken past the hold point, over a length of free cable four times the held stretch's: a
            // shorter one would swing more than the body turns and drive it round.
            for (const CRopeParticle* p = b; p && link.holdAttached; p = forward ? p->next : p->prev) {
                if (p != link.holdAttached) continue;
                // The start moves to the hold point, and the far end is walked out to four times
                // the held length: 0.1 held means at least 0.4 of straight distance, or the end of
                // the rope if that comes first.
                const float held = QueryLength4(Vec4Sub(p->position, a->position));
                a = p;
                b = forward ? p->next : p->prev;
                while (b && b != end && QueryLength4(Vec4Sub(b->position, a->position)) < 4.0f * held)
                    b = forward ? b->next : b->prev;
                break;
            }
            // No neighbour on that side means the link sits at the end; the distance is then zero
            // and the up vector is returned.
            if (!b) b = end;
            break;
        case ELinkDirection::kEnd:
            b = end;
            break;
        case ELinkDirection::kContact:
            b = forward ? a->next : a->prev;
            // Stops at the first particle that touches something or is pinned, where the cable may
            // bend; if there is none, the end is used.
            while (b && b->contactCount <= 0 && !(b->flags & kRopeParticleConstrained))
                b = forward ? b->next : b->prev;
            if (!b) b = end;
            break;
    }
    // The subtraction is swapped with the walking direction, so both links get a vector pointing
    // towards the rope's head.
    const Vec4 d = forward ? Vec4Sub(a->position, b->position) : Vec4Sub(b->position, a->position);
    const float length = QueryLength4(d);
    return length > 0.0001f ? Vec4Scale(d, 1.0f / length) : up;
}

Vec4 CRopePhysController::DirectionAtLink(const CRopeLink& link) const {
    return DirectionAt(link, ELinkDirection::kNeighbour);
}
Vec4 CRopePhysController::DirectionAtLinkToEnd(const CRopeLink& link) const {
    return DirectionAt(link, ELinkDirection::kEnd);
}
Vec4 CRopePhysController::DirectionAtLinkToContact(const CRopeLink& link) const {
    return DirectionAt(link, ELinkDirection::kContact);
}

// Null stands for the head as a and for the tail as b. The whole chain answers with the stored
// computedLength, or 0 without parameters; other spans are summed from the particles' rest halves.
float CRopePhysController::RestLength(const CRopeParticle* a, const CRopeParticle* b) const {
    if (!a) a = chainHead;
    if (!b) b = chainTail;
    if (a == chainHead && b == chainTail) return params ? params->computedLength : 0.0f;
    return RestLengthBetween(a, b);
}

// ---- Curve queries ----------------------------------------------------------------------------------------

Vec4 RopeChainPointAtRatio(const CRopeParticle* first, const CRopeParticle* last, float ratio, float length) {
    // An empty chain yields the zero point and a single particle its own position, so the segment
    // search below has two particles to work with.
    if (!first || !last) return {0, 0, 0, 1};
    if (first == last || !first->next) return {first->position.x, first->position.y, first->position.z, 1.0f};
    const CRopeParticle* p = nullptr;
    const CRopeParticle* q = nullptr;
    float f = 0.0f;
    // The caller supplies the chain's length, so a loop over many ratios need not measure it each
    // time.
    RopeChainFindSegment(first, last, std::clamp(ratio, 0.0f, 1.0f), length, p, q, f);
    const Vec4 at = QueryBlend(p->position, q->position, f);
    return {at.x, at.y, at.z, 1.0f};
}

// Turns the reference frame by the smallest angle that lays its y axis along the rope, and places
// it at the ratio in world space. With fewer than two particles the reference comes back whole,
// its own translation included.
void RopeFrameAtRatio(const Mat44& reference, const CRopePhysController& rope, Mat44& out, float ratio) {
    out = reference;
    if (!rope.chainHead || !rope.chainHead->next) return;
    CRopeParticle* p = nullptr;
    CRopeParticle* q = nullptr;
    float f = 0.0f;
    rope.FindSegmentAtRatio(std::clamp(ratio, 0.0f, 1.0f), p, q, f);
    Vec4 d = Vec4Sub(q->position, p->position);
    const float length = QueryLength4(d);
    if (length > 0.0f) d = Vec4Scale(d, 1.0f / length);
    const Vec4 y = reference.r[1];
    // The cross product of y and the rope's direction is the turning axis. For y = (0, 1, 0) and d
    // = (1, 0, 0) it is (0, 0, -1), with an angle of 90 degrees.
    const Vec4 axis = {y.y * d.z - y.z * d.y, y.z * d.x - y.x * d.z, y.x * d.y - y.y * d.x, 0.0f};
    const float axisLength = std::sqrt(Vec4DotXYZ(axis, axis) + y.w * y.w);
    // When y already lies along the rope, in either sense, the cross product vanishes and names no
    // axis; the reference's rotation is then kept.
    if (axisLength > 0.0001f && length > 0.0f) {
        const float dot = Vec4Dot(y, d);
        // Rounding can push the dot product of unit vectors just past 1 or -1, where acos would
        // return NaN.
        const float angle = dot >= 1.0f ? 0.0f : dot <= -1.0f ? 3.14159265f : std::acos(dot);
        const float n = std::sqrt(Vec4DotXYZ(axis, axis));
        if (n > 0.0f) out = Mat44Mul(reference, Mat44FromAxisAngle(Vec4Scale(axis, 1.0f / n), angle));
    }
    const Vec4 at = Vec4AddXYZ(QueryBlend(p->position, q->position, f), rope.origin);
    // Written after the rotation, which also turned the reference's translation row; that row is
    // replaced here.
    out.r[3] = {at.x, at.y, at.z, 1.0f};
}

// Finds the particle nearest to a world point, then refines the answer on the one or two segments
// that meet there; other segments are not tried. Each output may be null, and an empty chain
// leaves them all untouched.
void RopeClosestPoint(const CRopePhysController& rope, const Vec4& point, Vec4* outPoint, Vec4* outDirection,
                      float* outRatio, float* outDistance) {
    if (!rope.chainHead) return;
    const Vec4 P = {point.x, point.y, point.z, 1.0f};
    const CRopeParticle* c = nullptr;
    float best = kRopeFloatMax;
    for (const CRopeParticle* s = rope.chainHead; s; s = s->next) {
        const Vec4 d = Vec4SubXYZ(P, rope.WorldPosition(*s));
        const float d2 = Vec4DotXYZ(d, d);
        if (d2 < best) {
            best = d2;
            c = s;
        }
    }
    // The clamped projection of P onto the segment a-b of world positions, and its squared distance.
    const auto project = [&](const CRopeParticle* a, const CRopeParticle* b, float& t) {
        const Vec4 wa = rope.WorldPosition(*a);
        const Vec4 ab = Vec4SubXYZ(rope.WorldPosition(*b), wa);
        const float ab2 = Vec4DotXYZ(ab, ab);
        // The clamp keeps the foot of the perpendicular within the segment. A segment of zero
        // length gives t = 0 instead of a division by zero.
        t = ab2 > 0.0f ? std::clamp(Vec4DotXYZ(Vec4SubXYZ(P, wa), ab) / ab2, 0.0f, 1.0f) : 0.0f;
        const Vec4 at = Vec4SubXYZ(P, Vec4AddXYZ(wa, Vec4Scale(ab, t)));
        return Vec4DotXYZ(at, at);
    };
    // With a single particle both ends stay on it: the point is the particle itself and the
    // direction is zero.
    const CRopeParticle* a = c;
    const CRopeParticle* b = c;
    float t = 0.0f;
    float nearest = kRopeFloatMax;
    if (c->next) {
        nearest = project(c, c->next, t);
        b = c->next;
    }
    if (c->prev) {
        float tPrev = 0.0f;
        const float d2 = project(c->prev, c, tPrev);
        // Strictly nearer, so on a tie, as when the particle itself is the closest spot of both
        // segments, the tailward segment is kept.
        if (d2 < nearest) {
            a = c->prev;
            b = c;
            t = tPrev;
        }
    }
    const Vec4 at = Vec4AddXYZ(rope.origin, QueryBlend(a->position, b->position, t));
    if (outPoint) *outPoint = {at.x, at.y, at.z, 1.0f};
    if (outDistance) *outDistance = QueryLength4(Vec4SubXYZ(P, at));
    if (outRatio) {
        // The length up to a plus the covered part of the segment, over the total: 2 before it,
        // half of a segment of 1, and 10 in all give 0.25.
        const float before = RopeChainLength(rope.chainHead, a);
        const float total = before + RopeChainLength(a, rope.chainTail);
        *outRatio =
            total > 0.0f ? (before + t * QueryLength4(Vec4Sub(b->position, a->position))) / total : 0.0f;
    }
    if (outDirection) {
        // Points from head to tail, the opposite sense to DirectionAt.
        const Vec4 d = Vec4Sub(b->position, a->position);
        const float length = QueryLength4(d);
        *outDirection = length > 0.0f ? Vec4Scale(d, 1.0f / length) : Vec4{0, 0, 0, 0};
    }
}

// ---- Listeners and stretch measures ---------------------------------------------------------------------

void CRopePhysController::NotifyStepListeners(float dt) {
    // A step of no duration is not announced.
    if (dt == 0.0f) return;
    // The next pointer is read after the call returns, so a listener must not be destroyed or
    // relinked inside its own OnRopeStep.
    for (CRopeStepListener* l = stepListeners; l; l = l->next)
        if (l->active) l->OnRopeStep(*this, dt);
}

namespace {

// q = target / L for a stretch of chain length L and rest length R held to within tol of it; the result
// is 1/q - 1 when it must shrink.
float ToleranceMeasure(float L, float R, float tol, float& q) {
    // The target is the nearest edge of the band R - tol to R + tol, or L itself inside it. For L
    // = 1.2, R = 1 and tol = 0.1 it is 1.1: q is about 0.917 and the result about 0.091. A stretch
    // that is too short gives q above 1 and a result of 0. L must not be zero.
    float target = L;
    if (R - tol > L)
        target = R - tol;
    else if (R + tol < L)
        target = R + tol;
    q = target / L;
    return q < 1.0f ? 1.0f / q - 1.0f : 0.0f;
}

}  // namespace

// Only measures; no particle moves. The tolerance is the fraction k of the whole rope's computed
// length, not of this span: k = 0.01 on a rope of 10 allows 0.1.
float CRopePhysController::StretchExcess(const CRopeParticle* a, const CRopeParticle* b, float k) const {
    const float L = RopeChainLength(a, b);
    if (L == 0.0f) return 0.0f;
    float q = 1.0f;
    return ToleranceMeasure(L, RestLengthBetween(a, b), k * (params ? params->computedLength : 0.0f), q);
}

// Here tol is a length, unlike the k of StretchExcess. The returned excess is the one found before
// the particles were moved.
float CRopePhysController::ShrinkToTolerance(CRopeParticle* a, CRopeParticle* b, float tol,
                                             CRopeParticle* pivot) {
    const float L = RopeChainLength(a, b);
    if (L == 0.0f) return 0.0f;
    const float R = RestLengthBetween(a, b);
    float q = 1.0f;
    const float excess = ToleranceMeasure(L, R, tol, q);
    // ScaleStretch ignores q of 1 or more, so a span that is slack or within tolerance stays where
    // it is.
    ScaleStretch(q, a, pivot, b, R, L);
    return excess;
}

// Pulls the particles from first to last together along the curve they already form, to q of its
// length, around a pivot that stays put. Both ends must belong to one chain, as the walks stop
// only on reaching last. Each placedPosition in the span is used as scratch space and its old
// contents are lost.
void CRopePhysController::ScaleStretch(float q, CRopeParticle* first, CRopeParticle* pivot,
                                       CRopeParticle* last, float R, float L) {
    if (q >= 1.0f || !first || !last || first == last) return;
    // Walk in chain order.
    bool ordered = false;
    for (const CRopeParticle* p = first; p; p = p->next)
        if (p == last) ordered = true;
    // Last was not met walking on from first, so the two were given in reverse.
    if (!ordered) std::swap(first, last);
    // R and L may be passed as zero or less to have them measured here; a span without rest length
    // cannot be divided into fractions and is left alone.
    if (!(R > 0.0f)) R = RestLengthBetween(first, last);
    if (!(L > 0.0f)) L = RopeChainLength(first, last);
    if (!(R > 0.0f)) return;
    bool pivotInside = false;
    float arc = 0.0f;
    for (CRopeParticle* p = first;; p = p->next) {
        if (p != first) arc += p->prev->halfRestNext + p->halfRestPrev;
        // Each particle's share of the rest length is parked in w: with rest segments of 1 and 3,
        // the three particles get 0, 0.25 and 1.
        p->placedPosition.w = arc / R;
        if (p == pivot) pivotInside = true;
        if (p == last) break;
    }
    // A pivot that is null or outside the span gives way to the first particle.
    if (!pivotInside) pivot = first;
    const float pr = pivot->placedPosition.w;
    bool beforePivot = true;
    for (CRopeParticle* p = first;; p = p->next) {
        if (p == pivot) beforePivot = false;
        // Each fraction moves towards the pivot's by q. With the pivot at 0.5 and q = 0.9, a
        // particle at 0.2 goes to 0.23 and one at 1 goes to 0.95.
        const float r =
            beforePivot ? pr - (pr - p->placedPosition.w) * q : pr + (p->placedPosition.w - pr) * q;
        // Sampled from the old positions, which must stay unchanged until each particle has its
        // new place; writing them in this loop would bend the curve for the particles still to
        // come.
        const Vec4 at = p == pivot ? p->position : RopeChainPointAtRatio(first, last, r, L);
        p->placedPosition = {at.x, at.y, at.z, p->placedPosition.w};
        if (p == last) break;
    }
    // Only now are the new places copied over, with w set back to 1 because the scratch w holds
    // the fraction.
    for (CRopeParticle* p = first;; p = p->next) {
        p->position = {p->placedPosition.x, p->placedPosition.y, p->placedPosition.z, 1.0f};
        if (p == last) break;
    }
}
