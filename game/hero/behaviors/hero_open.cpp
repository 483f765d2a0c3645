#include "game/hero/behaviors/hero_open.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_transform.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/animation/tracks/anim_track.h"
#include "game/characters/behaviors/open/char_open.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/ui/hud.h"

namespace {

constexpr float kRadiansToDegrees = 57.2957795f;
// The cupboard takes: the normal handle's, the high handle's and the locked leaf's.
constexpr int32_t kCupboardTake = 0x218, kCupboardTryTake = 0x219;  // the high handle's: CupboardTake
// Letting go of the action closes the cupboard faster than it opened.
constexpr float kCupboardCloseRate = 1.4f;
// The approach's blend factor, and its duration per metre and per turn.
constexpr float kApproachWeight = 0.65f;
constexpr float kApproachSecondsPerMetre = 0.5f;
constexpr float kTwoPi = 6.2831853f;
// Entering the cupboard's closing raises the hero's fight temporization to this entry.
constexpr int32_t kCupboardCloseTemporization = 16;

constexpr CActorBehaviorStateRecord kOpenStates[CHeroOpenBehavior::kStateCount] = {
    {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2},
    {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0x8000000000000088ull}, -2},
    {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2}, {{0, 0}, -2},
};

constexpr const char* kOpenStateNames[CHeroOpenBehavior::kStateCount] = {
    "DoorRequest",   "DoorOpen",     "DoorClose",   "DoorTry",       "CupboardRequest", "CupboardOpen",
    "CupboardClose", "CupboardLook", "CupboardTry", "DoorFastClose", "DoorCloseAcross", "DoorCloseAlong"};

// The head-up display's button that tells how to leave the cupboard.
constexpr const char* kExitButton = "/b_exit";

bool (*s_exitHiddenBy)() = nullptr;

// The head-up display's movie while it is shown; null otherwise.
CHudMovie* ShownHud() {
    CHudMovie* hud = g_ChronoHudMovie;
    return hud && hud->IsLoaded() && !IsHudHidden() ? hud : nullptr;
}

const char* LeafName(const CPhysDoor* leaf) {
    return leaf && !leaf->name.empty() ? leaf->name.c_str() : "none";
}

bool LightOn(IScriptLight* light) {
    return light && light->LightEnabledByte() != 0;
}

void SwitchLight(IScriptLight* light, bool on, const CPhysDoor* leaf, const char* what) {
    if (!light || LightOn(light) == on) return;
    SwitchScriptLight(*light, on);
    ObjectLog().Message("Open %s: %s %s\n", LeafName(leaf), what, on ? "on" : "off");
}

}  // namespace

CBehaviorClassDesc CHeroOpenBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("COPH"),
    .categoryMask = 0x806,
    .defaultStartState = kOpenDoorRequest,
    // The hero's opening is the characters' one: its class descends from "COPN" and belongs to characters,
    // while the code behind it is a main-layer behaviour of the hero.
    .parent = &CharOpenBehaviorClass(),
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroOpenBehavior),
    .factory = &ConstructIn<CBehavior, CHeroOpenBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kOpenStates,
};

void RegisterHeroOpenBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterCharOpenBehaviorClass();
    RegisterBehaviorClass(CHeroOpenBehavior::s_ClassDesc);
}

void SetCupboardExitHiddenBy(bool (*hidden)()) {
    s_exitHiddenBy = hidden;
}

void CHeroOpenBehavior::SetDoor(CPhysDoorSet* holder, int32_t leafIndex) {
    holder_ = holder;
    leafIndex_ = leafIndex;
}

VoskarEntity* CHeroOpenBehavior::Hero() const {
    return dynamic_cast<VoskarEntity*>(owner);
}

const char* CHeroOpenBehavior::HeroStateName(int32_t s) const {
    return s >= 0 && s < kStateCount ? kOpenStateNames[s] : nullptr;
}

void CHeroOpenBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CHeroMainBehavior::Load(bankOwner, node);
    // The takes' clips by id, as the rows name them: the take's events are read from its clip's track.
    takeClips_.clear();
    const oxXMBNode list = node.GetChildByName("Anims");
    for (int32_t i = 0; i < list.GetArraySize(); ++i) {
        const oxXMBNode row = list.GetArrayItem(i);
        takeClips_.push_back({XmbReadInt(row, "Id", -1), ReadPropertyU64(row, "File")});
    }
    lightId_ = ReadPropertyU64(node, "Light");
}

