/*
 * Holds the common working of surface decals and of the skid segments that are chained into
 * trails. A ray hit fills a decal in world space, Orient turns that into a frame relative to the
 * carrier, UpdateCorners derives the corners, and Update fades and shrinks the decal near the end
 * of its life. Neighbouring segments share their joint edge, so a change of width is written to
 * both. Material options and contact types are reached through the one current decal world.
 */
#include "game/effects/decals/decal.h"

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/render/core/records/hashcode.h"
#include "game/effects/decals/decal_world.h"

namespace {

CDecalWorld s_defaultWorld;
CDecalWorld* s_world = &s_defaultWorld;

float Dist4(const Vec4& a, const Vec4& b) {
    return Vec4LengthXYZW(Vec4Sub(a, b));
}

template <class Row>
const Row* FindRow(const ElementList<Row>& rows, int32_t contact) {
    // The first row of the contact type, else the last row of type 0.
    const Row* fallback = nullptr;
    // With rows of types 0, 3 and 0, contact 3 gets the second row and contact 5 the third;
    // contact 0 matches at once and gets the first.
    for (int32_t i = 0; i < rows.count; ++i) {
        if (rows.elements[i].contactType == contact) return &rows.elements[i];
        if (rows.elements[i].contactType == 0) fallback = &rows.elements[i];
    }
    return fallback;
}

}  // namespace

CDecalWorld& DecalWorld() {
    return *s_world;
}

void SetDecalWorld(CDecalWorld* world) {
    // Null brings back the default world, so DecalWorld always has an object to return. The world
    // passed in is not owned.
    s_world = world ? world : &s_defaultWorld;
}

bool CastDecalRayThroughPhysics(const DecalRay& decalRay, DecalHit& hit) {
    CPhysicsRay ray;
    ray.origin = decalRay.origin;
    ray.direction = decalRay.direction;
    ray.length = decalRay.length;
    ray.layer = decalRay.rayLayer;
    CQueryResult result;
    // On a miss the hit is left as the caller had it.
    if (!ray.CastWithFilterFlags(&result, decalRay.filterLayer)) return false;
    hit.position = result.position;
    hit.position.w = 1.0f;
    hit.normal = result.normal;
    hit.body = result.owner.rigidBody;
    const auto entityOf = PhysQueryHooks().entityOf;
    hit.carrier = entityOf ? const_cast<void*>(entityOf(result.owner.controller)) : nullptr;
    // The 64-bit hash is stored as two words, the low one first.
    hit.bone[0] = uint32_t(result.owner.bodyHash);
    hit.bone[1] = uint32_t(result.owner.bodyHash >> 32);
    // Masking the top bit keeps a real surface from turning negative, since SplitSurfaceWord reads
    // a negative word as no surface.
    hit.surface = result.owner.surface == kPhysNoSurface ? -1 : int32_t(result.owner.surface & 0x7FFFFFFFu);
    hit.fraction = result.value;
    return true;
}

uint64_t DecalOptionKey() {
    static const uint64_t key = oxGfxHashcode::FromString("Decal").value;
    return key;
}
uint64_t UseDecalProjectionKey() {
    static const uint64_t key = oxGfxHashcode::FromString("UseDecalProjection").value;
    return key;
}
uint64_t UseNormalDetectionKey() {
    static const uint64_t key = oxGfxHashcode::FromString("UseNormalDetection").value;
    return key;
}

const SkidDecalContact* FindSkidContactRow(const SkidDecalConfig* config, int32_t contact) {
    return config ? FindRow(config->contacts, contact) : nullptr;
}

const SplashDecalContact* FindSplashContactRow(const SplashDecalConfig* config, int32_t contact) {
    return config ? FindRow(config->contacts, contact) : nullptr;
}

// ---- CDecal ---------------------------------------------------------------------------------------------

CDecalListener::~CDecalListener() {
    // Decals hold a plain pointer to their listener, so it is detached before it dies.
    DetachDecalListener(this);
}

void CDecal::Shrink(float amount, float a, float b) {
    // The time that was left before this step: for a shrink of 2 seconds, 0.5 elapsed and a step
    // of 0.1 it is 1.6, so the widths lose a sixteenth. The next step takes a fifteenth of the
    // rest, which makes the shrinking linear.
    const float s = b - a + amount;
    if (s >= 0.001f) Scale(-amount, s);
}

