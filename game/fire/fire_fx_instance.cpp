/*
 * Turns the zones of one burning object into emitter placements and runs its effect through the
 * installed hooks. Init clears effect, so the owner sets it afterwards, then each frame writes the
 * zones and calls UpdateWithZones. That starts or stops the effect through Update, fills the
 * placement arrays, works out fade and size from the camera distance and calls the update hook.
 * zoneCount_ steers it all: the zone setters set it, and at zero a running effect is stopped.
 */
#include "game/fire/fire_fx_instance.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"

namespace {

CFireFxHooks g_FxHooks;

float Sq3(const Vec4& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

Vec4 Middle(const Vec4& a, const Vec4& b) {
    return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z), 1.0f};
}

float Jitter(float jitter) {
    return jitter > 0.0f ? (float(Rand15()) * (2.0f / 32767.0f) - 1.0f) * jitter : 0.0f;
}

}  // namespace

void SetFireFxHooks(const CFireFxHooks& hooks) {
    g_FxHooks = hooks;
}

const CFireFxHooks& FireFxHooks() {
    return g_FxHooks;
}

CFireFxInstance::CFireFxInstance() = default;

CFireFxInstance::~CFireFxInstance() {
    Destroy();
    delete[] placementsA_;
    delete[] placementsB_;
    delete[] zones_;
    delete[] zoneMatrices_;
}

bool CFireFxInstance::Init(uint32_t n, const Vec4 box[2], int32_t kind, bool withMatrices, uint32_t rangeLow,
                           uint32_t rangeHigh, bool alternate) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (n == 0) return false;
    // Asked before Unbind, so a refusal here leaves the old zones and effect untouched. For n =
    // 100 the question is about 46400 bytes.
    if (g_FxHooks.isLowOnMemory && g_FxHooks.isLowOnMemory(uint64_t(n) * kBytesPerZone)) return false;
    // Must come before the deletes: it resets the zones up to the old capacity_, and it leaves
    // capacity_ at 0 should an allocation below fail.
    Unbind();
    delete[] placementsA_;
    delete[] placementsB_;
    delete[] zones_;
    delete[] zoneMatrices_;
    placementsA_ = new (std::nothrow) CFxEmitterPlacement[n];
    placementsB_ = new (std::nothrow) CFxEmitterPlacement[n];
    zones_ = new (std::nothrow) CFireFxZone[n];
    zoneMatrices_ = withMatrices ? new (std::nothrow) Mat44[n] : nullptr;
    if (!placementsA_ || !placementsB_ || !zones_ || (withMatrices && !zoneMatrices_)) {
        delete[] placementsA_;
        delete[] placementsB_;
        delete[] zones_;
        delete[] zoneMatrices_;
        placementsA_ = placementsB_ = nullptr;
        zones_ = nullptr;
        zoneMatrices_ = nullptr;
        return false;
    }
    if (zoneMatrices_)
        for (uint32_t i = 0; i < n; ++i)
            zoneMatrices_[i] = kMat44Identity;
    capacity_ = n;
    kind_ = kind;
    range_[0] = rangeLow;
    range_[1] = rangeHigh;
    alternate_ = alternate;
    ResetZones();
    if (kind == kPointKind) {
        emissionVolume_ = float(n);
    } else {
        float volume = 1.0f;
        const float extents[3] = {box[1].x - box[0].x, box[1].y - box[0].y, box[1].z - box[0].z};
        // An axis of 0.001 or less counts as 1, so a flat box keeps a volume: 2 x 0 x 3 gives 6.
        for (float e : extents)
            volume *= e <= 0.001f ? 1.0f : e;
        emissionVolume_ = volume;
    }
    return true;
}

// Marking a zone dirty makes the next SetZoneBox take its box outright. With no zones counted, the
// next Update stops a running effect.
void CFireFxInstance::ResetZones() {
    zoneCount_ = 0;
    if (!zones_ || !placementsA_ || !placementsB_) return;
    for (uint32_t i = 0; i < capacity_; ++i) {
        for (CFxEmitterPlacement* p : {&placementsA_[i], &placementsB_[i]}) {
            p->transform = kMat44Identity;
            p->flags |= 1u;
        }
        CFireFxZone& z = zones_[i];
        z.direction = {};
        z.point = 0;
        z.dirty = 1;
        z.follow = {1.0f, 0.0f, 1.0f, 0.0f};
    }
}

void CFireFxInstance::ClearFollowPoints() {
    for (uint32_t i = 0; zones_ && i < capacity_; ++i)
        zones_[i].follow = {};
}

