// Decals placed by rays: trail requests cast at once, delayed requests that wait for a falling liquid to
// land, and radial jobs that cast rings of rays around an axis a bounded number per frame.
#include "engine/platform/math/gameplay_math.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_path.h"
#include "game/effects/decals/decal_world.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// q v q^-1 on the x, y, z of v; w is kept.
Vec4 RotateByQuat(const Quat& q, const Vec4& v) {
    const Vec4 u{q.x, q.y, q.z, 0.0f};
    // Expands to v + w·t + u×t with t = 2(u×v), which holds only for a unit quaternion. A quarter
    // turn about z has u = (0, 0, 0.707) and w = 0.707: v = (1, 0, 0) gives t = (0, 1.414, 0) and
    // u×t = (-1, 0, 0), so the result is (0, 1, 0).
    const Vec4 t = Vec4Scale(Vec3Cross(u, v), 2.0f);
    const Vec4 c = Vec3Cross(u, t);
    return {v.x + q.w * t.x + c.x, v.y + q.w * t.y + c.y, v.z + q.w * t.z + c.z, v.w};
}

DecalRay DecalRayOf(const Vec4& origin, const Vec4& direction, float length, uint32_t layer) {
    DecalRay ray;
    ray.origin = origin;
    ray.direction = direction;
    ray.length = length;
    ray.filterLayer = layer;
    return ray;
}

}  // namespace

// The cast writes its result into request.hit, which PlaceAtHit then reads, so the request is
// changed for the caller. A miss places nothing.
void CDecalManager::PlaceRayRequest(DecalRayRequest& request) {
    const DecalRay ray = DecalRayOf(request.origin, request.direction, request.length, request.layer);
    if (!DecalWorld().CastRay(ray, request.hit)) return;
    PlaceAtHit(request);
}

// The entry must be in the list: with both links null it is taken for the sole element, and head
// and tail are cleared. The pool is untouched, so callers follow up with Give.
void CDecalManager::UnlinkDelayed(DelayedDecalRequest* entry) {
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        pendingHead_ = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        pendingTail_ = entry->previous;
    entry->next = entry->previous = nullptr;
}

// Rebuilds a ray request and casts again, so the decal lands on whatever the ray meets now, not on
// the hit that set the delay.
void CDecalManager::PlaceDelayedNow(DelayedDecalRequest& entry) {
    DecalRayRequest request;
    request.origin = entry.origin;
    request.direction = entry.direction;
    request.decalType = entry.decalType;
    request.length = entry.length;
    request.pathId = entry.pathId;
    request.layer = entry.layer;
    request.linkDistance = entry.linkDistance;
    request.spreadRadius = entry.spreadRadius;
    request.listener = entry.listener;
    PlaceRayRequest(request);
}

void CDecalManager::AddDecalDelayed(DecalRayRequest& request) {
    // A full queue places its soonest entry at once (the first of equal delays).
    if (delayed_.Full() && pendingHead_) {
        // The list is in order of arrival, newest first, not of delay, hence the full scan.
        // Testing the head as well covers a pool of capacity 0, which counts as full with nothing
        // queued.
        DelayedDecalRequest* soonest = pendingHead_;
        for (DelayedDecalRequest* e = pendingHead_->next; e; e = e->next)
            if (e->remaining < soonest->remaining) soonest = e;
        // Starts the landing effect if it has not run yet, since the entry will not see another
        // RunDelayed.
        LaunchPendingFx(*soonest);
        PlaceDelayedNow(*soonest);
        UnlinkDelayed(soonest);
        delayed_.Give(soonest);
    }
    const SkidDecalConfig* config = FindDecalConfigByType(int32_t(request.decalType));
    if (!config) return;
    // Without a positive speed, or when the ray misses, the request falls through to the immediate
    // placement at the end.
    if (config->speedForDelay > 0.0f) {
        DecalHit landing;
        const DecalRay ray = DecalRayOf(request.origin, request.direction, request.length, request.layer);
        if (DecalWorld().CastRay(ray, landing)) {
            // Fall time is distance over speed: 6 units at a speed of 3 wait 2 seconds. A hit
            // almost at the origin uses its tiny fraction as the delay, so it lands almost at
            // once.
            const float delay =
                landing.fraction <= 0.001f
                    ? landing.fraction
                    : Vec4LengthXYZW(Vec4Sub(request.origin, landing.position)) / config->speedForDelay;
            DelayedDecalRequest* entry = delayed_.Take();
            if (!entry) return;  // still full: the request is dropped
            entry->origin = request.origin;
            entry->direction = request.direction;
            entry->decalType = request.decalType;
            entry->length = request.length;
            entry->layer = request.layer;
            entry->pathId = request.pathId;
            entry->remaining = delay;
            entry->fxLead = config->timeLaunchFxBeforeCreation;
            entry->linkDistance = request.linkDistance;
            entry->spreadRadius = request.spreadRadius;
            entry->listener = request.listener;
            entry->fxStarted = 0;
            // The path it will land in stays while the request falls.
            if (CDecalPath* path = FindPath(request.pathId)) ++path->pendingCount;
            entry->previous = nullptr;
            entry->next = pendingHead_;
            if (pendingHead_)
                pendingHead_->previous = entry;
            else
                pendingTail_ = entry;
            pendingHead_ = entry;
            return;
        }
    }
    PlaceRayRequest(request);
}

