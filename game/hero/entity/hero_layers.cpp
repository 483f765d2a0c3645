// The hero's layer slots and his work in the manager's update passes.
#include <algorithm>

#include "game/characters/animation/player/anim_player.h"
#include "game/hero/behaviors/hero_cheat_fly.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/qte_hud.h"
#include "game/hero/life/hero_handicaps.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint32_t kNoCode = 0xFFFFFFFFu;

uint32_t CodeOf(const CBehavior* behavior) {
    return behavior && behavior->classDesc ? behavior->classDesc->code : kNoCode;
}

// Slot 2 is the left hand and slot 1 the right; other slots queue nothing. The 64-bit value
// travels as two 32-bit halves, so -1 arrives as 0xFFFFFFFF twice.
void QueueObjectLayer(CAnimPlayer* player, int32_t slot, int64_t value) {
    if (!player || (slot != 1 && slot != 2)) return;
    const auto bits = static_cast<uint64_t>(value);
    player->QueueLayerRequest(slot == 2 ? "$LeftObject" : "$RightObject", static_cast<uint32_t>(bits),
                              static_cast<uint32_t>(bits >> 32));
}

}  // namespace

// The hold pose of an object by its inventory type and subtype.
int32_t HeroHoldPoseCode(int32_t type, int32_t subType) {
    // Three types have poses that depend on the subtype: type 22 gives 38 for subtype 2 and 37
    // otherwise, and type 27 gives 40 for subtype 0. The rest use the type number itself as the
    // pose.
    switch (type) {
        case 1:
            return subType == 2 ? 39 : 1;
        case 22:
            return subType == 2 ? 38 : 37;
        case 27:
            return subType == 0 ? 40 : 27;
        default:
            return type;
    }
}

// Compares exact class codes, so a derived class is not found under its parent's code. The first
// match in the list wins.
CBehavior* VoskarEntity::FindInstanciatedBehavior(uint32_t classCode) const {
    for (uint32_t i = 0; i < instanciatedBehaviors.count; ++i) {
        CBehavior* behavior = instanciatedBehaviors.items[i].object;
        if (CodeOf(behavior) == classCode) return behavior;
    }
    return nullptr;
}

// A component with this tag takes precedence over an instanciated behaviour of the same class.
CBehavior* VoskarEntity::FindOwnBehavior(uint32_t classCode) const {
    if (CBehavior* behavior = FindComponentByTag(classCode)) return behavior;
    return classCode == kNoClassCode ? nullptr : FindInstanciatedBehavior(classCode);
}

// kNoClassCode takes the running behaviour off. A code the hero does not own returns false and
// leaves the running behaviour alone.
bool VoskarEntity::SetBehaviorByCode(uint32_t classCode, int32_t startState) {
    if (classCode == kNoClassCode) return SetBehavior(nullptr, startState);
    CBehavior* next = FindOwnBehavior(classCode);
    return next && SetBehavior(next, startState);
}

bool VoskarEntity::SetBehaviorByCodeWithArgs(uint32_t classCode, const int32_t* arguments) {
    if (classCode == kNoClassCode) return SetBehavior(nullptr, -1);
    CBehavior* next = FindOwnBehavior(classCode);
    return next && SetBehaviorWithArgs(next, arguments);
}

CHeroLayerBehavior* VoskarEntity::GetLayerBehavior(int32_t slot) const {
    return slot >= 0 && slot < kLayerSlots ? layerBehaviors[slot] : nullptr;
}

// Unlike the code lookups above, IsKindOf also accepts classes derived from _HML.
CBehavior* VoskarEntity::GetMainBehavior() const {
    CBehavior* b = runningBehavior;
    return b && b->classDesc && b->classDesc->IsKindOf(MakeClassCode("_HML")) ? b : nullptr;
}

// Hand entries and layer slots are numbered differently: left is entry 0 but slot 2, and the right
// hand's slot 1 serves both entry 1 and entry 2.
CHeroLayerBehavior* VoskarEntity::GetHandLayerForEntry(int32_t entry) const {
    if (entry == 0) return layerBehaviors[2];
    if (entry == 1 || entry == 2) return layerBehaviors[1];
    return nullptr;
}

