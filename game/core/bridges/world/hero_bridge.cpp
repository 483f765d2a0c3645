/*
 * Connects the one current hero to the camera, the scripts, the physics queries, cinematics and
 * streaming. InstallHeroBridge only registers hooks; when the hero side calls Install, the hero's
 * pointer is stored and the adapters and callbacks are handed to their users, and Remove takes
 * them back. The adapters keep no hero pointer of their own: they look at the shared one at the
 * time of the call and fall back to a neutral answer when it is null. The free functions mostly
 * translate between plain entities and the camera manager.
 */
#include "game/core/bridges/world/hero_bridge.h"

#include "game/core/bridges/flow/inventory_bridge.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "game/camera/camera.h"
#include "game/camera/camera_context.h"
#include "game/camera/camera_manager.h"
#include "game/characters/character/escort/escort.h"
#include "game/cinematic/cin_actor.h"
#include "game/core/frame/game_flow.h"
#include "game/hero/behaviors/hero_fissure_ride.h"
#include "game/hero/behaviors/hero_wake_up.h"
#include "game/hero/entity/hero_controls.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/aim_layer.h"
#include "game/hero/life/hero_life_system.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/script/world/hero_functions.h"
#include "game/world/scene/anim_path.h"
#include "game/world/streaming/cluster_streaming.h"

namespace {

// Borrowed, not owned: Install sets it and Remove clears it, so code here has to test it before
// each use.
VoskarEntity* s_hero = nullptr;

// Holds no state, so the single static instance can serve one hero after another.
class CGameCameraHero final : public CCameraHero {
  public:
    bool Exists() const override { return s_hero != nullptr; }
    // Without a hero this answers true, so a caller that must tell "alive" from "absent" has to
    // ask Exists as well.
    bool IsAlive() const override { return !s_hero || s_hero->AllowsCameraActivation(); }
    // The context is unsigned, so one upper bound is enough to keep the index inside the array; -1
    // means no hero or no such context.
    float ContextTimer(uint32_t context) const override {
        return s_hero && context < kHeroContextCount ? s_hero->stateTimers[context] : -1.0f;
    }
    // Compares identity, and a null entity never matches because the hero is tested first.
    bool IsHero(const CEntity* entity) const override { return s_hero && entity == s_hero; }
    // Row 3 of the world matrix is the position. Its w is forced to 1 so that it transforms as a
    // point; without a hero the origin is returned.
    Vec4 CameraReferencePoint() const override {
        if (!s_hero) return {0, 0, 0, 1};
        Vec4 point = s_hero->worldMatrix.r[3];
        point.w = 1.0f;
        return point;
    }
    bool RunningBehaviorClassHas(uint32_t flag) const override {
        const CBehavior* b = s_hero ? s_hero->runningBehavior : nullptr;
        // One shared bit is enough: a mask of 0x6 matches a category of 0x2. A behaviour without a
        // class descriptor has no categories.
        return b && b->classDesc && (b->classDesc->categoryMask & flag);
    }
    bool RunningStateHas(uint64_t flag) const override {
        const CBehavior* b = s_hero ? s_hero->runningBehavior : nullptr;
        return b && b->CurrentStateHasFlags(flag);
    }
    // This is the address of the hero's own flags, so writes change him directly, and the pointer
    // must not be kept beyond his removal.
    uint32_t* StateFlags() override { return s_hero ? &s_hero->heroFlags : nullptr; }
    bool SetSubjectiveViewContext(const CSubjectiveViewParams* params) override {
        CHeroAimLayer* aim = HeroAimLayer(s_hero);
        if (!aim) return false;
        // Null parameters mean a return to the aim layer's own default context, not "leave as is".
        aim->SetSubjectiveViewContext(params ? *params : aim->defaultContext);
        return true;
    }
    // The fissure ride answers while it is the hero's running behaviour.
    const CHeroFissureRide* FissureRide() const override {
        // The cast gives null both for another kind of behaviour and for no running behaviour.
        return s_hero ? dynamic_cast<const CHeroFissureRideBehavior*>(s_hero->runningBehavior) : nullptr;
    }
};
CGameCameraHero s_cameraHero;

// The hero the scripts and the entity methods see. What his sub-systems (life, rope, eyes, inventory,
// walking speeds) would answer is each function's default until they exist.
class CGameScriptHero final : public IScriptHero, public IScriptHeroQueries {
  public:
    // ---- The entity methods' queries
    bool InventoryHoldsObjectOfType(uint16_t type, uint16_t subType) override {
        const CHeroInventory* inventory = TheHeroInventory();
        // The key packs the type in the low 16 bits and the subtype in the high 16: type 14 with
        // subtype 2 gives 0x0002000E.
        return inventory && inventory->FindObjectOfType(uint32_t(type) | uint32_t(subType) << 16);
    }
    bool HandsHoldObjectOfType(uint16_t type, uint16_t subType) override {
        const CHeroInventory* inventory = TheHeroInventory();
        if (!inventory) return false;
        // Packed as in the pocket search, but compared through ObjectTypeKeyMatches instead of
        // plain equality.
        const uint32_t wanted = uint32_t(type) | uint32_t(subType) << 16;
        for (int32_t entry = 0; entry < 3; ++entry)
            if (const CInventoryObject* held = AsInventoryObject(CHeroInventory::HeroSide().HandEntry(entry));
                held && ObjectTypeKeyMatches(wanted, held->GetTypeKey()))
                return true;
        return false;
    }
    bool ReadyForChapterChange() override { return s_hero && s_hero->IsMainLayerReady(); }
    bool HasRunningBehavior() override { return s_hero && s_hero->runningBehavior; }
    bool CableQuery() override { return false; }
    bool LampCombinedWithSymbol() override { return false; }
    // Hand 0 holds entry 0 (the left hand's), hand 1 entry 1 (the right hand's).
    CEntity* HeldObject(int32_t hand) override {
        // Other hand numbers give null, so Entry is asked for 0 or 1 only.
        return s_hero && s_hero->heldObjects && (hand == 0 || hand == 1) ? s_hero->heldObjects->Entry(hand)
                                                                         : nullptr;
    }
    bool LampIsLit(CEntity& lamp) override {
        // An entity that is no lamp object counts as unlit.
        const auto* object = dynamic_cast<const CLampObject*>(&lamp);
        return object && object->IsLightOn();
    }
    // The hero's current light is the lit lamp his hands hold (entries 0, 1, 2 in turn): it shines from
    // its light entity.
    bool CurrentLightPosition(Vec4& out) override {
        // With no inventory the condition fails at once, before HeroSide is used, and the answer
        // is false with the output untouched.
        for (int32_t entry = 0; entry < 3 && TheHeroInventory(); ++entry) {
            const auto* lamp = dynamic_cast<const CLampObject*>(CHeroInventory::HeroSide().HandEntry(entry));
            // A lit lamp without a light entity has no position to give, so the search moves on:
            // if entry 0 is unlit and entry 1 qualifies, entry 1 answers.
            if (!lamp || !lamp->IsLightOn() || !lamp->light.entity) continue;
            out = lamp->light.entity->worldMatrix.r[3];
            out.w = 1.0f;
            return true;
        }
        return false;
    }
    CEntity* CurrentReferenceLight() override { return nullptr; }
    // Every spray in the pockets (object type 14) loses its contents.
    void EmptyAllSprays() override {
        const CHeroInventory* inventory = TheHeroInventory();
        // The inventory test sits in the loop condition, so without one no pocket is read.
        for (int32_t pocket = 0; inventory && pocket < kInventoryPockets; ++pocket)
            if (CInventoryObject* object = inventory->PocketObject(pocket);
                object && object->objectType == 14 && object->contents)
                object->contents->EmptyAll();
    }

