// The hero's own message handlers (hits, deaths, custom messages, inventory changes, cinematics, shader
// zones, catches, projection) and the pad's rumble on a hit. They run last in the hero's walk: after his
// layer behaviours, the running behaviour and the scripts.
#include <algorithm>

#include "game/camera/game/game_camera.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handled_object.h"
#include "game/hero/life/hero_handicaps.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint32_t kNoHitWindow = 0x80;   // the hit opens no invincibility window
constexpr uint32_t kNoHandicap = 0x100;   // the handicaps do not react to it
constexpr uint32_t kNoHitEffect = 0x200;  // no hit effect and no character hit handling
// The game camera's command that puts it in its look-at-only state.
constexpr int32_t kLookAtOnlyCommand = 13;

uint32_t BehaviorCodeOf(const CBehavior* b) {
    return b && b->classDesc ? b->classDesc->code : kNoClassCode;
}

// Matches the exact class; a derived class does not count.
bool Runs(const CBehavior* b, const char* code) {
    return BehaviorCodeOf(b) == MakeClassCode(code);
}

}  // namespace

// Kinds 1 to 3 drive the right motor and 4 to 6 the left, each with its own strength: kind 5 gives
// the left motor at 0.75. For other kinds the result is false and the outputs are left untouched.
bool HeroRumbleFor(int32_t kind, int32_t& motor, float& strength) {
    static constexpr float kStrengths[6] = {0.3f, 0.65f, 1.0f, 0.5f, 0.75f, 1.0f};
    if (kind < 1 || kind > 6) return false;
    motor = kind <= 3 ? CInputConfig::kMotorRight : CInputConfig::kMotorLeft;
    strength = kStrengths[kind - 1];
    return true;
}

// Turns a death kind into the request code that OnMsgEntDie passes to HMOV. Kinds without a case
// of their own share 37, and kind 9 gives -1, which fills the whole request record with -1.
int32_t HeroDeathRequestCode(int32_t kind) {
    switch (kind) {
        case 1:
            return 42;
        case 2:
            return 40;
        case 3:
            return 38;
        case 7:
            return 39;
        case 9:
            return -1;
        case 10:
            return 41;
        case 11:
            return 44;
        default:
            return 37;
    }
}

// Starts a behaviour with an argument record, the code first and the other four fields at -1,
// where SwitchBehavior passes a plain start state. Both search only the instanciated behaviours,
// not the components, and return false if the class is absent.
bool VoskarEntity::RequestBehavior(uint32_t classCode, int32_t requestCode) {
    CBehavior* behavior = FindInstanciatedBehavior(classCode);
    if (!behavior) return false;
    const int32_t record[5] = {requestCode, -1, -1, -1, -1};
    return SetBehaviorWithArgs(behavior, record);
}

bool VoskarEntity::SwitchBehavior(uint32_t classCode, int32_t state) {
    if (classCode == kNoClassCode) return SetBehavior(nullptr, -1);
    CBehavior* behavior = FindInstanciatedBehavior(classCode);
    return behavior && SetBehavior(behavior, state);
}

void VoskarEntity::Rumble(int32_t kind) {
    int32_t motor = 0;
    float strength = 0.0f;
    if (!inputConfig || !HeroRumbleFor(kind, motor, strength)) return;
    // The configuration's own rumble keeps to the player's vibration option and to the motors present.
    inputConfig->StartRumble(motor, kHeroRumbleRampOut, kHeroRumbleRampIn, kHeroRumbleActiveTime, strength);
}