void CHeroOpenBehavior::Init() {
    CHeroMainBehavior::Init();
    holder_ = nullptr;
    leafIndex_ = -1;
    phase = -1;
    mode = 0;
    light_ = lightId_ ? dynamic_cast<IScriptLight*>(BehaviorWorld().FindEntity(bank, lightId_)) : nullptr;
    if (lightId_ && !light_)
        ObjectLog().Error("Open: the behaviour's light %016llx is no light in its bank\n",
                          static_cast<unsigned long long>(lightId_));
}

CDoor* CHeroOpenBehavior::Door() const {
    return holder_ ? dynamic_cast<CDoor*>(DoorSetEntity(*holder_)) : nullptr;
}

IScriptLight* CHeroOpenBehavior::CupboardLight() const {
    const CDoor* door = Door();
    return door && door->light ? door->light : light_;
}

void CHeroOpenBehavior::SetRate(float value) {
    rate = value;
    if (VoskarEntity* hero = Hero())
        if (CAnimPlayer* player = hero->Player()) player->SetLayerSpeed(value, 0);
}

void CHeroOpenBehavior::Term() {
    holder_ = nullptr;
    leafIndex_ = -1;
    light_ = nullptr;
    // The doors' leaves belong to the world the hero leaves with this behaviour.
    ClearDoorSets();
    CHeroMainBehavior::Term();
}

bool CHeroOpenBehavior::ReadTake(int32_t id, std::vector<CTakeMessage>& messages, float& length) const {
    messages.clear();
    length = 0;
    const CAnimRef* ref = FindAnim(id);
    if (!ref) return false;
    CActorEntity* actor = OwnerActor();
    const void* found = ref->track;
    if (!found && actor && ref->animation) found = actor->FindAnimTrack(ref->animation);
    // A behaviour's reference read by id may be unbound: the actor's pairs name the clip's track by id too.
    uint64_t clip = ref->animationId;
    for (const CTakeClip& row : takeClips_)
        if (!clip && row.id == id) clip = row.clip;
    for (uint32_t i = 0; !found && clip && actor && i < actor->animTrackCount; ++i)
        if (actor->animTracks[i].animationId == clip) found = actor->animTracks[i].track;
    const auto* track = static_cast<const CEventRecord*>(found);
    length = ref->length;
    if (!track) return true;
    if (const float trackLength = TrackLength(&track->linked); trackLength > 0) length = trackLength;
    uint32_t cursor = 0;
    const char* text = nullptr;
    float time = 0;
    while (ReadNextAnimMessageEvent(track, cursor, &text, &time))
        if (text) messages.push_back({time, text});
    return true;
}

void CHeroOpenBehavior::LogState(int32_t s) const {
    const CPhysDoor* leaf = Leaf();
    ObjectLog().Message("Open %s: state %d, take 0x%x, leaf angle %.1f\n", LeafName(leaf), s, take,
                        leaf ? leaf->GetAngle() * kRadiansToDegrees : 0.0f);
}

void CHeroOpenBehavior::ComputeSituation() {
    const CPhysDoor* leaf = Leaf();
    const VoskarEntity* hero = Hero();
    if (!leaf || !hero) return;
    const Vec4& at = hero->worldMatrix.r[3];
    const Vec4& forward = hero->worldMatrix.r[2];
    const CDoorPoint front = leaf->HandleFront(), rear = leaf->HandleRear();
    const CDoorPoint handles{(front.x + rear.x) * 0.5f, (front.y + rear.y) * 0.5f, (front.z + rear.z) * 0.5f};
    // The door's reference axis lies along the closed leaf, so that its cross product with the hinge axis
    // is the leaf's front normal.
    situation = HeroDoorSituation(leaf->hingePivot, leaf->hingeAxis, leaf->closedDirection, handles,
                                  {at.x, at.y, at.z}, {forward.x, forward.y, forward.z});
}

void CHeroOpenBehavior::StartTake(int32_t s) {
    CPhysDoor* leaf = Leaf();
    std::vector<CTakeMessage> messages;
    if (!leaf || !ReadTake(take, messages, takeLength)) {
        ObjectLog().Message("Open %s: the hero has no take 0x%x: the door is left as it stands\n",
                            LeafName(leaf), take);
        phase = 3;
        return;
    }
    ObjectLog().Message("Open %s: take 0x%x of %.2f s, %zu events\n", LeafName(leaf), take, takeLength,
                        messages.size());
    push = ReadPushEvents(*leaf, s, takeLength, messages);
    if (takeLength <= 0) takeLength = 2.0f;
    takeTime = 0;
    pushRate = 0;
    phase = 0;
}

int32_t CHeroOpenBehavior::GetStartState(const int32_t* arguments) {
    // The hero's request code: 3 or 4 a door, 5 a cupboard.
    return arguments ? OpenRequestToState(arguments[0]) : -1;
}

void CHeroOpenBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Begin(previous, startState, arguments);
    phase = 3;
    take = -1;
    mode = 0;
    rate = 1.0f;
    phases = COpenPhases{};
    inputReleased = false;
    fastCloseRequested = false;
    latchSaved = false;
    exitPending = false;
    exitShown = false;
    requestedState_ = OpenRequestToState(arguments[0]);
    CPhysDoor* leaf = Leaf();
    VoskarEntity* hero = Hero();
    if (requestedState_ == -1)
        requestedState_ = startState == kOpenCupboardRequest ? startState : kOpenDoorRequest;
    startState = requestedState_;
    if (!leaf || !hero || !leaf->CanOpen()) {
        ObjectLog().Message("Open %s: the leaf cannot be opened\n", LeafName(leaf));
        return;
    }
    CDoor* door = Door();
    if (door) door->opener = hero;
    if (door) SwitchLight(door->associatedLight, true, leaf, "door light");
    if (requestedState_ == kOpenCupboardRequest) {
        mode = 1;
        if (door) door->cupboardInUse = true;
        int32_t s = OpenBeginState(*leaf, true);
        BeginCupboard(s);
        startState = s;
        return;
    }
    int32_t s = OpenBeginState(*leaf, false);
    if (s == kOpenDoorOpen) {
        latchSaved = leaf->latchArmed;
        leaf->latchArmed = false;
        leaf->Unlatch();
    }
    ComputeSituation();
    take = HeroDoorTake(s, situation);
    StartTake(s);
    ChooseHand();
    StartDoorApproach(s);
    if (hero->body) {
        hero->body->SetLinearVelocity({0, 0, 0, 0});
        hero->body->SetAngularVelocity({0, 0, 0, 0});
    }
    startState = s;
}

void CHeroOpenBehavior::EnterState(int32_t entered, int32_t previous) {
    CHeroMainBehavior::EnterState(entered, previous);
    if (entered != -1) lastState_ = entered;
    if (phase != -1) LogState(entered);
    if (mode != 1 || phase == -1) return;
    if (entered == kOpenCupboardLook) OnCupboardEnter();
    if (entered == kOpenCupboardClose)
        if (VoskarEntity* hero = Hero()) hero->RaiseFightTemporization(kCupboardCloseTemporization);
}

void CHeroOpenBehavior::LeaveState(int32_t left, int32_t next) {
    CHeroMainBehavior::LeaveState(left, next);
    if (mode == 1 && left == kOpenCupboardLook) OnCupboardLeave();
    // Leaving a door state lets go of the handle.
    if (mode == 0) ReleaseHands();
}

bool CHeroOpenBehavior::HeroHoldsLitLamp() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->heldObjects && HeroActionServices().IsLitLamp(hero->heldObjects->Entry(0));
}

void CHeroOpenBehavior::OnCupboardEnter() {
    exitPending = ShownHud() != nullptr;
    // The lamp in his hand already lights the inside.
    if (HeroHoldsLitLamp()) {
        ObjectLog().Message("Open %s: his lamp is lit: the cupboard light stays off\n", LeafName(Leaf()));
        return;
    }
    SwitchLight(CupboardLight(), true, Leaf(), "cupboard light");
}

void CHeroOpenBehavior::OnCupboardLeave() {
    if (CHudMovie* hud = ShownHud())
        if (CHudClip* exit = hud->FindTarget(kExitButton)) {
            exit->GotoLabel("close", false);
            exitPending = false;
            exitShown = false;
        }
    SwitchLight(CupboardLight(), false, Leaf(), "cupboard light");
}

void CHeroOpenBehavior::UpdateExitButton() {
    CHudMovie* hud = ShownHud();
    CHudClip* exit = hud ? hud->FindTarget(kExitButton) : nullptr;
    if (!exit) return;
    if (exitPending) {
        exit->GotoLabel("open", false);
        exitPending = false;
        exitShown = true;
        ObjectLog().Message("Open %s: exit button shown\n", LeafName(Leaf()));
    }
    const bool hidden = s_exitHiddenBy && s_exitHiddenBy();
    const uint32_t flags = exit->Flags();
    exit->SetFlags(hidden ? flags & ~CHudClip::kVisible : flags | CHudClip::kVisible);
}

void CHeroOpenBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (CPhysDoor* leaf = Leaf()) {
        leaf->Stop();
        // Armed again, a leaf back at its closed angle latches.
        if (latchSaved) leaf->SetLatchArmed(true);
        if (holder_) PlaceDoorEntity(*holder_);
        LogState(lastState_);
        if (leaf->IsLatched()) ObjectLog().Message("Open %s: the leaf is latched\n", LeafName(leaf));
    }
    if (CDoor* door = Door()) {
        door->opener = nullptr;
        SwitchLight(door->associatedLight, false, Leaf(), "door light");
        if (mode == 1) door->cupboardInUse = false;
    }
    if (mode == 1) {
        // Ended while he looks (a hit), the button goes with the look.
        if (exitShown)
            if (CHudMovie* hud = g_ChronoHudMovie; hud && hud->IsLoaded())
                if (CHudClip* exit = hud->FindTarget(kExitButton)) exit->GotoLabel("close", false);
        SwitchLight(CupboardLight(), false, Leaf(), "cupboard light");
    }
    // Ended while he steps up to a door's handle or looks into a cupboard, the take is held: let it go.
    SetRate(1.0f);
    aligning = false;
    ReleaseHands();
    exitPending = false;
    exitShown = false;
    phase = -1;
    holder_ = nullptr;
    leafIndex_ = -1;
    CHeroMainBehavior::End(next);
}

void CHeroOpenBehavior::Finish() {
    if (VoskarEntity* hero = Hero()) hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
}

void CHeroOpenBehavior::UpdatePush(float dt) {
    CPhysDoor* leaf = Leaf();
    if (!leaf || dt <= 0) return;
    const float p = takeTime / takeLength;
    const float closed = leaf->AngleToRatio(leaf->closedAngle);
    if (p < push.pushStartPhase) {
        leaf->Stop();
    } else if (state != kOpenDoorTry && p <= push.pushEndPhase) {
        const float span = push.pushEndPhase - push.pushStartPhase;
        const float k = span > 0 ? (p - push.pushStartPhase) / span : 1.0f;
        const float r0 = leaf->GetOpenRatio();
        const float x = PushRatioAt(k, state);
        leaf->DriveToRatio(x, dt);
        pushRate = (x - r0) / dt;
    } else if (state != kOpenDoorTry) {
        leaf->DriveToRatio(CoastRatio(leaf->GetOpenRatio(), pushRate, dt, state, closed), dt);
    }
    UpdateHandIK();
    leaf->Update(dt, GameAbsoluteTime());
    if (holder_) PlaceDoorEntity(*holder_);
}

void CHeroOpenBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    VoskarEntity* hero = Hero();
    CPhysDoor* leaf = Leaf();
    if (phase == 3 || !hero || !leaf) {
        Finish();
        return;
    }
    const float dt = GameFrameTime();
    if (mode == 1) {
        ManageCupboard(dt);
        return;
    }
    // The fast close turns the take round at its fast_close_start: a press while he still steps up to the
    // handle, before the take plays, is not one.
    if (state == kOpenDoorOpen && !fastCloseRequested && !aligning) {
        const CInputConfig* input = hero->inputConfig;
        const bool pressed = input && (input->GetAction(PL_ACTION_ACTION_ENTER).state & kActionPressed);
        if (pressed && inputReleased) {
            fastCloseRequested = true;
            ObjectLog().Message("Open %s: fast close requested at phase %.2f\n", LeafName(leaf),
                                takeTime / takeLength);
        } else if (!pressed) {
            inputReleased = true;
        }
    }
    if (phase == 0) {
        PlayAnimById(take, 0);
        // He steps up to the handle first, the take held at its start.
        if (aligning) SetRate(0.0f);
        phase = 2;
        return;
    }
    if (dt <= 0) return;
    if (aligning) {
        ManageAlignment(dt);
        leaf->Stop();
        if (aligning) return;
        SetRate(1.0f);
    }
    const bool fastOpening = state == kOpenDoorOpen && fastCloseRequested;
    takeTime += dt * (fastOpening ? 2.0f : 1.0f);
    UpdatePush(dt);
    if (fastOpening) {
        if (latchSaved) leaf->SetLatchArmed(true);
        int32_t closing = 0;
        if (FastCloseNow(push, takeTime / takeLength, takeLength, take, closing) && closing) {
            ReleaseHands();
            take = closing;
            StartTake(kOpenDoorFastClose);
            SetState(kOpenDoorFastClose);
            return;
        }
    }
    if (takeTime < takeLength) return;
    ReleaseHands();
    if (fastOpening) {
        // Asked too late to turn the opening round: the open door is closed at once by a new start.
        int32_t s = OpenBeginState(*leaf, false);
        ComputeSituation();
        const int32_t restart = HeroDoorTake(s, situation);
        take = restart;
        StartTake(s);
        ChooseHand();
        fastCloseRequested = false;
        if (phase != 3) SetState(s);
        return;
    }
    phase = 3;
}