    // ---- The hero functions
    float ContextValue(int32_t context) override {
        // The context is signed here, so the lower bound needs its own test, unlike in
        // ContextTimer.
        return s_hero && context >= 0 && context < static_cast<int32_t>(kHeroContextCount)
                   ? s_hero->stateTimers[context]
                   : -1.0f;
    }
    // A reference to this object's own word, not the hero's: it stays valid without a hero and
    // goes back to 0 at each Install.
    uint32_t& ViewFlags() override { return viewFlags_; }
    uint32_t& EyesCloseFlags() override { return eyesCloseFlags_; }
    // The hero's own bytes, which his state queries read.
    uint8_t* ActionBlocking() override { return s_hero ? s_hero->blockedActions : blocking_; }
    HeroEyesControl* Eyes() override {
        return s_hero && s_hero->spectralView ? &s_hero->spectralView->Eyes() : nullptr;
    }
    bool UsingHitVideoSetup() override { return false; }
    IScriptHeroInventory* Inventory() override { return ScriptHeroInventory(); }
    void SetUnbalancedMode(bool on) override {
        if (s_hero) s_hero->SetModeUnbalanced(on);
    }
    void PlayContextLayerAnim(float duration) override {
        if (s_hero) s_hero->PlayContextLayerAnim(duration);
    }
    // The transform's front row is the direction to face.
    void ForceOrientation(const Mat44& transform, float time) override {
        if (s_hero) s_hero->ForceOrientation(transform.r[2], time);
    }
    void ForceGrip(void* path, float, float) override {
        // The cast from void is unchecked, so the caller must pass a real CAnimPath pointer. The
        // two floats are ignored.
        if (s_hero) s_hero->ForceGrip(static_cast<const CAnimPath*>(path));
    }
    // The leading :: selects the global function; without it the method would call itself.
    float SpectroMeterValue() override { return ::SpectroMeterValue(); }
    void StoreSpectroMeterValue(float value) override { ::SetSpectroMeterValue(value); }
    bool BlinkEyes() override { return g_HeroBlinkEyes != 0; }
    bool IsHandlingObject(CEntity* object) override { return s_hero && s_hero->IsHandlingObject(object); }
    bool IsStrikingWithObject(CEntity* object) override {
        return s_hero && s_hero->IsStrikingWithObject(object);
    }
    bool IsHandUsingSameType(CEntity* object) override { return s_hero && s_hero->IsUsingHandObject(object); }
    int32_t CountUntreatedWounds() override {
        return s_hero && s_hero->lifeSystem ? s_hero->lifeSystem->CountUntreatedWounds() : 0;
    }
    int32_t CountWounds(int32_t kind, bool atLeast) override {
        return s_hero && s_hero->lifeSystem ? s_hero->lifeSystem->CountWounds(kind, atLeast) : 0;
    }
    bool ApplyWound(int32_t zone, int32_t kind) override {
        // False also covers a missing hero or life system.
        return s_hero && s_hero->lifeSystem && s_hero->lifeSystem->ApplyWoundToZone(zone, kind);
    }
    void RestoreLife() override {}
    // A bound "EPOR" rope.
    bool AttachedRopeOfKind0() override {
        const CHeroRope* rope = TheHeroRope();
        return rope && rope->IsBound();
    }
    // The running rope move's slide.
    void ForceSlideOnRope(float duration, float distance, float strength, float angle, bool flag) override {
        // During any other behaviour the cast gives null and the request is dropped.
        auto* move = s_hero ? dynamic_cast<CHeroRopeBehavior*>(s_hero->runningBehavior) : nullptr;
        if (move) move->ForceSlide(duration, distance, strength, angle, flag);
    }
    // No slide under way.
    bool RopeWithinLimit() override {
        const CHeroRope* rope = TheHeroRope();
        // An unbound rope is never within the limit. For a bound one, a slide of 2 with 0.5
        // elapsed answers false; once 2 has elapsed, or with a duration of 0, the answer is true.
        return rope && rope->IsBound() &&
               !(rope->slideDuration > 0.0f && rope->slideElapsed < rope->slideDuration);
    }
    void RequestBehavior(uint32_t classCode, int32_t value) override {
        if (s_hero) s_hero->SetBehaviorByCode(classCode, value);
    }
    void SetWalkVelocity(float velocity) override {
        if (s_hero) s_hero->PatchWalkVelocity(velocity);
    }
    void RestoreDefaultWalkVelocity() override {
        if (s_hero) s_hero->RestoreDefaultWalkVelocity();
    }
    void SetWalkAngularVelocity(float) override {}
    void RestoreDefaultWalkAngularVelocity() override {}
    void Teleport(const Mat44& transform) override {
        if (s_hero) s_hero->SetMatrixWithBody(transform);
    }
    // The hero's escort: the NPCs in his formation ("CompLeader"); none without one.
    bool EscortCount(int32_t& count) override {
        // False leaves the count unwritten, whereas a leader without followers answers true with
        // 0.
        if (!s_hero || !s_hero->m_EscortLeader) return false;
        count = s_hero->m_EscortLeader->m_FollowerCount;
        return true;
    }
    void TriggerSnap(CEntity*, float) override {}