// The order of the steps decides what an ignored hit still does: the handled object may take it
// whole, then come the peaks and the blur, and only then does the invincibility test stop the
// rest.
int32_t VoskarEntity::OnMsgHit(CEntity* sender, CMsgEntHit& hit) {
    if (IsViewActive(0) || HeroCurrentCameraHasFlag100()) return 0;
    // The object in his right hand meets the hit first; one it passes on comes back marked.
    if (!(hit.flags & kNoHitEffect))
        if (auto* hand = dynamic_cast<CHeroHandledObjectBehavior*>(layerBehaviors[1]))
            if (hand->OnMsgHit(sender, hit)) return 1;
    const CGlobalSettingsTable& table = g_GlobalSettingsTable;
    const bool peaks = table.count > 20;
    // The peaks only rise here; UpdateHitPeaks lets them run down. Without entry 20 in the table
    // the -1 leaves a running peak as it is.
    hitPeakA = std::max(hitPeakA, peaks ? table.First(20) : -1.0f);
    hitPeakB = std::max(hitPeakB, peaks ? table.Second(20) : -1.0f);
    if (handicapManager && hit.damage.damageValue > 0.0f && !(hit.flags & kNoHandicap))
        handicapManager->StartBlurTowards(sender ? sender : this);
    // No attacker carries an override of the window yet: a hit inside it is ignored.
    if (invincibleAfterHit) return 0;
    setup.effort = 0.0f;
    ApplyHitToLifeSystem(hit);
    // When the blow comes from something the hero holds, the layer of that hand is taken off: slot
    // 2 for entry 0, slot 1 for entries 1 and 2.
    if (sender && heldObjects) {
        if (sender == heldObjects->Entry(0)) {
            if (layerBehaviors[2]) SetLayerBehavior(2, nullptr, -1, nullptr);
        } else if (sender == heldObjects->Entry(1) || sender == heldObjects->Entry(2)) {
            if (layerBehaviors[1]) SetLayerBehavior(1, nullptr, -1, nullptr);
        }
    }
    Rumble(hit.damage.hitType);
    int32_t result = 0;
    if (!(hit.flags & kNoHitEffect)) result = CCharacter::OnMsgHit(sender, hit);
    // Opens the window in which further hits are ignored; Manage counts invincibleTimer up to the
    // configured delay and closes it.
    if (!(hit.flags & kNoHitWindow)) {
        invincibleAfterHit = 1;
        invincibleTimer = 0.0f;
    }
    return result;
}

// A return of 1 means the death is dealt with, including the cases where the hero does not die: a
// forbidding view or camera, a hero already dead, or the invincibility cheat.
int32_t VoskarEntity::OnMsgEntDie(CEntity* sender, CMsgEntDie& death) {
    if (IsViewActive(0) || HeroCurrentCameraHasFlag100() || IsDead() || g_GameConfig.Cheat.HeroInvincible)
        return 1;
    // The inventory actor gets the message first and may take it over. The comparison with this
    // keeps the hero from sending it to himself.
    if (setup.actorInventory && setup.actorInventory != this && death.Send(sender, setup.actorInventory) == 1)
        return 1;
    if (IsStateActiveFor(12, 0.0f)) return 1;
    // Stored before the out-of-world case returns, so that kind is remembered too.
    lastDeathKind = death.deathType;
    if (death.deathType == CMsgEntDie::kOutOfWorld) return CCharacter::OnMsgEntDie(sender, death);
    if (death.deathType == 1 && !Runs(runningBehavior, "HCHE")) {
        // The game camera only looks at him from where it is; a death trigger's kill is remembered.
        CallHeroCameraGameConfig(kLookAtOnlyCommand, 0.0f);
        if (sender && sender->IsKindOf(MakeClassCode("TGDH"))) heroFlags |= kHeroDeathFromTrigger;
    }
    // Kind 7 with an object in entry 2 ends the right hand layer before the death request starts.
    if (death.deathType == 7 && heldObjects && heldObjects->Entry(2) && layerBehaviors[1])
        SetLayerBehavior(1, nullptr, -1, nullptr);
    const int32_t code = HeroDeathRequestCode(death.deathType);
    // A refused request is only logged; the handler still returns 1.
    const bool started = RequestBehavior(MakeClassCode("HMOV"), code);
    ObjectLog().Message("Hero: death kind %d, HMOV request %d %s\n", death.deathType, code,
                        started ? "started" : "refused (no HMOV)");
    return 1;
}

