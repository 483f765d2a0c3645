/*
 * Turns two end points and their directions into strip points and ray records held in fixed
 * arrays, and runs a preallocated tree of the same curves as branches. Init builds the tree and
 * PickPointCount sets the sample count; both must precede the first useful Update, and Draw only
 * reads what Update left. Inside Update each stage feeds the next: end tangents, samples, jitter,
 * fade, strip colours, bends, then rays and branches. One speed, derived from the distance between
 * the ends, paces growth, wobble and jitter alike. Update does not advance age: AgeActiveBranches
 * does that for the branches, level by level.
 */
#include "game/effects/arcs/arc_curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/effects/arcs/electric_arc.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

Vec4 Lerp4(const Vec4& a, const Vec4& b, float s) {
    return {ArcLerp(a.x, b.x, s), ArcLerp(a.y, b.y, s), ArcLerp(a.z, b.z, s), ArcLerp(a.w, b.w, s)};
}

// Moves value toward target by step without passing it.
void Approach(float& value, float target, float step) {
    // The clamp lands exactly on the target, which lets growth reach 1.0 and stop at the exact
    // compare in Update: 0.9 stepped by 0.25 toward 1 gives 1, not 1.15.
    if (value < target)
        value = std::min(target, value + step);
    else if (value > target)
        value = std::max(target, value - step);
}

// Truncates and then masks, so the channel must lie in 0 ... 1: 0.5 gives 127 and 1 gives 255, but
// 1.01 gives 257, which the mask wraps to 1.
uint32_t LowByte(float channel) {
    return uint32_t(int32_t(channel * 255.0f)) & 0xFFu;
}

uint32_t FadedAlpha(uint32_t alphaByte, float fade) {
    return uint32_t(std::ceil(float(alphaByte) * fade)) & 0xFFu;
}

Vec4 UnpackColour(uint32_t c) {
    return {float(c & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c >> 16 & 0xFF) / 255.0f,
            float(c >> 24 & 0xFF) / 255.0f};
}

}  // namespace

float ArcRatio(float x, float a, float b) {
    // Equal bounds take the else branch, where one of the two tests holds for every ordinary x, so
    // the division is not reached. Reversed bounds work the same way: x = 3 from 4 to 0 gives (3 -
    // 4) / (0 - 4) = 0.25.
    if (a < b) {
        if (x <= a) return 0.0f;
        if (x >= b) return 1.0f;
    } else {
        if (x >= a) return 0.0f;
        if (x <= b) return 1.0f;
    }
    return (x - a) / (b - a);
}

float ArcLerp(float a, float b, float s) {
    if (s <= 0.0f) return a;
    if (s >= 1.0f) return b;
    return a + (b - a) * s;
}

// ---- Life ------------------------------------------------------------------------------------------

void CArcCurve::Construct() {
    // A curve without an arc can still be sampled, but it gets no jitter, rays or branches, and
    // Draw skips it.
    arc = nullptr;
    pointCount = requestedPointCount = 0;
    attachIndex = waypointIndex = -1;
    age = growth = 0.0f;
    srcWobbleTilt = srcWobbleSpin = destWobbleTilt = destWobbleSpin = 0.0f;
    radiusSrc = radiusDest = speed = length = 0.0f;
    opacity = 1.0f;
    colorSrc = colorDest = srcPos = destPos = srcTangent = destTangent = kVec4Zero;
    tangentSrcScale = tangentDestScale = 1.0f;
    for (ArcPointBlock& block : blocks)
        block = ArcPointBlock{};
    for (ArcStripPoint& point : strip)
        point = ArcStripPoint{{0, 0, 0, -1.0f}, kVec4Zero, 0, 0, 0, 0, 0};
    for (ArcRaySegment& ray : rays) {
        ray = ArcRaySegment{};
        ray.material = nullptr;
        ray.radius = -1.0f;
    }
    branchCount = 0;
    branches.reset();
    activeBranches.clear();
}