void CDecal::CopyBase(CDecal& source) {
    placement = source.placement;
    worldPosition = *source.GetPosition(false);
    contactType = source.contactType;
    surfaceFlags = source.surfaceFlags;
    surfaceObject = source.surfaceObject;
    carrier = source.carrier;
    bone[0] = source.bone[0];
    bone[1] = source.bone[1];
    birthTime = source.birthTime;
    alpha = source.alpha;
    backWidth = source.backWidth;
    frontWidth = source.frontWidth;
    colour = source.colour;
    // The top byte of the colour carries alpha and is rewritten from the copied value.
    colour = (colour & 0x00FFFFFFu) | uint32_t(int32_t(alpha)) << 24;
    material = source.material;
    zBias = source.zBias;
    for (int32_t i = 0; i < 4; ++i)
        source.GetLocalCorner(i, corners[i]);
    dead = source.dead;
    listener = source.listener;
}

void CDecal::Update(float now, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    const int32_t ct = contactType;
    const float life = GetLifeTime(ct);
    // A lifetime of 0 or less means that the decal does not age.
    if (life <= 0.0f) return;
    const float fade = GetFadeTime(ct);
    const float age = now - birthTime;
    // The last argument is the fade time left before this step. With life 10, fade 2, age 9 and dt
    // 0.1 it is 1.1.
    if (age > life - fade && fade > 0.001f) FadeAlpha(*this, dt, fade - (age - (life - fade)) + dt);
    const float shrink = GetShrinkTime(ct);
    if (age > life - shrink && shrink > 0.001f) Shrink(dt, age - (life - shrink), shrink);
}

void CDecal::GetCorner(int32_t index, Vec4& out) const {
    // An index outside 0 to 3 leaves out unchanged.
    if (index >= 0 && index < 4) out = corners[index];
}

void CDecal::ApplyOverrides(const float* o) {
    if (!o) return;
    // A negative entry keeps the present value: {-1, 0.5, -1} changes the front width alone.
    if (o[0] >= 0.0f) backWidth = o[0];
    if (o[1] >= 0.0f) frontWidth = o[1];
    if (o[2] >= 0.0f) SetLength(o[2]);
}

void CDecal::Release() {
    hastened = 0;
    dead = 0;
}

// ---- CDecalSegment --------------------------------------------------------------------------------------

const SkidDecalContact* CDecalSegment::ContactRow(int32_t contact) const {
    return FindSkidContactRow(config, contact);
}

float CDecalSegment::GetLifeTime(int32_t contact) const {
    const SkidDecalContact* row = ContactRow(contact);
    // Without a row the result is 0, which Update takes as a decal that does not age.
    return row ? row->durationTime : 0.0f;
}

float CDecalSegment::GetFadeTime(int32_t contact) const {
    const SkidDecalContact* row = ContactRow(contact);
    return row ? row->alphaDuration : 0.0f;
}

float CDecalSegment::GetShrinkTime(int32_t contact) const {
    const SkidDecalContact* row = ContactRow(contact);
    return row ? row->strechDuration : 0.0f;
}

const Vec4* CDecalSegment::GetPosition(bool refresh) {
    // The placement is relative to the trail, so the world position has to be recomputed when the
    // trail's frame has moved. Without a refresh or a frame the stored one is returned.
    if (refresh && trailFrame) worldPosition = Vec4MulMat44(placement.r[3], *trailFrame);
    return &worldPosition;
}

bool CDecalSegment::GetDirection(Vec4& out, bool flip) {
    // Inside a trail the direction spans both neighbours, which smooths bends; at an end the one
    // neighbour must do. A lone segment has none and returns false, on which Orient picks a random
    // one. The vector is not normalised.
    if (next && previous) {
        out = Vec4Sub(*next->GetPosition(false), *previous->GetPosition(false));
        if (flip) Vec4NegateInPlace(out);
    } else if (previous) {
        out = Vec4Sub(*GetPosition(false), *previous->GetPosition(false));
    } else if (next) {
        out = Vec4Sub(*next->GetPosition(false), *GetPosition(false));
    } else {
        return false;
    }
    return true;
}

