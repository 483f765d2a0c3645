/*
 * Runs a light through a one-way burn: Crack sets lit, and Manage then calls Burn with the frame
 * time until burntOut is set. Burn is the hub: it posts the stimulus and smoke requests, then
 * either ends the burn, fades the light or hands over to BlendLightParams. lit and burntOut hold
 * the burn state, while LightsOn and LightsOff change only what is visible, so display events can
 * darken a burning stick without ending its burn. StartState, reached from Init and Reset, makes
 * the stick usable again.
 */
#include "game/inventory/tools/emergency_stick.h"

#include <algorithm>
#include <utility>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/inventory/objects/object_messages.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/objects/actors/actor_material_modifiers.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CEmergencyStickObject::s_ClassDesc = EntityClassDescOf<CEmergencyStickObject>(
    MakeClassCode("EMST"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

void CEmergencyStickObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    Duration = XmbReadFloat(node, "Duration", 0.0f);
    FadeoutTime = XmbReadFloat(node, "FadeoutTime", 1.0f);
    const oxXMBNode flags = node.GetChildByName("EmergencyStickFlags");
    EmergencyStickFlags = flags.GetArraySize() > 0 ? int32_t(flags.GetArrayItem(0).GetUInt32()) : 0;
    light.Read(node);
    // A second Load must give back the set made by the first; the pointer is nulled before the old
    // set is destroyed, and stays null when the node has no "MaterialModifier" entries.
    if (modifiers) ActorWorld().DestroyMaterialModifiers(std::exchange(modifiers, nullptr));
    if (const oxXMBNode list = node.GetChildByName("MaterialModifier"); list.GetArraySize() > 0)
        modifiers = ActorWorld().CreateMaterialModifiers(name, owner, list);
}

void CEmergencyStickObject::ClearRuntime() {
    light.Clear();
    if (modifiers) ActorWorld().DestroyMaterialModifiers(std::exchange(modifiers, nullptr));
    CInventoryObject::ClearRuntime();
}

void CEmergencyStickObject::StartState() {
    light.ApplyStartState();
    lightShown = (light.flags & 1u) != 0;
    if (lit) LightsOff();
    lit = burntOut = 0;
    elapsed = 0.0f;
    stimulusTimer = 0.0f;
    releaseBlend = 0.0f;
    // A finished fade leaves intensity at or near 0, so without this a reset stick would light up
    // dark.
    intensity = 1.0f;
    ApplyIntensity();
}

void CEmergencyStickObject::Init() {
    CInventoryObject::Init();
    light.Resolve(bank, "Emergency stick", name);
    if (modifiers) {
        modifiers->Activate(bank);
        modifiers->SetFactorAll(0.0f);
    }
    if (light.entity) {
        // Seen from 50 times the light's reach.
        float reach = 1.0f;
        if (IScriptLight* script = light.Script())
            if (const ScriptLightParams* params = script->LightParams()) reach = params->distanceCutOff;
        stimulus.position = ContentsWorldMatrix().r[3];
        stimulus.radius = 50.0f * reach;
        stimulus.intensity = 1.0f;
        // With a cut-off of 6 the radius is 300; without light parameters reach stays 1 and the
        // radius is 50.
        stimulus.sightFlags = CLampObject::kStimulusKind;
        stimulus.source = this;
        if (IScriptLight* script = light.Script())
            if (const ScriptLightParams* params = script->LightParams()) {
                // Must be read before StartState below, which overwrites the live intensity with
                // 1.
                lightTargets[0] = params->intensity;
                lightTargets[1] = params->distanceDropOff;
                lightTargets[2] = params->distanceCutOff;
            }
    }
    StartState();
}

void CEmergencyStickObject::Term() {
    FixDisplay();  // its light leaves its lists before it is forgotten
    light.Forget();
    // Deactivated only: the set itself lives on until ClearRuntime or the next Load.
    if (modifiers) modifiers->Deactivate();
    CInventoryObject::Term();
}

void CEmergencyStickObject::Reset() {
    CInventoryObject::Reset();
    StartState();
}

void CEmergencyStickObject::ApplyIntensity() {
    if (IScriptLight* script = light.Script())
        if (ScriptLightParams* params = script->LightParams()) params->intensity = intensity;
}

void CEmergencyStickObject::LightsOn() {
    light.Switch(true);
    if (modifiers) modifiers->SetFactorAll(1.0f);
    lightShown = 1;
}

void CEmergencyStickObject::LightsOff() {
    light.Switch(false);
    if (modifiers) modifiers->SetFactorAll(0.0f);
    lightShown = 0;
}

