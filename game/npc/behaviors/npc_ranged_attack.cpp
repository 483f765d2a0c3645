/*
 * Drives an NPC's shooting attack by overriding the states of CNpcAttackBehavior. While fighting,
 * UpdateFight picks a place to stand, turns the body to the computed intercept and goes over to
 * the strike once CanStrike accepts the aim. The strike plays a combo, and FireShot fills m_Shot
 * when a blow's time passes its marker. The projectile is no object of its own: Manage counts that
 * record down and UpdateShot decides on arrival whether a hit message is sent. Load reads the ids
 * that Init resolves, and Begin links the filters that a position search needs.
 */
#include "game/npc/behaviors/npc_ranged_attack.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/npc/base/npc_position_search.h"
#include "game/npc/combat/melee_combo.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/ref_lists.h"

namespace {

// Radians in one degree: the default tolerance of 18 loads as about 0.314, the unit std::acos
// gives in IsInFiringCone.
constexpr float kDegrees = 0.01745329f;
// How far the target's feet may be from the aim when the shot arrives, beyond his half width.
constexpr float kShotTolerance = 0.3f;
// The height above the target's feet where a landed shot meets him.
constexpr float kShotHeight = 1.2f;
// The muzzle: in front of the shooter's chest.
constexpr float kMuzzleHeight = 1.4f;
constexpr float kMuzzleAhead = 0.4f;

// A null entity, a null name and an empty name all give "?", so the log's %s never receives a null
// pointer.
const char* RangedNameOf(const CEntity* entity) {
    return entity && entity->name && entity->name[0] ? entity->name : "?";
}

// Counts w as well: two points with equal w cancel it in their difference, but a point set against
// a direction would come out too long.
float Length4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

// Leaves w out, unlike Length4, so a candidate's w has no effect on the distance filters.
float PointDistance(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The sum over the filter's points of the weighted value divided by their count (its one point here).
float PointsSum(float weighted, int32_t count) {
    // A count of zero or less is taken as one, which keeps the division defined. The loop gives
    // the weighted value back, up to rounding: 6 with a count of 3 adds 2 three times.
    const int32_t n = count > 0 ? count : 1;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        sum += weighted / static_cast<float>(n);
    return sum;
}

}  // namespace

// ---- Filters -------------------------------------------------------------------------------------------

bool CNpcMinDistanceFilter::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    // A candidate exactly at the radius passes here but fails in the far filter. With a band of 5
    // to 20 and a margin of 0.5, spots from 5.5 up to, but not including, 19.5 remain.
    if (PointDistance(candidate, point) < radius) return false;
    weight = PointsSum(weight * factor2, count);
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}

bool CNpcMaxDistanceFilter::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    if (PointDistance(candidate, point) >= radius) return false;
    weight = PointsSum(weight * factor1, count);
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}

bool CNpcVisibilityFilter::Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) {
    // The searching agent's AI height and obstacle flags, as the line-test filter of the shared search.
    const auto* asker = static_cast<const CAiEntity*>(query);
    // A search without an asker still works: the line is then tested with height 0, no obstacle
    // flags and no agent.
    const Kaim::CEntity* agent = asker ? asker->current : nullptr;
    const float height = asker && asker->sizes[1] > 0.0f ? asker->sizes[1] * 0.5f : 0.0f;
    uint32_t flags = 0;
    if (agent && Kaim::IsAiClassOf(agent, CZorvaAiBaseEntity::MetaClass()))
        flags = static_cast<const CZorvaAiBaseEntity*>(agent)->GetObstacleMask();
    // While no line test is installed, every candidate counts as visible; the null check also
    // keeps the call from going through a null pointer.
    const bool visible = !CNpcLineTestFilter::s_LineIsClear ||
                         CNpcLineTestFilter::s_LineIsClear(candidate, point, height, flags, agent);
    weight = PointsSum(weight * (visible ? radius : factor1), count);
    return CNpcPositionFilter::Evaluate(weight, candidate, query, a, b);
}

// ---- Aim -----------------------------------------------------------------------------------------------

bool SolveIntercept(const Vec4& shooter, const Vec4& target, const Vec4& direction, float targetSpeed,
                    float projectileSpeed, Vec4* outPoint, float* outTime) {
    Vec4 d = {target.x - shooter.x, target.y - shooter.y, target.z - shooter.z, target.w - shooter.w};
    const float dist = Length4(d);
    // A target on the shooter is met where he stands, at once (no direction to divide by).
    if (dist < 1e-6f) {
        if (outPoint) *outPoint = target;
        if (outTime) *outTime = 0.0f;
        return true;
    }
    d = {d.x / dist, d.y / dist, d.z / dist, d.w / dist};
    // Only the part of the target's motion along the line between the two changes the flight time;
    // motion across it shifts the meeting point but not the time. A target 20 away fleeing
    // straight at 5 from a projectile of 25 gives a closing speed of 20, a time of 1 and a point
    // 25 from the shooter.
    const float along = direction.x * d.x + direction.y * d.y + direction.z * d.z + direction.w * d.w;
    const float closing = projectileSpeed - along * targetSpeed;
    // Written as a negated comparison so that a NaN is refused too. A target fleeing exactly as
    // fast as the projectile gives 0 and has no intercept.
    if (!(closing > 0.0f)) return false;
    const float t = dist / closing;
    if (outTime) *outTime = t;
    if (outPoint)
        *outPoint = {target.x + direction.x * targetSpeed * t, target.y + direction.y * targetSpeed * t,
                     target.z + direction.z * targetSpeed * t, target.w + direction.w * targetSpeed * t};
    return true;
}

