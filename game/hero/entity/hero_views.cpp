// The hero's views: his eye point and the smoothed height the cameras follow, the switch between the
// follow camera and the subjective (first-person) view, the camera events that ask for it, and the launch
// camera that follows an object he has thrown.
#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/camera/camera.h"
#include "game/camera/game/game_camera.h"
#include "game/camera/game/subjective_camera.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/life/actor_life.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/aim_layer.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Close to pi/180, so about one degree when read as radians. LeaveSubjectiveView passes it as the
// tolerance of its turn.
constexpr float kFacingTolerance = 0.01745f;
constexpr float kLaunchSlowScale = 0.3f;
constexpr float kLaunchScaleSeconds = 0.2f;

bool KindOf(const CBehavior* b, const char* code) {
    // The test goes through IsKindOf rather than comparing codes for equality. No behaviour, or
    // one without a class description, simply counts as not of the kind.
    return b && b->classDesc && b->classDesc->IsKindOf(MakeClassCode(code));
}

// The kind is checked before the cast, and both failures give null, so a caller must test the
// result before reading the ground contacts.
const CCharacterPhysController* CharacterController(const CEntity& entity) {
    return entity.body && entity.body->IsType(kPhysKindCharacter)
               ? dynamic_cast<const CCharacterPhysController*>(entity.body)
               : nullptr;
}

// Moves value toward target by at most step, never past it.
float Approach(float value, float target, float step) {
    // For example 1.0 toward 1.2 with a step of 0.5 gives 1.2, not 1.5. Equal values take the
    // second return and come out unchanged. The step must not be negative, or the value would move
    // away from the target.
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

// The hero's configuration pointer is null between camera events 6 and 7, so without one an action
// reads as not held. The two helpers below test the press and release bits of the state in the
// same way.
bool ActionHeld(const CInputConfig* config, int32_t action) {
    return config && config->GetAction(action).IsDown();
}
bool ActionPressedNow(const CInputConfig* config, int32_t action) {
    return config && (config->GetAction(action).state & kActionPressed);
}
bool ActionReleasedNow(const CInputConfig* config, int32_t action) {
    return config && (config->GetAction(action).state & kActionReleased);
}

// The main-layer behaviour and the occupied layer slots from 3 down to 0 hear of the view's change.
void TellViewChanged(VoskarEntity& hero, bool on) {
    // The cast filters out a main behaviour that is not a CHeroBehavior. Such a behaviour is
    // skipped, while the layers are still told.
    if (auto* main = dynamic_cast<CHeroBehavior*>(hero.GetMainBehavior())) main->OnSubjectiveViewChanged(on);
    for (int32_t slot = VoskarEntity::kLayerSlots - 1; slot >= 0; --slot)
        if (CHeroLayerBehavior* layer = hero.GetLayerBehavior(slot)) layer->OnSubjectiveViewChanged(on);
}

}  // namespace

// ---- Eye point and ground reference -------------------------------------------------------------------

void VoskarEntity::ReadViewSetup(const oxXMBNode& node) {
    // The defaults are put back first, so a node without the child leaves default values and not
    // those of an earlier read. PostLoad runs in both cases.
    cameraConfigWhenLaunch = CCamFollowConfig();
    const oxXMBNode launch = node.GetChildByName("CameraConfigWhenLaunch");
    if (launch.HasValue() || launch.GetChildCount() > 0) cameraConfigWhenLaunch.ReadProperties(launch);
    cameraConfigWhenLaunch.PostLoad();
}

// With the target equal to the present offset and no speed, the eye stays where it is until
// somebody calls SetEyeOffset. An empty lockTarget also makes UpdateLaunchCamera return at once.
void VoskarEntity::ResetViewsAndActions() {
    eyeOffsetTarget = eyeOffset;
    eyeOffsetSpeed = 0.0f;
    previousCamera.Reset();
    lockTarget.Reset();
    lockSlowMotion = lockEnding = 0;
    lockHiddenTime = lockExtraTime = 0.0f;
    bestActionOffer.Reset();
    activeAction.Reset();
    pressedActionTarget.Reset();
    actionLookTime = 0.0f;
    actionLookMode = 0;
    pendingRequestTime = 0.0f;
    pendingRequestLogged = 0;
}

