/*
 * Runs the hero through two scenes as state machines, with Manage polling the sticks or the
 * animation at each update to choose the next state. In the wake-up, custom messages also set
 * states, and turning is borrowed from the hero's locomotion behaviour. In the head-up, state 0
 * passes straight to state 1, which waits with the view's vertical limits at zero, and state 2
 * rests once the push has been read. Both share the blink byte and the installed record writer.
 * What a scene changes on the hero or the view is put back in End or LeaveState.
 */
#include "game/hero/behaviors/hero_wake_up.h"

#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

uint8_t g_HeroBlinkEyes = 0;

namespace {

constexpr uint64_t kReactionFlags = 0x8000000000400000ull;
constexpr uint64_t kHeadUpFlags = 0x8000000001800000ull;
// The hero's flag bits the scenes hold him by: the wake-up's in the first word, the head-up's in the
// second.
constexpr uint32_t kWakeUpHold = 1u << 4;
constexpr uint32_t kHeadUpHold = 1u << 1;

// Indexed by state number, so the order of the rows matters: rows 4 to 12 are the reactions Manage
// waits out, and row 13 is kExec. The number of rows has to agree with stateCount in the class
// description.
constexpr CActorBehaviorStateRecord kWakeUpStates[14] = {
    {{0, 0}, 2104},
    {{0, 0}, 2103},
    {{0, 0}, 2104},
    {{0, 0}, 2104},
    {{0, kReactionFlags}, 2106},
    {{0, kReactionFlags}, 2107},
    {{0, kReactionFlags}, 2108},
    {{0, kReactionFlags}, 2109},
    {{0, kReactionFlags}, 2110},
    {{0, kReactionFlags}, 2111},
    {{0, kReactionFlags}, 2112},
    {{0, kReactionFlags}, 2113},
    {{0, kReactionFlags}, 2114},
    {{0, 0}, 2104},
};
constexpr CActorBehaviorStateRecord kHeadUpStates[3] = {
    {{0, kHeadUpFlags}, 2105},
    {{0, kHeadUpFlags}, 2105},
    {{0, kHeadUpFlags}, -1},
};

// The codes of the scene's messages and the states they set.
struct CWakeUpCode {
    const char* code;
    int32_t state;
};
// Some codes share a state: "HITL" enters 4 just as "HL03" does, "HITR" enters 7 with "HR03", and
// "PUSH" enters 10 with "PU03". "ENDC" is not listed because it leaves the behaviour instead of
// setting a state.
constexpr CWakeUpCode kWakeUpCodes[] = {
    {"HL01", 6}, {"HL02", 5},  {"HL03", 4},  {"HITL", 4},  {"HR01", 9},  {"HR02", 8},  {"HR03", 7},
    {"HITR", 7}, {"PU01", 12}, {"PU02", 11}, {"PU03", 10}, {"PUSH", 10}, {"EXEC", 13},
};

HeroBlinkRecordWriter s_blinkRecordWriter = nullptr;

// Null when the behaviour has no owner or its owner is not a hero, so callers test the result
// first.
VoskarEntity* SceneHero(const CBehavior& behavior) {
    return dynamic_cast<VoskarEntity*>(behavior.owner);
}

void StopSceneBody(VoskarEntity& hero) {
    if (!hero.body) return;
    hero.body->SetLinearVelocity({0, 0, 0, 0});
    hero.body->SetAngularVelocity({0, 0, 0, 0});
}

}  // namespace

void SetHeroBlinkRecordWriter(HeroBlinkRecordWriter writer) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_blinkRecordWriter = writer;
}

void UpdateHeroFirstBlink(VoskarEntity& hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (g_HeroBlinkEyes || !hero.IsEyesControlHeld()) return;
    // Set before the writer runs, so a writer that reads the byte sees 1 and a nested call returns
    // early. With no writer installed the byte is set all the same, and a writer installed later
    // is not called for this blink.
    g_HeroBlinkEyes = 1;
    if (s_blinkRecordWriter) s_blinkRecordWriter();
}

CBehaviorClassDesc CHeroWakeUpBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HWAK"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 14,
    .size = sizeof(CHeroWakeUpBehavior),
    .factory = &ConstructIn<CBehavior, CHeroWakeUpBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kWakeUpStates,
};

