/*
 * Fits a shadow slot's view and projection to a light and to the boxes that can cast into it.
 * BuildShadowLightFrame writes the first matrices, AddWorldBox collects caster boxes in light
 * space through that view, and CropShadowProjection narrows the projection to their common bound.
 * The crop compares that bound with the clip cube, so the list must have gone through Rebuild into
 * clip space by then. An invalid box means no limit when it is a bound, and nothing left when it
 * is a result.
 */
#include "game/lighting/shadows/shadow_frustum.h"

#include <cfloat>
#include <cmath>

#include "engine/render/scene/light.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/shadows/shadow_slots.h"

const Box g_EmptyBox = {{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f}};
const Box g_ClipBox = {{-1, -1, 0, 1}, {1, 1, 1, 1}};

// BoxCorners writes its corners in this same order: entry 4 is (1, 1, 1) here and the three maxima
// there. The index rows below name corners by position, so the order can only change in all three
// places together.
const Vec4 kClipCubeCorners[8] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1},   {-1, 1, 0, 1},
                                  {1, 1, 1, 1},   {1, -1, 1, 1}, {-1, -1, 1, 1}, {-1, 1, 1, 1}};
const uint8_t kClipCubeFaces[6][4] = {{0, 3, 6, 7}, {4, 2, 5, 1}, {0, 6, 1, 5},
                                      {4, 7, 2, 3}, {0, 1, 3, 2}, {4, 5, 7, 6}};

namespace {

Box s_casterBoxes[ShadowCasterList::kCapacity];

constexpr float kMinExtent = 0.0001f;
constexpr float kBlendScale = 2.8571427f;  // 1 / (0.85 - 0.5)

Vec4 Normalised3(const Vec4& v) {
    const float length = SqrtF(Vec4DotXYZ(v, v));
    // The negated test also catches a NaN length; a zero vector comes back as zeros instead of
    // being divided by zero.
    if (!(length > 0.0f)) return {0, 0, 0, 0};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

Vec4 Project(const Vec4& p, const Mat44& m) {
    Vec4 q = Vec4MulMat44(p, m);
    if (q.w != 0.0f && q.w != 1.0f) q = {q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
    q.w = 1.0f;
    return q;
}

}  // namespace

ShadowCasterList g_ShadowCasterList = {g_EmptyBox, ShadowCasterList::kCapacity, 0, s_casterBoxes};

bool BoxIsValid(const Box& box) {
    // A NaN extent compares false and so fails. g_EmptyBox fails because its max minus min
    // overflows to minus infinity, and a perfectly flat box fails too.
    return box.max.x - box.min.x > kMinExtent && box.max.y - box.min.y > kMinExtent &&
           box.max.z - box.min.z > kMinExtent && box.min.w == 1.0f && box.max.w == 1.0f;
}

bool BoxIntersect(Box& a, const Box& b) {
    if (!BoxIsValid(a) || !BoxIsValid(b)) return false;
    // Boxes that do not meet still return true with an inverted result: x 0 to 1 against x 2 to 3
    // gives min 2, max 1. The result therefore needs its own BoxIsValid test.
    a.min = {std::fmax(a.min.x, b.min.x), std::fmax(a.min.y, b.min.y), std::fmax(a.min.z, b.min.z), 1.0f};
    a.max = {std::fmin(a.max.x, b.max.x), std::fmin(a.max.y, b.max.y), std::fmin(a.max.z, b.max.z), 1.0f};
    return true;
}

void BoxAddPoint(Box& box, const Vec4& p) {
    box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z), 1.0f};
    box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z), 1.0f};
}

void BoxCorners(const Box& box, const Mat44* m, Vec4 out[8]) {
    const Vec4& a = box.min;
    const Vec4& b = box.max;
    const Vec4 corners[8] = {{a.x, a.y, a.z, 1}, {b.x, a.y, a.z, 1}, {b.x, b.y, a.z, 1}, {a.x, b.y, a.z, 1},
                             {b.x, b.y, b.z, 1}, {b.x, a.y, b.z, 1}, {a.x, a.y, b.z, 1}, {a.x, b.y, b.z, 1}};
    for (int i = 0; i < 8; ++i)
        out[i] = m ? Project(corners[i], *m) : corners[i];
}

