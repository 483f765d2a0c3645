/*
 * Runs the hero while he works a keypad or a wire panel. Begin takes the puzzle from his active
 * action, Manage gathers stick, buttons and animation progress into a CDigicodeInput, and Step
 * moves the state machine with it. On a keypad he walks up, chooses and presses keys until the
 * code is full, then gets a right or wrong result; on a wire panel the state follows the panel's
 * own. Both kinds share the weak puzzle reference, and without it Manage and Step do no puzzle
 * work. End gives back what Begin changed on the hero's body, view and light.
 */
#include "game/hero/base/hero_digicode.h"

#include <algorithm>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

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

// The values are rows of kDigicodeStates, so they cannot be renumbered without moving the rows:
// kPanelSolved, 7, plays node 2208 and kPanelBroken, 13, plays node 2214. States 10, 11, 14 and 15
// need no name, because Step handles them in its default branch.
enum EDigicodeState : int32_t {
    kWalkTo = 0,
    kChooseKey = 1,
    kPressKey = 2,
    kCheckCode = 3,
    kWrongCode = 4,
    kRightCode = 5,
    kDone = 6,
    kPanelSolved = 7,
    kPanelClosing = 8,
    kPanelIdle = 9,
    kPanelState2 = 12,
    kPanelBroken = 13,
};

// The keypad's link records that show its lights.
constexpr int32_t kLinkRight = 0;
constexpr int32_t kLinkWrong = 1;
constexpr int32_t kLinkBroken = 3;
constexpr int32_t kLinkWiresRight = 4;

// The behaviour's state for each of the panel's states 0 to 6.
constexpr int32_t kMirroredStates[7] = {10, 11, 12, 13, 7, 14, 15};

constexpr uint32_t kHeroInPuzzleView = 1u << 4;
constexpr uint32_t kHeroLeaveSubjectiveView = 1u << 5;
constexpr uint32_t kPuzzleCollisionLayer = 1;
// The controller's movement flags at a puzzle and when he walks again.
constexpr uint32_t kPuzzleMovementFlags = 0xa8;
constexpr uint32_t kWalkMovementFlags = 0x2b1;
// The carry link of the panel's tool.
constexpr uint32_t kToolLinkFlags = 0x6;
// The step move's speeds toward the puzzle's point.
constexpr float kWalkSpeed = 1.0f;
constexpr float kWalkTurnSpeed = 0.3f;
constexpr float kWalkEndSpeed = 1.5f;

// True only in the frame that passes the limit, so a held stick moves one key and must come back
// before it moves again. With a low limit of -0.5, going from -0.4 to -0.6 counts and going on to
// -0.7 does not.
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
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroDigicodeBehavior::s_ClassDesc);
}

// Layout 0 is a telephone pad, 1 to 9 in rows of three with 0 under 8; the other layout is two by
// two, 0 and 1 above 2 and 3. The vertical move is computed from the current key and not from the
// sideways result, so on a diagonal it usually replaces it.
int32_t DigicodeNextKey(int32_t current, int32_t layout, bool singleKey, const CDigicodeCrossings& c) {
    int32_t next = current;
    // A single-key puzzle has just the two positions 0 and 1, one above the other.
    if (singleKey) {
        if (c.yBelow && current == 0) next = 1;
        if (c.yAbove && current == 1) next = 0;
        return next;
    }
    if (layout == 0) {
        if (c.xBelow && current != 1 && current != 4 && current != 7 && current != 0) next = current - 1;
        if (c.xAbove && current != 3 && current != 6 && current != 9 && current != 0) next = current + 1;
        // Below the last row this passes 9 and the range test at the end turns it into 0: 7, 8 and
        // 9 give 10, 11 and 12, and all lead to key 0.
        if (c.yBelow && current != 0) next = current + 3;
        // In the top row this puts the current key back, so pushing up and right on 2 stays on 2
        // although the sideways step had given 3.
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

// Pointer, capacity and count are cleared together, so it may be called again or before any code
// was entered.
void CHeroDigicodeBehavior::ReleaseEntered() {
    delete[] entered;
    entered = nullptr;
    enteredCapacity = enteredCount = 0;
}

// Empties the entered digits but keeps their array, which ReleaseEntered frees. The carried tool
// is merely forgotten here; DropTool is what takes it out of the hero's hands.
void CHeroDigicodeBehavior::ResetRuntime() {
    handArrived = 0;
    enteredCount = 0;
    puzzle.Reset();
    carriedTool = nullptr;
    wasInSubjectiveView = 0;
    stateTime = 0.0f;
    wiresReported = 0;
}

// The view context is only read here; Init resolves it against the bank, so Load has to come
// first.
void CHeroDigicodeBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CHeroMainBehavior::Load(bank, node);
    viewContext.ReadProperties(bank, node.GetChildByName("SubjectiveViewContext"));
}

void CHeroDigicodeBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    viewContext.Resolve(bank);
    ResetRuntime();
}

void CHeroDigicodeBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Reset();
    ResetRuntime();
}

// Own data goes before the base class clears its part, the reverse of the order in Init.
void CHeroDigicodeBehavior::ClearRuntime() {
    ReleaseEntered();
    viewContext.Release();
    puzzle.Reset();
    CHeroMainBehavior::ClearRuntime();
}

IDigicodePuzzle* CHeroDigicodeBehavior::Keypad() const {
    return dynamic_cast<IDigicodePuzzle*>(static_cast<CEntity*>(puzzle.value));
}

// The class code is tested before the cast, so an entity of another class is not taken for a wire
// panel.
IWirePanel* CHeroDigicodeBehavior::WirePanel() const {
    auto* entity = static_cast<CEntity*>(puzzle.value);
    if (!entity || !entity->IsKindOf(MakeClassCode("WUSR"))) return nullptr;
    return dynamic_cast<IWirePanel*>(entity);
}

// The keypad interface is asked first; the wire panel's light is used only when the puzzle does
// not offer that interface.
IPuzzleLight* CHeroDigicodeBehavior::PuzzleLight() const {
    if (const IDigicodePuzzle* pad = Keypad()) return pad->Light();
    if (const IWirePanel* panel = WirePanel()) return panel->Light();
    return nullptr;
}

// A puzzle with too few link records is left alone: index 4 needs at least five.
void CHeroDigicodeBehavior::ShowLink(int32_t index) {
    IDigicodePuzzle* pad = Keypad();
    if (pad && pad->LinkRecordCount() > index) pad->LinkRecord(index);
}

// Null until Begin has taken the rig from the hero, and on a rig without that limb.
CIKLimb* CHeroDigicodeBehavior::PressingHand() const {
    return rig ? rig->FindLimb(kPressingLimb) : nullptr;
}

// The hand goes back to the animation.
void CHeroDigicodeBehavior::ReleaseHand() {
    CIKLimb* hand = PressingHand();
    if (!hand) return;
    // Weights and both states are cleared together. SwitchHandOn takes the hand only from
    // kLimbNone, so a state left behind would keep it from being taken again.
    hand->positionWeight = hand->rotationWeight = 0.0f;
    hand->handleBlend = 0.0f;
    hand->state = hand->requestedState = kLimbNone;
    hand->dirty = 1;
}

// The variable is set back even when no tool was held, so the animation graph cannot keep an old
// YES.
void CHeroDigicodeBehavior::DropTool() {
    if (carriedTool)
        if (auto* hero = dynamic_cast<VoskarEntity*>(owner)) hero->UncarryEntity(*carriedTool);
    carriedTool = nullptr;
    SetCarriedVariable(false);
}

// "$_IsCarried" in the frame list of the hero's player: whether the hands carry the panel's tool.
void CHeroDigicodeBehavior::SetCarriedVariable(bool carried) {
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    if (CAnimPlayer* player = hero ? hero->Player() : nullptr)
        player->frameList.SetString("$_IsCarried", carried ? "YES" : "NO");
}

