/*
 * Drives a lamp's light from its battery and reports the lit beam to the AI. Each frame Manage
 * runs UpdateEnergy, which flickers or recharges, and then UpdateBeam, which casts a ray and posts
 * stimuli along it. Object events and the held behaviour's toggle meet in SwitchOn and SwitchOff,
 * which keep the battery's draining flag in step with the light. Ray, stimulus and battery cheat
 * go through one CLampWorld shared by all lamps, so replacing it affects every one of them.
 */
#include "game/inventory/tools/lamp_object.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"

CEntityClassDesc CLampObject::s_ClassDesc = EntityClassDescOf<CLampObject>(
    MakeClassCode("ALMP"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

// ---- The world the lamp works in ------------------------------------------------------------------------

namespace {

constexpr uint32_t kBeamLayer = 7;

bool (*s_infiniteBatteries)() = nullptr;
CLampWorld s_gameLampWorld;
// Never null: it starts at the game's own world and SetLampWorld turns null back into that, so
// LampWorld can dereference it untested. The pointer owns nothing; an installed world must outlive
// its use here.
CLampWorld* s_lampWorld = &s_gameLampWorld;

// The beam's width profile along its length.
float BeamWidth(float t) {
    // Linear between the ends and flat outside them: t = 0.5 gives 0.25 + 1.375 = 1.625.
    if (t <= 0.0f) return 0.25f;
    if (t >= 1.0f) return 3.0f;
    return 0.25f + 2.75f * t;
}

const CCurve* FindCurveInChain(CResourceBank* bank, uint64_t id) {
    if (!id) return nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    // The cast gives null for a resource of another type, so a wrong id ends like a missing one:
    // the lamp has no flicker curve.
    return dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, id));
}

}  // namespace

bool CLampWorld::CastBeam(const Vec4& from, const Vec4& forward, float length, const CEntity* holder,
                          float& fraction) {
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = {forward.x, forward.y, forward.z, 0.0f};
    ray.length = length;
    ray.layer = kBeamLayer;
    CPhysicsExceptFilter filter;
    filter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter;
    // Without this exception the beam could end at once on whoever carries the lamp.
    filter.except = holder;
    CQueryResult result;
    // On a miss fraction keeps the caller's value.
    if (!ray.Cast(&result, &filter)) return false;
    fraction = result.value;
    return true;
}

bool CLampWorld::PostStimulus(const AiStimulusRecord& record) {
    return g_AiManager.PostStimulus(record);
}

void CLampWorld::RequestSmoke(const Vec4&, const CEntity*) {
    // Stand-in: the effect service spawns no smoke of its own yet, so the request ends here
    // (CDecalManager::RequestSmoke).
}

bool CLampWorld::InfiniteBatteries() const {
    return s_infiniteBatteries && s_infiniteBatteries();
}

void SetLampWorld(CLampWorld* world) {
    s_lampWorld = world ? world : &s_gameLampWorld;
}

CLampWorld& LampWorld() {
    return *s_lampWorld;
}

void SetInfiniteBatteriesSource(bool (*source)()) {
    s_infiniteBatteries = source;
}

// Spaces the centres and sizes the radii by the same width profile. The widths for k = 1 to 8 add
// up to 14.375, so sum is always 28.75 and the division holds even for reach 0, which puts all
// centres at the start with radius 0. For reach 20 the first centre lies about 0.59 along with
// radius 0.59, the last about 18.09 along with radius 3.
CBeamChain ComputeBeamChain(const Vec4& from, const Vec4& forward, float reach) {
    CBeamChain chain;
    float sum = 0.0f;
    for (int32_t k = 1; k <= CBeamChain::kSlots; ++k)
        sum += 2.0f * BeamWidth(float(k) / 8.0f);
    const float scale = reach / sum;
    const float baseRadius = reach * 0.05f;
    Vec4 p = {from.x, from.y, from.z, 1.0f};
    for (int32_t k = 1; k <= CBeamChain::kSlots; ++k) {
        // Each step is the two neighbouring widths times reach / 28.75, while their radii add up
        // to the same widths times reach / 20. The step is therefore about 0.7 of the radii's sum,
        // and neighbours overlap at any positive reach. Changing the profile or the 0.05 can open
        // gaps.
        const float step = (BeamWidth(float(k - 1) / 8.0f) + BeamWidth(float(k) / 8.0f)) * scale;
        p = {p.x + forward.x * step, p.y + forward.y * step, p.z + forward.z * step, 1.0f};
        chain.centres[k - 1] = p;
        chain.radii[k - 1] = BeamWidth(float(k) / 8.0f) * baseRadius;
    }
    return chain;
}

