/*
 * Grows, reveals, draws and takes apart trails made of linked segments that lie in the frame of a
 * carrier. AddSegment extends either end and first lets Subdivide replace a sharply bent end with
 * shorter pieces along a curve. New segments start hidden: Reveal moves a cursor outward at each
 * end, and Draw shows what lies between the two cursors, with a partly grown template at each end.
 * The chain ends, cursors, weights and bounds must change together, which is why removal runs
 * through RemoveSegments. Update refreshes the trail's matrix before anything that reads it, and
 * the fire and stimulus trails build on these steps.
 */
#include "game/effects/decals/skid_trail.h"

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/geometry.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_path.h"
#include "game/effects/decals/decal_world.h"
#include "game/resources/ref_lists.h"

namespace {

// The material a segment draws with: one of its contact row's "DecalMaterial" at random.
oxGfxMaterial* PickSegmentMaterial(const CDecalSegment& segment) {
    const SkidDecalContact* row = segment.ContactRow(segment.contactType);
    if (!row) return nullptr;
    const RefGroup* group = row->decalMaterial.Group(kRefKindMaterial);
    if (!group || group->count <= 0) return nullptr;
    // The pick is made anew for each segment, so neighbours can hold different materials; Draw
    // nevertheless uses the front cursor's material for the whole trail.
    auto* object = static_cast<oxGfxResource*>(group->items[RandomDecalIndex(group->count)].object);
    return object && object->IsA(oxGfxMaterial::kType) ? static_cast<oxGfxMaterial*>(object) : nullptr;
}

}  // namespace

// ---- Helpers --------------------------------------------------------------------------------------------

int32_t RandomSkidInt(int32_t lo, int32_t hi) {
    if (hi <= lo) return lo;
    // Both bounds can come up. For 4 to 15 the factor is 11.999999, so a draw of 32767 gives 4 +
    // 11 = 15 and a draw of 0 gives 4. The clamp below covers wide ranges, where the added
    // fraction is lost to float rounding.
    const int32_t n = lo + int32_t(float(Rand15()) / 32767.0f * (float(hi - lo) + 0.999999f));
    return n > hi ? hi : n;
}

int32_t RandomSkidTile() {
    // The result is 2 or 3: the product runs from 0 down to about -1.999999 and the cast truncates
    // towards zero, so a draw of 10000 gives 2 and one of 32767 gives 3. Draw uses tiles 0 and 1
    // for the trail's ends.
    return 2 - int32_t(float(Rand15()) * 1.999999f * (-1.0f / 32767.0f));
}

void SkidTileUV(int32_t tile, float uv[8]) {
    // The atlas is four tiles by four, and the output holds four u values followed by four v
    // values. Tile 6 is column 2, row 1: u runs from 0.5 to 0.75 and v from 0.25 to 0.5.
    const float ua = 0.25f * float(tile % 4), va = 0.25f * float(tile / 4);
    const float ub = ua + 0.25f, vb = va + 0.25f;
    const float values[8] = {ua, ua, ub, ub, va, vb, va, vb};
    for (int32_t i = 0; i < 8; ++i)
        uv[i] = values[i];
}

Vec4 SkidCurve::At(float t) const {
    // These are the cubic Hermite weights: t = 0 gives p0 and t = 1 gives p1. At t = 0.5 they are
    // 0.5, 0.125, 0.5 and -0.125, so the midpoint of the chord is shifted by an eighth of m0 - m1.
    const float t2 = t * t, t3 = t2 * t;
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    Vec4 out = Vec4Scale(p0, h00);
    out = DecalMadd(out, m0, h10);
    out = DecalMadd(out, p1, h01);
    return DecalMadd(out, m1, h11);
}

Vec4 SkidCurve::TangentAt(float t) const {
    // The weights are the derivatives of those in At. The result is not of unit length, so
    // SubdivideRange normalises it.
    const float t2 = t * t;
    const float h00 = 6 * t2 - 6 * t, h10 = 3 * t2 - 4 * t + 1, h01 = -6 * t2 + 6 * t, h11 = 3 * t2 - 2 * t;
    Vec4 out = Vec4Scale(p0, h00);
    out = DecalMadd(out, m0, h10);
    out = DecalMadd(out, p1, h01);
    return DecalMadd(out, m1, h11);
}