// Returns false when the action gives no valid position (w other than 1) or there is no step-move
// behaviour. EnterState ignores the result: Step sees that no sub-behaviour runs and starts the
// puzzle where the hero stands.
bool CHeroDigicodeBehavior::StartWalkTo() {
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    if (!hero || !hero->activeAction.Descriptor() || hero->activeAction.playerPosition.w != 1.0f)
        return false;
    auto* walk =
        dynamic_cast<IHeroWalkTarget*>(BehaviorWorld().FindSystemBehavior(owner, MakeClassCode("CHSM")));
    if (!walk) return false;
    const Vec4& o = hero->activeAction.playerOrientation;
    const Mat44 target = MatrixFromQuatPos({o.x, o.y, o.z, o.w}, hero->activeAction.playerPosition);
    // The target is handed over before the sub-behaviour is started, so the walk has it from its
    // first frame.
    walk->SetWalkTarget(target, kWalkSpeed, kWalkTurnSpeed, kWalkEndSpeed);
    return SetSubBehavior(MakeClassCode("CHSM"), -1);
}

// An entity that is not a keypad clears the reference again, which turns Manage and Step into
// no-ops for this run.
void CHeroDigicodeBehavior::StartOnKeypad(CEntity* keypad) {
    puzzle.Assign(keypad);
    const IDigicodePuzzle* pad = Keypad();
    if (!pad) {
        puzzle.Reset();
        return;
    }
    // Frees the digits of an earlier run, which would leak when the pointer is overwritten below.
    ReleaseEntered();
    // A negative length is treated as 0, and then no array is made.
    codeLength = pad->CodeLength() > 0 ? pad->CodeLength() : 0;
    entered = codeLength > 0 ? new int32_t[codeLength]() : nullptr;
    enteredCapacity = codeLength;
    enteredCount = 0;
    // These start values match the key SwitchHandOn first puts the hand on: 0 for a single key,
    // otherwise 1.
    currentKey = nextKey = pad->SingleKeyMode() ? 0 : 1;
    moveTime = 0.0f;
    handArrived = 0;
    resultDuration = pad->ResultDuration();
    stickLow = -0.5f;
    stickHigh = 0.5f;
    // A centred previous stick means a stick already pushed over when the keypad starts counts as
    // a crossing in the first frame.
    prevStickX = prevStickY = 0.0f;
}

void CHeroDigicodeBehavior::StartOnWirePanel(CEntity* panelEntity) {
    puzzle.Assign(panelEntity);
    const IWirePanel* panel = WirePanel();
    if (!panel) {
        puzzle.Reset();
        return;
    }
    carriedTool = panel->Tool();
    SetCarriedVariable(true);
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    if (carriedTool && hero) {
        // The tool stays where it is relative to the hero.
        const Mat44 local = Mat44Mul(carriedTool->worldMatrix, Mat44InverseRigid(hero->WorldMatrix()));
        if (!hero->CreateLink(*carriedTool, kToolLinkFlags, &local, 0, 0, 0.0f, 0, false))
            ObjectLog().Error("Hero %s: the wire panel's tool cannot be carried (no free link)\n",
                              hero->name ? hero->name : "");
    }
}

void CHeroDigicodeBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    CEntity* target = hero ? hero->activeAction.Target() : nullptr;
    const int32_t kind = hero ? hero->activeAction.kind : -1;
    // Has to be set before the base Begin, which receives the start state; a keypad keeps the one
    // passed in.
    if (kind == kWirePanelAction && target && target->IsKindOf(MakeClassCode("WUSR")))
        startState = kPanelIdle;
    CHeroMainBehavior::Begin(previous, startState, arguments);
    if (!hero) return;
    // Must come before StartOnWirePanel, which sets the variable to YES.
    SetCarriedVariable(false);
    rig = hero->limbRig;
    hero->heroFlags |= kHeroInPuzzleView;
    // Remembered so that End asks him to leave the first-person view only if he was not already in
    // it.
    wasInSubjectiveView = (hero->heroFlags & kHeroSubjectiveView) ? 1 : 0;
    // Both the action kind and the target's class must fit; otherwise neither puzzle starts and no
    // message is sent.
    const bool keypad = kind == kKeypadAction && target && target->IsKindOf(MakeClassCode("ADIG"));
    const bool panel = kind == kWirePanelAction && target && target->IsKindOf(MakeClassCode("WUSR"));
    if (keypad) StartOnKeypad(target);
    if (panel) StartOnWirePanel(target);
    if (keypad || panel) {
        CMsgAHPA perform(kind);
        perform.Send(hero, target);
        CMsgActInfoHeroAction info(kind);
        info.Send(hero, target);
    }
    // Asked only now because PuzzleLight finds the light through the puzzle reference assigned
    // above.
    if (IPuzzleLight* light = PuzzleLight())
        if (!light->IsOn()) light->SwitchOn();
    if (hero->body) hero->body->SetCollisionLayer(kPuzzleCollisionLayer);
    if (auto* controller = dynamic_cast<CCharacterPhysController*>(hero->body))
        controller->movementFlags = kPuzzleMovementFlags;
}