// Tests the message ids in turn. Most branches consume their message even when the hero is in no
// condition to act on it; the character sees what remains.
int32_t VoskarEntity::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    CBehavior* running = runningBehavior;
    if (message.IsId("LADD")) {
        CBehavior* ladder = FindInstanciatedBehavior(MakeClassCode("HMBL"));
        if (running && !Runs(running, "HMBL") && ladder && sender && !IsDead()) {
            // The partner is set before the request, so the ladder behaviour already knows the
            // sender when it starts.
            if (auto* taker = dynamic_cast<IHeroPartnerBehavior*>(ladder)) taker->SetPartner(sender);
            int32_t code = 18;
            if (Runs(running, "HGRP")) {
                const Mat44& m = sender->worldMatrix;
                const Vec4& hero = worldMatrix.r[3];
                const Vec4& at = m.r[3];
                // The sign tells on which side of the sender's third axis the hero stands, seen in
                // the x-z plane. With that axis at (0, 0, 1) and the hero one unit along +x, side
                // is 1 and the code 20; at one unit along -x it is -1 and the code 19. Exactly on
                // the axis also gives 19.
                const float side = m.r[2].z * (hero.x - at.x) - m.r[2].x * (hero.z - at.z);
                code = side > 0.0f ? 20 : 19;
            }
            RequestBehavior(MakeClassCode("HMBL"), code);
        }
        return 1;
    }
    if (message.IsId("ENDC") || message.IsId("HITL") || message.IsId("HITR") || message.IsId("PUSH")) {
        // These ids matter only while HWAK runs; at other times they are swallowed.
        if (Runs(running, "HWAK")) {
            running->OnMsgCustom(sender, message);
            if (auto* wake = dynamic_cast<IHeroPartnerBehavior*>(running)) wake->SetPartner(sender);
        }
        return 1;
    }
    if (message.IsId("WAKE")) {
        // Only records the sender as partner. This branch does not start HWAK itself.
        if (auto* wake = dynamic_cast<IHeroPartnerBehavior*>(FindInstanciatedBehavior(MakeClassCode("HWAK"))))
            wake->SetPartner(sender);
        return 1;
    }
    if (message.IsId("StrikeBegin") || message.IsId("StrikeEnd") || message.IsId("HeavyPush")) {
        // A hand take's strike window, and the push of a heavy object in his hands: the hand layers'
        // behaviours answer them.
        int32_t handled = 0;
        // The loop does not stop at the first answer, so both hand layers hear a strike or push.
        // If none answers, the character gets the message.
        for (CHeroLayerBehavior* layer : layerBehaviors)
            if (layer && layer->OnMsgCustom(sender, message)) handled = 1;
        if (handled) return 1;
    }
    return CCharacter::OnMsgCustom(sender, message);
}

// Kind 0 puts the hero's set-up aside and kind 3 forgets it; other kinds are accepted without
// effect. Without an inventory actor or hand entries the result is 0.
int32_t VoskarEntity::OnMsgAINV(CEntity* sender, CMsgAINV& message) {
    (void)sender;
    if (!setup.actorInventory || !heldObjects) return 0;
    if (message.kind == 0) {
        if (!heldObjects->Entry(2)) return 1;
        CHeroLayerBehavior* right = layerBehaviors[1];
        // The four codes are the right layer's class, the running behaviour's class, its state and
        // the right layer's state. They must be read before the two calls below, which replace
        // exactly these behaviours. The fields are the same ones HoldForAction uses, so the two
        // share a single memory.
        heldObjects->rememberedCodes[0] = right ? static_cast<int32_t>(BehaviorCodeOf(right)) : -1;
        heldObjects->rememberedCodes[1] =
            runningBehavior ? static_cast<int32_t>(BehaviorCodeOf(runningBehavior)) : -1;
        heldObjects->rememberedCodes[2] = runningBehavior ? runningBehavior->state : -1;
        heldObjects->rememberedCodes[3] = right ? right->state : -1;
        heldObjects->rememberedObject.Assign(heldObjects->Entry(2));
        SwitchBehavior(MakeClassCode("HMOV"), -1);
        SetLayerBehavior(1, nullptr, -1, nullptr);
    } else if (message.kind == 3) {
        // No inventory allows a remembered object back yet: the set-up is forgotten.
        for (int32_t& code : heldObjects->rememberedCodes)
            code = -1;
        heldObjects->rememberedObject.Reset();
        heldObjects->rememberedWord = 0;
        heldObjects->rememberedByte = 0;
    }
    return 1;
}

