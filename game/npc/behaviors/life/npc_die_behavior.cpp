/*
 * Carries an NPC from the moment of death to the point where his body may be recycled. Begin turns
 * the cause of death into a start state, EnterState picks that state's configuration and starts
 * its clip, freeze or ragdoll, and Manage hands the body on when the clip ends, counts the
 * recycling delay and posts the stimulus. m_CurrentConfig points into m_Configs, while
 * m_RagdollHandle and m_Frozen tell how far the body has come. Load must fill the configurations
 * before Init looks up their resources, and End gives back what freezing switched off.
 */
#include "game/npc/behaviors/life/npc_die_behavior.h"

#include <cmath>

#include "engine/anim/anm_player.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/manager/ai_manager.h"
#include "game/camera/camera_manager.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_team_link.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// Every death state: stored, no module but bit 2, the playing animation kept; 37 runs the vehicle module
// and 38 the cause-8 module as well.
constexpr uint64_t kDeathFlags = (1ull << 63) | 0x4;
constexpr CActorBehaviorStateRecord kDeathRecord = {{0, kDeathFlags}, kKeepAnim};

// The rows stand in state order from 29 on, so a row moved or inserted would give a state the
// flags of another.
const NpcStateTable<CNpcDieBehavior::kStateCount> kDieStates = {
    kDeathRecord,                              // 29 default
    kDeathRecord,                              // 30 fail-safe
    kDeathRecord,                              // 31 fatality
    kDeathRecord,                              // 32 fire
    kDeathRecord,                              // 33 ShaderZ
    kDeathRecord,                              // 34 electrocution
    kDeathRecord,                              // 35 tentacle
    kDeathRecord,                              // 36 Fissure burn
    {{0, kDeathFlags | 0x10000}, kKeepAnim},   // 37 in a vehicle
    {{0, kDeathFlags | 0x200000}, kKeepAnim},  // 38 cause 8
};

// The keys of the eight slots: the default death is read twice, for the fail-safe and for any other cause.
constexpr const char* kConfigKeys[CNpcDieBehavior::kConfigCount] = {
    "ConfigDieDefault",       "ConfigDieFatality", "ConfigDieFire",        "ConfigDieShaderZ",
    "ConfigDieElectrocution", "ConfigDieTentacle", "ConfigDieFissureBurn", "ConfigDieDefault"};

// Indexed by state minus kNpcBehaviorStateCount and used for the log alone: state 32 gives index
// 3, ConfigDieFire.
constexpr const char* kStateNames[CNpcDieBehavior::kStateCount - kNpcBehaviorStateCount] = {
    "ConfigDieDefault",  "ConfigDieDefault",
    "ConfigDieFatality", "ConfigDieFire",
    "ConfigDieShaderZ",  "ConfigDieElectrocution",
    "ConfigDieTentacle", "ConfigDieFissureBurn",
    "InVehicle",         "Cause8"};

// The change into a death animation: from the pose shown, over a tenth of a second.
constexpr float kDeathTransitionMode = -5.0f;
constexpr float kDeathTransitionTime = 0.1f;

bool NpcDrawn(const CNpc& npc) {
    return npc.IsAnyCellInstanceVisible();
}

bool CurrentCameraPosition(Vec4& out) {
    // With no current camera, out is left as it was and the caller must not read it; IsRecyclable
    // then skips its distance test.
    if (!g_CameraManager.CurrentCamera()) return false;
    out = g_CameraManager.view.r[3];
    return true;
}

// Until the game installs the NPCs' kinds, none is heard dying.
int32_t NoNpcKind(const CNpc&) {
    return 0;
}

const char* DieNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

CCharacterRagDoll* RagdollOf(CNpc* npc) {
    return npc ? npc->ragDoll : nullptr;
}

}  // namespace

// ---- Death configuration ----------------------------------------------------------------------------