bool IsInFiringCone(const Vec4& from, const Vec4& to, const Vec4& axis, float minDistance, float maxDistance,
                    float minAngle, float maxAngle) {
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, to.w - from.w};
    const float dist = Length4(d);
    // Two points in the same place have no direction, so the angle is not tested and nothing is
    // divided by zero; the target counts only when the band has no lower limit.
    if (dist == 0.0f) return minDistance <= 0.0f;
    if (dist < minDistance || dist > maxDistance) return false;
    float cosine = (d.x * axis.x + d.y * axis.y + d.z * axis.z + d.w * axis.w) / dist;
    // Rounding can carry the cosine just past 1 for a target dead ahead. std::acos would then give
    // NaN, both comparisons below would fail and the best aim would be refused.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    const float angle = std::acos(cosine);
    return minAngle <= angle && angle <= maxAngle;
}

// ---- Class ---------------------------------------------------------------------------------------------

CBehaviorClassDesc CNpcRangedAttack::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPAR"),
    .defaultStartState = kReposition,
    .parent = &CNpcAttackBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcRangedAttack),
    .factory = &ConstructIn<CBehavior, CNpcRangedAttack>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = nullptr,  // the attack's table, taken at registration
};

CNpcRangedAttack::~CNpcRangedAttack() {
    ReleaseShotTrail();
    // Begin links these filters to one another and all three are members of this attack, so the
    // links are cut before the members are destroyed.
    m_MinDistanceFilter.next = m_MaxDistanceFilter.next = m_VisibilityFilter.next = nullptr;
}

void CNpcRangedAttack::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcAttackBehavior::Load(bankOwner, node);
    m_RangeMin = XmbReadFloat(node, "RangeMin", 0.0f);
    m_RangeMax = XmbReadFloat(node, "RangeMax", 20.0f);
    m_ProjectileSpeed = XmbReadFloat(node, "ProjectileSpeed", 1000.0f);
    m_ProjectileMaxRange = XmbReadFloat(node, "ProjectileMaxRange", 1000.0f);
    m_OrientationTolerance = XmbReadFloat(node, "OrientationTolerance", 18.0f) * kDegrees;
    m_UseGravity = ReadPropertyBool(node, "UseGravity", 0);
    // The list is optional: without a value the id stays 0, Init looks nothing up and UpdateFight
    // never goes over to a strike.
    const oxXMBNode list = node.GetChildByName("BhvComboList");
    m_ComboListId = list.HasValue() ? list.GetUInt64() : 0;
    m_UseTraversal = ReadPropertyBool(node, "UseTraversal", 1);
    m_DistanceToTargetToLaunchTraversal = XmbReadFloat(node, "DistanceToTargetToLaunchTraversal", 0.5f);
    // UpdateRangeMargin only replaces this value for a narrow or inverted band, so each load has
    // to put the default back.
    m_RangeMargin = 0.5f;
    m_StrikeComboParam = nullptr;
    // The shot stands in for a creature's projectile: its flash is the stand-in's, read after the keys above.
    m_ShotLightId = node.FindChild("ShootLight") >= 0 ? ReadPropertyU64(node, "ShootLight") : 0;
    m_ShotLightLifeSpan = XmbReadFloat(node, "ShootLightLifeSpan", 0.1f);
    // The material list is cleared while the descriptor still holds it, because the next line
    // overwrites the whole descriptor with a fresh one.
    ClearResourceRefList(m_ShotRibbon.material);
    m_ShotRibbon = CRibbonDesc();
    m_HasShotRibbon = 0;
    if (node.FindChild("ShotRibbon") >= 0) {
        const oxXMBNode ribbons = node.GetChildByName("ShotRibbon");
        // Just the first item of the array is used. An empty array leaves the flag at 0, and the
        // shots then fly without a trail.
        if (ribbons.GetArraySize() > 0) {
            m_ShotRibbon.Read(bankOwner, ribbons.GetArrayItem(0));
            m_HasShotRibbon = 1;
        }
    }
}

