/*
 * Drives an NPC's close-range attack as a state machine over the base attack behaviour: approach
 * or wait near the target, fight for position, strike, and fall back. Manage refreshes the target
 * box before the base update, and the box then feeds combo choice, position searches and reach
 * tests. In the fight state the first blow of the chosen combo must both reach that box and get a
 * free answer from an asynchronous path query before the strike begins. During the strike the
 * combo player sets the timing, and each follow-up blow must pass the same test or the NPC returns
 * to the fight.
 */
#include "game/npc/behaviors/npc_melee_attack.h"

#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/npc/combat/melee_combo.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"

namespace {

// Yaws smaller than this skip the turned-frame overlap tests, which would only repeat the unturned
// ones.
constexpr float kNoYaw = 0.00001f;
constexpr float kPathStep = 0.1f;
// Compared with a sum of dot products of successive steps, so its unit is squared distance and not
// path length.
constexpr float kPathCut = 0.5f;
constexpr uint32_t kPathFlags = 0x202000;
constexpr float kRecentBlowLifetime = 2.0f;
constexpr float kDecisionPause = 0.5f;
constexpr int32_t kMaxStrikeRetries = 3;
constexpr uint32_t kBlowPredicts = 0x1;
constexpr float kSearchRadius = 20.0f;
constexpr int32_t kSearchBudget = 500;
constexpr float kSearchThreshold = 0.9f;
// These two ranges are measured from the NPC to the tracked target position. Farther out
// SearchOrGo walks straight at the wanted point and starts no search.
constexpr float kStrikeSearchRange = 15.0f;
constexpr float kWaitSearchRange = 10.0f;

float MeleeDistance(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// A blow with this bit is judged by its overall volume alone; CanBlowReach then ignores its timed
// samples.
constexpr uint32_t kBlowSkipsRootSamples = 0x2;
// Size of the stack arrays in PostPathQuery, so it bounds a blow's path to 63 segments.
constexpr int32_t kMaxPathPoints = 64;

const char* MeleeNameOf(const CEntity* entity) {
    return entity && entity->name[0] ? entity->name : "?";
}

// The frame turned about its own vertical axis by yaw (radians, positive toward +x from +z).
Mat44 TurnedFrame(const Mat44& frame, float yaw) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    Mat44 out = frame;
    const Vec4 right = frame.r[0], forward = frame.r[2];
    // At a yaw of a quarter turn the new forward is the old right and the new right is the old
    // backward. The up row and the position stay as copied, so boxes placed in this frame turn
    // about the NPC's own origin.
    out.r[2] = Vec4Add(Vec4Scale(forward, c), Vec4Scale(right, s));
    out.r[0] = Vec4Sub(Vec4Scale(right, c), Vec4Scale(forward, s));
    return out;
}

bool VolumeOverlaps(const BlowDef& blow, const Mat44& frame, const Obb& target) {
    // An inverted range on x marks a volume that was never filled in. It has to be refused here
    // because a box built from it would have negative extents.
    if (blow.volumeMin.x > blow.volumeMax.x) return false;  // never sampled
    return ObbOverlap(BoxInFrame(blow.volumeMin, blow.volumeMax, frame), target);
}

// The box about a character's ragdoll hit zones in the world (his rotation); false without zones.
bool BodyBoxOfZones(const CCharacter& character, Obb& out) {
    CCharacterRagDoll* ragdoll = character.ragDoll;
    if (!ragdoll || ragdoll->hitZones.zones.Count() == 0) return false;
    Obb all, unflagged;
    ragdoll->hitZones.ComputeHitZoneBoxes(all, unflagged);
    // Written as a negated range test so that a NaN extent is refused as well as a negative or
    // huge one; the caller then falls back to the character's width and height.
    if (!(all.halfExtents.x >= 0.0f && all.halfExtents.x < 100.0f)) return false;  // no zone body
    // The zones' box comes with its centre in the character's space.
    out.frame = all.frame;
    // Only the centre is transformed; the rotation rows are taken over from the zones' box as they
    // are.
    out.frame.r[3] = MatrixTransformPoint(all.frame.r[3], character.worldMatrix);
    out.halfExtents = all.halfExtents;
    return true;
}

bool SampleOverlaps(const CReachSample& sample, const Mat44& frame, const Obb& target) {
    Vec4 min, max;
    DecodeReachSample(sample, min, max);
    return ObbOverlap(BoxInFrame(min, max, frame), target);
}

}  // namespace

// Reduces the root motion of an animation to a few points for a swept path test. It samples every
// 0.1 and keeps a point once the dot products of successive steps add up to 0.5, so fast straight
// motion gets points more often than slow or winding motion. A root that cannot be sampled, or
// room for fewer than two points, gives 0; any success gives at least two points, start and end.
int32_t BlowPathPoints(const void* animation, Vec4* points, float* times, int32_t capacity) {
    Vec4 root;
    float length = 0.0f;
    if (capacity < 2 || !BlowRootPositionAt(animation, 0.0f, root, length)) return 0;
    int32_t count = 0;
    points[count] = root;
    times[count++] = 0.0f;
    Vec4 previous = root, previousStep = {0, 0, 0, 0};
    float accumulated = 0.0f;
    bool first = true;
    for (float t = kPathStep;; t += kPathStep) {
        // The tolerance absorbs the rounding that builds up in t; without it a sample could fall a
        // hair before the end and be followed by a nearly identical one.
        const bool last = t >= length - 1e-5f;
        const float at = last ? length : t;
        Vec4 current;
        BlowRootPositionAt(animation, at, current, length);
        const Vec4 step = Vec4Sub(current, previous);
        // The first step has no predecessor to multiply with. For a root moving a steady 0.3 per
        // sample each later step adds 0.09, so the sum passes 0.5 after six additions, at the
        // seventh sample (t = 0.7).
        if (!first)
            accumulated += step.x * previousStep.x + step.y * previousStep.y + step.z * previousStep.z;
        first = false;
        // The end of the animation yields a point whatever the sum is, as long as there is room,
        // so the path covers the last stretch too.
        if ((accumulated >= kPathCut || last) && count < capacity) {
            points[count] = current;
            times[count++] = at;
            accumulated = 0.0f;
        }
        previous = current;
        previousStep = step;
        if (last) break;
    }
    return count;
}

// ---- Class ---------------------------------------------------------------------------------------------