void CHeroOpenBehavior::BeginCupboard(int32_t& s) {
    CPhysDoor* leaf = Leaf();
    if (s == kOpenCupboardOpen) {
        latchSaved = leaf->latchArmed;
        leaf->latchArmed = false;
        leaf->Unlatch();
    }
    take = s == kOpenCupboardTry ? kCupboardTryTake : kCupboardTake;
    std::vector<CTakeMessage> messages;
    if (!ReadTake(take, messages, takeLength)) {
        ObjectLog().Message("Open %s: the hero has no take 0x%x: the cupboard is left as it stands\n",
                            LeafName(leaf), take);
        phase = 3;
        return;
    }
    // The leaf swings out towards him, whichever edge it is hinged at.
    float side = 1.0f;
    if (const VoskarEntity* hero = Hero()) {
        const Vec4& at = hero->worldMatrix.r[3];
        side = CupboardOpenSide(*leaf, {at.x, at.y, at.z});
    }
    takeLength = ReadOpenEvents(*leaf, takeLength, messages, phases, side);
    // A handle the normal take's left hand passes under by 0.15 or more at open_start is taken with the
    // high-handle take: measured where the front handle stands with the leaf closed, above his feet.
    if (s == kOpenCupboardOpen && !ChooseCupboardTake(side)) return;
    ObjectLog().Message("Open %s: take 0x%x of %.2f s, open %.2f-%.2f, close %.2f-%.2f, widest ratio %.2f\n",
                        LeafName(leaf), take, takeLength, phases.openStart, phases.openEnd, phases.closeStart,
                        phases.closeEnd, phases.angleMaxRatio);
    StartCupboardApproach();
    handTarget = CDoorHandTarget{};
    handTarget.leaf = leaf;
    handTarget.cupboardMode = 1;
    handLimbId = 0;
    handOnReported = handLookReported = false;
    SetHandWeights(0.0f);
    // A leaf that already stands open starts the take where it would stand; one opened wider than the take
    // goes is brought back to the widest opening while the hero reaches for it.
    takeTime = s == kOpenCupboardTry ? 0.0f : phases.startPhase * takeLength;
    const float approach = phases.openStart * takeLength;
    if (s != kOpenCupboardTry && phases.startPhase > 0 &&
        (leaf->GetOpenRatio() - phases.angleMaxRatio) * side > 0 && approach > 0)
        leaf->StartTimedMove(phases.angleMaxRatio, approach);
    if (VoskarEntity* hero = Hero(); hero && hero->body) {
        hero->body->SetLinearVelocity({0, 0, 0, 0});
        hero->body->SetAngularVelocity({0, 0, 0, 0});
    }
    SetRate(1.0f);
    phase = 0;
}

bool CHeroOpenBehavior::ChooseCupboardTake(float side) {
    CPhysDoor* leaf = Leaf();
    const VoskarEntity* hero = Hero();
    Mat44 hand;
    if (!leaf || !hero ||
        !SampleBoneInTake(HashName64("HAND_L"), kCupboardTake, phases.openStart * takeLength, hand))
        return true;  // no hand to measure by: the normal take serves
    CPhysDoor closed = *leaf;
    closed.SetAngle(leaf->closedAngle);
    const float handleAboveFeet = closed.HandleFront().y - hero->worldMatrix.r[3].y;
    const int32_t chosen = CupboardTake(handleAboveFeet, hand.r[3].y);
    ObjectLog().Message("Open %s: the handle %.2f above his feet, the hand of take 0x%x at %.2f: take 0x%x\n",
                        LeafName(leaf), handleAboveFeet, kCupboardTake, hand.r[3].y, chosen);
    if (chosen == take) return true;
    std::vector<CTakeMessage> messages;
    float length = 0;
    if (!ReadTake(chosen, messages, length)) {
        ObjectLog().Message("Open %s: the hero has no take 0x%x: the cupboard is left as it stands\n",
                            LeafName(leaf), chosen);
        phase = 3;
        return false;
    }
    take = chosen;
    phases = COpenPhases{};
    takeLength = ReadOpenEvents(*leaf, length, messages, phases, side);
    return true;
}

