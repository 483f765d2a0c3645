/*
 * Makes a melee attack throw blood drops into the shared g_NpcDropList. Spray and Drip each fill a
 * CBloodSprayShot from the trail, the start position and, for a spray, the target; SprayBlood and
 * DripBlood turn that shot into drops. UpdateStrike triggers the spray and Manage the drip, and
 * both share m_DripTimer: an open blow window and the end of a strike refill it, Drip empties it.
 * Drops use ribbon types that belong to m_BloodTrails, so ForgetRibbons has to run before those
 * trails are released or terminated.
 */
#include "game/npc/behaviors/npc_blood_spray_attack.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/combat/melee_combo.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/npc/drops/npc_drops.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr float kDropsPerSecond = 200.0f;
// At 60 frames a second 200 × 1/60 is 3.33, cut to 3 drops; a 0.05 s frame asks for 10 and gets 6,
// and a frame too short for one whole drop still throws 1.
constexpr int32_t kMaxDropsPerFrame = 6;
constexpr float kGravity = -9.81f;
constexpr float kDripGravity = -12.0f;
constexpr float kDrag = 0.2f;
constexpr float kDripLength = 1.0f;
constexpr float kDripRunDown = 0.3f;
constexpr uint32_t kHittingFlags = CNpcDrop::kDecalAtImpact | CNpcDrop::kCollide | CNpcDrop::kMayStrike;
constexpr uint32_t kPlainFlags = CNpcDrop::kDecalAtImpact | CNpcDrop::kCollide;

// Gives 0 to 1, both ends possible. Spray and Drip leave `random` null and so draw from Rand15; a
// caller with its own generator can make the drops repeatable.
float Draw(const CBloodSprayShot& shot) {
    return float(shot.random ? shot.random() : Rand15()) / 32767.0f;
}

int Roll(const CBloodSprayShot& shot) {
    return shot.random ? shot.random() : Rand15();
}

// unit(E − S) with each axis moved by scale × r + offset, r drawn per axis, normalised again.
Vec4 SprayDirection(const CBloodSprayShot& shot, float scale, float offset) {
    Vec4 d = Vec4Sub(shot.end, shot.start);
    d.w = 0.0f;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With start and end at the same point there is no direction to normalise: d stays near zero
    // and the random offsets alone decide where the drop goes.
    if (length > 1e-6f) d = Vec4Scale(d, 1.0f / length);
    d.x += Draw(shot) * scale + offset;
    d.y += Draw(shot) * scale + offset;
    d.z += Draw(shot) * scale + offset;
    const float again = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (again > 1e-6f) d = Vec4Scale(d, 1.0f / again);
    return d;
}

CNpcDrop* NewDrop(CNpcDropList& list, const CBloodSprayShot& shot, const Vec4& velocity, float gravity,
                  uint32_t flags, float life) {
    CNpcDrop* drop = AddDrop(list);
    if (!drop) return nullptr;  // the pool is spent: this drop is skipped
    drop->m_Position = shot.start;
    drop->m_Position.w = 1.0f;
    drop->m_Velocity = velocity;
    drop->m_Gravity = gravity;
    drop->m_Flags = flags;
    drop->m_LifeTime = life;
    drop->m_DecalId = shot.decal;
    SetRibbon(*drop, shot.ribbon);
    return drop;
}

const char* SprayNameOf(const CEntity* entity) {
    return entity && entity->name[0] ? entity->name : "?";
}

}  // namespace

int32_t SprayBlood(CNpcDropList& list, const CBloodSprayShot& shot, float dt) {
    int32_t n = static_cast<int32_t>(dt * kDropsPerSecond);
    n = n < 1 ? 1 : (n > kMaxDropsPerFrame ? kMaxDropsPerFrame : n);
    int32_t added = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Vec4 direction = SprayDirection(shot, 0.1f, -0.05f);
        const Vec4 velocity = Vec4Scale(direction, Draw(shot) + 5.0f);
        // Remainders 0, 1 and 2 make a hitting drop, which lives 2 s, collides, leaves a decal and
        // may strike; the others get no flags and 1 s.
        const bool hits = Roll(shot) % 10 < 3;
        CNpcDrop* drop =
            NewDrop(list, shot, velocity, kGravity, hits ? kHittingFlags : 0u, hits ? 2.0f : 1.0f);
        // A failed add does not end the loop: the remaining drops are still tried, and the return
        // value counts just those that were added.
        if (!drop) continue;
        drop->m_Spare[0] = kDrag;
        if (hits) {
            drop->m_Thrower.Assign(shot.thrower);
            drop->m_Target.Assign(shot.target);
            if (shot.hit) drop->m_Hit = *shot.hit;
        }
        ++added;
    }
    // The wide drop is offset by up to 0.5 per axis against 0.05 above, flies at 1 to 3 against 5
    // to 6 and lives half a second. It collides but carries no damage. With it, one call adds at
    // most 7 drops.
    const Vec4 direction = SprayDirection(shot, 1.0f, -0.5f);
    if (NewDrop(list, shot, Vec4Scale(direction, Draw(shot) * 2.0f + 1.0f), kGravity, kPlainFlags, 0.5f))
        ++added;
    return added;
}