void CArcCurve::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Speed, length and everything Init stored survive a reset. A reused branch therefore starts
    // its first Update with the speed of its former use, while a fresh one starts with 0.
    attachIndex = waypointIndex = -1;
    age = growth = 0.0f;
    srcWobbleTilt = srcWobbleSpin = destWobbleTilt = destWobbleSpin = 0.0f;
    pointCount = 0;
    for (ArcPointBlock& block : blocks)
        block.jitter = 0.0f;
    activeBranches.clear();
}

void CArcCurve::PickPointCount() {
    const uint32_t minimum = arc ? uint32_t(std::max(arc->nbControlPointMin, 0)) : kMinPoints;
    const uint32_t lo = std::min(minimum, requestedPointCount), hi = std::max(minimum, requestedPointCount);
    // The added 0.99999899 gives hi the same share as the other counts without ever reaching hi +
    // 1: between 4 and 8 the largest draw is 4 + 4, since 4.999999 truncates to 4.
    const uint32_t drawn =
        lo + uint32_t((float(hi) + 0.99999899f - float(lo)) * float(Rand15()) * (1.0f / 32767.0f));
    pointCount = std::clamp(drawn, kMinPoints, kMaxPoints);
}

// Recursion ends at curves with no branches. Init with 4 branches gives levels of 4, then 4 x 2,
// then 8 x 1 curves, 20 in all.
uint32_t CArcCurve::BranchCurveCount() const {
    uint32_t n = branchCount;
    for (uint32_t k = 0; k < branchCount; ++k)
        n += branches[k].BranchCurveCount();
    return n;
}

// ---- Update ----------------------------------------------------------------------------------------

void CArcCurve::Update(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    // This uses the speed left by the previous Update, because SetEndpoints computes the new one
    // afterwards. A newly constructed curve so spends its first Update with all its points at the
    // source.
    if (growth != 1.0f) Approach(growth, 1.0f, speed * dt);
    SetEndpoints(src, dest, srcDir, destDir, dt);
    SampleHermite();
    JitterPoints(dt);
    UpdateFade();
    BuildStripPoints();
    ComputeBends(dt);
    if (arc && arc->ray_enable) BuildRayRecords();
    if (arc && arc->branch_enable) {
        // Existing branches are updated before new ones are spawned, because SpawnBranches already
        // gives each new branch its first Update; the other order would step it twice in one
        // frame.
        UpdateBranches(dt);
        SpawnBranches(dt);
    }
}

void CArcCurve::SetEndpoints(const Vec4& src, const Vec4& dest, const Vec4& srcDir, const Vec4& destDir,
                             float dt) {
    srcPos = src;
    destPos = dest;
    Vec4 s = srcDir, d = destDir;
    if (arc && arc->apertureSrc != 0.0f)
        s = WobbleDirection(s, arc->apertureSrc, srcWobbleTilt, srcWobbleSpin, dt);
    if (arc && arc->apertureDest != 0.0f)
        d = WobbleDirection(d, arc->apertureDest, destWobbleTilt, destWobbleSpin, dt);
    length = Vec4LengthXYZW(Vec4Sub(srcPos, destPos));
    // Ends closer than 2 units get proportionally shorter tangents, which keeps a short arc from
    // looping far beyond its ends: a length of 0.5 gives a quarter of the full tangent.
    const float k = length <= 0.0f ? 0.0f : length >= 2.0f ? 1.0f : length * 0.5f;
    srcTangent = Vec4Scale(s, tangentSrcScale * k);
    destTangent = Vec4Scale(d, tangentDestScale * k);
    const float key = arc ? arc->speedSrc : 0.0f;
    // The signed square of speedSrc over the length is a rate in curve parameter per second. With
    // speedSrc 4 and length 2 it is 0.5 * 16 / 2 = 4, so growth takes 0.25 s. Nearly coincident
    // ends give 0, which freezes growth, wobble and jitter.
    speed = length <= 0.001f ? 0.0f : 0.5f * key * std::fabs(key) / length;
}

