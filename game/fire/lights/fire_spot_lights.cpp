/*
 * Makes pooled spot lights hover over lit fires and aim at the hero or the camera, or along a
 * burning surface. A pool loads the motion settings, and a group copies them in Init, collects the
 * omni pools that hold the fires and keeps two sides of lists, which Swap exchanges. Update works
 * on the read side: it changes pool if another is wanted, counts the lit fires, then fades the
 * spots or deals them out through AimSpot. SetCapacity has to precede AddSource, because it sets
 * how many sources a side accepts.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/fire/fire_brush.h"
#include "game/fire/lights/fire_lights.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kSpotPoolClassKind = 0x400;
constexpr float kSpotPi = 3.14159265358979f;

// Tests the class only, so a light of another type passes too; GatherSpots checks the type itself.
// An object of another class gives null.
CLightEntity* AsSpotLight(void* object) {
    return dynamic_cast<CLightEntity*>(static_cast<CEntity*>(object));
}

void SwitchOffAndReturn(CPoolEntity& pool, CLightEntity* light) {
    if (light->on) light->SwitchOff();
    pool.ReleaseEntity(light);
}

// w counts towards the length. A zero vector gives +Z, which avoids a division by zero.
Vec4 NormalisedXYZW(const Vec4& v) {
    const float len = Vec4LengthXYZW(v);
    return len > 0.0f ? Vec4{v.x / len, v.y / len, v.z / len, v.w / len} : Vec4{0, 0, 1, 0};
}

}  // namespace

// ---- The pool ----

CEntityClassDesc CFireSpotLightPool::s_ClassDesc = EntityClassDescOf<CFireSpotLightPool>(
    MakeClassCode("FSLP"), &g_EntityPoolManager, kSpotPoolClassKind, &CEntity::s_ClassDesc);

// Init copies these values, so a group sees newly loaded ones at its next Init.
void CFireSpotLightPool::Load(CResourceBank* owner, const oxXMBNode& node) {
    CPoolEntity::Load(owner, node);
    followHero = XmbReadInt(node, "SpotFollowHero", 0);
    speed = XmbReadFloat(node, "SpotSpeed", 3.0f);
    offset = XmbReadFloat(node, "SpotOffset", 0.5f);
    height = XmbReadFloat(node, "SpotHeight", 0.5f);
}

void CFireSpotLightPool::Enable() {
    ZORVA_ASSERT_MAIN_THREAD();
    AnnounceToPool();
    CEntity::Enable();
    Reset();
}

void CFireSpotLightPool::Reset() {
    AnnounceToPool();
    ReleaseAll();
}

void CFireSpotLightPool::ReleaseAll() {
    for (uint32_t i = 0; i < PoolCount(); ++i) {
        CEntity* taken = TakeAny();
        if (!taken) break;
        if (CLightEntity* light = AsSpotLight(taken))
            SwitchOffAndReturn(*this, light);
        else
            ReleaseEntity(taken);
    }
}

// ---- A group ----

void CFireSpotGroup::SetCapacity(uint32_t n) {
    for (int32_t s = 0; s < 2; ++s) {
        spots[s].reserve(n);
        sources[s].reserve(n);
    }
    sourceCapacity = n;
    spotLimit = n;
    // A phase per spot shifts its path in time, so spots over one fire do not move together.
    phases.resize(n);
    for (float& p : phases)
        p = float(std::rand()) * (1.0f / 32767.0f) * 2.0f * kSpotPi - kSpotPi;
    lit_.reserve(64);
}

void CFireSpotGroup::Init(int32_t sideOffset, CFireSpotLightPool* pool, CFireOmniLightPool* source,
                          float minHeight, uint32_t limit) {
    // Only the wish is recorded here; the next Update returns the old spots and gathers from this
    // pool. The pool may not be null, since its settings are read at once.
    wanted = pool;
    AddSource(sideOffset, source);
    aimAtCamera = pool->followHero <= 0 ? 1 : 0;
    speed = pool->speed;
    offset = pool->offset;
    height = std::max(pool->height, minHeight);
    spotLimit = limit;
}

void CFireSpotGroup::AddSource(int32_t sideOffset, CFireOmniLightPool* source) {
    // The & 1 wraps onto the two sides: side 1 with offset 1 writes to side 0. A source already
    // listed is ignored, so its fires are not counted twice, and one that meets a full list is
    // dropped.
    std::vector<CFireOmniLightPool*>& list = sources[(side + sideOffset) & 1];
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == source) return;
    if (list.size() < sourceCapacity) list.push_back(source);
}

void CFireSpotGroup::Swap() {
    // The spots gathered on the side read so far stay with the group on the other side.
    const int32_t r = ReadSide();
    if (spots[r].size() != spots[1 - r].size()) spots[1 - r] = spots[r];
    side = 1 - side;
}

void CFireSpotGroup::Clear() {
    for (int32_t s = 0; s < 2; ++s) {
        spots[s].clear();
        sources[s].clear();
    }
}

// Takes the head afresh each time, so the loop ends only if ReleaseEntity removes the entity from
// inUse. Must run while current still names the pool the spots came from.
void CFireSpotGroup::ReleaseSpots() {
    if (current)
        while (current->inUse.head) {
            CEntity* first = static_cast<CEntity*>(current->inUse.head->object);
            if (CLightEntity* light = AsSpotLight(first))
                SwitchOffAndReturn(*current, light);
            else
                current->ReleaseEntity(first);
        }
    spots[ReadSide()].clear();
}

void CFireSpotGroup::GatherSpots() {
    if (!current) return;
    std::vector<CLightEntity*>& list = spots[ReadSide()];
    const uint32_t all = current->PoolCount();
    for (uint32_t n = all > list.size() ? all - uint32_t(list.size()) : 0u; n > 0; --n) {
        CEntity* taken = current->TakeAny();
        if (!taken) break;
        // params is tested below because AimSpot writes through it on a listed spot without
        // checking.
        CLightEntity* light = AsSpotLight(taken);
        // Only spots made for the fire (light flag bit 1) follow it.
        if (light && light->type == CLightEntity::kSpot && (light->lightProps & 2u) && light->params)
            list.push_back(light);
        else
            current->ReleaseEntity(taken);
    }
}

// The filter must match the loop that fills lit_ in Update, since shares are worked out from this
// count and dealt over that list.
uint32_t CFireSpotGroup::CountLitLights() const {
    uint32_t n = 0;
    for (const CFireOmniLightPool* source : sources[ReadSide()])
        for (const PooledListNode* node = source ? source->inUse.head : nullptr; node; node = node->next)
            if (const CLightEntity* light = AsSpotLight(node->object))
                if (light->on) ++n;
    return n;
}

void CFireSpotGroup::FadeSpots() {
    for (CLightEntity* spot : spots[ReadSide()]) {
        if (!spot->params) continue;
        // From an intensity of 1.0, eleven fades by 0.75 leave about 0.042, so the twelfth call
        // switches the spot off.
        if (spot->params->intensity <= 0.05f) {
            if (spot->on) spot->SwitchOff();
        } else {
            spot->SetIntensity(spot->params->intensity * 0.75f);
        }
    }
}

void CFireSpotGroup::SortByPower(std::vector<const CLightEntity*>& lights) {
    std::stable_sort(lights.begin(), lights.end(), [](const CLightEntity* a, const CLightEntity* b) {
        // Powers compare in whole steps: 3.9 and 3.1 tie and keep their source order, so a small
        // flicker does not pass a spot from one fire to another.
        return std::floor(a->firePower) > std::floor(b->firePower);
    });
}

// Each cosine and sine product lies between -1 and 1, so an offset of 0.5 lets the spot stray at
// most 0.5 in x and in z. An index beyond phases uses phase 0.
Vec4 CFireSpotGroup::OrbitPosition(uint32_t k, const Vec4& around) const {
    const float phase = k < phases.size() ? phases[k] : 0.0f;
    const float a = (phase + GameAbsoluteTime()) * speed;
    return {around.x + std::cos(1.24f * a) * std::sin(3.12f * a) * offset, around.y + height,
            around.z + std::cos(0.81f * a) * std::sin(2.97f * a) * offset, around.w};
}

void CFireSpotGroup::AimSpot(const CFireNodeList& brushes, uint32_t k, const CLightEntity& light,
                             uint32_t share) {
    std::vector<CLightEntity*>& list = spots[ReadSide()];
    if (k >= list.size() || !light.params) return;
    const Vec4 p = OrbitPosition(k, light.worldMatrix.r[3]);

    // The nearest burning grid's brush.
    const CFireBrushState* mesh = nullptr;
    float best = FLT_MAX;
    for (int32_t i = 0; i < brushes.Count(); ++i) {
        const CFireBrushState* brush = brushes.Items()[i];
        if (brush->kind != 4) continue;
        const CFireBrushState::Buffer& b = brush->ReadBuffer();
        if (!(b.powerSum > 0.0f)) continue;
        const Vec4 d = Vec4Sub(p, b.matrix.r[3]);
        const float dd = Vec4Dot(d, d);
        if (dd < best) best = dd, mesh = brush;
    }
    const CFireLightHooks& hooks = g_FireHeartManager.hooks;
    Vec4 target = {0, 0, 0, 1};
    // If the hero hook is absent or returns false, the camera is used instead; with neither hook
    // the target stays at the origin.
    const bool hero = !aimAtCamera && hooks.heroPosition && hooks.heroPosition(target);
    if (!hero && hooks.camera) hooks.camera(target);
    target.w = 1.0f;
    // The reach is compared with the squared distance, as the grids were tuned for.
    if (mesh && light.params->distanceCutOff + height > best) {
        // On a burning grid the spot aims along its surface: the target projected onto the grid's plane.
        const Mat44& w = mesh->ReadBuffer().matrix;
        const Vec4 n = w.r[1];
        // Signed distance from the plane for a unit normal: with the grid at y 2, normal +Y and
        // the target at y 5 it is 3, and the subtraction brings the target to y 2.
        const float plane = Vec4DotXYZ(target, n) - Vec4DotXYZ(n, w.r[3]);
        target = {target.x - n.x * plane, target.y - n.y * plane, target.z - n.z * plane, 1.0f};
    }
    Vec4 d = Vec4Sub(target, p);
    const float bob = std::sin(speed * GameAbsoluteTime());
    d.y -= offset * bob * bob;
    d = NormalisedXYZW(d);

    CLightEntity& spot = *list[k];
    // A fire of intensity 0.9 shared by three spots gives each 0.3, so the total stays the same.
    spot.SetIntensity(light.params->intensity / float(share ? share : 1u));
    for (int32_t c = 0; c < 4; ++c) {
        spot.params->ambient[c] = light.params->ambient[c];
        spot.params->diffuse[c] = light.params->diffuse[c];
        spot.params->specular[c] = light.params->specular[c];
    }
    spot.SetDistanceDropOff(light.params->distanceDropOff * 4.0f);
    spot.SetDistanceCutOff(light.params->distanceCutOff * 4.0f);
    spot.SetAngularDropOff(1.0f);
    spot.SetAngularCutOff(1.0f);
    spot.SetMatrix(BuildFrameFromAxesRobust({0, 1, 0, 0}, d, {p.x, p.y, p.z, 1.0f}, true), false);
    if (!spot.on) spot.SwitchOn();
}

void CFireSpotGroup::Update(const CFireNodeList& brushes) {
    ZORVA_ASSERT_MAIN_THREAD();
    const int32_t r = ReadSide();
    // ReleaseSpots returns lights through current, so it must run before the assignment;
    // GatherSpots takes from current, so it must run after.
    if (current != wanted) {
        ReleaseSpots();
        current = wanted;
        GatherSpots();
    }
    const uint32_t lit = CountLitLights();
    const uint32_t count = std::min<uint32_t>(spotLimit, uint32_t(spots[r].size()));
    // This return also keeps the division by lit further down from dividing by zero.
    if (lit == 0) {
        FadeSpots();
        return;
    }
    lit_.clear();
    for (const CFireOmniLightPool* source : sources[r])
        for (const PooledListNode* node = source ? source->inUse.head : nullptr; node; node = node->next)
            if (const CLightEntity* light = AsSpotLight(node->object))
                if (light->on) lit_.push_back(light);
    if (count < lit) {
        // Fewer spots than fires: the strongest fires get one each.
        SortByPower(lit_);
        for (uint32_t i = 0; i < count; ++i)
            AimSpot(brushes, i, *lit_[i], 1);
        return;
    }
    // As many spots for each fire; those left over go one each to the first fires, which share them.
    const uint32_t n = count / lit;
    // With 8 spots and 3 fires, n is 2 and extra is 2, so the shares are 3, 3 and 2, which add up
    // to count.
    const uint32_t extra = count - n * lit;
    uint32_t next = 0;
    for (uint32_t i = 0; i < lit_.size(); ++i) {
        const uint32_t share = n + (i < extra ? 1u : 0u);
        for (uint32_t j = 0; j < share && next < count; ++j)
            AimSpot(brushes, next++, *lit_[i], share);
    }
}
