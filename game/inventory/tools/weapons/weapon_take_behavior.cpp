/*
 * Runs a held firearm from hero action to fired bullet. OnMsgAHPA picks the state and arms the
 * trigger; on later unpaused frames Manage calls Step, which renews the aim cast, fires a pending
 * bullet through FireOnce and fades the shoot light. Step and FireOnce share the weapon's
 * shotQuery, so the cast has to come before the shot that uses it. Load reads resource ids, Init
 * turns them into pointers and Term drops those again, while Begin and End bracket each time the
 * weapon is held.
 */
#include "game/inventory/tools/weapons/weapon_take_behavior.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/ai_stimulus.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/tools/weapons/weapon_object.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Each state plays its transition on the weapon as it is entered.
constexpr CActorBehaviorStateRecord kWeaponTakenStates[8] = {{{0, 0}, 30}, {{0, 0}, 36}, {{0, 0}, 31},
                                                             {{0, 0}, 37}, {{0, 0}, 32}, {{0, 0}, 40},
                                                             {{0, 0}, 41}, {{0, 0}, 42}};

// The reset comes first, so a record whose key is absent ends at its defaults instead of keeping
// an earlier read's values.
void ReadFx(CCarriedFx& record, const oxXMBNode& node, const char* key) {
    record = CCarriedFx();
    if (node.FindChild(key) >= 0) CCarriedFx::ReadProperties(record, node.GetChildByName(key));
}

// Gives null for a missing bank, an id of 0 or an object that is not a curve; UpdateShootLight
// then leaves the light's intensity alone.
const CCurve* FindCurve(CResourceBank* bank, uint64_t id) {
    if (!bank || !id) return nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    return dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, id));
}

// The link is released through `on`, so this has to be the entity the effect was started on.
// Clearing the handle keeps a later call from releasing the link twice.
void StopFx(CEntity& on, CCarriedFx& record) {
    if (record.handle.instance) on.ReleaseFxLink(record.handle);
    record.handle = {};
}

// A null entity and one without the light interface both give null, so callers need a single test
// for "no light".
IScriptLight* AsLight(CEntity* entity) {
    return dynamic_cast<IScriptLight*>(entity);
}

}  // namespace

// stateCount, kWeaponTakenStates and EState describe the same eight states in the same order; a
// new state has to go into all three.
CBehaviorClassDesc CWeaponTakeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("WPTK"),
    .defaultStartState = 0,
    .parent = &CObjectTakenBehavior::s_ClassDesc,
    .entityClass = &CWeaponObject::s_ClassDesc,
    .stateCount = 8,
    .size = sizeof(CWeaponTakeBehavior),
    .factory = &ConstructIn<CBehavior, CWeaponTakeBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kWeaponTakenStates,
};

// ---- The effects' data ------------------------------------------------------------------------------------

void CShootFxData::Read(const oxXMBNode& node) {
    ReadFx(shootFx, node, "ShootFx");
    ReadFx(shootFireFx, node, "ShootFireFx");
    ReadFx(noAmmoFx, node, "NoAmmoFx");
    ReadFx(reloadFx, node, "ReloadFx");
    ReadFx(reloadEmptyFx, node, "ReloadEmptyFx");
    // An absent id becomes 0, which Init takes as "no light"; the curve's id below works the same
    // way.
    shootLightId = node.FindChild("ShootLight") >= 0 ? ReadPropertyU64(node, "ShootLight") : 0;
    shootLightCurveId = node.FindChild("ShootLightIntensityCurve") >= 0
                            ? ReadPropertyU64(node, "ShootLightIntensityCurve")
                            : 0;
    shootLightLifeSpan = XmbReadFloat(node, "ShootLightLifeSpan", 1.0f);
    stimulusRadius = XmbReadFloat(node, "ShootAiAudioStimulusRadius", 100.0f);
    stimulusIntensity = XmbReadFloat(node, "ShootAiAudioStimulusIntensity", 150.0f);
    stimulusDuration = XmbReadFloat(node, "ShootAiAudioStimulusDuration", 0.2f);
}