// ---- The lamp -------------------------------------------------------------------------------------------

CLampObject::CLampObject() {
    // A timer that starts at the full duration is already past the 0.33 share UpdateBeam waits
    // for, so the first lit frame posts without delay.
    for (CBeamStimulusSlot& slot : beamStimuli)
        slot.timer = slot.stimulus.duration;
}

void CLampObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    light.Read(node);
    energyConsumingSpeed = XmbReadFloat(node, "EnergyConsumingSpeed", 0.0f);
    flickerStartTime = XmbReadFloat(node, "FlickeringLightStartTime", 5.0f);
    flickerCurveId = ReadPropertyU64(node, "FlickeringLightIntensityCurve");
    canSelfRecharge = ReadPropertyBool(node, "CanSelfRecharge", 1) != 0;
    selfRechargingTime = XmbReadFloat(node, "SelfRechargingTime", 10.0f);
    // Emptied first, so loading again replaces the steps instead of adding to them. With no list
    // in the data the lamp never recharges.
    rechargeSteps.clear();
    if (node.FindChild("SelfRechargingAmmounts") >= 0) {
        const oxXMBNode steps = node.GetChildByName("SelfRechargingAmmounts");
        for (int32_t i = 0; i < steps.GetArraySize(); ++i)
            rechargeSteps.push_back({XmbReadFloat(steps.GetArrayItem(i), "Time", 10.0f)});
    }
}

void CLampObject::ClearRuntime() {
    light.Clear();
    rechargeSteps.clear();
    CInventoryObject::ClearRuntime();
}

void CLampObject::Init() {
    CInventoryObject::Init();
    light.Resolve(bank, "Lamp", name);
    light.ApplyStartState();
    flickerCurve = FindCurveInChain(bank, flickerCurveId);
    ResetEnergyState();
    if (IScriptLight* script = Light()) {
        const ScriptLightParams* params = script->LightParams();
        // Taken before any flicker can overwrite the light's intensity; it is the value that a new
        // battery or a recharge restores. A light without parameters counts as 1.
        startIntensity = params ? params->intensity : 1.0f;
        for (CBeamStimulusSlot& slot : beamStimuli) {
            slot.stimulus = AiStimulusRecord();
            slot.stimulus.intensity = startIntensity * kStimulusIntensity;
            slot.stimulus.duration = kStimulusDuration;
            slot.stimulus.sightFlags = kStimulusKind;
            // ResetEnergyState set the timers from the previous duration, so they are set again
            // now that the stimulus has its own.
            slot.timer = slot.stimulus.duration;
        }
    }
}

void CLampObject::Term() {
    FixDisplay();  // its light leaves its lists before it is forgotten
    light.Forget();
    flickerCurve = nullptr;
    CInventoryObject::Term();
}

void CLampObject::Reset() {
    ResetEnergyState();
    CInventoryObject::Reset();
}

void CLampObject::RestoreContext(CChunkWriter& stream) {
    CInventoryObject::RestoreContext(stream);
    // The energy is read after the base has restored the object, so the log shows the loaded
    // value.
    if (const CBatteryContent* battery = Battery())
        ObjectLog().Message("Lamp %s: %.1f units of energy\n", name, double(battery->energy));
}

IScriptLight* CLampObject::Light() const {
    return light.Script();
}

CBatteryContent* CLampObject::Battery() const {
    CObjectContent* content = contents ? contents->FindByType(ECONTENT_TYPE_Battery) : nullptr;
    // The static cast rests on the type asked for in FindByType. The battery is looked up anew at
    // each call, so a change of contents needs no update here.
    return static_cast<CBatteryContent*>(content);
}

