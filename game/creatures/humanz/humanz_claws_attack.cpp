/*
 * Chooses a throwing or reloading combo from the claws left in each hand, and turns the combo's
 * animation messages into claws launched from a pool. FaceTarget sets the combo; OnClawMessage
 * then only counts launches, and Manage performs them after the base update. Each launch takes a
 * claw entity from the pool, reads the hand's matrix, lowers the hand's count and places the claw
 * pointing at the target. The claw counts themselves belong to the HumanZ, so this class holds
 * just the pending launches. The random source is passed as a function, which lets the choice and
 * aiming helpers run on scripted draws.
 */
#include "game/creatures/humanz/humanz_claws_attack.h"

#include <strings.h>

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/character/character.h"
#include "game/creatures/humanz/humanz.h"
#include "game/npc/base/npc.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"

namespace {

// The conditions under which a HumanZ throws no claw, tested in this order.
constexpr int32_t kNoClawConditions[] = {20, 64, 12};

// The integer part of draw x k / 32767 (k just below a whole number, so 32767 stays under it).
int32_t Pick(int32_t (*draw)(), float k) {
    return static_cast<int32_t>(static_cast<float>(draw()) * k * (1.0f / 32767.0f));
}

// Maps a draw of 0 to -0.1 and a draw of 32767 to +0.1.
float Spread(int32_t (*draw)()) {
    return static_cast<float>(draw()) * (1.0f / 32767.0f) * 0.2f - 0.1f;
}

const char* NameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

}  // namespace

const char* ClawComboName(EClawCombo combo) {
    switch (combo) {
        case EClawCombo::kLeft:
            return "Combo_Claws_Left";
        case EClawCombo::kRight:
            return "Combo_Claws_Right";
        case EClawCombo::kRightLeft:
            return "Combo_Claws_Right_Left";
        case EClawCombo::kReload:
            break;
    }
    // Reload also answers for a value outside the enumeration.
    return "Combo_Claws_Reload";
}

EClawCombo ChooseClawComboKind(int32_t left, int32_t right, int32_t leftMax, int32_t rightMax,
                               int32_t (*draw)()) {
    // Tested before the full-hands case: with no claws defined at all, 0 of 0 would count as full
    // and pick a throw.
    if (left < 1 && right < 1) return EClawCombo::kReload;
    if (left == leftMax && right == rightMax) {
        const int32_t r = Pick(draw, 5.999999f);
        // Results 2 to 5 all mean both hands, which gives that combo four chances in six.
        return r == 0 ? EClawCombo::kLeft : r == 1 ? EClawCombo::kRight : EClawCombo::kRightLeft;
    }
    if (left < 1) return EClawCombo::kRight;
    // Reached only with a claw in the left hand, so the right hand alone decides whether there is
    // a choice to draw.
    if (right >= 1) return Pick(draw, 1.999999f) == 0 ? EClawCombo::kLeft : EClawCombo::kRight;
    return EClawCombo::kLeft;
}

Vec4 ClawLaunchDirection(const Mat44& frame, const Vec4* aim, bool boss, const Vec4& targetVelocity,
                         const Vec4& targetForward, float speed, int32_t (*draw)()) {
    const Vec4 from = frame.r[3];
    Vec4 d = frame.r[2];
    if (aim) {
        Vec4 a = *aim;
        if (boss) {
            const float v2 = Vec4DotXYZ(targetVelocity, targetVelocity);
            const float v = std::sqrt(v2);
            // The limit is on the squared speed, so a target slower than about 0.03 counts as
            // standing and its forward axis is used.
            Vec4 u = v2 > 0.001f ? Vec4Scale(targetVelocity, 1.0f / v) : targetForward;
            u.w = 0.0f;
            const Vec4 to = Vec4SubXYZ(a, from);
            const float distance = std::sqrt(Vec4DotXYZ(to, to));
            const float along = distance > 0.0f ? Vec4DotXYZ(u, to) / distance : 0.0f;
            // The rate at which the claw gains on the target along the line to it. With speed 20
            // and a target 10 away fleeing straight at 5, closing is 15, t is 0.67 and the aim
            // moves 3.3 ahead. At 0 or below the claw would not catch up, and the aim stays where
            // it is.
            const float closing = speed - along * v;
            if (closing > 0.0f) {
                const float t = distance / closing;
                a = {a.x + u.x * v * t, a.y + u.y * v * t, a.z + u.z * v * t, a.w};
            }
        }
        // The w parts cancel when both points carry w 1. The length below includes w, so a
        // mismatch would shorten x, y and z.
        d = {a.x - from.x, a.y - from.y, a.z - from.z, a.w - from.w};
    }
    // The scatter is added to the full offset, not to a unit vector, so with an aim point it is at
    // most 0.1 per axis at the target whatever the distance. Without one, d is the frame's axis
    // and the same 0.1 acts as an angle.
    if (!boss) {
        d.x += Spread(draw);
        d.y += Spread(draw);
        d.z += Spread(draw);
    }
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    // A zero offset has no direction; +Z stands in and avoids a division by 0.
    return length > 0.0f ? Vec4{d.x / length, d.y / length, d.z / length, d.w / length} : Vec4{0, 0, 1, 0};
}