// ---- Membership -----------------------------------------------------------------------------------------

bool CDecalSkid::IsOwnedBy(const CResourceBank* bank) const {
    if (!surfaceObject) return false;
    const CResourceBank* owner = DecalWorld().SurfaceOwner(surfaceObject);
    // The owner is tested first so that a surface without a bank does not match a null argument.
    return owner && owner == bank;
}

bool CDecalSkid::HoldsSegment(const CDecalSegment* segment) const {
    if (!segment) return false;
    // Only addresses are compared and the argument is never read through, so a cursor can be
    // checked here before it is used.
    for (const CDecalSegment* s = firstSegment; s; s = s->next)
        if (s == segment) return true;
    return false;
}

void CDecalSkid::Adopt(CDecalSegment& segment) {
    segment.trail = this;
    // The segment keeps a pointer to this trail's matrix, so it sees each refresh in Update, and
    // it has to be adopted again when it moves to another trail.
    segment.trailFrame = &matrix;
}

void CDecalSkid::Unlink(CDecalSegment& segment) {
    // Only the neighbours are joined up. The caller must move the chain ends and cursors first,
    // since the segment's own links are gone afterwards.
    if (segment.previous) segment.previous->next = segment.next;
    if (segment.next) segment.next->previous = segment.previous;
    segment.next = segment.previous = nullptr;
}

CDecalSegment* CDecalSkid::AllocateSegment(bool reclaim) {
    if (reclaim) g_DecalManager.ReclaimTrailSegments(SegmentType());
    return g_DecalManager.TakeSegment(SegmentType());
}

// ---- Growth ---------------------------------------------------------------------------------------------

void CDecalSkid::ReshapeLoneSegment(CDecalSegment& lone, int32_t end, CDecalSegment& endTemplate) {
    Orient(lone, nullptr, matrix);
    lone.UpdateCorners(end != 0);
    // As a full segment of a longer trail it takes a tile from 4 to 15, the range AddSegment uses
    // for joined segments.
    SetAtlasTile(lone, RandomSkidInt(4, 15));
    endTemplate.CopyFrom(lone);
    // Only the template is squared off: back 0.2 and front 0.3 become 0.3 at both edges, while the
    // segment keeps its taper.
    const float wider =
        endTemplate.backWidth > endTemplate.frontWidth ? endTemplate.backWidth : endTemplate.frontWidth;
    endTemplate.backWidth = endTemplate.frontWidth = wider;
}