bool CFireFxInstance::SetPointZone(uint32_t index, const Vec4& point, bool isPoint, uint8_t opacity) {
    if (!zones_ || index + 1 > capacity_) return false;
    // The last zone written sets the count, so zones must be written in ascending order: writing 4
    // and then 2 leaves three in use.
    zoneCount_ = index + 1;
    CFireFxZone& z = zones_[index];
    z.anchor = z.centre = point;
    z.point = isPoint ? 1 : 0;
    z.opacity = opacity;
    return true;
}

bool CFireFxInstance::SetMatrixZone(uint32_t index, const Mat44& matrix, const Vec4 box[2],
                                    const Vec4& point) {
    if (!zones_ || index + 1 > capacity_) return false;
    zoneCount_ = index + 1;
    if (zoneMatrices_) zoneMatrices_[index] = matrix;
    CFireFxZone& z = zones_[index];
    // The follow point moves first because the opacity is read from its height. It takes the point
    // as given, while SetZoneBox puts it through the matrix for the anchor.
    MoveFollowPoint(z, point);
    SetOpacityFromHeight(z, box[1].y - box[0].y);
    SetZoneBox(z, box, matrix, point);
    return true;
}

void CFireFxInstance::ResetZonesForCount(uint32_t count) {
    if (!zones_) return;
    zoneCount_ = std::min(count, capacity_);
    for (uint32_t i = 0; i < capacity_; ++i) {
        CFireFxZone& z = zones_[i];
        z.opacity = 255;
        if (i >= zoneCount_) {
            z.dirty = 1;
            continue;
        }
        z.follow = {1.0f, 1.0f, 1.0f, 0.0f};
        const Vec4 box[2] = {z.minimum, z.maximum};
        SetZoneBox(z, box, kMat44Identity, z.centre);
    }
}

void CFireFxInstance::SetBounds(const Vec4 box[2]) {
    bounds_[0] = box[0];
    bounds_[1] = box[1];
    boundsSet_ = true;
}

// Compares squared lengths. With follow at (1, 0, 1) the limit is 2 x 1.5 = 3: a target of (2, 0,
// 1) differs by 1 and is ignored, (3, 0, 1) differs by 4 and is taken. A zero follow point has a
// limit of 0, so the next target replaces it.
void CFireFxInstance::MoveFollowPoint(CFireFxZone& zone, const Vec4& target) {
    const Vec4 d = {target.x - zone.follow.x, target.y - zone.follow.y, target.z - zone.follow.z, 0.0f};
    const float dd = Sq3(d);
    // A target close to the smoothed point leaves it; one far away replaces it.
    if (dd > 0.0f && dd < Sq3(zone.follow) * 1.5f) return;
    zone.follow = target;
}

// The opacity is the follow height over half the box height: height 2 and y 0.25 give 0.25, stored
// as 63. A y on the other side of zero gives 0. One at or beyond the half height gives 255, which
// also keeps a zero height out of the division.
void CFireFxInstance::SetOpacityFromHeight(CFireFxZone& zone, float height) {
    const float h = height * 0.5f;
    const float y = zone.follow.y;
    float t;
    if ((y < 0.0f) != (h < 0.0f) && y != 0.0f)
        t = 0.0f;
    else if (std::fabs(y) >= std::fabs(h))
        t = 1.0f;
    else
        t = std::clamp(y / h, 0.0f, 1.0f);
    zone.opacity = uint8_t(255.0f * t);
}

void CFireFxInstance::SetZoneBox(CFireFxZone& zone, const Vec4 box[2], const Mat44& matrix,
                                 const Vec4& point) {
    const Vec4 p = MatrixTransformPoint(point, matrix);
    const Vec4 diagonal = Vec4SubXYZ(box[1], box[0]);
    const Vec4 moved = Vec4SubXYZ(zone.anchor, p);
    // The old box is kept while the anchor has moved less than half the new box's diagonal: with a
    // diagonal of 2 the limit is 1. The anchor is rewritten either way, so movement is measured
    // from the previous call.
    if (!zone.dirty && Sq3(moved) < 0.25f * Sq3(diagonal)) {
        zone.centre = Middle(zone.minimum, zone.maximum);
    } else {
        zone.minimum = box[0];
        zone.maximum = box[1];
        zone.centre = Middle(zone.minimum, zone.maximum);
        zone.dirty = 0;
    }
    zone.anchor = p;
}