CBehaviorClassDesc CNpcMeleeAttack::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPAM"),
    .defaultStartState = kReposition,
    .parent = &CNpcAttackBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcMeleeAttack),
    .factory = &ConstructIn<CBehavior, CNpcMeleeAttack>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = nullptr,  // the attack's table, taken at registration
};

void CNpcMeleeAttack::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcAttackBehavior::Load(bankOwner, node);
    const oxXMBNode list = node.GetChildByName("BhvComboList");
    // Zero stands for no combo list: Init then looks nothing up and logs nothing, and
    // CheckAttackRequest refuses every request.
    m_ComboListId = list.HasValue() ? list.GetUInt64() : 0;
    const oxXMBNode flee = node.GetChildByName("CanFlee");
    m_CanFlee = flee.HasValue() && flee.GetBool() ? 1 : 0;
}

void CNpcMeleeAttack::Init() {
    CNpcAttackBehavior::Init();
    // The lookup and the sampling belong here and not in Load: ProcessComboList works with the
    // combo player of the NPC, and the reach tests later read the volumes and samples it prepares.
    m_LastEndTime = -1.0f;
    m_ComboList = m_ComboListId ? FindComboList(bank, m_ComboListId) : nullptr;
    if (CNpc* npc = Npc(); npc && m_ComboList) {
        const CComboListSampling sampling = ProcessComboList(m_ComboList, npc->comboPlayer);
        ObjectLog().Message("Combo list %s: %d combos, %d blows sampled, reach %.2f\n", m_ComboList->name,
                            sampling.combos, sampling.blowsSampled, sampling.largestReach);
    } else if (m_ComboListId) {
        ObjectLog().Error("NPC %s: combo list 0x%016llX not found\n", MeleeNameOf(Npc()),
                          static_cast<unsigned long long>(m_ComboListId));
    }
    m_AimAtHandledObject = m_TargetSeenOnce = 0;
    m_PathQuery = -1;
    m_SearchLaunched = 0;
    // Two fixed chains are linked once, and a search is given only the head of one. The first
    // serves strikes and ordinary waiting, the second waiting while keeping away. The links point
    // at members of this object, so it must not be moved while they are in use.
    m_RingFilter.next = &m_CrowdFilter;
    m_CrowdFilter.next = &m_LineFilter;
    m_LineFilter.next = nullptr;
    m_FleeRingFilter.next = &m_FleeCrowdFilter;
    m_FleeCrowdFilter.next = &m_WorldPointFilter;
    m_WorldPointFilter.next = nullptr;
}

void CNpcMeleeAttack::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    // The combo list is in force on the NPC's player while the attack runs.
    if (CNpc* npc = Npc(); npc && m_ComboList) npc->comboPlayer.PushComboList(m_ComboList, this);
    CNpcAttackBehavior::Begin(previous, startState, arguments);
    // A combo left from an earlier run is dropped; UpdateApproach chooses a fresh one before the
    // fight needs it.
    m_CurrentCombo = nullptr;
}

void CNpcMeleeAttack::End(CBehavior* next) {
    m_CurrentCombo = nullptr;
    CNpcAttackBehavior::End(next);
    // Popped after the base End, the reverse of Begin, and under the same condition as the push so
    // that the two stay balanced. The behaviour itself is the key that identifies its list.
    if (CNpc* npc = Npc(); npc && m_ComboList) npc->comboPlayer.PopComboList(this);
}

void CNpcMeleeAttack::LeaveState(int32_t left, int32_t next) {
    CNpcAttackBehavior::LeaveState(left, next);
    // Both requests describe the situation of the fight being left. Forgetting the query id makes
    // the next reach test ask again instead of taking an answer computed for an old position.
    if (left == kFight) {
        CancelSearch();
        m_PathQuery = -1;
    }
}

void CNpcMeleeAttack::Manage() {
    // The box is refreshed ahead of the base update so that the base update works with this
    // frame's target. Without a valid target the last box is kept.
    if (IsValidTarget(m_Target)) {
        UpdateTargetBox();
        m_TargetSeenOnce = 1;
        KeepTargetOffBlowPath();
    }
    CNpcAttackBehavior::Manage();
    // Recorded after the base update, because UpdateStrike may have replaced the strike frame,
    // changed the blow or left the state during it.
    if (state == kStrike) RecordStrikeHits();
}

void CNpcMeleeAttack::KeepTargetOffBlowPath() {
    CNpc* npc = Npc();
    if (!npc || !m_Target) return;
    // The AI world's tests of this NPC skip the bodies his AI entity tracks, and the blow is meant to end
    // in the target: without this the target's own body answers the blow's path "blocked".
    if (CAiEntity* ai = npc->GetAiInfo(0)) ai->TrackEntityOf(m_Target);
}

bool CNpcMeleeAttack::CanAttack(CEntity* entity, float& outCost) const {
    if (!IsValidTarget(entity)) return false;
    const CNpc* npc = Npc();
    // Any of three situations on the NPC himself forbids the attack, but only two of them, 12 and
    // 64, protect another NPC from being chosen. These early refusals leave outCost unwritten.
    if (npc && (npc->IsSituationOn(20, 0.0f) || npc->IsSituationOn(64, 0.0f) || npc->IsSituationOn(12, 0.0f)))
        return false;
    if (entity->IsKindOf(CCharacter::s_ClassDesc.code)) {
        const auto* character = static_cast<const CCharacter*>(entity);
        // The dynamic cast separates NPCs from other characters; a character that is no NPC skips
        // the situation test and goes on to the base check.
        if (const auto* other = dynamic_cast<const CNpc*>(character);
            other && (other->IsSituationOn(12, 0.0f) || other->IsSituationOn(64, 0.0f)))
            return false;
    }
    return CNpcAttackBehavior::CanAttack(entity, outCost);
}

bool CNpcMeleeAttack::CheckAttackRequest() {
    if (!m_ComboList) return false;
    return CNpcAttackBehavior::CheckAttackRequest();
}

// ---- Target box and choice ---------------------------------------------------------------------------