// The sign of speed chooses the way there. Zero jumps at once, a positive value is the glide's
// speed in units per second, and a negative one changes the target but keeps the speed set before.
// A gap of 0.6 at speed 2 takes 0.3 seconds, walked off in UpdateGroundReference.
void VoskarEntity::SetEyeOffset(float x, float y, float z, float speed) {
    eyeOffsetTarget = {x, y, z, 1.0f};
    if (speed == 0.0f)
        eyeOffset = eyeOffsetTarget;
    else if (speed > 0.0f)
        eyeOffsetSpeed = speed;
}

// Only states of the main behaviour that carry this flag let the neck drive the eye. In others the
// offset set last stays in force.
void VoskarEntity::EyeOffsetFromNeck(float speed) {
    const CBehavior* main = GetMainBehavior();
    if (!main || !main->CurrentStateHasFlags(0x100000)) return;
    // A neck the skeleton lacks was resolved to bone 0.
    const Vec4 neck = GetBoneMatrix(BoneIndexOfId(setup.bones[kHeroBoneNeck])).r[3];
    SetEyeOffset(neck.x, neck.y, neck.z, speed);
}

// The reference follows his height except in state 3 without ground contact, where it may only
// sink. Rising from 2.0 to 3.0 in that state leaves it at 2.0, while dropping to 1.5 takes it down
// to 1.5. Cameras that use it therefore don't bob with the rise.
void VoskarEntity::UpdateGroundReference() {
    const float dt = GameFrameTime();
    const float height = worldMatrix.r[3].y;
    const CCharacterPhysController* controller = CharacterController(*this);
    if ((controller && controller->ground.count > 0) || !IsStateActiveFor(3, 0.0f))
        groundReference = height;
    else if (height < groundReference)
        groundReference = height;
    // Down quickly (up to 15 per second), up gently (up to 5).
    float speed = 1.0f;
    // The speed grows with the gap and meets its limit smoothly at a gap of 1. A gap of 0.5 gives
    // 1 + 14 * 0.5 = 8 per second. It never falls below 1, so the last small remainder is closed
    // in finite time instead of trailing off.
    if (groundReference < groundReferenceSmoothed) {
        const float d = groundReferenceSmoothed - groundReference;
        speed = d < 1.0f ? 1.0f + 14.0f * d : 15.0f;
    } else if (groundReference > groundReferenceSmoothed) {
        // The same ramp with a smaller slope: a gap of 0.5 gives 3 per second upward, against 8
        // downward.
        const float d = groundReference - groundReferenceSmoothed;
        speed = d < 1.0f ? 1.0f + 4.0f * d : 5.0f;
    }
    // Approach stops exactly at the reference, which the height check for the log further down
    // relies on.
    groundReferenceSmoothed = Approach(groundReferenceSmoothed, groundReference, speed * dt);
    // The eye offset glides along the straight line to its target, independently of the height
    // above.
    const Vec4 gap = Vec4Sub(eyeOffsetTarget, eyeOffset);
    const float length = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
    const float step = eyeOffsetSpeed * dt;
    // The length test also catches a gap of zero, which keeps the division below from dividing by
    // zero. With no speed and a real gap neither branch runs, and the eye waits where it is.
    if (length <= step || length <= 0.0f) {
        eyeOffset = eyeOffsetTarget;
    } else if (step > 0.0f) {
        const float k = step / length;
        eyeOffset = {eyeOffset.x + gap.x * k, eyeOffset.y + gap.y * k, eyeOffset.z + gap.z * k, 1.0f};
    }
    // The first time he stands with the cameras' height settled, the log tells where his eyes are.
    if (!eyePointReported && controller && controller->ground.count > 0 &&
        std::fabs(groundReferenceSmoothed - groundReference) <= 0.001f) {
        eyePointReported = 1;
        Vec4 eye;
        GetEyePoint(eye);
        ObjectLog().Message("Hero %s: ground reference %.2f, eye point (%.2f, %.2f, %.2f)\n",
                            name ? name : "", groundReferenceSmoothed, eye.x, eye.y, eye.z);
    }
}