// Undoes Begin step by step. The light and the hand go first, while the puzzle and the rig they
// are reached through are still at hand.
void CHeroDigicodeBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (IPuzzleLight* light = PuzzleLight())
        if (light->IsOn()) light->SwitchOff();
    ReleaseHand();
    if (auto* hero = dynamic_cast<VoskarEntity*>(owner)) {
        if (hero->body) hero->body->SetCollisionLayer(VoskarEntity::kBodyLayer);
        if (auto* controller = dynamic_cast<CCharacterPhysController*>(hero->body))
            controller->movementFlags = kWalkMovementFlags;
        // The aim layer goes back to its own view.
        hero->ApplySubjectiveViewContext(nullptr);
        hero->heroFlags &= ~kHeroInPuzzleView;
        if (!wasInSubjectiveView) hero->heroFlags |= kHeroLeaveSubjectiveView;
        // MirrorWirePanel raises the speed to 1.5 for pulling and pushing, and without this the
        // hero's later animations would run at that speed.
        if (CAnimPlayer* player = hero->Player()) player->speedFactor = 1.0f;
    }
    // Clears the two hand layers, which would otherwise keep their last puzzle animation.
    PlayAnim(nullptr, 1);
    PlayAnim(nullptr, 2);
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
            StartWalkTo();
            break;
        case kPressKey:
            moveTime = 0.0f;
            break;
        // Decided on entry, so this state has no case in Step. The entered digits must match in
        // number and order: 1, 2, 3 fails against 1, 2, 3, 4 because the fourth is missing. In
        // single-key mode there is nothing to compare and the press counts as right.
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
            ShowLink(kLinkWrong);
            break;
        case kRightCode:
            ShowLink(kLinkRight);
            break;
        case kDone:
            ReleaseHand();
            break;
        case kPanelSolved:
            ShowLink(kLinkWiresRight);
            break;
        case kPanelBroken:
            // The break shakes the hero as a hit would: its peaks rise to the table's eighteenth pair,
            // and his input is his own again.
            if (auto* hero = dynamic_cast<VoskarEntity*>(owner)) {
                const CGlobalSettingsTable& table = g_GlobalSettingsTable;
                // Without the table entry the fallback is -1, so peaks that are already higher
                // stay as they are.
                const bool has = table.Has(17);
                hero->hitPeakA = std::max(hero->hitPeakA, has ? table.First(17) : -1.0f);
                hero->hitPeakB = std::max(hero->hitPeakB, has ? table.Second(17) : -1.0f);
                hero->inputConfig = hero->defaultInputConfig;
            }
            ShowLink(kLinkBroken);
            PlayAnim(nullptr, 1);
            PlayAnim(nullptr, 2);
            break;
        default:
            break;
    }
}

void CHeroDigicodeBehavior::LeaveState(int32_t left, int32_t next) {
    CHeroMainBehavior::LeaveState(left, next);
    IDigicodePuzzle* pad = Keypad();
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    switch (left) {
        case kWalkTo:
            // At the puzzle: its first-person view, and he stands still.
            if (hero) {
                // Applied on leaving the walk and not in Begin, so he walks up in his former view.
                hero->ApplySubjectiveViewContext(&viewContext);
                if (hero->body) {
                    hero->body->SetLinearVelocity(kVec4Zero);
                    hero->body->SetAngularVelocity(kVec4Zero);
                }
            }
            break;
        case kCheckCode:
            // Whatever the result, the next attempt starts with no digits and, on a keypad with
            // several keys, with the hand back on key 1.
            enteredCount = 0;
            if (pad && !pad->SingleKeyMode()) currentKey = nextKey = 1;
            break;
        case kDone:
            // Success is told when kDone is left, not when the code is found right, so the result
            // display has finished by then. The puzzle reference must still be set, as it is the
            // receiver.
            if (pad) {
                CMsgDigicodeSuccess success;
                success.Send(owner, static_cast<CEntity*>(puzzle.value));
            }
            PlayAnim(nullptr, 1);
            PlayAnim(nullptr, 2);
            break;
        case kPanelBroken:
            PlayAnim(nullptr, 1);
            PlayAnim(nullptr, 2);
            break;
        default:
            break;
    }
}