void CNpcRangedAttack::Init() {
    CNpcAttackBehavior::Init();
    m_LastEndTime = -1.0f;
    // Needs the id from Load; an id of 0 means no list and is not reported as an error.
    m_ComboList = m_ComboListId ? FindComboList(bank, m_ComboListId) : nullptr;
    CNpc* npc = Npc();
    if (npc && m_ComboList) {
        const CComboListSampling sampling = ProcessComboList(m_ComboList, npc->comboPlayer);
        ObjectLog().Message("Combo list %s: %d combos, %d blows sampled, reach %.2f\n", m_ComboList->name,
                            sampling.combos, sampling.blowsSampled, sampling.largestReach);
    } else if (m_ComboListId) {
        ObjectLog().Error("NPC %s: combo list 0x%016llX not found\n", RangedNameOf(npc),
                          static_cast<unsigned long long>(m_ComboListId));
    }
    // The trail has to go before the record is overwritten, since m_Shot holds this attack's only
    // pointer to it. The same order is kept in Term, Reset and End.
    ReleaseShotTrail();
    m_Shot = Shot();
    m_ShotLight = m_ShotLightId ? BehaviorWorld().FindEntity(bank, m_ShotLightId) : nullptr;
    // A dynamic_cast of null gives null, so an entity that was not found and one that is no light
    // both end here. With the pointer cleared, the flash methods do nothing.
    if (m_ShotLightId && !dynamic_cast<IScriptLight*>(m_ShotLight)) {
        ObjectLog().Error("NPC %s: shoot light 0x%016llX is no light of the bank\n", RangedNameOf(npc),
                          static_cast<unsigned long long>(m_ShotLightId));
        m_ShotLight = nullptr;
    }
    m_ShotLightTime = -1.0f;
    // Bound here and unbound in Term under the same flag, so the two calls stay paired.
    if (m_HasShotRibbon) ResolveRefListBasicKinds(m_ShotRibbon.material, bank);
}

void CNpcRangedAttack::Term() {
    // Comes before the pointer is cleared: PutOutShotLight reaches the light through m_ShotLight
    // and would otherwise leave it burning.
    PutOutShotLight();
    m_ShotLight = nullptr;
    if (m_HasShotRibbon) UnbindRefListBasicKinds(m_ShotRibbon.material);
    // With the id gone, another Init finds no combo list until Load has read it again.
    m_ComboListId = 0;
    m_ComboList = nullptr;
    ReleaseShotTrail();
    m_Shot = Shot();
    CNpcAttackBehavior::Term();
}

void CNpcRangedAttack::Reset() {
    CNpcAttackBehavior::Reset();
    m_LastEndTime = -1.0f;
    // Unlike Term, this keeps the combo list and the light that Init resolved and drops just the
    // running shot and its flash.
    ReleaseShotTrail();
    m_Shot = Shot();
    PutOutShotLight();
}

void CNpcRangedAttack::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    // The shots are the combos of the list, in force on the NPC's player while the attack runs.
    if (CNpc* npc = Npc(); npc && m_ComboList) npc->comboPlayer.PushComboList(m_ComboList, this);
    // The list is pushed before the base Begin and popped after the base End, so it is in force
    // during both. The attack itself is the key by which End takes its own list off again.
    CNpcAttackBehavior::Begin(previous, startState, arguments);
    m_StrikeComboParam = nullptr;
    if (m_UseTraversal) {
        // The two filters that can reject a spot stand before the one that runs a line test. The
        // order starts at the near limit, which StartPositionSearch hands over as the head of the
        // chain.
        m_MinDistanceFilter.next = &m_MaxDistanceFilter;
        m_MaxDistanceFilter.next = &m_VisibilityFilter;
        m_VisibilityFilter.next = nullptr;
        ResetPositionSearch();
    }
}

void CNpcRangedAttack::End(CBehavior* next) {
    m_StrikeComboParam = nullptr;
    ReleaseShotTrail();
    // A shot still in the air is dropped here and can no longer land once the attack has ended.
    m_Shot = Shot();
    PutOutShotLight();
    CNpcAttackBehavior::End(next);
    if (CNpc* npc = Npc(); npc && m_ComboList) npc->comboPlayer.PopComboList(this);
}

bool CNpcRangedAttack::CanAttack(CEntity* entity, float& outCost) const {
    // Asked before the base, so outCost stays unwritten when the target is not valid.
    if (!IsValidTarget(entity)) return false;
    return CNpcAttackBehavior::CanAttack(entity, outCost);
}

void CNpcRangedAttack::Manage() {
    CNpcAttackBehavior::Manage();
    // Shot and flash advance here and not in a state's update, so a shot fired in the strike goes
    // on flying after the attack has changed to another state.
    UpdateShot(GameFrameTime());
    UpdateShotLight(GameFrameTime());
}

// ---- Prediction and aim ------------------------------------------------------------------------------

