// The kick: the target locked inside a cone in front of the hero (a Ratz, or a creature fighting him), the
// turn and short step towards it in the clip's first third, and the kick's hit zone armed between its two
// animation events.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/geometry.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/hero/locomotion/kick_queries.h"
#include "game/hero/locomotion/ratz_stand_in.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/team_relations.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Pi a second, read as radians, is half a turn a second, and the tolerance below is about one
// degree. At a progress of one third the approach stops, so a 0.9 s clip leaves 0.3 s, or at most
// about 54 degrees of turning.
constexpr float kKickTurnRate = 3.14159265f;
constexpr float kKickTurnTolerance = 0.01745f;
constexpr float kKickApproachSpeed = 2.0f;
constexpr float kKickApproachTolerance = 0.01f;

// Dropping the height keeps the turn in the ground plane, so a target on a step doesn't tilt the
// direction.
Vec4 Flat(const Vec4& v) {
    return {v.x, 0.0f, v.z, 0.0f};
}

// Answers the kick's questions from the live actor list. It holds no state of its own, and the
// search sees just the interface, so the rules in CHeroKickParams don't depend on the actor
// manager.
class GameKickCreatureQueries final : public IKickCreatureQueries {
  public:
    void Actors(std::vector<CEntity*>& out) const override {
        struct Collect final : CActorVisitor {
            std::vector<CEntity*>* list = nullptr;
            void Visit(CActorEntity& actor) override { list->push_back(&actor); }
        } collect;
        // Must be set before the walk, since Visit uses the pointer unchecked. Actors are
        // appended, so the caller passes an empty list if it wants nothing else in it.
        collect.list = &out;
        // Every actor of the update list: the search itself keeps to the lock sphere.
        g_ActorManager.ForEachActorAtDistance({0, 0, 0, 1}, 3.0e38f, collect);
    }
    Vec4 BoundingSphere(const CEntity& entity) const override {
        if (const auto* actor = dynamic_cast<const CActorEntity*>(&entity)) {
            const Sphere& s = actor->worldSphere;
            return {s.centre.x, s.centre.y, s.centre.z, s.radius};
        }
        // An entity that isn't an actor has no sphere to read, so it counts as a point at its
        // position with radius 0.
        const Vec4& at = entity.worldMatrix.r[3];
        return {at.x, at.y, at.z, 0.0f};
    }
    // A creature's team is its side: the alignment its team gives it.
    int32_t TeamIndex(const CEntity& entity) const override { return entity.GetAlignment(); }
    int32_t Relation(int32_t row, int32_t column) const override { return TeamRelation(row, column); }
    bool IsDying(const CEntity& entity) const override {
        const auto* character = dynamic_cast<const CCharacter*>(&entity);
        return character && character->IsDying();
    }
};

}  // namespace

// One shared instance, built on the first call and living until the program ends, so callers may
// keep the reference.
const IKickCreatureQueries& GameKickCreatures() {
    static const GameKickCreatureQueries queries;
    return queries;
}

// ---- The target search ---------------------------------------------------------------------------------

void CHeroKickParams::SelectTarget(VoskarEntity& hero, const IKickCreatureQueries& creatures) {
    // A zero angle or distance switches the search off. The return comes before the reset below,
    // so the candidate and target of an earlier search stay as they are.
    if (LockAngle == 0.0f || LockDistance == 0.0f) return;
    const Vec4& at = hero.worldMatrix.r[3];
    const Vec4 query = {at.x, at.y, at.z, LockDistance};
    // The candidate must be null before the walk: TestCandidate takes the first fitting entity
    // because of that null, and compares distances from then on.
    KickCandidateDistance = 0.0f;
    KickCandidate = nullptr;
    std::vector<CEntity*> candidates;
    CollectCandidates(hero, creatures, query, candidates);
    // A Ratz (or the Playground's kick target), or a creature that fights him: the NPCs that strike him are
    // kicked back.
    const auto* fighter = dynamic_cast<const CCharacter*>(KickCandidate);
    // Just the nearest candidate is judged here. If it neither fights him nor is of the two
    // classes, the target is reset, even when a fighter stands a little farther off. KickCandidate
    // stays set in that case, and OnKickBegin reads it.
    const bool fightsHero = fighter && fighter->m_Fight.Target() == static_cast<CCharacter*>(&hero);
    if (KickCandidate && (KickCandidate->IsKindOf(MakeClassCode("ARTZ")) ||
                          KickCandidate->IsKindOf(kKickTargetClassCode) || fightsHero))
        KickTarget.Assign(KickCandidate);
    else
        KickTarget.Reset();
    candidates.clear();
}