void CEmergencyStickObject::Crack() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Cracking again neither restarts nor lengthens the burn, and lit stays 1 after burning out.
    if (lit || burntOut) return;
    lit = 1;
    LightsOn();
}

void CEmergencyStickObject::Burn(float dt) {
    if (!lit || burntOut) return;
    elapsed += dt;
    stimulusTimer += dt;
    // At 60 frames a second this fires on the 20th step (0.333 s). The timer restarts from zero,
    // so the excess is dropped and a long step posts once.
    if (stimulusTimer >= kStimulusPeriod * 0.33f) {
        stimulusTimer = 0.0f;
        ++stimuliPosted;
        if (light.entity) {
            stimulus.position = ContentsWorldMatrix().r[3];
            LampWorld().PostStimulus(stimulus);
        }
    }
    if (EmergencyStickFlags & 1) {
        ++smokeRequests;
        LampWorld().RequestSmoke(ContentsWorldMatrix().r[3], this);
    }
    // Minutes to seconds. With a Duration of 0, the first step of positive length burns the stick
    // out.
    const float total = Duration * 60.0f;
    if (elapsed > total) {
        burntOut = 1;
        LightsOff();
        elapsed = 0.0f;
        return;
    }
    if (elapsed + FadeoutTime > total) {
        // With Duration 2 and FadeoutTime 10, the fade starts past 110 s; at 115 s the ratio is
        // 0.5 and so is the intensity.
        const float ratio = FadeoutTime > 0.0f ? (elapsed - (total - FadeoutTime)) / FadeoutTime : 1.0f;
        intensity = 1.0f - std::clamp(ratio, 0.0f, 1.0f);
        ApplyIntensity();
        // Returning here keeps BlendLightParams from overwriting the faded intensity; drop-off and
        // cut-off keep their last values.
        return;
    }
    BlendLightParams(dt);
}

void CEmergencyStickObject::BlendLightParams(float dt) {
    IScriptLight* script = light.Script();
    ScriptLightParams* params = script ? script->LightParams() : nullptr;
    const ScriptLightParams* data = script ? script->LightDataParams() : nullptr;
    if (!params || !data) return;
    const float from[3] = {data->intensity, data->distanceDropOff, data->distanceCutOff};
    float to[3] = {from[0], from[1], from[2]};
    if (IsTaken()) {
        // Taking the stick snaps the light to its data values at once; only letting go is blended,
        // from the start each time.
        releaseBlend = 0.0f;
    } else {
        releaseBlend += dt;
        const float t = std::clamp(releaseBlend / kReleaseBlendTime, 0.0f, 1.0f);
        // With a data cut-off of 4 and a target of 6, 0.25 s after release t is 0.5 and the
        // cut-off is 5.
        for (int i = 0; i < 3; ++i)
            to[i] = from[i] + (lightTargets[i] - from[i]) * t;
    }
    // Compared before the writes below, which would make both sides equal. Intensity is left out
    // because it doesn't alter the reach.
    const bool reach = params->distanceDropOff != to[1] || params->distanceCutOff != to[2];
    params->intensity = intensity = to[0];
    params->distanceDropOff = to[1];
    params->distanceCutOff = to[2];
    // A change of reach moves the light's bounds and cells.
    if (reach) script->MarkLightShapeChanged();
}

void CEmergencyStickObject::Manage() {
    CInventoryObject::Manage();
    // Burn comes first so that a burn-out in this frame has set the modifiers' factor to 0 before
    // they update.
    Burn(GameFrameTime());
    if (modifiers) modifiers->Update();
}

int32_t CEmergencyStickObject::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    const bool burning = lit && !burntOut;
    switch (message.code) {
        case kObjectEventLeaveInventoryDisplay:
        case kObjectEventUnitsHidden:
            // The test keeps an uncracked or burnt-out stick dark when it leaves the display.
            if (burning) LightsOn();
            break;
        case kObjectEventEnterInventoryDisplay:
        case kObjectEventDetachAll:
            if (burning) LightsOff();
            break;
        case kObjectEventUnitsShown:
            // Not tied to burning, so a light switched on by its start state goes dark too.
            LightsOff();
            break;
        default:
            break;
    }
    // The base class gets every event, including those handled above, and its result is the one
    // returned.
    return CInventoryObject::HandleObjectEvent(sender, message);
}

void RegisterEmergencyStickClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CEmergencyStickObject::s_ClassDesc);
}
