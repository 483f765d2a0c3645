/*
 * Runs the wires puzzle in which two hand pushes must be kept balanced inside a band. Each frame
 * the entity turns push[0] and push[1] into side states, while the behaviour reads those states,
 * checks the pair and moves between using, holding and solved. During a hold the behaviour writes
 * the pushes itself and counts holdTimer; reaching RightComboDurationMin marks the wires used. The
 * keypad pointer, set by the keypad's Init and possibly null, is used to switch its error light.
 */
#include "game/props/puzzles/digicode_wires.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "engine/platform/debug.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "game/props/puzzles/digicode.h"

namespace {

constexpr uint32_t kDigicodeWiresClassKind = 0x10;
// Per side (left, right): the hand's push transition and the cable's rest animation.
constexpr int64_t kZoneHandPush[2] = {37, 38};
constexpr int64_t kZoneCableRest[2] = {5, 4};

// The hands are worked by the mouse, not a pad.
bool MouseDrives() {
    auto* hero = dynamic_cast<VoskarEntity*>(g_Hero);
    return !WiresPadMode(hero ? hero->inputConfig : nullptr);
}

}  // namespace

CEntityClassDesc CDigicodeWires::s_ClassDesc = EntityClassDescOf<CDigicodeWires>(
    MakeClassCode("DIGW"), &g_ActorManager, kDigicodeWiresClassKind, &CWiresUser::s_ClassDesc);

// The state table and count are the plain panel's, so the state numbers used here have to fit that
// table.
CBehaviorClassDesc CDigicodeWiresBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_DIW"),
    .defaultStartState = 0,
    .parent = &CWiresUserBehavior::s_ClassDesc,
    .entityClass = &CDigicodeWires::s_ClassDesc,
    .stateCount = CWiresUserBehavior::kStateCount,
    .size = sizeof(CDigicodeWiresBehavior),
    .factory = &ConstructIn<CBehavior, CDigicodeWiresBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = g_WiresUserStates,
};

void RegisterDigicodeWiresClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The base classes go first, since both descriptors below name them as parents.
    RegisterWiresUserClasses();
    RegisterEntityClass(CDigicodeWires::s_ClassDesc);
    RegisterBehaviorClass(CDigicodeWiresBehavior::s_ClassDesc);
}

// ---- The wires

void CDigicodeWires::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CWiresUser::Load(owner, node);
    zoneMin = XmbReadFloat(node, "ZoneMin", 0.5f);
    zoneMax = XmbReadFloat(node, "ZoneMax", 0.75f);
}

void CDigicodeWires::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    const float dt = GameFrameTime();
    // Side 0 may put both sides in the zone, so side 1 can already be in kZone when its turn
    // comes.
    UpdateSideZone(0, dt);
    UpdateSideZone(1, dt);
}

void CDigicodeWires::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    keypad = nullptr;
    CWiresUser::Term();
}

bool CDigicodeWires::IsZoneContactOpen() const {
    return (sideState[0] == kZone || sideState[1] == kZone) && (!used || reusable);
}

bool CDigicodeWires::InZone() const {
    // Both bounds are excluded. With 0.5 and 0.75, pushes of 0.3 and 0.3 are inside, 0.25 and 0.25
    // are not, and one hand alone at 0.6 is.
    const float sum = push[0] + push[1];
    return zoneMin < sum && sum < zoneMax;
}

void CDigicodeWires::SetSideState(int32_t side, int32_t state) {
    // Asking for the current state does nothing, so callers can repeat a state every frame without
    // restarting the hand's animation.
    if (side < 0 || side > 1 || sideState[side] == state) return;
    if (state == kReleased) {
        StopHand(side);
    } else if (state == kIdle) {
        StopHand(side);
        PlayCableAnim(side, kZoneCableRest[side]);
    } else if (state == kMoving || state == kContact || state == kZone) {
        PlayHand(side, kZoneHandPush[side]);
    }
    // The contact follows the zone: SetSide makes or breaks it as the zone opens or closes.
    SetSide(side, state);
    if (state == kReleased || state == kIdle) ReleaseFxLinks();
}