// ---- Subjective view -----------------------------------------------------------------------------------

void VoskarEntity::EnterSubjectiveView(float blend) {
    // The switching bit guards against re-entry: activating the camera and telling the behaviours
    // may lead back here, and such a nested call is dropped. The bit must be cleared on the way
    // out, or the view could not be entered again.
    if (heroFlags & kHeroViewSwitching) return;
    heroFlags |= kHeroViewSwitching | kHeroViewByCamera;
    // Taken before the activation, while the current camera is still the one he comes from. The
    // listener's event 0 compares against it to tell that camera from others.
    previousCamera.Assign(g_CameraManager.CurrentCamera());
    // Without a subjective camera the behaviours are still told of the change. kHeroViewOn is not
    // set here, as that is the work of SubjectiveLayerOn.
    if (CSubjectiveCamera* camera = SubjectiveCamera()) g_CameraManager.ActivateCamera(camera, false, blend);
    TellViewChanged(*this, true);
    heroFlags &= ~kHeroViewSwitching;
}

// Returns false, with nothing changed, when neither the view's flag nor its camera is on. The
// camera counts as on only if it is both current and queued.
bool VoskarEntity::LeaveSubjectiveView(float blend) {
    (void)blend;  // the camera leaves with its own blend
    CSubjectiveCamera* camera = SubjectiveCamera();
    const bool cameraOn =
        camera && g_CameraManager.IsCameraCurrent(camera) && g_CameraManager.IsCameraQueued(camera);
    if (!(heroFlags & kHeroViewOn) && !cameraOn) return false;
    // Mouse movement gathered for the eye view is dropped, so that it doesn't swing the camera
    // that takes over.
    if (inputConfig) inputConfig->mouseX = inputConfig->mouseY = 0.0f;
    if (camera) g_CameraManager.DeactivateCamera(camera, -1.0f);
    // The flag and the animation layer go off before the behaviours are told, so a behaviour that
    // looks at the flags in its callback already finds the view off.
    SubjectiveLayerOff();
    heroFlags &= ~(kHeroViewLeftBit2 | kHeroViewLeaveRequest | kHeroViewByCamera);
    const CBehavior* main = GetMainBehavior();
    const CEntity* carried = heldObjects ? heldObjects->Entry(2) : nullptr;
    // He is realigned only if the layer in slot 2 is not of kind HLLU, the main state carries the
    // flag, and hand entry 2 holds no inventory object.
    if (!KindOf(layerBehaviors[2], "HLLU") && main && main->CurrentStateHasFlags(0x2000000) &&
        !(carried && HeroActionServices().IsInventoryObject(carried))) {
        // Without a configuration an empty stick stands in. The expression yields a copy, whose
        // life the reference extends to the end of the block.
        const CInputStick& stick = inputConfig ? inputConfig->moveStick : CInputStick{};
        const Vec4 facing = worldMatrix.r[2];
        // With the stick pushed against his facing he is turned round at once, so he sets off the
        // way the player pushes. At a magnitude of 0.1 or less the direction is ignored.
        if (inputConfig && stick.magnitude > 0.1f &&
            ClassifyDirectionSectorDefault(stick.worldDir.direction, facing, {0, 1, 0, 0}) == kSectorBack) {
            // Half a turn about the vertical axis.
            worldMatrix.r[0] = {-worldMatrix.r[0].x, worldMatrix.r[0].y, -worldMatrix.r[0].z, 0.0f};
            // Both horizontal rows must flip together, or the matrix would become a mirror image.
            // A facing of (0, 0, 1) becomes (0, 0, -1), and the position row is untouched.
            worldMatrix.r[2] = {-worldMatrix.r[2].x, worldMatrix.r[2].y, -worldMatrix.r[2].z, 0.0f};
        }
        // The physics body is turned to the matrix's facing whether or not that was flipped, so
        // the two agree.
        if (body && body->IsType(kPhysKindCharacter))
            PhysControllerTurnTowards(*body, worldMatrix.r[2], -1.0f, -1.0f, kFacingTolerance);
    }
    TellViewChanged(*this, false);
    return true;
}

