/*
 * Builds, animates and draws the preview of a flight path: a coloured band along it and a marker
 * where it hits. BuildPathRibbon samples a path into points, and the frame returned by
 * PendingPathPreview carries such points and the impact to the draw. The scene manager calls the
 * two installed hooks, one advancing the cursor and marker phases, the other drawing the pending
 * frame. Drawing also empties that frame, so a preview has to be filled in again for every draw,
 * while the phases run on.
 */
#include "game/inventory/objects/path_preview.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/render/core/displaylists/batch.h"
#include "game/resources/global_game_data.h"
#include "game/world/scene/scene_manager.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

Vec4 Lerp(const Vec4& a, const Vec4& b, float u) {
    return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u, a.w + (b.w - a.w) * u};
}

uint8_t Byte(float channel) {
    // Clamping comes before the cast because converting an out-of-range float is undefined. The
    // fraction is cut off, so 0.5 gives 127.
    return uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vec4 Cross3(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

bool Unit(Vec4& v) {
    const float l = Length3(v);
    // The negated test also turns away NaN. On failure the vector is left as it was, so callers
    // can choose a substitute.
    if (!(l > 1e-6f)) return false;
    v = {v.x / l, v.y / l, v.z / l, 0.0f};
    return true;
}

// Blue in the low byte, as the batch's vertices take it.
uint32_t VertexColour(const uint8_t c[4]) {
    // The input bytes are red, green, blue, alpha: {255, 128, 0, 255} becomes 0xFFFF8000.
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

uint32_t VertexColour(const Vec4& c) {
    const uint8_t bytes[4] = {Byte(c.x), Byte(c.y), Byte(c.z), Byte(c.w)};
    return VertexColour(bytes);
}

oxGfxMaterial* MaterialOf(const TrajectoryMaterial& m) {
    return static_cast<oxGfxMaterial*>(m.first);
}

struct PreviewState {
    CPathPreviewFrame pending;
    float cursorPhase = 0.0f;
    float markerAngle = 0.0f;
};
PreviewState s_preview;

// Adds one vertex from the batch's current-vertex record. The caller sets the colour beforehand,
// and consecutive calls share it.
void Emit(CGenericDisplayList& batch, CGenericDisplayListVertex& vertex, const Vec4& p, float u, float v) {
    vertex.uv[0] = u;
    vertex.uv[1] = v;
    const float at[3] = {p.x, p.y, p.z};
    batch.AddVertex(at);
}

}  // namespace

bool BuildPathRibbon(const CTrajectoryDisplaySettings& s, bool hasMaterial, float t0, float t1, float phase,
                     const std::function<Vec4(float)>& pathAt, std::vector<CPathRibbonPoint>& out) {
    out.clear();
    // The comparisons are negated so that NaN times fail too. The output is already empty by then,
    // so a refused path leaves no old points behind.
    if (!hasMaterial || !(t1 >= 0.00001f) || !(t1 >= t0) || !(t1 - t0 >= 0.00001f) || !pathAt) return false;
    const int32_t segments = std::max(1, s.TrajectorySegmentsCount);
    out.reserve(size_t(segments) + 1);
    float travelled = 0.0f;
    Vec4 previous{};
    for (int32_t i = 0; i <= segments; ++i) {
        // Both ends are sampled, giving one point more than there are segments. With 4 segments
        // from time 1 to 3, i = 1 gives u = 0.25 and t = 1.5.
        const float u = float(i) / float(segments);
        const float t = t0 + (t1 - t0) * u;
        CPathRibbonPoint point{};
        point.position = pathAt(t);
        point.position.w = 1.0f;
        if (i > 0) travelled += Length3(Vec4Sub(point.position, previous));
        previous = point.position;
        Vec4 colour = Lerp(s.ColorFrom, s.ColorTo, u);
        const float d = std::fabs(phase - u);
        // The cursor colour peaks at the phase and falls off linearly on both sides: with width
        // 0.2, phase 0.5 and u = 0.4 the weight is 0.5. The width test also prevents a division by
        // zero.
        const float w = s.CursorWidth > 0.0f && d < s.CursorWidth ? 1.0f - d / s.CursorWidth : 0.0f;
        colour = Lerp(colour, s.CursorColor, w);
        // Fades are measured in path time, not as a share of the path: with FadeFrom 0.5, a point
        // 0.25 after the start has half its alpha. Where both fades overlap, the smaller one
        // counts.
        const float fadeIn = s.FadeFrom <= 0.00001f ? 1.0f : std::min(1.0f, (t - t0) / s.FadeFrom);
        const float fadeOut = s.FadeTo <= 0.00001f ? 1.0f : std::min(1.0f, (t1 - t) / s.FadeTo);
        colour.w *= std::clamp(std::min(fadeIn, fadeOut), 0.0f, 1.0f);
        point.colour[0] = Byte(colour.x);
        point.colour[1] = Byte(colour.y);
        point.colour[2] = Byte(colour.z);
        point.colour[3] = Byte(colour.w);
        point.halfWidth = s.WidthFrom + (s.WidthTo - s.WidthFrom) * u;
        // The texture coordinate follows the distance covered, not time, so the pattern keeps its
        // scale where the path is fast.
        point.v = travelled * s.MaxV;
        out.push_back(point);
    }
    return true;
}

float AdvanceCursorPhase(float phase, float dt, const CTrajectoryDisplaySettings& s) {
    if (!(s.CursorFullTrajDuration > 0.0f)) return phase;
    phase += dt / s.CursorFullTrajDuration;
    // Passing the end restarts at 0 and drops the excess: with duration 2 and dt 0.5, 0.9 becomes
    // 1.15 and then 0. Negative and NaN phases restart as well.
    return phase >= 1.0f || !(phase >= 0.0f) ? 0.0f : phase;
}

float AdvanceMarkerAngle(float angle, float dt, const CTrajectoryDisplaySettings& s) {
    if (!(s.CenterRotationSpeed > 0.0f)) return angle;
    // The speed counts turns per unit of time, so 0.5 over a dt of 1 adds half a turn. Unlike the
    // cursor, the angle keeps its excess when it wraps.
    angle = std::fmod(angle + s.CenterRotationSpeed * dt * kTwoPi, kTwoPi);
    return std::isfinite(angle) && angle >= 0.0f ? angle : 0.0f;
}

CMarkerGrowth MarkerGrowth(const CTrajectoryDisplaySettings& s, float e) {
    const float start = s.EyeDistanceStartGrowth, end = s.EyeDistanceEndGrowth;
    float f = 0.0f;
    // Testing the far end first means the division below runs only when end > e > start, so it
    // cannot be by zero. With start 5, end 15 and e = 10, f is 0.5, and a growth factor of 3 gives
    // 2. If start is not below end, the growth becomes a step.
    if (e >= end)
        f = e > start ? 1.0f : 0.0f;
    else if (e > start)
        f = (e - start) / (end - start);
    return {1.0f + (s.EyeDistanceRadiusGrowthFactor - 1.0f) * f,
            1.0f + (s.EyeDistanceWidthGrowthFactor - 1.0f) * f};
}

CImpactMarker BuildImpactMarker(const CTrajectoryDisplaySettings& s, const Vec4& point, const Vec4& normal,
                                const Vec4& eye, float angle) {
    Vec4 n = normal;
    if (!Unit(n)) n = {0, 1, 0, 0};
    // The reference axis must not be nearly parallel to the normal, or the cross product would
    // vanish. Switching to X at 0.8 keeps its length at 0.6 or more, so normalising it succeeds.
    const Vec4 reference = std::fabs(n.y) >= 0.8f ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0};
    Vec4 a = Cross3(reference, n);
    Unit(a);
    const Vec4 b = Cross3(n, a);
    CImpactMarker m{};
    m.centre = Vec4Add(point, Vec4Scale(n, s.ImpactOffset));
    m.centre.w = 1.0f;
    m.axisU = a;
    m.axisV = b;
    const CMarkerGrowth g = MarkerGrowth(s, Length3(Vec4Sub(eye, point)));
    m.halfSize = s.CenterRadius * g.radius;
    m.angle = angle;
    // The two side radii may be set in either order. Only the outer edge gets the width: radii 1
    // and 2 with radius growth 2, width 0.5 and width growth 1 give 2 and 4.5.
    m.ringInner = std::min(s.SidesRadiusMin, s.SidesRadiusMax) * g.radius;
    m.ringOuter = std::max(s.SidesRadiusMin, s.SidesRadiusMax) * g.radius + s.SidesWidth * g.width;
    return m;
}

CPathPreviewFrame& PendingPathPreview() {
    return s_preview.pending;
}

float PathPreviewCursorPhase() {
    return s_preview.cursorPhase;
}

float PathPreviewMarkerAngle() {
    return s_preview.markerAngle;
}

void UpdatePathPreviewPhases(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_preview.cursorPhase = AdvanceCursorPhase(s_preview.cursorPhase, dt, g_TrajectoryDisplaySettings);
    s_preview.markerAngle = AdvanceMarkerAngle(s_preview.markerAngle, dt, g_TrajectoryDisplaySettings);
}

void DrawPendingPathPreview(CGenericDisplayList& batch, const Mat44& camera) {
    ZORVA_ASSERT_MAIN_THREAD();
    CPathPreviewFrame& frame = s_preview.pending;
    const CTrajectoryDisplaySettings& s = g_TrajectoryDisplaySettings;
    // The camera matrix keeps its position in the fourth row.
    const Vec4 eye = camera.r[3];
    if (frame.ribbon.size() >= 2 && MaterialOf(g_TrajectoryDisplayMaterials.trajMaterial)) {
        batch.SetMaterial(MaterialOf(g_TrajectoryDisplayMaterials.trajMaterial));
        if (batch.Begin() == 0) {
            batch.SetFirstMatrix(kMat44Identity);
            CGenericDisplayListVertex& vertex = batch.CurrentVertex();
            const size_t n = frame.ribbon.size();
            for (size_t i = 0; i < n; ++i) {
                const CPathRibbonPoint& p = frame.ribbon[i];
                // The direction spans both neighbours, or one at the ends: of three points, the
                // first uses 1 - 0, the middle 2 - 0 and the last 2 - 1.
                const Vec4 along = Vec4Sub(frame.ribbon[std::min(i + 1, n - 1)].position,
                                           frame.ribbon[i > 0 ? i - 1 : 0].position);
                // The band faces the eye: its side is across both the path and the view.
                Vec4 side = Cross3(Vec4Sub(p.position, eye), along);
                // A path running straight at the eye has no side direction, so that point adds no
                // vertices.
                if (!Unit(side)) continue;
                vertex.colour = VertexColour(p.colour);
                Emit(batch, vertex, Vec4Sub(p.position, Vec4Scale(side, p.halfWidth)), 1.0f, p.v);
                Emit(batch, vertex, Vec4Add(p.position, Vec4Scale(side, p.halfWidth)), 0.0f, p.v);
            }
            batch.Submit();
        }
        batch.SetMaterial(nullptr);
    }
    if (frame.hasMarker) {
        const CImpactMarker m =
            BuildImpactMarker(s, frame.impactPoint, frame.impactNormal, eye, s_preview.markerAngle);
        if (oxGfxMaterial* centre = MaterialOf(g_TrajectoryDisplayMaterials.centerMaterial)) {
            batch.SetMaterial(centre);
            if (batch.Begin() == 0) {
                batch.SetFirstMatrix(kMat44Identity);
                CGenericDisplayListVertex& vertex = batch.CurrentVertex();
                vertex.colour = VertexColour(s.CenterColor);
                // Turns the marker's axes by its angle and scales them to the half size; at angle
                // 0 they are simply axisU and axisV times halfSize.
                const float c = std::cos(m.angle) * m.halfSize, sn = std::sin(m.angle) * m.halfSize;
                const Vec4 x = Vec4Add(Vec4Scale(m.axisU, c), Vec4Scale(m.axisV, sn));
                const Vec4 y = Vec4Sub(Vec4Scale(m.axisV, c), Vec4Scale(m.axisU, sn));
                Emit(batch, vertex, Vec4Sub(Vec4Sub(m.centre, x), y), 0.0f, 0.0f);
                Emit(batch, vertex, Vec4Sub(Vec4Add(m.centre, x), y), 1.0f, 0.0f);
                Emit(batch, vertex, Vec4Add(Vec4Sub(m.centre, x), y), 0.0f, 1.0f);
                Emit(batch, vertex, Vec4Add(Vec4Add(m.centre, x), y), 1.0f, 1.0f);
                batch.Submit();
            }
            batch.SetMaterial(nullptr);
        }
        // At least 3 segments are needed to enclose an area, and the upper limit keeps the ring to
        // 514 vertices.
        const int32_t segments = std::clamp(s.SidesSubdivision, 3, 256);
        if (oxGfxMaterial* sides = MaterialOf(g_TrajectoryDisplayMaterials.sidesMaterial)) {
            batch.SetMaterial(sides);
            if (batch.Begin() == 0) {
                batch.SetFirstMatrix(kMat44Identity);
                CGenericDisplayListVertex& vertex = batch.CurrentVertex();
                // The last step returns to the first position to close the ring, but with texture
                // coordinate 1 instead of 0, so the texture does not run backwards over the last
                // segment. The ring ignores the marker's angle; only the centre turns.
                for (int32_t i = 0; i <= segments; ++i) {
                    const float f = float(i) / float(segments);
                    const float a = f * kTwoPi;
                    const Vec4 dir =
                        Vec4Add(Vec4Scale(m.axisU, std::cos(a)), Vec4Scale(m.axisV, std::sin(a)));
                    vertex.colour = VertexColour(s.SidesColor);
                    Emit(batch, vertex, Vec4Add(m.centre, Vec4Scale(dir, m.ringInner)), 0.0f, f);
                    Emit(batch, vertex, Vec4Add(m.centre, Vec4Scale(dir, m.ringOuter)), 1.0f, f);
                }
                batch.Submit();
            }
            batch.SetMaterial(nullptr);
        }
    }
    // Runs even when a material was absent or a batch did not begin, so an undrawn preview does
    // not linger.
    ClearPathPreview();
}

void ClearPathPreview() {
    // Clearing keeps the vector's capacity for the next frame. The impact point and normal may
    // stay, since they are read only while hasMarker is set.
    s_preview.pending.ribbon.clear();
    s_preview.pending.hasMarker = false;
}

void InstallPathPreviewInScene() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Resets the phases and drops any pending frame before the hooks can use them.
    s_preview = PreviewState{};
    g_SceneManager.updatePathPreview = &UpdatePathPreviewPhases;
    g_SceneManager.drawPathPreview = &DrawPendingPathPreview;
}