void CDigicodeWires::UpdateSideZone(int32_t side, float dt) {
    // Kept from before the switch, because the branches may change this side's state and the debug
    // output below depends on the old one.
    const int32_t before = sideState[side];
    const float p = push[side];
    const bool zone = InZone();
    switch (before) {
        case kIdle:
            if (p != 0.0f) SetSideState(side, kMoving);
            break;
        case kMoving:
            if (zone) {
                // The band is a property of the sum, so whichever side notices it takes the other
                // along, whatever state that one is in.
                SetSideState(0, kZone);
                SetSideState(1, kZone);
            } else if (p == 1.0f) {
                SetSideState(side, kContact);
            } else if (p == 0.0f) {
                SetSideState(side, kIdle);
            }
            break;
        case kContact:
            // Any push below full breaks the contact, but the band is tested from kMoving: a side
            // easing from 1.0 into the band reaches kZone one update later.
            if (p != 1.0f) SetSideState(side, kMoving);
            break;
        case kBrowseBack:
        case kBrowseForward:
            UpdateBrowse(side, dt);
            break;
        case kZone:
            if (zone) {
                SetSideState(0, kZone);
                SetSideState(1, kZone);
            } else {
                SetSideState(side, kMoving);
            }
            break;
        default:
            break;
    }
    if ((before == kMoving || before == kZone) && MouseDrives()) {
        DebugPrintf("%s : %f", "test_left ", static_cast<double>(push[0]));
        DebugPrintf("%s : %f", "test_right ", static_cast<double>(push[1]));
    }
}

// ---- Its behaviour

CDigicodeWires* CDigicodeWiresBehavior::Wires() const {
    return dynamic_cast<CDigicodeWires*>(owner);
}

void CDigicodeWiresBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimGraphComponent::Load(owner, node);
    oppositeForce = XmbReadInt(node, "OppositeForce", 3);
    rightComboDurationMin = XmbReadFloat(node, "RightComboDurationMin", 5.0f);
}

int32_t CDigicodeWiresBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    (void)sender;
    CDigicodeWires* wires = Wires();
    if (!wires) return 1;
    const bool own = wires->useAction && message.actionId == CHeroDigicodeBehavior::kWirePanelAction;
    // Only a use offered while the wires wait starts one: a second action mid-use restarts nothing.
    if ((message.actionId == 0 || own) && state == kWaiting) {
        wires->RefreshCableSide(0);
        wires->RefreshCableSide(1);
        SetState(kTake);
    }
    return 1;
}

void CDigicodeWiresBehavior::LeaveState(int32_t left, int32_t next) {
    // The mouse's push mix starts again from 0 after these states.
    if (left == kZoneState || left == kSolved) pushMix = 0.0f;
    // With a minimum of 5 seconds, letting go at 3.2 sends the message; a solved hold leaves with
    // its timer at 5 or more and sends none.
    if (left == kHold && holdTimer < rightComboDurationMin) {
        if (CEntity* wires = owner) {
            CMsgEntCustom released("WiresReleased", 0.0f, 0.0f);
            released.Send(wires, wires);
        }
    }
    CWiresUserBehavior::LeaveState(left, next);
}

void CDigicodeWiresBehavior::Step(const CWiresInput& input) {
    // The second pass uses the state the first one left: a use that finds the right pair in the
    // zone goes to kHold and is already timed in the same step. kHold itself is run once, so a
    // step's time is not added twice.
    switch (state) {
        case kIdle:
        case kTake:
        case kReady:
        case kUse:
        case kSolved:
        case kPutBack:
        case kLeave:
            RunState(input);
            break;
        default:
            break;
    }
    RunState(input);
}

void CDigicodeWiresBehavior::RunState(const CWiresInput& input) {
    switch (state) {
        case kIdle:
        case kWaiting:
            pushMix = 0.0f;
            break;
        case kIntro:
        case kLeave:
            if (LayerDone()) SetState(kWaiting);
            break;
        case kTake:
        case kReady:
        case kPutBack:
            // The qualified call reaches the panel's own handling directly; a virtual call would
            // come back to this class's Step and recurse.
            CWiresUserBehavior::Step(input);
            break;
        case kUse:
            OnStateUse(input);
            break;
        case kZoneState:
            if (LayerDone()) SetState(kUse);
            break;
        case kHold:
            OnStateHold(input);
            break;
        case kSolved:
            SetState(kPutBack);
            break;
        default:
            break;
    }
}