// The pointers found here hold until Term. The same four effect records are listed in Term and in
// CWeaponTakeBehavior::End, so another played effect has to join all three lists.
void CShootFxData::Init(CResourceBank* bank) {
    CEntityWorld& world = EntityWorld();
    for (CCarriedFx* fx : {&shootFx, &shootFireFx, &noAmmoFx, &reloadFx})
        fx->effect = fx->fxId ? world.FindFxResource(bank, fx->fxId) : nullptr;
    shootLight = shootLightId ? BehaviorWorld().FindEntity(bank, shootLightId) : nullptr;
    shootLightCurve = FindCurve(bank, shootLightCurveId);
}

// Only the resolved pointers go. The ids stay, so a later Init can find everything again without a
// new Load.
void CShootFxData::Term() {
    for (CCarriedFx* fx : {&shootFx, &shootFireFx, &noAmmoFx, &reloadFx})
        fx->effect = nullptr;
    shootLight = nullptr;
    shootLightCurve = nullptr;
}

// ---- Life -------------------------------------------------------------------------------------------------

void CWeaponTakeBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CObjectTakenBehavior::Load(owner, node);
    // Replacing the whole struct also clears the resolved pointers, which Read does not touch.
    shootFx = CShootFxData();
    shootFx.Read(node);
    for (oxFxHandle& handle : muzzleFx)
        handle = {};
    aimCallback = nullptr;
    aimContext = nullptr;
}

// Unlike Term this drops the ids as well, so the effects need another Load before Init can find
// them.
void CWeaponTakeBehavior::ClearRuntime() {
    shootFx = CShootFxData();
    CObjectTakenBehavior::ClearRuntime();
}

void CWeaponTakeBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectTakenBehavior::Init();
    shootFx.Init(bank);
    lightTimer = 0.0f;
    rememberedEmpty = false;
    // A callback set before Init is lost, and Reset clears it too; whoever steers the aim has to
    // set it again after either.
    aimCallback = nullptr;
    aimContext = nullptr;
}

// The firearm's own teardown runs ahead of the parent's, the reverse of Init, because StopMuzzleFx
// releases its links through `owner`.
void CWeaponTakeBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    shootFx.Term();
    StopMuzzleFx();
    CObjectTakenBehavior::Term();
}

void CWeaponTakeBehavior::Reset() {
    StopMuzzleFx();
    // Forgetting this makes the next Begin keep the start state it is given, even with an empty
    // clip.
    rememberedEmpty = false;
    aimCallback = nullptr;
    aimContext = nullptr;
    CObjectTakenBehavior::Reset();
}

void CWeaponTakeBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The parent gets startState by reference, so it runs first and the empty check below judges
    // the value it leaves.
    CObjectTakenBehavior::Begin(previous, startState, arguments);
    lightTimer = 0.0f;
    triggerPending = false;
    CWeaponObject* weapon = Weapon();
    // Put away empty, it comes back empty.
    if (rememberedEmpty && startState == kReady && weapon && weapon->IsClipEmpty()) startState = kReadyEmpty;
    if (weapon) {
        // A count left by an interrupted burst would shorten the next one: at 2 of 3, only one
        // more bullet would leave.
        weapon->burstCount = 0;
        weapon->ResetAimTargets();
    }
}

void CWeaponTakeBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Read before the parent's End runs. Begin checks the clip again, so a weapon filled in the
    // meantime still comes back as kReady.
    rememberedEmpty = state == kReadyEmpty;
    triggerPending = false;
    // The light may be caught in mid-flash, and no Step will follow to switch it off. lightTimer
    // can stay as it is, since Begin zeroes it.
    if (IScriptLight* light = AsLight(shootFx.shootLight); light && light->LightEnabledByte())
        SwitchScriptLight(*light, false);
    if (CEntity* weapon = owner) {
        for (CCarriedFx* fx : {&shootFx.shootFx, &shootFx.shootFireFx, &shootFx.noAmmoFx, &shootFx.reloadFx})
            StopFx(*weapon, *fx);
    }
    StopMuzzleFx();
    CObjectTakenBehavior::End(next);
}

