/*
 * Draws the light shafts of registered spot lights, holding one counted reference per light in a
 * fixed-size record array that exists from construction until Terminate. PreRender fits the passes
 * to the viewport; Render then refreshes each enabled light's frustum, culls it against the view,
 * and turns its distance and screen coverage into a slice count before the renderer gets the
 * records. The light-space frustum is cached until the light is marked changed, while the
 * view-space box is rebuilt on every update.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/pipelines/lightshaft.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/light.h"

// Returns 0 when the sphere is outside some plane, 2 when all six hold it and 1 otherwise. A bit
// set in mask marks a plane already known to hold it, whose test is skipped. With radius 2, a
// centre at distance -2 is outside, at 1 straddles, and at 2 sets the bit.
uint32_t oxGfxSphereInPlanes(const Vec4 (&planes)[6], const Vec4& centre, float radius, uint32_t mask) {
    if (mask == 63) return 2;
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t bit = 1u << i;
        if (mask & bit) continue;
        const Vec4& p = planes[i];
        const float d = p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w;
        if (d + radius <= 0.0f) return 0;
        if (d - radius >= 0.0f) mask |= bit;
    }
    return mask == 63 ? 2 : 1;
}

Mat44 oxGfxShaftPerspective(float fullAngle, float nearDistance, float farDistance) {
    Mat44 m = {};
    const float t = std::tan(fullAngle * 0.5f);
    const float scale = t != 0.0f ? 1.0f / t : 0.0f;
    // Coinciding planes would divide by zero: the depth then stays flat at the near plane.
    const float span = farDistance - nearDistance;
    m.r[0].x = m.r[1].y = scale;
    m.r[2].z = span != 0.0f ? nearDistance / span : 0.0f;
    m.r[2].w = -1.0f;
    m.r[3].z = span != 0.0f ? nearDistance * farDistance / span : nearDistance;
    return m;
}

namespace {

oxGfxSpotLight* LspSpot(oxGfxLight* light) {
    return light && light->Type() == kGfxSpotLightType ? static_cast<oxGfxSpotLight*>(light) : nullptr;
}

Vec4 LspTransform(const Vec4& p, const Mat44& m) {
    return Vec4MulMat44({p.x, p.y, p.z, 1.0f}, m);
}

}  // namespace

// ---- The pipeline ---------------------------------------------------------------------------------------

oxGfxLightShaftPipeline::oxGfxLightShaftPipeline() : oxGfxPipeline(kTag) {
    records_ = new oxGfxLightShaftRecord[kMaxRecords];
}

oxGfxLightShaftPipeline::~oxGfxLightShaftPipeline() {
    Terminate();
}

oxGfxPCDevice* oxGfxLightShaftPipeline::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

// A failed renderer creation does not show in the result: created_ stays false and PreRender tries
// again.
uint32_t oxGfxLightShaftPipeline::Init() {
    // Lights a scene added before the device was ready keep their records.
    if (!records_) records_ = new oxGfxLightShaftRecord[kMaxRecords];
    created_ = renderer_.Create(Device()) == 0;
    return oxGfxPipeline::Init();
}

// Gives back the lights' references before the array goes. Afterwards count_ is 0 and records_
// null, so the destructor finds no light to release after an explicit call.
uint32_t oxGfxLightShaftPipeline::Terminate() {
    for (uint32_t i = 0; i < count_; ++i)
        if (records_[i].light) ReleaseGfxResource(records_[i].light);
    count_ = 0;
    delete[] records_;
    records_ = nullptr;
    renderer_.Release();
    created_ = false;
    return oxGfxPipeline::Terminate();
}

// The pointer must have been an oxGfxResource pointer when it became void, since it is cast
// straight back. Refused lights (no spot, no shaft flag, a duplicate, a full array) return 0 too,
// so the result does not tell whether the light was taken.
uint32_t oxGfxLightShaftPipeline::AddLight(void* resource) {
    auto* light = LspSpot(dynamic_cast<oxGfxLight*>(static_cast<oxGfxResource*>(resource)));
    if (!light || !(light->flags & oxGfxLight::kShaftCaster) || !records_ || count_ >= kMaxRecords) return 0;
    for (uint32_t i = 0; i < count_; ++i)
        if (records_[i].light == light) return 0;
    records_[count_] = oxGfxLightShaftRecord();
    records_[count_].light = light;
    light->AddRef();
    ++count_;
    return 0;
}

uint32_t oxGfxLightShaftPipeline::RemoveLight(void* resource) {
    auto* light = dynamic_cast<oxGfxLight*>(static_cast<oxGfxResource*>(resource));
    for (uint32_t i = 0; light && i < count_; ++i) {
        if (records_[i].light != light) continue;
        ReleaseGfxResource(light);
        // The last record fills the gap, so indices do not stay valid across a removal.
        records_[i] = records_[count_ - 1];
        --count_;
        return 0;
    }
    return 1;
}

// The passes measure a quarter of the viewport, rounded down: 1920 by 1080 gives 480 by 270. A
// nonzero result makes the meta pipeline skip Render and PostRender.
uint32_t oxGfxLightShaftPipeline::PreRender(oxGfxViewContext& context) {
    const uint32_t w = context.viewport.width / 4, h = context.viewport.height / 4;
    if (!created_) created_ = renderer_.Create(Device()) == 0;
    if (w != renderer_.PassWidth(0) || h != renderer_.PassHeight(0)) renderer_.SetPassSizes(w, h);
    return created_ ? 0 : 1;
}

void oxGfxLightShaftPipeline::UpdateFrustum(oxGfxLightShaftRecord& record, const Mat44& lightWorld,
                                            const Mat44& view) {
    const auto* light = static_cast<const oxGfxSpotLight*>(record.light);
    const oxGfxLightShaftSettings& s = light->shaft;
    if (!record.frustumValid) {
        const float range = light->distanceCutOff;
        const float nearDistance = std::max(s.nearRatio * range, light->nearPlane);
        const float farDistance = std::max(s.farRatio * range, s.minShaftDistance);
        const float angle = light->angularCutOff * s.angleRatio;
        record.shaftProjection = oxGfxShaftPerspective(angle, nearDistance, farDistance);
        // Both projections share the depth range; angleRatio affects the shaft's opening but not
        // the full cone's.
        record.coneProjection = oxGfxShaftPerspective(light->angularCutOff, nearDistance, farDistance);
        record.inverse = kMat44Identity;
        Mat44Inverse(record.shaftProjection, record.inverse);
        // The clip cube's corners: z = 1 is the near plane, z = 0 the far one (index bit 4 far).
        for (uint32_t i = 0; i < 8; ++i) {
            // Corners 0 to 3 are near and 4 to 7 far, an order DistanceMeasure depends on. Index 5
            // is x = 1, y = -1 on the far plane.
            const Vec4 clip = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 0.0f : 1.0f, 1.0f};
            Vec4 c = Vec4MulMat44(clip, record.inverse);
            if (c.w != 0.0f) c = Vec4Scale(c, 1.0f / c.w);
            record.corners[i] = {c.x, c.y, c.z, 1.0f};
        }
        // The light looks down -z: the four sides through the apex, then near and far, facing in.
        const float half = angle * 0.5f;
        const float cs = std::cos(half), sn = std::sin(half);
        // Inside is where the plane equation is positive. With a half angle of 45 degrees, (0, 0,
        // -10) gives about 7.07 here, while (-11, 0, -10) gives about -0.71 and is outside.
        record.planes[0] = {cs, 0, -sn, 0};
        record.planes[1] = {-cs, 0, -sn, 0};
        record.planes[2] = {0, cs, -sn, 0};
        record.planes[3] = {0, -cs, -sn, 0};
        record.planes[4] = {0, 0, -1, -nearDistance};
        record.planes[5] = {0, 0, 1, farDistance};
        record.frustumValid = 1;
    }
    // The light or camera can move while the cached part stays valid, so this is redone on every
    // call.
    record.transform = Mat44Mul(lightWorld, view);
    Vec4 lo = {3.4e38f, 3.4e38f, 3.4e38f, 0}, hi = {-3.4e38f, -3.4e38f, -3.4e38f, 0};
    for (const Vec4& corner : record.corners) {
        const Vec4 p = LspTransform(corner, record.transform);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0};
    }
    // A box reaching into positive z is cut at the eye's plane; one wholly there collapses to
    // depth 0.
    lo.z = std::min(lo.z, 0.0f);
    hi.z = std::min(hi.z, 0.0f);
    record.boxMin = lo;
    record.boxMax = hi;
}

// Culls when one single plane has all eight corners outside. Corners outside different planes
// leave the shaft visible, because it may still cross the view.
uint32_t oxGfxLightShaftPipeline::Visibility(const oxGfxLightShaftRecord& record, const Mat44& lightWorld,
                                             const Vec4 (&planes)[6]) {
    // A plane the view left unset (no normal) holds everything.
    Vec4 frustum[6];
    for (uint32_t i = 0; i < 6; ++i) {
        const Vec4& p = planes[i];
        frustum[i] = p.x == 0.0f && p.y == 0.0f && p.z == 0.0f ? Vec4{0, 0, 0, 1} : p;
    }
    uint32_t outsideAll = 63;  // planes every corner so far lies outside of
    for (const Vec4& corner : record.corners) {
        const Vec4 p = LspTransform(corner, lightWorld);
        if (oxGfxSphereInPlanes(frustum, p, 0.0f) == 2) return oxGfxLightShaftRecord::kStateVisible;
        uint32_t outside = 0;
        for (uint32_t i = 0; i < 6; ++i) {
            const Vec4& f = frustum[i];
            if (f.x * p.x + f.y * p.y + f.z * p.z + f.w <= 0.0f) outside |= 1u << i;
        }
        // A corner outside planes 0 and 2 gives 5, the next outside plane 0 alone gives 1, and
        // their intersection 1 keeps plane 0 as the candidate.
        outsideAll &= outside;
    }
    return outsideAll ? oxGfxLightShaftRecord::kStateCulled : oxGfxLightShaftRecord::kStateVisible;
}

// Squared distance from the eye, the origin of view space, to the line between the centres of the
// near and far ends. For ends (3, 0, 5) and (3, 0, -5), t is 50 / 100 = 0.5, the closest point (3,
// 0, 0) and the result 9. UpdateFrustum must have set the transform first.
float oxGfxLightShaftPipeline::DistanceMeasure(const oxGfxLightShaftRecord& record) {
    Vec4 a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        a = Vec4AddXYZ(a, LspTransform(record.corners[i], record.transform));
        b = Vec4AddXYZ(b, LspTransform(record.corners[4 + i], record.transform));
    }
    a = Vec4Scale(a, 0.25f);
    b = Vec4Scale(b, 0.25f);
    const Vec4 d = Vec4SubXYZ(b, a);
    const float dd = Vec4DotXYZ(d, d);
    // A shaft without length is its near point.
    const float t = dd > 0.0f ? -Vec4DotXYZ(a, d) / dd : 0.0f;
    const Vec4 closest = t < 0.0f ? a : t > 1.0f ? b : Vec4AddXYZ(a, Vec4Scale(d, t));
    return Vec4DotXYZ(closest, closest);
}

// Measures the projected corners' bounding box in percent of the screen: the full clip range has
// area 2 * 2 = 4, and 4 * 25 = 100.
float oxGfxLightShaftPipeline::ScreenCoverage(const oxGfxLightShaftRecord& record, const Mat44& lightWorld,
                                              const Mat44& viewProjection) {
    const Mat44 m = Mat44Mul(lightWorld, viewProjection);
    float x0 = 3.4e38f, y0 = 3.4e38f, x1 = -3.4e38f, y1 = -3.4e38f;
    for (const Vec4& corner : record.corners) {
        Vec4 p = LspTransform(corner, m);
        if (p.w != 0.0f) p = Vec4Scale(p, 1.0f / p.w);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const float full = std::min((x1 - x0) * (y1 - y0) * 25.0f, 100.0f);
    if (x0 >= -1.0f && y0 >= -1.0f && x1 <= 1.0f && y1 <= 1.0f) return full;
    const float cx0 = std::clamp(x0, -1.0f, 1.0f), cx1 = std::clamp(x1, -1.0f, 1.0f);
    const float cy0 = std::clamp(y0, -1.0f, 1.0f), cy1 = std::clamp(y1, -1.0f, 1.0f);
    const float clipped = std::min((cx1 - cx0) * (cy1 - cy0) * 25.0f, full);
    // A box partly off screen keeps its previous coverage within these bounds. For x from 0 to 2
    // and y from -0.5 to 0.5, full is 50 and clipped 25: an earlier 40 stays, an earlier 10
    // becomes 25.
    return std::clamp(record.coverage, clipped, full);
}

// Nearness and coverage weigh equally. With 20 to 60 slices, u = 0.25 and v = 0.5, the share is
// 0.625, which adds 25 and gives 45. The distance is the squared one from DistanceMeasure, so the
// settings' distance range is compared with squares.
uint32_t oxGfxLightShaftPipeline::ChooseSliceCount(oxGfxLightShaftRecord& record, float distance,
                                                   float coverage) {
    auto* light = static_cast<oxGfxSpotLight*>(record.light);
    oxGfxLightShaftSettings& s = light->shaft;
    const float m = static_cast<float>(s.minSlices);
    const float slices = static_cast<float>(std::min<uint32_t>(s.maxSlices, 100));
    // Empty ranges count as their lower end: near and uncovered.
    const float dSpan = s.maxDistance - s.minDistance, cSpan = s.maxCoverage - s.minCoverage;
    const float d = std::clamp(distance, s.minDistance, std::max(s.maxDistance, s.minDistance));
    const float u = dSpan > 0.0f ? (d - s.minDistance) / dSpan : 0.0f;
    // Kept unclamped, because the next ScreenCoverage call reads it back.
    record.coverage = coverage;
    const float c = std::clamp(coverage, s.minCoverage, std::max(s.maxCoverage, s.minCoverage));
    const float v = cSpan > 0.0f ? (c - s.minCoverage) / cSpan : 0.0f;
    const float raw = m + std::trunc(0.5f * ((1.0f - u) + v) * (slices - m));
    const uint32_t n = raw < 11.0f ? 10u : raw > 100.0f ? 100u : static_cast<uint32_t>(raw);
    s.sliceCount = n;
    // Fewer slices stand wider apart so that count times spacing stays the same: spacing 2 at 60
    // slices becomes about 2.67 at 45.
    s.currentSpacing = s.sliceSpacing * slices / static_cast<float>(n);
    return n;
}

uint32_t oxGfxLightShaftPipeline::Render(oxGfxViewContext& context) {
    if (!DrawsInCurrentScene() || count_ == 0) return 0;
    oxGfxPCDevice* device = Device();
    oxGfxPCCachedDevice* cache = device ? device->Cache() : nullptr;
    if (!cache || !context.camera) return 0;
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);

    oxGfxCamera& camera = *context.camera;
    camera.UpdateProjection();
    const Mat44 viewProjection = Mat44Mul(camera.view, camera.projection);
    for (uint32_t i = 0; i < count_; ++i) {
        oxGfxLightShaftRecord& record = records_[i];
        oxGfxSpotLight* light = LspSpot(record.light);
        const uint32_t wanted = oxGfxLight::kConstructed | oxGfxLight::kShaftEnabled;
        if (!light || (light->CurrentFlags() & wanted) != wanted) continue;
        if (light->changeWord & oxGfxLight::kChanged) record.frustumValid = 0;
        const Mat44& world = light->World();
        UpdateFrustum(record, world, camera.view);
        record.state = Visibility(record, world, context.frustumPlanes);
        if (record.state == oxGfxLightShaftRecord::kStateCulled) continue;
        // ScreenCoverage still sees the old record.coverage, as the arguments are evaluated before
        // ChooseSliceCount replaces it.
        ChooseSliceCount(record, DistanceMeasure(record), ScreenCoverage(record, world, viewProjection));
    }
    for (uint32_t i = 0; i < count_; ++i)
        records_[i].drawn = 0;
    const uint32_t failed = renderer_.Render(view_, records_, count_, &camera);
    uint32_t drawn = 0, slices = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        if (!records_[i].drawn) continue;
        ++drawn;
        slices += static_cast<const oxGfxSpotLight*>(records_[i].light)->shaft.sliceCount;
    }
    if (drawn > 0) {
        ++framesDrawn_;
        if (!reportedDrawn_) {
            reportedDrawn_ = true;
            oxGfxLogPrintf(
                kGfxLogInfo,
                "Light shafts: %u shaft light%s drawn with %u slices, blurred and added onto the frame",
                drawn, drawn == 1 ? "" : "s", slices);
        }
    }
    return failed == 0 ? 1 : 0;
}