void CDecalSegment::UpdateCorners(bool flag) {
    ZORVA_ASSERT_MAIN_THREAD();
    const float a = backWidth * 0.5f, b = frontWidth * 0.5f, h = GetLength() * 0.5f;
    const Vec4& x = placement.r[0];
    const Vec4& z = placement.r[2];
    const Vec4& p = placement.r[3];
    // Corners 0 and 1 are the back edge, 2 and 3 the front, with the even ones on the +z side.
    // Normally the back edge is copied from the previous segment's front, so that no gap opens;
    // with flag set it is computed, and the front is taken from the next segment instead.
    if (!previous || flag) {
        const Vec4 back = DecalMadd(p, x, -h);
        corners[0] = DecalMadd(back, z, a);
        corners[1] = DecalMadd(back, z, -a);
    } else {
        previous->GetLocalCorner(2, corners[0]);
        previous->GetLocalCorner(3, corners[1]);
    }
    if (next && flag) {
        next->GetLocalCorner(0, corners[2]);
        next->GetLocalCorner(1, corners[3]);
    } else {
        const Vec4 front = DecalMadd(p, x, h);
        corners[2] = DecalMadd(front, z, b);
        corners[3] = DecalMadd(front, z, -b);
    }
    // End frames: at a joint the length axis is the mean of both segments'.
    const Vec4& y = placement.r[1];
    const CDecalSegment* neighbours[2] = {previous, next};
    for (int32_t end = 0; end < 2; ++end) {
        DecalEndFrame& frame = ends[end];
        frame.y = y;
        if (const CDecalSegment* n = neighbours[end]) {
            frame.x = Vec4Scale(Vec4Add(x, n->placement.r[0]), 0.5f);
            // The mean of two length axes is no longer square to z, so the width axis is rebuilt
            // from it and the normal.
            frame.z = Vec3Cross(y, frame.x);
            frame.z.w = frame.x.w;
        } else {
            frame.x = x;
            frame.z = z;
        }
    }
}

void CDecalSegment::Scale(float numerator, float denominator) {
    const float f = 1.0f / denominator;
    // The present width is passed as the limit, so only shrinking can succeed. With numerator
    // -0.1, denominator 1.6 and width 0.32 the change is -0.02.
    GrowBackWidth(backWidth * f * numerator, backWidth);
    GrowFrontWidth(frontWidth * f * numerator, frontWidth);
}

bool CDecalSegment::GrowBackWidth(float delta, float max) {
    const float w = backWidth + delta;
    // The new width must be above 0 and below max; a negative max means no upper limit. A refused
    // change leaves everything as it was.
    if (!((max < 0.0f || max > w) && w > 0.0f)) return false;
    backWidth = w;
    const Vec4& z = placement.r[2];
    corners[0] = DecalMadd(corners[0], z, delta * 0.5f);
    corners[1] = DecalMadd(corners[1], z, delta * -0.5f);
    // The edge is shared with the previous segment, so its width and corners move by the same
    // amounts along this segment's z, keeping the seam closed.
    if (previous) {
        previous->frontWidth = w;
        previous->corners[2] = DecalMadd(previous->corners[2], z, delta * 0.5f);
        previous->corners[3] = DecalMadd(previous->corners[3], z, delta * -0.5f);
    }
    return true;
}

bool CDecalSegment::GrowFrontWidth(float delta, float max) {
    const float w = frontWidth + delta;
    if (!((max < 0.0f || max > w) && w > 0.0f)) return false;
    frontWidth = w;
    const Vec4& z = placement.r[2];
    corners[2] = DecalMadd(corners[2], z, delta * 0.5f);
    corners[3] = DecalMadd(corners[3], z, delta * -0.5f);
    // The same seam rule at the other end: this front edge is the next segment's back edge.
    if (next) {
        next->backWidth = w;
        next->corners[0] = DecalMadd(next->corners[0], z, delta * 0.5f);
        next->corners[1] = DecalMadd(next->corners[1], z, delta * -0.5f);
    }
    return true;
}

bool CDecalSegment::Erode(float amount) {
    // With both widths at 0.25 and an amount of 0.1, two calls leave 0.05; the third is refused
    // and marks the segment dead. When the back refuses, the front is not tried.
    if (GrowBackWidth(-amount, -1.0f) && GrowFrontWidth(-amount, -1.0f)) return true;
    dead = 1;
    return false;
}