// The cases are tried in order: point, box, dot. A box puts its extents on the diagonal as scale,
// while a point or dot has zero axes and only a position.
Mat44 CFireFxInstance::ZoneTransform(const CFireFxZone& zone, int32_t& code, float jitter) const {
    Mat44 m = kMat44Zero;
    const float ex = zone.maximum.x - zone.minimum.x, ey = zone.maximum.y - zone.minimum.y,
                ez = zone.maximum.z - zone.minimum.z;
    if (zone.point) {
        m.r[3] = zone.centre;
        m.r[3].w = 1.0f;
        code = 6;
        return m;
    }
    if (kind_ != kPointKind && ex * ex + ey * ey + ez * ez > 0.001f) {
        m.r[0].x = ex, m.r[1].y = ey, m.r[2].z = ez;
        m.r[3] = zone.centre;
        m.r[3].w = 1.0f;
        if (kind_ != 6 && ex > 0.001f && ey > 0.001f && ez > 0.001f) {
            code = 1;
            return m;
        }
        code = 6;
        // A zone without a direction gets a quarter turn if it is thin in x (about z) or, failing
        // that, in z (about x). A box flat only in height, such as 2 x 0 x 3, is left as it is.
        if (Sq3(zone.direction) < 0.001f) {
            const float c = std::cos(kPi * 0.5f), s = std::sin(kPi * 0.5f);
            if (ex < 0.001f) {
                const Mat44 rz = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
                m = Mat44Mul(rz, m);
            } else if (ez < 0.001f) {
                const Mat44 rx = {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
                m = Mat44Mul(rx, m);
            }
        }
        return m;
    }
    m.r[3] = zone.centre;
    m.r[3].w = 1.0f;
    m.r[3].x += Jitter(jitter);
    m.r[3].z += Jitter(jitter);
    code = 7;
    return m;
}

bool CFireFxInstance::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (zoneCount_ == 0) {
        if (created_) Stop();
        return false;
    }
    if (!created_) {
        // A refused create leaves created_ false, so it is tried again at each Update while zones
        // remain.
        if (!effect || !g_FxHooks.create || !g_FxHooks.create(*this)) return false;
        created_ = true;
    }
    return true;
}

void CFireFxInstance::PlaceZone(uint32_t i, CFxEmitterPlacement& p, float sx, float sy, float test,
                                float jitter, const Mat44* matrix) {
    p.weight = 1.0f;
    // A size this small hides the placement and leaves its old transform. With base 0, variation 1
    // and a positive scaleY, a sprite whose follow height is 0 is hidden.
    if (test <= 0.001f) {
        p.flags |= 16u;
        p.enabled = 0;
        p.scaleX = p.scaleY = 0.0f;
        p.colour[3] = 0;
        return;
    }
    int32_t code = 0;
    p.transform = ZoneTransform(zones_[i], code, jitter);
    // Zone matrices apply only when the caller gives no matrix; a given one reaches the effect
    // through the update hook instead.
    if (!matrix && zoneMatrices_) p.transform = Mat44Mul(zoneMatrices_[i], p.transform);
    p.flags |= 1u | 16u;
    p.enabled = 1;
    p.scaleX = sx;
    p.scaleY = sy;
    p.colour[3] = zones_[i].opacity;
}

bool CFireFxInstance::UpdateWithZones(const Mat44* matrix, const CFireFxEmitterInfo* emitters,
                                      int32_t emitterCount) {
    ZORVA_ASSERT_MAIN_THREAD();
    const bool alive = Update();
    for (int32_t e = 0; e < emitterCount && zones_; ++e) {
        const CFireFxEmitterInfo& info = emitters[e];
        const float scaleX = info.scaleX > 0.0f ? 1.0f : info.scaleX;
        const float scaleY = info.scaleY > 0.0f ? 1.0f : info.scaleY;
        CFxEmitterPlacement* array = info.sprite ? placementsA_ : placementsB_;
        const uint32_t n = zoneCount_;
        for (uint32_t i = 0; i < n; ++i) {
            const CFireFxZone& z = zones_[i];
            float sx = 1.0f, sy = 1.0f;
            if (info.sprite || info.heat) {
                // A sprite scales in every zone, a heat emitter only at the ends, quarter and
                // middle: zones 0, 2, 4 and 8 of nine.
                const bool scaled =
                    info.sprite || i == 0 || i == (n - 1) / 4 || i == (n - 1) / 2 || i == n - 1;
                if (scaled) {
                    // A scale of 0 switches following off and gives a steady 1; a positive one
                    // gives the follow value itself.
                    sx = z.follow.x * scaleX + (scaleX == 0.0f ? 1.0f : 0.0f);
                    sy = z.follow.y * scaleY + (scaleY == 0.0f ? 1.0f : 0.0f);
                } else {
                    sx = scaleX;
                    sy = scaleY;
                }
                PlaceZone(i, array[i], sx, sy, info.base + sy * info.variation, info.jitter, matrix);
            } else {
                int32_t code = 0;
                CFxEmitterPlacement& p = array[i];
                p.transform = ZoneTransform(z, code, info.jitter);
                if (!matrix && zoneMatrices_) p.transform = Mat44Mul(zoneMatrices_[i], p.transform);
                p.flags |= 1u | 16u;
                p.scaleX = p.scaleY = 1.0f;
                p.weight = alternate_ ? 1.0f : 0.0f;
                p.enabled = z.point ? 0 : 1;
                if (alternate_) p.colour[3] = z.opacity;
            }
        }
    }
    if (!alive) return false;
    const Mat44 world = matrix ? *matrix : kMat44Identity;
    // Runs before the hook, which can then read this frame's opacity and size.
    UpdateLod(world.r[3]);
    if (g_FxHooks.update && !g_FxHooks.update(*this, world)) {
        // The instance has ended: started again on the next frame with zones.
        created_ = false;
        return false;
    }
    return true;
}