void CNpcRangedAttack::PredictEntityPosition(const CEntity& entity, Vec4& out, float t) const {
    const Vec4 velocity = entity.GetLinearVelocity();
    const Vec4 at = entity.worldMatrix.r[3];
    out = {at.x + velocity.x * t, at.y + velocity.y * t, at.z + velocity.z * t, 1.0f};
}

void CNpcRangedAttack::PredictCharacterPosition(const CEntity& character, Vec4& out, float t) const {
    const Vec4 at = character.worldMatrix.r[3];
    const Vec4 forward = character.worldMatrix.r[2];
    float speed = 0.0f;
    // Only an NPC supplies a speed; any other character is predicted to stay where he stands. At a
    // speed of 4, a t of 0.5 moves the point 2 along the forward axis.
    if (const auto* npc = dynamic_cast<const CNpc*>(&character)) speed = npc->wantedSpeed;
    out = {at.x + forward.x * speed * t, at.y + forward.y * speed * t, at.z + forward.z * speed * t, 1.0f};
}

bool CNpcRangedAttack::ComputeAimPoint(Vec4& outOrigin, Vec4& outAim) const {
    const CNpc* npc = Npc();
    if (!npc) return false;
    // GetLeadTime is 0 unless a derived class overrides it, so the origin is then the NPC's
    // present position.
    PredictCharacterPosition(*npc, outOrigin, GetLeadTime());
    Vec4 target;
    PredictTargetPosition(target, GetLeadTime());
    // SolveIntercept multiplies this by the tracked speed and so expects a direction of unit
    // length. Its w is cleared so that it adds nothing to the dot product or to the w of the aim.
    Vec4 direction = m_TrackedVelocity;
    direction.w = 0.0f;
    return SolveIntercept(outOrigin, target, direction, m_TrackedSpeed, m_ProjectileSpeed, &outAim, nullptr);
}

Vec4 CNpcRangedAttack::AimOrPredicted(Vec4& outOrigin, bool& outIntercept) const {
    Vec4 aim;
    // The aim is unwritten when this fails, so the next line must fill it before it is returned.
    // Callers may look at the result either way, but FireShot checks outIntercept before it fires.
    outIntercept = ComputeAimPoint(outOrigin, aim);
    if (!outIntercept) PredictTargetPosition(aim, GetLeadTime());
    return aim;
}

void CNpcRangedAttack::UpdateRangeMargin() {
    // An inverted band gets no margin and a narrow one gets half its width: 10 to 10.4 gives 0.2,
    // so an NPC coming from either side heads for 10.2. From a width of 0.5 on, the margin stays
    // as it was.
    const float band = m_RangeMax - m_RangeMin;
    if (band < 0.0f)
        m_RangeMargin = 0.0f;
    else if (band < 0.5f)
        m_RangeMargin = band * 0.5f;
}

// ---- Firing spot ---------------------------------------------------------------------------------------

void CNpcRangedAttack::GetDesiredPosition(Vec4& out) const {
    auto* self = const_cast<CNpcRangedAttack*>(this);  // the search's flags advance as it is asked
    const CNpc* npc = Npc();
    // Leaves the output untouched, which is why UpdateFight fills it with the NPC's own position
    // first.
    if (!npc) return;
    if (m_UseTraversal) {
        self->UpdateRangeMargin();
        Vec4 predicted;
        PredictTargetPosition(predicted, GetLeadTime());
        // The limit holds for each axis on its own, so it is a box around the point the search was
        // made for. With 0.5, a target that moved 0.6 along x alone ends the search, and the test
        // below starts a new one in the same call.
        const float limit = m_DistanceToTargetToLaunchTraversal;
        if (std::fabs(predicted.x - m_SearchTargetPos.x) > limit ||
            std::fabs(predicted.y - m_SearchTargetPos.y) > limit ||
            std::fabs(predicted.z - m_SearchTargetPos.z) > limit)
            self->m_SearchActive = 0;
        // An inactive search is started. One that has started but found nothing goes inactive
        // after more than kSearchPatience polls, to be started again on the next call. One that
        // has found and finished gives its spot, and one that has found but not finished is reset.
        // In all cases but the finished one, the distance band below decides the position.
        if (!m_SearchActive) {
            self->StartPositionSearch();
        } else if (m_SearchStarted && !m_SearchFound) {
            if (m_SearchFrames > kSearchPatience) self->m_SearchActive = 0;
        } else if (m_SearchFound && m_SearchDone) {
            out = m_SearchResult;
            return;
        } else if (m_SearchFound) {
            self->ResetPositionSearch();
        }
    }
    // For a character the point moves from half his height to half the NPC's: a target 2.0 tall
    // and an NPC of 1.6 lower it by 0.2. The difference in size then does not count as distance.
    Vec4 p = m_TrackedPosition;
    if (m_Target && m_Target->IsKindOf(MakeClassCode("_ACT")) &&
        m_Target->IsKindOf(CCharacter::s_ClassDesc.code))
        p.y = p.y - static_cast<const CCharacter*>(m_Target)->GetEntityHeight() * 0.5f +
              npc->GetEntityHeight() * 0.5f;
    const Vec4 own = npc->WorldPosition();
    const Vec4 d = {p.x - own.x, p.y - own.y, p.z - own.z, 0.0f};
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Standing on the target gives no direction to step back along, and dividing by this distance
    // would spoil the result, so he stays where he is.
    if (dist < 1e-6f) {
        out = own;
        return;
    }
    const Vec4 unit = {d.x / dist, d.y / dist, d.z / dist, 0.0f};
    // Negative means he is already within the band and stays put. Otherwise the goal lies on the
    // line to the target, one margin inside the limit he crossed: with a band of 5 to 20 and a
    // margin of 0.5, a distance of 3 leads to 5.5 and one of 30 to 19.5.
    float keep = -1.0f;
    if (dist < m_RangeMin)
        keep = m_RangeMin + m_RangeMargin;
    else if (dist > m_RangeMax)
        keep = m_RangeMax - m_RangeMargin;
    out = keep < 0.0f ? own : Vec4{p.x - unit.x * keep, p.y - unit.y * keep, p.z - unit.z * keep, 1.0f};
}