void BoxTransform(const Box& box, const Mat44& m, Box& out) {
    Vec4 corners[8];
    BoxCorners(box, &m, corners);
    // The result bounds the turned corners, so it can be larger than the box itself: a unit square
    // turned by 45 degrees becomes about 1.41 wide.
    for (const Vec4& c : corners)
        BoxAddPoint(out, c);
}

void BoxTransformInPlace(Box& box, const Mat44& m) {
    Box out = g_EmptyBox;
    BoxTransform(box, m, out);
    box = out;
}

bool BoxCropMatrix(const Box& box, Mat44& out) {
    if (!BoxIsValid(box)) return false;
    const float ex = box.max.x - box.min.x, ey = box.max.y - box.min.y, ez = box.max.z - box.min.z;
    // Scale and offset per axis, with z going to 0..1 rather than -1..1. For x from 0 to 0.5 the
    // scale is 4 and the offset -1, so 0 lands on -1 and 0.5 on 1.
    out = {{{2.0f / ex, 0, 0, 0},
            {0, 2.0f / ey, 0, 0},
            {0, 0, 1.0f / ez, 0},
            {-(box.min.x + box.max.x) / ex, -(box.min.y + box.max.y) / ey, -box.min.z / ez, 1.0f}}};
    return true;
}

// ---- Caster list ----------------------------------------------------------------------------------------

void ShadowCasterList::Clear() {
    count = 0;
    accumulated = g_EmptyBox;
}

void ShadowCasterList::Append(const Box& box) {
    if (count < capacity && boxes) boxes[count++] = box;
}

bool ShadowCasterList::AddClippedBox(const Box& worldBox, CLightShadowSettings& settings) {
    if (!settings.GetLight() || !settings.slot) return false;
    Box b = worldBox;
    if (BoxIsValid(settings.worldBound)) BoxIntersect(b, settings.worldBound);
    if (!BoxIsValid(b)) return false;
    // The slot's view still starts from camera space here, so the camera view goes in front.
    // Prepare folds the camera view into the slot only after its stages have run; adding boxes
    // later would apply it twice.
    BoxTransformInPlace(b, Mat44Mul(g_ShadowManager.cameraView, settings.slot->view));
    if (BoxIsValid(settings.lightBound)) BoxIntersect(b, settings.lightBound);
    if (!BoxIsValid(b)) return false;
    Append(b);
    BoxAddPoint(accumulated, b.min);
    BoxAddPoint(accumulated, b.max);
    return true;
}

bool ShadowCasterList::AddWorldBox(const Box& worldBox, CLightShadowSettings& settings) {
    // A box that gets in is valid and makes the accumulated box valid, so this restarts only an
    // empty list or one that Rebuild left with nothing valid.
    if (!BoxIsValid(accumulated)) {
        accumulated = g_EmptyBox;
        count = 0;
    }
    return AddClippedBox(worldBox, settings);
}

void ShadowCasterList::Rebuild(const Mat44& m) {
    accumulated = g_EmptyBox;
    for (uint32_t i = 0; i < count; ++i) {
        BoxTransformInPlace(boxes[i], m);
        if (BoxIsValid(boxes[i])) {
            BoxAddPoint(accumulated, boxes[i].min);
            BoxAddPoint(accumulated, boxes[i].max);
        }
    }
}

// ---- Light frame ----------------------------------------------------------------------------------------

