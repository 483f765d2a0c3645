#include "game/hero/base/hero_digicode.h"

#include "engine/physics/controllers/phys_controller.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/hero_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint64_t kStoredTable = 1ull << 63;
constexpr uint64_t kWalkFlags = 0x200000 | kStoredTable;
constexpr uint64_t kKeypadFlags = 0xa00000 | kStoredTable;
constexpr uint64_t kPanelFlags = 0x1608000 | kStoredTable;

// Own flags, action flags and the animation-graph node of each state.
constexpr CActorBehaviorStateRecord kDigicodeStates[CHeroDigicodeBehavior::kStateCount] = {
    {{0, kWalkFlags}, 2201},   {{0, kKeypadFlags}, 2200}, {{0, kKeypadFlags}, 2202},
    {{0, kKeypadFlags}, 2200}, {{0, kKeypadFlags}, 2200}, {{0, kKeypadFlags}, 2200},
    {{0, kKeypadFlags}, 2200}, {{0, kWalkFlags}, 2208},   {{0, kWalkFlags}, 2209},
    {{0, kWalkFlags}, 2201},   {{0, kPanelFlags}, 2203},  {{0, kPanelFlags}, 2204},
    {{0, kPanelFlags}, 2205},  {{0, kPanelFlags}, 2214},  {{0, kPanelFlags}, 2208},
    {{0, kPanelFlags}, 2209},
};

enum EDigicodeState : int32_t {
    kWalkTo = 0,
    kChooseKey = 1,
    kPressKey = 2,
    kCheckCode = 3,
    kWrongCode = 4,
    kRightCode = 5,
    kDone = 6,
    kPanelIdle = 9,
};

constexpr uint32_t kHeroInPuzzleView = 1u << 4;
constexpr uint32_t kHeroLeaveSubjectiveView = 1u << 5;
constexpr uint32_t kPuzzleCollisionLayer = 1;

bool Crossed(float now, float before, float low, float high, bool below) {
    return below ? now < low && !(before < low) : now > high && !(before > high);
}

}  // namespace

CBehaviorClassDesc CHeroDigicodeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HDIG"),
    .categoryMask = 0x900,
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroDigicodeBehavior),
    .factory = &ConstructIn<CBehavior, CHeroDigicodeBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDigicodeStates,
};

void RegisterHeroDigicodeBehaviorClass() {
    RegisterBehaviorClass(CHeroDigicodeBehavior::s_ClassDesc);
}

int32_t DigicodeNextKey(int32_t current, int32_t layout, bool singleKey, const CDigicodeCrossings& c) {
    int32_t next = current;
    if (singleKey) {
        if (c.yBelow && current == 0) next = 1;
        if (c.yAbove && current == 1) next = 0;
        return next;
    }
    if (layout == 0) {
        if (c.xBelow && current != 1 && current != 4 && current != 7 && current != 0) next = current - 1;
        if (c.xAbove && current != 3 && current != 6 && current != 9 && current != 0) next = current + 1;
        if (c.yBelow && current != 0) next = current + 3;
        if (c.yAbove) {
            if (current == 0)
                next = 8;
            else if (current > 3)
                next = current - 3;
            else
                next = current;
        }
    } else {
        if (c.xBelow && current != 0 && current != 2) next = current - 1;
        if (c.xAbove && current != 1 && current != 3) next = current + 1;
        if (c.yBelow && current != 2 && current != 3) next = current + 2;
        if (c.yAbove && current != 0 && current != 1) next = current - 2;
    }
    if (next < 0) return 1;
    if (next > 9) return 0;
    return next;
}

CHeroDigicodeBehavior::~CHeroDigicodeBehavior() {
    ReleaseEntered();
}

void CHeroDigicodeBehavior::ReleaseEntered() {
    delete[] entered;
    entered = nullptr;
    enteredCapacity = enteredCount = 0;
}

void CHeroDigicodeBehavior::ResetRuntime() {
    handArrived = 0;
    enteredCount = 0;
    puzzle.Reset();
    carriedTool = nullptr;
    wasInSubjectiveView = 0;
    stateTime = 0.0f;
}