void CHeroDigicodeBehavior::SwitchToLocomotion() {
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    if (!hero) return;
    // Without a locomotion behaviour the hero is left without a running one.
    if (!hero->SwitchBehavior(MakeClassCode("HMOV"), -1)) hero->SwitchBehavior(kNoClassCode, -1);
}

// Turns stick crossings into the next key and moves the hand there. It runs in each frame of
// kChooseKey, also without a crossing, which keeps the hand on a key that moves.
void CHeroDigicodeBehavior::ChooseKey(float stickX, float stickY) {
    const IDigicodePuzzle* pad = Keypad();
    if (!pad) return;
    CDigicodeCrossings crossings;
    crossings.xBelow = Crossed(stickX, prevStickX, stickLow, stickHigh, true);
    crossings.xAbove = Crossed(stickX, prevStickX, stickLow, stickHigh, false);
    crossings.yBelow = Crossed(stickY, prevStickY, stickLow, stickHigh, true);
    crossings.yAbove = Crossed(stickY, prevStickY, stickLow, stickHigh, false);
    nextKey = DigicodeNextKey(currentKey, pad->Layout(), pad->SingleKeyMode(), crossings);
    // Stored after the crossings are taken; storing them earlier would compare the stick with
    // itself and no key would ever change.
    prevStickX = stickX;
    prevStickY = stickY;
    // The hand snaps onto the selected key, the pressing hand's IK on it at full weight.
    Mat44 key = kMat44Identity;
    // A key without a matrix falls back to identity, which sends the hand to the origin rather
    // than to an undefined place.
    if (!pad->KeyMatrix(nextKey, key)) key = kMat44Identity;
    handPoint = key.r[3];
    if (CIKLimb* hand = PressingHand()) {
        hand->targetPosition = {handPoint.x, handPoint.y, handPoint.z, 0.0f};
        Mat44 rotation = key;
        // The position is taken out first, so the quaternion is built from a pure rotation.
        rotation.r[3] = {0, 0, 0, 1};
        hand->targetRotation = QuatFromMat44(rotation);
        hand->positionWeight = hand->rotationWeight = 1.0f;
    }
    currentKey = nextKey;
    moveTime = 0.0f;
    handArrived = 0;
}

void CHeroDigicodeBehavior::SwitchHandOn() {
    CIKLimb* hand = PressingHand();
    const IDigicodePuzzle* pad = Keypad();
    // Only an unused hand is taken over, so Step can call this in each idle frame without
    // resetting a hand already at work.
    if (!hand || !pad || hand->GetState() != kLimbNone) return;
    // The behaviour writes the hand's target itself, every frame.
    hand->callback = nullptr;
    // State and requested state are set together, so the limb is in its following state at once.
    hand->state = hand->requestedState = kLimbFollowCallback;
    hand->handleBlend = 0.0f;
    hand->positionWeight = hand->rotationWeight = 1.0f;
    Mat44 key = kMat44Identity;
    if (!pad->KeyMatrix(pad->SingleKeyMode() ? 0 : 1, key)) key = kMat44Identity;
    hand->targetPosition = {key.r[3].x, key.r[3].y, key.r[3].z, 0.0f};
}

// Starts an animation only when the layer plays another one. MirrorWirePanel calls it each frame,
// and a plain play call would start the animation afresh each time.
void CHeroDigicodeBehavior::PlayHandAnim(int32_t layer, int64_t id) {
    const CActorAnimDriver* driver = OwnerDriver();
    if (!driver) return;
    const uint64_t playing = driver->LayerAnimId(layer);
    if (id == kNoAnim) {
        if (playing != kAnimNoId) PlayAnim(nullptr, layer);
    } else if (playing != static_cast<uint64_t>(id)) {
        PlayAnimById(id, layer);
    }
}