Mat44 ShadowLightView(const Vec4& eye, const Vec4& axis, const Mat44& cameraView) {
    const Vec4 eyeInCamera = Project({eye.x, eye.y, eye.z, 1.0f}, cameraView);
    // With w at 0 the camera's translation drops out and only the direction is turned.
    const Vec4 d = Normalised3(Vec4MulMat44({axis.x, axis.y, axis.z, 0.0f}, cameraView));
    Mat44 cameraWorld;
    if (!Mat44Inverse(cameraView, cameraWorld)) cameraWorld = kMat44Identity;
    const float c = std::fabs(Vec4DotXYZ(Normalised3(axis), Normalised3(cameraWorld.r[2])));
    const Vec4 z = {0, 0, 1, 0};
    const Vec4 x = {1, 0, 0, 0};
    // This cross product shrinks to zero as d nears the camera's z axis, and alongX does the same
    // near the x axis. Each is used where the other is weak, hence the choice by c.
    const Vec4 across = Normalised3(Vec3Cross(d, z));
    const Vec4 alongX = Normalised3(Vec3Cross(Vec3Cross(d, x), d));
    Vec4 u;
    if (c <= 0.5f) {
        u = across;
    } else if (c >= 0.85f) {
        u = alongX;
    } else {
        // Runs from 0 to 1 between the two limits, so the frame turns gradually instead of
        // jumping: c = 0.675 gives t = 0.5, an equal mix.
        const float t = (c - 0.5f) * kBlendScale;
        u = Normalised3(Vec4Add(Vec4Scale(alongX, t), Vec4Scale(across, 1.0f - t)));
    }
    const Vec4 w = Vec3Cross(d, u);
    // The axes stand in the columns, so a row vector times this matrix gives its dot products with
    // u, w and d; light space z is the distance along d.
    const Mat44 rotation = {{{u.x, w.x, d.x, 0}, {u.y, w.y, d.y, 0}, {u.z, w.z, d.z, 0}, {0, 0, 0, 1}}};
    const Mat44 translation = Mat44SetTranslation({-eyeInCamera.x, -eyeInCamera.y, -eyeInCamera.z, 1.0f});
    return Mat44Mul(translation, rotation);
}

Mat44 ShadowSpotProjection(float fullAngle, float nearPlane, float farPlane) {
    const float s = 1.0f / std::tan(fullAngle * 0.5f);
    // Near and far must differ. With near 1 and far 101, z = -1 gives depth 0 and z = -101 gives
    // 101 / 101 = 1.
    const float depth = nearPlane - farPlane;
    return {{{s, 0, 0, 0},
             {0, s, 0, 0},
             {0, 0, farPlane / depth, -1.0f},
             {0, 0, nearPlane * farPlane / depth, 0}}};
}

bool BuildShadowLightFrame(CLightShadowSettings& settings, const Mat44& cameraView) {
    const CLightEntity* light = settings.GetLight();
    if (!settings.slot || !light || !light->renderLight) return false;
    const oxGfxLight& render = *light->renderLight;
    // The matrix the light gives its render light's node: the node's own world matrix belongs to the
    // render thread, which takes the light's matrix over between frames.
    const Mat44& node = light->worldMatrix;
    if (light->type == CLightEntity::kSpot && render.Type() == kGfxSpotLightType) {
        const auto& spot = static_cast<const oxGfxSpotLight&>(render);
        // Reversed, so that points ahead along the node's third row get a negative light space z,
        // which the projection's -1 turns into a positive w.
        const Vec4 axis = {-node.r[2].x, -node.r[2].y, -node.r[2].z, 0.0f};
        settings.slot->view = ShadowLightView(node.r[3], axis, cameraView);
        const float nearOffset = settings.currentRecord ? settings.currentRecord->nearOffset : 0.0f;
        settings.slot->projection =
            ShadowSpotProjection(spot.angularCutOff, nearOffset + spot.nearPlane, spot.distanceCutOff);
        return true;
    }
    if (light->type == CLightEntity::kDirectional) {
        Mat44 cameraWorld;
        if (!Mat44Inverse(cameraView, cameraWorld)) return false;
        settings.slot->view =
            ShadowLightView(cameraWorld.r[3], {node.r[2].x, node.r[2].y, node.r[2].z, 0.0f}, cameraView);
        settings.slot->projection = kMat44Identity;
        return true;
    }
    return false;
}

bool CropShadowProjection(CLightShadowSettings& settings) {
    if (!settings.slot || !settings.GetLight()) return false;
    Box bound = g_ShadowCasterList.accumulated;
    // An invalid accumulated box passes through unchanged, and BoxCropMatrix then refuses it, as
    // it does a bound wholly outside the cube.
    BoxIntersect(bound, g_ClipBox);
    settings.lightBound = bound;
    Mat44 crop;
    if (!BoxCropMatrix(bound, crop)) return false;
    // The crop's offsets are multiplied by w, so it can follow a perspective projection before the
    // divide.
    settings.slot->projection = Mat44Mul(settings.slot->projection, crop);
    return true;
}