void CNpcMeleeAttack::UpdateTargetBox() {
    if (!m_Target) return;
    m_AimAtHandledObject = 0;
    // Anything that is not a character gets a cube with sides of 1 around its origin, whatever its
    // real size.
    if (!m_Target->IsKindOf(CCharacter::s_ClassDesc.code)) {
        m_TargetBox.frame = m_Target->worldMatrix;
        m_TargetBox.halfExtents = {0.5f, 0.5f, 0.5f, 0};
    } else {
        // The character's body: the box of his ragdoll's hit zones where he has them (what a blow can
        // touch), else his bounds about his feet; upright with his yaw.
        const auto* character = static_cast<const CCharacter*>(m_Target);
        const float halfWidth = character->GetEntityWidth() * 0.5f;
        Obb body;
        if (!BodyBoxOfZones(*character, body)) {
            const float halfHeight = character->GetEntityHeight() * 0.5f;
            body.frame = character->worldMatrix;
            const Vec4 feet = character->worldMatrix.r[3];
            body.frame.r[3] = {feet.x, feet.y + halfHeight, feet.z, 1};
            body.halfExtents = {halfWidth, halfHeight, halfWidth, 0};
        }
        m_TargetBox.frame = body.frame;
        const Vec4 e = body.halfExtents;
        // This target gets a column only 0.16 wide at full height, so a blow must pass close to
        // his centre line to count as reaching. Other characters lose a tenth of each extent,
        // which asks for a small real overlap and not a graze.
        if (character->IsKindOf(MakeClassCode("AVOS")) || std::strcmp(character->name, "Hero") == 0)
            m_TargetBox.halfExtents = {0.08f, e.y, 0.08f, 0};
        else
            m_TargetBox.halfExtents = {e.x * 0.9f, e.y * 0.9f, e.z * 0.9f, e.w * 0.9f};
    }
    // Added after the shrinking, so it is not scaled by it. At a tracked speed of 4 each half
    // extent grows by 0.2, and the thin column goes from 0.08 to 0.28.
    const float grow = m_TrackedSpeed * 0.05f;
    m_TargetBox.halfExtents.x += grow;
    m_TargetBox.halfExtents.y += grow;
    m_TargetBox.halfExtents.z += grow;
}

void CNpcMeleeAttack::ChooseNextCombo() {
    CNpc* npc = Npc();
    // Everything remembered about the previous combo is cleared before the early return, since a
    // pending path query or a stored answer would otherwise be credited to the new combo. The -1
    // means no answer yet.
    m_CurrentCombo = nullptr;
    m_PathQuery = -1;
    m_LastPathAnswer = -1;
    m_LastReach = 0;
    if (!npc) return;
    // The choice may come back null, which UpdateFight takes as a reason to leave. Blows put aside
    // by UpdateFight reach the chooser through the NPC's recent blows.
    m_CurrentCombo = npc->comboPlayer.ChooseCombo(m_TrackedPosition, m_TrackedVelocity, m_TrackedSpeed,
                                                  m_TargetBox, m_TargetBox.halfExtents.y, npc->RecentBlows(),
                                                  m_AimAtHandledObject ? 2 : 1);
}

void CNpcMeleeAttack::BeginCombo() {
    CNpc* npc = Npc();
    if (!npc) return;
    npc->comboPlayer.Begin(m_CurrentCombo);
    // The kind test guards the cast: a target that is no character can be struck but is not
    // entered as a fight target.
    if (m_Target && m_Target->IsKindOf(CCharacter::s_ClassDesc.code))
        npc->m_Fight.SetFightTarget(static_cast<CCharacter*>(m_Target));
}

const BlowDef* CNpcMeleeAttack::FirstBlow() const {
    // The opening blow stands for the whole combo while the NPC is getting into place: lead time,
    // reach and prediction all come from it. Later blows are judged only once the player reaches
    // them.
    return m_CurrentCombo ? m_CurrentCombo->Blow(0) : nullptr;
}

float CNpcMeleeAttack::GetStrikeLeadTime() const {
    const BlowDef* blow = FirstBlow();
    return blow ? blow->refTime : 0.0f;
}

float CNpcMeleeAttack::GetStrikeReach() const {
    const BlowDef* blow = FirstBlow();
    return blow ? blow->reach : 0.0f;
}

void CNpcMeleeAttack::GetDesiredPosition(Vec4& out) const {
    const float angle = GetWaitAngle();
    const float reach = GetStrikeReach();
    const Vec4 at = m_TargetBox.frame.r[3];
    // The wait angle runs from +x toward +z, unlike the yaw used for turning, which starts at +z.
    // A target at x 10, z 5 with a reach of 2 and an angle of a quarter turn gives x 10, z 7.
    // Without a combo the reach is 0 and the point is the target itself.
    out = {at.x + std::cos(angle) * reach, at.y, at.z + std::sin(angle) * reach, 1};
    const BlowDef* blow = FirstBlow();
    if (blow && (blow->Flags & kBlowPredicts) && CanAttackTarget()) {
        // The input is copied first because the same variable receives the result.
        const Vec4 from = out;
        PredictPosition(out, from, GetStrikeLeadTime());
    }
}

namespace {

// The hero's fight lock, when it holds the NPC and the NPC fights the hero.
bool HeroFightLockQuery(const CNpc& npc, Vec4& heroPosition, Vec4& heroForward, float& shortRange,
                        float& shortAngle, float& angle) {
    // The outputs are written only when the lock applies to this NPC; on false the caller must not
    // read them.
    const IHeroFightLock* lock = g_HeroFightLock;
    if (!lock || !g_Hero || !lock->IsLockActive() || npc.FightTarget() != g_Hero || !lock->Contains(&npc))
        return false;
    const FightLockCreatureSettings settings = lock->CreatureSettings();
    heroPosition = g_Hero->worldMatrix.r[3];
    heroForward = g_Hero->worldMatrix.r[2];
    shortRange = settings.shortRangeDistanceInLock;
    shortAngle = settings.shortRangeMaxAngleInLock;
    angle = settings.maxAngleToAttackInLock;
    return true;
}

}  // namespace

// Held as a replaceable pointer. IsInLockAttackAngle treats null, like a query that returns false,
// as no restriction.
bool (*g_MeleeLockQuery)(const CNpc& npc, Vec4& heroPosition, Vec4& heroForward, float& shortRange,
                         float& shortAngle, float& angle) = &HeroFightLockQuery;