// Full up to d = 10 and a quarter from 60 on: 35 gives t = 0.5 and opacity 0.625.
float CFireFxInstance::LodOpacity(float d) {
    const float t = std::clamp(d - 10.0f, 0.0f, 50.0f) * 0.02f;
    return 1.0f - t * 0.75f;
}

float CFireFxInstance::SizeScale(float d, bool hasParticles) {
    if (!hasParticles) return 1.0f;
    const float t = std::clamp(d - 10.0f, 0.0f, 50.0f) * 0.02f;
    return 1.0f + t * (std::sqrt(2.0f) - 1.0f);
}

void CFireFxInstance::UpdateLod(const Vec4& position) {
    Vec4 camera = {};
    float fov = 0.0f;
    if (!g_FxHooks.camera || !g_FxHooks.camera(camera, fov)) return;
    const Vec4 delta = Vec4Sub(position, camera);
    const float half = std::tan(fov * 0.5f);
    // The squared distance is weighted by zoom. At 90 degrees the tangent is 1, so fading starts
    // at about 3.2 units and ends at about 7.7.
    const float d = Vec4Dot(delta, delta) * half * half;
    const bool particles = g_FxHooks.hasParticles && g_FxHooks.hasParticles(*this);
    sizeScale_ = SizeScale(d, particles);
    const float opacity = LodOpacity(d);
    if (opacity >= 0.0f) opacity_ = opacity;
}

// A stopped or released instance keeps what create made, so that the next create starts it again rather
// than making another; Unbind and the destructor free it.
void CFireFxInstance::Stop() {
    if (created_ && g_FxHooks.stop) g_FxHooks.stop(*this, true);
    created_ = false;
    // This also drops zoneCount_ to 0, so the owner must write zones again before Update restarts
    // the effect.
    ResetZones();
}

void CFireFxInstance::Release() {
    if (created_ && g_FxHooks.stop) g_FxHooks.stop(*this, false);
    created_ = false;
}

void CFireFxInstance::Destroy() {
    Release();
    if (instance && g_FxHooks.destroy) g_FxHooks.destroy(*this);
    instance = nullptr;
}

void CFireFxInstance::Unbind() {
    // Needs the old capacity_, so it runs before that is cleared.
    ResetZones();
    Destroy();
    capacity_ = 0;
    zoneCount_ = 0;
    effect = nullptr;
}

int32_t CFireFxInstance::FeedSoundZones(CFireSoundBox* out, int32_t capacity) const {
    const int32_t count = int32_t(zoneCount_);
    const int32_t m = std::min({count, 30, capacity});
    for (int32_t i = 0; i < m; ++i) {
        // Spreads the picks from the first zone to the last: 100 zones into 30 boxes take 0, 3, 6,
        // 10 and so on to 99. A single box takes zone 0, which avoids dividing by zero.
        const int32_t index = m == 1 ? 0 : int32_t(int64_t(i) * (count - 1) / (m - 1));
        const CFireFxZone& z = zones_[index];
        CFireSoundBox& box = out[i];
        box.centre = z.centre;
        box.halfExtents = Vec4Scale(Vec4SubXYZ(z.maximum, z.minimum), 0.5f);
        box.halfExtents.w = 0.0f;
        // A box flat in height takes the follow point's height.
        if (box.halfExtents.y <= 0.0f && z.follow.y != 1.0f) box.halfExtents.y = z.follow.y * 0.5f;
        box.direction = z.direction;
    }
    return m;
}
