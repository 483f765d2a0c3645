#include "game/script/world/entity/entity_placement_methods.h"

#include <cmath>
#include <cstdint>

#include <lauxlib.h>
#include <lua.h>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/mathlib.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/script/proxies/entity_proxy_methods.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"

namespace entity_placement_methods {
namespace {

constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr Vec4 kWorldUp = {0, 1, 0, 0};
// How close the view's centre point must come to an entity, in every component, for it to be centred.
constexpr float kCentredTolerance = 1e-05f;

// An entity argument: a CEntityProxy value (a type error otherwise) whose entity may be gone.
CEntity* EntityArg(lua_State* L, int index) {
    if (!IsScriptProxy(L, index, kEntityProxyClass)) luaL_typerror(L, index, kEntityProxyClass);
    return ToEntityProxy(L, index);
}

Vec4 PositionOf(const CEntity& entity) {
    return entity.worldMatrix.r[3];
}

// The entity's matrix as its body has it when it has one, else its own; `fromBody` says which.
Mat44 CurrentMatrix(const CEntity& entity, bool& fromBody) {
    fromBody = entity.body != nullptr;
    if (!fromBody) return entity.worldMatrix;
    Mat44 m;
    entity.body->GetTransform(m);
    return m;
}

// Turns the entity toward the point with world up, from the matrix its body (or itself) has. A point on
// the entity's own position gives no direction and leaves it as it is.
void TurnToward(CEntity& entity, const Vec4& point) {
    bool fromBody = false;
    const Mat44 from = CurrentMatrix(entity, fromBody);
    const Vec4 position = {from.r[3].x, from.r[3].y, from.r[3].z, 0};
    const Vec4 target = {point.x, point.y, point.z, 0};
    if (Vec4LengthXYZW(Vec4Sub(target, position)) <= 0.0f) return;
    entity.SetMatrix(Mat44LookAt(position, target, kWorldUp), fromBody);
}

// DistanceTo(position): over all four components.
int DistanceTo(CEntity* entity, lua_State* L) {
    Mat44 target;
    int next = 1;
    if (!entity || !ScriptGetMatrixArg(target, next, L, 1)) return ScriptReturnNothing(L);
    return ScriptReturnFloat(L, Vec4LengthXYZW(Vec4Sub(target.r[3], PositionOf(*entity))));
}

// GetAngleTo(position): degrees from the entity's front to the position, signed about its up axis; 0
// toward its own position, which gives no direction.
int GetAngleTo(CEntity* entity, lua_State* L) {
    Mat44 target;
    int next = 1;
    if (!entity || !ScriptGetMatrixArg(target, next, L, 1)) return ScriptReturnNothing(L);
    const Vec4 d = Vec4Sub(target.r[3], PositionOf(*entity));
    const float length = Vec4LengthXYZW(d);
    if (!(length > 0.0f)) return ScriptReturnFloat(L, 0.0f);
    const Vec4 direction = Vec4Scale(d, 1.0f / length);
    const float angle = SignedAngleAroundAxis(direction, entity->worldMatrix.r[2], entity->worldMatrix.r[1]) *
                        kRadiansToDegrees;
    return ScriptReturnFloat(L, std::isfinite(angle) ? angle : 0.0f);
}

int TeleportTo(CEntity* entity, lua_State* L) {
    Mat44 target;
    int next = 1;
    if (!entity || !ScriptGetMatrixArg(target, next, L, 1)) return ScriptReturnNothing(L);
    entity->SetMatrixWithBody(target);
    return ScriptReturnNothing(L);
}

// StepPositionTo(position, speed): one frame's step of speed toward the position (false), or the
// position's whole matrix once it is within the step (true).
int StepPositionTo(CEntity* entity, lua_State* L) {
    Mat44 target;
    int next = 1;
    if (!entity || !ScriptGetMatrixArg(target, next, L, 1)) return ScriptReturnNothing(L);
    const float speed = oxLuaToFloat(L, next);
    const Vec4 d = Vec4Sub(target.r[3], PositionOf(*entity));
    const float distance = Vec4LengthXYZW(d);
    const float step = GameFrameTime() * speed;
    bool reached = true;
    Mat44 placed = target;
    if (distance > step) {
        placed = entity->worldMatrix;
        placed.r[3] = Vec4Add(placed.r[3], Vec4Scale(d, step / distance));
        reached = false;
    }
    entity->SetMatrixWithBody(placed);
    return ScriptReturnBool(L, reached);
}

// LookAt(entity): turns toward it. With a bone name the look is aimed at nothing and turns nothing.
int LookAt(CEntity* entity, lua_State* L) {
    CEntity* target = EntityArg(L, 1);
    const bool bone = lua_gettop(L) >= 2;
    if (entity && target && !bone) TurnToward(*entity, PositionOf(*target));
    return ScriptReturnNothing(L);
}

// InterpolateLookAt(start time, from, to, duration): turns toward the point between the two entities
// that the time since the start reaches, the second entity's once the duration has passed (at once for a
// duration of 0 or less).
int InterpolateLookAt(CEntity* entity, lua_State* L) {
    const float start = oxLuaToFloat(L, 1);
    CEntity* from = EntityArg(L, 2);
    CEntity* to = EntityArg(L, 3);
    const float duration = oxLuaToFloat(L, 4);
    const bool bone = lua_gettop(L) >= 5;
    if (!entity || !from || !to || bone) return ScriptReturnNothing(L);
    const float t = GameAbsoluteTime() - start;
    Vec4 point = PositionOf(*to);
    if (t < duration && duration > 0.0f) {
        const float k = t / duration;
        point = Vec4Add(Vec4Scale(PositionOf(*from), 1.0f - k), Vec4Scale(PositionOf(*to), k));
    }
    TurnToward(*entity, point);
    return ScriptReturnNothing(L);
}

// ---- Effect links, by index -------------------------------------------------------------------------

CCarriedFx* FxLinkArg(CEntity* entity, lua_State* L) {
    const int32_t index = ScriptTruncate(oxLuaToFloat(L, 1));
    if (!entity || index < 0 || static_cast<uint32_t>(index) >= entity->fxLinkCount) return nullptr;
    return &entity->fxLinks[index];
}

// A running effect that has not finished starts again, a paused one goes on, a missing one is spawned.
int PlayFx(CEntity* entity, lua_State* L) {
    if (CCarriedFx* record = FxLinkArg(entity, L)) {
        if (record->fxFlags & kFxLinkPaused) {
            record->handle.SetHoldA(false);
            record->handle.SetHoldB(false);
            record->fxFlags &= ~kFxLinkPaused;
        }
        entity->StartFxLink(*record, true, false, 1.0f);
    }
    return ScriptReturnNothing(L);
}

int StopFx(CEntity* entity, lua_State* L) {
    if (CCarriedFx* record = FxLinkArg(entity, L); record && record->handle.instance) {
        entity->ReleaseFxLink(record->handle);
        record->handle = {};
        record->fxFlags &= ~kFxLinkPaused;
    }
    return ScriptReturnNothing(L);
}

int PauseFx(CEntity* entity, lua_State* L) {
    if (CCarriedFx* record = FxLinkArg(entity, L); record && record->handle.IsValid()) {
        record->handle.SetHoldA(true);
        record->handle.SetHoldB(true);
        record->fxFlags |= kFxLinkPaused;
    }
    return ScriptReturnNothing(L);
}

int ResumeFx(CEntity* entity, lua_State* L) {
    if (CCarriedFx* record = FxLinkArg(entity, L);
        record && record->handle.IsValid() && (record->fxFlags & kFxLinkPaused)) {
        record->handle.SetHoldA(false);
        record->handle.SetHoldB(false);
        record->fxFlags &= ~kFxLinkPaused;
    }
    return ScriptReturnNothing(L);
}

// ---- Cameras ----------------------------------------------------------------------------------------

CCamera* CameraOf(CEntity* entity) {
    return entity && entity->IsKindOf(CCamera::s_ClassDesc.code) ? static_cast<CCamera*>(entity) : nullptr;
}

int CameraIsActive(CEntity* entity, lua_State* L) {
    const CCamera* camera = CameraOf(entity);
    return ScriptReturnBool(L, camera && g_CameraManager.IsCameraActive(camera));
}

int CameraActivate(CEntity* entity, lua_State* L) {
    if (CCamera* camera = CameraOf(entity)) g_CameraManager.ActivateCamera(camera, false, -1.0f);
    return ScriptReturnNothing(L);
}

// No camera lock holds the cameras: both forms of deactivation leave the blend to the camera.
int CameraDeactivate(CEntity* entity, lua_State* L) {
    if (CCamera* camera = CameraOf(entity)) g_CameraManager.DeactivateCamera(camera, -1.0f);
    return ScriptReturnNothing(L);
}

// CameraIsInFrustum(entity): an actor by its bounding sphere, any other entity by its position.
int CameraIsInFrustum(CEntity*, lua_State* L) {
    CEntity* target = EntityArg(L, 1);
    if (!target) return ScriptReturnBool(L, false);
    Vec4 centre = PositionOf(*target);
    float radius = 0.0f;
    if (target->IsKindOf(CActorEntity::s_ClassDesc.code)) {
        const auto* actor = static_cast<const CActorEntity*>(target);
        centre = actor->worldSphere.centre;
        centre.w = 1.0f;
        radius = actor->worldSphere.radius;
    }
    return ScriptReturnBool(L, g_CameraManager.IsSphereInCameraView(centre, radius, nullptr, 0.0f));
}

// The mode is read only when given after the values.
int ModeArg(lua_State* L, int values) {
    return lua_gettop(L) > values ? ScriptTruncate(oxLuaToFloat(L, values + 1)) : 0;
}

template <void (CCamera::*kSetter)(float, float, float, int32_t)>
int NoiseThree(CEntity* entity, lua_State* L) {
    const float a = oxLuaToFloat(L, 1), b = oxLuaToFloat(L, 2), c = oxLuaToFloat(L, 3);
    const int32_t mode = ModeArg(L, 3);
    if (CCamera* camera = CameraOf(entity)) (camera->*kSetter)(a, b, c, mode);
    return ScriptReturnNothing(L);
}

template <void (CCamera::*kSetter)(float, int32_t)>
int NoiseOne(CEntity* entity, lua_State* L) {
    const float value = oxLuaToFloat(L, 1);
    const int32_t mode = ModeArg(L, 1);
    if (CCamera* camera = CameraOf(entity)) (camera->*kSetter)(value, mode);
    return ScriptReturnNothing(L);
}

// CameraLinkObject(entity, a, b, c, link): the camera's object link, on the given entity. Unlinking
// gives the entity its own matrix again.
int CameraLinkObject(CEntity*, lua_State* L) {
    CEntity* object = EntityArg(L, 1);
    const float a = oxLuaToFloat(L, 2), b = oxLuaToFloat(L, 3), c = oxLuaToFloat(L, 4);
    const bool link = lua_toboolean(L, 5) != 0;
    if (!object) return ScriptReturnNothing(L);
    const Mat44 matrix = object->worldMatrix;
    if (link) {
        g_CameraManager.linkedObject = object;
        g_CameraManager.linkOffsets[0] = a;
        g_CameraManager.linkOffsets[1] = b;
        g_CameraManager.linkOffsets[2] = c;
    } else {
        g_CameraManager.linkedObject = nullptr;
        g_CameraManager.linkOffsets[0] = g_CameraManager.linkOffsets[1] = g_CameraManager.linkOffsets[2] =
            0.0f;
        object->SetMatrix(matrix, false);
    }
    return ScriptReturnNothing(L);
}

// IsObjectCentered(entity): the point one unit ahead of the view is the entity's position.
int IsObjectCentered(CEntity*, lua_State* L) {
    CEntity* object = EntityArg(L, 1);
    if (!object) return ScriptReturnBool(L, false);
    const Mat44& view = g_CameraManager.view;
    const Vec4 ahead = Vec4Add(view.r[3], view.r[2]);
    const Vec4 d = Vec4Sub(ahead, PositionOf(*object));
    const bool centred = std::fabs(d.x) <= kCentredTolerance && std::fabs(d.y) <= kCentredTolerance &&
                         std::fabs(d.z) <= kCentredTolerance && std::fabs(d.w) <= kCentredTolerance;
    return ScriptReturnBool(L, centred);
}

const EntityMethod kPlacementMethods[] = {
    {"DistanceTo", &DistanceTo},
    {"GetAngleTo", &GetAngleTo},
    {"TeleportTo", &TeleportTo},
    {"StepPositionTo", &StepPositionTo},
    {"LookAt", &LookAt},
    {"InterpolateLookAt", &InterpolateLookAt},
    {"PlayFx", &PlayFx},
    {"StopFx", &StopFx},
    {"PauseFx", &PauseFx},
    {"ResumeFx", &ResumeFx},
    {"CameraIsInFrustum", &CameraIsInFrustum},
    {"CameraIsActive", &CameraIsActive},
    {"CameraActivate", &CameraActivate},
    {"CameraDeactivate", &CameraDeactivate},
    {"CameraNoiseSetPosition", &NoiseThree<&CCamera::SetNoisePosition>},
    {"CameraNoiseSetTarget", &NoiseThree<&CCamera::SetNoiseTarget>},
    {"CameraNoiseSetTilt", &NoiseOne<&CCamera::SetNoiseTilt>},
    {"CameraNoiseSetFov", &NoiseOne<&CCamera::SetNoiseFov>},
    {"CameraNoiseSetIntensity", &NoiseOne<&CCamera::SetNoiseIntensity>},
    {"CameraNoiseSetIntensityPosition", &NoiseOne<&CCamera::SetNoiseIntensityPosition>},
    {"CameraNoiseSetIntensityRotation", &NoiseOne<&CCamera::SetNoiseIntensityRotation>},
    {"CameraNoiseSetIntensityFov", &NoiseOne<&CCamera::SetNoiseIntensityFov>},
    {"CameraLinkObject", &CameraLinkObject},
    {"IsObjectCentered", &IsObjectCentered},
};

}  // namespace
}  // namespace entity_placement_methods

void InstallPlacementEntityMethods() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (const EntityMethod& m : entity_placement_methods::kPlacementMethods)
        if (!SetEntityProxyMethod(m.name, m.method))
            g_oxLua.Error("entity method \"%s\" not handed in: no such method", m.name);
}