// Tells whether the NPC stands far enough in front of the hero to strike under the fight lock. The
// angle is measured at the hero, on the ground plane, between his forward and the line to the NPC.
// Every case without a usable lock or direction answers true, so the lock can only withhold
// strikes.
bool CNpcMeleeAttack::IsInLockAttackAngle() const {
    const CNpc* npc = Npc();
    if (!npc || !m_Target || !g_MeleeLockQuery) return true;
    Vec4 heroPosition, heroForward;
    float shortRange = 0.0f, shortAngle = 0.0f, angle = 0.0f;
    if (!g_MeleeLockQuery(*npc, heroPosition, heroForward, shortRange, shortAngle, angle)) return true;
    const Vec4 at = npc->WorldPosition();
    const float dx = at.x - heroPosition.x, dz = at.z - heroPosition.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // With a short range of 3, a short angle of 1.5 and a normal angle of 0.5, an NPC 60 degrees
    // (1.05 radians) off the hero's forward may strike from 2 away but not from 5.
    const float allowed = d < shortRange ? shortAngle : angle;
    if (d < 1e-6f) return true;
    const float fl = std::sqrt(heroForward.x * heroForward.x + heroForward.z * heroForward.z);
    if (fl < 1e-6f) return true;
    float cosine = (heroForward.x * dx + heroForward.z * dz) / (fl * d);
    // Rounding can push the quotient just past 1, where acos gives NaN; the comparison below would
    // then refuse an NPC standing straight ahead.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    return std::acos(cosine) <= allowed;
}

// Gives the signed yaw by which the NPC can turn toward the point within time t, limited by what
// his locomotion manages. It returns 0 when the blow allows no turning (negative endOrient), when
// there is no locomotion, or when a direction has no length on the ground plane.
float CNpcMeleeAttack::YawToward(const BlowDef* blow, const Vec4& point, float t) const {
    const CNpc* npc = Npc();
    if (!npc || !blow || blow->endOrient < 0.0f) return 0.0f;
    const CNpcStandardBehavior* locomotion = NpcLocomotion(*npc);
    if (!locomotion) return 0.0f;
    const Vec4 at = npc->WorldPosition();
    Vec4 d = {point.x - at.x, 0, point.z - at.z, 0};
    const float dl = std::sqrt(d.x * d.x + d.z * d.z);
    const Vec4 f = npc->worldMatrix.r[2];
    const float fl = std::sqrt(f.x * f.x + f.z * f.z);
    if (dl < 1e-6f || fl < 1e-6f) return 0.0f;
    float cosine = (f.x * d.x + f.z * d.z) / (fl * dl);
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    float yaw = std::acos(cosine);
    // Facing +z with the point toward +x makes this term positive, matching the sign TurnedFrame
    // expects. A point exactly behind gives 0 and is turned to the negative side.
    if (f.z * d.x - f.x * d.z <= 0.0f) yaw = -yaw;
    // Turning time normally ends at endOrient: with endOrient 0.2 and t 0.5 only 0.2 of turning
    // counts. With the flag set all of t counts, in keeping with UpdateStrike, which then goes on
    // facing the target through the whole blow.
    const float within =
        (blow->Flags & kBlowOrientStopsAtOnce) ? t : (blow->endOrient < t ? blow->endOrient : t);
    const float limit = locomotion->TurnAngleWithin(within);
    return yaw > limit ? limit : (yaw < -limit ? -limit : yaw);
}

void CNpcMeleeAttack::PostPathQuery(const BlowDef& blow) {
    CNpc* npc = Npc();
    Vec4 points[kMaxPathPoints];
    float times[kMaxPathPoints];
    const int32_t count = BlowPathPoints(blow.AnimFile.animation, points, times, kMaxPathPoints);
    // Giving up here or below leaves m_PathQuery at -1, so CanBlowReach tries to post again on its
    // next call.
    if (!npc || count < 2) return;
    // The AI world reads the query's user as its own entity: an NPC without one posts none it could misread
    // (the query is then answered blocked).
    const uintptr_t user = reinterpret_cast<uintptr_t>(npc->GetAiInfo(0));
    int32_t id = -1;
    if (!g_AiManager.BeginSegmentQuery(id, user)) return;
    // The sweep is slightly narrower than the body: a width of 0.8 gives a radius of 0.36 and not
    // 0.4.
    const float radius = 0.45f * npc->GetEntityWidth();
    // The first point is the NPC itself; the others are the root's points taken into the world.
    Vec4 from = npc->WorldPosition();
    for (int32_t i = 1; i < count; ++i) {
        const Vec4 to = MatrixTransformPoint(points[i], npc->worldMatrix);
        const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
        g_AiManager.AddQuerySegment(a, b, radius, kPathFlags);
        from = to;
    }
    // The id is kept only after every segment has been added and the query is marked, so a poll
    // cannot refer to a half-filled query.
    g_AiManager.MarkQuery();
    m_PathQuery = id;
}