void CNpcDeathConfig::Read(CResourceBank* owner, const oxXMBNode& node) {
    (void)owner;
    // Every setting is written anew, so reading an empty node resets the configuration to its
    // defaults: no clip, ragdoll at once, no time limit. Load relies on this for keys that are
    // absent.
    anim = CAnimRef{};
    if (node.FindChild("Animation") >= 0) {
        const oxXMBNode animation = node.GetChildByName("Animation");
        // The property may be an array or a single node; of an array only the first item counts.
        anim.Read(animation.GetArraySize() > 0 ? animation.GetArrayItem(0) : animation);
    }
    ragDoll = ReadPropertyBool(node, "RagDoll", 1);
    playAnim = ReadPropertyBool(node, "PlayAnim", 0);
    stopFxesWhenHiding = ReadPropertyBool(node, "StopFxesWhenHiding", 1);
    // The default of -1 means no limit: Manage freezes a ragdoll by time only when the duration is
    // 0 or more.
    ragdollDuration = XmbReadFloat(node, "DurationAfterRagdollMode", -1.0f);
    disableControllers = ReadPropertyBool(node, "DisableControllersAtAnimationEnd", 0);
    // Cleared first, so that a second Read does not add the effects twice.
    ragdollFxes.clear();
    const oxXMBNode fxes = node.GetChildByName("RagDollFXes");
    for (int32_t i = 0; i < fxes.GetArraySize(); ++i) {
        CCarriedFx fx;
        CCarriedFx::ReadProperties(fx, fxes.GetArrayItem(i));
        ragdollFxes.push_back(fx);
    }
    bonesFx = CCarriedFx{};
    if (node.FindChild("OnEachBonesFX") >= 0) {
        const oxXMBNode bones = node.GetChildByName("OnEachBonesFX");
        CCarriedFx::ReadProperties(bonesFx, bones.GetArraySize() > 0 ? bones.GetArrayItem(0) : bones);
    }
}

// Works on the ids that Read left behind, so it has to run after it. An id of 0 gives a null
// effect, which GoRagdoll passes over.
void CNpcDeathConfig::Init(CResourceBank* owner) {
    anim.Load(owner);
    for (CCarriedFx& fx : ragdollFxes)
        fx.effect = fx.fxId ? EntityWorld().FindFxResource(owner, fx.fxId) : nullptr;
    bonesFxResource = bonesFx.fxId ? EntityWorld().FindFxResource(owner, bonesFx.fxId) : nullptr;
}

// The ids stay, so Init can find the resources again. The handles are dropped without fading
// anything, and after this StopConfigFxes can no longer reach a running effect.
void CNpcDeathConfig::ClearRuntime() {
    for (CCarriedFx& fx : ragdollFxes) {
        fx.effect = nullptr;
        fx.handle = oxFxHandle{};
    }
    bonesFxResource = nullptr;
}

// ---- Die behaviour ----------------------------------------------------------------------------------

bool (*CNpcDieBehavior::s_IsDrawn)(const CNpc& npc) = &NpcDrawn;
// These hooks may be null: the drawn test or the camera test is then skipped, and the NPC's kind
// counts as 0.
bool (*CNpcDieBehavior::s_CameraPosition)(Vec4& out) = &CurrentCameraPosition;
int32_t (*CNpcDieBehavior::s_NpcKind)(const CNpc& npc) = &NoNpcKind;

CBehaviorClassDesc CNpcDieBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPDI"),
    .defaultStartState = kDefault,
    .parent = &CNpcBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kDieStates.Count(),
    .size = sizeof(CNpcDieBehavior),
    .factory = &ConstructIn<CBehavior, CNpcDieBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDieStates.records,
};

// Causes that are not listed, such as 0, 1 or a negative number, end in the default death. The
// fail-safe and in-vehicle states never come from here; Begin alone chooses the fail-safe.
int32_t CNpcDieBehavior::StateForCause(int32_t cause) {
    switch (cause) {
        case 2:
            return kShaderZ;
        case 3:
            return kElectrocution;
        case 4:
            return kTentacle;
        case 5:
            return kFissureBurn;
        case 6:
            return kFatality;
        case 7:
            return kFire;
        case 8:
            return kCause8;
        default:
            return kDefault;
    }
}

// Slots 0 to 6 follow the states from kFailSafe to kFissureBurn in order: kFire is 32, and 32 - 30
// = 2, the slot read from ConfigDieFire. The default death has slot 7, so it shares the key of the
// fail-safe but not its effect handles. -1 means a state without a configuration. States and keys
// must keep the same order.
int32_t CNpcDieBehavior::SlotForState(int32_t s) {
    if (s == kInVehicle || s == kCause8) return -1;
    if (s == kDefault) return 7;
    if (s >= kFailSafe && s <= kFissureBurn) return s - kFailSafe;
    return 7;
}

void CNpcDieBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcBehavior::Load(bankOwner, node);
    // Without Flags the body is never recyclable, since IsRecyclable refuses as soon as
    // kRecycleAllowed is missing.
    m_RecycleFlags = ReadXmbInt(node, "Flags", 0);
    m_RecycleDelay = XmbReadFloat(node, "TimeToWaitBeforeAutomaticRecycling", 5.0f);
    m_RecycleDistance = XmbReadFloat(node, "DistanceToWaitBeforeAutomaticRecycling", 5.0f);
    m_CanUseFailSafe = ReadPropertyBool(node, "CanUseFailSafe", 1);
    for (int32_t slot = 0; slot < kConfigCount; ++slot) {
        CNpcDeathConfig& config = m_Configs[slot];
        const oxXMBNode child = node.GetChildByName(kConfigKeys[slot]);
        // An absent key still gets a Read, with an empty node, so that the slot holds defaults and
        // nothing from an earlier load.
        if (node.FindChild(kConfigKeys[slot]) < 0) {
            config.Read(bankOwner, oxXMBNode{});
            continue;
        }
        config.Read(bankOwner, child.GetArraySize() > 0 ? child.GetArrayItem(0) : child);
    }
}

void CNpcDieBehavior::ClearRuntime() {
    for (CNpcDeathConfig& config : m_Configs)
        config.ClearRuntime();
    // EnterState sets the pointer again; until then Manage skips its animation and ragdoll step.
    m_CurrentConfig = nullptr;
    CNpcBehavior::ClearRuntime();
}

void CNpcDieBehavior::Init() {
    CNpcBehavior::Init();
    for (CNpcDeathConfig& config : m_Configs)
        config.Init(bank);
}

void CNpcDieBehavior::Term() {
    // The effect pointers and handles are dropped before the base's Term runs.
    for (CNpcDeathConfig& config : m_Configs)
        config.ClearRuntime();
    CNpcBehavior::Term();
}

void CNpcDieBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    // 1. A clean death.
    m_RagdollHandle = -1;
    m_RagdollOff = m_PhysicsOff = m_Frozen = 0;
    // The configuration stays null until EnterState picks one for the start state.
    m_CurrentConfig = nullptr;
    m_Recyclable = 0;
    m_RecycleTimer = m_TimeInRagdoll = m_TimeDead = 0.0f;
    m_PostStimulus = 0;
    m_StimulusPosts = 0;
    m_AnimSeenPlaying = 0;
    if (npc) {
        // A negative deathKind leaves m_Cause as it was set beforehand; End puts it back to 0 for
        // the next death.
        if (npc->deathKind >= 0) m_Cause = npc->deathKind;
        npc->wantedSpeed = 0.0f;
        if (CAiAgent* agent = npc->GetAiActions(0)) {
            agent->requestedMode = 0;
            agent->modeChangeRequested = 1;
        }
    }
    // 2. The state of the cause; 3. the fail-safe for a body already thrown or falling as a ragdoll.
    int32_t chosen = StateForCause(m_Cause);
    // The fail-safe overrides any cause, even cause 8, because a body that is already thrown or in
    // ragdoll mode 1 or 3 should not begin a death clip from the ground up.
    if (m_CanUseFailSafe && npc) {
        const CCharacterRagDoll* ragdoll = npc->ragDoll;
        const int32_t mode = ragdoll ? ragdoll->mode : 0;
        if (npc->IsSituationOn(4, 0.0f) || npc->IsSituationOn(CNpc::kSituationThrown, 0.0f) || mode == 1 ||
            mode == 3)
            chosen = kFailSafe;
    }
    // 4. No vehicle seats a character yet, so the in-vehicle death (37) is never chosen here.
    m_ChosenState = chosen;
    startState = chosen;
    CNpcBehavior::Begin(previous, startState, arguments);
    // The base's Begin takes startState by reference and may change it, so the chosen state is
    // written again afterwards.
    startState = chosen;
    // Without an NPC the state is still chosen, but there is no team to tell and no stimulus to
    // prepare.
    if (!npc) return;
    // 5. The team hears of it, the head looks ahead again, and a dying human is heard.
    if (INpcTeamLink* team = npc->TeamLink()) team->MemberDied(*npc);
    for (int32_t priority = 0; priority <= 5; ++priority)
        npc->ReleaseLook(priority);
    const int32_t kind = s_NpcKind ? s_NpcKind(*npc) : 0;
    // Only kinds 1 and 7 are heard; for others m_PostStimulus stays 0 and Manage posts nothing.
    if (kind == 1 || kind == 7) {
        m_Stimulus = AiStimulusRecord{};
        m_Stimulus.position = npc->worldMatrix.r[3];
        m_Stimulus.radius = kStimulusRadius;
        m_Stimulus.intensity = kStimulusIntensity;
        m_Stimulus.duration = kStimulusPeriod;
        m_Stimulus.sightFlags = kStimulusMask;
        m_Stimulus.hearingFlags = kStimulusMask;
        m_Stimulus.source = npc;
        m_Stimulus.side = npc->GetAlignment();
        // The first post comes on the first frame.
        m_StimulusTimer = kStimulusPeriod;
        m_PostStimulus = 1;
    }
}