void CNpcRangedAttack::StartPositionSearch() {
    CNpc* npc = Npc();
    if (!m_UseTraversal || !npc) return;
    Vec4 aim;
    PredictTargetPosition(aim, GetLeadTime());
    // Remembered so that GetDesiredPosition can tell when the target has moved too far from the
    // point this search was made for.
    m_SearchTargetPos = aim;
    const Vec4 point = {aim.x, aim.y, aim.z, 1.0f};
    m_MinDistanceFilter.point = m_MaxDistanceFilter.point = m_VisibilityFilter.point = point;
    m_MinDistanceFilter.count = m_MaxDistanceFilter.count = m_VisibilityFilter.count = 1;
    // Both radii use the current margin, so GetDesiredPosition updates it before it starts a
    // search.
    m_MinDistanceFilter.radius = m_RangeMin + m_RangeMargin;
    m_MinDistanceFilter.factor1 = 1.0f;
    m_MinDistanceFilter.factor2 = 0.0f;
    m_MaxDistanceFilter.radius = m_RangeMax - m_RangeMargin;
    m_MaxDistanceFilter.factor1 = 0.0f;
    m_MaxDistanceFilter.factor2 = 1.0f;
    m_VisibilityFilter.radius = 0.0f;   // visible
    m_VisibilityFilter.factor1 = 1.0f;  // hidden
    CNpcPositionSearchRequest& search = npc->positionSearch;
    search.origin = npc->WorldPosition();
    search.budget = kSearchBudget;
    // The search reaches as far as the NPC sees; without a sight block in force, as far as the band.
    const CNpcVisualStimuliPerceptionModule* sight = npc->GetActiveVisualStimuliPerception();
    search.radius = sight && sight->m_FarDistance > 0.0f ? sight->m_FarDistance : m_RangeMax;
    search.thirdValue = -1.0f;
    // The request points at this attack's own filter members, so Begin must have chained them
    // before a search starts.
    search.filters = &m_MinDistanceFilter;
    search.selector = nullptr;
    search.request = 1;
    // The request lives on the NPC and may still carry the flags of an earlier search. Left set,
    // they would be taken by PollPositionSearch as the answer to this one.
    search.started = search.succeeded = search.finished = 0;
    // A new search starts from nothing: the spot a previous one found (about a target since moved) is not
    // given for it.
    m_SearchStarted = m_SearchFound = m_SearchDone = 0;
    m_SearchActive = 1;
    m_SearchFrames = 0;
}

void CNpcRangedAttack::PollPositionSearch() {
    CNpc* npc = Npc();
    if (!m_UseTraversal || !m_SearchActive || !npc) return;
    const CNpcPositionSearchRequest& search = npc->positionSearch;
    ++m_SearchFrames;
    // Success counts as started even if the started flag was never seen. The flags copied here
    // stay set until a search is started or reset.
    if (search.started || search.succeeded) m_SearchStarted = 1;
    if (m_SearchStarted && search.succeeded && !m_SearchFound) {
        m_SearchFound = 1;
        if (!m_SearchDone) m_SearchFoundFrame = m_SearchFrames;
    }
    if (m_SearchFound && search.finished && !m_SearchDone) {
        m_SearchDone = 1;
        // Copied once, on the first poll that sees the search finished, so later changes to the
        // request do not move the spot.
        m_SearchResult = search.result;
        ObjectLog().Message("NPC %s: firing spot (%.2f, %.2f, %.2f) after %d frames\n", RangedNameOf(npc),
                            m_SearchResult.x, m_SearchResult.y, m_SearchResult.z, m_SearchFrames);
    }
}

