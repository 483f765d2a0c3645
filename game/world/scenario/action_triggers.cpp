/*
 * Carries out what the acting triggers do to the world when they switch. Load reads keys and
 * 64-bit ids from the data node, Init turns the ids into pointers through the trigger's bank, and
 * Term drops those pointers while the ids stay for the next Init. The OnReceiver hooks act on one
 * entity at a time, by message or hit, while OnSwitchOn and OnSwitchOff act once for the whole
 * trigger. Hero limits, audio and video go through the one shared object behind ScenarioActions(),
 * so the audio and video triggers check that a reverb, mix preset or layer is still theirs before
 * they undo it.
 */
#include "game/world/scenario/action_triggers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/world/zones/zone.h"

namespace {

CScenarioActions s_standInActions;
CScenarioActions* s_actions = &s_standInActions;

// Parent and manager are stored as addresses only, so it doesn't matter whether those objects,
// some of them defined in other sources, have been constructed when these static descriptors are
// filled.
CEntityClassDesc TriggerClass(const char* code, uint32_t size, CEntity* (*factory)(void*),
                              CEntityClassDesc* parent) {
    CEntityClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.manager = &g_EntityManager;
    desc.kindMask = 0x1;
    desc.size = size;
    desc.factory = factory;
    desc.destroy = &DestroyIn<CEntity>;
    desc.parent = parent;
    return desc;
}

// Gives the text only for a single string that has a value; a missing key, another type or an
// array gives "". Callers can therefore run strlen on the result or test its first character
// without a null check. The characters are not copied, so a kept pointer is good only as long as
// the node's data.
const char* ActionText(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    return child.GetType() == kXmbString && !child.IsArray() && child.HasValue()
               ? reinterpret_cast<const char*>(child.GetValue())
               : "";
}

// Id 0 means that no entity is named; it gives null without a search, as does a trigger without a
// bank.
CEntity* ResolveActionEntity(CResourceBank* bank, uint64_t id) {
    return bank && id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
}

// The w component is ignored and comes back as 0. A zero vector stays zero, which avoids a
// division by zero and NaNs in the force made from it.
Vec4 NormalizedXYZ(const Vec4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vec4{v.x / length, v.y / length, v.z / length, 0.0f} : Vec4{0, 0, 0, 0};
}

}  // namespace

CEntityClassDesc CTriggerUse::s_ClassDesc = TriggerClass(
    "TGPH", sizeof(CTriggerUse), &ConstructIn<CEntity, CTriggerUse>, &CTriggerScenaric::s_ClassDesc);
CEntityClassDesc CTriggerDeath::s_ClassDesc = TriggerClass(
    "TGDH", sizeof(CTriggerDeath), &ConstructIn<CEntity, CTriggerDeath>, &CTriggerScenaric::s_ClassDesc);
CEntityClassDesc CTriggerHit::s_ClassDesc = TriggerClass(
    "TGHT", sizeof(CTriggerHit), &ConstructIn<CEntity, CTriggerHit>, &CTriggerScenaric::s_ClassDesc);
// The parent is the hit trigger, not the scenaric base, matching the C++ inheritance.
CEntityClassDesc CTriggerFxCarrier::s_ClassDesc = TriggerClass(
    "TGZ4", sizeof(CTriggerFxCarrier), &ConstructIn<CEntity, CTriggerFxCarrier>, &CTriggerHit::s_ClassDesc);
CEntityClassDesc CTriggerFightLock::s_ClassDesc =
    TriggerClass("TGFC", sizeof(CTriggerFightLock), &ConstructIn<CEntity, CTriggerFightLock>,
                 &CTriggerScenaric::s_ClassDesc);
CEntityClassDesc CTriggerAudio::s_ClassDesc = TriggerClass(
    "TGFX", sizeof(CTriggerAudio), &ConstructIn<CEntity, CTriggerAudio>, &CTriggerScenaric::s_ClassDesc);
CEntityClassDesc CTriggerVideo::s_ClassDesc = TriggerClass(
    "TGVS", sizeof(CTriggerVideo), &ConstructIn<CEntity, CTriggerVideo>, &CTriggerScenaric::s_ClassDesc);