void CDecalManager::RunDelayed(float dt) {
    for (DelayedDecalRequest* entry = pendingHead_; entry;) {
        // Read before the entry can be unlinked, which clears its links. Entries join at the head,
        // behind this walk, so one added meanwhile is not aged in this pass.
        DelayedDecalRequest* next = entry->next;
        entry->remaining -= dt;
        // With a lead of 0.3 the effect starts once less than 0.3 seconds remain. With a lead of 0
        // it starts in the same pass that places the decal, because remaining is then negative.
        if (entry->fxLead > entry->remaining) LaunchPendingFx(*entry);
        if (entry->remaining < 0.0f) {
            if (CDecalPath* path = FindPath(entry->pathId)) --path->pendingCount;
            PlaceDelayedNow(*entry);
            UnlinkDelayed(entry);
            delayed_.Give(entry);
        }
        entry = next;
    }
}

void CDecalManager::LaunchPendingFx(DelayedDecalRequest& entry) {
    // RunDelayed calls this on each pass within the lead time, and the flag keeps the effect to
    // one start. A missed ray leaves the flag clear, so the next pass tries again.
    if (entry.fxStarted) return;
    CDecalWorld& world = DecalWorld();
    DecalHit hit;
    if (!world.CastRay(DecalRayOf(entry.origin, entry.direction, entry.length, entry.layer), hit)) return;
    SkidDecalConfig* config = FindDecalConfigByType(int32_t(entry.decalType));
    Vec4 at = hit.position;
    at.w = 1.0f;
    const float distance = Vec4LengthXYZW(Vec4Sub(entry.origin, hit.position));
    world.StartLandingFx(config ? config->effects.fx.object : nullptr, at, distance > 0.05f);
    entry.fxStarted = 1;
}

void CDecalManager::AddDecalByRaycast(const DecalRaycastJob& job) {
    // The ray count divides the spread and the full turn below, so zero must not get through.
    if (job.rays <= 0) {
        ObjectLog().Error("Decal manager: a radial decal job of %d rays per ring casts nothing\n", job.rays);
        return;
    }
    // Only sets the job up; the rays are cast by ProcessRaycastJob. With no free element the job
    // is dropped.
    DecalRaycastJob* element = jobs_.Take();
    if (!element) return;
    *element = job;
    DecalRaycastJob& j = *element;
    const float n = float(j.rays);
    // The angle between rings. ProcessRaycastJob runs rays / 2 rings, so the cone opens to just
    // under half the spread: 8 rays and a spread of 1.6 give rings at 0, 0.2, 0.4 and 0.6 radians.
    j.tiltStep = j.spread / n;
    j.ring = j.ray = 0;
    Vec4 axis = j.request.direction;
    axis.w = 0.0f;
    const float length = Vec4LengthXYZW(axis);
    // A direction too short to normalise becomes straight up along y.
    axis = length > 0.001f ? Vec4Scale(axis, 1.0f / length) : Vec4{0, 1, 0, 0};
    const Vec4 z{0, 0, 1, 0};
    // An axis almost parallel to z would leave next to nothing after the projection below, and
    // normalising that would fail, so x takes over.
    const Vec4 reference = FabsF(Vec4DotXYZ(z, axis)) >= 0.999f ? Vec4{1, 0, 0, 0} : z;
    // Removing the part along the axis makes the tilt axis perpendicular to it, so each tilt step
    // moves a ring outwards by exactly tiltStep.
    Vec4 tilt = Vec4Sub(reference, Vec4Scale(axis, Vec4DotXYZ(reference, axis)));
    tilt.w = 0.0f;
    tilt = Vec4Scale(tilt, 1.0f / Vec4LengthXYZW(tilt));
    j.tiltAxis = tilt;
    j.mainAxis = axis;
    j.request.direction = axis;
    j.angleStep = kTwoPi / n;
    j.ringRotation = kQuatIdentity;
    j.tiltRotation = QuatFromAxisAngle(tilt, j.tiltStep);
    // The copy above also brought the caller's link fields, so they are all set anew here.
    j.previous = nullptr;
    j.next = jobHead_;
    j.poolNext = nullptr;
    if (jobHead_)
        jobHead_->previous = element;
    else
        jobTail_ = element;
    jobHead_ = element;
}