void CNpcRangedAttack::ResetPositionSearch() {
    CNpc* npc = Npc();
    if (!m_UseTraversal) return;
    // The attack's own flags are cleared even without an NPC; only the request needs one.
    m_SearchActive = m_SearchStarted = m_SearchFound = m_SearchDone = 0;
    if (!npc) return;
    npc->positionSearch.started = npc->positionSearch.succeeded = npc->positionSearch.finished = 0;
    npc->positionSearch.restart = 1;
}

// ---- Fight and strike ----------------------------------------------------------------------------------

bool CNpcRangedAttack::CanStrike() const {
    const CNpc* npc = Npc();
    // A dead or fallen target is not shot at.
    if (!npc || !IsValidTarget(m_Target)) return false;
    Vec4 origin, aim;
    // Without an intercept there is nothing to fire at.
    if (ComputeAimPoint(origin, aim)) {
        Vec4 axis = npc->worldMatrix.r[2];
        axis.w = 0.0f;
        // Distance and angle are measured to the intercept, not to the target himself. A target at
        // 19.5 fleeing at 5 from a projectile of 25 is met at about 24.4, so a band ending at 20
        // refuses the shot although he still stands inside it.
        if (IsInFiringCone(origin, aim, axis, m_RangeMin, m_RangeMax, 0.0f, m_OrientationTolerance))
            return true;
    }
    // He has reached the spot that was found and still cannot fire from it, so it is given up and
    // the next GetDesiredPosition starts another search.
    if (m_UseTraversal && m_SearchDone && !npc->moveOrder.busy && npc->moveOrder.reached)
        const_cast<CNpcRangedAttack*>(this)->m_SearchActive = 0;
    return false;
}

void CNpcRangedAttack::UpdateApproach() {
    CNpcAttackBehavior::UpdateApproach();
    OnFightEnter();
    // Polls made before the last approach update do not count towards kSearchPatience.
    m_SearchFrames = 0;
}

void CNpcRangedAttack::UpdateFight() {
    CNpc* npc = Npc();
    if (!npc) return;
    // UpdateStrike adds to the same timer, so the attack's duration covers fighting and striking
    // together.
    m_AttackTimer += GameFrameTime();
    if (m_TargetLostTime > m_LostToTrack) return SetState(kTrack);
    if (!CanAttackTarget()) return SetState(kReposition);
    UpdateMoveSpeed();
    // Polled before the position is asked for, because GetDesiredPosition acts on the flags set
    // here; a spot finished by now is used at once.
    PollPositionSearch();
    if (m_PerceivedTarget.entity) npc->SetTargetEntity(m_PerceivedTarget.entity, 4, 0.2f);
    Vec4 desired = npc->WorldPosition();
    GetDesiredPosition(desired);
    // Until the firing-spot search answers he goes by the band (the spot the search does not replace yet):
    // left alone he would walk on to the reposition state's point before the target.
    m_Destination = desired;
    npc->moveOrder.Set(m_Destination, nullptr);
    Vec4 origin;
    bool intercept = false;
    const Vec4 aim = AimOrPredicted(origin, intercept);
    if (npc->lookPriority < 5) npc->SetTargetPoint(4, 0.2f, aim);
    // The body turns to the aim: the firing cone is about his forward axis.
    npc->facingRecord.SetPoint(aim, 4);
    // The pause applies only when he has just come from a strike; entering from another state he
    // may fire at once. It stands after the moving and turning so that he keeps doing both while
    // he waits.
    if (previousState == kStrike && stateTime < m_WaitBetweenBlow.value) return;
    // Without a combo list a strike would play nothing and fire nothing.
    if (m_ComboList && CanStrike()) SetState(kStrike);
}

void CNpcRangedAttack::FaceTarget() {
    CNpcAttackBehavior::FaceTarget();
    CNpc* npc = Npc();
    if (!npc) return;
    // Without a combo handed in, the strike plays one of the list's own.
    ComboDef* combo = m_StrikeComboParam ? m_StrikeComboParam : npc->comboPlayer.RandomCombo();
    npc->comboPlayer.Begin(combo);
    // Below the earliest possible marker, which is 0, so a blow that fires at its very beginning
    // is still seen as crossing it.
    m_LastBlowTime = -1.0f;
    Vec4 origin;
    bool intercept = false;
    const Vec4 aim = AimOrPredicted(origin, intercept);
    float t = 0.0f;
    // ComputeAimPoint does not hand out the flight time, so the intercept is solved once more for
    // the log line alone.
    if (intercept) {
        Vec4 direction = m_TrackedVelocity;
        direction.w = 0.0f;
        Vec4 target;
        PredictTargetPosition(target, GetLeadTime());
        SolveIntercept(origin, target, direction, m_TrackedSpeed, m_ProjectileSpeed, nullptr, &t);
    }
    ObjectLog().Message("NPC %s: ranged aim (%.2f, %.2f, %.2f) t %.3f\n", RangedNameOf(npc), aim.x, aim.y,
                        aim.z, t);
}

