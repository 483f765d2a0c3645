/*
 * Steps a sixteen-state machine once per frame, from waiting for the companion, through series of
 * timed presses, to a breath drawn, held and blown. Manage tests the two outcomes first and then
 * runs the current state, while EnterState and LeaveState do the one-time work of a change:
 * messages, cameras, movie clips and counters. The movie's events come in through the listener and
 * only set a zone flag, which UpdateMassage reads on a later frame together with the player's
 * input. Load and Init must come before Begin, since Begin switches to a camera that Init found
 * from an id that Load read. The screen is optional, so its uses are guarded by a null test.
 */
#include "game/hero/behaviors/hero_resuscitation.h"

#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/game/game_camera.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/markup/command_markup.h"

namespace {

// One record per state, in the order of the class's state enum, so a state added or moved there
// must be added or moved here too. Different states may share a number: 10 to 14 all carry 0x90d.
constexpr CActorBehaviorStateRecord kStates[16] = {
    {{0, 0}, 0x906}, {{0, 0}, 0x906}, {{0, 0}, 0x908}, {{0, 0}, 0x908}, {{0, 0}, 0x906}, {{0, 0}, 0x90f},
    {{0, 0}, 0x909}, {{0, 0}, 0x90b}, {{0, 0}, 0x90a}, {{0, 0}, 0x90c}, {{0, 0}, 0x90d}, {{0, 0}, 0x90d},
    {{0, 0}, 0x90d}, {{0, 0}, 0x90d}, {{0, 0}, 0x90d}, {{0, 0}, 0x907},
};

// Indexed by state number like the table above; HeroStateName hands out these literals directly,
// so the pointers stay valid for the whole run.
constexpr const char* kResuscitationStateNames[16] = {
    "WaitCompanion",        "Massage",
    "MassageGood",          "MassageBad",
    "MassageMissed",        "MassageToBreath",
    "FirstMassageToBreath", "BreathResume",
    "BreathPrepare",        "BreathWait",
    "BreathInhaleFree",     "BreathInhale",
    "BreathHold",           "Blow",
    "BlowInterrupted",      "BlowComplete",
};

// Pad or joystick in use: the pad's actions; otherwise the mouse buttons.
bool PadInUse() {
    return (InputOptionFlags() & (kOptionPadInUse | kOptionJoystickInUse)) != 0;
}

// Null when there is no mouse or it has no channel of that name. Callers must accept null, which
// then reads as a button that is neither down, up, pressed nor released.
const oxDevChannel* MouseButton(const char* name) {
    const oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
    if (!mouse) return nullptr;
    const int32_t index = oxDevFindChannelByName(mouse, name);
    return index >= 0 && index < mouse->channelCount ? &mouse->channels[index] : nullptr;
}

bool JustPressed(const oxDevChannel* channel) {
    return channel && (channel->state & kChannelPressed);
}

}  // namespace

// The state count here, the length of both tables above and the bound in HeroStateName must all
// stay 16 together, and the start state 0 is the wait for the companion.
CBehaviorClassDesc CHeroResuscitationBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HSRE"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 16,
    .size = sizeof(CHeroResuscitationBehavior),
    .factory = &ConstructIn<CBehavior, CHeroResuscitationBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kStates,
};

void RegisterHeroResuscitationBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroResuscitationBehavior::s_ClassDesc);
}

// Answers true even for an id that OnFlashEvent does not know, and with no behaviour set.
bool CHeroResuscitationBehavior::CFlashListener::OnCommand(CFlashMovie* movie, uint64_t id,
                                                           const char* text) {
    (void)movie, (void)text;
    if (behavior) behavior->OnFlashEvent(id);
    return true;
}

// The listener is a member and points back at its own object, so it lives exactly as long as the
// behaviour. A copy of the behaviour would carry a listener still pointing at the first one.
CHeroResuscitationBehavior::CHeroResuscitationBehavior() {
    FlashListener.behavior = this;
}

// Null when the owner is missing or is not this kind of entity, so every caller tests the result.
VoskarEntity* CHeroResuscitationBehavior::Hero() const {
    return dynamic_cast<VoskarEntity*>(owner);
}