void CArcCurve::SampleHermite() {
    const uint32_t n = pointCount;
    if (n < kMinPoints) return;
    for (uint32_t i = 0; i < n; ++i) {
        // All points share the grown part of the curve, so the last one is the moving tip at t =
        // growth. With 5 points and growth 0.5 they sit at 0, 0.125, 0.25, 0.375 and 0.5.
        const float t = float(i) / float(n - 1) * growth;
        blocks[i].t = t;
        const float t2 = t * t, t3 = t2 * t;
        const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = 3 * t2 - 2 * t3, h11 = t3 - t2;
        strip[i].position = Vec4Add(Vec4Add(Vec4Scale(srcPos, h00), Vec4Scale(srcTangent, h10)),
                                    Vec4Add(Vec4Scale(destPos, h01), Vec4Scale(destTangent, h11)));
        const float d00 = 6 * t2 - 6 * t, d10 = 3 * t2 - 4 * t + 1, d01 = -6 * t2 + 6 * t,
                    d11 = 3 * t2 - 2 * t;
        const Vec4 derivative = Vec4Add(Vec4Add(Vec4Scale(srcPos, d00), Vec4Scale(srcTangent, d10)),
                                        Vec4Add(Vec4Scale(destPos, d01), Vec4Scale(destTangent, d11)));
        const float len = Vec4LengthXYZW(derivative);
        // A curve of no chord and no tangents has no direction anywhere: its tangent stays zero.
        strip[i].direction = len > 0.0f ? Vec4Scale(derivative, 1.0f / len) : kVec4Zero;
    }
}

void CArcCurve::JitterPoints(float dt) {
    const uint32_t n = pointCount;
    if (n < 3 || !arc) return;
    // The first and last points are left out, so the curve stays attached at its source and its
    // tip. Positions were sampled afresh just before, so offsets do not pile up; only the jitter
    // amount carries over between frames.
    for (uint32_t j = 1; j + 1 < n; ++j) {
        const float target = RandomGaussian(arc->radiusShiftMin, arc->radiusShiftMax);
        Approach(blocks[j].jitter, target, speed * dt);
        if (target == 0.0f) continue;
        const Vec4& p = strip[j].position;
        const Vec4& normal = strip[j].direction;
        const float s = blocks[j].jitter;
        // Shifts the point equally on x, y and z, then removes the part along the tangent, so it
        // moves only sideways. For a tangent of (1, 0, 0) and s = 0.2 the net offset is (0, 0.2,
        // 0.2).
        const Vec4 moved = {p.x + s, p.y + s, p.z + s, p.w};
        const float distance = Vec4Dot(normal, moved) - Vec4Dot(normal, p);
        strip[j].position = Vec4Sub(moved, Vec4Scale(normal, distance));
    }
}

float CArcCurve::Fade() const {
    if (!arc) return 1.0f;
    float fade = 1.0f;
    if (age <= arc->bornTime) fade = ArcRatio(age, 0.0f, arc->bornTime);
    // Multiplies rather than assigns, so a birth and a death that overlap combine. With deathTime
    // 0.8 and lifeTime 1, age 0.9 gives 0.5, and from age 1 on the curve is fully transparent.
    if (age >= arc->deathTime) fade *= 1.0f - ArcRatio(age, arc->deathTime, arc->lifeTime);
    return fade;
}

void CArcCurve::UpdateFade() {
    ZORVA_ASSERT_MAIN_THREAD();
    opacity = Fade();
}

void CArcCurve::BuildStripPoints() {
    const uint32_t n = pointCount;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = i == n - 1 ? n - 1 : i + 1;
        const float mid = (blocks[i].t + blocks[e].t) * 0.5f;
        const float radius = ArcLerp(radiusSrc, radiusDest, mid);
        const float u = n == 1 ? 0.0f : float(i) / float(n - 1);
        // Taper follows the point index, not t, so the tip is pointed even while the curve is
        // still growing. Five points keep the factors 1, 1, 1, 0.5 and 0 of their radius.
        const float taper = u <= 0.5f ? 0.0f : std::min(1.0f, (u - 0.5f) * 2.0f);
        ArcStripPoint& point = strip[i];
        point.halfWidth = (1.0f - taper) * radius;
        point.u = arc ? arc->tileU : 0.0f;
        point.v = arc ? arc->tileV : 0.0f;
        point.flags = arc ? arc->stripFlags : 0;
        const float t = blocks[i].t;
        // The integer division makes alpha change in pairs of points, unlike the colour channels,
        // which follow t. Five points get the blend factors 0, 0.4, 0.4, 0.8 and 0.8.
        const float a = float((i + 1) / 2) / (float(n) * 0.5f);
        const float alpha = ArcLerp(colorSrc.w, colorDest.w, a);
        const uint32_t alphaByte = FadedAlpha(LowByte(alpha), opacity);
        point.color = LowByte(ArcLerp(colorSrc.x, colorDest.x, t)) |
                      LowByte(ArcLerp(colorSrc.y, colorDest.y, t)) << 8 |
                      LowByte(ArcLerp(colorSrc.z, colorDest.z, t)) << 16 | alphaByte << 24;
    }
}