int32_t DripBlood(CNpcDropList& list, const CBloodSprayShot& shot) {
    // The chance is per call, not per second: at 60 frames a second about 6 drops fall each
    // second.
    if (Roll(shot) % 10 >= 1) return 0;
    return NewDrop(list, shot, kVec4Zero, kDripGravity, kPlainFlags, 1.0f) ? 1 : 0;
}

// ---- Class ---------------------------------------------------------------------------------------------

CBehaviorClassDesc CNpcBloodSprayAttack::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPBS"),
    .defaultStartState = kReposition,
    .parent = &CNpcMeleeAttack::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcBloodSprayAttack),
    .factory = &ConstructIn<CBehavior, CNpcBloodSprayAttack>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = nullptr,  // the attack's table, taken at registration
};

CNpcBloodSprayAttack::~CNpcBloodSprayAttack() {
    ForgetRibbons();
    m_BloodStart.Release();
    m_BloodTrails.Release();
}

void CNpcBloodSprayAttack::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcMeleeAttack::Load(bankOwner, node);
    m_BloodTrails.Read(bankOwner, node.GetChildByName("BloodTrails"));
    m_BloodStart.Release();
    if (node.FindChild("BloodStartPosition") >= 0)
        m_BloodStart.Read(bankOwner, node.GetChildByName("BloodStartPosition"));
    m_HitInfoRead = CDamageDesc();
    if (node.FindChild("HitInfo") >= 0) {
        const oxXMBNode hit = node.GetChildByName("HitInfo");
        // HitInfo may be an array or a plain node. Of an array just the first item is read;
        // without the node the damage keeps the defaults set above.
        ReadDamageDesc(m_HitInfoRead, hit.IsArray() && hit.GetArraySize() > 0 ? hit.GetArrayItem(0) : hit);
    }
}

void CNpcBloodSprayAttack::ForgetRibbons() {
    for (int32_t i = 0; i < m_BloodTrails.count; ++i)
        if (m_BloodTrails.entries[i].hasRibbon)
            ForgetRibbonType(g_NpcDropList, &m_BloodTrails.entries[i].ribbon);
}

void CNpcBloodSprayAttack::ClearRuntime() {
    ForgetRibbons();
    CNpcBehavior::ClearRuntime();
    m_BloodTrails.Release();
    m_BloodStart.Release();
}

void CNpcBloodSprayAttack::Init() {
    CNpcMeleeAttack::Init();
    m_BloodTrails.Init(bank);
    m_BloodStart.Resolve(bank);
    // Each Init starts again from the damage as loaded, so a change made to m_HitInfo during one
    // run does not last into the next.
    m_HitInfo = m_HitInfoRead;
    m_SprayDone = 0;
    m_DripTimer = 0.0f;
    m_SprayedTotal = 0;
    // A missing ribbon is reported but does not stop the attack: its blows still run, while Spray
    // and Drip add nothing because Trail returns null.
    if (!Trail())
        ObjectLog().Message("NPC %s: blood spray attack without a blood trail ribbon sprays nothing\n",
                            SprayNameOf(Npc()));
}

void CNpcBloodSprayAttack::Term() {
    m_ComboListId = 0;
    ForgetRibbons();
    m_BloodTrails.Term();
    m_BloodStart.Unresolve();
    CNpcMeleeAttack::Term();
}

void CNpcBloodSprayAttack::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcMeleeAttack::Begin(previous, startState, arguments);
    // Drops what is left of an earlier drip; the timer stays at zero until this run sprays or
    // leaves a strike.
    m_DripTimer = 0.0f;
}

void CNpcBloodSprayAttack::Manage() {
    CNpcMeleeAttack::Manage();
    Drip(GameFrameTime());
}