// Null without an owner or when the owner is not a CWeaponObject, which is why callers test the
// result.
CWeaponObject* CWeaponTakeBehavior::Weapon() const {
    return dynamic_cast<CWeaponObject*>(owner);
}

// ---- Frames -----------------------------------------------------------------------------------------------

void CWeaponTakeBehavior::Manage() {
    CObjectTakenBehavior::Manage();
    // A pause stops the cast, the burst and the flash's timer together, while the parent's Manage
    // still runs.
    if (IsGamePaused()) return;
    Step(GameFrameTime());
}

// The order is cast, bullet, light: the bullet uses this frame's cast if there was one, and the
// light sees the timer that FireOnce has just zeroed.
void CWeaponTakeBehavior::Step(float dt) {
    CWeaponObject* weapon = Weapon();
    if (!weapon) return;
    // The cooldown gates only the cast: a burst's later bullets use the hits the last cast left.
    if (weapon->cooldown <= 0.0f) {
        weapon->UpdateAimBlend(dt);
        Vec4 origin, direction;
        weapon->ComputeAimRay(false, origin, direction);
        // The callback gets origin and direction by reference, so what it changes is what the cast
        // below uses.
        if (aimCallback) aimCallback(*weapon, origin, direction, aimContext);
        weapon->CastShot(weapon->shotQuery, origin, direction);
    }
    // One bullet per frame: with a burstSize of 3 the count goes 1, 2, 3 over three frames and the
    // third clears the trigger. The lower bound of 1 makes a size of 0 or less fire a single
    // bullet.
    if (state == kFiring && triggerPending) {
        FireOnce();
        if (++weapon->burstCount >= std::max(1, weapon->burstSize)) {
            triggerPending = false;
            weapon->burstCount = 0;
        }
    }
    UpdateShootLight(dt);
}