void CArcCurve::ComputeBends(float dt) {
    const uint32_t n = pointCount;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // Directions are still those of the smooth curve, since JitterPoints moves positions only;
        // jitter therefore has no influence on where rays and branches appear.
        blocks[i].bendDot = Vec4Dot(strip[i].direction, strip[i + 1].direction);
        const float cone = ArcLerp(srcWobbleTilt, destWobbleTilt, blocks[i].t);
        // One local serves as both tilt and spin: the second random step continues from the first,
        // and both turns use the final angle. It restarts from the blended end tilt every frame,
        // so nothing accumulates here.
        float w = cone;
        blocks[i].wobbledDirection = WobbleDirection(strip[i].direction, cone, w, w, dt);
    }
    // The tip has no next point to bend toward.
    if (n > 0) blocks[n - 1].bendDot = 1.0f;
}

// Needs the bends from ComputeBends and the colours from BuildStripPoints, so it must run after
// both.
void CArcCurve::BuildRayRecords() {
    const uint32_t n = pointCount;
    const float fade = Fade();
    for (uint32_t i = 0; i + 1 < n; ++i) {
        ArcRaySegment& ray = rays[i];
        // A smaller dot product is a sharper bend, so a ray needs a bend at least as sharp as the
        // threshold: 0.9 asks for about 26 degrees. Records persist between frames, so a rejected
        // segment must be marked again.
        if (!(blocks[i].bendDot <= arc->ray_sensibility)) {
            ray.radius = -1.0f;
            continue;
        }
        ray.material = arc->RayMaterial();
        ray.radius = arc->ray_radius;
        ray.uTiling = arc->ray_tileU;
        ray.vTiling = arc->ray_tileV;
        ray.vOffset = 0.0f;
        ray.mode = arc->rayFlags;
        const uint32_t colour = strip[i].color;
        ray.color0 = (colour & 0x00FFFFFFu) | FadedAlpha(colour >> 24, fade) << 24;
        const Vec4 c = Lerp4(UnpackColour(colour), arc->ray_colorDest, blocks[i + 1].t);
        ray.color1 =
            LowByte(c.x) | LowByte(c.y) << 8 | LowByte(c.z) << 16 | FadedAlpha(LowByte(c.w), fade) << 24;
    }
}

Vec4 CArcCurve::WobbleDirection(const Vec4& d, float aperture, float& tilt, float& spin, float dt) const {
    const Vec4 up = {0, 1, 0, 0};
    // The tilt axis must be perpendicular to d. Close to vertical the cross product with up almost
    // vanishes, so the x axis takes its place.
    Vec4 axis = std::fabs(Vec4Dot(d, up)) >= 0.999f ? Vec3Cross(d, {1, 0, 0, 0}) : Vec3Cross(d, up);
    axis.w = d.w;
    const float axisLength = Vec4LengthXYZW(axis);
    if (axisLength > 0.0f) axis = Vec4Scale(axis, 1.0f / axisLength);
    // ComputeBends passes a tilt as the aperture, which can be negative; ordering the bounds makes
    // the sign irrelevant.
    const float lo = std::min(aperture, -aperture), hi = std::max(aperture, -aperture);
    const float r1 = float(Rand15()) * (1.0f / 32767.0f) * (hi - lo) + lo;
    Approach(tilt, r1, speed * dt);
    const float r2 = float(Rand15()) * (1.0f / 32767.0f) * (hi - lo) + lo;
    Approach(spin, r2, speed * dt);
    // Tilting comes first and the spin then turns the result about the original d, which keeps the
    // angle to d equal to the tilt. Spinning first would leave d unchanged and have no effect.
    const Quat q1 = QuatFromAxisAngle(axis, tilt * kDegreesToRadians);
    const Quat q2 = QuatFromAxisAngle(d, spin * kDegreesToRadians);
    const Quat v = {d.x, d.y, d.z, 0.0f};
    const Quat tilted = QuatMul(QuatMul(q1, v), QuatConjugate(q1));
    const Quat spun = QuatMul(QuatMul(q2, tilted), QuatConjugate(q2));
    return {spun.x, spun.y, spun.z, d.w};
}