void CHeroOpenBehavior::ManageCupboard(float dt) {
    VoskarEntity* hero = Hero();
    CPhysDoor* leaf = Leaf();
    if (phase == 0) {
        PlayAnimById(take, 0);
        phase = 2;
        return;
    }
    if (dt <= 0) return;
    takeTime += dt * rate;
    const float p = takeTime / takeLength;
    ManageCupboardApproach(dt);
    // The leaf has been moved for this frame before the body pass asks the target: no frame to look ahead.
    handTarget.frameTime = 0.0f;
    SetHandWeights(CupboardHandWeight(phases, false, 1.0f, p));
    if (state == kOpenCupboardLook) {
        UpdateExitButton();
        // The action started the opening when it was let go; letting go of it again ends the look.
        const CInputConfig* input = hero->inputConfig;
        if (input && (input->GetAction(PL_ACTION_ACTION_ENTER).state & kActionReleased)) {
            SetRate(kCupboardCloseRate);
            SetState(kOpenCupboardClose);
        }
    }
    if (state != kOpenCupboardTry && !leaf->IsLatched())
        leaf->DriveToRatio(CupboardTargetRatio(phases, p, leaf->AngleToRatio(leaf->closedAngle)), dt);
    leaf->Update(dt, GameAbsoluteTime());
    if (holder_) PlaceDoorEntity(*holder_);
    if (state == kOpenCupboardOpen && p > (phases.closeStart + phases.openEnd) * 0.5f) {
        SetRate(0.0f);
        SetState(kOpenCupboardLook);
    }
    if (takeTime >= takeLength) phase = 3;
}

void CHeroOpenBehavior::SetHandWeights(float w) {
    VoskarEntity* hero = Hero();
    if (!hero || !hero->limbRig) return;
    CIKLimb* limb = hero->limbRig->FindLimb(handLimbId);
    if (limb->limbId != handLimbId) return;  // no such arm: the dummy
    if (handLimb && handLimb != limb) handTarget.Detach(*handLimb);
    handLimb = limb;
    handWeight = w;
    handTarget.Attach(*limb, w);
}

void CHeroOpenBehavior::ChooseHand() {
    ReleaseHands();
    handOnReported = handLookReported = false;
    handLimbId = take < 0x217 && IsLeftHandTake(take) ? 0 : 1;
    handTarget = CDoorHandTarget{};
    handTarget.leaf = Leaf();
    handTarget.leafMode = 1;
    // The handle on his side of the leaf: the front one when he stands where the leaf's normal points.
    handTarget.side = situation.negativeSide ? 0 : 1;
}

void CHeroOpenBehavior::UpdateHandIK() {
    const CPhysDoor* leaf = Leaf();
    if (!leaf || !handTarget.leafMode) return;
    if (state != kOpenDoorOpen && state != kOpenDoorClose && state != kOpenDoorTry) return;
    handTarget.frameTime = 0.0f;  // as in the cupboard: the leaf has moved already
    handTarget.rotation = DoorHandRotation(leaf->GetAngle(), leaf->closedDirection);
    SetHandWeights(std::clamp(PushHandWeight(push, takeTime / takeLength), 0.0f, 1.0f));
}

void CHeroOpenBehavior::ReleaseHands() {
    if (handLimb) handTarget.Detach(*handLimb);
    handLimb = nullptr;
    handWeight = 0;
}

void CHeroOpenBehavior::PostUpdate() {
    CHeroMainBehavior::PostUpdate();
    VoskarEntity* hero = Hero();
    const CPhysDoor* leaf = Leaf();
    if (!handLimb || !hero || !leaf || handWeight < 1.0f || !hero->skeletonBlock) return;
    // In a cupboard twice: as the hand takes the handle (its weight reaches 1) and once he looks inside; at
    // a door once, as the pushing hand holds the handle. The drawn hand and the take's own against the
    // handle.
    const bool looking = mode == 1 && state == kOpenCupboardLook;
    if (looking ? handLookReported : handOnReported) return;
    const oxAnmSkeleton skeleton{hero->skeletonBlock};
    const bool left = handLimbId == 0;
    const uint64_t hash = HashName64(left ? "HAND_L" : "HAND_R");
    const int32_t bone = skeleton.FindBoneIndex(static_cast<uint32_t>(hash));
    Mat44 sampled;
    if (bone < 0 || !SampleBoneInTake(hash, take, takeTime, sampled)) return;
    (looking ? handLookReported : handOnReported) = true;
    const Vec4 at = hero->GetBoneWorldMatrix(static_cast<uint32_t>(bone), false).r[3];
    const Vec4 own = Mat44Mul(sampled, hero->WorldMatrix()).r[3];
    const CDoorPoint h = mode == 1 || handTarget.side == 1 ? leaf->HandleFront() : leaf->HandleRear();
    const char* when = mode == 0 ? "as he pushes" : looking ? "while he looks" : "as he takes the handle";
    ObjectLog().Message(
        "Open %s: %s his %s hand is at (%.3f, %.3f, %.3f), the take's at (%.3f, %.3f, %.3f), "
        "the handle at (%.3f, %.3f, %.3f)\n",
        LeafName(leaf), when, left ? "left" : "right", at.x, at.y, at.z, own.x, own.y, own.z, h.x, h.y, h.z);
}