// Tests the geometry at once and the path over several calls. The first call posts the path query
// and later calls poll it, so true can come only on the call that receives the answer, never on
// the one that asks. Callers must keep calling with the same blow and reset m_PathQuery to -1 when
// the blow changes. Until the answer arrives outReach reports the current frame alone.
bool CNpcMeleeAttack::CanBlowReach(const BlowDef* blow, bool& outReach, bool& outPathFree,
                                   bool& outAnswered) {
    outReach = outPathFree = outAnswered = false;
    CNpc* npc = Npc();
    // A target out of perception refuses at once and neither posts nor polls, so a query already
    // running stays pending.
    if (!npc || !m_Target || !blow || m_TargetLostTime > 0.0f) return false;
    // A copy, since prediction and widening apply to this test only and must not leak into the
    // shared target box.
    Obb box = m_TargetBox;
    if (blow->Flags & kBlowPredicts) {
        Vec4 predicted;
        PredictPosition(predicted, box.frame.r[3], blow->refTime);
        box.frame.r[3] = {predicted.x, predicted.y, predicted.z, 1};
    }
    // A bad choice widens the box by its factor; a factor of 0 (the key's default) would shrink the target to
    // a point no blow meets, so it leaves the box as it is.
    if (IsBadChoice() && m_BadChoiceFactor > 0.0f) {
        // Extents are raised to at least 0.5 before scaling, so a thin target widens as well: 0.08
        // with a factor of 1.5 becomes 0.75, not 0.12.
        for (float* e : {&box.halfExtents.x, &box.halfExtents.y, &box.halfExtents.z})
            *e = (*e < 0.5f ? 0.5f : *e) * m_BadChoiceFactor;
        box.halfExtents.w *= m_BadChoiceFactor;
    }
    const Mat44 frame = npc->worldMatrix;
    // The tests go from the overall volume at the present facing, to the volume after the turn he
    // can still make, to the timed samples. Each runs only if those before it found no overlap.
    outReach = VolumeOverlaps(*blow, frame, box);
    if (!outReach) {
        const float yaw = YawToward(blow, box.frame.r[3], blow->refTime);
        if (std::fabs(yaw) > kNoYaw) outReach = VolumeOverlaps(*blow, TurnedFrame(frame, yaw), box);
    }
    if (!outReach && !(blow->Flags & kBlowSkipsRootSamples) && blow->rootSamples) {
        if (!(blow->Flags & kBlowPredicts)) {
            for (const CReachSample* s = blow->rootSamples; s && !outReach; s = s->next)
                outReach = SampleOverlaps(*s, frame, box);
            // With a target that is not predicted, one yaw for the full reference time serves
            // every sample; an overlap already found makes it 0 and skips the second pass.
            const float yaw = outReach ? 0.0f : YawToward(blow, box.frame.r[3], blow->refTime);
            if (std::fabs(yaw) > kNoYaw)
                for (const CReachSample* s = blow->rootSamples; s && !outReach; s = s->next)
                    outReach = SampleOverlaps(*s, TurnedFrame(frame, yaw), box);
        } else {
            // Starts from the unpredicted target position because the box here has already been
            // moved ahead by the reference time, and moving it again would count the motion twice.
            // The widened extents are kept.
            auto predictedBox = [&](float t) {
                Obb b = box;
                Vec4 p;
                PredictPosition(p, m_TargetBox.frame.r[3], t);
                b.frame.r[3] = {p.x, p.y, p.z, 1};
                return b;
            };
            for (const CReachSample* s = blow->rootSamples; s && !outReach; s = s->next)
                outReach = SampleOverlaps(*s, frame, predictedBox(s->time));
            for (const CReachSample* s = blow->rootSamples; s && !outReach; s = s->next) {
                const Obb b = predictedBox(s->time);
                // Each sample has its own time, so both the target's place and the turn achieved
                // by then are worked out per sample. An early sample allows less turning than a
                // late one.
                const float yaw = YawToward(blow, b.frame.r[3], s->time);
                if (std::fabs(yaw) > kNoYaw) outReach = SampleOverlaps(*s, TurnedFrame(frame, yaw), b);
            }
        }
    }
    if (m_PathQuery == -1) {
        Vec4 root;
        float length = 0.0f;
        if (BlowRootPositionAt(blow->AnimFile.animation, 0.0f, root, length)) PostPathQuery(*blow);
        // Seeds the memory for this query with the present result, which also discards what was
        // remembered for the previous query.
        m_ReachedWhileAsking = outReach ? 1 : 0;
    } else {
        // The answer comes a few frames after the question, and an NPC walking in passes through the few
        // frames in which his blow reaches in about as many: the blow counts as reaching when it did in any
        // call since the query went out, so that whether he strikes does not hang on the frame on which the
        // answer falls.
        if (outReach) m_ReachedWhileAsking = 1;
        uint8_t result = 0;
        if (g_AiManager.IsSegmentQueryDone(m_PathQuery, result)) {
            outPathFree = result != 0;
            outAnswered = true;
            // If the blow reached on the first call but no longer does on the third, when a free
            // answer arrives, the result is still true.
            outReach = m_ReachedWhileAsking != 0;
            // The answer is used up; a further call posts a new query from the NPC's position at
            // that time.
            m_PathQuery = -1;
        }
    }
    return outReach && outPathFree;
}

// ---- Fight state -------------------------------------------------------------------------------------

void CNpcMeleeAttack::UpdateApproach() {
    // The combo comes first so that reach and lead time already belong to it when the base
    // approach runs.
    ChooseNextCombo();
    m_DecisionTimer = 0.0f;
    // The delays are drawn anew for each approach and then held, so the comparisons in UpdateFight
    // run against a fixed value and not one that changes every frame.
    DrawKnowledgeDelay(m_WaitBetweenBlow);
    DrawKnowledgeDelay(m_WaitBeforeFirstBlow);
    DrawKnowledgeDelay(m_BadChoiceDelay);
    m_FightTime = 0.0f;
    CNpcAttackBehavior::UpdateApproach();
    // His own spot serves as destination until a search delivers a better one, so he does not set
    // off toward a leftover point.
    if (CNpc* npc = Npc()) m_Destination = npc->WorldPosition();
    CancelSearch();
    m_PathQuery = -1;
}