// The links and the trail are not copied, so the copy stands outside the source's chain.
void CDecalSegment::CopyFrom(CDecalSegment& source) {
    CopyBase(source);
    config = source.config;
    for (int32_t end = 0; end < 2; ++end) {
        source.GetLengthAxis(end, ends[end].x);
        source.GetWidthAxis(end, ends[end].z);
        source.GetNormal(end, ends[end].y);
    }
    zBias = source.zBias;
    for (int32_t i = 0; i < 4; ++i) {
        u[i] = source.u[i];
        v[i] = source.v[i];
    }
    SetLength(source.GetLength());
    revealed = source.revealed;
    addedEnd = source.addedEnd;
    endState = source.endState;
    alpha = source.alpha;
    colour = (colour & 0x00FFFFFFu) | uint32_t(int32_t(alpha)) << 24;
}

void CDecalSegment::Release() {
    CDecal::Release();
    // The neighbours are joined to each other before the own links are dropped; taking B out of
    // A-B-C leaves A-C.
    if (previous) previous->next = next;
    if (next) next->previous = previous;
    next = previous = nullptr;
    revealed = 0;
    trail = nullptr;
    trailFrame = nullptr;
}

void CDecalSegment::Discard() {
    DropTrailSegment(*this);
}

// ---- Helpers --------------------------------------------------------------------------------------------

void ApplyMaterialOptions(const CDecal& decal) {
    if (!decal.material) return;
    // A flat surface turns all three options off together; any other turns them on.
    const uint32_t value = (decal.surfaceFlags & kDecalSurfaceFlat) ? 0u : 1u;
    CDecalWorld& world = DecalWorld();
    world.SetMaterialOption(decal.material, DecalOptionKey(), value);
    world.SetMaterialOption(decal.material, UseDecalProjectionKey(), value);
    world.SetMaterialOption(decal.material, UseNormalDetectionKey(), value);
}

void SplitSurfaceWord(int32_t word, int32_t& contact, uint32_t& flags) {
    if (word < 0) {
        contact = -1;
        flags = 0;
        return;
    }
    // The low 8 bits select the contact type and the rest are flags: 0x0305 looks up 5 and gives
    // flags 3.
    contact = DecalWorld().ContactType(uint32_t(word) & 0xFFu);
    flags = uint32_t(word) >> 8;
}

void FillFromHit(CDecal& decal, const DecalHit& hit) {
    decal.worldPosition = hit.position;
    decal.worldPosition.w = 1.0f;
    decal.placement.r[3] = hit.position;
    decal.placement.r[3].w = 1.0f;
    // Normal and position are in world space here, as Orient expects them; the other two axes are
    // set there.
    decal.placement.r[1] = hit.normal;
    SplitSurfaceWord(hit.surface, decal.contactType, decal.surfaceFlags);
    decal.surfaceObject = hit.body;
    decal.carrier = hit.carrier;
    decal.bone[0] = hit.bone[0];
    decal.bone[1] = hit.bone[1];
}

bool ContainsPoint(CDecal& decal, const Vec4& point) {
    const float larger = decal.backWidth > decal.frontWidth ? decal.backWidth : decal.frontWidth;
    // The distance counts all four components, so the point needs the same w as the decal's
    // position, which is 1 after a hit.
    return Dist4(point, *decal.GetPosition(false)) < larger;
}

void SetAtlasTile(CDecal& decal, int32_t n) {
    const int32_t r = n % 4;  // the remainder keeps the sign of n
    // The atlas has 4 by 4 tiles. For n = 6, r is 2, so u is 0.5 and v is 4 * 0.0625 = 0.25.
    const float u = float(r) * 0.25f, v = float(n - r) * 0.0625f;
    const float us[4] = {u, u, u + 0.25f, u + 0.25f};
    const float vs[4] = {v, v + 0.25f, v, v + 0.25f};
    for (int32_t i = 0; i < 4; ++i) {
        decal.u[i] = us[i];
        decal.v[i] = vs[i];
    }
}

void FadeAlpha(CDecal& decal, float step, float remaining) {
    if (remaining >= 0.001f)
        decal.alpha -= decal.alpha / remaining * step;
    else
        decal.alpha = 0.0f;
    if (decal.alpha < 0.0f) decal.alpha = 0.0f;
    decal.colour = (decal.colour & 0x00FFFFFFu) | (uint32_t(int32_t(decal.alpha)) & 0xFFu) << 24;
}

