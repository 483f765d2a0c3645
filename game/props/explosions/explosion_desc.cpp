/*
 * Reads an explosion's settings from its resource node, binds them to live objects and answers
 * impulse ramp lookups. Load stores plain values and ids, and Resolve later turns the ids into
 * pointers and puts custom ramps in order. Unbind drops those pointers but keeps the ids, so
 * Resolve can run again, while Clear ends the descriptor's use. The descriptor and its parts are
 * placed in the bank's arena, so nothing here is deleted.
 */
#include "game/props/explosions/explosion_desc.h"

#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/world/scene/position.h"

namespace {

// Gives null when the arena has no room, so callers must test the result.
template <class T>
T* NewInBank(CResourceBank* bank) {
    void* memory = ArenaAllocAligned(bank, sizeof(T), alignof(T));
    return memory ? new (memory) T() : nullptr;
}

// The typed node's kind: the first child of its "if" child, the fallback without one.
int32_t ReadKind(const oxXMBNode& typed, int32_t fallback) {
    if (typed.FindChild("if") < 0) return fallback;
    return static_cast<int32_t>(XmbReadFirstIntDefault(typed.GetChildByName("if"), uint32_t(fallback)));
}

// A null entity, or one that is not a light, gives null here, which is why the methods below need
// no check of their own on the entity.
IScriptLight* LightOf(CEntity* entity) {
    return dynamic_cast<IScriptLight*>(entity);
}

}  // namespace

// ---- Ramps

void CImpulseRamp::Read(CResourceBank* bank, const oxXMBNode& node) {
    Forget();
    if (!node.IsArray() || node.GetArraySize() <= 0) return;
    const int32_t n = node.GetArraySize();
    rows = static_cast<Row*>(ArenaAllocAligned(bank, sizeof(Row) * size_t(n), alignof(Row)));
    if (!rows) return;
    // The count is set only once the rows exist, so a failed allocation never leaves a count that
    // points at missing memory.
    capacity = count = n;
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode item = node.GetArrayItem(i);
        rows[i] = {XmbReadFloat(item, "Mass", 0.0f), XmbReadFloat(item, "Velocity", 0.0f)};
    }
}

// Insertion sort by ascending mass. The strict comparison keeps rows of equal mass in their file
// order, which decides the value EvaluateMassRamp returns at that mass.
void CImpulseRamp::Sort() {
    for (int32_t i = 1; i < count; ++i) {
        const Row row = rows[i];
        int32_t j = i;
        for (; j > 0 && rows[j - 1].mass > row.mass; --j)
            rows[j] = rows[j - 1];
        rows[j] = row;
    }
}

float CImpulseRamp::Evaluate(float mass) const {
    if (count <= 0 || !rows) return 0.0f;
    // The stride of 2 steps over mass and velocity as interleaved floats, so Row must stay exactly
    // those two floats.
    return EvaluateMassRamp(&rows[0].mass, &rows[0].velocity, count, 2, mass);
}

// Piecewise linear lookup that holds the end values outside the table; masses must ascend, and
// stride counts floats, not bytes. For example, mass 55 between rows (10, 60) and (100, 9.5) gives
// 60 + 45 * (9.5 - 60) / 90 = 34.75. When several rows share the mass asked for, the first of them
// wins.
float EvaluateMassRamp(const float* masses, const float* values, int32_t count, int32_t stride, float mass) {
    if (count <= 0) return 0.0f;
    int32_t i = 0;
    while (i < count && masses[i * stride] < mass)
        ++i;
    if (i == 0) return values[0];
    if (i == count) return values[(count - 1) * stride];
    const float ma = masses[(i - 1) * stride], mb = masses[i * stride];
    const float va = values[(i - 1) * stride], vb = values[i * stride];
    if (mass <= ma) return va;
    if (mass >= mb) return vb;
    if (va == vb || ma == mb) return vb;
    return va + (mass - ma) * (vb - va) / (mb - ma);
}

// ---- Light reference

void CLightRef::Read(const oxXMBNode& node) {
    flags =
        node.FindChild("LightFlags") >= 0 ? XmbReadFirstIntDefault(node.GetChildByName("LightFlags"), 0) : 0;
    lightId = ReadPropertyU64(node, "Light");
    entity = nullptr;
}

// Bit 0 of the flags picks the state the light is put in on binding. True means only that the
// entity was found: if it is not a light, the switch calls do nothing and Intensity gives 0.
bool CLightRef::Apply(CResourceBank* bank) {
    entity = lightId ? BehaviorWorld().FindEntity(bank, lightId) : nullptr;
    if (!entity) return false;
    if (flags & 1u)
        SwitchOn();
    else
        SwitchOff();
    return true;
}

void CLightRef::SwitchOn() {
    if (IScriptLight* l = LightOf(entity)) l->SwitchLightOn();
}