    // Resets only what is stored in this object, so values left by scripts do not carry over to
    // the next hero; the hero's own blocked actions are not touched.
    void Clear() {
        viewFlags_ = eyesCloseFlags_ = 0;
        for (uint8_t& b : blocking_)
            b = 0;
    }

  private:
    uint32_t viewFlags_ = 0;
    uint32_t eyesCloseFlags_ = 0;
    // Handed out by ActionBlocking while there is no hero, so callers still get a writable array.
    // Nothing here copies it to a hero who arrives later.
    uint8_t blocking_[kHeroBlockableActions] = {};
};
CGameScriptHero s_scriptHero;

// A hit without a controller, or whose controller has no owner, is not the hero's. The cast relies
// on the owner being stored as a CEntity.
bool IsHandledByHero(const CPhysicsHitOwner& owner) {
    const auto* entity =
        owner.controller ? static_cast<const CEntity*>(owner.controller->ownerEntity) : nullptr;
    return s_hero && entity && s_hero->IsHandlingObject(entity);
}

CEntity* DefaultCinematicActor() {
    return s_hero;
}

// The hero's walking and running noise camera: activated (a blend of -1) with the intensity, or out of
// its stack with intensity 0.
void SwitchNoiseCamera(CEntity& entity, bool on, float intensity) {
    auto* camera = dynamic_cast<CCamera*>(&entity);
    // An entity that is no camera is ignored.
    if (!camera) return;
    if (on) {
        g_CameraManager.ActivateCamera(camera, false, -1.0f);
        camera->SetNoiseIntensity(intensity, 0);
    } else if (g_CameraManager.IsCameraActive(camera)) {
        // Reached only for an active camera; switching off an inactive one leaves its noise
        // intensity as it was.
        g_CameraManager.DeactivateCamera(camera, -1.0f);
        camera->SetNoiseIntensity(0.0f, 0);
    }
}

// The hero's debug balls are thrown from the current camera's view.
bool ThrowingFrame(Mat44& frame) {
    if (!g_CameraManager.CurrentCamera()) return false;
    frame = g_CurrentCameraMatrix;
    return true;
}

// The hero behaviours' view of the camera manager.
bool IsCameraActive(CEntity* entity) {
    // Casting a null entity gives null, so null and non-camera entities both answer false.
    const auto* camera = dynamic_cast<CCamera*>(entity);
    return camera && g_CameraManager.IsCameraActive(camera);
}
void DeactivateCamera(CEntity* entity, float blend) {
    if (auto* camera = dynamic_cast<CCamera*>(entity)) g_CameraManager.DeactivateCamera(camera, blend);
}
bool TopCameraForbidsHitMark() {
    const CCamera* camera = g_CameraManager.CurrentCamera();
    // Tests one flag bit in the current camera's record; with no current camera nothing is
    // forbidden.
    return camera && (camera->record.camFlags & kCamFlagHeroAlive);
}
bool CurrentCameraMatrix(Mat44& out) {
    if (!g_CameraManager.CurrentCamera()) return false;
    // Taken from the manager's own view, while ThrowingFrame copies g_CurrentCameraMatrix.
    out = g_CameraManager.view;
    return true;
}

// The game flow's death handling: a restart at the last checkpoint.
void RestartAfterDeath(float duration) {
    g_GameFlow.RequestRestart(duration);
}

void Install(VoskarEntity& hero) {
    // Stored before anything is registered, so a callback that runs during the registrations below
    // already finds the hero.
    s_hero = &hero;
    CHeroCameraHooks cameraHooks;
    cameraHooks.isCameraActive = &IsCameraActive;
    cameraHooks.deactivateCamera = &DeactivateCamera;
    cameraHooks.topCameraForbidsHitMark = &TopCameraForbidsHitMark;
    cameraHooks.currentCameraMatrix = &CurrentCameraMatrix;
    SetHeroCameraHooks(cameraHooks);
    // Cleared before the scripts are given the object.
    s_scriptHero.Clear();
    SetCameraHero(&s_cameraHero);
    SetScriptHero(&s_scriptHero);
    // Only this field is written, since the hook structure is shared and its other entries must
    // survive.
    PhysQueryHooks().isHandledByHero = &IsHandledByHero;
    SetCinActorDefaultActor(&DefaultCinematicActor);
    VoskarEntity::SetThrowingFrameSource(&ThrowingFrame);
    VoskarEntity::SetNoiseCameraSwitch(&SwitchNoiseCamera);
    SetHeroDeathHandler(&RestartAfterDeath);
    // Streaming keeps the world resident around him.
    g_ClusterManager.SetStreamingReference(&hero);
    HeroRopeInstall(hero);
}

void Remove(VoskarEntity& hero) {
    // Only the hero currently installed may tear the bridge down: if B was installed after A, a
    // late Remove for A leaves B's hooks in place.
    if (s_hero != &hero) return;
    // The rope goes first, while BridgedHero still answers this hero.
    HeroRopeRemove(hero);
    s_hero = nullptr;
    // A default structure replaces the four camera callbacks together.
    SetHeroCameraHooks({});
    SetCameraHero(nullptr);
    SetScriptHero(nullptr);
    PhysQueryHooks().isHandledByHero = nullptr;
    SetCinActorDefaultActor(nullptr);
    VoskarEntity::SetThrowingFrameSource(nullptr);
    VoskarEntity::SetNoiseCameraSwitch(nullptr);
    SetHeroDeathHandler(nullptr);
    // The reference can be moved to another entity in the meantime, as cinematics can do, so it is
    // cleared only if it is still this hero.
    if (g_ClusterManager.GetStreamingReference() == &hero) g_ClusterManager.SetStreamingReference(nullptr);
}

}  // namespace

// The pointer is borrowed; test it for null and fetch it again instead of storing it.
VoskarEntity* BridgedHero() {
    return s_hero;
}

void InstallHeroBridge() {
    CHeroHooks hooks;
    hooks.install = &Install;
    hooks.remove = &Remove;
    // Loading needs no bridge state, so the rope's function is registered directly.
    hooks.load = &HeroRopeLoad;
    SetHeroHooks(hooks);
}