// The object is not owned and has to stay alive while it is installed. Triggers keep the presets
// and setups they found during Init, so a replacement made later does not change pointers they
// already hold.
void SetScenarioActions(CScenarioActions* actions) {
    s_actions = actions ? actions : &s_standInActions;
}
CScenarioActions& ScenarioActions() {
    return *s_actions;
}

// Null is never stacked, so a null CurrentMixPreset() means that the stack is empty.
void CScenarioActions::PushMixPreset(const void* preset) {
    if (preset) mix.push_back(preset);
}
// Works at any depth: with A then B pushed, removing B makes A current, while removing A leaves B
// current. A preset that is not in the stack is ignored.
void CScenarioActions::RemoveMixPreset(const void* preset) {
    const auto at = std::find(mix.begin(), mix.end(), preset);
    if (at != mix.end()) mix.erase(at);
}

// ---- Use ------------------------------------------------------------------------------------------------

void CTriggerUse::Load(CResourceBank* owner, const oxXMBNode& node) {
    CTriggerScenaric::Load(owner, node);
    primitiveOnUse = ActionText(node, "PrimitiveIdToSetOnUse");
    primitiveOnUnUse = ActionText(node, "PrimitiveIdToSetOnUnUse");
}
// The named primitive id goes to an entity with a physics controller; selecting it is the physics side's.
void CTriggerUse::OnReceiverSwitchedOn(CEntity& entity) {
    // The text is never null (its default is ""), so reading its first character tells whether an
    // id was given.
    if (entity.body && *primitiveOnUse) ++primitiveSets;
}
void CTriggerUse::OnReceiverSwitchedOff(CEntity& entity) {
    if (entity.body && *primitiveOnUnUse) ++primitiveSets;
}

// ---- Death ----------------------------------------------------------------------------------------------

void CTriggerDeath::Load(CResourceBank* owner, const oxXMBNode& node) {
    CTriggerScenaric::Load(owner, node);
    deathType = XmbReadInt(node, "DeathType", 0);
    heroResetTime = XmbReadFloat(node, "HeroResetTime", -1.0f);
    linkedEntityId = ReadPropertyU64(node, "LinkedEntity");
}
void CTriggerDeath::Init() {
    CTriggerScenaric::Init();
    linkedEntity = ResolveActionEntity(bank, linkedEntityId);
}
void CTriggerDeath::Term() {
    CTriggerScenaric::Term();
    linkedEntity = nullptr;
}
void CTriggerDeath::OnReceiverSwitchedOn(CEntity& entity) {
    // The delay is set before the death message goes out, so it is already in place when the hero
    // handles it. A negative time, the default when the key is absent, means 2 seconds; an
    // explicit 0 is kept as 0.
    if (&entity == TriggerWorld().Hero())
        ScenarioActions().SetHeroResetDelay(heroResetTime < 0.0f ? 2.0f : heroResetTime);
    CMsgEntDie die(deathType);
    die.Send(this, &entity);
}
void CTriggerDeath::OnReceiverSwitchedOff(CEntity& entity) {
    CMsgEntExitDeathZone exit;
    exit.Send(this, &entity);
}

// ---- Hit ------------------------------------------------------------------------------------------------