void CLightRef::SwitchOff() {
    if (IScriptLight* l = LightOf(entity)) l->SwitchLightOff();
}

void CLightRef::SetIntensity(float value) {
    IScriptLight* l = LightOf(entity);
    ScriptLightParams* params = l ? l->LightParams() : nullptr;
    if (!params) return;
    params->intensity = value < 0.0f ? 0.0f : value;
    // The dirty byte is set after the new intensity is stored and before the refresh is requested.
    l->LightDirtyByte() = 1;
    l->RefreshLight();
}

float CLightRef::Intensity() const {
    IScriptLight* l = LightOf(entity);
    const ScriptLightParams* params = l ? l->LightParams() : nullptr;
    return params ? params->intensity : 0.0f;
}

// ---- Descriptor

const float CExplosionDesc::kBuiltInRamps[3][6][3] = {
    {{0, 120, 2.5f}, {1, 110, 2.0f}, {10, 60, 1.6f}, {100, 9.5f, 0.9f}, {1000, 3.0f, 0.3f}, {10000, 0, 0}},
    {{0, 120, 4.0f}, {1, 110, 3.5f}, {10, 75, 3.3f}, {100, 40, 2.8f}, {1000, 35, 2.3f}, {10000, 0, 0}},
    {{0, 120, 5.5f}, {1, 120, 5.5f}, {10, 90, 5.0f}, {100, 75, 4.7f}, {1000, 70, 4.4f}, {10000, 0, 0}},
};

CExplosionDesc* CExplosionDesc::Create(CResourceBank* bank) {
    return NewInBank<CExplosionDesc>(bank);
}

// Without "DynDesc", or with a kind outside the known range, speed and lengths stay 0, so MaxDist
// is 0 too. A blow stores its single length in pressionLength and leaves depressionLength at 0.
void CExplosionDesc::ReadWave(const oxXMBNode& node) {
    waveKind = kWaveNone;
    waveSpeed = maxDist = pressionLength = depressionLength = 0.0f;
    if (node.FindChild("DynDesc") < 0) return;
    const oxXMBNode dyn = node.GetChildByName("DynDesc");
    waveKind = ReadKind(dyn, kWaveNone);
    // This is a range test, so the wave kinds must stay contiguous from kWaveBlow to
    // kWaveDepressionFirst.
    if (waveKind < kWaveBlow || waveKind > kWaveDepressionFirst) return;
    const oxXMBNode then = dyn.GetChildByName("then");
    waveSpeed = XmbReadFloat(then, "WaveSpeed", 60.0f);
    maxDist = XmbReadFloat(then, "MaxDist", 10.0f);
    if (waveKind == kWaveBlow) {
        pressionLength = XmbReadFloat(then, "BlowLength", 2.0f);
    } else {
        pressionLength = XmbReadFloat(then, "PressionLength", 2.0f);
        depressionLength = XmbReadFloat(then, "DepressionLength", 2.0f);
    }
}

void CExplosionDesc::ReadRamps(CResourceBank* bank, const oxXMBNode& node) {
    rampKind = kRampNone;
    pressionRamp.Forget();
    depressionRamp.Forget();
    if (node.FindChild("ImpulseRamps") < 0) return;
    const oxXMBNode ramps = node.GetChildByName("ImpulseRamps");
    rampKind = ReadKind(ramps, kRampNone);
    // The other kinds need no rows from the node: 0 to 2 select a built-in table, and any
    // remaining value evaluates to 0.
    if (rampKind != kRampCustom) return;
    const oxXMBNode then = ramps.GetChildByName("then");
    if (then.FindChild("PressionRamp") >= 0)
        pressionRamp.Read(bank, then.GetChildByName("PressionRamp").GetChildByName("Ramp"));
    if (then.FindChild("DepressionRamp") >= 0)
        depressionRamp.Read(bank, then.GetChildByName("DepressionRamp").GetChildByName("Ramp"));
}

// Only the first element of the list is used. The rule is published in position after it has been
// read, and position stays null when the list is absent or empty or the arena is full.
void CExplosionDesc::ReadExplosionPosition(CResourceBank* bank, const oxXMBNode& node) {
    position = nullptr;
    if (node.FindChild("OptionalExplosionPosition") < 0) return;
    const oxXMBNode list = node.GetChildByName("OptionalExplosionPosition");
    if (!list.IsArray() || list.GetArraySize() < 1) return;
    auto* rule = NewInBank<CPositionFromReference>(bank);
    if (!rule) return;
    rule->Read(bank, list.GetArrayItem(0));
    position = rule;
}

