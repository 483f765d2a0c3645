/*
 * Lends pooled lights as short flashes and fades them by age. RequestLight takes a light, notes
 * its starting intensity in a record and places it; Manage then ages the records through
 * UpdateLights, which returns each light once it is past LifeTime. The records are the list of
 * what is lent, so a light must enter and leave that list together with its loan.
 */
#include "game/effects/arcs/arc_light_pool.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/effects/arcs/arc_curve.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kPooledClassKind = 0x400;

}  // namespace

// With times 0.1, 0.4 and 0.5, an age of 0.2 gives 1. If bornTime lies after deathTime, ages
// between them get both ramps multiplied.
float ArcLightFade(float age, float bornTime, float deathTime, float lifeTime) {
    float factor = 1.0f;
    if (age <= bornTime) factor = ArcRatio(age, 0.0f, bornTime);
    if (age >= deathTime) factor *= 1.0f - ArcRatio(age, deathTime, lifeTime);
    return factor;
}

CEntityClassDesc CArcLightPoolEntity::s_ClassDesc = EntityClassDescOf<CArcLightPoolEntity>(
    MakeClassCode("ELLP"), &g_EntityPoolManager, kPooledClassKind, &CEntity::s_ClassDesc);

void RegisterArcLightPoolClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CArcLightPoolEntity::s_ClassDesc);
}

CArcLightPoolEntity::~CArcLightPoolEntity() = default;

void CArcLightPoolEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CPoolEntity::Load(owner, node);
    LifeTime = XmbReadFloat(node, "LifeTime", 0.5f);
    BornTime = XmbReadFloat(node, "BornTime", 0.1f);
    DeathTime = XmbReadFloat(node, "DeathTime", 0.4f);
}

void CArcLightPoolEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CPoolEntity::Init();
    // With this room taken up front, lending up to PoolCount lights does not make the list
    // allocate.
    records.reserve(PoolCount());
}

void CArcLightPoolEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Term();
    records.clear();
}

void CArcLightPoolEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CPoolEntity::Manage();
    const float dt = GameFrameTime();
    UpdateLights(dt);
    if (records.empty()) {
        // A timer at 0 makes the next loan report at once; after that a report comes about once a
        // second.
        reportTimer_ = 0.0f;
        return;
    }
    reportTimer_ -= dt;
    if (reportTimer_ <= 0.0f) {
        reportTimer_ = 1.0f;
        ObjectLog().Message("Light pool %s: %u of %u lights lent\n", name, LightsLent(), PoolCount());
    }
}

bool CArcLightPoolEntity::RequestLight(const Vec4& point) {
    CEntity* taken = TakeAny();
    if (!taken) return false;
    auto* light = dynamic_cast<CLightEntity*>(taken);
    if (!light) {
        // Not a light: back to the pool, no flash.
        ReleaseEntity(taken);
        return false;
    }
    // The intensity is noted before any fading, and is 0 for a light without parameters.
    records.push_back({this, 0.0f, light, light->params ? light->params->intensity : 0.0f});
    Mat44 matrix = light->worldMatrix;
    matrix.r[3] = {point.x, point.y, point.z, 1.0f};
    light->SetMatrix(matrix, false);
    if (!light->on) light->SwitchOn();
    return true;
}

void CArcLightPoolEntity::UpdateLights(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Running backwards lets erase close the gap without skipping a record.
    for (size_t i = records.size(); i-- > 0;) {
        CArcLightRecord& record = records[i];
        CLightEntity& light = *record.light;
        record.age += dt;
        const float factor = ArcLightFade(record.age, BornTime, DeathTime, LifeTime);
        if (light.params) {
            // Scaling the noted intensity, not the current one, keeps the fade from compounding
            // frame by frame.
            light.params->intensity = std::max(0.0f, record.baseIntensity * factor);
            light.dirty = 1;
            if ((light.lightProps & 8) && light.on) light.PropagateToChildren();
            if (light.params->intensity <= 0.0f && light.on) light.SwitchOff();
        }
        if (record.age > LifeTime) {
            // The parameters go back before the light does, so the next loan does not note the
            // faded intensity as its base.
            light.RestoreDataParams();
            light.lightProps |= kReturnedFlag;
            light.dirty = 0;
            ReleaseEntity(&light);
            records.erase(records.begin() + long(i));
        }
    }
}
