/*
 * Does the work shared by the hero's behaviours when a state changes, a hit arrives or the main
 * layer plays another node. State flags drive it: EnterState compares those of the old and new
 * state and acts on the difference, on the hero entity and through the camera hooks. The hooks are
 * one shared table set from outside, and a null function in it is skipped. Main-layer node changes
 * are passed on to the behaviours in the hero's layer slots.
 */
#include "game/hero/base/hero_behavior.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

CHeroCameraHooks s_cameraHooks;

// Null without an owner or when the owner is not the hero's class, so callers must test it.
VoskarEntity* OwnerHero(const CBehavior& behavior) {
    return behavior.owner ? dynamic_cast<VoskarEntity*>(behavior.owner) : nullptr;
}

constexpr int32_t kSpecialActionKind = 39;

}  // namespace

// Takes the bytes from the highest down, by shifts of 24, 16, 8 and 0: 0x5F48524F becomes "_HRO".
// The fifth character stays 0 from the initialiser and ends the string.
CodeText CodeTextOf(uint32_t code) {
    CodeText out{};
    for (int i = 0; i < 4; ++i)
        out.text[i] = static_cast<char>(code >> (24 - 8 * i));
    return out;
}

CBehaviorClassDesc CHeroBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_HRO"),
    .defaultStartState = -1,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
};
CBehaviorClassDesc CHeroMainBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_HML"),
    .classFlagsHigh = 0xffffffffu,
    .defaultStartState = -1,
    .parent = &CHeroBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
};
CBehaviorClassDesc CHeroLayerBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_HLA"),
    .classFlagsHigh = 0x1,
    .defaultStartState = 1,
    .parent = &CHeroBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
};

void RegisterHeroBehaviorBases() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroMainBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroLayerBehavior::s_ClassDesc);
}

// Replaces the whole table, so a hook left null in the new one is gone even if it was set before.
void SetHeroCameraHooks(const CHeroCameraHooks& hooks) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_cameraHooks = hooks;
}
const CHeroCameraHooks& HeroCameraHooks() {
    return s_cameraHooks;
}

bool HeroActionKindIsSpecial(int32_t kind) {
    return kind == kSpecialActionKind;
}

// ---- The common work of every hero behaviour ----------------------------------------------------------

void CHeroBehavior::EnterState(int32_t next, int32_t old) {
    CCharacterBehavior::EnterState(next, old);
    if (g_GameConfig.Debug.LogHeroStates) {
        const auto code = CodeTextOf(classDesc ? classDesc->code : 0);
        // The number -1 means no previous state and is not looked up.
        const char* oldName = old != -1 ? HeroStateName(old) : nullptr;
        const char* nextName = HeroStateName(next);
        if (nextName)
            ObjectLog().Message("Hero %s: state %s -> %s\n", code.text, oldName ? oldName : "-1", nextName);
        else
            ObjectLog().Message("Hero %s: state %d -> %d\n", code.text, old, next);
    }
    VoskarEntity* hero = OwnerHero(*this);
    if (!hero) return;
    // Cleared on each state change, so a state that needs speed must set it after this call.
    hero->velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    hero->savedMatrix = hero->worldMatrix;
    // The camera is turned off only on the step from an own-camera state to one without, and only
    // if it is still active. Between two own-camera states it stays on.
    if (StateHasFlags(old, kHeroStateOwnCamera) && !StateHasFlags(next, kHeroStateOwnCamera) &&
        hero->stateCamera && s_cameraHooks.isCameraActive &&
        s_cameraHooks.isCameraActive(hero->stateCamera) && s_cameraHooks.deactivateCamera)
        s_cameraHooks.deactivateCamera(hero->stateCamera, -1.0f);
    // Both look calls happen on the change of the flag, so moving between two aiming states leaves
    // the look target alone.
    const bool aimedBefore = StateHasFlags(old, kHeroStateAimsAtTarget);
    const bool aimsNow = StateHasFlags(next, kHeroStateAimsAtTarget);
    if (!aimedBefore && aimsNow) hero->AimAtCameraTarget(1.0f);
    if (aimedBefore && !aimsNow) hero->SetLookTarget(0.0f, 1.65f, 0.0f, -1.0f);
}

// Each early exit also returns 0, so the result does not tell whether the hit was marked.
int32_t CHeroBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    (void)sender, (void)message;
    VoskarEntity* hero = OwnerHero(*this);
    if (!hero || hero->IsMainViewCinematicActive()) return 0;
    if (s_cameraHooks.topCameraForbidsHitMark && s_cameraHooks.topCameraForbidsHitMark()) return 0;
    if (!hero->body || !hero->body->IsType(kPhysKindCharacter)) return 0;
    const auto* controller = dynamic_cast<const CCharacterPhysController*>(hero->body);
    // Any ground contact means he is supported, and then the hit leaves no mark.
    if (!controller || controller->ground.count > 0) return 0;
    hero->heroFlags |= kHeroHit;
    return 0;
}

// ---- The main layer -----------------------------------------------------------------------------------

void CHeroMainBehavior::PlayAnimById(int64_t id, int32_t layer) {
    const CActorAnimDriver* driver = OwnerDriver();
    // Must be read before the base call, which may change the layer's animation; comparing
    // afterwards keeps the slots from being told about a request that changed nothing.
    const uint64_t before = driver ? driver->LayerAnimId(layerId) : ~0ull;
    CCharacterBehavior::PlayAnimById(id, layer);
    VoskarEntity* hero = OwnerHero(*this);
    if (!driver || !hero) return;
    const uint64_t after = driver->LayerAnimId(layerId);
    if (after == before) return;
    // Slots receive both the node asked for and the animation now on the layer, since the two can
    // differ.
    for (CHeroLayerBehavior* slot : hero->layerBehaviors)
        if (slot) slot->OnMainNodePlayed(id, after);
}

// The tests run from the widest permission to the narrowest, and the character's own test decides
// only when neither hero rule has accepted the kind.
bool CHeroMainBehavior::AcceptsHeroAction(int32_t kind) const {
    if (kind == kHeroActionAlwaysAccepted) return true;
    if (CurrentStateHasFlags(kHeroStateAcceptsSpecialActions) && HeroActionKindIsSpecial(kind)) return true;
    return CCharacterBehavior::AcceptsHeroAction(kind);
}