void CLampObject::ResetEnergyState() {
    light.ApplyStartState();
    // Manage applies the start state once more in the next frame and clears this flag.
    startStatePending = true;
    recharging = false;
    rechargeIndex = 0;
    rechargeProgress = 0.0f;
    for (CBeamStimulusSlot& slot : beamStimuli)
        slot.timer = slot.stimulus.duration;
}

void CLampObject::SetIntensity(float intensity) {
    IScriptLight* script = Light();
    ScriptLightParams* params = script ? script->LightParams() : nullptr;
    if (!params) return;
    params->intensity = intensity;
    script->LightDirtyByte() = 1;
    // With the light off, the new intensity is stored and marked dirty but not refreshed.
    if (script->LightEnabledByte()) script->RefreshLight();
}

bool CLampObject::IsLightOn() const {
    IScriptLight* script = Light();
    return script && script->LightEnabledByte() != 0;
}

void CLampObject::SwitchOn() {
    CBatteryContent* battery = Battery();
    if (!battery) return;
    // The cheat skips the energy test alone: a lamp with no battery, or one that is recharging,
    // still stays dark. The negated comparison also refuses an energy that is not a number.
    if (!LampWorld().InfiniteBatteries() && (battery->IsEmpty() || !(battery->energy > 0.0f))) return;
    if (recharging) return;
    battery->draining = 1;
    battery->drainRate = energyConsumingSpeed;
    light.Switch(true);
}

void CLampObject::SwitchOff() {
    CBatteryContent* battery = Battery();
    if (!battery) return;
    battery->draining = 0;
    light.Switch(false);
}

void CLampObject::Toggle() {
    if (IsLightOn())
        SwitchOff();
    else
        SwitchOn();
}

void CLampObject::Manage() {
    CInventoryObject::Manage();
    if (startStatePending) {
        startStatePending = false;
        light.ApplyStartState();
    }
    const float dt = GameFrameTime();
    UpdateEnergy(dt);
    UpdateBeam(dt);
}

// Draining and recharging exclude each other here: a draining battery gets the flicker step and
// returns. Otherwise the current recharge step raises the energy evenly, so that it takes
// selfRechargingTime whatever its amount. With amount 40 and time 10 the gain is 4 units a second,
// and the step ends after about 10 seconds.
void CLampObject::UpdateEnergy(float dt) {
    CBatteryContent* battery = Battery();
    if (!battery) return;
    if (battery->draining) {
        UpdateFlicker();
        return;
    }
    if (!recharging || rechargeIndex < 0 || rechargeIndex >= int32_t(rechargeSteps.size())) return;
    // Despite the field's name this is an amount of energy, compared with the battery's energy
    // below.
    const float amount = rechargeSteps[size_t(rechargeIndex)].time;
    // A zero recharge time would make the step infinite: it completes at once.
    rechargeProgress += selfRechargingTime > 0.0f ? amount / selfRechargingTime * dt : amount + 1.0f;
    if (rechargeProgress <= amount) {
        // Energy is overwritten with the progress, not added to, so whatever was left in the
        // battery does not count. The battery's maximum caps it.
        battery->energy = std::min(rechargeProgress, battery->MaxEnergy);
        return;
    }
    battery->energy = std::min(amount, battery->MaxEnergy);
    // Each completed recharge uses up one entry, so three entries allow three recharges until a
    // new battery or a reset returns the index to 0. The light stays off afterwards; something has
    // to call SwitchOn again.
    ++rechargeIndex;
    recharging = false;
    rechargeProgress = 0.0f;
}

void CLampObject::UpdateFlicker() {
    CBatteryContent* battery = Battery();
    if (!Light() || !flickerCurve || !(flickerStartTime > 0.001f) || !battery ||
        !(energyConsumingSpeed > 0.0f))
        return;
    // Seconds of light left. With 6 units at 2 a second, 3 seconds remain; for a start time of 5
    // the curve is read at 1 - 3/5 = 0.4, and it nears 1 as the battery runs down. The tests above
    // keep both divisors positive.
    const float remaining = battery->energy / energyConsumingSpeed;
    if (!(remaining > 0.0f && remaining < flickerStartTime)) return;
    const float x = 1.0f - remaining / flickerStartTime;
    SetIntensity(std::max(0.0f, flickerCurve->EvaluateAt(x)));
}

