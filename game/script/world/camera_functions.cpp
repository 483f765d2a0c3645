/*
 * Builds a table of Lua C functions, most of them stamped from a few templates whose arguments fix
 * the configuration word, the unit or the flag bit. The gCameraGame setters share one state, the
 * scriptConfig held inside the game camera, and write nothing else. A script is expected to call
 * gCameraGameBeginConfig, then setters, then gCameraGameEndConfig, which hands the copy to
 * ApplyCameraFollowConfig. Begin refills the copy from the follow behaviour, so values set before
 * it are lost. The top-noise setters bypass this copy and call their camera directly.
 */
#include "game/script/world/camera_functions.h"

#include <cstdint>
#include <iterator>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua_compat.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/camera/level/camera_noise.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"

namespace camera_functions {
namespace {

using W = CCamFollowVelocityConfig;

// Scripts give angles in degrees; the configuration keeps radians.
constexpr float kDegreesToRadians = 0.017453292f;
// The game camera's flag raised while a script edits its working configuration.
constexpr uint32_t kScriptEditing = 0x1;

// The unit is chosen by the caller's template argument, not by the script: with degrees set, 90
// becomes about 1.5708, while distances, durations and speeds pass unchanged.
float Number(lua_State* L, int index, bool degrees) {
    const float value = oxLuaToFloat(L, index);
    return degrees ? value * kDegreesToRadians : value;
}

// The working configuration of the game camera; null without one.
CCamFollowVelocityConfig* Working() {
    // The camera is looked up on every call rather than cached. The pointer returned points inside
    // the camera, so use it within the current call and don't keep it.
    CGameCamera* camera = GameCamera();
    return camera ? &camera->scriptConfig : nullptr;
}

// Each pair of arguments makes a separate function with the plain Lua signature, so a table row
// needs no extra data to know its word. For example, gCameraGameSetFovLowVelocity is SetWord<kFov
// + kLow, true>, and a script's 60 is stored as about 1.0472.
template <int32_t kWord, bool kDegrees>
int SetWord(lua_State* L) {
    // The argument is read before the camera is looked up, so it is handled the same way whether
    // or not a camera exists.
    const float value = Number(L, 1, kDegrees);
    if (CCamFollowVelocityConfig* config = Working()) (*config)[kWord] = value;
    return ScriptReturnNothing(L);
}

// One value into two words (both sides of a looking angle).
template <int32_t kFirst, int32_t kSecond>
int SetPair(lua_State* L) {
    const float value = Number(L, 1, true);
    // Both words receive the same value with the same sign: 30 stores about 0.5236 in each, and
    // nothing is mirrored for the opposite side.
    if (CCamFollowVelocityConfig* config = Working()) (*config)[kFirst] = (*config)[kSecond] = value;
    return ScriptReturnNothing(L);
}

// Left, up, front of an offset.
template <int32_t kFirst>
int SetTriple(lua_State* L) {
    const float left = Number(L, 1, false), up = Number(L, 2, false), front = Number(L, 3, false);
    // The three components must lie in consecutive words. The table passes the base, base + 3 and
    // base + 6 for at rest, low and high velocity, so the high-velocity offset fills base + 6 to
    // base + 8.
    if (CCamFollowVelocityConfig* config = Working()) {
        (*config)[kFirst] = left;
        (*config)[kFirst + 1] = up;
        (*config)[kFirst + 2] = front;
    }
    return ScriptReturnNothing(L);
}

// kBit is a mask, not a bit index, and the other flags keep their state: clearing 0x1 in flags of
// 0x3 leaves 0x2.
template <uint32_t kBit>
int SetFlag(lua_State* L) {
    // Lua truth applies here: only false, nil or a missing argument clears the flag, and the
    // number 0 sets it.
    const bool on = lua_toboolean(L, 1) != 0;
    if (CCamFollowVelocityConfig* config = Working()) {
        if (on)
            config->flags |= kBit;
        else
            config->flags &= ~kBit;
    }
    return ScriptReturnNothing(L);
}

// Expects a begin call earlier, because the edit flag is not tested: the copy is applied with
// whatever it holds.
int EndConfig(lua_State* L) {
    if (CGameCamera* camera = GameCamera()) {
        // The -1 leaves the blend time to the configurations' own delays. The edit flag is lowered
        // only after this call, so it is still raised while the configuration is applied.
        ApplyCameraFollowConfig(camera, &camera->scriptConfig, -1.0f);
        camera->scriptFlags &= ~kScriptEditing;
    }
    return ScriptReturnNothing(L);
}

// Back to the follow behaviour's own configuration, blended over the given time (-1: the configurations'
// own delays); the edit flag stays as it is.
int RestoreDefaultConfig(lua_State* L) {
    // Counting the arguments separates an omitted time from a given one: no argument yields -1,
    // while 2 asks for a blend of 2. An explicit nil counts as given and goes through the
    // conversion.
    const float blend = lua_gettop(L) >= 1 ? oxLuaToFloat(L, 1) : -1.0f;
    if (CGameCamera* camera = GameCamera()) ApplyCameraFollowConfig(camera, nullptr, blend);
    return ScriptReturnNothing(L);
}

// The question is a template argument, so each query becomes its own Lua function. No camera is
// tested here, so kQuestion itself has to cope with a missing one.
template <bool (*kQuestion)()>
int Ask(lua_State* L) {
    return ScriptReturnBool(L, kQuestion());
}

// Stands apart from Ask because the answer is a float, which Ask would reduce to a boolean.
int GetRatioInterpolation(lua_State* L) {
    return ScriptReturnFloat(L, GetGameCameraConfigBlendRatio());
}

// The top-noise camera's setters take the values as given, with 0 as their last argument.
int TopNoiseSetPosition(lua_State* L) {
    const float x = oxLuaToFloat(L, 1), y = oxLuaToFloat(L, 2), z = oxLuaToFloat(L, 3);
    // Takes effect through the camera's own method, with no begin or end call around it.
    if (CTopNoiseCamera* camera = TopNoiseCamera()) camera->SetNoisePosition(x, y, z, 0);
    return ScriptReturnNothing(L);
}

int TopNoiseSetTarget(lua_State* L) {
    const float x = oxLuaToFloat(L, 1), y = oxLuaToFloat(L, 2), z = oxLuaToFloat(L, 3);
    if (CTopNoiseCamera* camera = TopNoiseCamera()) camera->SetNoiseTarget(x, y, z, 0);
    return ScriptReturnNothing(L);
}

// The setter is a member of the base CCamera, called here on a CTopNoiseCamera. Tilt and field of
// view skip the degree conversion that the game camera's setters make: a tilt of 90 arrives as 90.
template <void (CCamera::*kSetter)(float, int32_t)>
int TopNoiseSetOne(lua_State* L) {
    const float value = oxLuaToFloat(L, 1);
    if (CTopNoiseCamera* camera = TopNoiseCamera()) (camera->*kSetter)(value, 0);
    return ScriptReturnNothing(L);
}

// gCurrentCameraIsInZone(zone): the current view's position inside one of the zone's volumes.
int CurrentCameraIsInZone(lua_State* L) {
    // A wrong argument raises a script error here instead of being ignored. luaL_error does not
    // return, so the cast below is reached only with a value of the zone class.
    if (!IsScriptProxy(L, 1, kZoneProxyClass))
        luaL_error(L, "%s expected, got %s", kZoneProxyClass,
                   lua_type(L, 1) == LUA_TNONE ? "no value" : luaL_typename(L, 1));
    // Zone values are stored as IScriptZone pointers behind a void pointer, so they must be cast
    // back to exactly that type; casting to the concrete zone could give a wrong address. A null
    // object answers false.
    const auto* zone = static_cast<const IScriptZone*>(ToScriptProxy(L, 1, kZoneProxyClass));
    return ScriptReturnBool(L, zone && zone->ContainsScriptPoint(g_CameraManager.view.r[3]));
}

// Registration hands out references to these records and links them into a list, so the table is
// neither const nor local. The strings are the names scripts call. A new row needs no other
// change, since the loop takes the table's size. The cast on IsLookBackActive picks the overload
// without parameters.
ScriptFunctionRecord s_functions[] = {
    {"gCameraGameSetInterpolationDurationIn", SetWord<W::kDelayIn, false>},
    {"gCameraGameSetInterpolationDurationOut", SetWord<W::kDelayOut, false>},
    {"gCameraGameSetThresholdAngleForBackValues", SetWord<W::kThresholdAngleBack, true>},
    {"gCameraGameSetThresholdAngleForFrontValues", SetWord<W::kThresholdAngleFront, true>},
    {"gCameraGameSetThresholdVelocityFromAtRestToLow", SetWord<W::kThresholdRestToLow, false>},
    {"gCameraGameSetThresholdVelocityFromLowToHigh", SetWord<W::kThresholdLowToHigh, false>},
    {"gCameraGameSetBackDurationFromAtRestToLow", SetWord<W::kBackDurationRestToLow, false>},
    {"gCameraGameSetBackDurationFromLowToHigh", SetWord<W::kBackDurationLowToHigh, false>},
    {"gCameraGameSetFrontDurationFromAtRestToLow", SetWord<W::kFrontDurationRestToLow, false>},
    {"gCameraGameSetFrontDurationFromLowToHigh", SetWord<W::kFrontDurationLowToHigh, false>},
    {"gCameraGameSetFovAtRest", SetWord<W::kFov + W::kRest, true>},
    {"gCameraGameSetFovLowVelocity", SetWord<W::kFov + W::kLow, true>},
    {"gCameraGameSetFovHighVelocity", SetWord<W::kFov + W::kHigh, true>},
    {"gCameraGameSetTiltAtRest", SetWord<W::kTilt + W::kRest, true>},
    {"gCameraGameSetTiltLowVelocity", SetWord<W::kTilt + W::kLow, true>},
    {"gCameraGameSetTiltHighVelocity", SetWord<W::kTilt + W::kHigh, true>},
    {"gCameraGameSetAdditionalOffsetTargetAtRest", SetTriple<W::kTargetOffset>},
    {"gCameraGameSetAdditionalOffsetTargetLowVelocity", SetTriple<W::kTargetOffset + 3>},
    {"gCameraGameSetAdditionalOffsetTargetHighVelocity", SetTriple<W::kTargetOffset + 6>},
    {"gCameraGameSetAdditionalOffsetPositionAtRest", SetTriple<W::kPosOffset>},
    {"gCameraGameSetAdditionalOffsetPositionLowVelocity", SetTriple<W::kPosOffset + 3>},
    {"gCameraGameSetAdditionalOffsetPositionHighVelocity", SetTriple<W::kPosOffset + 6>},
    {"gCameraGameSetBackDistToTargetAtRest", SetWord<W::kBackDistance + W::kRest, false>},
    {"gCameraGameSetBackDistToTargetLowVelocity", SetWord<W::kBackDistance + W::kLow, false>},
    {"gCameraGameSetBackDistToTargetHighVelocity", SetWord<W::kBackDistance + W::kHigh, false>},
    {"gCameraGameSetBackAngleUpDownAtRest", SetWord<W::kBackAngle + W::kRest, true>},
    {"gCameraGameSetBackAngleUpDownLowVelocity", SetWord<W::kBackAngle + W::kLow, true>},
    {"gCameraGameSetBackAngleUpDownHighVelocity", SetWord<W::kBackAngle + W::kHigh, true>},
    {"gCameraGameSetFrontDistToTargetAtRest", SetWord<W::kFrontDistance + W::kRest, false>},
    {"gCameraGameSetFrontDistToTargetLowVelocity", SetWord<W::kFrontDistance + W::kLow, false>},
    {"gCameraGameSetFrontDistToTargetHighVelocity", SetWord<W::kFrontDistance + W::kHigh, false>},
    {"gCameraGameSetFrontAngleUpDownAtRest", SetWord<W::kFrontAngle + W::kRest, true>},
    {"gCameraGameSetFrontAngleUpDownLowVelocity", SetWord<W::kFrontAngle + W::kLow, true>},
    {"gCameraGameSetFrontAngleUpDownHighVelocity", SetWord<W::kFrontAngle + W::kHigh, true>},
    {"gCameraGameSetLookingAtAngleLeftRight", SetPair<W::kLookingAtLeft, W::kLookingAtRight>},
    {"gCameraGameSetLookingAtAngleLeft", SetWord<W::kLookingAtLeft, true>},
    {"gCameraGameSetLookingAtAngleRight", SetWord<W::kLookingAtRight, true>},
    {"gCameraGameSetLookingAtAngleUpDown", SetPair<W::kLookingAtUp, W::kLookingAtDown>},
    {"gCameraGameSetLookingAtAngleUp", SetWord<W::kLookingAtUp, true>},
    {"gCameraGameSetLookingAtAngleDown", SetWord<W::kLookingAtDown, true>},
    {"gCameraGameSetAutoLookingAtAngleLeftRightLowVelocity", SetPair<W::kAutoLeftLow, W::kAutoRightLow>},
    {"gCameraGameSetAutoLookingAtAngleLeftLowVelocity", SetWord<W::kAutoLeftLow, true>},
    {"gCameraGameSetAutoLookingAtAngleRightLowVelocity", SetWord<W::kAutoRightLow, true>},
    {"gCameraGameSetAutoLookingAtAngleLeftRightHighVelocity", SetPair<W::kAutoLeftHigh, W::kAutoRightHigh>},
    {"gCameraGameSetAutoLookingAtAngleLeftHighVelocity", SetWord<W::kAutoLeftHigh, true>},
    {"gCameraGameSetAutoLookingAtAngleRightHighVelocity", SetWord<W::kAutoRightHigh, true>},
    {"gCameraGameSetAutoLookingAtBackAngleUp", SetWord<W::kAutoBackUp, true>},
    {"gCameraGameSetAutoLookingAtBackAngleDown", SetWord<W::kAutoBackDown, true>},
    {"gCameraGameSetAutoLookingAtFrontAngleUp", SetWord<W::kAutoFrontUp, true>},
    {"gCameraGameSetAutoLookingAtFrontAngleDown", SetWord<W::kAutoFrontDown, true>},
    {"gCameraGameSetAngleMaxBetweenTargetLowVelocity", SetWord<W::kAngleMaxLow, true>},
    {"gCameraGameSetAngleMaxBetweenTargetHighVelocity", SetWord<W::kAngleMaxHigh, true>},
    {"gCameraGameSetRotationVelocity", SetWord<W::kRotationVelocity, true>},
    {"gCameraGameSetDistanceVelocityUsedToClamp", SetWord<W::kDistanceVelocity, false>},
    {"gCameraGameAllowFacingTarget", SetFlag<0x1>},
    {"gCameraGameForceOnTop", SetFlag<0x2>},
    {"gCameraGameBeginConfig", gCameraGameBeginConfig},
    {"gCameraGameEndConfig", EndConfig},
    {"gCameraGameRestoreDefaultConfig", RestoreDefaultConfig},
    {"gCameraGameIsAtRest", Ask<&IsGameCameraAtRest>},
    {"gCameraGameIsAtLowVelocity", Ask<&IsGameCameraAtLowVelocity>},
    {"gCameraGameIsAtHighVelocity", Ask<&IsGameCameraAtHighVelocity>},
    {"gCameraGameGetIsInConfigInterpolation", Ask<&IsGameCameraConfigBlending>},
    {"gCameraGameGetRatioInterpolation", GetRatioInterpolation},
    {"gCameraGameIsLookingBack", Ask<static_cast<bool (*)()>(&IsLookBackActive)>},
    {"gCameraTopNoiseSetPosition", TopNoiseSetPosition},
    {"gCameraTopNoiseSetTarget", TopNoiseSetTarget},
    {"gCameraTopNoiseSetTilt", TopNoiseSetOne<&CCamera::SetNoiseTilt>},
    {"gCameraTopNoiseSetFov", TopNoiseSetOne<&CCamera::SetNoiseFov>},
    {"gCameraTopNoiseSetNoiseIntensity", TopNoiseSetOne<&CCamera::SetNoiseIntensity>},
    {"gCurrentCameraIsInZone", CurrentCameraIsInZone},
};

}  // namespace
}  // namespace camera_functions

// Defined outside the namespace to match the header's declaration, which is also how the table
// above finds it.
int gCameraGameBeginConfig(lua_State* L) {
    // A second begin before an end copies the configuration again and drops the edits made so far,
    // provided the camera has its follow behaviour.
    if (CGameCamera* camera = GameCamera()) {
        // A camera without its follow behaviour keeps the copy it has.
        if (const CCameraGameConfig* follow = camera->FollowBehavior())
            CopyFollowConfig(camera->scriptConfig, follow->SelectedConfig());
        // Raised even when nothing was copied; EndConfig is what lowers it here.
        camera->scriptFlags |= camera_functions::kScriptEditing;
    }
    return ScriptReturnNothing(L);
}

// The unsigned index is tested before it is decremented, so the loop body sees the last index down
// to 0 and never a wrapped value.
void RegisterCameraScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The list links each record at its head: registered last to first, the list reads in table order.
    for (size_t i = std::size(camera_functions::s_functions); i-- > 0;)
        RegisterScriptFunction(camera_functions::s_functions[i]);
}
