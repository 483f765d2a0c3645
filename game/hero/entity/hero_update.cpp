// The hero's pass-2 work after his behaviours' (a forced turn, the alignment onto another entity, the path
// of the vehicle he drives), his last pass, his disabling with the body, his cinematics and his views.
#include <cmath>

#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/ui/hud.h"

namespace {

bool (*s_throwingFrame)(Mat44& frame) = nullptr;
void (*s_noiseSwitch)(CEntity& camera, bool on, float intensity) = nullptr;

constexpr int32_t kStateWalking = 1;
constexpr int32_t kStateRunning = 2;

// The cinematic's flags that hand the objects of hand entries 0, 1 and 2 to it.
constexpr uint32_t kCinematicTakesEntry[3] = {0x200, 0x400, 0x1000};
// The cinematic's flag that keeps the object of hand entry 2 with the hero's right-hand set-up remembered.
constexpr uint32_t kCinematicKeepsObject = 0x2000;

constexpr float kVehiclePathMinSpeed = 1.0f;
constexpr float kVehiclePathStep = 0.2f;
constexpr float kVehiclePathEnd = 2.0f;
constexpr float kVehiclePathWidth = 0.7f;
constexpr float kVehiclePathHeight = 1.0f;
constexpr int32_t kVehiclePathKind = 1;

float LengthXYZ(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

void VoskarEntity::SetThrowingFrameSource(bool (*source)(Mat44& frame)) {
    s_throwingFrame = source;
}

// ---- Pass 2 ----------------------------------------------------------------------------------------------

void VoskarEntity::MidUpdate() {
    CCharacter::MidUpdate();
    UpdateForcedTurn();
    const bool driven = (stateFlags & kEntityBodyInWorld) && body && body->IsType(kPhysKindCharacter);
    if (alignTransition.totalTime != -1.0f && driven) {
        const bool finished = StepAlignTransition();
        if (IsHandlingAnyObject()) layerBehaviors[1]->SetHandlingMode(finished ? 2 : 3);
    }
    AddVehiclePathShapes();
}

void VoskarEntity::UpdateForcedTurn() {
    if (forcedFacing.w != 0.0f || !(stateFlags & kEntityBodyInWorld) || !body ||
        !body->IsType(kPhysKindCharacter))
        return;
    if (PhysControllerTurnTowards(*body, forcedFacing, forcedTurnRate, -1.0f, kForcedTurnTolerance))
        forcedFacing = {0.0f, 0.0f, 0.0f, -1.0f};
}

// A target that went away ends the alignment where the hero is, as its end would.
bool VoskarEntity::StepAlignTransition() {
    CTransformDrive& align = alignTransition;
    if (align.totalTime == -1.0f) return false;
    const auto* target = static_cast<const CEntity*>(align.target.value);
    if (target && align.elapsed < align.totalTime) {
        CTransformTransition transition;
        transition.Set(worldMatrix, target->worldMatrix, align.totalTime - align.elapsed);
        transition.Start(0.0f);
        const float dt = GameFrameTime();
        transition.Step(dt);
        if (body) {
            body->SetLinearVelocity(transition.linearVelocity);
            body->SetAngularVelocity(transition.angularVelocity);
        }
        align.elapsed += dt;
        return false;
    }
    if (body) {
        body->SetLinearVelocity(kVec4Zero);
        body->SetAngularVelocity(kVec4Zero);
    }
    align.totalTime = -1.0f;
    align.target.Reset();
    return true;
}

// The list holds this frame's path: nobody else empties it, so it is renewed here rather than grown.
void VoskarEntity::AddVehiclePathShapes() {
    avoidanceShapes.clear();
    const CVehicleHolder* holder = GetVehicleHolder();
    CVehicleView* vehicle = holder ? holder->vehicle : nullptr;
    if (!vehicle || vehicle->Driver() != this) return;
    const CEntity* entity = vehicle->VehicleEntity();
    if (!entity || !entity->body) return;
    const Vec4 velocity = vehicle->Velocity();
    if (Vec4LengthXYZW(velocity) < kVehiclePathMinSpeed) return;
    // t accumulates in single precision: its last value taken is 1.8 (2.0 is passed by a hair).
    for (float t = 0.0f; t <= kVehiclePathEnd; t += kVehiclePathStep) {
        const Vec4 travel = Vec4Scale(velocity, t);
        Mat44 matrix = entity->worldMatrix;
        matrix.r[3].x += travel.x * 0.5f;
        matrix.r[3].y += travel.y * 0.5f;
        matrix.r[3].z += travel.z * 0.5f;
        const Vec4 extent = {LengthXYZ(travel) * 0.5f, kVehiclePathWidth, kVehiclePathHeight, 0.0f};
        AddAvoidanceShape(avoidanceShapes, matrix, extent, kVehiclePathKind, kVehiclePathWidth);
    }
}

// ---- Pass 3 ----------------------------------------------------------------------------------------------

void VoskarEntity::SetNoiseCameraSwitch(void (*toggle)(CEntity& camera, bool on, float intensity)) {
    s_noiseSwitch = toggle;
}

void VoskarEntity::UpdateCameraNoise() {
    if (!setup.camNoise || !s_noiseSwitch) return;
    const bool walking = IsStateActiveFor(kStateWalking, 0.0f);
    if (walking || IsStateActiveFor(kStateRunning, 0.0f))
        s_noiseSwitch(*setup.camNoise, true,
                      walking ? setup.noiseIntensityWalking : setup.noiseIntensityRunning);
    else
        s_noiseSwitch(*setup.camNoise, false, 0.0f);
}

// ---- Pass 4 ----------------------------------------------------------------------------------------------

// While the game is step-paused the head-up display's exit button shows unless the display is hidden.
void VoskarEntity::ManagePaused() {
    CCharacter::ManagePaused();
    CHudMovie* hud = g_ChronoHudMovie;
    if (!hud || !hud->IsLoaded()) return;
    CHudClip* exit = hud->FindTarget("/b_exit");
    if (!exit) return;
    const uint32_t flags = exit->Flags();
    exit->SetFlags(IsHudHidden() ? flags & ~CHudClip::kVisible : flags | CHudClip::kVisible);
}

void VoskarEntity::PostUpdate() {
    CCharacter::PostUpdate();
    if (lifeSystem) lifeSystem->UpdateModels();
    if (spectralView) spectralView->PostUpdate();
    if (!g_GameConfig.Physics.EnableDebugThrowBalls) return;
    Mat44 frame = kMat44Identity;
    const bool framed = s_throwingFrame && s_throwingFrame(frame);
    for (int32_t i = 0; i < kDebugBalls; ++i) {
        oxPhysController* ball = debugBallBodies[i];
        if (!ball) continue;
        ball->GetTransform(debugBalls[i].matrix);
        if (!debugBalls[i].released && framed) debugBalls[i].matrix = frame;
    }
}

void VoskarEntity::ResetDebugBalls() {
    debugThrowValues[0] = 300.0f;
    debugThrowValues[1] = 3000.0f;
    debugThrowValues[2] = 1.25f;
    debugBallSelected = -1;
    for (oxPhysController*& ball : debugBallBodies)
        ball = nullptr;
}

// ---- Disabling with the body ----------------------------------------------------------------------------

void VoskarEntity::Respawn() {
    CActorEntity::Respawn();
    if (heldObjects)
        for (CWeakRef& entry : heldObjects->entries)
            entry.Reset();
    ResetRuntime();
    if (body && body->IsType(kPhysKindCharacter)) body->SetCollisionLayer(kBodyLayer);
    if (heldObjects) heldObjects->Reset();
    lockCameraTimer = 0.0f;
}

// ---- Cinematics and views -------------------------------------------------------------------------------

void VoskarEntity::EnterMainCinematic(CCinematicView& cinematic) {
    CCharacter::EnterMainCinematic(cinematic);
    const uint32_t flags = cinViews[0] ? cinViews[0]->flags : 0;
    for (int32_t i = 0; i < 3; ++i) {
        CEntity* object = heldObjects ? heldObjects->Entry(i) : nullptr;
        if (flags & kCinematicTakesEntry[i])
            HandObjectToCinematic(object);
        else
            TakeObjectFromCinematic(object);
    }
    forcedFacing = {0.0f, 0.0f, 0.0f, -1.0f};
}

void VoskarEntity::LeaveMainCinematic(CCinematicView& cinematic) {
    for (int32_t i = 0; i < 3; ++i)
        TakeObjectFromCinematic(heldObjects ? heldObjects->Entry(i) : nullptr);
    groundReference = groundReferenceSmoothed = worldMatrix.r[3].y;
    CCharacter::LeaveMainCinematic(cinematic);
}

// The cinematic keeps the object: the right hand's behaviour and the running one are remembered (unless the
// right hand holds it as an HHDH behaviour) for the hand to be restored afterwards. Without that flag the
// hands let go. Inventory objects (their stowing, their display bits, their links) are not there yet.
void VoskarEntity::StowOrDropHeldObject(int32_t unused) {
    (void)unused;
    CEntity* object = heldObjects ? heldObjects->Entry(2) : nullptr;
    if (!object) return;
    CHeroLayerBehavior* right = layerBehaviors[1];
    if (cinViews[0] && (cinViews[0]->flags & kCinematicKeepsObject)) {
        if (right && right->classDesc && right->classDesc->code == MakeClassCode("HHDH")) return;
        heldObjects->rememberedCodes[0] =
            right && right->classDesc ? static_cast<int32_t>(right->classDesc->code) : -1;
        heldObjects->rememberedCodes[1] = right ? right->state : -1;
        heldObjects->rememberedCodes[2] = runningBehavior && runningBehavior->classDesc
                                              ? static_cast<int32_t>(runningBehavior->classDesc->code)
                                              : -1;
        SetLayerBehavior(1, nullptr, -1, nullptr);
        SetBehaviorByCode(kNoClassCode, -1);
        return;
    }
    for (CWeakRef& entry : heldObjects->entries)
        entry.Reset();
    heldObjects->dropped = 0;
    object->SetBehaviorByCode(kNoClassCode, -1);
    SetLayerBehavior(1, nullptr, -1, nullptr);
    SetBehaviorByCode(kNoClassCode, -1);
}

// No object plays in a cinematic as an object yet (inventory objects and the actors' own entry into a
// cinematic as objects): a held object stays as it is.
void VoskarEntity::HandObjectToCinematic(CEntity* object) {
    (void)object;
}

void VoskarEntity::TakeObjectFromCinematic(CEntity* object) {
    (void)object;
}

// No character keeps a fire-hit record yet: fire never takes the hero out of a view.
bool VoskarEntity::IsActiveForView(uint32_t view) const {
    return !IsViewActive(view) && !IsDead();
}

bool VoskarEntity::IsHandlingAnyObject() const {
    return IsHandlingObject(nullptr) && heldObjects && heldObjects->Entry(1);
}