const char* CHeroResuscitationBehavior::HeroStateName(int32_t s) const {
    return s >= 0 && s < 16 ? kResuscitationStateNames[s] : nullptr;
}

// ---- Data

void CHeroResuscitationBehavior::ReadFacialTrackList(std::vector<std::string>& list, const oxXMBNode& node) {
    // Emptied first, so loading a second time replaces the names instead of adding to them.
    list.clear();
    const int32_t count = node.GetChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode child = node.GetChild(i);
        const int32_t at = child.FindChild("FacialFX");
        if (at < 0) {
            // A child without the text still takes a slot, because the lists are used by fixed
            // index: were it dropped, phase entry 2, asked for during the blow, would slide down
            // to 1.
            list.emplace_back();
            continue;
        }
        const oxXMBNode text = child.GetChild(at);
        if (text.GetType() == kXmbString && !text.IsArray() && text.HasValue())
            list.emplace_back(reinterpret_cast<const char*>(text.GetData()));
    }
}

void CHeroResuscitationBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CHeroMainBehavior::Load(bankOwner, node);
    TimeLimit = XmbReadFloat(node, "TimeLimit", 60.0f);
    BreathDuration = XmbReadInt(node, "BreathDuration", 3);
    MassagesPerSeries = XmbReadInt(node, "MassagesPerSeries", 5);
    CyclesToSucceed = XmbReadInt(node, "CyclesToSucceed", 3);
    ReadFacialTrackList(MassageFacials, node.GetChildByName("MassageFacials"));
    ReadFacialTrackList(FailFacials, node.GetChildByName("FailFacials"));
    ReadFacialTrackList(PhaseFacials, node.GetChildByName("PhaseFacials"));
    ReadFacialTrackList(CompanionFacials, node.GetChildByName("CompanionFacials"));
    // Only the ids are kept at this point; Init turns them into entities.
    MassageCameraId = ReadPropertyU64(node, "MassageCamera");
    BreathCameraId = ReadPropertyU64(node, "BreathCamera");
    SubjectiveView.ReadProperties(bankOwner, node.GetChildByName("SubjectiveView"));
}

void CHeroResuscitationBehavior::ClearRuntime() {
    SubjectiveView.Release();
    MassageFacials.clear();
    FailFacials.clear();
    PhaseFacials.clear();
    CompanionFacials.clear();
    CHeroMainBehavior::ClearRuntime();
}

void CHeroResuscitationBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    SubjectiveView.Resolve(bank);
    // An id of zero means no camera was given and skips the search. SetActiveCamera accepts the
    // resulting null and then just takes the current camera off.
    MassageCamera = MassageCameraId ? BehaviorWorld().FindEntity(bank, MassageCameraId) : nullptr;
    BreathCamera = BreathCameraId ? BehaviorWorld().FindEntity(bank, BreathCameraId) : nullptr;
    ResetRuntime();
}

void CHeroResuscitationBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    SubjectiveView.Release();
    MassageCamera = BreathCamera = nullptr;
    CHeroMainBehavior::Term();
}

void CHeroResuscitationBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Reset();
    ResetRuntime();
}

void CHeroResuscitationBehavior::ResetRuntime() {
    BreathCyclesDone = MassageCount = 0;
    TotalTime = BlowTime = BreathWaitTime = FailTimer = 0.0f;
    // The companion is forgotten here, so after a reset the first state waits until "MIRL" arrives
    // again.
    companion.Reset();
    ActiveCamera = nullptr;
    FxHandle = {};
    ScreenShown = false;
    if (Screen) {
        // The movie holds a pointer to the listener member, so it is taken out before the screen
        // pointer is dropped; afterwards there would be nothing left to remove it through.
        Screen->RemoveListener(&FlashListener);
        Screen->SetVariableInt("/:num_pulse", 1);
        Screen = nullptr;
        ClearZones();
    }
    BreathFailed = SecondPass = false;
    // Minus one stands for no press waiting for its partner. Zero could not serve, since it is the
    // age of a press made on this very frame.
    Button0Time = Button1Time = -1.0f;
}

// ---- Life cycle

void CHeroResuscitationBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Begin(previous, startState, arguments);
    if (VoskarEntity* hero = Hero()) {
        CHeroActionServices& services = HeroActionServices();
        if (hero->layerBehaviors[2]) services.RefreshHandLayers(*hero, 2, 0x21);
        if (hero->layerBehaviors[1]) services.RefreshHandLayers(*hero, 1, 0x21);
    }
    Screen = QteScreen();
    if (Screen) {
        Screen->AddListener(&FlashListener);
        if (!ScreenShown) {
            Screen->ShowRoot();
            Screen->RestartMovie("massage_on");
            // The clip's answer is stored, so a movie without this clip leaves the flag false. Pad
            // and mouse players get different labels of the same clip.
            ScreenShown = Screen->GotoLabel("/stick_mirel", PadInUse() ? "on" : "on_pc", true);
        }
    }
    SecondPass = false;
    ClearZones();
    BreathWaitTime = 0.0f;
    // Each run begins a fresh series on the first pass, whatever the last one had reached, while
    // BreathCyclesDone and TotalTime are left alone.
    MassageCount = 0;
    Button0Time = Button1Time = -1.0f;
    SetActiveCamera(MassageCamera);
}

void CHeroResuscitationBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (Screen) {
        // Same order as in ResetRuntime: the listener goes first, while the screen pointer is
        // still there.
        Screen->RemoveListener(&FlashListener);
        Screen->Hide();
        Screen = nullptr;
    }
    if (ActiveCamera) {
        BehaviorWorld().DeactivateCamera(ActiveCamera, -1.0f);
        ActiveCamera = nullptr;
    }
    // Null: the aim layer's own parameters.
    if (VoskarEntity* hero = Hero()) hero->ApplySubjectiveViewContext(nullptr);
    CHeroMainBehavior::End(next);
}

int32_t CHeroResuscitationBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    // A later "MIRL" from another sender replaces the companion. Zero is returned whether or not
    // the message matched.
    if (message.IsId("MIRL")) companion.Assign(sender);
    return 0;
}

// The zones are cleared before one is set, so at most one is true at a time. An unknown id changes
// nothing and the current zone stays open.
void CHeroResuscitationBehavior::OnFlashEvent(uint64_t id) {
    if (id == PackString8ToU64("btnbefor")) {
        ClearZones();
        ZoneEarly = true;
    } else if (id == PackString8ToU64("boutonok")) {
        ClearZones();
        ZoneOk = true;
    } else if (id == PackString8ToU64("btnafter")) {
        ClearZones();
        ZoneLate = true;
    }
}

// ---- Services

bool CHeroResuscitationBehavior::AnimationEnded() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // With no driver the animation counts as ended, so a state that waits for its clip moves on
    // instead of waiting for ever.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

CAnimPlayer* CHeroResuscitationBehavior::CompanionPlayer() const {
    // The cast also covers a companion that is gone or is not an actor; both give null, and the
    // layer calls then do nothing.
    auto* actor = dynamic_cast<CActorEntity*>(Companion());
    return actor ? dynamic_cast<CAnimPlayer*>(actor->animation) : nullptr;
}

void CHeroResuscitationBehavior::SetCompanionLayerValue(float value) {
    if (CAnimPlayer* player = CompanionPlayer()) player->SetLayerPhase(0, value);
}

void CHeroResuscitationBehavior::FreezeCompanionLayer() {
    if (CAnimPlayer* player = CompanionPlayer()) player->HoldLayer(0);
}

void CHeroResuscitationBehavior::ThawCompanionLayer() {
    if (CAnimPlayer* player = CompanionPlayer()) player->ReleaseLayer(0);
}

void CHeroResuscitationBehavior::SwitchToMove() {
    if (VoskarEntity* hero = Hero()) hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
}

void CHeroResuscitationBehavior::Send(const char* code) {
    CEntity* to = Companion();
    // With no companion the message is dropped, not kept for later.
    if (!to) return;
    CMsgEntCustom message(code, 0.0f, 0.0f);
    message.Send(owner, to);
}

void CHeroResuscitationBehavior::Outcome(const char* code) {
    // The companion's own resuscitation behaviour, which would stop its cinematic here, is not built:
    // the message reaches its script.
    Send(code);
    if (CCamera* camera = GameCamera()) BehaviorWorld().ActivateCamera(camera, -1.0f);
    SwitchToMove();
}