CDecalSegment* CDecalSkid::AddSegment(CDecalSegment& templ, bool atFront, const Mat44* frame, bool subdivide,
                                      const Vec4* direction, bool randomTile) {
    // The segment is taken before the chain is touched, so an exhausted pool leaves the trail
    // without a half-finished bend.
    CDecalSegment* segment = AllocateSegment(true);
    if (!segment) return nullptr;
    CDecalWorld& world = DecalWorld();
    lastAddTime = world.Now();
    // Subdivide may replace the end segment, so firstSegment and lastSegment are read again below.
    // Its pieces are added with subdivide false, which stops the recursion.
    if (subdivide)
        Subdivide(atFront ? firstSegment : lastSegment, templ, world.SkidSubdivisionDepth(), atFront,
                  world.SkidSubdivisionDot());
    templ.colour = 0xFFFFFFFFu;
    Adopt(*segment);
    segment->CopyFrom(templ);
    segment->colour = 0xFFFFFFFFu;
    segment->material = PickSegmentMaterial(*segment);
    ++segmentCount;
    const bool wasEmpty = firstSegment == nullptr;
    // The first segment is both ends of the chain, so both cursors start on it and the revealing
    // can spread either way.
    if (wasEmpty) backCursor = frontCursor = segment;
    if (atFront) {
        if (wasEmpty) lastSegment = segment;
        segment->next = firstSegment;
        segment->previous = nullptr;
        if (CDecalSegment* old = firstSegment) {
            old->previous = segment;
            // A segment's front edge meets the back edge of the next one, so the shared edge
            // copies the neighbour's width and the free edge is averaged. When appending, an old
            // front width of 0.4 and a template front width of 0.2 give 0.4 at the joint and 0.3
            // at the free edge.
            segment->frontWidth = old->backWidth;
            segment->backWidth = (segment->backWidth + old->backWidth) * 0.5f;
            if (randomTile) SetAtlasTile(*segment, RandomSkidInt(4, 15));
        }
    } else {
        if (wasEmpty) firstSegment = segment;
        segment->previous = lastSegment;
        segment->next = nullptr;
        if (CDecalSegment* old = lastSegment) {
            old->next = segment;
            segment->backWidth = old->frontWidth;
            segment->frontWidth = (segment->frontWidth + old->frontWidth) * 0.5f;
            if (randomTile) SetAtlasTile(*segment, RandomSkidInt(4, 15));
        }
    }
    segment->tileNumber = RandomSkidTile();
    // A weight is 1 plus the segments still waiting at that end, and Reveal grows faster the
    // larger it is.
    if (!segment->revealed) (atFront ? frontWeight : backWeight) += 1.0f;
    if (atFront)
        firstSegment = segment;
    else
        lastSegment = segment;
    // The end is remembered so that RemoveSegments can lower the matching weight and FindBoneBreak
    // can tell which side to report.
    segment->addedEnd = atFront ? 1u : 0u;
    if (frame) {
        ReframeMatrix(*segment, *frame, matrix);
    } else {
        Orient(*segment, direction, matrix);
    }
    // A lone segment becomes the chain's other end: it takes the joint's shape and its template (the
    // same rule at either end).
    if (!atFront && segment->previous && segment->previous == firstSegment)
        ReshapeLoneSegment(*segment->previous, 0, frontTemplate);
    if (atFront && segment->next && segment->next == lastSegment)
        ReshapeLoneSegment(*segment->next, 1, backTemplate);
    // Widths and placement are final by now; corners built earlier would not fit the joint.
    segment->UpdateCorners(atFront);
    GrowBounds(*segment);
    if ((segment->previous && segment->previous->IsBurning()) ||
        (segment->next && segment->next->IsBurning()))
        if (path) path->OnSegmentBurning(segment);
    if (segment->listener) segment->listener->OnDecalCreated(segment);
    return segment;
}

// Takes over an existing segment at the back, keeping its material and widths. The segment must
// already be unlinked from its old trail, whose matrix is still needed to carry the placement into
// this one.
void CDecalSkid::AppendSegment(CDecalSegment* segment, CDecalSkid* from) {
    if (!segment) return;
    Adopt(*segment);
    ++segmentCount;
    if (!firstSegment) {
        firstSegment = segment;
        backCursor = frontCursor = segment;
    }
    segment->previous = lastSegment;
    segment->next = nullptr;
    if (segment->previous) segment->previous->next = segment;
    lastSegment = segment;
    segment->tileNumber = RandomSkidTile();
    if (!segment->revealed) backWeight += 1.0f;
    segment->addedEnd = 0;
    const Mat44 oldFrame = from ? from->matrix : kMat44Identity;
    ReframeMatrix(*segment, oldFrame, matrix);
    ReframeCorners(*segment, matrix, oldFrame);
    GrowBounds(*segment);
}

// ---- Bends ----------------------------------------------------------------------------------------------