void CNpcRangedAttack::UpdateStrike() {
    CNpc* npc = Npc();
    if (!npc) return;
    m_AttackTimer += GameFrameTime();
    npc->RaiseSituation(71);
    CMeleeCombo& player = npc->comboPlayer;
    if (player.State() != 0 && player.CurrentBlow()) {
        // Each blow of the combo fires once, at its start marker (at its beginning without one): a combo of
        // several blows is a burst.
        const BlowDef* blow = player.CurrentBlow();
        const float fireAt = blow->startBlow >= 0.0f ? blow->startBlow : 0.0f;
        const float t = player.Time();
        // A new blow of the combo starts its own clock, so the last time is set back and this blow
        // can fire as well.
        if (player.Changed()) m_LastBlowTime = -1.0f;
        // Fires on the update in which the time passes the marker, however long the frame was:
        // with a marker at 0.30, going from 0.28 to 0.31 fires, and the next update starts at 0.31
        // and does not.
        if (m_LastBlowTime < fireAt && t >= fireAt) FireShot();
        // Recorded even when FireShot held the shot back, so a blow without an intercept is not
        // tried again.
        m_LastBlowTime = t;
        Vec4 origin;
        bool intercept = false;
        npc->facingRecord.SetPoint(AimOrPredicted(origin, intercept), 4);
        return;
    }
    if (m_TargetLostTime > m_LostToTrack) return SetState(kTrack);
    // Reached once the combo is over. He fights on only if the target can still be attacked and
    // the attack's duration has not run out; failing either, he repositions.
    SetState(CanAttackTarget() && m_AttackTimer < m_AttackDuration.value ? kFight : kReposition);
}

void CNpcRangedAttack::OnStrikeExit() {
    if (CNpc* npc = Npc()) npc->comboPlayer.Reset();
    CNpcAttackBehavior::OnStrikeExit();
}

// ---- The shot ------------------------------------------------------------------------------------------

void CNpcRangedAttack::FireShot() {
    CNpc* npc = Npc();
    const BlowDef* blow = npc ? npc->comboPlayer.CurrentBlow() : nullptr;
    if (!npc || !blow || !m_Target) return;
    Vec4 origin;
    bool intercept = false;
    const Vec4 aim = AimOrPredicted(origin, intercept);
    if (!intercept) {
        ObjectLog().Message("NPC %s: holds his shot: no intercept of %s\n", RangedNameOf(npc),
                            RangedNameOf(m_Target));
        return;
    }
    const Vec4 at = npc->WorldPosition();
    const Vec4 forward = npc->worldMatrix.r[2];
    const Vec4 muzzle = {at.x + forward.x * kMuzzleAhead, at.y + kMuzzleHeight,
                         at.z + forward.z * kMuzzleAhead, 1.0f};
    // Keeps the division below defined. A speed of 0 can still pass the intercept test when the
    // target runs towards the shooter, since his own speed then closes the distance.
    const float speed = m_ProjectileSpeed > 0.0f ? m_ProjectileSpeed : 1.0f;
    // There is one record for the shot, so firing again while a shot is in the air replaces it.
    m_Shot.flying = 1;
    m_Shot.aim = aim;
    // Timed from the muzzle to the height where the hit lands, not taken from SolveIntercept,
    // which measures from the NPC's position: 20 at a speed of 1000 takes 0.02 seconds.
    m_Shot.timeLeft = PointDistance(muzzle, {aim.x, aim.y + kShotHeight, aim.z, 1.0f}) / speed;
    // Taken as the shot leaves, because the combo may have moved on to another blow by the time it
    // lands.
    m_Shot.damage = blow->Damage;
    ReleaseShotTrail();
    m_Shot.from = muzzle;
    m_Shot.to = {aim.x, aim.y + kShotHeight, aim.z, 1.0f};
    m_Shot.flight = m_Shot.timeLeft;
    // Without a ribbon, or when none could be created, the shot flies all the same. The first
    // point marks the muzzle, and UpdateShot adds the rest.
    if (m_HasShotRibbon && (m_Shot.trail = CRibbonManager::CreateRibbon(&m_ShotRibbon)) != nullptr)
        m_Shot.trail->PushPosition({muzzle.x, muzzle.y, muzzle.z, 0.0f});
    ++m_ShotsFired;
    ObjectLog().Message("NPC %s: fires at %s standing at (%.2f, %.2f, %.2f), arrives in %.3f s\n",
                        RangedNameOf(npc), RangedNameOf(m_Target), at.x, at.y, at.z, m_Shot.timeLeft);
    FlashShotLight(muzzle);
}