// Each frame first checks the reasons to leave, then renews movement and facing, and only then
// considers striking. If no strike follows, the later part decides whether the current combo is
// worth keeping or another should be chosen.
void CNpcMeleeAttack::UpdateFight() {
    CNpc* npc = Npc();
    if (!npc) return;
    const float dt = GameFrameTime();
    // Which of the fight's exits sends him back is logged: a fight that keeps dropping back before his
    // first blow is otherwise told from one that strikes only by the states it flips between.
    const auto leaveFight = [&](const char* why) {
        ObjectLog().Message("NPC %s: fight left: %s\n", MeleeNameOf(npc), why);
        SetState(kReposition);
    };
    if (!m_ComboList || !m_CurrentCombo) return leaveFight("no combo to play");
    // UpdateStrike adds to the same timer, so the duration limits fighting and striking together.
    m_AttackTimer += dt;
    if (m_AttackTimer > m_AttackDuration.value) return leaveFight("attack time over");
    // Checked before CanAttackTarget so that a target lost for too long leads to tracking and not
    // back to repositioning.
    if (m_TargetLostTime > m_LostToTrack) return SetState(kTrack);
    if (!CanAttackTarget()) return leaveFight("target not attackable");
    UpdateMoveSpeed();
    if (m_PerceivedTarget.entity) npc->SetTargetEntity(m_PerceivedTarget.entity, 4, 0.2f);
    Vec4 desired;
    GetDesiredPosition(desired);
    const Vec4 box = m_TargetBox.frame.r[3];
    // The radius is the distance from the target to the wanted point, so the search favours places
    // at striking distance all round the target, not just at that one point.
    SearchOrGo(desired, kStrikeSearchRange, 0.0f, true, box, MeleeDistance(box, desired));
    npc->moveOrder.Set(m_Destination,
                       m_PerceivedTarget.entity ? m_PerceivedTarget.entity->GetAiEntity(0) : nullptr);
    Vec4 facing = m_TargetBox.frame.r[3];
    if (const BlowDef* first = FirstBlow(); first && (first->Flags & kBlowPredicts)) {
        const Vec4 from = facing;
        PredictPosition(facing, from, GetStrikeLeadTime());
    }
    npc->facingRecord.SetPoint(facing, 4);
    if (!NpcLocomotion(*npc)) return;
    // The waits count the behaviour's own time in this state.
    if (previousState == kReposition && stateTime < m_WaitBeforeFirstBlow.value) return;
    // During either wait he already moves and turns, but no path query is posted and the decision
    // timer stands still, so waiting does not count against the combo.
    if (previousState == kStrike && stateTime < m_WaitBetweenBlow.value) return;
    bool reach = false, pathFree = false, answered = false;
    // The order matters: outside the lock angle CanBlowReach is not called, so no query is posted
    // or polled for a blow he may not deliver.
    if (IsInLockAttackAngle() && CanBlowReach(FirstBlow(), reach, pathFree, answered)) {
        // A bad choice is used up by the strike it allowed; the new delay and the zeroed time
        // start the wait for the next one.
        if (IsBadChoice()) {
            DrawKnowledgeDelay(m_BadChoiceDelay);
            m_FightTime = 0.0f;
        }
        return SetState(kStrike);
    }
    if (answered) {
        m_LastPathAnswer = pathFree ? 1 : 0;
        m_LastReach = reach ? 1 : 0;
    }
    m_DecisionTimer += dt;
    // For the first half second a combo is not given up, whatever the answers say.
    if (m_DecisionTimer <= kDecisionPause) return;
    bool putAside = false;
    // Two answers condemn a combo: the blow reaches but its path is blocked, or the path is free
    // but the blow misses although he has arrived and settled his facing. A miss while still
    // walking proves nothing yet.
    if (answered && reach && !pathFree) putAside = true;
    const bool inPosition = !npc->moveOrder.busy && npc->moveOrder.reached && IsFacingSettled();
    if (answered && inPosition && pathFree && !reach) putAside = true;
    if (putAside) npc->RememberBlow(m_CurrentCombo, kRecentBlowLifetime);
    // Without a clear verdict the combo gets ten lead times plus the pause: a lead time of 0.4
    // allows 4.5. A combo that only ran out of time is replaced but not remembered, so the recent
    // blows do not count against it.
    if (m_DecisionTimer > GetStrikeLeadTime() * 10.0f + kDecisionPause || putAside) {
        // Marked busy so that the arrival and facing reached for the old combo are not taken as
        // being in position for the new one.
        npc->moveOrder.busy = npc->facingRecord.busy = 1;
        ChooseNextCombo();
        m_DecisionTimer = 0.0f;
    }
}

// ---- Position searches -------------------------------------------------------------------------------

void CNpcMeleeAttack::CancelSearch() {
    m_SearchLaunched = 0;
    CNpc* npc = Npc();
    if (!npc) return;
    CNpcPositionSearchRequest& search = npc->positionSearch;
    // Clearing the outcome as well as the request keeps SearchOrGo from taking over a result that
    // belongs to the cancelled search.
    search.started = search.finished = search.succeeded = 0;
    search.request = 0;
    search.restart = 1;
}

// Keeps one position search going and moves the destination when a result is worth it. Called
// every frame, it waits while a search runs, takes the result when it is done and at once starts
// the next with the current target position, so the spot follows a moving target.
void CNpcMeleeAttack::SearchOrGo(const Vec4& point, float range, float minMove, bool strike,
                                 const Vec4& boxPosition, float radius) {
    CNpc* npc = Npc();
    if (!npc) return;
    if (MeleeDistance(npc->WorldPosition(), m_TrackedPosition) > range) {
        m_Destination = point;
        return;
    }
    const CNpcPositionSearchRequest& search = npc->positionSearch;
    const bool idle = !m_SearchLaunched || search.finished;
    if (!idle && !search.succeeded) return;
    m_SearchLaunched = 1;
    // A result closer than minMove to the present destination is ignored, which stops small shifts
    // back and forth: with a minMove of 1.5 a spot 1.0 away changes nothing. Strike searches pass
    // 0 and take every successful result.
    if (search.finished && search.succeeded && MeleeDistance(search.result, m_Destination) >= minMove)
        m_Destination = search.result;
    if (strike)
        StartStrikeSearch(point, boxPosition, m_TrackedPosition, radius);
    else
        StartWaitingSearch(point, m_TrackedPosition, radius);
}

namespace {

// The search request filled the way both melee searches share: cancelled, then started from the NPC.
void PostMeleeSearch(CNpc& npc, CNpcPositionFilter* chain, CNpcCandidateSelector& selector) {
    // The filters and the selector are passed by pointer, so callers must fill them before this
    // call and keep them alive while the search runs. The old outcome is cleared before the
    // request is raised so that it cannot pass for the new one.
    CNpcPositionSearchRequest& search = npc.positionSearch;
    const CAiEntity* ai = npc.GetAiInfo(0);
    search.origin = ai ? ai->position : npc.WorldPosition();
    search.origin.w = 1.0f;
    search.radius = kSearchRadius;
    search.budget = kSearchBudget;
    search.thirdValue = kSearchThreshold;
    search.filters = chain;
    search.selector = &selector;
    search.started = search.finished = search.succeeded = 0;
    search.restart = 1;
    search.request = 1;
}

}  // namespace

float CNpcMeleeAttack::TargetSurfaceRadius() const {
    // A little beyond the target's body, so that the line from a spot ends outside it.
    constexpr float kMargin = 0.05f;
    if (!m_Target) return 0.0f;
    // A character 0.8 wide gives 0.45. His real width is used and not the target box, which may
    // have been narrowed to a thin column.
    if (m_Target->IsKindOf(CCharacter::s_ClassDesc.code))
        return static_cast<const CCharacter*>(m_Target)->GetEntityWidth() * 0.5f + kMargin;
    return std::max(m_TargetBox.halfExtents.x, m_TargetBox.halfExtents.z) + kMargin;
}

void CNpcMeleeAttack::StartStrikeSearch(const Vec4& desired, const Vec4& boxPosition, const Vec4& target,
                                        float radius) {
    if (CNpc* npc = Npc()) PostReachSearch(*npc, desired, boxPosition, target, radius, 0x300000);
}