// ---- Branches --------------------------------------------------------------------------------------

void CArcCurve::Init(CElectricArc* owner, uint32_t b, uint32_t p, float r, const Vec4& c, float s1,
                     float s2) {
    ZORVA_ASSERT_MAIN_THREAD();
    arc = owner;
    radiusDest = r;
    branchCount = b;
    requestedPointCount = p;
    colorDest = c;
    tangentSrcScale = s1;
    tangentDestScale = s2;
    // The active list holds plain pointers into the branches array, so it is emptied before that
    // array is freed.
    activeBranches.clear();
    branches.reset();
    if (b == 0) return;
    activeBranches.reserve(b);
    branches.reset(new CArcCurve[b]);
    const uint32_t minimum = owner ? uint32_t(owner->nbControlPointMin) : kMinPoints;
    const Vec4 halfAlpha = {c.x, c.y, c.z, c.w * 0.5f};
    // Halving the count at each level ends the recursion when it reaches 0. Source width and
    // colour are not set here; InitBranch takes them from the parent when the branch forks.
    for (uint32_t k = 0; k < b; ++k)
        branches[k].Init(owner, b / 2, std::max(p / 2, minimum), r * 0.5f, halfAlpha,
                         std::min(s1 * 0.5f, 0.25f), s2);
}

void CArcCurve::Release() {
    for (uint32_t k = 0; k < branchCount; ++k)
        branches[k].Release();
    branches.reset();
    branchCount = 0;
    activeBranches.clear();
    activeBranches.shrink_to_fit();
}

void CArcCurve::AgeActiveBranches(float dt) {
    const float life = arc ? arc->lifeTime : 0.0f;
    // Walking backwards makes the swap with the last entry sound: that entry has already been
    // visited, so none is skipped or aged twice. The order of the list is not kept.
    for (size_t k = activeBranches.size(); k-- > 0;) {
        CArcCurve* branch = activeBranches[k];
        if (branch->age > life) {
            activeBranches[k] = activeBranches.back();
            activeBranches.pop_back();
        }
        // A branch dropped just above still gets this call, which empties its own active list, so
        // it holds no old forks when it is reused.
        branch->UpdateBranchAge(dt);
    }
}

void CArcCurve::UpdateBranchAge(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (age >= (arc ? arc->lifeTime : 0.0f))
        activeBranches.clear();
    else
        AgeActiveBranches(dt);
    // Only a curve with points and an attach index ages, which leaves out idle branches and a root
    // whose attach index is still -1.
    if (pointCount > 0 && attachIndex >= 0) age += dt;
}

CArcCurve* CArcCurve::FindFreeBranch() {
    for (uint32_t k = 0; k < branchCount; ++k) {
        // Membership in activeBranches is the only mark of use, so removing a pointer from that
        // list is enough to free its curve.
        CArcCurve* candidate = &branches[k];
        if (std::find(activeBranches.rbegin(), activeBranches.rend(), candidate) == activeBranches.rend())
            return candidate;
    }
    return nullptr;
}

int32_t CArcCurve::FindNearestWaypoint(uint32_t i) const {
    if (!arc || i >= kMaxPoints) return -1;
    float best = FLT_MAX;
    int32_t found = -1;
    for (size_t k = 0; k < arc->waypoints.size(); ++k) {
        const CArcStrikeCandidate& waypoint = arc->waypoints[k];
        // Low rigidity attracts: a waypoint 3 away with rigidity 0.25 scores 2.25 and beats one 2
        // away with rigidity 1, which scores 4.
        const float score = Vec4DistanceSquared(strip[i].position, waypoint.position) * waypoint.rigidity;
        if (score < best) {
            best = score;
            found = int32_t(k);
        }
    }
    return found;
}