void CWeaponTakeBehavior::FireOnce() {
    CWeaponObject* weapon = Weapon();
    if (!weapon) return;
    CAmmoContent* ammo = weapon->Ammo();
    // The last bullet: the weapon shows it is about to be empty before the shot leaves.
    if (!ammo || ammo->GetUnitCount() <= 1) {
        // The unit is taken only further down, so a count of 1 here means this shot empties the
        // weapon. Having no ammo content counts as the last bullet too.
        PlayAnimById(kLastBulletTransition, layerId);
        ObjectLog().Message("Weapon %s: transition %d before its last bullet\n",
                            weapon->actorName ? weapon->actorName : "?", int(kLastBulletTransition));
    }
    const CShotQuery& shot = weapon->shotQuery;
    // Used for the log line only; a struck entity that is not an actor is logged as "-".
    const auto* struck = shot.hasPrimary ? dynamic_cast<const CActorEntity*>(shot.primaryEntity) : nullptr;
    ObjectLog().Message(
        "Weapon %s: shot from (%.2f, %.2f, %.2f) along (%.2f, %.2f, %.2f), %s %s at (%.2f, %.2f, %.2f)\n",
        weapon->actorName ? weapon->actorName : "?", shot.origin.x, shot.origin.y, shot.origin.z,
        shot.direction.x, shot.direction.y, shot.direction.z, shot.hasPrimary ? "hit" : "missed",
        struck && struck->actorName ? struck->actorName : "-", shot.primaryPoint.x, shot.primaryPoint.y,
        shot.primaryPoint.z);
    weapon->Fire();
    // Only state 1 selects the fire effect, so the starting 2 means the ordinary one. The record
    // is the last in the array (index 4 of 5) and is read before RemoveUnits changes the ammo.
    int32_t bulletState = 2;
    if (ammo && ammo->bulletCount > 0 && ammo->GetUnitCount() > 0)
        bulletState = ammo->bullets[ammo->bulletCount - 1].state;
    if (ammo) ammo->RemoveUnits(1);
    PlayMuzzleFx(bulletState == 1);
    // The flash starts again from its beginning at every shot.
    if (IScriptLight* light = AsLight(shootFx.shootLight)) {
        if (!light->LightEnabledByte()) SwitchScriptLight(*light, true);
        light->RefreshLight();
        // The light rides with the weapon (it is among the weapon's carried entities), so the flash lights
        // the place the shot leaves from, not where the weapon first lay.
        const Vec4& at = shootFx.shootLight->worldMatrix.r[3];
        const Vec4& from = weapon->worldMatrix.r[3];
        Vec4 muzzle, along;
        weapon->GetShotRay(true, muzzle, along);
        ObjectLog().Message(
            "Weapon %s: shoot light at (%.3f, %.3f, %.3f), the weapon at (%.3f, %.3f, %.3f), its muzzle at "
            "(%.3f, %.3f, %.3f)\n",
            weapon->actorName ? weapon->actorName : "?", at.x, at.y, at.z, from.x, from.y, from.z, muzzle.x,
            muzzle.y, muzzle.z);
    }
    // Restarts the fade even if the last flash is still burning; UpdateShootLight, later in the
    // same Step, then reads the curve at 0.
    lightTimer = 0.0f;
    AiStimulusRecord heard;
    ResetPositionUpRecord(heard);
    // The sound is placed at the origin of the last cast, which in a burst may be from an earlier
    // frame.
    heard.position = shot.origin;
    heard.radius = shootFx.stimulusRadius;
    heard.intensity = shootFx.stimulusIntensity;
    heard.duration = shootFx.stimulusDuration;
    heard.hearingFlags = kShotHeardKind;
    heard.source = weapon;
    const CEntity* holder = weapon->LinkedObject();
    // -1 stands for no side when nothing holds the weapon.
    heard.side = holder ? holder->GetAlignment() : -1;
    WeaponWorld().PostStimulus(heard);
}

void CWeaponTakeBehavior::UpdateShootLight(float dt) {
    IScriptLight* light = AsLight(shootFx.shootLight);
    // While the light is off the timer stands still, so only a shot sets the fade going.
    if (!light || !light->LightEnabledByte()) return;
    if (const CCurve* curve = shootFx.shootLightCurve; curve && shootFx.shootLightLifeSpan > 0.0f) {
        const CurvePointArray& keys = curve->curve.keys;
        // The last key's x is taken as the curve's length and stretched over the life span: with a
        // last key at 2.0, a life span of 0.5 and a timer of 0.25, the curve is read at 1.0. A
        // curve without keys counts as 1 long.
        const float span = keys.count > 0 ? keys.points[keys.count - 1].x : 1.0f;
        if (ScriptLightParams* params = light->LightParams()) {
            params->intensity =
                std::max(0.0f, curve->EvaluateAt(span * lightTimer / shootFx.shootLightLifeSpan));
            light->LightDirtyByte() = 1;
            light->RefreshLight();
        }
    }
    lightTimer += dt;
    // The time is added after the curve is read. With a life span of 0.05 and frames of 0.016 the
    // flash is drawn from 0, 0.016, 0.032 and 0.048, then goes off; a span of 0 ends it in the
    // shot's own Step.
    if (lightTimer >= shootFx.shootLightLifeSpan) {
        SwitchScriptLight(*light, false);
        lightTimer = 0.0f;
    }
}