void CHeroResuscitationBehavior::PlayHeroTrack(const std::vector<std::string>& list, int32_t index) {
    VoskarEntity* hero = Hero();
    // The index must fit both the list and the series length, and this holds for the fail and
    // phase lists as well as for the massage one. Outside either bound the current track plays on.
    if (!hero || !hero->facialFx || index < 0 || index >= MassagesPerSeries ||
        index >= static_cast<int32_t>(list.size()))
        return;
    const char* current = hero->facialFx->CurrentTrackName();
    // States ask for their track on every frame; without this test it would start again each time
    // and never get past its beginning.
    if (current && list[index] == current) return;
    hero->facialFx->PlayTrack(list[index].c_str());
}

void CHeroResuscitationBehavior::PlayCompanionTrack(int32_t index) {
    auto* actor = dynamic_cast<CActorEntity*>(Companion());
    if (!actor || !actor->facialFx || index < 0 || index >= static_cast<int32_t>(CompanionFacials.size()))
        return;
    const char* current = actor->facialFx->CurrentTrackName();
    if (current && CompanionFacials[index] == current) return;
    actor->facialFx->PlayTrack(CompanionFacials[index].c_str());
}

void CHeroResuscitationBehavior::StartCompanionFx(int32_t index) {
    CEntity* from = Companion();
    // One effect at a time: the states that ask for it ask on every frame.
    if (!from || !owner || FxHandle.IsValid() || index < 0 ||
        static_cast<uint32_t>(index) >= from->fxLinkCount)
        return;
    const CFxResource* effect = from->fxLinks[index].effect;
    if (!effect) return;
    FxHandle = owner->LinkFxInstance(effect, CFxStartParams{});
}

void CHeroResuscitationBehavior::SetActiveCamera(CEntity* camera) {
    // States ask for their camera on every entry, so asking for the active one must do nothing.
    // Otherwise the old camera is taken off before the new one goes on.
    if (camera == ActiveCamera) return;
    if (ActiveCamera) {
        BehaviorWorld().DeactivateCamera(ActiveCamera, -1.0f);
        ActiveCamera = nullptr;
    }
    if (camera) {
        BehaviorWorld().ActivateCamera(camera, -1.0f);
        ActiveCamera = camera;
    }
}

void CHeroResuscitationBehavior::FailureRumble() {
    VoskarEntity* hero = Hero();
    CInputConfig* config = hero ? hero->inputConfig : nullptr;
    // ShowFailure calls this on every frame of a failure, so a motor already running is left
    // alone. The player's vibration option is respected here.
    if (!config || config->IsRumbling() || !(InputOptionFlags() & kOptionVibration)) return;
    config->StartRumble(CInputConfig::kMotorBoth, 0.0f, 0.0f, 0.05f, 1.0f);
}

// ---- Inputs

bool CHeroResuscitationBehavior::IsMassagePressed() {
    if (PadInUse()) {
        VoskarEntity* hero = Hero();
        return hero && hero->inputConfig &&
               (hero->inputConfig->GetAction(PL_ACTION_RES_RUB).state & kActionPressed);
    }
    const oxDevChannel* button0 = MouseButton("BUTTON_0");
    const oxDevChannel* button1 = MouseButton("BUTTON_1");
    const bool pressed0 = JustPressed(button0), pressed1 = JustPressed(button1);
    // Both pressed on one frame make a massage press at once. The times are cleared so that
    // neither button can pair again with a later one.
    if (pressed0 && pressed1) {
        Button0Time = Button1Time = -1.0f;
        return true;
    }
    if (pressed0) {
        Button0Time = 0.0f;
        // The other button's age decides. If it was pressed 0.03 s ago, the pair is within 0.05 s
        // and counts; at 0.06 s it does not, and this press becomes the one that waits for a
        // partner.
        if (Button1Time >= 0.0f && Button1Time <= kButtonWindow) {
            Button0Time = Button1Time = -1.0f;
            return true;
        }
    } else if (pressed1) {
        Button1Time = 0.0f;
        if (Button0Time >= 0.0f && Button0Time <= kButtonWindow) {
            Button0Time = Button1Time = -1.0f;
            return true;
        }
    }
    return false;
}