void CNpcRangedAttack::FlashShotLight(const Vec4& muzzle) {
    IScriptLight* light = dynamic_cast<IScriptLight*>(m_ShotLight);
    if (!light) return;
    // The light goes to the muzzle of this shot (he turns between shots), then lights from its beginning.
    Mat44 at = m_ShotLight->worldMatrix;
    // Replaces the position alone, so the light keeps its orientation.
    at.r[3] = muzzle;
    m_ShotLight->SetMatrix(at, false);
    // A light still lit from the shot before is not switched on again; resetting the time below
    // lets it burn for a full life span from this shot.
    if (!light->LightEnabledByte()) SwitchScriptLight(*light, true);
    light->RefreshLight();
    m_ShotLightTime = 0.0f;
    ObjectLog().Message("NPC %s: muzzle light at (%.2f, %.2f, %.2f)\n", RangedNameOf(Npc()), muzzle.x,
                        muzzle.y, muzzle.z);
}

void CNpcRangedAttack::UpdateShotLight(float dt) {
    if (m_ShotLightTime < 0.0f) return;
    m_ShotLightTime += dt;
    if (m_ShotLightTime >= m_ShotLightLifeSpan) PutOutShotLight();
}

void CNpcRangedAttack::ReleaseShotTrail() {
    // Destroyed at once: the trail reads this attack's descriptor, which may go with the attack.
    if (m_Shot.trail && CRibbonManager::IsInitialised()) CRibbonManager::DestroyRibbon(m_Shot.trail);
    m_Shot.trail = nullptr;
}

void CNpcRangedAttack::PutOutShotLight() {
    m_ShotLightTime = -1.0f;
    if (IScriptLight* light = dynamic_cast<IScriptLight*>(m_ShotLight)) SwitchScriptLight(*light, false);
}

void CNpcRangedAttack::UpdateShot(float dt) {
    if (!m_Shot.flying) return;
    m_Shot.timeLeft -= dt;
    // The head's share of the way comes from the time left: a flight of 0.4 with 0.1 to go puts it
    // at 0.75.
    if (m_Shot.trail) {
        // The trail's head: as far along as the flight has gone, at the aim once it is over.
        const float done =
            m_Shot.flight > 0.0f && m_Shot.timeLeft > 0.0f ? 1.0f - m_Shot.timeLeft / m_Shot.flight : 1.0f;
        const Vec4& a = m_Shot.from;
        const Vec4& b = m_Shot.to;
        m_Shot.trail->PushPosition(
            {a.x + (b.x - a.x) * done, a.y + (b.y - a.y) * done, a.z + (b.z - a.z) * done, 0.0f});
    }
    if (m_Shot.timeLeft > 0.0f) return;
    // The trail's points fade by themselves; the trail itself goes at the next shot or the attack's end.
    m_Shot.flying = 0;
    CNpc* npc = Npc();
    // The record stores no target, so the shot is judged against whomever the attack is aimed at
    // when it arrives.
    CEntity* target = m_Target;
    if (!npc || !target) return;
    // One that died while the shot flew is not wounded again.
    if (!IsValidTarget(target)) return;
    const Vec4 feet = target->worldMatrix.r[3];
    // Only the distance on the ground counts; a target that has gone up or down since the shot is
    // not missed for that.
    const float dx = feet.x - m_Shot.aim.x, dz = feet.z - m_Shot.aim.z;
    const float off = std::sqrt(dx * dx + dz * dz);
    const float halfWidth = target->IsKindOf(CCharacter::s_ClassDesc.code)
                                ? static_cast<const CCharacter*>(target)->GetEntityWidth() * 0.5f
                                : 0.5f;
    // A character 0.8 wide is hit within 0.4 + 0.3 = 0.7 of the aim, so 0.6 off lands and 0.9
    // misses. Any other target is hit within 0.8.
    if (off > halfWidth + kShotTolerance) {
        ObjectLog().Message("NPC %s: shot misses %s by %.2f m\n", RangedNameOf(npc), RangedNameOf(target),
                            off);
        return;
    }
    CMsgEntHit hit(m_Shot.damage);
    const Vec4 at = npc->WorldPosition();
    // Kept level, from the shooter to where the target stands now, so a difference in height does
    // not tilt the push.
    const Vec4 push = {feet.x - at.x, 0.0f, feet.z - at.z, 0.0f};
    hit.impulse = ComputeHitImpulse(m_Shot.damage, npc->worldMatrix, push);
    hit.hitPoint = {feet.x, feet.y + kShotHeight, feet.z, 1.0f};
    ++m_ShotsLanded;
    ObjectLog().Message("NPC %s: shot lands on %s, damage %.1f hit type %d\n", RangedNameOf(npc),
                        RangedNameOf(target), m_Shot.damage.damageValue, m_Shot.damage.hitType);
    hit.Send(npc, target);
}

void RegisterNpcRangedAttackClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The descriptor starts with a null table, so the attack's own must already be in place, and
    // the copy must come before the class is registered.
    CNpcRangedAttack::s_ClassDesc.stateTable = CNpcAttackBehavior::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CNpcRangedAttack::s_ClassDesc);
}