// Brings the hero's state and both hand layers into line with the panel. A panel that is gone or
// reports a state outside 0 to 6 ends the work: the tool is dropped and he goes back to
// locomotion.
void CHeroDigicodeBehavior::MirrorWirePanel() {
    IWirePanel* panel = WirePanel();
    const int32_t panelState = panel ? panel->PanelState() : -1;
    if (panelState < 0 || panelState > 6) {
        DropTool();
        SwitchToLocomotion();
        return;
    }
    // The state is set only on a difference, so it is not entered again each frame. Panel state 4
    // maps to kPanelSolved, from where Step goes on by itself and no longer mirrors.
    if (kMirroredStates[panelState] != state) SetState(kMirroredStates[panelState]);
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    CAnimPlayer* player = hero ? hero->Player() : nullptr;
    // The panel's first hand is the hero's right (layer 1), its second his left (layer 2).
    struct HandAnims {
        int32_t layer;
        int64_t working, pulling, pushing;
    };
    constexpr HandAnims kHands[2] = {{1, 2207, 2212, 2213}, {2, 2206, 2210, 2211}};
    panel->UpdateAnimVars();
    for (int32_t hand = 0; hand < 2; ++hand) {
        const HandAnims& anims = kHands[hand];
        // The numbers are the panel's hand states: 2, 3 and 6 share the working animation, 4
        // pulls, 5 pushes, and the others leave the layer empty.
        switch (panel->HandState(hand)) {
            case 2:
            case 3:
            case 6:
                PlayHandAnim(anims.layer, anims.working);
                break;
            case 4:
                PlayHandAnim(anims.layer, anims.pulling);
                if (player) player->speedFactor = 1.5f;
                break;
            case 5:
                PlayHandAnim(anims.layer, anims.pushing);
                if (player) player->speedFactor = 1.5f;
                break;
            default:
                PlayHandAnim(anims.layer, kNoAnim);
                break;
        }
    }
    panel->UpdateAnimVars();
}