void CNpcDieBehavior::End(CBehavior* next) {
    CNpc* npc = Npc();
    // Runs while m_CurrentConfig still points at the configuration whose effects were started.
    StopRagdoll(m_CurrentConfig);
    if (npc) {
        // The body goes back only if FreezeBody took it out and it has not returned to the world
        // since; the ragdoll below follows the same rule. Hence both marks must be read before
        // they are cleared.
        if (m_PhysicsOff && !(npc->stateFlags & kEntityBodyInWorld)) npc->AddBodyToWorld();
        if (m_RagdollOff && npc->ragDoll && npc->ragDoll->state == 0) npc->ragDoll->Activate(nullptr);
    }
    m_RagdollOff = m_PhysicsOff = m_Frozen = 0;
    m_Cause = 0;
    // Fades the ragdoll effects whatever stopFxesWhenHiding says; StopRagdoll does so only when it
    // is set.
    StopConfigFxes(m_CurrentConfig);
    m_PostStimulus = 0;
    CNpcBehavior::End(next);
}

void CNpcDieBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcBehavior::EnterState(entered, previous);
    const int32_t slot = SlotForState(entered);
    m_CurrentConfig = slot >= 0 ? &m_Configs[slot] : nullptr;
    if (CNpc* npc = Npc(); npc && NpcMoveLogging()) {
        const char* text = entered >= kNpcBehaviorStateCount && entered < kStateCount
                               ? kStateNames[entered - kNpcBehaviorStateCount]
                               : "ConfigDieDefault";
        ObjectLog().Message("NPC %s: die state %d (%s)\n", DieNpcName(npc), entered, text);
    }
    // The in-vehicle and cause-8 deaths stop here: no clip, no ragdoll and no freezing, in Manage
    // either. Their recycling still runs.
    if (!m_CurrentConfig) return;
    // The order of the cases is a ranking. A clip comes first and leaves the rest to Manage;
    // without one, disableControllers freezes the body at once, and ragDoll counts only when
    // disableControllers is off.
    if (m_CurrentConfig->playAnim) {
        // The death cuts in from the pose shown: without the override the change from the walk it
        // interrupts would last the whole death clip before the clip itself plays.
        const float saved[3] = {oxAnmEvalState.values[0], oxAnmEvalState.values[1], oxAnmEvalState.values[2]};
        // These values are shared by all animation changes, so they are set just before PlayAnim
        // and put back right after it; left in place they would alter the next change of some
        // other actor.
        oxAnmEvalState.values[0] = kDeathTransitionMode;
        oxAnmEvalState.values[1] = 0.0f;
        oxAnmEvalState.values[2] = kDeathTransitionTime;
        PlayAnim(&m_CurrentConfig->anim, -1);
        for (int32_t i = 0; i < 3; ++i)
            oxAnmEvalState.values[i] = saved[i];
    } else if (m_CurrentConfig->disableControllers)
        FreezeBody();
    else if (m_CurrentConfig->ragDoll)
        GoRagdoll();
}

void CNpcDieBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::Manage();
    CNpc* npc = Npc();
    if (!npc) return;
    const float dt = GameFrameTime();
    // 1. Time dead; the NPC stands still.
    m_TimeDead += dt;
    npc->wantedSpeed = 0.0f;
    // 2. The animation's end hands the body on; a ragdoll is frozen after its duration.
    if (m_CurrentConfig && !m_Frozen) {
        const CActorAnimDriver* driver = npc->AnimDriver();
        // A configuration without a clip, a missing driver or a clip that did not load counts as
        // finished, so the body still goes on to its freeze or ragdoll.
        bool animDone = !m_CurrentConfig->playAnim || !driver || !m_CurrentConfig->anim.animation;
        if (!animDone) {
            // The change into the clip can report the layer done before the clip has played: the layer
            // counts as done once it has been seen playing, or when the clip has long had time to end.
            const bool finishing = driver->IsLayerFinishing(layerId, 0.0f);
            if (!finishing) m_AnimSeenPlaying = 1;
            // The time limit keeps a death from hanging on a layer that never reports its end: a
            // clip of 2 s counts as done once the NPC has been dead for more than 3 s.
            animDone = (finishing && m_AnimSeenPlaying) || m_TimeDead > m_CurrentConfig->anim.length + 1.0f;
        }
        if (animDone) {
            // Reached on every frame after the clip's end until the body is frozen. GoRagdoll
            // returns early once it holds a handle, and if the ragdoll was not ready it is tried
            // again here.
            if (m_CurrentConfig->disableControllers)
                FreezeBody();
            else if (m_CurrentConfig->ragDoll)
                GoRagdoll();
        }
        if (m_RagdollHandle >= 0 && m_CurrentConfig->ragdollDuration >= 0.0f) {
            // The time is tested before it is advanced: with a duration of 3 s and frames of 0.5
            // s, six passes count up to 3.0 and the seventh freezes. A duration of 0 freezes in
            // the pass that finds the ragdoll running.
            if (m_TimeInRagdoll >= m_CurrentConfig->ragdollDuration)
                FreezeBody();
            else
                m_TimeInRagdoll += dt;
        }
    }
    // 3. (The cadaver hero action and its condition belong to the hero's cadaver handling, not built.)
    // 4. Recycling: at once, or once the delay is over.
    if (m_RecycleFlags & kRecycleAllowed) {
        // The comparison is strict, so a delay of 5 s must be exceeded. The timer then starts
        // over, but m_Recyclable stays set until the next Begin.
        if (m_RecycleFlags & kRecycleAfterDelay) {
            m_RecycleTimer += dt;
            if (m_RecycleTimer > m_RecycleDelay) {
                m_RecycleTimer = 0.0f;
                m_Recyclable = 1;
            }
        } else {
            m_Recyclable = 1;
        }
    }
    // 5. The dying human is heard every 0.33 of the stimulus period.
    if (m_PostStimulus) {
        // The position is refreshed each frame, so a post comes from where the body is now and not
        // from where it began to die.
        m_Stimulus.position = npc->worldMatrix.r[3];
        m_StimulusTimer += dt;
        if (m_StimulusTimer >= kStimulusRate * kStimulusPeriod) {
            m_StimulusTimer = 0.0f;
            ++m_StimulusPosts;
            g_AiManager.PostStimulus(m_Stimulus);
        }
    }
}

void CNpcDieBehavior::GoRagdoll() {
    CNpc* npc = Npc();
    CCharacterRagDoll* ragdoll = RagdollOf(npc);
    // Needs a ragdoll in state 1 and no handle yet, so a second call neither saves the state again
    // nor restarts the effects. A ragdoll found here also proves npc is not null.
    if (!ragdoll || ragdoll->state != 1 || m_RagdollHandle >= 0) return;
    // The handle doubles as the mark of the ragdoll phase: 0 or more while it lasts, -1 otherwise.
    m_RagdollHandle = ragdoll->SaveState();
    ragdoll->SetMode(1);
    m_TimeInRagdoll = 0.0f;
    // The clip is given up only once the ragdoll has its mode.
    PlayAnim(nullptr, -1);
    if (m_CurrentConfig)
        for (CCarriedFx& fx : m_CurrentConfig->ragdollFxes)
            if (fx.effect) npc->StartFxLink(fx, false, false, 1.0f);
}

void CNpcDieBehavior::StopRagdoll(CNpcDeathConfig* config) {
    CNpc* npc = Npc();
    CCharacterRagDoll* ragdoll = RagdollOf(npc);
    if (m_RagdollHandle < 0 || !ragdoll) return;
    // Ends the phase in this behaviour's own records and leaves the ragdoll itself as it is;
    // FreezeBody is what deactivates it.
    m_RagdollHandle = -1;
    if (config && config->stopFxesWhenHiding) StopConfigFxes(config);
}

