/*
 * Puts a shared pulse on two light entities. Load reads their blocks, Init resolves them in the
 * bank, and each Manage writes the current glow into the lights whose shown flag is set. Those
 * flags are the object's own record, written beside the switch calls, so any new path that
 * switches a light must update its flag too.
 */
#include "game/inventory/tools/medallion_object.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CMedallionObject::s_ClassDesc = EntityClassDescOf<CMedallionObject>(
    MakeClassCode("AOME"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

// The absolute value halves the sine's period. At time 0 the result is 0.7, at pi/18 the sine is
// 0.5 and gives 0.85, and at pi/6 it peaks at 1.0. The negated test also sends a NaN time to 0.7.
float MedallionIntensity(float gameTime) {
    const float s = std::fabs(std::sin(3.0f * gameTime));
    if (!(s > 0.0f)) return 0.7f;
    if (s >= 1.0f) return 1.0f;
    return 0.7f + 0.3f * s;
}

void CMedallionObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    detect.ReadNamed(node, "LightDetect");
    attack.ReadNamed(node, "LightAttack");
    DistOfDetection = XmbReadFloat(node, "DistOfDetection", 30.0f);
    DistMaxIntensity = XmbReadFloat(node, "DistMaxIntensity", 10.0f);
    LocalSimulationHack = ReadPropertyBool(node, "LocalSimulationHack", 0) != 0;
}

void CMedallionObject::ClearRuntime() {
    detect.Clear();
    attack.Clear();
    CInventoryObject::ClearRuntime();
}

// Resolving comes before switching, because Switch does nothing while the entity is null. The
// attack light's start bit is not applied here but in Reset.
void CMedallionObject::Init() {
    CInventoryObject::Init();
    detect.Resolve(bank, "Medallion", name);
    attack.Resolve(bank, "Medallion", name);
    detectShown = (detect.flags & 1u) != 0;
    detect.Switch(detectShown);
}

// Only the entity pointers are dropped. The ids and flags stay, so a later Init can resolve the
// same lights again.
void CMedallionObject::Term() {
    detect.Forget();
    attack.Forget();
    CInventoryObject::Term();
}

// The records come from the same bit 0 that ApplyStartState uses, so they agree with the lights.
// Data that sets both bits shows both lights at once, which the two script switches never do.
void CMedallionObject::Reset() {
    detectShown = (detect.flags & 1u) != 0;
    attackShown = (attack.flags & 1u) != 0;
    detect.ApplyStartState();
    attack.ApplyStartState();
    CInventoryObject::Reset();
}

void CMedallionObject::Manage() {
    const float intensity = MedallionIntensity(GameAbsoluteTime());
    for (const auto& [light, shown] : {std::pair{&detect, detectShown}, std::pair{&attack, attackShown}}) {
        if (!shown) continue;
        // A light that did not resolve, or an entity that is no light, gives null here and is
        // passed over even with its flag set.
        if (IScriptLight* script = light->Script())
            if (ScriptLightParams* params = script->LightParams()) params->intensity = intensity;
    }
    CInventoryObject::Manage();
}

bool CMedallionObject::CanJoinList(uint32_t k) const {
    // The lights are other entities and the shown flags the medallion's own record of them: the query
    // changes what is drawn, not the answer.
    if (k == 4) const_cast<CMedallionObject*>(this)->LightsOff();
    return CInventoryObject::CanJoinList(k);
}

int32_t CMedallionObject::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    LightsOff();
    return CInventoryObject::HandleObjectEvent(sender, message);
}

// The flags are set whether or not the lights resolved; Manage copes with a shown light that has
// no entity.
void CMedallionObject::DetectLightOn() {
    attack.Switch(false);
    attackShown = false;
    detect.Switch(true);
    detectShown = true;
}

void CMedallionObject::AttackLightOn() {
    attack.Switch(true);
    attackShown = true;
    detect.Switch(false);
    detectShown = false;
}

void CMedallionObject::LightsOff() {
    detect.Switch(false);
    attack.Switch(false);
    detectShown = attackShown = false;
}

void RegisterMedallionObjectClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CMedallionObject::s_ClassDesc);
}