// Installs, restarts or removes (null behavior) the behaviour of one slot. False means a slot out
// of range; asking for what is already there counts as success.
bool VoskarEntity::SetLayerBehavior(int32_t slot, CHeroLayerBehavior* behavior, int32_t state,
                                    CEntity* object) {
    if (slot < 0 || slot >= kLayerSlots) return false;
    CHeroLayerBehavior* old = layerBehaviors[slot];
    if (behavior == old) {
        // With the same behaviour, a state of -1 changes nothing. A real state also withdraws a
        // pending remove mark, so ManageLayers does not take off a layer that has just been asked
        // for again.
        if (!behavior || state == -1) return true;
        if (state != behavior->state) behavior->SetState(state);
        behavior->handFlags &= ~CHeroLayerBehavior::kRemoveMark;
        return true;
    }
    CAnimPlayer* player = Player();
    if (old) {
        if (!behavior) QueueObjectLayer(player, slot, -1);
        // The old behaviour is shut down while the slot still names it and before the new one
        // begins, so the two do not run their start and end code interleaved.
        old->SetState(-1);
        old->End(behavior);
        old->layerSlot = -1;
    }
    previousLayerBehaviors[slot] = old;
    layerBehaviors[slot] = behavior;
    if (!behavior) return true;
    // No object of the inventory carries a type yet: an object's hold pose is not known, so it counts as
    // none.
    (void)object;
    QueueObjectLayer(player, slot, -1);
    // A state of -1 asks for the class's default start state.
    if (state == -1 && behavior->classDesc) state = behavior->classDesc->defaultStartState;
    behavior->layerSlot = slot;
    int32_t pair[2] = {-1, -1};
    behavior->Begin(old, state, pair);
    // Begin can itself change the slot. The state is then set only if this behaviour is still the
    // one installed.
    if (layerBehaviors[slot] == behavior) behavior->SetState(state);
    return true;
}

void VoskarEntity::DropHandledObjectLayer() {
    const CHeroLayerBehavior* right = layerBehaviors[1];
    if (right && right->classDesc && right->classDesc->IsKindOf(MakeClassCode("HHDL")))
        SetLayerBehavior(1, nullptr, -1, nullptr);
}

// Class -1 empties the slot. If the class is not found, or is not a layer behaviour, the result is
// false and the slot keeps its present behaviour.
bool VoskarEntity::SetLayerBehaviorByClass(int32_t slot, int32_t classId, int32_t state, CEntity* object) {
    if (classId == -1) return SetLayerBehavior(slot, nullptr, state, object);
    // A component of the class, else the hero's own behaviour of it (the hand layers his data names).
    auto* behavior = dynamic_cast<CHeroLayerBehavior*>(FindOwnBehavior(static_cast<uint32_t>(classId)));
    return behavior && SetLayerBehavior(slot, behavior, state, object);
}

// ---- Passes ----------------------------------------------------------------------------------------------

void VoskarEntity::UpdateLayers() {
    // The slot is read when the loop reaches it, so a behaviour installed in a higher slot during
    // the pass is updated in the same pass.
    for (CHeroLayerBehavior* behavior : layerBehaviors)
        if (behavior) behavior->Update();
}

void VoskarEntity::UpdateLayersPaused() {
    for (CHeroLayerBehavior* behavior : layerBehaviors)
        if (behavior) behavior->UpdatePaused();
}

void VoskarEntity::ManageLayers() {
    for (int32_t slot = 0; slot < kLayerSlots; ++slot) {
        CHeroLayerBehavior* behavior = layerBehaviors[slot];
        if (!behavior) continue;
        behavior->Manage();
        // Manage may have replaced the behaviour in its own slot, so the mark counts only if the
        // same one is still there. It is cleared before removal because the object lives on: a
        // mark left behind would take the layer off again after its next installation.
        if (layerBehaviors[slot] == behavior && (behavior->handFlags & CHeroLayerBehavior::kRemoveMark)) {
            behavior->handFlags &= ~CHeroLayerBehavior::kRemoveMark;
            SetLayerBehavior(slot, nullptr, -1, nullptr);
        }
    }
}

void VoskarEntity::PostUpdateLayers() {
    for (CHeroLayerBehavior* behavior : layerBehaviors)
        if (behavior) behavior->PostUpdate();
}

int32_t VoskarEntity::HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                                    BehaviorMsgThunk behaviorHandler) {
    const CMsgClassInfo& info = message.GetClassInfo();
    // Messages aimed at a behaviour class go to the matching layers first, from the highest slot
    // down, and the first non-zero result ends the walk. Otherwise the character handles the
    // message as usual.
    if (info.targetBehaviorClass)
        for (int32_t slot = kLayerSlots - 1; slot >= 0; --slot) {
            CHeroLayerBehavior* behavior = layerBehaviors[slot];
            if (!behavior || !behavior->classDesc ||
                !behavior->classDesc->IsKindOf(info.targetBehaviorClass->code))
                continue;
            if (int32_t result = behavior->HandleMessage(sender, message, behaviorHandler)) return result;
        }
    return CCharacter::HandleMessage(sender, message, entityHandler, behaviorHandler);
}