Mat44 ClawLaunchMatrix(const Vec4& from, const Vec4& direction, const Vec4& throwerRight) {
    const Vec4 y = {direction.x, direction.y, direction.z, 0.0f};
    Vec4 x = Vec3Cross({0, 1, 0, 0}, y);
    x.w = 0.0f;
    // The cross product with the world's up vanishes for a vertical throw. For a unit direction
    // the limit corresponds to a sine of 0.0001.
    if (Vec4DotXYZ(x, x) < 1e-8f) x = {throwerRight.x, throwerRight.y, throwerRight.z, 0.0f};
    x = Vec4NormalizedCopy(x);
    Vec4 z = Vec3Cross(x, y);
    z.w = 0.0f;
    return {{{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {from.x, from.y, from.z, 1}}};
}

// ---- Class

CBehaviorClassDesc CHumanZClawsAttack::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HACA"),
    .defaultStartState = kReposition,
    .parent = &CNpcRangedAttack::s_ClassDesc,
    .entityClass = &CHumanZ::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHumanZClawsAttack),
    .factory = &ConstructIn<CBehavior, CHumanZClawsAttack>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = nullptr,  // the ranged attack's table, taken at registration
};

void CHumanZClawsAttack::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcRangedAttack::Load(bankOwner, node);
    m_ClawsPoolId = ReadPropertyU64(node, "ClawsPool");
    // Back to the defaults first, since the block is optional and a second Load must not keep the
    // earlier values.
    m_Damage = CDamageDesc{};
    const oxXMBNode damage = node.GetChildByName("Damage");
    if (node.FindChild("Damage") >= 0) ReadDamageDesc(m_Damage, damage);
    m_ProjectedChance = XmbReadFloat(node, "ProjectedRandomFrequency", 0.0f);
}

void CHumanZClawsAttack::Init() {
    CNpcRangedAttack::Init();
    // An entity of another class gives null here, just as a missing one does.
    m_ClawsPool = dynamic_cast<CPoolEntity*>(static_cast<CEntity*>(FindEntity(bank, m_ClawsPoolId)));
    ClearLaunches();
    m_ClawsLaunched = 0;
}

void CHumanZClawsAttack::Term() {
    m_ClawsPool = nullptr;
    ClearLaunches();
    CNpcRangedAttack::Term();
}

void CHumanZClawsAttack::ClearLaunches() {
    m_LaunchPending = 0;
    m_LeftLaunches = m_RightLaunches = 0;
}

// Null when the behaviour's NPC is not a HumanZ; the callers here test for it.
CHumanZ* CHumanZClawsAttack::HumanZ() const {
    return dynamic_cast<CHumanZ*>(Npc());
}

bool CHumanZClawsAttack::CanAttack(CEntity* entity, float& outCost) const {
    if (!IsValidTarget(entity)) return false;
    // Without an NPC the conditions are skipped and the base class decides alone.
    if (const CNpc* npc = Npc())
        for (int32_t condition : kNoClawConditions)
            if (npc->IsSituationOn(condition, 0.0f)) return false;
    return CNpcRangedAttack::CanAttack(entity, outCost);
}

ComboDef* CHumanZClawsAttack::ChooseCombo() const {
    const CHumanZ* humanz = HumanZ();
    if (!humanz || !m_ComboList) return nullptr;
    const int32_t left = humanz->leftClawsRemaining, right = humanz->rightClawsRemaining;
    const int32_t leftMax = static_cast<int32_t>(humanz->leftClaws.size());
    const int32_t rightMax = static_cast<int32_t>(humanz->rightClaws.size());
    const EClawCombo kind = ChooseClawComboKind(left, right, leftMax, rightMax, &NpcRand15);
    if (ComboDef* combo = FindComboByName(m_ComboList, ClawComboName(kind))) return combo;
    // A missing reload combo has no substitute. For a missing throw, full hands try the two-handed
    // combo and other hands the reload, then the list's first combo serves.
    if (kind == EClawCombo::kReload) return nullptr;
    const bool full = left == leftMax && right == rightMax;
    if (ComboDef* combo =
            FindComboByName(m_ComboList, ClawComboName(full ? EClawCombo::kRightLeft : EClawCombo::kReload)))
        return combo;
    return m_ComboList->Combo(0);
}