void CWeaponTakeBehavior::PlayMuzzleFx(bool fire) {
    CWeaponObject* weapon = Weapon();
    const CCarriedFx& record = fire ? shootFx.shootFireFx : shootFx.shootFx;
    if (!weapon || !record.effect) return;
    for (oxFxHandle& slot : muzzleFx) {
        // A slot is busy only while its effect is valid and enabled. One that has run out still
        // holds its link, which is released before the slot is reused.
        if (slot.instance && slot.IsValid() && slot.IsEnabled()) continue;
        if (slot.instance) weapon->ReleaseFxLink(slot);
        slot = {};
        CFxStartParams params;
        const Mat44 local = MatrixFromQuatPos(record.rotation, record.position);
        // Points at the matrix on the stack, which lives until the link call below has returned.
        params.local = &local;
        params.carryFlags = record.carryFlags ? record.carryFlags : kCarryDefault;
        params.boneId = static_cast<uint32_t>(record.bone);
        params.subObjectId = record.hierarchyNode;
        params.anchorValue = record.linkValue;
        params.attachToDisplay = (record.fxFlags & kFxLinkAttachToDisplay) != 0;
        slot = weapon->LinkFxInstance(record.effect, params);
        if (slot.IsValid())
            ObjectLog().Message("Weapon %s: muzzle effect %s started\n",
                                weapon->actorName ? weapon->actorName : "?", record.effect->name);
        // One shot starts one effect, so the search ends at the first free slot.
        return;
    }
}

void CWeaponTakeBehavior::StopMuzzleFx() {
    for (oxFxHandle& slot : muzzleFx) {
        // Without an owner there is nothing to release through, and the handles are only emptied.
        if (slot.instance && owner) owner->ReleaseFxLink(slot);
        slot = {};
    }
}

int32_t CWeaponTakeBehavior::RunningMuzzleFx() const {
    int32_t n = 0;
    for (const oxFxHandle& slot : muzzleFx)
        n += slot.instance && slot.IsValid() && slot.IsEnabled();
    return n;
}

// ---- Hero actions -----------------------------------------------------------------------------------------

int32_t CWeaponTakeBehavior::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    triggerPending = false;
    CWeaponObject* weapon = Weapon();
    // No weapon counts as empty, so the trigger then leads to a dry fire.
    const bool empty = !weapon || weapon->IsClipEmpty();
    auto reload = [&](int32_t fromLoaded, int32_t fromEmpty) {
        if (weapon) {
            // The running reload effect is stopped first, so a quick second reload restarts it and
            // its handle is not overwritten while linked.
            StopFx(*weapon, shootFx.reloadFx);
            weapon->StartFxLink(shootFx.reloadFx, true, false, 1.0f);
        }
        // Goes by the current state, not by the clip: only a weapon standing in kReadyEmpty takes
        // the reload from empty.
        SetState(state == kReadyEmpty ? fromEmpty : fromLoaded);
    };
    switch (message.actionId) {
        case 2:
            // Set for an empty weapon too, but Step fires only in kFiring, so a dry fire sends no
            // bullet.
            triggerPending = true;
            if (weapon) weapon->burstCount = 0;
            if (empty) {
                if (weapon) {
                    StopFx(*weapon, shootFx.noAmmoFx);
                    weapon->StartFxLink(shootFx.noAmmoFx, true, false, 1.0f);
                }
                SetState(kDryFire);
            } else {
                SetState(kFiring);
            }
            return 0;
        case 3:
        case 25:
        case 27:
            // The clip is looked at as it is now, so a reload that filled it ends in kReady and
            // one that did not in kReadyEmpty.
            SetState(empty ? kReadyEmpty : kReady);
            return 0;
        case 24:
            reload(kReload, kReloadEmpty);
            return 0;
        case 26:
            reload(kReloadView, kReloadViewEmpty);
            return 0;
        default:
            return CObjectTakenBehavior::OnMsgAHPA(sender, message);
    }
}

void RegisterWeaponTakeBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CWeaponTakeBehavior::s_ClassDesc);
}
