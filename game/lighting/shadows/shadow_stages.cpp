/*
 * Fits one light's shadow matrices to what can cast into the view, as stages that change one slot
 * and one caster list in turn. The caster stage clears the shared list, works out the light's
 * bounds and a query region, and leaves the found boxes in the slot's clip space. The focus reads
 * those boxes, so it has to run later; when it warps, it applies one matrix to both boxes and
 * projection, which keeps them in step for the crop. Finding no caster fails the caster stage,
 * while a focus that declines to warp still answers true.
 */
#include "game/lighting/shadows/shadow_stages.h"

#include <cfloat>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/shadows/shadow_frustum.h"
#include "game/lighting/shadows/shadow_slots.h"

namespace {

// Beyond this the light shines too nearly along the view, or against it, for a warp to help: against it
// the warp distance grows without bound.
constexpr float kAlongView = 0.99f;
// How far a directional light's bound reaches back towards the light for casters outside the view.
constexpr float kBehindView = 50.0f;

// Divides by w to land on a real point. With a w of 0 the coordinates come back undivided instead
// of infinite.
Vec4 Through(const Vec4& p, const Mat44& m) {
    const Vec4 q = Vec4MulMat44(p, m);
    if (q.w == 0.0f || q.w == 1.0f) return {q.x, q.y, q.z, 1.0f};
    return {q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
}

Vec4 Sub3(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

// The plane through three points, its normal turned towards the inside point.
Plane PlaneThrough(const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& inside) {
    Vec4 n = Vec3Cross(Sub3(p1, p0), Sub3(p2, p0));
    const float length = SqrtF(Vec4DotXYZ(n, n));
    // Points on one line span no plane and give all zeros; the negated test also catches a NaN
    // length.
    if (!(length > 0.0f)) return {0, 0, 0, 0};
    n = {n.x / length, n.y / length, n.z / length, 0.0f};
    Plane plane = {n.x, n.y, n.z, -Vec4DotXYZ(n, p0)};
    if (PlaneDistance(plane, inside) < 0.0f) plane = {-plane.nx, -plane.ny, -plane.nz, -plane.d};
    return plane;
}

// Counts the plane even when the array is full: after 25 calls planeCount is 24 but wanted is 25,
// which tells Settle that one was dropped and the region is incomplete.
void AddPlane(ShadowQueryVolume& volume, const Plane& plane, uint32_t& wanted) {
    if (volume.planeCount < ShadowQueryVolume::kMaxPlanes) volume.planes[volume.planeCount++] = plane;
    ++wanted;
}

Vec4 Centroid(const Vec4 (&corners)[8]) {
    Vec4 c = {0, 0, 0, 1};
    for (const Vec4& p : corners)
        c = {c.x + p.x * 0.125f, c.y + p.y * 0.125f, c.z + p.z * 0.125f, 1.0f};
    return c;
}

Box BoundOf(const Vec4 (&corners)[8]) {
    Box box = g_EmptyBox;
    for (const Vec4& p : corners)
        BoxAddPoint(box, p);
    return box;
}

// The six faces of eight corners laid out as the clip cube's.
void FacePlanes(const Vec4 (&corners)[8], ShadowQueryVolume& volume, uint32_t& wanted) {
    const Vec4 inside = Centroid(corners);
    for (const auto& face : kClipCubeFaces)
        AddPlane(volume, PlaneThrough(corners[face[0]], corners[face[1]], corners[face[2]], inside), wanted);
}

void Settle(ShadowQueryVolume& volume, uint32_t wanted) {
    volume.kept = wanted < 25;
    if (!volume.kept) volume.planeCount = 0;
}

}  // namespace

// ---- Gathers --------------------------------------------------------------------------------------------

bool GatherSpotCasters(CLightShadowSettings& settings, const Mat44& cameraView, ShadowQueryVolume& out) {
    if (!settings.slot) return false;
    const ShadowSlot& slot = *settings.slot;
    Mat44 toLight, toWorld;
    // Both inverses come before the first write, so a matrix that can't be inverted leaves the
    // settings and the region as they were.
    if (!Mat44Inverse(slot.projection, toLight)) return false;
    if (!Mat44Inverse(Mat44Mul(Mat44Mul(cameraView, slot.view), slot.projection), toWorld)) return false;
    Vec4 light[8], world[8];
    for (int i = 0; i < 8; ++i) {
        light[i] = Through(kClipCubeCorners[i], toLight);
        world[i] = Through(kClipCubeCorners[i], toWorld);
    }
    settings.lightBound = BoundOf(light);
    settings.worldBound = BoundOf(world);
    out.planeCount = 0;
    uint32_t wanted = 0;
    FacePlanes(world, out, wanted);
    Settle(out, wanted);
    return true;
}

bool GatherDirectionalCasters(CLightShadowSettings& settings, const Mat44& cameraView,
                              const Mat44& cameraProjection, ShadowQueryVolume& out) {
    if (!settings.slot) return false;
    ShadowSlot& slot = *settings.slot;
    Mat44 viewOfClip;
    if (!Mat44Inverse(cameraProjection, viewOfClip)) return false;
    // The camera's frustum (far plane at the shadow distance) in light space, reaching back for casters
    // between the light and the view.
    const Mat44 clipToLight = Mat44Mul(viewOfClip, slot.view);
    Vec4 light[8];
    for (int i = 0; i < 8; ++i)
        light[i] = Through(kClipCubeCorners[i], clipToLight);
    Box bound = BoundOf(light);
    // Widened before it is stored, so the light bound, the world bound, the query planes and the
    // crop all share the extra reach: z from -20 to 30 becomes -70 to 30.
    bound.min.z -= kBehindView;
    settings.lightBound = bound;
    Mat44 lightToWorld;
    if (!Mat44Inverse(Mat44Mul(cameraView, slot.view), lightToWorld)) return false;
    Vec4 world[8];
    BoxCorners(bound, &lightToWorld, world);
    settings.worldBound = BoundOf(world);
    // The bound's faces; then, along each edge between a face turned from the light and one that is not,
    // a plane parallel to the light's axis.
    out.planeCount = 0;
    uint32_t wanted = 0;
    FacePlanes(world, out, wanted);
    Vec4 local[8];
    BoxCorners(bound, nullptr, local);
    const Vec4 inside = Centroid(world);
    const Vec4 axis = Vec4MulMat44({0, 0, 1, 0}, lightToWorld);
    float facing[6];
    for (int f = 0; f < 6; ++f) {
        const auto& face = kClipCubeFaces[f];
        // Measured on the untransformed corners, where the box is aligned to the light's axes:
        // side faces get a z of 0 and so don't count as negative below.
        const Vec4 n = Vec3Cross(Sub3(local[face[1]], local[face[0]]), Sub3(local[face[2]], local[face[0]]));
        facing[f] = n.z;
    }
    // A face lists its corners as a first one, its two neighbours along the edges, then the opposite
    // corner: taken in the order 0, 1, 3, 2 they go round the face, and each pair is one of its edges.
    // The face across an edge is the other face holding both its corners.
    static constexpr int kRound[4] = {0, 1, 3, 2};
    auto holds = [](int face, int corner) {
        for (int i = 0; i < 4; ++i)
            if (kClipCubeFaces[face][i] == corner) return true;
        return false;
    };
    for (int f = 0; f < 6; ++f) {
        if (!(facing[f] < 0.0f)) continue;
        const auto& face = kClipCubeFaces[f];
        for (int k = 0; k < 4; ++k) {
            // The pairs run 0-1, 1-3, 3-2 and 2-0, the modulo closing the loop.
            const int from = face[kRound[k]], to = face[kRound[(k + 1) % 4]];
            int across = f;
            for (int g = 0; g < 6 && across == f; ++g)
                if (g != f && holds(g, from) && holds(g, to)) across = g;
            if (across == f || facing[across] < 0.0f) continue;
            const Vec4& a = world[from];
            const Vec4& b = world[to];
            // One step along the axis from a gives the third point, so the plane holds both the
            // edge and the light's direction.
            const Vec4 c = {a.x + axis.x, a.y + axis.y, a.z + axis.z, 1.0f};
            AddPlane(out, PlaneThrough(a, b, c, inside), wanted);
        }
    }
    Settle(out, wanted);
    // The slot's projection maps the bound onto the clip cube, x mirrored.
    Mat44 crop;
    // The projection changes only once the crop matrix exists. Negating its x column then turns a
    // clip x of 0.4 into -0.4.
    if (!BoxCropMatrix(bound, crop)) return false;
    slot.projection = Mat44Mul(slot.projection, crop);
    slot.projection.r[0].x = -slot.projection.r[0].x;
    slot.projection.r[1].x = -slot.projection.r[1].x;
    slot.projection.r[2].x = -slot.projection.r[2].x;
    slot.projection.r[3].x = -slot.projection.r[3].x;
    return true;
}

// ---- Stages ---------------------------------------------------------------------------------------------

bool CShadowLightFrameStage::Apply(CLightShadowSettings& settings) {
    return BuildShadowLightFrame(settings, g_ShadowManager.cameraView);
}

void CShadowCasterStage::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    volume.planeCount = 0;
    volume.kept = false;
    found = 0;
}

bool CShadowCasterStage::Apply(CLightShadowSettings& settings) {
    Reset();
    const CLightEntity* light = settings.GetLight();
    if (!settings.slot || !light) return false;
    g_ShadowCasterList.Clear();
    settings.casterList = &g_ShadowCasterList;
    bool gathered = false;
    if (light->type == CLightEntity::kSpot)
        gathered = GatherSpotCasters(settings, g_ShadowManager.cameraView, volume);
    else if (light->type == CLightEntity::kDirectional)
        gathered = GatherDirectionalCasters(settings, g_ShadowManager.cameraView,
                                            g_ShadowManager.cameraProjection, volume);
    if (!gathered) {
        Reset();
        return false;
    }
    ConvexVolume region;
    region.planeCount = volume.kept ? volume.planeCount : 0;
    region.planes = volume.planes;
    region.origin = light->worldMatrix.r[3];
    found = ShadowWorld().QueryShadowCasters(settings, region);
    const bool any = found != 0;
    // Must follow the gather, which changes a directional slot's projection: the boxes have to
    // land in the clip space that the later stages work in.
    if (any) g_ShadowCasterList.Rebuild(settings.slot->projection);
    volume.planeCount = 0;
    return any;
}

bool CShadowCropStage::Apply(CLightShadowSettings& settings) {
    return CropShadowProjection(settings);
}

// With row vectors (1, 2, 3) becomes (1, -3, -2), and a second pass brings it back. Light depth
// turns into height, so the warp can look along the map's own y.
const Mat44& CShadowFocusStage::AxisSwap() {
    static const Mat44 m = {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
    return m;
}
// Runs after FrameRestore: heights of 0.5 and -0.5 stretch to 1 and -1, and depths of -0.5 and
// -2.5 become 0 and 1.
const Mat44& CShadowFocusStage::DepthRemap() {
    static const Mat44 m = {{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -0.5f, 0}, {0, 0, -0.25f, 1}}};
    return m;
}
// Turns the warped box back: depth 0 to 1 becomes height 0.5 to -0.5, and height 1 to -1 becomes
// depth -0.5 to -2.5, the ranges DepthRemap starts from.
const Mat44& CShadowFocusStage::FrameRestore() {
    static const Mat44 m = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0.5f, -1.5f, 1}}};
    return m;
}
// Its x flip undoes the one GatherDirectionalCasters put into the projection.
const Mat44& CShadowFocusStage::Mirror() {
    static const Mat44 m = {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return m;
}

// Needs cosine set first. With clipping at 1 and 100, a range of 4 to 25 and a cosine of 0, x is
// (10 + 1 + 10 + 4) / 2 = 12.5: lastWarp holds 12.6, but the answer is 0.1 + 0.125 = 0.225. A
// range that starts before the near clipping lengthens the answer by its shortfall, weighted by
// the cosine.
float CShadowFocusStage::WarpDistance(float zn, float zf, float nearClip, float farClip) {
    const float shortfall = std::fabs(std::fmin(zn - nearClip, 0.0f));
    zn = std::fmax(zn, nearClip);
    zf = std::fmin(zf, farClip);
    nearDepth = zn;
    farDepth = zf;
    const float sine = SqrtF(std::fmax(1.0f - cosine * cosine, 0.0f));
    const float x =
        (SqrtF(std::fmax(farClip * nearClip, 0.0f)) + nearClip + SqrtF(std::fmax(zf * zn, 0.0f)) + zn) /
        (2.0f * sine);
    lastWarp = x + 0.1f;
    return 0.1f + 0.01f * x * (1.0f + std::fabs(cosine) * shortfall);
}

bool CShadowFocusStage::Apply(CLightShadowSettings& settings) {
    warped = 0;
    const CLightEntity* light = settings.GetLight();
    if (!settings.slot || !settings.casterList || !light) return false;
    if (light->type == CLightEntity::kSpot) return true;
    ShadowSlot& slot = *settings.slot;
    ShadowCasterList& casters = *settings.casterList;
    // The light's axis in camera space is the view's third column; the camera's own axis there is z.
    const Vec4 d = {slot.view.r[0].z, slot.view.r[1].z, slot.view.r[2].z, 0.0f};
    const float length = SqrtF(Vec4DotXYZ(d, d));
    // An axis of no length counts as along the view and stays unwarped. The next test stops within
    // about 8 degrees of the view axis, which keeps the sine WarpDistance divides by above 0.14.
    cosine = length > 0.0f ? d.z / length : 1.0f;
    if (cosine > kAlongView || cosine < -kAlongView) return true;

    const Mat44 vp = Mat44Mul(slot.view, slot.projection);
    Mat44 clipToCamera, cameraClipToView;
    if (!Mat44Inverse(vp, clipToCamera) || !Mat44Inverse(g_ShadowManager.cameraProjection, cameraClipToView))
        return true;  // nothing to warp with: the crop takes the plain projection
    Box range = g_EmptyBox;
    BoxTransform(casters.accumulated, clipToCamera, range);
    CShadowWorld& world = ShadowWorld();
    // The camera looks along -z, so depths are negated z: a box from z -40 to -5 gives 5 and 40.
    const float n = WarpDistance(-range.max.z, -range.min.z, world.NearClipping(), world.FarClipping());

    const Mat44& r = AxisSwap();
    Box c = g_EmptyBox;
    for (uint32_t i = 0; i < casters.count; ++i)
        BoxTransform(casters.boxes[i], r, c);
    const Vec4 eyeAt = Through({0, 0, 0, 1}, Mat44Mul(vp, r));
    // The eye stands n beyond the largest swapped z, which puts the nearest caster at z = -n,
    // right on the near plane: 0.8 and 0.225 place the eye at 1.025.
    const Vec4 eye = {eyeAt.x, eyeAt.y, c.max.z + n, 1.0f};
    const Mat44 t = Mat44SetTranslation({-eye.x, -eye.y, -eye.z, 1.0f});
    const Mat44 rt = Mat44Mul(r, t);

    float tx = 0.0f, ty = 0.0f, far = 0.0f;
    const Mat44 viewToWarp = Mat44Mul(Mat44Mul(cameraClipToView, vp), rt);
    // The slope in x comes from the camera's frustum corners, the slope in y and the far distance
    // from the casters, whose whole light depth has to fit.
    for (const Vec4& corner : kClipCubeCorners) {
        const Vec4 p = Through(corner, viewToWarp);
        if (p.z != 0.0f) tx = std::fmax(tx, std::fabs(p.x / p.z));
    }
    for (uint32_t i = 0; i < casters.count; ++i) {
        Vec4 corners[8];
        BoxCorners(casters.boxes[i], &rt, corners);
        for (const Vec4& p : corners) {
            if (p.z != 0.0f) ty = std::fmax(ty, std::fabs(p.y / p.z));
            far = std::fmax(far, -p.z);
        }
    }
    const float width = 2.0f * n * tx, height = 2.0f * n * ty;
    // As width is 2 * n * tx, the first scale comes to 1 / tx. The last two rows send z = -n to
    // depth 0 and z = -far to depth 1.
    const Mat44 w = {{{n * 2.0f / width, 0, 0, 0},
                      {0, n * 2.0f / height, 0, 0},
                      {0, 0, far / (n - far), -1.0f},
                      {0, 0, n * far / (n - far), 0}}};
    const Mat44 m = Mat44Mul(Mat44Mul(Mat44Mul(Mat44Mul(rt, w), FrameRestore()), DepthRemap()), Mirror());
    // The boxes are already in the slot's clip space, so they take m alone; the full projection
    // would be applied twice.
    casters.Rebuild(m);
    slot.projection = Mat44Mul(slot.projection, m);
    warped = 1;
    return true;
}