int32_t CDecalSkid::Subdivide(CDecalSegment* end, CDecalSegment& templ, int32_t depthMax, bool atFront,
                              float dotMax) {
    if (!end) return 0;
    CDecalSegment* neighbour = atFront ? end->next : end->previous;
    if (!neighbour) return 0;
    const Vec4 axis = Vec4MulMat44(neighbour->placement.r[0], matrix);
    const Vec4 at = *neighbour->GetPosition(false);
    const float half = neighbour->GetLength() * 0.5f;
    SkidCurve curve;
    // The curve starts at the neighbour's edge that faces the removed segment and ends at the new
    // template's position. At the front the outward direction runs against the segment's axis,
    // hence the sign changes.
    curve.p0 = DecalMadd(at, axis, atFront ? -half : half);
    Vec4 d0 = DecalUnit4(axis);
    if (atFront) d0 = Vec4Scale(d0, -1.0f);
    curve.p1 = *templ.GetPosition(false);
    const Vec4 d1 = DecalUnit4(Vec4Sub(curve.p1, at));
    // At the default limit of 0.99 a bend of 5 degrees, with a dot product near 0.996, is left
    // alone, while a right angle gives 0 and is subdivided.
    if (Vec4DotXYZ(d0, d1) > dotMax) return 0;
    curve.m0 = Vec4Scale(d0, 0.5f);
    curve.m1 = Vec4Scale(d1, 0.25f);
    // The work segment holds the removed segment's fire (when it has one) until the pieces have taken it.
    CDecalSegmentFire work;
    work.CopyFrom(*end);
    work.config = end->config;
    work.fireLink.ShareFire(static_cast<CDecalFireBlock*>(end->GetFireBlock()), nullptr);
    // This must be recorded before the removal, which moves a cursor off the segment it removes.
    const bool wasFrontCursor = end == frontCursor, wasBackCursor = end == backCursor;
    RemoveSegments(end, end, nullptr);
    const int32_t count = SubdivideRange(work, curve, curve.p0, curve.p1, curve.m0, curve.m1, 0.0f, 1.0f,
                                         depthMax, atFront, dotMax);
    work.fireLink.ReleaseFire();
    // The new pieces are shown at once: the cursor of that end moves to the new chain end.
    if (atFront && wasFrontCursor && firstSegment) {
        frontCursor = firstSegment;
        // The pieces are no longer waiting, so their share is taken off again: a weight of 5 after
        // four pieces returns to 1, which is also the floor.
        frontWeight = frontWeight - float(count) < 1.0f ? 1.0f : frontWeight - float(count);
    }
    if (!atFront && wasBackCursor && lastSegment) {
        backCursor = lastSegment;
        backWeight = backWeight - float(count) < 1.0f ? 1.0f : backWeight - float(count);
    }
    return count;
}

int32_t CDecalSkid::SubdivideRange(CDecalSegment& templ, const SkidCurve& curve, const Vec4& pa,
                                   const Vec4& pb, const Vec4& ta, const Vec4& tb, float t0, float t1,
                                   int32_t depth, bool atFront, float dotMax) {
    const float tm = (t0 + t1) * 0.5f;
    const Vec4 pm = curve.At(tm);
    const Vec4 tangent = DecalUnit4(curve.TangentAt(tm));
    const Vec4 chord = DecalUnit4(Vec4Sub(pb, pa));
    // The first tangent has length 0.5, so its dot product cannot reach the default 0.99 and the
    // ranges at the start of the curve split down to depth 0. With the default depth of 4 that
    // makes at least 5 pieces and at most 16.
    if (depth > 0 && Vec4DotXYZ(chord, ta) < dotMax)
        return SubdivideRange(templ, curve, pa, pm, ta, tangent, t0, tm, depth - 1, atFront, dotMax) +
               SubdivideRange(templ, curve, pm, pb, tangent, tb, tm, t1, depth - 1, atFront, dotMax);
    CDecalSegmentFire work;
    work.CopyFrom(templ);
    work.config = templ.config;
    // Each piece is built from its own work copy that shares the fire, and the share is released
    // below once AddSegment has run.
    work.fireLink.ShareFire(static_cast<CDecalFireBlock*>(templ.GetFireBlock()), nullptr);
    work.placement.r[3] = {pa.x, pa.y, pa.z, 1.0f};
    work.worldPosition = work.placement.r[3];
    work.SetLength(DecalDist4(pa, pb));
    // The tangent points outward along the growth, so it is reversed at the front to keep the
    // segments' axes running the same way through the chain.
    const Vec4 direction = atFront ? Vec4Scale(ta, -1.0f) : ta;
    const bool added = AddSegment(work, atFront, nullptr, false, &direction, true) != nullptr;
    work.fireLink.ReleaseFire();
    return added ? 1 : 0;
}

// ---- Removal and bounds ---------------------------------------------------------------------------------