void CExplosionDesc::Load(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    flags = 0;
    if (node.FindChild("Flags") >= 0) {
        const oxXMBNode f = node.GetChildByName("Flags");
        // The flags may be stored as an array or as a single value; an array gives its first
        // element, and an empty one gives 0.
        flags = f.IsArray() ? (f.GetArraySize() > 0 ? f.GetArrayItem(0).GetUInt32() : 0u) : f.GetUInt32();
    }
    fxExplosionId = ReadPropertyU64(node, "FxExplosion");
    fxExplosion = nullptr;
    ReadWave(node);
    ReadRamps(bank, node);
    ReadExplosionPosition(bank, node);
    fireGeneration = ReadPropertyBool(node, "FireGeneration", 1);
    fireRadiusRatio = XmbReadFloat(node, "FireRadiusRatio", 0.75f);
    damageValue = XmbReadFloat(node, "DamageValue", 50.0f);
    fullEffectRatio = XmbReadFloat(node, "FullEffectRatio", 0.5f);
    minHitType = XmbReadInt(node, "MinHitType", 1);
    maxHitType = XmbReadInt(node, "MaxHitType", 6);
    // The reference is created even without a "Light" child, so after Load a null light means the
    // arena had no room.
    light = NewInBank<CLightRef>(bank);
    if (light && node.FindChild("Light") >= 0) light->Read(node.GetChildByName("Light"));
    lightLifeTime = XmbReadFloat(node, "LightLifeTime", 1.2f);
    lightFadeOutTime = XmbReadFloat(node, "LightFadeOutTime", 0.5f);
    // The fade cannot outlast the light: a lifetime of 0.3 with the default fade of 0.5 gives a
    // fade of 0.3.
    if (lightFadeOutTime > lightLifeTime) lightFadeOutTime = lightLifeTime;
    lightTimer = 0.0f;
    baseLightIntensity = 0.0f;
    bulletRadius = XmbReadFloat(node, "BulletRadius", 10.0f);
    minimumLuck = XmbReadFloat(node, "MinimumLuck", 0.25f);
    maxAmmo = XmbReadInt(node, "MaxAmmo", 40);
    fireBulletDamage = XmbReadFloat(node, "FireBulletDamage", 100.0f);
    impactForcePower = XmbReadFloat(node, "ImpactForcePower", 1024.0f);
    bulletVelocity = XmbReadFloat(node, "MFTFireBulletVelocity", 50000.0f);
    bulletMass = XmbReadFloat(node, "MFTBulletMass", 1.0f);
    bulletHitType = XmbReadInt(node, "HitType", 1);
    fxBulletExplosionId = ReadPropertyU64(node, "FxBulletExplosion");
    fxBulletExplosion = nullptr;
}

void CExplosionDesc::Clear() {
    if (rampKind == kRampCustom) {
        pressionRamp.Forget();
        depressionRamp.Forget();
    }
    // The arena owns the memory: the rule is only destroyed in place.
    if (position) position->~CPosition();
    // Nulling the pointer keeps a second Clear from destroying the rule twice.
    position = nullptr;
    light = nullptr;
}

void CExplosionDesc::Resolve(CResourceBank* group) {
    ZORVA_ASSERT_MAIN_THREAD();
    fxExplosion = fxExplosionId ? EntityWorld().FindFxResource(group, fxExplosionId) : nullptr;
    if (rampKind == kRampCustom) {
        // Rows are stored in file order, but the lookup stops at the first mass not below the one
        // asked for, so unsorted rows would give wrong values.
        if (pressionRamp.count > 0) pressionRamp.Sort();
        if (depressionRamp.count > 0) depressionRamp.Sort();
    }
    if (position) position->Resolve(group);
    // Apply must come first, because Intensity reads through the entity it binds. If the entity is
    // not found, baseLightIntensity keeps its earlier value, which is 0 after Load.
    if (light && light->Apply(group)) baseLightIntensity = light->Intensity();
    fxBulletExplosion =
        fxBulletExplosionId ? EntityWorld().FindFxResource(group, fxBulletExplosionId) : nullptr;
}

// The light is not switched off here; only the pointer to its entity is dropped.
void CExplosionDesc::Unbind() {
    fxExplosion = nullptr;
    fxBulletExplosion = nullptr;
    if (position) position->Unresolve();
    if (light) light->entity = nullptr;
}

// Each built-in row holds mass, pressure value and depression value, hence the stride of 3 and the
// choice of column 1 or 2. Kind 1 at mass 1000 gives 35 on the pressure side and 2.3 on the other;
// from mass 10000 up, every built-in table gives 0.
float CExplosionDesc::EvaluateImpulseRamp(float mass, bool pressureSide) const {
    if (rampKind >= 0 && rampKind <= 2) {
        const float(&table)[6][3] = kBuiltInRamps[rampKind];
        return EvaluateMassRamp(&table[0][0], &table[0][pressureSide ? 1 : 2], 6, 3, mass);
    }
    if (rampKind == kRampCustom) return (pressureSide ? pressionRamp : depressionRamp).Evaluate(mass);
    return 0.0f;
}