void CNpcMeleeAttack::StartWaitingSearch(const Vec4& desired, const Vec4& target, float radius) {
    CNpc* npc = Npc();
    if (!npc) return;
    // Waiting differs from striking here only in the line-test flags and in centring the ring on
    // the tracked target position instead of the target box.
    if (!m_CanFlee) return PostReachSearch(*npc, desired, target, target, radius, 0x100000);
    const Vec4 own = npc->WorldPosition();
    // Add appends to the list, so the count is reset to keep the points of the previous search
    // from piling up.
    m_PointSelector.count = 0;
    m_PointSelector.Add(desired, 0.1f);
    m_PointSelector.Add(own, 100.0f);
    m_FleeRingFilter.count = 0;
    // When keeping away, the ring holds just the target's circle and his own spot, and the chain
    // has no line test toward the target.
    m_FleeRingFilter.SetPoint(0, target, radius, 100.0f);
    m_FleeRingFilter.SetPoint(1, own, 0.0f, 10.0f);
    m_FleeCrowdFilter.nearFactor = 5.0f;
    m_FleeCrowdFilter.farFactor = 1.0f;
    m_FleeCrowdFilter.excluded = m_PerceivedTarget.entity ? m_PerceivedTarget.entity->GetAiProxy(0) : nullptr;
    m_FleeCrowdFilter.margin = 0.5f;
    PostMeleeSearch(*npc, &m_FleeRingFilter, m_PointSelector);
}

void CNpcMeleeAttack::PostReachSearch(CNpc& npc, const Vec4& desired, const Vec4& centre, const Vec4& target,
                                      float radius, uint32_t lineFlags) {
    const Vec4 own = npc.WorldPosition();
    m_PointSelector.count = 0;
    m_PointSelector.Add(desired, 0.1f);
    m_PointSelector.Add(own, 100.0f);
    m_RingFilter.count = 0;
    m_RingFilter.SetPoint(0, desired, 0.0f, 2.0f);
    // This is the one ring with a real radius; the entries for the wanted point and his own spot
    // use radius 0 and so measure plain distance from a point.
    m_RingFilter.SetPoint(1, centre, radius, 10.0f);
    m_RingFilter.SetPoint(2, own, 0.0f, 1.0f);
    m_LineFilter.count = 1;
    m_LineFilter.point = {target.x, target.y, target.z, 1.0f};
    m_LineFilter.visibleFactor = 1.0f;
    m_LineFilter.hiddenFactor = 1000.0f;
    m_LineFilter.testFlags = lineFlags;
    m_LineFilter.surfaceRadius = TargetSurfaceRadius();
    m_CrowdFilter.nearFactor = 5.0f;
    m_CrowdFilter.farFactor = 1.0f;
    // The perceived target is left out of the crowd; otherwise the spots around it that the ring
    // favours would be marked down for its own presence.
    m_CrowdFilter.excluded = m_PerceivedTarget.entity ? m_PerceivedTarget.entity->GetAiProxy(0) : nullptr;
    m_CrowdFilter.margin = 0.5f;
    PostMeleeSearch(npc, &m_RingFilter, m_PointSelector);
}

// ---- Reposition state --------------------------------------------------------------------------------

void CNpcMeleeAttack::OnRepositionEnter() {
    CNpcAttackBehavior::OnRepositionEnter();
    if (CNpc* npc = Npc()) m_Destination = npc->WorldPosition();
    CancelSearch();
    if (!m_CanFlee) return;
    // While he keeps away the target counts as known.
    m_SavedPerceiveFlag = static_cast<uint8_t>(m_Flags & 0x1);
    m_Flags |= 0x1;
}

void CNpcMeleeAttack::UpdateReposition() {
    CNpc* npc = Npc();
    if (!npc) return;
    // Two separate routines: one waits at a searched spot and keeps asking to attack, the other
    // holds its distance and never asks.
    if (!m_CanFlee) {
        UpdateMoveSpeed();
        LookAtTarget();
        if (IsTauntDue()) return SetState(kTaunt);
        // He keeps to the reposition state while he walks to the searched spot: a reached move order
        // (his own spot until the first search lands) is no reason to wait.
        if (IsFacingSettled() && m_TargetLostTime > 0.0f) return SetState(kTrack);
        Vec4 wait;
        GetWaitPoint(wait);
        // The reposition distance acts as the least move worth making, so he holds his place until
        // a clearly different spot is found.
        SearchOrGo(wait, kWaitSearchRange, m_RepositionDistance, false, m_TrackedPosition,
                   GetWaitingRadius());
        SendMoveOrder(m_Destination, true);
        Face(m_TrackedPosition);
        CheckAttackRequest();
        return;
    }
    UpdateMoveSpeed();
    LookAtTarget();
    if (IsTauntDue()) return SetState(kTaunt);
    // The waiting radius out from the target, on the NPC's side of it. The waiting search that would
    // refine the spot is not built: the point itself is the destination.
    const Vec4 own = npc->WorldPosition();
    // With the target at the origin, the NPC at x 6 and a waiting radius of 4, the point is x 4.
    // From x 2 it is x 4 as well, so he backs off when too close and closes in when too far.
    Vec4 away = {own.x - m_TrackedPosition.x, own.y - m_TrackedPosition.y, own.z - m_TrackedPosition.z, 0};
    const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
    // On the target itself he keeps away along his own back.
    away = length > 1e-6f ? Vec4{away.x / length, away.y / length, away.z / length, 0}
                          : Vec4{-npc->worldMatrix.r[2].x, 0, -npc->worldMatrix.r[2].z, 0};
    const float r = GetWaitingRadius();
    const Vec4 keep = {m_TrackedPosition.x + away.x * r, m_TrackedPosition.y + away.y * r,
                       m_TrackedPosition.z + away.z * r, 1.0f};
    // At any distance the waiting search places him.
    SearchOrGo(keep, 3.4e38f, m_RepositionDistance, false, m_TrackedPosition, r);
    SendMoveOrder(m_Destination, false);
    Face(m_TrackedPosition);
    // Keeping away, he asks for no attack.
}