void CTriggerHit::Load(CResourceBank* owner, const oxXMBNode& node) {
    CTriggerScenaric::Load(owner, node);
    // Back to the defaults first, so a node without "Damage" leaves nothing from an earlier Load.
    read = CDamageDesc{};
    if (node.FindChild("Damage") >= 0) ReadDamageDesc(read, node.GetChildByName("Damage"));
    const char* body = ActionText(node, "ImpactPhysBodyName");
    impactBodyHash = HashStringUpper64(body, int32_t(std::strlen(body)));
    forcePower = XmbReadFloat(node, "ForcePower", 1.0f);
    repulse = ReadPropertyBool(node, "RepulseActor", 0);
}
void CTriggerHit::Init() {
    CTriggerScenaric::Init();
    // Hits use this working copy, so each Init starts again from the loaded values even if the
    // copy was changed in between.
    damage = read;
}
// The descriptor's quaternion fields serve here as a plain direction, not as a rotation. The
// identity (0, 0, 0, 1) counts as "no direction set", within 1e-5 per component, and so does
// anything with a negative w. For example (0, 1, 0, 0) with a power of 5 gives (0, 5, 0, 0).
Vec4 CTriggerHit::HitForce(const CEntity& entity) const {
    const Quat& q = damage.fixedOrientation;
    const bool fixed = (std::fabs(q.x) > 1e-5f || std::fabs(q.y) > 1e-5f || std::fabs(q.z) > 1e-5f ||
                        std::fabs(q.w - 1.0f) > 1e-5f) &&
                       q.w >= 0.0f;
    if (fixed) return {q.x * forcePower, q.y * forcePower, q.z * forcePower, q.w * forcePower};
    // The trigger's axis is used at its own length, so a scaled matrix scales the force too. The
    // entity's axis below is normalised first: a forward of (0, 0, 2) with a power of 3 gives (0,
    // 0, -3).
    if (!repulse) return Vec4Scale(worldMatrix.r[2], forcePower);
    return Vec4Scale(NormalizedXYZ(entity.worldMatrix.r[2]), -forcePower);
}
void CTriggerHit::SendHit(CEntity& entity, const Vec4& force) {
    CMsgEntHit hit(damage);
    hit.hitBody = entity.body;
    hit.hitPartId = impactBodyHash;
    // A character that has a body object of its own (its ragdoll) takes the hit on it, named by the body's
    // own root: that is the body its hit reactions act on.
    if (entity.IsKindOf(MakeClassCode("ACHR")))
        if (auto* own =
                dynamic_cast<oxPhysControllerPureDyn*>(static_cast<CActorEntity&>(entity).GetRagdollBody())) {
            // The cast gives null both for a character without a ragdoll body and for a controller
            // of another class; the hit then keeps the entity's own body and the part named in the
            // trigger's data.
            hit.hitBody = own;
            hit.hitPartId = own->rootHash;
        }
    hit.hitPoint = entity.worldMatrix.r[3];
    // The w of the impulse carries its strength, worked out here from x, y and z, so the w of the
    // force passed in has no effect. A force of (3, 0, 4) is sent as (3, 0, 4, 5).
    hit.impulse = {force.x, force.y, force.z,
                   std::sqrt(force.x * force.x + force.y * force.y + force.z * force.z)};
    hit.Send(this, &entity);
}
void CTriggerHit::OnReceiverSwitchedOn(CEntity& entity) {
    SendHit(entity, HitForce(entity));
}

// ---- Effect carrier -------------------------------------------------------------------------------------

void CTriggerFxCarrier::Load(CResourceBank* owner, const oxXMBNode& node) {
    CTriggerHit::Load(owner, node);
    carrierId = ReadPropertyU64(node, "FxCarrier");
}
void CTriggerFxCarrier::Init() {
    CTriggerHit::Init();
    carrier = ResolveActionEntity(bank, carrierId);
}
void CTriggerFxCarrier::Term() {
    CTriggerHit::Term();
    carrier = nullptr;
}
void CTriggerFxCarrier::StartCarrier() {
    carrying = 1;
    ActivateTrigger();
}
void CTriggerFxCarrier::StopCarrier() {
    carrying = 0;
    if (carried)
        for (uint32_t i = 0; i < carried->fxLinkCount; ++i)
            carried->RefreshFxLinkAt(i);
    DeactivateTrigger();
    if (carrier)
        for (uint32_t i = 0; i < carrier->fxLinkCount; ++i)
            if (carrier->fxLinks[i].effect) carrier->RefreshFxLinkAt(i);
}
bool CTriggerFxCarrier::OnSwitchOn() {
    StopCarrier();
    return true;
}
int32_t CTriggerFxCarrier::OnMsgEntForbidHandling(CEntity* sender, CMsgEntForbidHandling&) {
    // The test for a sender matters when there is no hero: without it, a null sender would equal
    // the null hero and stop the carrier.
    if (sender && sender == TriggerWorld().Hero()) StopCarrier();
    return 0;
}
int32_t CTriggerFxCarrier::OnMsgEHII(CEntity* sender, CMsgEHII&) {
    if (sender && sender == TriggerWorld().Hero()) StopCarrier();
    return 0;
}
// Replaces the hit trigger's version and does not call HitForce, so RepulseActor and the fixed
// direction play no part, except for the height taken from the latter below.
void CTriggerFxCarrier::OnReceiverSwitchedOn(CEntity& entity) {
    // The side axis, toward the side of the trigger the entity stands on (in the ground plane).
    const Vec4& forward = worldMatrix.r[2];
    const Vec4 to = Vec4Sub(entity.worldMatrix.r[3], worldMatrix.r[3]);
    const float signedAngle =
        std::atan2(forward.z * to.x - forward.x * to.z, forward.x * to.x + forward.z * to.z);
    // With forward (0, 0, 1) and the entity at (2, 0, 0) from the trigger, the angle is atan2(2,
    // 0), about 1.57, and the push goes along the side axis; at (-2, 0, 0) it is negative and the
    // push is reversed.
    Vec4 direction = signedAngle > 0.0f ? worldMatrix.r[0] : Vec4Scale(worldMatrix.r[0], -1.0f);
    // The height is added before normalising, so it tilts the push without making it stronger: a
    // side of (1, 0, 0) with a height of 1 and a power of 10 gives about (7.07, 7.07, 0).
    direction.y += damage.fixedOrientation.y;
    direction.w = 0.0f;
    SendHit(entity, Vec4Scale(NormalizedXYZ(direction), forcePower));
}