int32_t VoskarEntity::OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) {
    // Remembers whether the hero was in the subjective view, so that leaving the cinematic can
    // bring it back. The else branch clears a flag left from an earlier cinematic.
    if (heroFlags & kHeroSubjectiveView) {
        heroFlags |= kHeroRestoreSubjectiveView;
        LeaveSubjectiveView(0.0f);
    } else {
        heroFlags &= ~kHeroRestoreSubjectiveView;
    }
    SwitchBehavior(kNoClassCode, -1);
    return CCharacter::OnMsgEnterCinematic(sender, message);
}

int32_t VoskarEntity::OnMsgLeaveCinematic(CEntity* sender, CMsgEntLeaveCinematic& message) {
    // The character leaves the cinematic first; the view is restored afterwards.
    CCharacter::OnMsgLeaveCinematic(sender, message);
    if (heroFlags & kHeroRestoreSubjectiveView) {
        EnterSubjectiveView(0.0f);
        heroFlags &= ~kHeroRestoreSubjectiveView;
    }
    return 1;
}

int32_t VoskarEntity::OnMsgTouchShaderZ(CEntity*, CMsgEntTouchShaderZ&) {
    // Both flags change together, and leaving the shader zone by either of the two messages below
    // clears them.
    shaderZoneFlags[0] = shaderZoneFlags[1] = 1;
    return 1;
}

int32_t VoskarEntity::OnMsgUnTouchShaderZ(CEntity*, CMsgEntUnTouchShaderZ&) {
    shaderZoneFlags[0] = shaderZoneFlags[1] = 0;
    return 1;
}

int32_t VoskarEntity::OnMsgExitShaderZZone(CEntity*, CMsgEntExitShaderZZone&) {
    shaderZoneFlags[0] = shaderZoneFlags[1] = 0;
    return 1;
}

int32_t VoskarEntity::OnMsgFissureCatch(CEntity* sender, CMsgEntFissureCatch& message) {
    if (!sender || !sender->IsKindOf(MakeClassCode("AFIS"))) return 0;
    // The message picks the behaviour: HMFI if the sender rides the fissure, HFCA if not. As with
    // the ladder, the partner is set before the switch so that the behaviour starts with it.
    const char* code = message.senderRidesFissure ? "HMFI" : "HFCA";
    CBehavior* behavior = FindInstanciatedBehavior(MakeClassCode(code));
    if (!behavior) return 0;
    if (auto* rider = dynamic_cast<IHeroPartnerBehavior*>(behavior)) rider->SetPartner(sender);
    return SwitchBehavior(MakeClassCode(code), -1) ? 1 : 0;
}

int32_t VoskarEntity::OnMsgActProjected(CEntity*, CMsgActProjected&) {
    // The result is 0 whether or not the switch takes place; the vampire catch below follows the
    // same pattern.
    if (FindInstanciatedBehavior(MakeClassCode("HPRJ"))) SwitchBehavior(MakeClassCode("HPRJ"), -1);
    return 0;
}

int32_t VoskarEntity::OnMsgActVampireZCatch(CEntity*, CMsgActVampireZCatch&) {
    if (FindInstanciatedBehavior(MakeClassCode("CCVC"))) SwitchBehavior(MakeClassCode("CCVC"), -1);
    return 0;
}