bool CHeroOpenBehavior::SampleBoneInTake(uint64_t boneHash, int32_t id, float time, Mat44& out) const {
    const VoskarEntity* hero = Hero();
    const CAnimRef* ref = FindAnim(id);
    if (!hero || !ref || !hero->skeletonBlock) return false;
    const void* animation = ref->animation;
    uint64_t clip = ref->animationId;
    for (const CTakeClip& row : takeClips_)
        if (!clip && row.id == id) clip = row.clip;
    for (uint32_t i = 0; !animation && clip && i < hero->animTrackCount; ++i)
        if (hero->animTracks[i].animationId == clip) animation = hero->animTracks[i].animation;
    if (!animation) return false;
    const oxAnmSkeleton skeleton{hero->skeletonBlock};
    const int32_t bone = skeleton.FindBoneIndex(static_cast<uint32_t>(boneHash));
    if (bone < 0) return false;
    oxAnmPose* pose = oxAnmSamplePose(hero->skeletonBlock, static_cast<const uint8_t*>(animation), time);
    if (!pose) return false;
    const uint32_t n = skeleton.BoneCount();
    std::vector<Mat44> local(n), model(n, kMat44Identity);
    for (uint32_t i = 0; i < n; ++i)
        local[i] = oxAnmBoneToMatrix(pose->bones[i]);
    oxAnmFreePose(pose);
    skeleton.LocalToWorld(local.data(), model.data());
    out = model[static_cast<size_t>(bone)];
    return true;
}

void CHeroOpenBehavior::StartCupboardApproach() {
    aligning = false;
    handReported = false;
    alignTime = 0;
    alignDuration = 0;
    VoskarEntity* hero = Hero();
    const CPhysDoor* leaf = Leaf();
    if (!hero || !leaf) return;
    // The handle on his side of the leaf, where it stands while the leaf is closed.
    CPhysDoor closed = *leaf;
    closed.SetAngle(leaf->closedAngle);
    const Vec4& at = hero->worldMatrix.r[3];
    const CDoorPoint n = closed.Normal();
    const float facing = (at.x - closed.hingePivot.x) * n.x + (at.z - closed.hingePivot.z) * n.z;
    handle = facing >= 0 ? closed.HandleFront() : closed.HandleRear();
    const float reach = phases.openStart * takeLength;
    Mat44 hand;
    if (!SampleBoneInTake(HashName64("HAND_L"), take, reach, hand)) {
        ObjectLog().Message("Open %s: no left hand in take 0x%x: he opens it from where he stands\n",
                            LeafName(leaf), take);
        return;
    }
    // The take carries no root motion: the target keeps his facing, moved so that the hand at open_start
    // lands on the handle; his height stays his own.
    const Vec4 handWorld = Mat44Mul(hand, hero->WorldMatrix()).r[3];
    alignFrom = hero->worldMatrix;
    alignTo = alignFrom;
    alignTo.r[3].x += handle.x - handWorld.x;
    alignTo.r[3].z += handle.z - handWorld.z;
    const float dx = alignTo.r[3].x - alignFrom.r[3].x, dz = alignTo.r[3].z - alignFrom.r[3].z;
    const float turn = 0.0f;  // the same facing
    alignDuration =
        std::max(kApproachSecondsPerMetre * std::sqrt(dx * dx + dz * dz), std::fabs(turn) / kTwoPi);
    alignDuration = std::max(std::min(alignDuration, reach), 0.001f);
    aligning = true;
    ObjectLog().Message("Open %s: he steps %.2f m in %.2f s to take the handle at (%.2f, %.2f, %.2f)\n",
                        LeafName(leaf), std::sqrt(dx * dx + dz * dz), alignDuration, handle.x, handle.y,
                        handle.z);
}

float CHeroOpenBehavior::PushRatioAt(float k, int32_t s) const {
    const CPhysDoor* leaf = Leaf();
    if (!leaf) return 0.0f;
    // Without a target bone in the take, the hand's contact follows the take's push events: from the
    // push_start opening to the push_end opening over the push, on the side the leaf swings to.
    const float size = std::fabs(push.pushStartRatio + (push.pushEndRatio - push.pushStartRatio) * k);
    float sign = situation.negativeSide ? -1.0f : 1.0f;
    if (s == kOpenDoorCloseAcross || s == kOpenDoorCloseAlong) sign = -sign;
    return ClampPushRatio(sign * size, s, situation.negativeSide, leaf->AngleToRatio(leaf->closedAngle));
}