bool CHeroResuscitationBehavior::IsBreathHeld() const {
    if (PadInUse()) {
        VoskarEntity* hero = Hero();
        return hero && hero->inputConfig && hero->inputConfig->GetAction(PL_ACTION_RES_BLOW).IsDown();
    }
    const oxDevChannel* button = MouseButton("BUTTON_0");
    return button && button->IsDown();
}

// Not the opposite of IsBreathHeld: with no hero, no input config or no mouse button both answer
// false. A missing device is therefore not taken for a released breath, and the state waits.
bool CHeroResuscitationBehavior::IsBreathNotHeld() const {
    if (PadInUse()) {
        VoskarEntity* hero = Hero();
        return hero && hero->inputConfig && !hero->inputConfig->GetAction(PL_ACTION_RES_BLOW).IsDown();
    }
    const oxDevChannel* button = MouseButton("BUTTON_0");
    return button && !button->IsDown();
}

bool CHeroResuscitationBehavior::IsBreathReleased() const {
    if (PadInUse()) {
        VoskarEntity* hero = Hero();
        return hero && hero->inputConfig &&
               (hero->inputConfig->GetAction(PL_ACTION_RES_BLOW).state & kActionReleased);
    }
    const oxDevChannel* button = MouseButton("BUTTON_0");
    return button && (button->state2 & kChannelReleased);
}

// ---- Frame

void CHeroResuscitationBehavior::UpdateMassage() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    // Only a waiting press ages; a time of minus one must stay negative to keep its meaning.
    if (Button0Time >= 0.0f) Button0Time += dt;
    if (Button1Time >= 0.0f) Button1Time += dt;
    if (ZoneEarly) {
        // No press in the early zone costs nothing, and the zone stays open until the movie
        // reports the next one.
        if (!IsMassagePressed()) return;
        PlayHeroTrack(FailFacials, 0);
        SetState(kMassageBad);
    } else if (ZoneOk) {
        if (!IsMassagePressed()) return;
        // The track is chosen before the count goes up, so the first good press plays entry 0.
        PlayHeroTrack(MassageFacials, MassageCount);
        ++MassageCount;
        if (Screen) {
            const std::string frame = Screen->GetVariable("/:pulse_frame");
            Screen->GotoLabel("/stick_mirel/action", frame.c_str(), true);
            if (PadInUse()) {
                Screen->GotoLabel("/stick_mirel/ls", "on", true);
                Screen->GotoLabel("/stick_mirel/rs", "on", true);
            } else {
                Screen->GotoLabel("/stick_mirel/mouse", "on", true);
            }
            // The movie counts pulses from 1: after the first good press the count is 1 and the
            // variable becomes 2, the pulse to come.
            Screen->SetVariableInt("/:num_pulse", MassageCount + 1);
        }
        SetState(kMassageGood);
    } else if (ZoneLate) {
        // Cleared at once, so the late zone is judged on a single frame. A press there is bad; no
        // press is a miss only once the series has begun, so a player who has not started yet is
        // not punished.
        ClearZones();
        if (IsMassagePressed()) {
            PlayHeroTrack(FailFacials, 0);
            SetState(kMassageBad);
        } else if (MassageCount >= 1) {
            SetState(kMassageMissed);
        }
    }
}

void CHeroResuscitationBehavior::ShowFailure() {
    // The failure's clip and the movie's root are sent once, on its first frame: sent again every frame
    // they would hold on their first frame.
    if (FailTimer == 0.0f && Screen) {
        // A breath that was never taken fails without leaving its state, so the state tells which
        // clip to show.
        if (state == kBreathWait) {
            Screen->ShowRoot();
            Screen->RestartMovie("breath_out");
        } else if (Screen->GotoLabel("/stick_mirel/action", "failed", true)) {
            Screen->SetVariableInt("/:num_pulse", 1);
        }
    }
    FailureRumble();
    FailTimer += GameFrameTime();
    // The failure ends only when the time is past one second: with frames of 0.25 s the fourth
    // makes exactly 1.0 and still shows, and the fifth ends it. The timer goes back to zero so
    // that the next failure sends its clip again.
    if (FailTimer > kFailDisplay) {
        FailTimer = 0.0f;
        SetState(kMassage);
    }
}