void CArcCurve::InitBranch(uint32_t attach, int32_t waypoint, float width, uint32_t colour) {
    // Must come first, since it clears the indices set below and the point count that
    // PickPointCount draws at the end.
    Reset();
    attachIndex = int32_t(attach);
    waypointIndex = waypoint;
    radiusSrc = width;
    colorSrc = UnpackColour(colour);
    age = 0.0f;
    PickPointCount();
}

void CArcCurve::SpawnBranches(float dt) {
    const uint32_t n = pointCount, b = branchCount;
    if (!arc || b == 0 || activeBranches.size() >= b || n == 0) return;
    // Many branches on few points would give a step of 0, which never walks toward the source.
    const int32_t step = std::max(int32_t(std::floor(float(n) / float(b) * 2.5f)), 1);
    // Walks from the tip toward the source and never tests point 0. With 20 points and 10 branches
    // the step is 5, so points 15, 10 and 5 are tried; a step of n or more leaves no candidate.
    for (int32_t i = int32_t(n) - step; i >= 1; i -= step) {
        const ArcPointBlock& block = blocks[i];
        if (!(block.bendDot <= arc->branch_sensibility) || !(block.t > 0.25f) || !(growth > 0.33f)) continue;
        const int32_t w = FindNearestWaypoint(uint32_t(i));
        if (w < 0) continue;
        CArcCurve* branch = FindFreeBranch();
        if (!branch) return;
        // The branch starts with the parent's tapered width and already faded colour at this
        // point, so the fork joins without a visible jump.
        branch->InitBranch(uint32_t(i), w, strip[i].halfWidth, strip[i].color);
        const CArcStrikeCandidate& waypoint = arc->waypoints[size_t(w)];
        branch->Update(strip[i].position, waypoint.position, strip[i].direction, waypoint.direction, dt);
        activeBranches.push_back(branch);
        if (activeBranches.size() >= b) return;
    }
}

void CArcCurve::UpdateBranches(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!arc) return;
    const int32_t waypointCount = int32_t(arc->waypoints.size());
    for (size_t k = activeBranches.size(); k-- > 0;) {
        CArcCurve* branch = activeBranches[k];
        const uint32_t a = uint32_t(std::max(branch->attachIndex, 0));
        // With snapping the target is chosen anew each frame from the attach point, while
        // waypointIndex keeps the original choice as the fallback for a search that finds nothing.
        int32_t w = arc->branch_SnapBehavior == 1 ? FindNearestWaypoint(a) : branch->waypointIndex;
        if (w == -1 && waypointCount > 0) w = branch->waypointIndex;
        // A waypoint list replaced by a shorter one no longer holds the branch's target.
        if (w < 0 || w >= waypointCount) {
            activeBranches.erase(activeBranches.begin() + std::ptrdiff_t(k));
            continue;
        }
        const CArcStrikeCandidate& waypoint = arc->waypoints[size_t(w)];
        branch->Update(strip[a].position, waypoint.position, strip[a].direction, waypoint.direction, dt);
    }
}

// ---- Drawing ---------------------------------------------------------------------------------------

void CArcCurve::Draw(CGenericDisplayList& batch, const Mat44& camera) const {
    if (!arc || pointCount < kMinPoints) return;
    DrawOrientedStrip(batch, camera, arc->StripMaterial(), strip, pointCount - 1);
    DrawRays(batch, camera);
    for (const CArcCurve* branch : activeBranches)
        branch->Draw(batch, camera);
}

void CArcCurve::DrawRays(CGenericDisplayList& batch, const Mat44& camera) const {
    if (!(arc->ray_size > 0.001f)) return;
    for (uint32_t i = 0; i + 1 < pointCount; ++i) {
        if (!(rays[i].radius > 0.001f)) continue;
        // The ray starts on the jittered strip point and follows the wobbled tangent, so ray_size
        // is its length when that direction has unit length.
        const Vec4 end = Vec4Add(strip[i].position, Vec4Scale(blocks[i].wobbledDirection, arc->ray_size));
        DrawBeamQuad(batch, camera, strip[i].position, end, rays[i]);
    }
}