void CLampObject::UpdateBeam(float dt) {
    if (!IsLightOn()) return;
    // IsLightOn must come first, as light.entity is used here without a test. The direction comes
    // from the light's matrix but the starting point from the lamp's own.
    const Mat44& lightMatrix = light.entity->worldMatrix;
    const Vec4 forward = {lightMatrix.r[2].x, lightMatrix.r[2].y, lightMatrix.r[2].z, 0.0f};
    const Vec4 from = worldMatrix.r[3];
    CEntity* holder = LinkedObject();
    float fraction = 1.0f;
    // A hit at fraction 0.25 shortens the reach to 5. The clamp stops a negative fraction from
    // turning the chain backwards.
    const float reach = LampWorld().CastBeam(from, forward, kBeamLength, holder, fraction)
                            ? std::max(0.0f, fraction) * kBeamLength
                            : kBeamLength;
    const CBeamChain chain = ComputeBeamChain(from, forward, reach);
    for (int32_t k = 0; k < CBeamChain::kSlots; ++k) {
        CBeamStimulusSlot& slot = beamStimuli[k];
        slot.stimulus.position = chain.centres[k];
        slot.stimulus.direction = forward;
        slot.stimulus.radius = chain.radii[k];
        slot.stimulus.source = holder;
        slot.stimulus.side = -1;
        slot.timer += dt;
        // With a duration of 0.25 a slot is posted again after 0.0825 seconds, the fifth frame at
        // 60 a second, well before the previous post has run out. The timers advance only while
        // the lamp is lit.
        if (slot.timer >= slot.stimulus.duration * 0.33f) {
            slot.timer = 0.0f;
            LampWorld().PostStimulus(slot.stimulus);
        }
    }
}

int32_t CLampObject::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    switch (message.code) {
        // Codes 0 and 7 bring back the light as codes 1 and 6 last found it. SwitchOn may still
        // refuse, for example with an empty battery.
        case 0:
        case 7:
            if (rememberedOn)
                SwitchOn();
            else
                SwitchOff();
            break;
        case 1:
        case 6:
            rememberedOn = IsLightOn();
            SwitchOff();
            break;
        // Unlike codes 1 and 6 this leaves rememberedOn alone, so a later code 0 or 7 goes by the
        // older value.
        case 5:
            SwitchOff();
            break;
        case kContentEventBatteryInserted:
            // Inserting a battery does not light the lamp by itself; it makes the next code 0 or 7
            // do so. It also ends a running recharge and makes all steps available again.
            rememberedOn = true;
            SetIntensity(startIntensity);
            recharging = false;
            rechargeIndex = 0;
            rechargeProgress = 0.0f;
            break;
        case kContentEventBatteryExhausted:
            SwitchOff();
            if (canSelfRecharge && rechargeIndex >= 0 && rechargeIndex < int32_t(rechargeSteps.size())) {
                recharging = true;
                rechargeProgress = 0.0f;
                // Flicker may have left the light dim, so the full intensity is put back for the
                // next time it is switched on.
                SetIntensity(startIntensity);
            }
            break;
        default:
            break;
    }
    return CInventoryObject::HandleObjectEvent(sender, message);
}

// ---- Held ---------------------------------------------------------------------------------------------

namespace {
constexpr CActorBehaviorStateRecord kLampTakenState[1] = {{{0, 0}, -1}};
}  // namespace

CBehaviorClassDesc CLampTakeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("LTKN"),
    .defaultStartState = 0,
    .parent = &CObjectTakenBehavior::s_ClassDesc,
    .entityClass = &CLampObject::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CLampTakeBehavior),
    .factory = &ConstructIn<CBehavior, CLampTakeBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kLampTakenState,
};

int32_t CLampTakeBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    if (message.actionId == 2)
        if (auto* lamp = dynamic_cast<CLampObject*>(owner)) {
            lamp->Toggle();
            // The state is read back after the toggle because SwitchOn can refuse.
            ObjectLog().Message("Lamp %s: toggled %s\n", lamp->name, lamp->IsLightOn() ? "on" : "off");
        }
    return CObjectTakenBehavior::OnMsgAHPA(sender, message);
}

void RegisterLampObjectClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLampObject::s_ClassDesc);
    RegisterBehaviorClass(CLampTakeBehavior::s_ClassDesc);
}
