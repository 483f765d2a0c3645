/*
 * Turns a heart's read-side job results into moving, flickering omni lights, once per main-thread
 * update. CFireHeart::UpdateLights computes the budgets, then gives each cluster in use its pool,
 * the brush list and its share. The cluster works in a fixed order: MatchHearts pairs slots with
 * hearts, UpdateLights follows those pairs through slotHearts, and TrimToBudget gives back the
 * surplus; without hearts or brushes FadeOutLights runs instead. The pool lends lights and takes
 * them back switched off, and its master is the template for new ones. A non-null entry in lights
 * marks a used slot, and lightCount must stay in step with those entries.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/fire/fire_brush.h"
#include "game/fire/lights/fire_lights.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kPooledClassKind = 0x400;
// Set in lightProps by TakeLight while a slot holds the light and cleared by the pool's GiveBack.
// BindPool does not set it on lights it adopts.
constexpr uint32_t kHeldLightFlag = 8;

float Dist4Sq(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4Sub(a, b);
    return Vec4Dot(d, d);
}

Vec4 Half(const Vec4& a, const Vec4& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, (a.w + b.w) * 0.5f};
}

Vec4 ToVec(const float c[4]) {
    return {c[0], c[1], c[2], c[3]};
}

void FromVec(float c[4], const Vec4& v) {
    c[0] = v.x, c[1] = v.y, c[2] = v.z, c[3] = v.w;
}

// The pointer must be the address of the CEntity part, because a cast from void* adjusts nothing.
// Null, or an entity that is no light, gives null.
CLightEntity* AsLight(void* object) {
    return dynamic_cast<CLightEntity*>(static_cast<CEntity*>(object));
}

}  // namespace

CFireLightParams ReadFireLightParams(const oxXMBNode& node) {
    CFireLightParams p;
    const oxXMBNode light = node.GetChildByName("LightParams");
    p.OmniLightPool = ReadPropertyU64(light, "OmniLightPool");
    p.SpotLightPool = ReadPropertyU64(light, "SpotLightPool");
    p.Quality = XmbReadFloat(light, "Quality", 0.0f);
    return p;
}

// ---- The pool ----

CEntityClassDesc CFireOmniLightPool::s_ClassDesc = EntityClassDescOf<CFireOmniLightPool>(
    MakeClassCode("FILP"), &g_EntityPoolManager, kPooledClassKind, &CEntity::s_ClassDesc);

void CFireOmniLightPool::Load(CResourceBank* owner, const oxXMBNode& node) {
    CPoolEntity::Load(owner, node);
    masterId = ReadPropertyU64(node, "LightOmniMaster");
    quality = XmbReadFloat(node, "LightQualityFinal", 0.0f);
    flicker = XmbReadFloat(node, "LightFlick", 0.5f);
    intensityMin = XmbReadFloat(node, "LightIntensityMin", 1.0f);
    intensityMax = XmbReadFloat(node, "LightIntensityMax", 1.0f);
    intensitySpeed = XmbReadFloat(node, "LightIntensitySpeed", 1.0f);
    flickerSpeed = XmbReadFloat(node, "LightIntensityFlickSpeed", 1.0f);
    // The -1 default replaces the member's own 2.75. A negative coefficient makes a negative
    // reach, which FireLightRadius cuts to 0, so such a light stays without reach.
    cutoffCoef = XmbReadFloat(node, "LightCutoffCoef", -1.0f);
    dropoffCoef = XmbReadFloat(node, "LightDropoffCoef", -1.0f);
    radiusSpeed = XmbReadFloat(node, "LightRadiusSpeed", 0.25f);
    minDropOff = XmbReadFloat(node, "LightMinDropOff", 0.1f);
    maxDropOff = XmbReadFloat(node, "LightMaxDropOff", 3.0f);
    up = XmbReadFloat(node, "LightUp", 0.1f);
    speed = XmbReadFloat(node, "LightSpeed", 1.0f);
    if (node.FindChild("LightCutoffCoef") < 0 || node.FindChild("LightDropoffCoef") < 0)
        ObjectLog().Message(
            "WARNING Fire light pool %s: no LightCutoffCoef or LightDropoffCoef; its lights get no reach\n",
            name);
}

void CFireOmniLightPool::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CPoolEntity::Init();
    // A zero id, an unknown entity or one that is no light leaves the master null. AddLight then
    // refuses to add lights from this pool.
    master = masterId ? AsLight(BehaviorWorld().FindEntity(bank, masterId)) : nullptr;
}

void CFireOmniLightPool::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    master = nullptr;
    CEntity::Term();
}

void CFireOmniLightPool::BuildFreeList() {
    AnnounceToPool();
}

void CFireOmniLightPool::Enable() {
    ZORVA_ASSERT_MAIN_THREAD();
    BuildFreeList();
    CEntity::Enable();
    Reset();
}

// The master is taken last, since BuildFreeList has just put it back among the free lights.
// Without that step TakeAny could hand it out and the cluster would overwrite its own template.
// Its on/off state is left alone.
void CFireOmniLightPool::Reset() {
    BuildFreeList();
    for (uint32_t i = 0; i < PoolCount(); ++i)
        if (CLightEntity* light = AsLight(PoolEntity(i)))
            if (light != master && light->on) light->SwitchOff();
    if (master) TakeSpecific(master);
}

// Accepts null. The light is switched off and loses its held flag before the release, so it
// reaches the free list dark and unmarked.
void CFireOmniLightPool::GiveBack(CLightEntity* light) {
    if (!light) return;
    if (light->on) light->SwitchOff();
    light->lightProps &= ~kHeldLightFlag;
    ReleaseEntity(light);
}

// ---- The numbers of one light ----

float FireLightFlicker(const CFireOmniLightPool& pool, float s, float clock, float phase) {
    // The product of sine and cosine stays within -1 to 1. Squaring the clock term in the cosine
    // keeps the two waves from repeating in step, and the phase, drawn per slot, keeps lights of
    // one pool from flickering together.
    const float a = clock * pool.flickerSpeed;
    const float w = std::sin(a + phase) * std::cos(a * a + phase);
    // The dip is limited so that it never takes a light from above intensityMin to below it. With
    // flicker 0.5, intensityMin 1 and s 1.2 the amplitude is 0.2; at w = 0 the dip is 0.1 and the
    // light shows 1.1.
    const float amplitude =
        s > pool.intensityMin ? std::min(pool.flicker, s - pool.intensityMin) : std::min(pool.flicker, s);
    if (w <= -1.0f || amplitude == 0.0f) return 0.0f;
    if (w >= 1.0f) return amplitude;
    return amplitude * (w + 1.0f) * 0.5f;
}

// Both reaches move towards their targets by a limited step, so a heart that jumps in size does
// not make the light pop. With the default coefficients, a drop-off range of 0 to 4 and heart
// radius 2, t is 0.5, the cut-off target 5.5 and the drop-off target 1.25. From 5 and 1 with step
// 0.1 this call gives 5.1 and 1.075.
void FireLightRadius(const CFireOmniLightPool& pool, float heartRadius, float step, float& cutOff,
                     float& dropOff) {
    const float r = std::max(heartRadius, 0.001f);
    const float lo = pool.minDropOff, hi = pool.maxDropOff;
    // Share of the drop-off coefficient that applies at this radius. A range given in reverse
    // ramps the other way: lo 3 and hi 1 give 0.5 at radius 2, 1 at radius 1 and below, and 0 from
    // 3 up. Equal bounds have their own case because the ramp would divide by zero.
    float t;
    if (hi > lo)
        t = r <= lo ? 0.0f : (r >= hi ? 1.0f : (r - lo) / (hi - lo));
    else if (hi == lo)
        t = 1.0f;
    else
        t = r >= lo ? 0.0f : (r <= hi ? 1.0f : (r - lo) / (hi - lo));
    float d = pool.dropoffCoef * r * t;
    const float c = pool.cutoffCoef * r;
    // Keeps the drop-off target inside the cut-off: one that would exceed it becomes three
    // quarters of it.
    if (d > c) d = c * 0.75f;
    float newCut;
    if (std::fabs(c - cutOff) <= step)
        newCut = c;
    else if (c > cutOff)
        newCut = cutOff + step;
    else
        newCut = std::max(c, cutOff - step);
    float newDrop;
    // The drop-off grows at three quarters of the step but shrinks at the full step, so a growing
    // light's cut-off runs ahead of it.
    if (std::fabs(d - dropOff) <= step)
        newDrop = d;
    else if (d > dropOff)
        newDrop = dropOff + step * 0.75f;
    else
        newDrop = std::max(d, dropOff - step);
    // A pool without coefficients gives negative reaches: written as none.
    cutOff = std::max(newCut, 0.0f);
    dropOff = std::max(newDrop, 0.0f);
}

// ---- The cluster's lights ----

void CFireHeartCluster::GiveBack(int32_t slot) {
    // An empty slot is ignored, so lightCount falls only when a light really leaves. Clearing
    // slotHearts keeps a later light in this slot from inheriting the old pairing.
    if (!lights[slot]) return;
    if (pool)
        pool->GiveBack(lights[slot]);
    else if (lights[slot]->on)
        lights[slot]->SwitchOff();
    lights[slot] = nullptr;
    slotHearts[slot] = -1;
    if (lightCount > 0) --lightCount;
}

// The slots are only forgotten here; the pool's Reset switches the lights off and rebuilds its
// free list. Reset covers the whole pool, so it must run while pool still names the old one, and
// another holder of that pool's lights loses them too.
void CFireHeartCluster::ReleaseAll() {
    std::fill(std::begin(lights), std::end(lights), nullptr);
    lightCount = 0;
    if (pool) pool->Reset();
}

// Adopts lights the pool already has in use, up to the eight slots, so they are steered instead of
// being left burning. newPool must not be null. Adopted lights get no heart, phase or colour here;
// MatchHearts pairs them or gives them back.
void CFireHeartCluster::BindPool(CFireOmniLightPool* newPool) {
    pool = newPool;
    for (PooledListNode* n = pool->inUse.head; n && lightCount < uint32_t(kSlots); n = n->next) {
        CLightEntity* light = AsLight(n->object);
        // The master sits in the in-use list because Reset took it, so it has to be skipped.
        if (!light || light == pool->master) continue;
        for (int32_t i = 0; i < kSlots; ++i)
            if (!lights[i]) {
                lights[i] = light;
                ++lightCount;
                break;
            }
    }
}

void CFireHeartCluster::Update(CFireOmniLightPool* newPool, const CFireNodeList& brushes, uint32_t budget) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CFireLightHooks& hooks = g_FireHeartManager.hooks;
    // With lighting disabled nothing below runs: the lights are neither moved nor faded and keep
    // their last state.
    if (hooks.lightingEnabled && !hooks.lightingEnabled()) return;
    Vec4 eye;
    // When no camera is available the position from an earlier update stays in use.
    if (hooks.camera && hooks.camera(eye)) camera = {eye.x, eye.y, eye.z, 1.0f};
    if (pool != newPool) {
        if (pool) ReleaseAll();
        pool = nullptr;
        if (newPool) BindPool(newPool);
    }
    if (!pool) return;
    quality = pool->quality;
    // Fading applies as soon as either the brushes or the hearts run out, since a light needs a
    // heart for its target and a brush for its movement.
    if (brushes.Count() > 0 && ReadResult().heartCount > 0) {
        MatchHearts();
        UpdateLights(brushes);
        TrimToBudget(budget);
    } else if (lightCount > 0) {
        FadeOutLights();
    }
}

// Picks the nearest free heart within the light's cut-off, or -1. Distances are squared and
// reduced by the squared heart radius, so a large heart is reached from farther away: with cut-off
// 2 and radius 1 a centre 2.2 away gives 4.84 - 1 = 3.84, below 4, and matches. With cut-off 0
// only a heart whose radius covers the light can match.
int32_t CFireHeartCluster::FindNearestHeart(int32_t slot, const bool taken[8]) const {
    const CFireClusterResult& r = ReadResult();
    const CLightEntity* light = lights[slot];
    const float cut = light && light->params ? light->params->distanceCutOff : 0.0f;
    int32_t best = -1;
    float bestD = FLT_MAX;
    for (uint32_t j = 0; j < r.heartCount && j < 8; ++j) {
        if (taken[j]) continue;
        const float rr = r.radius[j] * r.radius[j];
        float d = Dist4Sq(r.positions[j], slotPositions[slot]) - rr;
        // The heart position stored at the last match is tried first. The light itself trails
        // behind it, so its real position is a second chance to keep the pairing.
        if (!(d < bestD && d < cut * cut) && light) d = Dist4Sq(r.positions[j], light->worldMatrix.r[3]) - rr;
        if (d < bestD && d < cut * cut) best = int32_t(j), bestD = d;
    }
    return best;
}

// Finds a lit neighbour from which a new light can split off, within the root of cut-off squared
// plus heart radius squared. The new slot is excluded because its light has not been placed yet
// and would match its own stale position.
int32_t CFireHeartCluster::FindNearestLight(int32_t heart, int32_t newSlot) const {
    const CFireClusterResult& r = ReadResult();
    int32_t best = -1;
    float bestD = FLT_MAX;
    for (int32_t k = 0; k < kSlots; ++k) {
        if (!lights[k] || k == newSlot || !lights[k]->params) continue;
        const float d = Dist4Sq(lights[k]->worldMatrix.r[3], r.positions[heart]);
        const float c = lights[k]->params->distanceCutOff;
        if (d < bestD && d < c * c + r.radius[heart] * r.radius[heart]) best = k, bestD = d;
    }
    return best;
}

// Needs a bound pool and an empty slot. An entity that cannot serve as a light here goes straight
// back, so a failure leaves the slot and lightCount unchanged.
bool CFireHeartCluster::TakeLight(int32_t slot) {
    CEntity* taken = pool->TakeAny();
    if (!taken) return false;
    CLightEntity* light = AsLight(taken);
    if (!light || !light->params || light == pool->master) {
        if (light && light->on) light->SwitchOff();
        pool->ReleaseEntity(taken);
        return false;
    }
    lights[slot] = light;
    ++lightCount;
    light->lightProps |= kHeldLightFlag;
    return true;
}

// Fills the first empty slot and returns its index, or -1 without a usable master, a free slot or
// a light to take. The parameters are copied by value, so later changes to this light do not touch
// the master.
int32_t CFireHeartCluster::AddLight() {
    if (!pool || !pool->master || !pool->master->params) return -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (lights[i]) continue;
        if (!TakeLight(i)) return -1;
        CLightEntity& light = *lights[i];
        const CLightEntity& master = *pool->master;
        *light.params = *master.params;
        light.type = master.type;
        // Intensity and reaches start at zero instead of at the master's values, so UpdateLight
        // can grow the light from nothing.
        light.SetIntensity(0.0f);
        light.SetDistanceCutOff(0.0f);
        light.SetDistanceDropOff(0.0f);
        diffuse[i] = ToVec(master.params->diffuse);
        specular[i] = ToVec(master.params->specular);
        // Maps 0 to 32767 onto -1 to 1; the clamp holds where rand returns more than that.
        phases[i] = float(std::rand()) * (1.0f / 32767.0f) * 2.0f - 1.0f;
        phases[i] = std::clamp(phases[i], -1.0f, 1.0f);
        intensities[i] = 0.0f;
        return i;
    }
    return -1;
}

void CFireHeartCluster::PlaceLight(int32_t slot, const Vec4& position, float size) {
    CLightEntity& light = *lights[slot];
    light.SetIntensity(1.0f);
    light.SetPosition(position, false);
    light.SetDistanceDropOff(size);
    light.SetDistanceCutOff(size * 2.0f);
    if (!light.on) light.SwitchOn();
    slotPositions[slot] = position;
}

// Existing lights choose first, in slot order, and a heart once taken is closed to later slots, so
// two lights never share one. Lights that find no heart go back before new ones are taken, which
// frees both slots and pool instances for the loop below.
void CFireHeartCluster::MatchHearts() {
    const CFireClusterResult& r = ReadResult();
    const uint32_t hearts = std::min<uint32_t>(r.heartCount, 8u);
    targetCount = hearts;
    bool taken[8] = {};
    for (int32_t i = 0; i < kSlots; ++i) {
        slotHearts[i] = -1;
        if (!lights[i]) continue;
        const int32_t h = FindNearestHeart(i, taken);
        if (h < 0) {
            GiveBack(i);
            continue;
        }
        slotHearts[i] = h;
        taken[h] = true;
        slotPositions[i] = r.positions[h];
    }
    // Each pass either adds one light or leaves the loop. An exhausted pool therefore just leaves
    // some hearts unlit until a later update.
    while (lightCount < hearts) {
        const int32_t i = AddLight();
        if (i < 0) break;
        int32_t u = -1;
        for (uint32_t j = 0; j < hearts; ++j)
            if (!taken[j]) {
                u = int32_t(j);
                break;
            }
        if (u < 0) {
            GiveBack(i);
            break;
        }
        taken[u] = true;
        slotHearts[i] = u;
        // A heart close to an existing light gets its new light at that light's position with zero
        // reach, so it seems to split off and drift over. A heart on its own gets a light at its
        // centre, sized by its radius.
        const int32_t n = FindNearestLight(u, i);
        if (n >= 0)
            PlaceLight(i, lights[n]->worldMatrix.r[3], 0.0f);
        else
            PlaceLight(i, r.positions[u], r.radius[u]);
    }
    if (hearts < lightCount)
        for (int32_t i = 0; i < kSlots; ++i)
            if (lights[i] && slotHearts[i] < 0) GiveBack(i);
}

// Pairs each light with the burning brush whose matrix origin is closest to its heart. Must follow
// MatchHearts, whose indices refer to the same read-side result.
void CFireHeartCluster::UpdateLights(const CFireNodeList& brushes) {
    const CFireClusterResult& r = ReadResult();
    for (int32_t i = 0; i < kSlots; ++i) {
        if (!lights[i]) continue;
        const int32_t h = slotHearts[i];
        const CFireBrushState* nearest = nullptr;
        float bestD = FLT_MAX;
        if (h >= 0)
            for (int32_t b = 0; b < brushes.Count(); ++b) {
                const CFireBrushState* brush = brushes.Items()[b];
                // The buffer opposite to the current sequence number is the one to read. Unsigned
                // arithmetic keeps this valid at sequence 0, which selects buffer 1.
                const CFireBrushState::Buffer& buffer = brush->buffers[(brush->sequence - 1u) & 1u];
                if (!(buffer.powerSum > 0.0f)) continue;
                const float d = Dist4Sq(r.positions[h], buffer.matrix.r[3]);
                if (d < bestD) bestD = d, nearest = brush;
            }
        // Nothing with power is left to carry the light, so it goes back at once, without a fade.
        if (!nearest) {
            GiveBack(i);
            continue;
        }
        UpdateLight(i, *nearest, bestD, camera);
    }
}

void CFireHeartCluster::UpdateLight(int32_t slot, const CFireBrushState& brush, float distanceSq,
                                    const Vec4& eye) {
    CLightEntity& light = *lights[slot];
    const CLightEntity* master = pool->master;
    const Vec4 zero = {0, 0, 0, 0};
    const Vec4 masterDiffuse = master && master->params ? ToVec(master->params->diffuse) : zero;
    const Vec4 masterSpecular = master && master->params ? ToVec(master->params->specular) : zero;
    // Each update halves the remaining distance to the master's colour, whatever the frame time:
    // from 0 towards 1 it goes 0.5, 0.75, 0.875. Changes to the master reach running lights this
    // way.
    diffuse[slot] = Half(diffuse[slot], masterDiffuse);
    specular[slot] = Half(specular[slot], masterSpecular);
    FromVec(light.params->diffuse, diffuse[slot]);
    FromVec(light.params->specular, specular[slot]);
    // The colours were written straight into the parameters, so the change has to be flagged by
    // hand.
    light.dirty = 1;

    const CFireClusterResult& r = ReadResult();
    const int32_t h = slotHearts[slot];
    const float dt = GameFrameTime();
    // A light adopted from a pool without a master has no intensity to follow.
    const float masterIntensity = master && master->params ? master->params->intensity : 0.0f;
    // The mean power per point scales the master's intensity: power 6 over 3 points with master
    // intensity 2 gives 4. The count test avoids dividing by zero for an empty heart.
    float target = r.counts[h] ? r.power[h] / float(r.counts[h]) * masterIntensity : 0.0f;
    // The lower bound is applied last, so it wins if the two bounds cross.
    target = std::max(std::min(target, pool->intensityMax), pool->intensityMin);
    // Moves a share of the gap each frame: from 1 towards 4 with a frame time of 0.05 and speed 2
    // the result is 1.3.
    float s = intensities[slot] + (target - intensities[slot]) * dt * pool->intensitySpeed;
    s = std::min(s, pool->intensityMax);
    intensities[slot] = s;
    // Only the light gets the flicker. The smoothed value is stored without it, otherwise each dip
    // would feed into the next frame's smoothing.
    light.SetIntensity(s - FireLightFlicker(*pool, s, GameAbsoluteTime(), phases[slot]));

    float cut = light.params->distanceCutOff, drop = light.params->distanceDropOff;
    FireLightRadius(*pool, r.radius[h], pool->radiusSpeed * dt, cut, drop);
    light.SetDistanceCutOff(cut);
    light.SetDistanceDropOff(drop);

    MoveLight(slot, brush, distanceSq, eye);
    light.firePower = r.power[h];
}

// Works in the brush's local space to choose a target, then lets SetLightPosition take a limited
// step towards it. A heart outside the burning box is its own target unless zone flag 2 is set.
void CFireHeartCluster::MoveLight(int32_t slot, const CFireBrushState& brush, float distanceSq,
                                  const Vec4& eye) {
    CLightEntity& light = *lights[slot];
    const CFireBrushState::Buffer& b = brush.ReadBuffer();
    const CFireClusterResult& r = ReadResult();
    const Vec4 heart = r.positions[slotHearts[slot]];
    const Vec4 local = Vec4MulMat44(heart, b.inverse);
    float reach = distanceSq;
    Vec4 target = heart;
    const Vec4& lo = b.localBox[0];
    const Vec4& hi = b.localBox[1];
    if (b.zoneFlags & 2u) {
        reach = (hi.y - lo.y) + distanceSq;
        // A degenerate matrix row would make the division fail, so the local y axis stands in for
        // it.
        const float len = Vec4LengthXYZW(b.matrix.r[1]);
        const Vec4 u = len > 0.0f ? Vec4{b.matrix.r[1].x / len, b.matrix.r[1].y / len, b.matrix.r[1].z / len,
                                         b.matrix.r[1].w / len}
                                  : Vec4{0, 1, 0, 0};
        target = Vec4MulMat44({local.x + u.x * pool->up, local.y + u.y * pool->up, local.z + u.z * pool->up,
                               local.w + u.w * pool->up},
                              b.matrix);
        target.w = 1.0f;
    } else if (local.x >= lo.x && local.x <= hi.x && local.y >= lo.y && local.y <= hi.y && local.z >= lo.z &&
               local.z <= hi.z) {
        // Inside the burning box the light is pushed out towards the camera, just beyond the face.
        const Vec4 cl = Vec4MulMat44(eye, b.inverse);
        const Vec4 d = Vec4Sub(cl, local);
        const float len = Vec4LengthXYZW(d);
        // With the camera exactly on the heart there is no direction to push in, and the heart
        // stays the target.
        if (len > 0.0f) {
            const Vec4 u = {d.x / len, d.y / len, d.z / len, d.w / len};
            // Where the ray from inside leaves the box.
            float exit = len;
            const float p[3] = {local.x, local.y, local.z}, v[3] = {u.x, u.y, u.z};
            const float mn[3] = {lo.x, lo.y, lo.z}, mx[3] = {hi.x, hi.y, hi.z};
            // Each axis limits the ray to the face it is heading for, and the smallest distance is
            // where it leaves. Axes without movement are skipped, which also avoids a division by
            // zero. Starting from len means the ray never looks past the camera.
            for (int32_t a = 0; a < 3; ++a) {
                if (v[a] > 0.0f) exit = std::min(exit, (mx[a] - p[a]) / v[a]);
                if (v[a] < 0.0f) exit = std::min(exit, (mn[a] - p[a]) / v[a]);
            }
            // For a box from -1 to 1, a heart at x = 0.5 and the camera at x = 5 on the same axis,
            // exit is 0.5. A frame time of 0.02 adds 0.01, so the target is x = 1.01.
            const float e = exit + 0.5f * GameFrameTime();
            target = Vec4MulMat44(
                {local.x + u.x * e, local.y + u.y * e, local.z + u.z * e, local.w + u.w * e}, b.matrix);
            target.w = 1.0f;
        }
    }
    SetLightPosition(light, target, reach);
}

// Steps towards the target at the pool's speed, slowed in proportion once the distance falls below
// reach. With offsets 2, 2, 0 the distance is 3; at reach 6, speed 1 and frame time 0.02 the step
// factor is 0.01, moving x and y by about 0.0067 each. A reach of zero or less holds the light
// still.
void CFireHeartCluster::SetLightPosition(CLightEntity& light, const Vec4& target, float reach) const {
    const Vec4 p = light.worldMatrix.r[3];
    const float dx = target.x - p.x, dy = target.y - p.y, dz = target.z - p.z;
    // The added 1 keeps the distance at 1 or more, so a light already on its target divides by no
    // zero.
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz + 1.0f);
    float v = pool->speed * GameFrameTime();
    if (reach > 0.0f && dist < reach)
        v = v * dist / reach;
    else if (reach <= 0.0f)
        v = 0.0f;
    light.SetPosition({p.x + v * dx / dist, p.y + v * dy / dist, p.z + v * dz / dist, p.w}, false);
}

// The early return also guards the unsigned subtraction further down. Without a render camera hook
// the identity matrix and a field of view of 1 radian are used.
void CFireHeartCluster::TrimToBudget(uint32_t budget) {
    if (!pool || lightCount <= budget) return;
    Mat44 m = kMat44Identity;
    float fov = 1.0f;
    const CFireLightHooks& hooks = g_FireHeartManager.hooks;
    if (hooks.renderCamera) hooks.renderCamera(m, fov);
    const float t = std::tan(fov * 0.5f);
    const float k = t * t;
    for (int32_t i = 0; i < kSlots; ++i) {
        CLightEntity* light = lights[i];
        if (!light) {
            scores[i] = -FLT_MAX;
            continue;
        }
        // Lights out of view get the lowest possible score, so they go before any visible one.
        if (light->cellObject && (!LightWorld().IsCellObjectVisible(*light->cellObject) || !light->inView)) {
            scores[i] = -FLT_MAX;
            continue;
        }
        const Vec4 d = Vec4Sub(light->worldMatrix.r[3], m.r[3]);
        const float c = light->params ? light->params->distanceCutOff : 0.0f;
        const Vec4 e = {d.x + m.r[1].x * c, d.y + m.r[1].y * c, d.z + m.r[1].z * c, d.w + m.r[1].w * c};
        // Measures how much the squared camera distance grows when the light is shifted by its
        // cut-off along matrix row 1. For a light at right angles to that row with cut-off 3 the
        // score is 9 times k, so a wider light is kept longer.
        scores[i] = (Vec4Dot(e, e) - Vec4Dot(d, d)) * k;
    }
    // The surplus is fixed before the loop because GiveBack lowers lightCount as it goes. On equal
    // scores the lowest slot is given back first.
    for (uint32_t n = lightCount - budget; n > 0; --n) {
        int32_t worst = -1;
        for (int32_t i = 0; i < kSlots; ++i)
            if (lights[i] && (worst < 0 || scores[i] < scores[worst])) worst = i;
        if (worst < 0) break;
        GiveBack(worst);
    }
}

void CFireHeartCluster::FadeLight(int32_t slot) {
    CLightEntity& light = *lights[slot];
    if (!light.params) return;
    // Either value falling to 0.05 ends the fade. From intensity 1, with the drop-off still above
    // the limit, eleven calls bring it to about 0.042 and the twelfth gives the light back.
    if (light.params->intensity <= 0.05f || light.params->distanceDropOff <= 0.05f) {
        GiveBack(slot);
        return;
    }
    light.SetIntensity(light.params->intensity * 0.75f);
    // Read before the drop-off is set and written back after it, so the cut-off holds its value
    // while the drop-off shrinks.
    const float cut = light.params->distanceCutOff;
    light.SetDistanceDropOff(light.params->distanceDropOff * 0.75f);
    light.SetDistanceCutOff(cut);
}

void CFireHeartCluster::FadeOutLights() {
    if (!pool) return;
    for (int32_t i = 0; i < kSlots; ++i)
        if (lights[i]) FadeLight(i);
}

// ---- The heart's frame ----

void CFireHeart::UpdateLights(const CFireNodeList& brushes) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!clusters) return;
    // Offset 1 selects the read side, the same one the key list below comes from. Budgets must be
    // fresh before the clusters trim against them.
    ComputeBudgets(1, true);
    const std::vector<CFireOmniLightPool*>& list = keys[(side + 1) & 1];
    // Key i, cluster i and budget i belong together; the kClusters bound protects the fixed budget
    // array.
    for (size_t i = 0; i < list.size() && i < kClusters; ++i)
        clusters[i].Update(list[i], brushes, budgets[i]);
    const std::vector<CFireSpotLightPool*>& spotList = spotKeys[(side + 1) & 1];
    // Spots come after the omni clusters because they orbit the lit fire lights, whose position
    // and fire power have just been updated.
    if (spotGroups &&
        (!g_FireHeartManager.hooks.lightingEnabled || g_FireHeartManager.hooks.lightingEnabled()))
        for (size_t i = 0; i < spotList.size() && i < kClusters; ++i)
            spotGroups[i].Update(brushes);
    const CFireLightHooks& hooks = g_FireHeartManager.hooks;
    if (!hooks.logLights || !hooks.logLights()) return;
    // The timer runs only while logging is on and limits the output to about one dump every half
    // second.
    logTimer -= GameFrameTime();
    if (logTimer > 0.0f) return;
    logTimer = 0.5f;
    uint32_t lights = 0, hearts = 0;
    for (size_t i = 0; i < list.size() && i < kClusters; ++i) {
        lights += clusters[i].lightCount;
        hearts += clusters[i].ReadResult().heartCount;
    }
    ObjectLog().Message("Fire lights %s: %u lights, %u hearts\n", name, lights, hearts);
    for (size_t i = 0; i < list.size() && i < kClusters; ++i)
        for (int32_t k = 0; k < CFireHeartCluster::kSlots; ++k)
            if (const CLightEntity* light = clusters[i].lights[k])
                ObjectLog().Message("light %d at (%.2f, %.2f, %.2f), intensity %.3f, cut-off %.3f\n", k,
                                    double(light->worldMatrix.r[3].x), double(light->worldMatrix.r[3].y),
                                    double(light->worldMatrix.r[3].z), double(light->params->intensity),
                                    double(light->params->distanceCutOff));
    // Spots are listed from the group's own read side, which has its own side counter apart from
    // the heart's.
    for (size_t i = 0; i < spotKeys[(side + 1) & 1].size() && spotGroups && i < kClusters; ++i) {
        const CFireSpotGroup& group = spotGroups[i];
        const std::vector<CLightEntity*>& spots = group.spots[group.ReadSide()];
        for (size_t k = 0; k < spots.size(); ++k)
            if (spots[k]->on)
                ObjectLog().Message(
                    "spot %d at (%.2f, %.2f, %.2f), aim (%.3f, %.3f, %.3f), intensity %.3f\n", int(k),
                    double(spots[k]->worldMatrix.r[3].x), double(spots[k]->worldMatrix.r[3].y),
                    double(spots[k]->worldMatrix.r[3].z), double(spots[k]->worldMatrix.r[2].x),
                    double(spots[k]->worldMatrix.r[2].y), double(spots[k]->worldMatrix.r[2].z),
                    double(spots[k]->params->intensity));
    }
}
