#include "game/inventory/tools/tool_classes.h"

#include "game/inventory/tools/lamp_object.h"
#include "game/inventory/tools/lighter_object.h"
#include "game/inventory/tools/shots.h"
#include "game/inventory/tools/weapon_object.h"

void RegisterInventoryToolClasses(int32_t maxBulletProxies) {
    RegisterLampObjectClass();
    RegisterWeaponObjectClasses();
    RegisterLighterObjectClass();
    InitShots(maxBulletProxies);
    InstallShotsInScene();
}