void CNpcMeleeAttack::OnRepositionExit() {
    CancelSearch();
    CNpcAttackBehavior::OnRepositionExit();
    // Tied to the same condition as the saving in OnRepositionEnter; without it a value left by an
    // earlier strike would overwrite the flag.
    if (m_CanFlee) m_Flags = (m_Flags & ~0x1u) | m_SavedPerceiveFlag;
}

// ---- Strike state ------------------------------------------------------------------------------------

void CNpcMeleeAttack::FaceTarget() {
    CNpc* npc = Npc();
    if (npc) {
        npc->RaiseSituation(71);
        npc->RaiseSituation(73);
    }
    CNpcAttackBehavior::FaceTarget();
    // The player starts the combo only after the base class has done its part of the strike's
    // start.
    BeginCombo();
    if (npc) {
        m_StrikeFrame = npc->worldMatrix;
        m_SavedPerceiveFlag = static_cast<uint8_t>(m_Flags & 0x1);
        m_Flags |= 0x1;
    }
    // Zero means the current blow has been confirmed. The opening blow passed CanBlowReach in the
    // fight state, so RecordStrikeHits may publish its boxes from the first frame.
    m_StrikeRetries = 0;
    m_PathQuery = -1;
}

void CNpcMeleeAttack::UpdateStrike() {
    CNpc* npc = Npc();
    if (!npc) return;
    if (!m_ComboList || !m_CurrentCombo) return SetState(kReposition);
    npc->RaiseSituation(71);
    npc->RaiseSituation(73);
    m_AttackTimer += GameFrameTime();
    CMeleeCombo& player = npc->comboPlayer;
    const BlowDef* blow = player.CurrentBlow();
    const float t = player.Time();
    if (blow) {
        // Both ends of these windows count, and the situations are raised again on every frame the
        // blow time lies inside them.
        if (blow->startProject <= t && t <= blow->endProject) npc->RaiseSituation(76);
        if (blow->startUnbreakable <= t && t <= blow->endUnbreakable) npc->RaiseSituation(81);
        if (blow->canLookat > 0.0f && blow->canLookat <= t && m_PerceivedTarget.entity)
            npc->SetTargetEntity(m_PerceivedTarget.entity, 4, 0.1f);
        if (blow->Flags & 0x10) npc->RaiseSituation(80);
        // A negative endOrient means the blow never turns him. Otherwise he follows the target
        // until that time, or through the whole blow when the flag is set.
        if (blow->endOrient >= 0.0f && (blow->endOrient >= t || (blow->Flags & kBlowOrientStopsAtOnce))) {
            Vec4 facing = m_TargetBox.frame.r[3];
            if (blow->Flags & kBlowPredicts) {
                const Vec4 from = facing;
                // Looks ahead only by the time left until the reference moment: with a reference
                // time of 0.6 and a blow time of 0.45 that is 0.15. Past that moment it is 0 and
                // he faces the target where it is.
                PredictPosition(facing, from, blow->refTime - t > 0.0f ? blow->refTime - t : 0.0f);
            }
            npc->facingRecord.SetPoint(facing, 4);
            m_Strafing = 1;
        } else {
            m_Strafing = 0;
        }
    }
    // Renewed each frame, so the hit boxes recorded after the update follow him as he turns and
    // moves.
    m_StrikeFrame = npc->worldMatrix;
    const bool grants = CanAttackTarget() && m_TargetSeenOnce;
    const bool inTime = m_AttackTimer < m_AttackDuration.value;
    // While the player is busy and cannot be broken off the strike goes on, even if the target or
    // the time has been lost; those are checked when the blow changes or the combo can end.
    if (player.State() != 0 && !player.CanBreak()) {
        // The combo has moved on to its next blow, which has not been tested from here. Setting
        // the retries to 1 starts that test and holds back its hit boxes until it passes.
        if (player.Changed()) {
            if (!grants || !inTime) return SetState(kReposition);
            m_PathQuery = -1;
            m_StrikeRetries = 1;
            m_StrikeFrame = npc->worldMatrix;
        }
        if (m_StrikeRetries >= 1) {
            bool reach = false, pathFree = false, answered = false;
            if (CanBlowReach(blow, reach, pathFree, answered)) {
                m_StrikeRetries = 0;
                m_PathQuery = -1;
                m_StrikeFrame = npc->worldMatrix;
            } else if (m_StrikeRetries >= kMaxStrikeRetries) {
                return SetState(kFight);
            } else {
                ++m_StrikeRetries;
            }
        }
        return;
    }
    SetState(grants && inTime ? kFight : kReposition);
}

void CNpcMeleeAttack::OnStrikeExit() {
    CNpc* npc = Npc();
    if (npc) npc->RaiseSituation(73);
    CNpcAttackBehavior::OnStrikeExit();
    if (npc) {
        // Leaving before the combo has ended must stop the player, or the blow would play on in
        // the next state. Facing then returns to the tracked position, replacing any predicted
        // point.
        npc->comboPlayer.Stop();
        npc->facingRecord.SetPoint(m_TrackedPosition, 4);
    }
    m_Flags = (m_Flags & ~0x1u) | m_SavedPerceiveFlag;
    m_PathQuery = -1;
}

void CNpcMeleeAttack::RecordStrikeHits() {
    CNpc* npc = Npc();
    // A follow-up blow still waiting for its reach test announces nothing, because it may yet be
    // abandoned.
    if (!npc || m_StrikeRetries != 0) return;
    const BlowDef* blow = npc->comboPlayer.CurrentBlow();
    if (!blow) return;
    const float t = npc->comboPlayer.Time();
    for (const CReachSample* s = blow->rootSamples; s; s = s->next) {
        // Turns the sample's time in the blow into time from now: a sample at 0.5 seen at blow
        // time 0.3 is announced as due in 0.2. Samples already passed are skipped one by one, so
        // the list need not be sorted.
        const float dt = s->time - t;
        if (dt < 0.0f) continue;
        Vec4 min, max;
        DecodeReachSample(*s, min, max);
        npc->m_Fight.m_FightInfo.Add(BoxInFrame(min, max, m_StrikeFrame), 1, dt);
    }
}

void RegisterNpcMeleeAttackClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The pointer is copied as it stands now, so the attack class must have its state table before
    // this runs. The copy comes before registration so that the class is registered with a usable
    // table.
    CNpcMeleeAttack::s_ClassDesc.stateTable = CNpcAttackBehavior::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CNpcMeleeAttack::s_ClassDesc);
}