void CHeroResuscitationBehavior::BreathNotHeld() {
    if (!IsBreathNotHeld()) return;
    SetCompanionLayerValue(0.0f);
    SetState(kBlowInterrupted);
}

void CHeroResuscitationBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    const float dt = GameFrameTime();
    TotalTime += dt;
    if (Screen) Screen->UpdateInput();
    bool ended = false;
    // Strictly greater, so a total of exactly the limit still plays on.
    if (TotalTime > TimeLimit) {
        Outcome("DEAD");
        ended = true;
    }
    // The count goes up on entry to kBlowComplete, so a later call sees success here before that
    // state's own step runs, without waiting for its clip to end.
    if (BreathCyclesDone == CyclesToSucceed) {
        Outcome("SUCC");
        ended = true;
    }
    // An outcome has already asked for another behaviour, so the current state must not take one
    // more step.
    if (ended) return;
    switch (state) {
        case kWaitCompanion:
            if (Companion()) SetState(kMassage);
            break;
        case kMassage:
            PlayHeroTrack(PhaseFacials, 0);
            PlayCompanionPassTrack();
            // Tested before any input is read. With 5 massages, the fifth good press makes the
            // count 5, its clip plays out in kMassageGood, and on return the breath follows
            // without asking for a sixth.
            if (MassageCount == MassagesPerSeries)
                SetState(SecondPass ? kMassageToBreath : kFirstMassageToBreath);
            else
                UpdateMassage();
            break;
        case kMassageGood:
            PlayCompanionPassTrack();
            StartCompanionFx(1);
            if (AnimationEnded()) SetState(kMassage);
            break;
        case kMassageBad:
        case kMassageMissed:
            PlayCompanionPassTrack();
            ShowFailure();
            break;
        case kMassageToBreath:
        case kFirstMassageToBreath:
            PlayCompanionPassTrack();
            if (AnimationEnded()) SetState(kBreathPrepare);
            break;
        case kBreathResume:
        case kBreathPrepare:
            PlayHeroTrack(PhaseFacials, 1);
            PlayCompanionPassTrack();
            if (AnimationEnded()) SetState(kBreathWait);
            break;
        case kBreathWait:
            PlayCompanionPassTrack();
            BreathWaitTime += dt;
            // Checked before the input, so once the wait is over holding the button no longer
            // saves the breath, and the failure runs to its end.
            if (BreathWaitTime > static_cast<float>(BreathDuration)) {
                BreathFailed = true;
                ShowFailure();
            } else if (IsBreathHeld()) {
                SetState(kBreathInhale);
            }
            break;
        case kBreathInhaleFree:
        case kBreathInhale:
            PlayCompanionPassTrack();
            // The button is judged only when the inhale clip is over; letting go and pressing
            // again before that has no effect.
            if (!AnimationEnded()) break;
            if (IsBreathHeld())
                SetState(kBreathHold);
            else
                BreathNotHeld();
            break;
        case kBreathHold:
            PlayCompanionPassTrack();
            if (IsBreathHeld())
                SetState(kBlow);
            else
                BreathNotHeld();
            break;
        case kBlow: {
            PlayHeroTrack(PhaseFacials, 2);
            PlayCompanionTrack(3);
            const float duration = static_cast<float>(BreathDuration);
            // No duration: the blow is complete at once.
            SetCompanionLayerValue(duration > 0.0f ? BlowTime / duration : 1.0f);
            StartCompanionFx(0);
            if (Screen) Screen->GotoLabel("/breath/engine", "forward", true);
            BlowTime += dt;
            // Letting go interrupts only while time remains. A release on the frame that reaches
            // the duration falls to the next test and completes the blow.
            if (IsBreathReleased() && duration > BlowTime) {
                SetCompanionLayerValue(0.0f);
                SetState(kBlowInterrupted);
            } else if (BlowTime >= duration) {
                SetState(kBlowComplete);
            }
            break;
        }
        case kBlowInterrupted:
            // Lasts for one step only; its messages and movie calls are made on entry.
            SetState(kBreathResume);
            break;
        case kBlowComplete:
            PlayCompanionPassTrack();
            if (AnimationEnded()) SetState(kMassage);
            break;
        default:
            break;
    }
}