CBehaviorClassDesc CHeroHeadUpBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHEA"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 3,
    .size = sizeof(CHeroHeadUpBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHeadUpBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kHeadUpStates,
};

void RegisterHeroWakeUpBehaviors() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroWakeUpBehavior::s_ClassDesc);
    RegisterBehaviorClass(CHeroHeadUpBehavior::s_ClassDesc);
}

// ---- Wake-up

void CHeroWakeUpBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    partner.Reset();
}

void CHeroWakeUpBehavior::SetPartner(CEntity* entity) {
    partner.Assign(entity);
}

CEntity* CHeroWakeUpBehavior::Partner() const {
    return static_cast<CEntity*>(partner.value);
}

void CHeroWakeUpBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::End(next);
    // Released here and not on leaving kEntry: Manage leaves that state at its first update, while
    // the hold lasts until the behaviour ends.
    if (VoskarEntity* hero = SceneHero(*this)) hero->heroFlags &= ~kWakeUpHold;
}

void CHeroWakeUpBehavior::EnterState(int32_t entered, int32_t previous) {
    CHeroMainBehavior::EnterState(entered, previous);
    VoskarEntity* hero = SceneHero(*this);
    // The stick state keeps the body's velocity, because ShuffleWithInput writes it on the updates
    // that follow.
    if (!hero || entered == kStick) return;
    StopSceneBody(*hero);
    if (entered == kEntry) hero->heroFlags |= kWakeUpHold;
}

void CHeroWakeUpBehavior::ApplyTurn() {
    VoskarEntity* hero = SceneHero(*this);
    if (!hero) return;
    if (auto* move = dynamic_cast<CHeroMoveBehavior*>(hero->FindInstanciatedBehavior(MakeClassCode("HMOV"))))
        move->ApplyTurn(true);
}

bool CHeroWakeUpBehavior::ReactionEnded() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // Without a driver there is no animation to wait for; answering true lets Manage go back to
    // kWaiting instead of holding the reaction.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

void CHeroWakeUpBehavior::ShuffleWithInput() {
    ApplyTurn();
    VoskarEntity* hero = SceneHero(*this);
    if (!hero || !hero->body) return;
    // The magnitude is a gate, not a factor. Above 0.1 the direction becomes the velocity
    // unscaled; at 0.1 or below a zero velocity is written, which stops the body instead of
    // letting it coast.
    const Vec4 move =
        hero->GetMoveMagnitude() > kShuffleMagnitude ? hero->GetMoveDirection() : Vec4{0, 0, 0, 0};
    hero->body->SetLinearVelocity(move);
}

void CHeroWakeUpBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    VoskarEntity* hero = SceneHero(*this);
    if (!hero) return;
    UpdateHeroFirstBlink(*hero);
    const float forward = hero->GetStickY(), side = hero->GetStickX();
    switch (state) {
        case kEntry:
            SetState(kWaiting);
            break;
        case kStick:
            // Forward 0.3 with side 0.2 returns to waiting; forward -0.5 with side 0.9 shuffles;
            // forward -0.8 is a pull whatever the side value, and "GOBA" goes out again at each
            // update while it is held.
            if (std::fabs(forward) < kStickThreshold && std::fabs(side) < kStickThreshold) {
                SetState(kWaiting);
            } else if (forward >= -kStickThreshold) {
                ShuffleWithInput();
            } else if (CEntity* to = Partner()) {
                CMsgEntCustom pull("GOBA", 0.0f, 0.0f);
                pull.Send(hero, to);
            }
            break;
        case kWaiting:
            // Both comparisons are strict, so a stick resting at exactly 0.7 neither leaves kStick
            // nor enters it, and the current state stands.
            if (std::fabs(side) > kStickThreshold || std::fabs(forward) > kStickThreshold)
                SetState(kStick);
            else
                ApplyTurn();
            break;
        case kTurning:
            // Manage has no way out of this state or of kExec; a message has to move the hero on.
            ApplyTurn();
            break;
        case kExec:
            break;
        default:
            // The range matches the rows of kWakeUpStates that carry kReactionFlags, and the two
            // have to change together.
            if (state >= 4 && state <= 12 && ReactionEnded()) SetState(kWaiting);
            break;
    }
}