void VoskarEntity::OnBehaviorChanged(CBehavior* previous, CBehavior* next) {
    CCharacter::OnBehaviorChanged(previous, next);
    // A pending request belongs to the behaviour named in it. Once something else runs, or nothing
    // does, the request is dropped.
    if (pendingBehaviorRequest.behaviorCode != -1 &&
        (!next || CodeOf(next) != static_cast<uint32_t>(pendingBehaviorRequest.behaviorCode)))
        ClearPendingBehaviorRequest();
}

void VoskarEntity::Manage() {
    // The layer codes are taken before anything below can change a layer; the pending request
    // further down compares against them to see whether a hand layer changed during this pass.
    const uint32_t rightCode = CodeOf(layerBehaviors[1]);
    const uint32_t leftCode = CodeOf(layerBehaviors[2]);
    PayOwedStartUp();
    UpdateSwitchHold();
    if (lifeSystem) lifeSystem->Update();
    if (handicapManager) handicapManager->Update();
    const float dt = GameFrameTime();
    for (float& t : frameTimers)
        t += dt;
    // Last frame's blows have come that much nearer; the ones that have passed leave the gauge before his
    // behaviours add this frame's.
    hitGauge.Age(dt);
    UpdateMoveInput();
    UpdateHeroCheatFlyToggle(*this);
    CCharacter::Manage();
    UpdateGroundReference();
    UpdateLaunchCamera();
    UpdateCameraNoise();
    if (spectralView) spectralView->Update();
    if (qteHud && qteHud->owner == this) qteHud->Update();
    if (pendingBehaviorRequest.behaviorCode != -1) {
        // The right layer decides if it had a behaviour at the start of the pass, otherwise the
        // left one does. With the right slot empty at the start, a left layer that ends during the
        // pass counts as the change.
        const bool changed = rightCode != kNoCode ? CodeOf(layerBehaviors[1]) != rightCode
                                                  : CodeOf(layerBehaviors[2]) != leftCode;
        if (changed) {
            // Works on a copy, because starting the request can change the running behaviour, and
            // OnBehaviorChanged may then clear the member.
            const CHeroBehaviorRequest pending = pendingBehaviorRequest;
            if (pending.Target()) StartBehaviorRequest(pending);
            ClearPendingBehaviorRequest();
        }
    }
    UpdateDeath();
    if (heldObjects) heldObjects->UpdateGrips();
    // Runs once, on the first pass that finds an inventory actor; the flag stops it from being
    // repeated.
    if (!(heroFlags & kHeroInventoryStarted) && setup.actorInventory) {
        HeroActionServices().ProcessInventoryGifts();
        heroFlags |= kHeroInventoryStarted;
    }
    ProcessActions();
    UpdateStateTimers();
    if (!IsStateActiveFor(8, 0.0f)) bestActionOffer.Reset();
    fightLock.Update(IsArmed());
    // A negative maximum switches the decay off. A level of 1.0 with a speed of 2 and a dt of 0.1
    // falls to 0.8, and it stops at 0.
    if (attackLevelMaximum >= 0.0f && attackLevel > 0.0f)
        attackLevel = std::max(0.0f, attackLevel - attackLevelDecreaseSpeed * dt);
    if (guardStaminaMaximum >= 0.0f && guardStamina < guardStaminaMaximum)
        guardStamina = std::min(guardStaminaMaximum, guardStamina + guardStaminaRestoredPerSecond * dt);
    UpdateStatusBytes();
    UpdateHitPeaks();
    UpdateHandledVibration();
    handledObjectProbe = ProbeHandledObject(handledObjectBox) ? 1 : 0;
    // UpdateStatusBytes has already run in this pass, so it used the value from before this
    // update.
    CHeroLayerBehavior* right = layerBehaviors[1];
    handlingObject = right && right->classDesc && right->classDesc->IsKindOf(MakeClassCode("HHDL")) &&
                             heldObjects && heldObjects->Entry(1)
                         ? 1
                         : 0;
    // The time between hits does not advance while IsStateFlag2Active holds, which makes the
    // window last longer than the configured delay. OnMsgHit opens the window.
    if (invincibleAfterHit && !IsStateFlag2Active()) {
        invincibleTimer += dt;
        if (invincibleTimer >= invincibleDelayBetweenHits) {
            invincibleTimer = 0.0f;
            invincibleAfterHit = 0;
        }
    }
    if (heroFlags & kHeroContextAnim) {
        contextAnimTime += dt;
        if (contextAnimTime >= contextAnimDuration) PlayContextLayerAnim(0.0f);
        // The time is tested again after the call above: if that call gave the animation time left
        // to run, the flag stays set.
        if (contextAnimTime >= contextAnimDuration) heroFlags &= ~kHeroContextAnim;
    }
    EyeOffsetFromNeck(-1.0f);
}