// Entering ends here: the flag goes up and the pending request is cleared, so it isn't acted on
// twice. The layer request is queued first and then applied, in that order, as in
// SubjectiveLayerOff.
void VoskarEntity::SubjectiveLayerOn() {
    heroFlags |= kHeroViewOn;
    if (CAnimPlayer* player = Player()) {
        player->QueueLayerRequest("$SubjectiveView", 1, 0);
        player->ApplyLayerRequest(3);
    }
    heroFlags &= ~(kHeroViewEnterRequest | kHeroViewByCamera);
}

void VoskarEntity::SubjectiveLayerOff() {
    heroFlags &= ~kHeroViewOn;
    if (CAnimPlayer* player = Player()) {
        player->QueueLayerRequest("$SubjectiveView", 0, 0);
        player->ApplyLayerRequest(3);
    }
}

void VoskarEntity::ApplySubjectiveViewContext(const CSubjectiveViewParams* params) {
    // Null gives the aim layer its own view back.
    if (CHeroAimLayer* aim = HeroAimLayer(this))
        aim->SetSubjectiveViewContext(params ? *params : aim->defaultContext);
}

// Death refuses even with the invincibility cheat. Otherwise the cheat, or having no life object,
// is enough, and a health of exactly 0 still allows the activation.
bool VoskarEntity::AllowsCameraActivation() const {
    if (IsDead()) return false;
    return g_GameConfig.Cheat.HeroInvincible || !life || life->health >= 0.0f;
}

bool VoskarEntity::IsInCinematicContext() const {
    if (IsMainViewCinematicActive()) return true;
    const CCamera* current = g_CameraManager.CurrentCamera();
    return current && (current->record.camFlags & kCamFlagHeroAlive);
}

void VoskarEntity::JoinCameraListeners() {
    // The game camera reads the look controls of his input configuration.
    g_CameraManager.SetDrivingInput(defaultInputConfig);
    // Set before the listener is registered, because OnCameraEvent ignores events while it has no
    // hero. If the manager has no room he goes on without camera events, and only the log tells.
    cameraListener.hero = this;
    if (!g_CameraManager.AddCameraListener(&cameraListener))
        ObjectLog().Error("Hero %s: the camera manager has no room for his camera listener\n",
                          name ? name : "");
}

void VoskarEntity::LeaveCameraListeners() {
    // A hero gone leaves no driving input behind for the next game to read.
    if (g_CameraManager.savedDrivingInput == defaultInputConfig) g_CameraManager.SetDrivingInput(nullptr);
    // Unregistered before the hero is cleared. Should an event still arrive later, the null check
    // in OnCameraEvent stops it.
    g_CameraManager.RemoveCameraListener(&cameraListener);
    cameraListener.hero = nullptr;
}

void CHeroCameraListener::OnCameraEvent(int32_t event, CCamera* previous, CCamera* current) {
    (void)previous;
    OnCameraEvent(event, current);
}