void CDecalSkid::RemoveSegments(CDecalSegment* first, CDecalSegment* last, CDecalSkid* destination) {
    // Runs from first through last inclusive; a null last means up to the end of the chain. The
    // successor is saved up front because Unlink clears it.
    for (CDecalSegment* s = first; s;) {
        CDecalSegment* following = s->next;
        // Each cursor moves inward when it can, the front one to the next segment and the back one
        // to the previous, and both become null with the last segment.
        if (frontCursor == s) frontCursor = s->next ? s->next : s->previous;
        if (backCursor == s) backCursor = s->previous ? s->previous : s->next;
        if (firstSegment == s) firstSegment = s->next;
        if (lastSegment == s) lastSegment = s->previous;
        if (!s->revealed) {
            float& weight = s->addedEnd ? frontWeight : backWeight;
            if (weight > 1.0f) weight -= 1.0f;
        }
        --segmentCount;
        Unlink(*s);
        if (destination) {
            // The segment keeps its contents and its order in the new trail, so it is neither
            // released nor returned to the pool.
            destination->AppendSegment(s, this);
        } else {
            s->Release();
            g_DecalManager.FreeDecalToPool(s);
        }
        if (s == last) break;
        s = following;
    }
    RebuildBounds();
}

void CDecalSkid::Clear() {
    if (firstSegment) RemoveSegments(firstSegment, nullptr, nullptr);
    firstSegment = lastSegment = nullptr;
    frontCursor = backCursor = nullptr;
    segmentCount = 0;
    backProgress = frontProgress = 0.0f;
    // A weight of 1 means that nothing is waiting, and it keeps the reveal rate above zero for a
    // positive factor.
    backWeight = frontWeight = 1.0f;
}

void CDecalSkid::GrowBounds(CDecalSegment& segment) {
    const SkidDecalContact* row = segment.ContactRow(segment.contactType);
    const float w = row ? row->sizeMax : 0.0f, l = segment.GetLength();
    // The sphere is stored by its diameter, which is why the readers halve sphereRadius. A width
    // of 3 and a length of 4 give 5.
    const float r = SqrtF(w * w + l * l);
    const Vec4& at = segment.placement.r[3];
    if (!segment.previous && !segment.next) {
        sphereCentre = {at.x, at.y, at.z, 0.0f};
        sphereRadius = r;
    }
    for (const CDecalSegment* s = firstSegment; s; s = s->next) {
        const Vec4 offset = Vec4Sub(s->placement.r[3], at);
        const float d = SqrtF(Vec4DotXYZ(offset, offset));
        // With r = 5 and another segment 6 away, the diameter becomes 11 and the centre lies
        // midway, 3 from each.
        if (d > sphereRadius - r) {
            sphereRadius = r + d;
            sphereCentre = DecalMadd(at, offset, 0.5f);
            sphereCentre.w = 0.0f;
        }
    }
}

void CDecalSkid::RebuildBounds() {
    sphereCentre = {0, 0, 0, 0};
    sphereRadius = 0.0f;
    // GrowBounds walks the chain itself, so the cost rises with the square of the segment count.
    for (CDecalSegment* s = firstSegment; s; s = s->next)
        GrowBounds(*s);
}

CDecalSegment* CDecalSkid::FindExpiredSegment(float now) const {
    if (!path) return nullptr;
    for (CDecalSegment* s = firstSegment; s; s = s->next) {
        if (s->dead) return s;
        const SkidDecalContact* row = s->ContactRow(s->contactType);
        // A duration of zero or less means that age alone does not expire the segment; the dead
        // flag above still counts.
        if (row && row->durationTime > 0.0f && now - s->birthTime >= row->durationTime) return s;
    }
    return nullptr;
}

CDecalSegment* CDecalSkid::FindSegmentAt(const Vec4& point) const {
    const Vec4 centre =
        MatrixTransformPoint(Vec4{sphereCentre.x, sphereCentre.y, sphereCentre.z, 1.0f}, matrix);
    const Vec4 offset = Vec4Sub(point, centre);
    // A cheap rejection against the whole trail, in world space, before the segments are tested
    // one by one.
    if (SqrtF(Vec4DotXYZ(offset, offset)) > sphereRadius * 0.5f) return nullptr;
    for (CDecalSegment* s = firstSegment; s; s = s->next)
        if (ContainsPoint(*s, point)) return s;
    return nullptr;
}