void SetEndCorners(CDecalSegment& segment, bool front, float factor) {
    const int32_t a0 = front ? 2 : 0, b0 = front ? 0 : 2;
    for (int32_t side = 0; side < 2; ++side) {
        Vec4& a = segment.corners[a0 + side];
        const Vec4& b = segment.corners[b0 + side];
        // Each corner moves along the line to its opposite: factor 1 leaves it in place, 0.5
        // halves the side and 0 collapses the end.
        a = DecalMadd(b, Vec4Sub(a, b), factor);
    }
}

void Spread(CDecalSegment& segment, float t) {
    const SkidDecalContact* row = segment.ContactRow(segment.contactType);
    const float coeff = row ? row->scaleCoeff : 0.0f, max = row ? row->sizeMax : 0.0f;
    // A width grows by scaleCoeff only while the result stays below sizeMax * t. Without a row the
    // limit is 0, so nothing grows.
    segment.GrowBackWidth(coeff, max * t);
    segment.GrowFrontWidth(coeff, max * t);
}

void ReframeMatrix(CDecal& decal, const Mat44& oldFrame, const Mat44& newFrame) {
    // The old frame takes the decal to world space and the inverse of the new one brings it back,
    // so it stays in place in the world. ReframeCorners takes its two frames in the opposite
    // order.
    decal.placement = Mat44Mul(Mat44Mul(decal.placement, oldFrame), Mat44InverseRigid(newFrame));
}

void ReframeCorners(CDecal& decal, const Mat44& newFrame, const Mat44& oldFrame) {
    const Mat44 inverse = Mat44InverseRigid(newFrame);
    for (Vec4& c : decal.corners)
        c = Vec4MulMat44(Vec4MulMat44(c, oldFrame), inverse);
}

void RandomPerpendicular(const Vec4& n, Vec4& out) {
    float r[3];
    for (float& value : r)
        value = float(Rand15()) / 32767.0f * 2.0f - 1.0f;
    out = {r[0], r[1], r[2], 0.0f};
    const float c[3] = {n.x, n.y, n.z};
    // The component largest in size is chosen as divisor, which keeps the quotient small. For n =
    // (0, 3, 4) and a random y of 0.8, z becomes -2.4 / 4 = -0.6 and the dot product is 0.
    int32_t k = FabsF(c[1]) > FabsF(c[0]) ? 1 : 0;
    if (FabsF(c[2]) > FabsF(c[k])) k = 2;
    if (c[k] == 0.0f) return;  // a zero normal has no perpendicular to speak of
    float sum = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
        if (i != k) sum += r[i] * c[i];
    r[k] = -sum / c[k];
    out = {r[0], r[1], r[2], 0.0f};
}

void Orient(CDecal& decal, const Vec4* direction, const Mat44& carrierMatrix) {
    // A reference into placement, so placement must not be written before the last use of y.
    const Vec4& y = decal.placement.r[1];
    Vec4 d{1, 0, 0, 0};
    if (direction) {
        d = *direction;
    } else if (!decal.GetDirection(d, false)) {
        RandomPerpendicular(y, d);
    }
    // Only the part across the normal lies in the surface.
    const float yy = Vec4DotXYZ(y, y);
    // Dividing by yy allows a normal that is not of unit length: (1, 1, 0) against (0, 2, 0) loses
    // half of y and leaves (1, 0, 0).
    if (yy > 1e-12f) d = DecalMadd(d, y, -Vec4DotXYZ(d, y) / yy);
    d.w = 0.0f;
    float length = Vec4LengthXYZW(d);
    // A direction along the normal leaves nothing in the surface, so a random one replaces it.
    if (length <= 1e-6f) {
        RandomPerpendicular(y, d);
        length = Vec4LengthXYZW(d);
    }
    if (length > 1e-6f) d = Vec4Scale(d, 1.0f / length);
    const Vec4 z = Vec3Cross(d, y);
    Vec4 p = *decal.GetPosition(false);
    p.w = 1.0f;
    const Mat44 frame = Mat44FromAxesAndPosition(d, y, z, p);
    // The frame was built in world space and is stored relative to the carrier, so that the decal
    // follows it.
    decal.placement = Mat44Mul(frame, Mat44InverseRigid(carrierMatrix));
}

int32_t RandomDecalIndex(int32_t n) {
    if (n <= 1) return 0;
    const int32_t index = int32_t(float(Rand15()) / 32767.0f * (float(n - 1) + 0.999999f));
    // For larger n the sum above rounds up in float: with n = 100 it is 100, and the highest
    // random value would give index 100 instead of 99.
    return index < n ? index : n - 1;
}