// Events 0, 1 and 2 work together: 0 remembers whether the view was on and may ask to leave it, 1
// may ask for it back, and 2 forgets the memory. The listener only sets request bits and doesn't
// switch the view itself.
void CHeroCameraListener::OnCameraEvent(int32_t event, CCamera* camera) {
    if (!hero) return;
    uint32_t& flags = hero->heroFlags;
    switch (event) {
        case 0:
            wasSubjective = (flags & kHeroViewOn) ? 1 : 0;
            if ((flags & kHeroViewOn) ||
                ((flags & kHeroViewByCamera) && (!camera || camera != hero->previousCamera.value))) {
                // The two requests exclude each other, so each is set only after the opposite one
                // is cleared.
                flags &= ~kHeroViewEnterRequest;
                flags |= kHeroViewLeaveRequest;
            }
            return;
        case 1:
            // The view is asked for again only if it was on at event 0, is off by now, and the
            // camera is of the game class without the kCameraLikeGame runtime flag. The forced
            // camera does not count.
            if (wasSubjective && camera && !(camera->runtimeFlags & kCameraLikeGame) &&
                (camera->CameraFlags() & kCameraClassGame) && camera != g_CameraManager.ForcedCamera() &&
                !(flags & kHeroViewOn)) {
                flags &= ~kHeroViewLeaveRequest;
                flags |= kHeroViewEnterRequest;
            }
            wasSubjective = 0;
            return;
        case 2:
            wasSubjective = 0;
            return;
        case 3: {
            CCamera* forced = g_CameraManager.ForcedCamera();
            if (forced &&
                ((forced->runtimeFlags & kCameraLikeGame) || (forced->CameraFlags() & kCameraClassGame))) {
                // A forced camera of the game's kind is released here. overrideCleared records
                // that until event 5 resets it.
                g_CameraManager.ForceCamera(nullptr, -1.0f);
                overrideCleared = 1;
            }
            return;
        }
        case 4: {
            CGameCamera* game = GameCamera();
            const CBehavior* main = hero->GetMainBehavior();
            // The game camera is forced only while he holds an object in entry 2 under a main
            // behaviour of kind HHMV. A busy inventory or a game camera of the layer class
            // prevents it.
            if (hero->heldObjects && hero->heldObjects->Entry(2) && KindOf(main, "HHMV") &&
                !HeroActionServices().InventoryBusy() && game && !(game->CameraFlags() & kCameraClassLayer))
                g_CameraManager.ForceCamera(game, -1.0f);
            return;
        }
        case 5:
            overrideCleared = 0;
            return;
        case 6:
            // From here until event 7 he has no input, which is why readers of inputConfig test it
            // for null. Event 7 gives back the default configuration, not necessarily the one he
            // had.
            hero->inputConfig = nullptr;
            return;
        case 7:
            hero->inputConfig = hero->defaultInputConfig;
            return;
        default:
            return;
    }
}

// ---- Launch camera -------------------------------------------------------------------------------------

namespace {

// Without a target only the follow configuration changes, and the point of interest stays what it
// was. LaunchCameraOff undoes both, going to the configuration selected at that moment.
void LaunchCameraOn(VoskarEntity& hero, CEntity* target) {
    if (CGameCamera* game = GameCamera()) {
        ApplyHeroCameraFollowConfig(&hero.cameraConfigWhenLaunch);
        if (target) {
            game->scriptFlags &= ~0x2u;
            game->pointOfInterest.Assign(target);
        }
    }
}

void LaunchCameraOff() {
    if (CGameCamera* game = GameCamera()) {
        ApplyCameraFollowConfig(game, GetSelectedFollowConfig(game), -1.0f);
        game->pointOfInterest.Reset();
        game->scriptFlags &= ~0x2u;
    }
}

}  // namespace

// A null entity is the way to end the camera: time returns to normal and the game camera gets its
// usual configuration. lockCameraTimer is left alone on that path, so callers that need it at zero
// set it themselves.
void VoskarEntity::SetLaunchCameraTarget(CEntity* entity, bool slowMotion) {
    CHeroActionServices& services = HeroActionServices();
    lockTarget.Assign(entity);
    if (!entity) {
        services.RestoreTimeScale(kLaunchScaleSeconds);
        LaunchCameraOff();
        return;
    }
    // A new launch restarts every timer, even if an earlier object was still being followed.
    lockCameraTimer = maxLockTime;
    lockSlowMotion = slowMotion ? 1 : 0;
    lockHiddenTime = lockExtraTime = 0.0f;
    lockEnding = 0;
    if (slowMotion) {
        // Time slows only while the handle button is held. lockSlowMotion stays set either way, so
        // UpdateLaunchCamera can still react to a later press.
        if (ActionHeld(inputConfig, PL_ACTION_OBJECT_HANDLE))
            services.SetTimeScale(kLaunchSlowScale, kLaunchScaleSeconds);
        else
            services.RestoreTimeScale(kLaunchScaleSeconds);
    }
    LaunchCameraOn(*this, entity);
}