void CNpcBloodSprayAttack::FaceTarget() {
    CNpcMeleeAttack::FaceTarget();
    m_SprayDone = 0;
}

void CNpcBloodSprayAttack::UpdateStrike() {
    CNpcMeleeAttack::UpdateStrike();
    Spray(GameFrameTime());
}

void CNpcBloodSprayAttack::OnStrikeExit() {
    CNpcMeleeAttack::OnStrikeExit();
    // Refilled even if the strike sprayed nothing, for example when it ended before its blow
    // window opened.
    m_DripTimer = kDripLength;
}

const CBloodTrail* CNpcBloodSprayAttack::Trail() const {
    // Just entry 0 counts: a ribbon in a later entry is not used when the first has none.
    return m_BloodTrails.count > 0 && m_BloodTrails.entries[0].hasRibbon ? &m_BloodTrails.entries[0]
                                                                         : nullptr;
}

int32_t CNpcBloodSprayAttack::Spray(float dt) {
    CNpc* npc = Npc();
    const CBloodTrail* trail = Trail();
    if (!npc || !trail) return 0;
    const BlowDef* blow = npc->comboPlayer.CurrentBlow();
    const float t = npc->comboPlayer.Time();
    // Both ends of the window count: with startBlow 0.3 and endBlow 0.5, a time of 0.5 still
    // sprays and 0.51 does not. AlwaysDangerous skips the time test.
    if (!blow || !(blow->AlwaysDangerous || (blow->startBlow <= t && t <= blow->endBlow))) return 0;
    m_DripTimer = kDripLength;
    CBloodSprayShot shot;
    if (m_BloodStart.kind != 0)
        m_BloodStart.GetPosition(shot.start);
    else
        npc->GetReferencePoint(0, shot.start);
    // The target box's position is the fallback aim, kept when there is no target, when it is not
    // a CCharacter or when it has no head bone.
    shot.end = m_TargetBox.frame.r[3];
    if (m_Target && m_Target->IsKindOf(CCharacter::s_ClassDesc.code)) {
        const auto* character = static_cast<const CCharacter*>(m_Target);
        if (character->m_HeadBone >= 0)
            shot.end =
                character->GetBoneWorldMatrix(static_cast<uint32_t>(character->m_HeadBone), false).r[3];
    }
    shot.end.w = 1.0f;
    npc->SetTargetPoint(4, 0.1f, shot.end);
    shot.ribbon = &trail->ribbon;
    shot.decal = static_cast<uint32_t>(trail->decalType);
    shot.thrower = npc;
    shot.target = m_Target;
    shot.hit = &m_HitInfo;
    const int32_t added = SprayBlood(g_NpcDropList, shot, dt);
    // m_SprayedTotal is zero until the first drop is added, so this is logged once per Init.
    if (m_SprayedTotal == 0 && added > 0)
        ObjectLog().Message("NPC %s: blood spray from (%.2f, %.2f, %.2f) toward (%.2f, %.2f, %.2f)\n",
                            SprayNameOf(npc), shot.start.x, shot.start.y, shot.start.z, shot.end.x,
                            shot.end.y, shot.end.z);
    m_SprayedTotal += added;
    return added;
}

int32_t CNpcBloodSprayAttack::Drip(float dt) {
    if (m_DripTimer <= 0.0f) return 0;
    int32_t added = 0;
    // Unlike Spray, the drip has no reference point to fall back on: without a blood start nothing
    // falls, yet the timer below still runs down.
    if (const CBloodTrail* trail = Trail(); trail && m_BloodStart.kind != 0) {
        CBloodSprayShot shot;
        m_BloodStart.GetPosition(shot.start);
        shot.ribbon = &trail->ribbon;
        shot.decal = static_cast<uint32_t>(trail->decalType);
        added = DripBlood(g_NpcDropList, shot);
    }
    // At 0.05 s a frame the timer loses 0.015, so a full 1.0 lasts 67 frames.
    m_DripTimer -= dt * kDripRunDown;
    if (m_DripTimer <= 0.0f) m_DripTimer = 0.0f;
    return added;
}

void RegisterNpcBloodSprayAttackClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Taken here at run time because the static descriptor starts with a null table; it has to be
    // filled in before the descriptor is registered.
    CNpcBloodSprayAttack::s_ClassDesc.stateTable = CNpcAttackBehavior::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CNpcBloodSprayAttack::s_ClassDesc);
}