CDecalSegment* CDecalSkid::FindBoneBreak(bool& atFront) const {
    CDecalWorld& world = DecalWorld();
    for (CDecalSegment* a = firstSegment; a && a->next; a = a->next) {
        CDecalSegment* b = a->next;
        int32_t boneA = -1, boneB = -1, partA = -1, partB = -1;
        if (!world.CarrierBone(a->carrier, a->bone, boneA, partA)) continue;
        if (!world.CarrierBone(b->carrier, b->bone, boneB, partB)) continue;
        if (boneA == boneB) continue;
        // Different bones are accepted while they move with the same part: parts 2 and 2 hold
        // together, but 2 and 3 break, and so does any pair with a -1. When no break is found,
        // atFront is left as the caller set it.
        if (partA != partB || partA == -1 || partB == -1) {
            atFront = a->addedEnd != 0;
            return atFront ? a : b;
        }
    }
    return nullptr;
}

void CDecalSkid::SpreadNear(CDecalSegment& reference, bool& hit, bool& keep, const DecalRayRequest* source) {
    if (!source) return;
    const Vec4 at = *reference.GetPosition(false);
    for (CDecalSegment* s = firstSegment; s; s = s->next) {
        const float d = DecalDist4(*s->GetPosition(false), at);
        if (d > source->spreadRadius) continue;
        // The strength falls linearly with distance: at radius 4, a segment 1 away gets 0.75. A
        // zero radius reaches only segments at the very same point, at full strength.
        Spread(*s, source->spreadRadius > 0.0f ? 1.0f - d / source->spreadRadius : 1.0f);
        hit = true;
        if (d < s->GetLength() * (2.0f / 3.0f)) {
            // The flag is only ever cleared here, and hit only ever set, so the caller must
            // initialise both.
            keep = false;
            if (s->listener) s->listener->OnDecalNotice(s);
        }
        if (s->IsBurning() && path) path->OnSegmentBurning(s);
    }
}

// ---- Reveal, update, draw -------------------------------------------------------------------------------

void CDecalSkid::Reveal(float dt) {
    const float k = path ? path->linkRadius : kDefaultRevealFactor;
    // Both rates are fixed before the passes change the weights. A weight of 4 and a factor of 2
    // give a rate of 8, so a step of 0.05 adds 0.4 of a segment.
    frontRate = frontWeight * k;
    backRate = backWeight * k;
    // The back end first, towards the last segment; then the front end, towards the first.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool back = pass == 0;
        float& progress = back ? backProgress : frontProgress;
        float& weight = back ? backWeight : frontWeight;
        CDecalSegment*& cursor = back ? backCursor : frontCursor;
        CDecalSegment& templ = back ? backTemplate : frontTemplate;
        progress += dt * (back ? backRate : frontRate);
        if (!cursor) continue;
        // One step is taken per whole segment of progress: 2.4 with two segments waiting moves the
        // cursor twice and leaves 0.4 for the partial end.
        for (CDecalSegment* outward = back ? cursor->next : cursor->previous; outward && progress > 1.0f;
             outward = back ? cursor->next : cursor->previous) {
            cursor->revealed = 1;
            cursor = outward;
            if (weight > 1.0f) weight -= 1.0f;
            progress -= 1.0f;
        }
        templ.CopyFrom(*cursor);
        if (progress < 1.0f)
            SetEndCorners(templ, back, progress);
        else
            progress = 1.0f;
    }
}

void CDecalSkid::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CDecalWorld& world = DecalWorld();
    Mat44 m = kMat44Identity;
    // The matrix is reset on failure so that nothing the call may have written to it is kept.
    if (!carrier || !world.CarrierMatrix(carrier, bone, m)) m = kMat44Identity;
    matrix = m;
    const float dt = world.TimeStep(), now = world.Now();
    Reveal(dt);
    for (CDecalSegment* s = firstSegment; s; s = s->next)
        s->Update(now, dt);
}