void CNpcDieBehavior::StopConfigFxes(CNpcDeathConfig* config) {
    CNpc* npc = Npc();
    if (!config || !npc) return;
    for (CCarriedFx& fx : config->ragdollFxes)
        if (fx.handle.IsValid()) npc->FadeOutFxLink(fx);
}

void CNpcDieBehavior::FreezeBody() {
    CNpc* npc = Npc();
    if (!npc || m_Frozen) return;
    // The ragdoll is stopped and switched off: the body keeps its last pose.
    CCharacterRagDoll* ragdoll = RagdollOf(npc);
    // Applies to any ragdoll in state 1, including one this behaviour never put into its mode.
    // m_RagdollOff records the switch, so that End activates only what was deactivated here.
    if (ragdoll && ragdoll->state == 1) {
        StopRagdoll(m_CurrentConfig);
        ragdoll->DeactivateRagDoll();
        m_RagdollOff = 1;
    }
    // Out of the physics world.
    if (npc->body && (npc->stateFlags & kEntityBodyInWorld)) {
        npc->RemoveBodyFromWorld();
        m_PhysicsOff = 1;
    }
    // Set even when there was neither ragdoll nor body to switch off; otherwise Manage would come
    // back here on every frame.
    m_Frozen = 1;
    if (NpcMoveLogging())
        ObjectLog().Message("NPC %s: frozen after %.2f s\n", DieNpcName(npc),
                            static_cast<double>(m_TimeDead));
}

// m_Recyclable says that the waiting is over, while the drawn and camera conditions are tested
// afresh on each call. The answer can therefore turn from true back to false when the body comes
// into view or the camera draws near.
bool CNpcDieBehavior::IsRecyclable() const {
    if (!(m_RecycleFlags & kRecycleAllowed)) return false;
    CNpc* npc = Npc();
    if ((m_RecycleFlags & kRecycleNotDrawn) && npc && s_IsDrawn && s_IsDrawn(*npc)) return false;
    if ((m_RecycleFlags & kRecycleCameraAway) && npc && s_CameraPosition) {
        Vec4 camera;
        if (s_CameraPosition(camera)) {
            const Vec4& at = npc->worldMatrix.r[3];
            const float dx = camera.x - at.x, dy = camera.y - at.y, dz = camera.z - at.z;
            // A camera exactly at the limit is far enough: offset (3, 0, 4) is 5 units away and
            // passes a distance of 5, while (3, 0, 3), about 4.24, is refused.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < m_RecycleDistance) return false;
        }
    }
    return m_Recyclable != 0;
}

int32_t CNpcDieBehavior::OnMsgEPRI(CEntity*, CMsgEPRI& message) {
    // The answer travels in the message, 0 for recyclable and 3 for not yet; the return value is 1
    // in both cases.
    message.state = IsRecyclable() ? 0 : 3;
    return 1;
}

// Answered here without reaching the base, so a dying NPC does not act on the order. Inspect,
// dodge and projected messages below are treated alike.
int32_t CNpcDieBehavior::OnMsgNPCAttack(CEntity*, CMsgNPCAttack&) {
    return 1;
}

int32_t CNpcDieBehavior::OnMsgNPCInspect(CEntity*, CMsgNPCInspect&) {
    return 1;
}

int32_t CNpcDieBehavior::OnMsgNPCGuard(CEntity*, CMsgNPCGuard&) {
    CNpc* npc = Npc();
    // Guard is the exception among the orders: it gets 0 when the out-of-action situation is on or
    // bit 0 of m_Flags is set. Without an NPC the flag alone decides.
    if ((npc && npc->IsSituationOn(CNpc::kSituationOutOfAction, 0.0f)) || (m_Flags & 0x1u)) return 0;
    return 1;
}

int32_t CNpcDieBehavior::OnMsgNpcDodge(CEntity*, CMsgNpcDodge&) {
    return 1;
}

int32_t CNpcDieBehavior::OnMsgActProjected(CEntity*, CMsgActProjected&) {
    return 1;
}

void RegisterNpcDieBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The descriptor is complete from its initialiser, state table included, so nothing has to be
    // filled in before this call.
    RegisterBehaviorClass(CNpcDieBehavior::s_ClassDesc);
}