// ---- Fight lock -----------------------------------------------------------------------------------------

void CTriggerFightLock::Load(CResourceBank* owner, const oxXMBNode& node) {
    CTriggerScenaric::Load(owner, node);
    const oxXMBNode lock = node.GetChildByName("FightLock");
    maxAttackers = XmbReadInt(lock, "Maximum_Attackers_On_Voskar", 1);
    maxCostSum = XmbReadFloat(lock, "Maximum_Fight_Ticket_Cost_Sum_On_Voskar", 4.0f);
}
bool CTriggerFightLock::OnSwitchOn() {
    // Without a hero nothing is set and the hook reports false; OnSwitchOff does the same.
    if (!TriggerWorld().Hero()) return false;
    ScenarioActions().SetHeroFightLimits(maxAttackers, maxCostSum);
    return true;
}
bool CTriggerFightLock::OnSwitchOff() {
    if (!TriggerWorld().Hero()) return false;
    ScenarioActions().RestoreHeroFightLimits();
    return true;
}

// ---- Audio ----------------------------------------------------------------------------------------------

void CTriggerAudio::Load(CResourceBank* owner, const oxXMBNode& node) {
    CTriggerScenaric::Load(owner, node);
    mixPresetId = ReadPropertyU64(node, "MixPreset");
    sfxReverbId = ReadPropertyU64(node, "ReverbPresetSFX");
    voiceReverbId = ReadPropertyU64(node, "ReverbPresetVoice");
    const oxXMBNode array = node.GetChildByName("Ambiences");
    ambienceIds.clear();
    for (int32_t i = 0; i < array.GetArraySize(); ++i)
        ambienceIds.push_back(array.GetArrayItem(i).GetUInt64());
}
// Also drops the ids, unlike Term, so ambiences come back only after another Load.
void CTriggerAudio::ClearRuntime() {
    ambienceIds.clear();
    ambiences.clear();
    CTriggerScenaric::ClearRuntime();
}
void CTriggerAudio::Init() {
    CTriggerScenaric::Init();
    CScenarioActions& actions = ScenarioActions();
    mixPreset = mixPresetId ? actions.FindAudioObject(bank, mixPresetId) : nullptr;
    sfxReverb = sfxReverbId ? actions.FindAudioObject(bank, sfxReverbId) : nullptr;
    voiceReverb = voiceReverbId ? actions.FindAudioObject(bank, voiceReverbId) : nullptr;
    ambiences.clear();
    // Ids that are 0 or not found are left out, so the list holds no null and may be shorter than
    // the id list.
    for (uint64_t id : ambienceIds)
        if (const void* ambience = id ? actions.FindAudioObject(bank, id) : nullptr)
            ambiences.push_back(ambience);
}
void CTriggerAudio::Term() {
    CTriggerScenaric::Term();
    ambiences.clear();
    mixPreset = sfxReverb = voiceReverb = nullptr;
}
// Starts or stops each ambience once per inner-zone condition among the required "on" conditions,
// with that condition's zones: 2 ambiences and 3 such conditions make 6 calls. Without such a
// condition, each gets one call with null zones. Both directions walk the same conditions, so a
// stop names the same zones as its start while those stay unchanged.
void CTriggerAudio::Ambiences(bool start) {
    CScenarioActions& actions = ScenarioActions();
    auto each = [&](const CZone* zone, const CZone* inner) {
        for (const void* ambience : ambiences)
            start ? actions.StartAmbience(ambience, zone, inner)
                  : actions.StopAmbience(ambience, zone, inner);
    };
    bool withZones = false;
    for (CTriggerConditionItem& item : conditions[kOnRequired])
        if (item.type == kConditionInnerZone && item.condition) {
            // The cast relies on the item's type, tested just above, to tell the condition's real
            // class.
            const auto& condition = static_cast<const CTriggerConditionInnerZone&>(*item.condition);
            each(condition.zone, condition.innerZone);
            withZones = true;
        }
    if (!withZones) each(nullptr, nullptr);
}
// Returns true when the trigger has no effect links, or when at least one was started or had its
// delay armed. If all links are already running it returns false, though presets and ambiences
// have been applied by then.
bool CTriggerAudio::OnSwitchOn() {
    CScenarioActions& actions = ScenarioActions();
    if (sfxReverb) actions.SetReverbChannel(0, sfxReverb);
    if (voiceReverb) actions.SetReverbChannel(1, voiceReverb);
    if (mixPreset) actions.PushMixPreset(mixPreset);
    bool any = false;
    for (uint32_t i = 0; i < fxLinkCount; ++i) {
        if (IsFxLinkRunning(i)) continue;
        if (fxLinks[i].triggerDelay > 0.0f) {
            // A timer of 0 is idle. One that is still counting is left alone, so switching on
            // again does not lengthen the wait.
            if (i < kEffectTimers && effectTimers[i] == 0.0f) {
                effectTimers[i] = fxLinks[i].triggerDelay;
                any = true;
            }
        } else {
            StartFxLinkAt(i);
            any = true;
        }
    }
    if (!ambiences.empty()) Ambiences(true);
    return fxLinkCount == 0 || any;
}
bool CTriggerAudio::OnSwitchOff() {
    CScenarioActions& actions = ScenarioActions();
    if (!ambiences.empty()) Ambiences(false);
    for (uint32_t i = 0; i < fxLinkCount; ++i)
        if (fxLinks[i].effect) RefreshFxLinkAt(i);
    // Each preset is withdrawn only while it is the one in force. If another trigger has since put
    // its own reverb on the channel, clearing it here would silence that trigger's setting.
    if (mixPreset && actions.CurrentMixPreset() == mixPreset) actions.RemoveMixPreset(mixPreset);
    if (voiceReverb && actions.ReverbChannel(1) == voiceReverb) actions.SetReverbChannel(1, nullptr);
    if (sfxReverb && actions.ReverbChannel(0) == sfxReverb) actions.SetReverbChannel(0, nullptr);
    return true;
}
// Counts the delays armed by OnSwitchOn down by the frame time. A delay of 0.1 s at 0.04 s a frame
// goes to 0.06, then 0.02, and the effect starts on the third frame.
void CTriggerAudio::Manage() {
    CTriggerScenaric::Manage();
    const float dt = GameFrameTime();
    for (uint32_t i = 0; i < kEffectTimers; ++i) {
        if (effectTimers[i] <= 0.0f) continue;
        effectTimers[i] -= dt;
        if (effectTimers[i] > 0.0f) continue;
        // Set to exactly 0, since OnSwitchOn arms only a timer equal to 0; a negative rest would
        // block it.
        effectTimers[i] = 0.0f;
        // The timer array has a fixed size, while the trigger may have fewer links than that.
        if (i < fxLinkCount) StartFxLinkAt(i);
    }
}
void CTriggerAudio::ResetTriggerState() {
    CTriggerScenaric::ResetTriggerState();
    for (uint32_t i = 0; i < fxLinkCount; ++i)
        if (IsFxLinkRunning(i)) ReleaseFxLink(fxLinks[i].handle);
    // Waiting delays are dropped as well, or Manage would start their effects after the reset.
    std::fill(std::begin(effectTimers), std::end(effectTimers), 0.0f);
}