int32_t CHeroWakeUpBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    // The running behaviour takes the hero's messages before his own handler does, so the scene's partner
    // is recorded here as well: the sender of the codes the hero hands over.
    if (sender && (message.IsId("ENDC") || message.IsId("HITL") || message.IsId("HITR"))) SetPartner(sender);
    // The loop returns at the first match, so the partner has to be recorded before it. A null
    // sender, or another code, leaves the earlier partner in place.
    for (const CWakeUpCode& entry : kWakeUpCodes) {
        if (message.IsId(entry.code)) {
            SetState(entry.state);
            return 1;
        }
    }
    if (message.IsId("ENDC")) {
        if (VoskarEntity* hero = SceneHero(*this)) hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
        return 1;
    }
    return 0;
}

// ---- Head-up

void CHeroHeadUpBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CHeroMainBehavior::Load(bankOwner, node);
    padClampToHeadUp = XmbReadFloat(node, "PadClampToHeadUp", 0.15f);
    headUpView.ReadProperties(bankOwner, node.GetChildByName("HeadUpSubjectiveViewContext"));
}

void CHeroHeadUpBehavior::ClearRuntime() {
    headUpView.Release();
    CHeroMainBehavior::ClearRuntime();
}

void CHeroHeadUpBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    headUpView.Resolve(bank);
}

void CHeroHeadUpBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (VoskarEntity* hero = SceneHero(*this)) hero->heroFlags2 &= ~kHeadUpHold;
    CHeroMainBehavior::End(next);
}

void CHeroHeadUpBehavior::EnterState(int32_t entered, int32_t previous) {
    CHeroMainBehavior::EnterState(entered, previous);
    VoskarEntity* hero = SceneHero(*this);
    // State 2 touches neither the body nor the view; states 0 and 1 both stop the body.
    if (!hero || entered > 1) return;
    StopSceneBody(*hero);
    if (entered != 1) return;
    float* limits = headUpView.handsFree.limits;
    // Saved before they are zeroed. State 1 must be left before it is entered again, or the zeros
    // would be saved as the real limits.
    savedAngleUpMax = limits[2];
    savedAngleDownMax = limits[3];
    limits[2] = limits[3] = 0.0f;
    hero->ApplySubjectiveViewContext(&headUpView);
}

void CHeroHeadUpBehavior::LeaveState(int32_t left, int32_t next) {
    CHeroMainBehavior::LeaveState(left, next);
    if (left != 1) return;
    headUpView.handsFree.limits[2] = savedAngleUpMax;
    headUpView.handsFree.limits[3] = savedAngleDownMax;
    // Applied a second time so that the hero is given the view with its restored limits.
    if (VoskarEntity* hero = SceneHero(*this)) hero->ApplySubjectiveViewContext(&headUpView);
}

void CHeroHeadUpBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    VoskarEntity* hero = SceneHero(*this);
    if (!hero) return;
    UpdateHeroFirstBlink(*hero);
    if (state == 0) {
        SetState(1);
        return;
    }
    const CInputConfig* config = hero->inputConfig;
    if (state != 1 || !config) return;
    const CInputStick& look = config->lookStick;
    const float raw = look.localDir.direction.z;
    // The raw component decides whether the push is vertical enough, the scaled one whether it is
    // firm enough. With raw 1.0, magnitude 0.5 and sensitivity 1.0 the value is 0.5, past a clamp
    // of 0.15, so inversion is switched off; magnitude 0.1 gives 0.1 and state 1 goes on waiting.
    const float value = raw * look.magnitude * config->lookSensitivity;
    if (!(std::fabs(raw) > kVerticalPush)) return;
    if (value > padClampToHeadUp) {
        g_Options.controls.invertVertical = 0;
    } else if (value < -padClampToHeadUp) {
        g_Options.controls.invertVertical = 1;
    } else {
        return;
    }
    Options::Apply();
    // Leaving state 1 runs LeaveState, which gives the view its vertical limits back. In state 2
    // later updates return before reading the stick, so the choice is made once.
    SetState(2);
}
