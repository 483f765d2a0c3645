/*
 * Switches the light of the ringing phone when the phone manager calls its hook. The phone is read
 * from the manager at that moment, so switching off reaches the light only while ringingProp still
 * holds that phone.
 */
#include "game/props/objects/phone_prop.h"

#include "engine/platform/contract.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_host.h"
#include "game/props/objects/small_inventory_objects.h"
#include "game/ui/phone/cell_phone.h"

CEntity* CPhoneProp::RingLightOf(CEntity* phone) {
    auto* cell = dynamic_cast<CCellPhoneObject*>(phone);
    if (!cell || !cell->RingLightId) return nullptr;
    // RingLightId names the sprite-light object, not the light itself; the light is the
    // LightEntity which that object looks up in its Init.
    auto* glow = dynamic_cast<CSpriteLightObject*>(BehaviorWorld().FindEntity(cell->bank, cell->RingLightId));
    return glow ? glow->LightEntity : nullptr;
}

void CPhoneProp::OnRinging(bool on) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* phone = static_cast<CEntity*>(g_CellPhoneManager.ringingProp.value);
    CEntity* light = RingLightOf(phone);
    if (!light) return;
    if (on)
        RegisterLightInCells(light);
    else
        UnregisterLightFromCells(light);
    ObjectLog().Message("Phone prop: ringing %d, light %s %d\n", on ? 1 : 0, light->name ? light->name : "?",
                        LightRegisteredInCells(light) ? 1 : 0);
}

void InstallPhoneProp() {
    ZORVA_ASSERT_MAIN_THREAD();
    g_CellPhoneManager.hooks.phoneProp = &CPhoneProp::OnRinging;
}