// ---- Video setup ----------------------------------------------------------------------------------------

void CTriggerVideo::Load(CResourceBank* owner, const oxXMBNode& node) {
    CTriggerScenaric::Load(owner, node);
    videoSetupId = ReadPropertyU64(node, "VideoSetup");
    fadeIn = XmbReadFloat(node, "FadeIn_Duration", 0.3f);
    fadeOut = XmbReadFloat(node, "FadeOut_Duration", 0.3f);
    // The field is unsigned, so a negative index would become a huge number, which the
    // kVideoLayers tests turn away before the layer table is read.
    layer = ReadXmbInt(node, "Layer_Index", 13);
}
void CTriggerVideo::Init() {
    CTriggerScenaric::Init();
    videoSetup = videoSetupId ? ScenarioActions().FindVideoSetup(bank, videoSetupId) : nullptr;
    applied = 0;
}
void CTriggerVideo::Term() {
    CTriggerScenaric::Term();
    videoSetup = nullptr;
}
bool CTriggerVideo::OnSwitchOn() {
    CScenarioActions& actions = ScenarioActions();
    if (layer < CScenarioActions::kVideoLayers) {
        // The tag marks the layer as this trigger's, which OnSwitchOff checks later. A null setup
        // is written too and empties the layer.
        actions.WriteVideoLayer(layer, videoSetup, fadeIn, Tag());
        if (videoSetup) actions.ResetVideoSetup(videoSetup);
    }
    // A repeated switch-on writes the layer again but is counted only once, keeping the shared
    // count in step with the decrement in OnSwitchOff.
    if (!applied) {
        // Triggers switched on later get a higher key at equal priority: with priority 2 and one
        // video trigger already on, the key is 3 and the count becomes 2.
        SetListSortKey(priority + float(s_onCount));
        ++s_onCount;
        applied = 1;
    }
    return true;
}
bool CTriggerVideo::OnSwitchOff() {
    CScenarioActions& actions = ScenarioActions();
    // If another trigger has written the layer since, the tag differs and its setup stays.
    // Otherwise the layer is emptied over the fade-out time.
    if (layer < CScenarioActions::kVideoLayers && actions.GetVideoLayer(layer).tag == Tag())
        actions.WriteVideoLayer(layer, nullptr, fadeOut, 0);
    if (applied) {
        --s_onCount;
        SetListSortKey(priority);
    }
    applied = 0;
    return true;
}
// While the trigger is on, puts its setup back whenever the layer is found empty, for instance
// after another trigger that had taken the layer switched off. A layer that shows a setup is not
// touched.
void CTriggerVideo::Manage() {
    CTriggerScenaric::Manage();
    CScenarioActions& actions = ScenarioActions();
    if (applied && layer < CScenarioActions::kVideoLayers && !actions.GetVideoLayer(layer).setup &&
        videoSetup)
        actions.SetActiveVideoSetup(layer, videoSetup, Tag(), fadeIn);
}
void CTriggerVideo::Reset() {
    // Gives back the layer and the count before the base state is reset. It does no harm on a
    // trigger that was never on, as the tag and the applied flag are both checked.
    OnSwitchOff();
    CTriggerScenaric::Reset();
}

void RegisterActionTriggerClasses() {
    // Later calls return at once, so no descriptor is registered twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    for (CEntityClassDesc* desc :
         {&CTriggerUse::s_ClassDesc, &CTriggerDeath::s_ClassDesc, &CTriggerHit::s_ClassDesc,
          &CTriggerFxCarrier::s_ClassDesc, &CTriggerFightLock::s_ClassDesc, &CTriggerAudio::s_ClassDesc,
          &CTriggerVideo::s_ClassDesc})
        RegisterEntityClass(*desc);
}
