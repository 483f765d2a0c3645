/*
 * Hands the four level camera class descriptors to the entity class registry; the static flag
 * makes a repeated call return without registering them again.
 */
#include "game/camera/level/level_cameras.h"

#include "game/camera/level/camera_noise.h"
#include "game/camera/level/fissure_camera.h"
#include "game/camera/level/target_path_camera.h"
#include "game/objects/registry/class_registry.h"

void RegisterLevelCameraClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CTargetPathCamera::s_ClassDesc);
    RegisterEntityClass(CCameraNoise::s_ClassDesc);
    RegisterEntityClass(CTopNoiseCamera::s_ClassDesc);
    RegisterEntityClass(CFissureCamera::s_ClassDesc);
}
