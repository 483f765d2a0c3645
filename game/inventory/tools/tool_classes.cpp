/*
 * Brings up the tool classes at start: each family registers its entity classes, then the shot
 * pool is built and its callbacks are handed to the scene manager.
 */
#include "game/inventory/tools/tool_classes.h"

#include "engine/platform/contract.h"

#include "game/inventory/tools/emergency_stick.h"
#include "game/inventory/tools/key_object.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/inventory/tools/lighter_object.h"
#include "game/inventory/tools/medallion_object.h"
#include "game/inventory/tools/small_objects.h"
#include "game/inventory/tools/spray_object.h"
#include "game/inventory/tools/weapons/shots.h"
#include "game/inventory/tools/weapons/weapon_object.h"

// Calling this again is not free of effect: InitShots has no guard of its own, so it drops the
// live shots and builds a new pool.
void RegisterInventoryToolClasses(int32_t maxBulletProxies) {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterLampObjectClass();
    RegisterWeaponObjectClasses();
    RegisterLighterObjectClass();
    RegisterSprayObjectClasses();
    RegisterMedallionObjectClass();
    RegisterEmergencyStickClass();
    RegisterSmallObjectClasses();
    RegisterKeyObjectClasses();
    InitShots(maxBulletProxies);
    InstallShotsInScene();
}