void CHeroResuscitationBehavior::EnterState(int32_t entered, int32_t previous) {
    CHeroMainBehavior::EnterState(entered, previous);
    const bool pad = PadInUse();
    switch (entered) {
        case kMassage:
            // These two states leave the movie on its breath part, so the massage part is started
            // again. After a good, bad or missed press it is still running and is left alone.
            if ((previous == kBreathWait || previous == kBlowComplete) && Screen)
                Screen->RestartMovie("massage_on");
            SetActiveCamera(MassageCamera);
            if (VoskarEntity* hero = Hero()) hero->ApplySubjectiveViewContext(&SubjectiveView);
            Send(SecondPass ? "STD2" : "STD1");
            // The press times age only in UpdateMassage, so one left from before a clip would
            // still look fresh on return and could pair with a new press.
            Button0Time = Button1Time = -1.0f;
            break;
        case kMassageGood:
            Send(SecondPass ? "RUB2" : "RUB1");
            break;
        case kMassageBad:
            // The first form is sent only while no blow has been completed and no breath has
            // failed.
            Send(BreathCyclesDone == 0 && !BreathFailed ? "RUB1" : "RUB2");
            MassageCount = 0;
            break;
        case kMassageMissed:
            // The face is played before the count is cleared, because the test needs the old
            // count.
            if (MassageCount > 0) PlayHeroTrack(FailFacials, 0);
            MassageCount = 0;
            break;
        case kMassageToBreath:
        case kFirstMassageToBreath:
            if (Screen) {
                Screen->ShowRoot();
                Screen->RestartMovie("massage_exit");
            }
            SetActiveCamera(BreathCamera);
            // Only the first change to the breath is told to the companion. The count is then
            // cleared, or the next massage state would find its series already full.
            if (entered == kFirstMassageToBreath) Send("RTOB");
            MassageCount = 0;
            break;
        case kBreathResume:
        case kBreathPrepare:
            PlayHeroTrack(PhaseFacials, 1);
            SetActiveCamera(BreathCamera);
            break;
        case kBreathWait:
            BreathWaitTime = 0.0f;
            if (Screen) {
                Screen->ShowRoot();
                Screen->RestartMovie("breath_in");
                Screen->GotoLabel("/breath", pad ? "inspiration" : "inspiration_pc", true);
            }
            break;
        case kBreathInhaleFree:
            Send("BLOW");
            break;
        case kBreathInhale:
            FreezeCompanionLayer();
            Send("BLOW");
            break;
        case kBreathHold:
            // Held and put back to its start, ready for kBlow to move the layer by the time blown.
            FreezeCompanionLayer();
            SetCompanionLayerValue(0.0f);
            break;
        case kBlow:
            PlayHeroTrack(PhaseFacials, 2);
            PlayCompanionTrack(3);
            BreathWaitTime = 0.0f;
            StartCompanionFx(0);
            break;
        case kBlowInterrupted:
            Send("STD2");
            ScreenShown = false;
            if (Screen) {
                Screen->RewindAndStop("/breath/engine");
                Screen->Stop("/breath/lung1");
                Screen->Stop("/breath/lung2");
            }
            break;
        case kBlowComplete:
            ScreenShown = false;
            if (Screen) Screen->GotoLabel("/breath", pad ? "breath_out" : "breath_out_pc", false);
            // The one place where a blow is counted. Dropping the effect handle lets the next
            // cycle start its own effect, and the blown time starts again from zero; an
            // interrupted blow does not pass here and keeps its seconds.
            ++BreathCyclesDone;
            FxHandle = {};
            BlowTime = 0.0f;
            Send("BTRR");
            break;
        default:
            break;
    }
}

void CHeroResuscitationBehavior::LeaveState(int32_t left, int32_t next) {
    CHeroMainBehavior::LeaveState(left, next);
    // From here on the second-pass messages and companion track are used, and a full series leads
    // to kMassageToBreath. Begin and ResetRuntime set it back.
    if (left == kFirstMassageToBreath) SecondPass = true;
    if (left == kBreathWait) ScreenShown = false;
    // Done on leaving, so that a completed blow and an interrupted one both give the layer back to
    // the companion's own animation.
    if (left == kBlow) ThawCompanionLayer();
}