void CHeroOpenBehavior::StartDoorApproach(int32_t s) {
    aligning = false;
    handReported = true;  // the open_start report is the cupboard's
    alignTime = 0;
    alignDuration = 0;
    VoskarEntity* hero = Hero();
    const CPhysDoor* leaf = Leaf();
    if (!hero || !leaf || !handTarget.leafMode) return;
    // The leaf waits for the hand until push_start and then stands at the push_start opening (a leaf he
    // only tries stays where it is): the hand is to meet the handle there.
    CPhysDoor atPush = *leaf;
    if (s != kOpenDoorTry) atPush.SetAngle(atPush.RatioToAngle(PushRatioAt(0.0f, s)));
    handle = handTarget.side == 1 ? atPush.HandleFront() : atPush.HandleRear();
    Mat44 hand;
    if (!SampleBoneInTake(HashName64(handLimbId == 0 ? "HAND_L" : "HAND_R"), take,
                          push.pushStartPhase * takeLength, hand)) {
        ObjectLog().Message("Open %s: no pushing hand in take 0x%x: he opens it from where he stands\n",
                            LeafName(leaf), take);
        return;
    }
    // He turns to face the leaf from his side and is moved so that the take's hand at push_start lands on
    // the handle, his height his own.
    alignFrom = hero->worldMatrix;
    alignTo = alignFrom;
    const CDoorPoint n = leaf->Normal();
    const float toward = handTarget.side == 1 ? -1.0f : 1.0f;
    float fx = n.x * toward, fz = n.z * toward;
    if (const float len = std::hypot(fx, fz); len > 1e-4f) {
        fx /= len;
        fz /= len;
        alignTo.r[2] = {fx, 0, fz, 0};
        alignTo.r[1] = {0, 1, 0, 0};
        alignTo.r[0] = {fz, 0, -fx, 0};
    }
    const Vec4 handWorld = Mat44Mul(hand, alignTo).r[3];
    alignTo.r[3].x += handle.x - handWorld.x;
    alignTo.r[3].z += handle.z - handWorld.z;
    const float d = std::hypot(alignTo.r[3].x - alignFrom.r[3].x, alignTo.r[3].z - alignFrom.r[3].z);
    const Vec4& f0 = alignFrom.r[2];
    const float turn = std::atan2(f0.z * fx - f0.x * fz, f0.x * fx + f0.z * fz);
    alignDuration = HeroAlignmentDuration(d, turn);
    aligning = true;
    ObjectLog().Message(
        "Open %s: he steps %.2f m from (%.2f, %.2f) to (%.2f, %.2f) in %.2f s to take the handle at (%.2f, "
        "%.2f, %.2f)\n",
        LeafName(leaf), d, alignFrom.r[3].x, alignFrom.r[3].z, alignTo.r[3].x, alignTo.r[3].z, alignDuration,
        handle.x, handle.y, handle.z);
}

void CHeroOpenBehavior::ManageAlignment(float dt) {
    VoskarEntity* hero = Hero();
    if (!hero || !aligning) return;
    alignTime += dt;
    const float progress = std::min(alignTime / alignDuration, 1.0f);
    hero->StartAlignment(alignFrom, alignTo, progress, kApproachWeight);
    if (progress < 1.0f) return;
    aligning = false;
    if (hero->body) {
        hero->body->SetLinearVelocity({0, 0, 0, 0});
        hero->body->SetAngularVelocity({0, 0, 0, 0});
    }
}

void CHeroOpenBehavior::ManageCupboardApproach(float dt) {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    if (aligning) {
        alignTime += dt;
        const float progress = std::min(alignTime / alignDuration, 1.0f);
        hero->StartAlignment(alignFrom, alignTo, progress, kApproachWeight);
        if (progress >= 1.0f) {
            aligning = false;
            if (hero->body) {
                hero->body->SetLinearVelocity({0, 0, 0, 0});
                hero->body->SetAngularVelocity({0, 0, 0, 0});
            }
        }
    }
    // Where his left hand is when the take reaches for the handle.
    if (!handReported && takeTime >= phases.openStart * takeLength) {
        handReported = true;
        const oxAnmSkeleton skeleton{hero->skeletonBlock};
        const int32_t bone =
            hero->skeletonBlock ? skeleton.FindBoneIndex(static_cast<uint32_t>(HashName64("HAND_L"))) : -1;
        if (bone >= 0) {
            const Vec4 at = hero->GetBoneWorldMatrix(static_cast<uint32_t>(bone), false).r[3];
            ObjectLog().Message(
                "Open %s: at open_start his left hand is at (%.2f, %.2f, %.2f), %.2f m across "
                "from the handle\n",
                LeafName(Leaf()), at.x, at.y, at.z, std::hypot(at.x - handle.x, at.z - handle.z));
        }
    }
}
