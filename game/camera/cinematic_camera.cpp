/*
 * Describes the cinematic camera and its behaviour classes to the registries through static
 * descriptors, and sets the cinematic option bits once the camera base has initialised.
 */
#include "game/camera/cinematic_camera.h"

#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// The length has to agree with the stateCount of 1 in the descriptor below, whose default start
// state 0 selects this record.
constexpr CBehaviorStateRecord kCameraBehaviorStates[1] = {};

}  // namespace

CCameraClassDesc CCinematicCamera::s_ClassDesc = CameraClassDescOf<CCinematicCamera>(
    MakeClassCode("_CCN"), &g_CameraManager, &CCamera::s_ClassDesc, kCameraClassCinematic);

CBehaviorClassDesc CCameraStaticBehavior::s_ClassDesc = {
    .code = MakeClassCode("CSTA"),
    .defaultStartState = 0,
    .parent = &CCameraBehavior::s_ClassDesc,
    .entityClass = &CCamera::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CCameraStaticBehavior),
    .factory = &ConstructIn<CBehavior, CCameraStaticBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCameraBehaviorStates,
};

// The abstract base of the game camera's behaviours; its follow behaviour "CGFO" comes with the game camera.
CBehaviorClassDesc g_GameCameraBehaviorClass = {
    .code = MakeClassCode("_CGM"),
    .defaultStartState = -1,
    .parent = &CCameraBehavior::s_ClassDesc,
    .entityClass = &CCamera::s_ClassDesc,
};

// The bits are ORed in after the base Init, so other flags survive and a forced bit that Init left
// clear still ends up set.
void CCinematicCamera::Init() {
    CCamera::Init();
    record.camFlags |= kForcedCamFlags;
}

// A repeated call returns at the static guard, so the three descriptors are handed over once.
void RegisterCinematicCameraClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CCinematicCamera::s_ClassDesc);
    RegisterBehaviorClass(CCameraStaticBehavior::s_ClassDesc);
    RegisterBehaviorClass(g_GameCameraBehaviorClass);
}