// Calls TestCandidate for its side effect as much as for its answer: that call records the nearest
// entity. The list holds those that passed and whose sphere meets the lock sphere. With a lock
// distance of 2 and a body radius of 0.5, a centre 2.4 away is listed.
void CHeroKickParams::CollectCandidates(VoskarEntity& hero, const IKickCreatureQueries& creatures,
                                        const Vec4& query, std::vector<CEntity*>& list) {
    std::vector<CEntity*> actors;
    creatures.Actors(actors);
    const Vec4 centre = {query.x, query.y, query.z, 0.0f};
    for (CEntity* actor : actors) {
        if (!actor || !TestCandidate(hero, creatures, *actor)) continue;
        const Vec4 sphere = creatures.BoundingSphere(*actor);
        const Vec4 offset = Vec4Sub({sphere.x, sphere.y, sphere.z, 0.0f}, centre);
        if (std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z) <= sphere.w + query.w)
            list.push_back(actor);
    }
}

// Returns whether the entity may be kicked at all, and on the way keeps the nearest one in
// KickCandidate. The cheap refusals come first, the cone and the distance last.
bool CHeroKickParams::TestCandidate(VoskarEntity& hero, const IKickCreatureQueries& creatures,
                                    CEntity& entity) {
    if (&entity == &hero) return false;
    if (!entity.IsKindOf(MakeClassCode("ANPC"))) return false;
    const int32_t heroTeam = creatures.TeamIndex(hero);
    const int32_t team = creatures.TeamIndex(entity);
    // A team of -1 on either side skips the relation test, so such an entity stays eligible. The
    // creature's team is the row and the hero's the column; swapping them matters if the table
    // isn't symmetric.
    if (heroTeam != -1 && team != -1 && creatures.Relation(team, heroTeam) == 0) return false;
    if (creatures.IsDying(entity)) return false;
    const Vec4& from = hero.worldMatrix.r[3];
    const Vec4& to = entity.worldMatrix.r[3];
    // LockAngle is the half angle, to either side of his facing: 0.5 accepts -0.5 to 0.5. A
    // negative value skips the cone and accepts all directions.
    if (LockAngle > 0.0f) {
        Vec4 toward;
        QuatNormalizeCopy(Flat(Vec4Sub(to, from)), Flat(hero.worldMatrix.r[2]), toward);
        const float angle = SignedAngleAroundAxis(hero.worldMatrix.r[2], toward, {0, 1, 0, 0});
        if (angle < -LockAngle || angle > LockAngle) return false;
    }
    const Vec4 offset = Vec4Sub(to, from);
    const float d = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // Measured between positions, not spheres, and strictly: at equal distance the first one found
    // stays. An entity beyond LockDistance still returns true, but doesn't become the candidate.
    if ((!KickCandidate || d < KickCandidateDistance) && d < LockDistance) {
        KickCandidate = &entity;
        KickCandidateDistance = d;
    }
    return true;
}