void CHeroDigicodeBehavior::Init() {
    CHeroMainBehavior::Init();
    ResetRuntime();
}

void CHeroDigicodeBehavior::Reset() {
    CHeroMainBehavior::Reset();
    ResetRuntime();
}

void CHeroDigicodeBehavior::ClearRuntime() {
    ReleaseEntered();
    puzzle.Reset();
    CHeroMainBehavior::ClearRuntime();
}

IDigicodePuzzle* CHeroDigicodeBehavior::Keypad() const {
    return dynamic_cast<IDigicodePuzzle*>(static_cast<CEntity*>(puzzle.value));
}

void CHeroDigicodeBehavior::StartOnKeypad(CEntity* keypad) {
    puzzle.Assign(keypad);
    const IDigicodePuzzle* pad = Keypad();
    if (!pad) {
        puzzle.Reset();
        return;
    }
    ReleaseEntered();
    codeLength = pad->CodeLength() > 0 ? pad->CodeLength() : 0;
    entered = codeLength > 0 ? new int32_t[codeLength]() : nullptr;
    enteredCapacity = codeLength;
    enteredCount = 0;
    currentKey = nextKey = pad->SingleKeyMode() ? 0 : 1;
    moveTime = 0.0f;
    handArrived = 0;
    resultDuration = pad->ResultDuration();
    stickLow = -0.5f;
    stickHigh = 0.5f;
    prevStickX = prevStickY = 0.0f;
}

void CHeroDigicodeBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroMainBehavior::Begin(previous, startState, arguments);
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    if (!hero) return;
    hero->heroFlags |= kHeroInPuzzleView;
    wasInSubjectiveView = (hero->heroFlags & kHeroSubjectiveView) ? 1 : 0;
    CEntity* target = hero->activeAction.Target();
    if (hero->activeAction.kind == kKeypadAction && target && target->IsKindOf(MakeClassCode("ADIG"))) {
        StartOnKeypad(target);
        CMsgAHPA perform(hero->activeAction.kind);
        perform.Send(hero, target);
        CMsgActInfoHeroAction info(hero->activeAction.kind);
        info.Send(hero, target);
    }
    if (hero->body) hero->body->SetCollisionLayer(kPuzzleCollisionLayer);
}

void CHeroDigicodeBehavior::End(CBehavior* next) {
    if (auto* hero = dynamic_cast<VoskarEntity*>(owner)) {
        if (hero->body) hero->body->SetCollisionLayer(VoskarEntity::kBodyLayer);
        hero->heroFlags &= ~kHeroInPuzzleView;
        if (!wasInSubjectiveView) hero->heroFlags |= kHeroLeaveSubjectiveView;
    }
    ReleaseEntered();
    CHeroMainBehavior::End(next);
}

void CHeroDigicodeBehavior::EnterState(int32_t current, int32_t previous) {
    CHeroMainBehavior::EnterState(current, previous);
    IDigicodePuzzle* pad = Keypad();
    switch (current) {
        case kWalkTo:
            enteredCount = 0;
            moveTime = 0.0f;
            break;
        case kPressKey:
            moveTime = 0.0f;
            break;
        case kCheckCode: {
            if (!pad) break;
            bool right = true;
            if (!pad->SingleKeyMode()) {
                for (int32_t i = 0; i < codeLength; ++i)
                    if (i >= enteredCount || entered[i] != pad->CodeDigit(i)) right = false;
            }
            SetState(right ? kRightCode : kWrongCode);
            break;
        }
        case kWrongCode:
            moveTime = 0.0f;
            break;
        default:
            break;
    }
}

void CHeroDigicodeBehavior::LeaveState(int32_t left, int32_t next) {
    CHeroMainBehavior::LeaveState(left, next);
    IDigicodePuzzle* pad = Keypad();
    if (left == kCheckCode) {
        enteredCount = 0;
        if (pad && !pad->SingleKeyMode()) currentKey = nextKey = 1;
    } else if (left == kDone && pad) {
        CMsgDigicodeSuccess success;
        success.Send(owner, static_cast<CEntity*>(puzzle.value));
    }
}