// Takes all input as arguments and handles one state per call; a state set here gets its own step
// in the next call.
void CHeroDigicodeBehavior::Step(const CDigicodeInput& input, float dt) {
    if (!puzzle.value) return;
    IDigicodePuzzle* pad = Keypad();
    IWirePanel* panel = WirePanel();
    switch (state) {
        case kWalkTo: {
            // Without a step move to take him there he works the puzzle from where he stands.
            auto* walk = subBehavior ? dynamic_cast<IHeroWalkTarget*>(subBehavior) : nullptr;
            // While the walk is under way nothing else happens; on arrival the sub-behaviour is
            // removed before the puzzle state starts.
            if (walk && !walk->HasArrived()) break;
            if (subBehavior) SetSubBehavior(kNoClassCode, -1);
            SetState(panel ? kPanelIdle : kChooseKey);
            break;
        }
        case kChooseKey:
            if (!pad) break;
            if (input.leaveHeld) {
                // Returns at once, so no key is chosen for a behaviour the hero has just been told
                // to leave.
                SwitchToLocomotion();
                return;
            }
            // Before ChooseKey, which then overwrites the start target with the key really
            // selected.
            if (input.layerIdle) SwitchHandOn();
            ChooseKey(input.stickX, input.stickY);
            if (input.enterPressed) SetState(kPressKey);
            break;
        case kPressKey:
            if (!pad) break;
            if (input.leaveHeld) {
                SwitchToLocomotion();
                return;
            }
            // The key's number is itself the animation id on the main layer.
            PlayAnimById(nextKey, 0);
            if (!input.pressDone) break;
            // The puzzle is given the key first, and then the check passes without comparing
            // digits.
            if (pad->SingleKeyMode()) {
                pad->SetLastKey(nextKey);
                SetState(kCheckCode);
                break;
            }
            // The bound keeps a further press from writing past the array. With a code of four
            // digits the first three presses go back to choosing and the fourth goes to the check.
            if (enteredCount < enteredCapacity) entered[enteredCount++] = nextKey;
            SetState(enteredCount == codeLength ? kCheckCode : kChooseKey);
            break;
        case kWrongCode:
            if (pad) pad->RunWrongFeedback();
            stateTime += dt;
            // The feedback runs for resultDuration seconds. With 1 second and steps of 0.4 it ends
            // in the third call, at 1.2. The time is cleared here because the right-code state
            // counts with the same field.
            if (stateTime >= resultDuration) {
                stateTime = 0.0f;
                CMsgDigicodeFailure failure;
                failure.Send(owner, static_cast<CEntity*>(puzzle.value));
                if (pad) pad->StopWrongFeedback();
                SetState(kChooseKey);
            }
            break;
        case kRightCode:
            // The glow is applied anew in each frame and taken off once when the time is up.
            if (pad && !pad->SingleKeyMode()) pad->ApplyRightGlow(1.0f);
            stateTime += dt;
            if (stateTime >= resultDuration) {
                stateTime = 0.0f;
                SetState(kDone);
                if (pad) pad->RemoveRightGlow();
            }
            break;
        case kDone:
            // The hand is let go before the switch, so locomotion does not start with it still
            // held on a key.
            ReleaseHand();
            SwitchToLocomotion();
            break;
        case kPanelSolved:
            if (pad) pad->ApplyRightGlow(1.0f);
            // The panel and the hero hear of the right wires once; the closing follows the hand's end.
            if (panel && !wiresReported) {
                // Set before sending, so a message handler that leads back here cannot send the
                // pair a second time.
                wiresReported = 1;
                CEntity* panelEntity = static_cast<CEntity*>(puzzle.value);
                CMsgDigicodeWiresSuccess toPanel;
                toPanel.Send(panelEntity, panelEntity);
                CMsgDigicodeWiresSuccess toHero;
                toHero.Send(panelEntity, owner);
            }
            if (input.pressDone) SetState(kPanelClosing);
            break;
        case kPanelClosing:
            if (input.pressDone) SetState(kDone);
            break;
        case kPanelBroken:
            if (panel) {
                for (int32_t hand = 0; hand < 2; ++hand) {
                    if (panel->HandState(hand) == 1) continue;
                    // Asked before BreakHand and for each hand anew, because breaking the first
                    // hand changes the answer for the second.
                    const bool bothHolding = panel->HandState(0) == 3 && panel->HandState(1) == 3;
                    panel->BreakHand(hand);
                    if (bothHolding) panel->NotifyHands();
                    panel->SetHandState(hand, 1);
                    if (bothHolding) panel->NotifyHands();
                }
                panel->ReleaseLinks();
            }
            // Still mirrored while broken, so the hero leaves this state as soon as the panel
            // does.
            MirrorWirePanel();
            break;
        default:
            // 9 to 12, 14 and 15.
            MirrorWirePanel();
            break;
    }
}

// The base class runs first, and a puzzle lost in the meantime stops the work before input is
// read.
void CHeroDigicodeBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    if (!puzzle.value) return;
    auto* hero = dynamic_cast<VoskarEntity*>(owner);
    CDigicodeInput input;
    if (hero) {
        input.stickX = hero->GetStickX();
        input.stickY = hero->GetStickY();
        // Without an input configuration both buttons stay at their defaults, while the sticks are
        // still read.
        if (const CInputConfig* config = hero->inputConfig) {
            input.leaveHeld = config->GetAction(PL_ACTION_ACTION_LEAVE).IsDown();
            input.enterPressed = config->IsActionPressed(PL_ACTION_ACTION_ENTER);
        }
    }
    const CActorAnimDriver* driver = OwnerDriver();
    // Without an animation driver a press never counts as finished, whereas the layer counts as
    // idle and the hand may be switched on.
    input.pressDone = driver && driver->IsLayerFinishing(0, 0.0f);
    input.layerIdle = !driver || driver->LayerAnimId(0) == kAnimNoId || input.pressDone;
    Step(input, GameFrameTime());
}

// Acts only in the state that mirrors panel state 2 and returns 1 in any state. Closing waits
// until the main layer's animation is finishing, unless there is no driver to ask.
int32_t CHeroDigicodeBehavior::OnMsgDigicodeWiresSuccess(CEntity*, CMsgDigicodeWiresSuccess&) {
    if (state == kPanelState2) {
        if (IWirePanel* panel = WirePanel()) panel->SetRunningState(kPanelIdle);
        const CActorAnimDriver* driver = OwnerDriver();
        if (!driver || driver->IsLayerFinishing(0, 0.0f)) SetState(kPanelClosing);
    }
    return 1;
}