// Steers the controller during the first third of the clip, then holds it still. Without a target
// or a controller it leaves the velocities alone.
void CHeroKickParams::UpdateApproach(VoskarEntity& hero, oxPhysController* controller, float progress,
                                     float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity* target = static_cast<CEntity*>(KickTarget.value);
    if (!target || !controller) return;
    // Both velocities are zeroed, or the controller would carry the last turn and step into the
    // rest of the kick.
    if (progress > 1.0f / 3.0f) {
        controller->SetAngularVelocity({0, 0, 0, 0});
        controller->SetLinearVelocity({0, 0, 0, 0});
        return;
    }
    const Vec4& from = hero.worldMatrix.r[3];
    const Vec4& to = target->worldMatrix.r[3];
    Vec4 goal;
    QuatNormalizeCopy(Flat(Vec4Sub(to, from)), Flat(hero.worldMatrix.r[2]), goal);
    if (PhysControllerTurnTowards(*controller, goal, kKickTurnRate, dt, kKickTurnTolerance))
        controller->SetAngularVelocity({0, 0, 0, 0});
    const Vec4 offset = Vec4Sub(to, from);
    const float d = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // He stops at AnimDistance from the target. From 1.5 away with an AnimDistance of 1.0, the
    // step covers 0.5, about a quarter of a second at speed 2.0. The distance includes height,
    // unlike the turn.
    if (d > AnimDistance)
        PhysControllerMoveTowards(*controller, to, kKickApproachSpeed, dt, kKickApproachTolerance);
    else
        controller->SetLinearVelocity({0, 0, 0, 0});
}

// ---- The kick state -------------------------------------------------------------------------------------

CEntity* CHeroMoveBehavior::SelectKickTarget() {
    // Runs a fresh search, so calling it replaces the current target. The result is null when
    // nothing suitable is near.
    if (VoskarEntity* hero = Hero()) KickParams.SelectTarget(*hero, KickCreatures());
    return static_cast<CEntity*>(KickParams.KickTarget.value);
}

// Forgets whom the last kick struck and stops him before the search, so that speed from the
// previous state doesn't carry him past the target.
void CHeroMoveBehavior::EnterKick() {
    KickStruck.clear();
    if (CCharacterPhysController* controller = Controller()) controller->SetLinearVelocity({0, 0, 0, 0});
    if (VoskarEntity* hero = Hero()) KickParams.SelectTarget(*hero, KickCreatures());
}

void CHeroMoveBehavior::UpdateKick() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (VoskarEntity* hero = Hero())
        KickParams.UpdateApproach(*hero, Controller(), MainLayerProgress(), GameFrameTime());
    // The state ends with the clip, whether or not anything was struck.
    if (MainLayerEnded()) SetState(kStand);
}

// Undoes what the kick set up, however it ends, and drops the references to the target so that
// none outlives the state.
void CHeroMoveBehavior::LeaveKick() {
    ArmKickZone(false);
    // A kick cut short by a hit never reaches its "KickEnd": the next kick must not strike from its start.
    KickActive = false;
    ImpactEntity = nullptr;
    ImpactBoneId = 0;
    ImpactPosition = {0, 0, 0, 0};
    KickParams.KickTarget.Reset();
    KickParams.KickCandidate = nullptr;
    KickStruck.clear();
}

void CHeroMoveBehavior::OnKickBegin() {
    ArmKickZone(true);
    // The zone is armed already, and a candidate keeps it so, even one that was refused as
    // KickTarget.
    if (KickParams.KickCandidate) return;
    // Kicking on the spot, he strikes nothing he already touches out of the lock sphere's reach.
    const VoskarEntity* hero = Hero();
    const CEntity* touched = FirstTouchedEntity();
    if (!hero || !touched) return;
    const Vec4 sphere = KickCreatures().BoundingSphere(*touched);
    const Sphere around = {hero->worldMatrix.r[3], KickParams.LockDistance};
    if (SphereOverlap(around, {{sphere.x, sphere.y, sphere.z, 1.0f}, sphere.w})) ArmKickZone(false);
}