void CHeroDigicodeBehavior::SwitchToLocomotion() {
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    if (!hero) return;
    // Without a locomotion behaviour the hero is left without a running one.
    if (!hero->SwitchBehavior(MakeClassCode("HMOV"), -1)) hero->SwitchBehavior(kNoClassCode, -1);
}

void CHeroDigicodeBehavior::ChooseKey(float stickX, float stickY) {
    const IDigicodePuzzle* pad = Keypad();
    if (!pad) return;
    CDigicodeCrossings crossings;
    crossings.xBelow = Crossed(stickX, prevStickX, stickLow, stickHigh, true);
    crossings.xAbove = Crossed(stickX, prevStickX, stickLow, stickHigh, false);
    crossings.yBelow = Crossed(stickY, prevStickY, stickLow, stickHigh, true);
    crossings.yAbove = Crossed(stickY, prevStickY, stickLow, stickHigh, false);
    nextKey = DigicodeNextKey(currentKey, pad->Layout(), pad->SingleKeyMode(), crossings);
    prevStickX = stickX;
    prevStickY = stickY;
    // The hand snaps onto the selected key.
    Mat44 key = kMat44Identity;
    if (!pad->KeyMatrix(nextKey, key)) key = kMat44Identity;
    handPoint = key.r[3];
    currentKey = nextKey;
    moveTime = 0.0f;
    handArrived = 0;
}

void CHeroDigicodeBehavior::Step(const CDigicodeInput& input, float dt) {
    IDigicodePuzzle* pad = Keypad();
    if (!pad) return;
    switch (state) {
        case kWalkTo:
            // No walk-to behaviour brings him to the keypad yet: he is there.
            SetState(kChooseKey);
            break;
        case kChooseKey:
            if (input.leaveHeld) {
                SwitchToLocomotion();
                return;
            }
            ChooseKey(input.stickX, input.stickY);
            if (input.enterPressed) SetState(kPressKey);
            break;
        case kPressKey:
            if (input.leaveHeld) {
                SwitchToLocomotion();
                return;
            }
            PlayAnimById(nextKey, 0);
            if (!input.pressDone) break;
            if (pad->SingleKeyMode()) {
                pad->SetLastKey(nextKey);
                SetState(kCheckCode);
                break;
            }
            if (enteredCount < enteredCapacity) entered[enteredCount++] = nextKey;
            SetState(enteredCount == codeLength ? kCheckCode : kChooseKey);
            break;
        case kWrongCode:
            stateTime += dt;
            if (stateTime >= resultDuration) {
                stateTime = 0.0f;
                CMsgDigicodeFailure failure;
                failure.Send(owner, static_cast<CEntity*>(puzzle.value));
                SetState(kChooseKey);
            }
            break;
        case kRightCode:
            stateTime += dt;
            if (stateTime >= resultDuration) {
                stateTime = 0.0f;
                SetState(kDone);
            }
            break;
        case kDone:
            SwitchToLocomotion();
            break;
        default:
            break;
    }
}

void CHeroDigicodeBehavior::Manage() {
    CHeroMainBehavior::Manage();
    if (!puzzle.value) return;
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    CDigicodeInput input;
    if (hero) {
        input.stickX = hero->GetStickX();
        input.stickY = hero->GetStickY();
        if (const CInputConfig* config = hero->inputConfig) {
            input.leaveHeld = config->GetAction(PL_ACTION_ACTION_LEAVE).IsDown();
            input.enterPressed = config->IsActionPressed(PL_ACTION_ACTION_ENTER);
        }
    }
    const CActorAnimDriver* driver = OwnerDriver();
    input.pressDone = state == kPressKey && driver && driver->IsLayerFinishing(0, 0.0f);
    Step(input, GameFrameTime());
}