void VoskarEntity::UpdateLaunchCamera() {
    auto* target = static_cast<CEntity*>(lockTarget.value);
    if (!target) return;
    CHeroActionServices& services = HeroActionServices();
    const float dt = GameFrameTime();
    // The closing stage: time runs normally again and the camera lingers for maxExtraCameraTime
    // before it is let go. Clearing lockSlowMotion makes the first restore happen once and not
    // every frame.
    if ((target->stateFlags & 0x2) || lockEnding) {
        if (lockSlowMotion) {
            services.RestoreTimeScale(kLaunchScaleSeconds);
            lockSlowMotion = 0;
        }
        lockExtraTime += dt;
        if (lockExtraTime >= maxExtraCameraTime) {
            lockTarget.Reset();
            services.RestoreTimeScale(kLaunchScaleSeconds);
            LaunchCameraOff();
        }
        return;
    }
    const uint32_t running = target->runningBehavior && target->runningBehavior->classDesc
                                 ? target->runningBehavior->classDesc->code
                                 : kNoClassCode;
    // A running behaviour other than the launched one is taken as a collision. The timer is only
    // ever shortened: with 4 seconds left and a limit of 1 it becomes 1, and from the next frame
    // the comparison fails and the normal countdown goes on.
    if (running != services.LaunchedBehaviorCode(target) && lockCameraTimer > maxLockTimeAfterCollision) {
        // The object has hit something: the camera stays a little longer.
        lockCameraTimer = maxLockTimeAfterCollision;
        if (lockSlowMotion) {
            services.RestoreTimeScale(maxLockTimeAfterCollision);
            lockSlowMotion = 0;
        }
    } else {
        const CCamera* current = g_CameraManager.CurrentCamera();
        const Vec4 from = current ? current->worldMatrix.r[3] : g_CameraManager.view.r[3];
        const Vec4 to = target->worldMatrix.r[3];
        const Vec4 d = Vec4Sub(to, from);
        // Too short a distance for a meaningful ray, so the object counts as visible.
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= 0.001f) {
            lockHiddenTime = 0.0f;
        } else if (services.RayBlocked(from, to, this, target)) {
            // Only unbroken hiding adds up, since one visible frame sets the time back to zero. A
            // short pass behind a pillar therefore doesn't end the camera.
            lockHiddenTime += dt;
            if (lockHiddenTime >= maxLockTimeNoVisibility) {
                SetLaunchCameraTarget(nullptr, false);
                lockCameraTimer = 0.0f;
                return;
            }
        } else {
            lockHiddenTime = 0.0f;
        }
        // The difference is the time since the launch, so a turn of the look during the first 0.2
        // seconds is ignored. With maxLockTime 3.0 and 2.9 left only 0.1 has passed.
        const CGameCamera* game = GameCamera();
        const CCameraGameConfig* follow = game ? game->FollowBehavior() : nullptr;
        if (follow && (follow->followFlags & CCameraGameConfig::kAutoLookTurned) &&
            maxLockTime - lockCameraTimer > 0.2f)
            SetLaunchCameraTarget(nullptr, false);
        lockCameraTimer -= dt;
        if (lockCameraTimer <= 0.0f) {
            SetLaunchCameraTarget(nullptr, false);
            lockCameraTimer = 0.0f;
            return;
        }
    }
    // Press and release switch the slow motion during the flight. A collision has cleared
    // lockSlowMotion by then, so the button no longer slows time afterwards.
    if (lockSlowMotion && inputConfig) {
        if (ActionPressedNow(inputConfig, PL_ACTION_OBJECT_HANDLE))
            services.SetTimeScale(kLaunchSlowScale, kLaunchScaleSeconds);
        else if (ActionReleasedNow(inputConfig, PL_ACTION_OBJECT_HANDLE))
            services.RestoreTimeScale(kLaunchScaleSeconds);
    }
}