// True means the job is finished. False means the budget ran out; ring, ray and the tilted
// direction stay in the job, and the next call resumes there.
bool CDecalManager::ProcessRaycastJob(DecalRaycastJob& job, int32_t budget) {
    if (!job.request.config) {
        job.request.config = FindDecalTypeDescByType(int32_t(job.request.decalType));
        if (!job.request.config) {
            // Nothing can be placed: the job ends now so that later jobs are not held up.
            ObjectLog().Error("Decal manager: radial decals of type %u have no splash configuration\n",
                              job.request.decalType);
            return true;
        }
    }
    const float half = float(job.rays) * 0.5f;
    const float step = job.angleStep;
    int32_t rays = 0;
    while (float(job.ring) < half && rays < budget) {
        while (job.ray < job.rays && rays < budget) {
            float lo = step * -0.25f, hi = step * 0.25f;
            if (lo > hi) {
                const float t = lo;
                lo = hi;
                hi = t;
            }
            // Shifts each ray by up to a quarter step either way, so neighbours in a ring stay at
            // least half a step apart. Odd rings turn by another half step to fall between the
            // rays of even ones.
            float jitter = lo + float(Rand15()) / 32767.0f * (hi - lo);
            if (job.ring & 1) jitter += step * 0.5f;
            const float angle = float(job.ray) * step + jitter;
            job.ringRotation = QuatFromAxisAngle(job.mainAxis, angle);
            const Vec4 direction = RotateByQuat(job.ringRotation, job.request.direction);
            // Ring 0 points along the axis itself, where turning changes nothing, so it casts one
            // ray and the skipped ones cost no budget. 8 rays make 1 + 3 × 8 = 25 casts.
            if (job.ring != 0 || job.ray == 0) {
                CastJobRay(job, direction);
                ++rays;
            }
            ++job.ray;
        }
        if (job.ray >= job.rays) {
            // Tilts the already tilted direction once more, so the angle builds up ring by ring,
            // while mainAxis stays fixed for the turns.
            job.request.direction = RotateByQuat(job.tiltRotation, job.request.direction);
            ++job.ring;
            job.ray = 0;
            if (float(job.ring) >= half) return true;
        }
    }
    return false;
}

void CDecalManager::CastJobRay(DecalRaycastJob& job, const Vec4& direction) {
    DecalHitRequest request;
    request.origin = job.request.origin;
    request.direction = direction;
    request.length = job.request.length;
    request.layer = job.request.layer;
    request.config = job.request.config;
    if (!CastHitRequest(request)) return;
    const float d = Vec4LengthXYZW(Vec4Sub(job.request.origin, request.hit.position));
    if (d <= job.sizingLimit) {
        // The ring angle times the distance is roughly the gap between rings there, so decals grow
        // with distance to keep covering it: 1.6 / 8 × 5 = 1.0 at 5 units, before sizeFactor and
        // the cap. Beyond sizingLimit the overrides stay as they were.
        float size = job.spread / float(job.rays) * d * job.sizeFactor;
        if (size > job.maxSize) size = job.maxSize;
        request.overrides[0] = request.overrides[1] = request.overrides[2] = size;
    }
    AddDecal(request);
}