// Sends the kick's hit to the characters the given box reaches. KickStruck lets it run repeatedly
// during one kick and still strike a character once.
void CHeroMoveBehavior::StrikeCharactersReached(const Obb& kick) {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    if (!hero) return;
    std::vector<CEntity*> actors;
    KickCreatures().Actors(actors);
    const Vec4 forward = {hero->worldMatrix.r[2].x, 0.0f, hero->worldMatrix.r[2].z, 0.0f};
    for (CEntity* actor : actors) {
        auto* character = dynamic_cast<CCharacter*>(actor);
        if (!character || character == hero || !character->IsKindOf(MakeClassCode("ANPC")) ||
            character->IsKindOf(kKickTargetClassCode))
            continue;
        if (std::find(KickStruck.begin(), KickStruck.end(), character) != KickStruck.end()) continue;
        // The body stands upright over its feet, as wide as the character: the kick meets it at its height.
        const Vec4& feet = character->worldMatrix.r[3];
        // The body is tested as a sphere at the kick's height, clamped between feet and head. With
        // feet at 0 and a height of 1.8, a kick at 2.3 is tested at 1.8; a width of 0.6 gives
        // radius 0.3. The height must not be negative, as clamp needs ordered bounds.
        const float y = std::clamp(kick.frame.r[3].y, feet.y, feet.y + character->GetEntityHeight());
        const Sphere body = {{feet.x, y, feet.z, 1.0f}, character->GetEntityWidth() * 0.5f};
        if (!ObbReachesSphere(kick, body)) continue;
        KickStruck.push_back(character);
        // A new message for each character: a shared one would keep the previous character's hit
        // zone when the next has none.
        CMsgEntHit hit(KickParams.KickHit);
        hit.impulse = ComputeHitImpulse(KickParams.KickHit, hero->worldMatrix, forward);
        hit.hitPoint = {kick.frame.r[3].x, kick.frame.r[3].y, kick.frame.r[3].z, 1.0f};
        // No contact names the zone it met: the body's first zone takes the kick.
        if (character->ragDoll && !character->ragDoll->hitZones.zones.zones.empty())
            hit.hitZone = &character->ragDoll->hitZones.zones.zones.front();
        const Vec4& heroFeet = hero->worldMatrix.r[3];
        ObjectLog().Message("Hero kick: reaches %s, damage %.1f hit type %d, hero at (%.2f, %.2f, %.2f)\n",
                            character->name ? character->name : "?", hit.damage.damageValue,
                            hit.damage.hitType, heroFeet.x, heroFeet.y, heroFeet.z);
        hit.Send(hero, character);
    }
}

void CHeroMoveBehavior::OnKickEnd() {
    ArmKickZone(false);
    KickSignalled = false;
}

// Strikes are set and cleared by KickHashcode, so it must not change while the zone is armed, or
// the clear would miss it. Without a ragdoll there is no zone to arm.
void CHeroMoveBehavior::ArmKickZone(bool armed) {
    VoskarEntity* hero = Hero();
    if (!hero || !hero->ragDoll) return;
    if (armed)
        hero->ragDoll->hitZones.SetStrike(KickParams.KickHashcode, KickParams.KickHit);
    else
        hero->ragDoll->hitZones.ClearStrike(KickParams.KickHashcode);
}

CEntity* CHeroMoveBehavior::FirstTouchedEntity() const {
    // The controller's contact list names bodies, not their owners: no touched entity is known here.
    return nullptr;
}

// The share of the main clip already played: 0.3 s of 1.2 s gives 0.25. Without a player it is 0,
// so the approach may run; a clip of no length gives 1, which stops it and avoids a division by
// zero.
float CHeroMoveBehavior::MainLayerProgress() const {
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!player) return 0.0f;
    const float length = player->GetLayerLength(0);
    return length > 0.0f ? player->GetLayerTime(0) / length : 1.0f;
}

const IKickCreatureQueries& CHeroMoveBehavior::KickCreatures() const {
    return GameKickCreatures();
}