void CHumanZClawsAttack::FaceTarget() {
    // Chosen before the base call, so the combo is already in place when the strike begins.
    m_StrikeComboParam = ChooseCombo();
    CNpcRangedAttack::FaceTarget();
}

// True means the text was recognised, even if the hand was empty and nothing was counted. The
// hand's own count does not drop here but at the launch.
bool CHumanZClawsAttack::OnClawMessage(const char* text) {
    CHumanZ* humanz = HumanZ();
    if (!text || !humanz || (!m_ClawsPoolId && !m_ClawsPool)) return false;
    if (strcasecmp(text, "MsgClawsReload") == 0) {
        humanz->leftClawsRemaining = static_cast<int32_t>(humanz->leftClaws.size());
        humanz->rightClawsRemaining = static_cast<int32_t>(humanz->rightClaws.size());
        return true;
    }
    if (strcasecmp(text, "MsgLaunchClawsLeft") == 0) {
        if (humanz->leftClawsRemaining > 0) ++m_LeftLaunches, m_LaunchPending = 1;
        return true;
    }
    if (strcasecmp(text, "MsgLaunchClawsRight") == 0) {
        if (humanz->rightClawsRemaining > 0) ++m_RightLaunches, m_LaunchPending = 1;
        return true;
    }
    return false;
}

void CHumanZClawsAttack::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcRangedAttack::Manage();
    LaunchPendingClaws();
}

void CHumanZClawsAttack::LaunchPendingClaws() {
    if (!m_LaunchPending) return;
    const int32_t left = m_LeftLaunches, right = m_RightLaunches;
    // Cleared after the copy and before the throws, so a launch counted during them waits for the
    // next update instead of being wiped.
    ClearLaunches();
    for (int32_t i = 0; i < left; ++i)
        LaunchClaw(true);
    for (int32_t i = 0; i < right; ++i)
        LaunchClaw(false);
}

void CHumanZClawsAttack::LaunchClaw(bool left) {
    CHumanZ* humanz = HumanZ();
    CEntity* claw = humanz && m_ClawsPool ? m_ClawsPool->TakeAny() : nullptr;
    // Without a claw nothing is thrown: the hand keeps it.
    if (!claw) return;
    // Read before ClawThrown, because the matrix is chosen by the remaining count: with 3 of 5
    // left it is claw index 2, and after the decrement it would be index 3.
    const Mat44 frame = left ? humanz->GetLeftClawMatrix() : humanz->GetRightClawMatrix();
    humanz->ClawThrown(left);
    Vec4 aim = {0, 0, 0, 1};
    const Vec4* aimAt = nullptr;
    if (m_Target) {
        aim = m_Target->worldMatrix.r[3];
        // A character with a head position is aimed at there; other targets are aimed at by their
        // origin.
        if (auto* character = dynamic_cast<CCharacter*>(m_Target);
            character && character->m_HeadPosition.kind) {
            Mat44 head;
            character->m_HeadPosition.GetMatrix(head);
            aim = head.r[3];
        }
        aimAt = &aim;
    }
    const Vec4 forward = m_Target ? m_Target->worldMatrix.r[2] : Vec4{0, 0, 1, 0};
    // The boss flag is false, so velocity, forward axis and speed have no effect here and the
    // scatter applies.
    const Vec4 d =
        ClawLaunchDirection(frame, aimAt, false, {0, 0, 0, 0}, forward, m_ProjectileSpeed, &NpcRand15);
    claw->SetWorldMatrix(ClawLaunchMatrix(frame.r[3], d, humanz->worldMatrix.r[0]), true);
    ++m_ClawsLaunched;
    ObjectLog().Message("HumanZ %s: claw %s launched hand %c, %d left\n", NameOf(humanz), NameOf(claw),
                        left ? 'L' : 'R', left ? humanz->leftClawsRemaining : humanz->rightClawsRemaining);
}

void RegisterHumanZClawsAttackClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Copied at registration, so the ranged attack's descriptor must have its table by then.
    CHumanZClawsAttack::s_ClassDesc.stateTable = CNpcRangedAttack::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CHumanZClawsAttack::s_ClassDesc);
}