void CDecalSkid::Draw(CGenericDisplayList& writer) {
    // Membership is checked before the cursor is read, so a cursor that has left the chain ends
    // the draw.
    if (!firstSegment || !HoldsSegment(frontCursor) || !frontCursor->material) return;
    if (!HoldsSegment(backCursor)) return;
    writer.Reset();
    writer.SetFirstMatrix(matrix);
    if (writer.Begin() != 0) return;
    const Vec4 centre =
        MatrixTransformPoint(Vec4{sphereCentre.x, sphereCentre.y, sphereCentre.z, 1.0f}, matrix);
    writer.SetBoundingSphere(centre.x, centre.y, centre.z, sphereRadius * 0.5f);
    ApplyMaterialOptions(*frontCursor);
    writer.SetMaterial(frontCursor->material);
    float uv[8];
    // With a single visible segment there is no separate front and back end, so one quad is drawn
    // with its own tile, 2 or 3.
    if (!frontCursor->next || frontCursor == backCursor) {
        SkidTileUV(frontCursor->tileNumber, uv);
        EmitQuadUV(*frontCursor, writer, uv);
    } else {
        SkidTileUV(0, uv);
        EmitQuadUV(frontTemplate, writer, uv);
        CDecalSegment* s = frontCursor->next;
        for (; s && s != backCursor; s = s->next)
            EmitQuad(*s, writer);
        // The loop stops at null when the back cursor does not lie beyond the front one, and then
        // no back end is drawn.
        if (s) {
            SkidTileUV(1, uv);
            EmitQuadUV(backTemplate, writer, uv);
        }
    }
    CloseStrip(writer);
}

// ---- Fire trails ----------------------------------------------------------------------------------------

CDecalSegment* CDecalSkidFire::AddSegment(CDecalSegment& templ, bool atFront, const Mat44* frame,
                                          bool subdivide, const Vec4* direction, bool randomTile) {
    CDecalSegment* segment = CDecalSkid::AddSegment(templ, atFront, frame, subdivide, direction, randomTile);
    // The base call has placed and linked the segment by now; the type test guards the downcast
    // below.
    if (!segment || segment->GetType() != 3) return segment;
    CDecalFireLink& link = static_cast<CDecalSegmentFire*>(segment)->fireLink;
    auto* fire = static_cast<CDecalFireBlock*>(templ.GetFireBlock());
    // A burning template passes its fire on, so the pieces of a subdivided bend go on sharing one
    // block. Otherwise the segment's configuration lights a new fire.
    if (fire && templ.IsBurning())
        link.ShareFire(fire, segment);
    else if (segment->config)
        link.Ignite(segment, segment->placement, segment->config->fireParams, &matrix);
    return segment;
}

void CDecalSkidFire::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CDecalSkid::Update();
    // A fire shared by several segments is placed once per user; every time the same way.
    for (CDecalSegment* s = firstSegment; s; s = s->next) {
        auto* fire = static_cast<CDecalFireBlock*>(s->GetFireBlock());
        if (!fire) continue;
        // The base update has to run first, because it refreshes the matrix used here. The rigid
        // inverse holds only for rotation and translation without scale.
        fire->world = Mat44Mul(fire->placement, matrix);
        fire->inverseWorld = Mat44InverseRigid(fire->world);
        RefreshFirePlacement(*fire);
    }
}

// ---- Stimulus trails ------------------------------------------------------------------------------------

bool CDecalSkidStimulis::StimulusPairTest(CDecal& candidate, CDecalSegment& segment) {
    if (&candidate == &segment) return true;
    if (segment.GetStimulusCountdown() <= 0.0f) return true;
    const Vec4* posted = segment.GetStimulusPosition();
    if (!posted) return true;
    // True means no conflict. The distance is taken from where the segment's stimulus was posted,
    // and exactly 2 apart still refuses.
    return DecalDist4(*posted, *candidate.GetPosition(false)) > 2.0f;
}

bool CDecalSkidStimulis::CanPlaceStimulus(CDecal* candidate) {
    if (!candidate) return true;
    // The first segment in conflict settles the answer; an empty trail or a null candidate allows
    // the placement.
    for (CDecalSegment* s = firstSegment; s; s = s->next)
        if (!StimulusPairTest(*candidate, *s)) return false;
    return true;
}