void CDigicodeWiresBehavior::OnStateUse(const CWiresInput& input) {
    CDigicodeWires* wires = Wires();
    if (!wires) return;
    HandleInput(input);
    bool leave = false;
    if (input.hasRecord) {
        const bool bothContact =
            wires->sideState[0] == CWiresUser::kContact && wires->sideState[1] == CWiresUser::kContact;
        const bool right = wires->IsRightCombination();
        // The error light goes out as soon as either hand leaves contact, whether or not the pair
        // is right.
        if (!bothContact && wires->keypad) wires->keypad->SwitchErrorLight(0.0f);
        if (!right && bothContact) {
            if (wires->keypad) wires->keypad->SwitchErrorLight(1.0f);
            holdTimer = 0.0f;
        } else if (right && bothContact) {
            // The right pair pushed fully together is not a hold: it passes through kZoneState and
            // returns to kUse when the layer is done.
            SetState(kZoneState);
        } else if (right && wires->IsZoneContactOpen()) {
            SetState(kHold);
        } else {
            holdTimer = 0.0f;
        }
        // Tested after the choices above, so a request to leave overrides a state just picked.
        leave = input.leave;
    }
    // The cables stay in hand while the hero's hands work them (his hand behaviour runs).
    if (!input.hasRecord || leave) SetState(kPutBack);
}

void CDigicodeWiresBehavior::OnStateHold(const CWiresInput& input) {
    CDigicodeWires* wires = Wires();
    if (!wires) return;
    holdTimer += input.dt;
    if (holdTimer >= rightComboDurationMin) {
        // The timer is left at its final value, which is how LeaveState tells a finished hold from
        // a release.
        SetState(kSolved);
        wires->used = 1;
        return;
    }
    if (input.hasRecord) {
        const int32_t left = wires->sideState[0];
        const int32_t rightSide = wires->sideState[1];
        const bool bothContact = left == CWiresUser::kContact && rightSide == CWiresUser::kContact;
        const bool right = wires->IsRightCombination();
        const bool zoneAndContact = (left == CDigicodeWires::kZone && rightSide == CWiresUser::kContact) ||
                                    (left == CWiresUser::kContact && rightSide == CDigicodeWires::kZone);
        if (!right && bothContact) holdTimer = 0.0f;
        if (bothContact || zoneAndContact) SetState(kZoneState);
        if (input.leave) SetState(kPutBack);
    }
    // A hold that has just ended must not go on moving the pushes or the side states.
    if (state != kHold) return;
    for (int32_t side = 0; side < 2; ++side) {
        if (!input.padMode) {
            // Without a mouse the pushes keep their last values, and the band is still tested with
            // them below.
            if (!input.mousePresent) continue;
            // A frame of no time moves nothing.
            float up = input.dt > 0.0f ? input.mouseUp / input.dt : 0.0f;
            float down = input.dt > 0.0f ? input.mouseDown / input.dt : 0.0f;
            UpdatePushMix(up, down, input.sensitivity);
            // Both hands take their push from the one pushMix, so the mouse moves them together; a
            // mix of 1.3 gives a push of 1.0.
            wires->push[side] = std::clamp(pushMix, 0.0f, 1.0f);
            DebugPrintf("%s : %f", "test_left ", static_cast<double>(wires->push[0]));
            DebugPrintf("%s : %f", "test_right ", static_cast<double>(wires->push[1]));
        } else {
            wires->push[side] = PadPush(input.padValue[side]);
        }
    }
    if (wires->InZone()) {
        wires->SetSideState(0, CDigicodeWires::kZone);
        wires->SetSideState(1, CDigicodeWires::kZone);
    } else {
        // Leaving the band restarts the count but not the state: at 0.5 and 0.4 the hold goes on
        // from 0 seconds, and only two pushes of 0 return it to kUse.
        holdTimer = 0.0f;
        if (wires->push[0] + wires->push[1] == 0.0f) SetState(kUse);
    }
}
