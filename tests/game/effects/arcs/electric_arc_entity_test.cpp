// The arc entity: how it scores, filters and sorts its strike candidates, how a new spark draws its
// destination among the best of them, and a frame's strikes, cooldowns and drawing switch.
#include "game/effects/arcs/electric_arc_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/arcs/arc_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

struct Target : CEntity {
    Target() { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgHit(CEntity*, CMsgEntHit& hit) override {
        hits.push_back(hit.impulse);
        return 1;
    }
    std::vector<Vec4> hits;
};

// The bodies the shape finds, given as candidates; the occlusion rays hit the bodies of the listed
// surfaces that the filter accepts.
class FakeArcWorld : public CArcWorld {
  public:
    bool RenderingEnabled() const override { return rendering; }
    bool Detect(CElectricArcEntity& entity, uint64_t mode, const Mat44&, const CPhysicsHitFilter&,
                std::vector<CArcStrikeCandidate>& out) override {
        modes.push_back(mode);
        if (!hasShape) return false;
        // As the query's filter would, the bodies of excluded entities are not found.
        for (const CArcStrikeCandidate& body : bodies)
            if (std::find(entity.exclusions.begin(), entity.exclusions.end(), body.struck) ==
                    entity.exclusions.end() ||
                !body.struck)
                out.push_back(body);
        return true;
    }
    bool CastOcclusionRay(const CPhysicsRay& ray, const CPhysicsHitFilter& filter) override {
        for (const auto& [x, surface] : blockers) {
            // A blocker stands across the ray when its x lies strictly between the ray's ends.
            const float a = ray.origin.x, b = ray.origin.x + ray.direction.x * ray.length;
            if (!(std::min(a, b) < x && x < std::max(a, b))) continue;
            CPhysicsHitOwner owner;
            owner.rigidBody = reinterpret_cast<kit::Body*>(this);
            owner.surface = surface;
            if (filter.Accept(owner)) return true;
        }
        return false;
    }
    bool InstanceVisible(const CSceneryInstance&) const override { return true; }
    CGenericDisplayList* Batch(Mat44& camera) override {
        camera = kMat44Identity;
        camera.r[3] = {0, 0, 10, 1};
        return batch;
    }
    CEntity* Hero() override { return hero; }
    CEntity* HeroHeldObject(int32_t hand) override { return hand == 0 || hand == 1 ? held[hand] : nullptr; }

    bool rendering = true;
    CGenericDisplayList* batch = nullptr;
    CEntity* hero = nullptr;
    CEntity* held[2] = {};
    bool hasShape = true;
    std::vector<CArcStrikeCandidate> bodies;
    std::vector<std::pair<float, uint32_t>> blockers;
    std::vector<uint64_t> modes;
};

CArcStrikeCandidate Body(float x, int32_t material, CEntity* struck = nullptr) {
    CArcStrikeCandidate c;
    c.position = {x, 0, 0, 1};
    c.direction = {0, 1, 0, 0};
    c.materialIndex = material;
    c.materialId = material;
    c.struck = struck;
    return c;
}

std::string Rigidity(const std::vector<std::pair<int, float>>& table) {
    std::string items;
    for (const auto& [material, value] : table)
        items += std::string(items.empty() ? "" : ",") +
                 R"({"children": [{"name": "material", "type": "SINT32", )" + R"("value": )" +
                 std::to_string(material) + R"(}, {"name": "value", "type": "FLOAT", "value": )" +
                 std::to_string(value) + "}]}";
    return R"({"name": "dielectricRigidity", "type": "Rigidity", "array": true, "values": [)" + items + "]}";
}

constexpr char kSpark[] =
    R"({"children": [{"name": "spark", "type": "Spark", "children": [)"
    R"({"name": "speedSrc", "type": "FLOAT", "value": 100.0},)"
    R"({"name": "lifeTime", "type": "FLOAT", "value": 10.0},)"
    R"({"name": "deathTime", "type": "FLOAT", "value": 10.0},)"
    R"({"name": "nbControlPointMin", "type": "SINT32", "value": 4},)"
    R"({"name": "nbControlPointMax", "type": "SINT32", "value": 4}]},)"
    R"({"name": "hitInfo", "type": "HitInfo", "children": [{"name": "DamageValue", "type": "FLOAT", "value": 5.0}]}]})";

// Arena memory for the positions a bankless load reads, kept until the test ends.
class TestArenas final : public CObjectBanks {
  public:
    TestArenas() { SetObjectBanks(this); }
    ~TestArenas() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.emplace_back(bytes + 16, 0);
        return blocks.back().data();
    }
    std::vector<std::vector<uint8_t>> blocks;
};

class ArcEntityTest : public ObjectModelTest {
  protected:
    ArcEntityTest() {
        SetArcWorld(&world);
        SeedRand15(7);
    }
    ~ArcEntityTest() override {
        entity.reset();
        SetArcWorld(nullptr);
    }
    CElectricArcEntity& Make(const std::string& children, uint32_t sparks = 0) {
        std::string hits;
        for (uint32_t i = 0; i < sparks; ++i)
            hits += std::string(i ? "," : "") + kSpark;
        std::string all = children;
        if (sparks)
            all += std::string(all.empty() ? "" : ",") +
                   R"({"name": "SparkHits", "type": "SparkHit", "array": true, "values": [)" + hits + "]}";
        image = XmbImageFromJson(R"({"name": "Arc", "type": "ArcItem", "children": [)" + all + "]}");
        entity = std::make_unique<CElectricArcEntity>();
        entity->classDesc = &CElectricArcEntity::s_ClassDesc;
        entity->Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        entity->Init();
        entity->bank = reinterpret_cast<CResourceBank*>(&bankStandIn);
        entity->detectionShapes = 1;
        return *entity;
    }
    std::vector<float> Scores() const {
        std::vector<float> out;
        for (const CArcStrikeCandidate& c : entity->candidates)
            out.push_back(c.Score());
        return out;
    }

    FakeArcWorld world;
    TestArenas arenas;
    int bankStandIn = 0;
    std::vector<uint8_t> image;
    std::unique_ptr<CElectricArcEntity> entity;
};

TEST_F(ArcEntityTest, KeysAndTheirDefaults) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}, {2, 4.0f}, {1, 9.0f}}), 2);
    EXPECT_EQ(arc.GetRigidity(1), 1.0f) << "the first entry of a material wins";
    EXPECT_EQ(arc.GetRigidity(2), 4.0f);
    EXPECT_EQ(arc.GetRigidity(15), FLT_MAX);
    EXPECT_EQ(arc.sparkCount, 2u);
    EXPECT_EQ(arc.sparks[0].damage.damageValue, 5.0f);
    EXPECT_EQ(arc.sparks[1].nbControlPointMax, 4);
    EXPECT_EQ(arc.freeModeHash, HashStringUpper64("free", 4));
    EXPECT_EQ(arc.handleModeHash, HashStringUpper64("HANDLE", 6));
    EXPECT_EQ(arc.FilterMaxBornSnd, 2);
    EXPECT_EQ(arc.FilterMaxLoopSnd, 2);
    EXPECT_GE(arc.candidates.capacity(), 8u);
    EXPECT_GE(arc.exclusions.capacity(), 20u);
}

// Bodies of unlisted materials (rigidity FLT_MAX) never survive; without material 15 in the table the air
// is FLT_MAX, so every listed material does.
TEST_F(ArcEntityTest, WithoutTheAirEveryListedBodySurvivesAndUnlistedOnesNever) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}, {2, 4.0f}}));
    world.bodies = {Body(2, 1), Body(3, 7), Body(1, 2), Body(4, -1)};
    arc.BuildCandidates(arc.worldMatrix);
    EXPECT_EQ(Scores(), (std::vector<float>{4.0f, 4.0f})) << "2 x 2 x 1 and 1 x 1 x 4";
    EXPECT_EQ(arc.candidates[0].position.x, 2.0f) << "equal scores keep their gathering order";
    EXPECT_EQ(arc.candidates[1].position.x, 1.0f);
    EXPECT_EQ(world.modes, std::vector<uint64_t>{arc.freeModeHash});
}

TEST_F(ArcEntityTest, TheListIsSortedOnTheScoreItselfAndWhatInsulatesLikeAirIsDropped) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}, {2, 4.5f}, {3, 50.0f}, {15, 50.0f}}));
    world.bodies = {Body(1, 2), Body(2, 1), Body(0.5f, 3)};
    arc.BuildCandidates(arc.worldMatrix);
    EXPECT_EQ(Scores(), (std::vector<float>{4.0f, 4.5f})) << "4.5 and 4 differ by less than 1 and still sort";
}

// Eleven bodies with ties (+x and -x of one material) and scores that overflow to infinity (rigidity 1e38):
// the same order as a stable sort on the score, the infinite ones last in their gathering order.
TEST_F(ArcEntityTest, ALongListSortsStablyWithInfiniteScoresLast) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}, {2, 4.0f}, {3, 1e38f}}));
    const float xs[] = {3, 1, 2, -1, 1, -2, 3, 0.5f, 2, -3, 1.5f};
    std::vector<CArcStrikeCandidate> bodies;
    for (size_t i = 0; i < 11; ++i) {
        bodies.push_back(Body(xs[i], int32_t(1 + i % 3)));
        bodies.back().hitValue = float(i);  // the gathering order
    }
    world.bodies = bodies;
    arc.BuildCandidates(arc.worldMatrix);
    std::vector<CArcStrikeCandidate> expected = bodies;
    const float rigidity[] = {0, 1.0f, 4.0f, 1e38f};
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const CArcStrikeCandidate& a, const CArcStrikeCandidate& b) {
                         return a.position.x * a.position.x * rigidity[a.materialId] <
                                b.position.x * b.position.x * rigidity[b.materialId];
                     });
    ASSERT_EQ(arc.candidates.size(), 11u);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(arc.candidates[i].hitValue, expected[i].hitValue) << i;
    EXPECT_TRUE(std::isinf(arc.candidates[10].Score()));
    EXPECT_EQ(arc.candidates[10].hitValue, 8.0f) << "the last infinite one gathered";
}

TEST_F(ArcEntityTest, AnInsulatingBodyOnTheWayHidesACandidate) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}, {4, 2.0f}, {15, 50.0f}, {9, 60.0f}}));
    world.bodies = {Body(1, 1), Body(3, 1), Body(-2, 1)};
    // At x 2 an insulator (material 9), at -1 a conductor (material 4), which blocks nothing.
    world.blockers = {{2.0f, 9u}, {-1.0f, 4u}};
    arc.BuildCandidates(arc.worldMatrix);
    ASSERT_EQ(arc.candidates.size(), 2u);
    EXPECT_EQ(arc.candidates[0].position.x, 1.0f);
    EXPECT_EQ(arc.candidates[1].position.x, -2.0f);
}

TEST_F(ArcEntityTest, WithoutAShapeTheWaypointsAreKeptUnfiltered) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}, {15, 50.0f}}));
    world.hasShape = false;
    world.bodies = {Body(1, 1)};
    CArcStrikeCandidate waypoint = Body(2, 15);
    waypoint.rigidity = 50.0f;
    waypoint.squaredDistance = 4.0f;
    arc.candidates = {waypoint};
    arc.DetectCandidates(arc.worldMatrix);
    EXPECT_EQ(arc.candidates.size(), 1u) << "no shape: no detection and no filtering";
}

TEST_F(ArcEntityTest, ANewSparkDrawsAmongTheBestCandidates) {
    CElectricArcEntity& arc = Make("");
    EXPECT_EQ(arc.PickCandidateIndex(0, 3), -1);
    arc.candidates = {Body(1, 1)};
    arc.candidates[0].rigidity = 1.0f;
    arc.candidates[0].squaredDistance = 1.0f;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(arc.PickCandidateIndex(1, 3), 0) << "one candidate, three sparks";
    // Unsorted on purpose: the three better candidates past index 1 are out of reach.
    arc.candidates.assign(5, arc.candidates[0]);
    const float distances[] = {5.0f, 1.0f, 0.1f, 0.1f, 0.1f};
    for (size_t i = 0; i < 5; ++i)
        arc.candidates[i].squaredDistance = distances[i];
    std::map<int32_t, int> picked;
    for (int i = 0; i < 256; ++i)
        ++picked[arc.PickCandidateIndex(5, 1)];
    for (const auto& [index, times] : picked)
        EXPECT_LE(index, 1) << "hi = 1: only the two first can be drawn";
    EXPECT_GE(picked[1], 240) << "8 draws among 0 and 1 all fall on 0 once in 256";
    for (CArcStrikeCandidate& c : arc.candidates)
        c.rigidity = FLT_MAX;
    EXPECT_EQ(arc.PickCandidateIndex(5, 1), 999999) << "no drawn score below FLT_MAX: past the list";
    // ceil(n x 1.5) draws: the generator then stands where that many draws leave it.
    for (const auto& [n, draws] : {std::pair<uint32_t, int>{1, 2}, {2, 3}, {5, 8}}) {
        SeedRand15(11);
        arc.PickCandidateIndex(n, 1);
        const int32_t next = Rand15();
        SeedRand15(11);
        for (int k = 0; k < draws; ++k)
            Rand15();
        EXPECT_EQ(next, Rand15()) << n;
    }
}

// A plain entity under a fully grown spark at dt 0.125 is hit once every 0.5 s and never becomes
// invulnerable; the push runs from the source to the tip with the damage value.
TEST_F(ArcEntityTest, APlainStruckEntityIsHitEveryHalfSecond) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 1);
    Target target;
    world.bodies = {Body(2, 1, &target)};
    frameTime = 0.125f;
    for (int frame = 0; frame < 16; ++frame)
        arc.UpdateSparks(0.125f);
    EXPECT_EQ(target.hits.size(), 4u);
    ASSERT_FALSE(target.hits.empty());
    EXPECT_NEAR(target.hits[0].x, 5.0f, 1e-4f);
    EXPECT_TRUE(arc.invulnerable.empty());
    const CArcCurve& root = arc.sparks[0].root;
    EXPECT_EQ(root.growth, 1.0f);
    EXPECT_EQ(root.strip[root.pointCount - 1].position.x, 2.0f) << "the tip is on the candidate";
    EXPECT_EQ(root.age, 2.0f) << "started once, aged every frame";
    EXPECT_EQ(arc.sparks[0].waypoints.size(), 1u) << "the candidate is the spark's waypoint";
}

// The destination frame looks along the chord with the candidate's direction as up; a direction within
// 0.999 of the chord is replaced by chord x destination, which is none here, so the frame keeps the
// identity's axes.
TEST_F(ArcEntityTest, TheDestinationFrameLooksAlongTheChord) {
    struct Case {
        Vec4 direction;
        float axisX, axisZ;
    };
    for (const Case& c : {Case{{0, 1, 0, 0}, 1.0f, 0.0f}, Case{{0.999f, 0.04471018f, 0, 0}, 0.0f, 1.0f}}) {
        CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 1);
        world.bodies = {Body(2, 1)};
        world.bodies[0].direction = c.direction;
        arc.UpdateSparks(0.125f);
        const Mat44& frame = arc.sparks[0].fx.destFrame;
        EXPECT_EQ(frame.r[2].x, c.axisX) << c.direction.x;
        EXPECT_EQ(frame.r[2].z, c.axisZ) << c.direction.x;
        EXPECT_EQ(frame.r[3].x, 2.0f);
    }
}

// A running spark whose destination index is past a shorter list is reset; Reset clears the entity's frame
// state.
TEST_F(ArcEntityTest, ASparkWhoseDestinationIsGoneIsResetAndResetClearsTheFrame) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 1);
    Target target;
    frameTime = 0.125f;
    world.bodies = {Body(2, 1, &target), Body(3, 1)};
    arc.UpdateSparks(0.125f);
    CArcCurve& root = arc.sparks[0].root;
    ASSERT_GT(root.pointCount, 0u);
    root.waypointIndex = 1;
    world.bodies = {Body(2, 1, &target)};
    arc.UpdateSparks(0.125f);
    EXPECT_EQ(root.pointCount, 0u);
    EXPECT_EQ(root.attachIndex, -1);
    for (int frame = 0; frame < 3; ++frame)
        arc.UpdateSparks(0.125f);
    ASSERT_FALSE(target.hits.empty());
    ASSERT_GT(arc.cooldowns.Count(), 0u);
    arc.Reset();
    EXPECT_TRUE(arc.candidates.empty());
    EXPECT_EQ(arc.cooldowns.Count(), 0u);
    EXPECT_EQ(root.pointCount, 0u);
}

// A wiring panel's switch: off, the running spark is dropped and no frame grows or hits with it; on again,
// a fresh spark starts from its source. Each change is logged once.
TEST_F(ArcEntityTest, SwitchedOffTheArcNeitherGrowsNorHitsAndOnAgainItStartsAfresh) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 1);
    Target target;
    world.bodies = {Body(2, 1, &target)};
    frameTime = 0.125f;
    for (int frame = 0; frame < 6; ++frame)
        arc.PostUpdate();
    const size_t hits = target.hits.size();
    ASSERT_GT(hits, 0u);
    EXPECT_TRUE(arc.IsSwitchedOn()) << "an arc starts switched on";
    sink.texts.clear();
    arc.SwitchOn(false);
    arc.SwitchOn(false);
    const CArcCurve& root = arc.sparks[0].root;
    EXPECT_EQ(root.pointCount, 0u);
    EXPECT_EQ(root.attachIndex, -1);
    for (int frame = 0; frame < 16; ++frame)
        arc.PostUpdate();
    EXPECT_EQ(target.hits.size(), hits) << "no hit while off";
    EXPECT_EQ(root.pointCount, 0u);
    arc.SwitchOn(true);
    arc.PostUpdate();
    EXPECT_GT(root.pointCount, 0u);
    EXPECT_EQ(root.age, 0.125f) << "a new spark, aged one frame";
    ASSERT_GE(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0], "Arc : switched off\n");
    EXPECT_EQ(sink.texts[1], "Arc : switched on\n");
    EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), "Arc : switched off\n"), 1);
}

TEST_F(ArcEntityTest, WithoutCandidatesEverySparkStopsAtOnce) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 1);
    world.bodies = {Body(2, 1)};
    arc.UpdateSparks(0.125f);
    ASSERT_GT(arc.sparks[0].root.pointCount, 0u);
    world.bodies.clear();
    arc.UpdateSparks(0.125f);
    EXPECT_EQ(arc.sparks[0].root.pointCount, 0u);
    EXPECT_EQ(arc.sparks[0].root.attachIndex, -1);
}

constexpr char kHeroRule[] =
    R"({"name": "Invulnerability", "type": "Rule", "array": true, "values": [{"children": [)"
    R"({"name": "Alignment", "type": "SINT32", "value": 0}, {"name": "Time", "type": "FLOAT", "value": 3.0}]}]})";

TEST_F(ArcEntityTest, TheHeroIsInvulnerableForHisRulesTime) {
    CElectricArcEntity& arc = Make(kHeroRule);
    CEntityClassDesc hero = CEntity::s_ClassDesc;
    hero.code = MakeClassCode("AHRO");
    Target heroEntity, plain;
    heroEntity.classDesc = &hero;
    arc.GrantInvulnerability(plain);
    arc.GrantInvulnerability(heroEntity);
    arc.GrantInvulnerability(heroEntity);
    ASSERT_EQ(arc.invulnerable.size(), 1u);
    EXPECT_EQ(arc.invulnerable[0].duration, 3.0f);
}

// An NPC answers its own alignment: the rule of that alignment makes it invulnerable, alone (no held object).
struct NpcTarget : Target {
    int32_t GetAlignment() const override { return alignment; }
    int32_t alignment = 0;
};

TEST_F(ArcEntityTest, AnNpcIsInvulnerableForTheRuleOfItsAlignment) {
    CElectricArcEntity& arc = Make(
        R"({"name": "Invulnerability", "type": "Rule", "array": true, "values": [)"
        R"({"children": [{"name": "Alignment", "type": "SINT32", "value": 0}, {"name": "Time", "type": "FLOAT", "value": 3.0}]},)"
        R"({"children": [{"name": "Alignment", "type": "SINT32", "value": 2}, {"name": "Time", "type": "FLOAT", "value": 1.5}]}]})");
    CEntityClassDesc npcClass = CEntity::s_ClassDesc;
    npcClass.code = MakeClassCode("ANPC");
    Target held;
    world.held[1] = &held;
    NpcTarget npc, other, teamless;
    npc.classDesc = other.classDesc = teamless.classDesc = &npcClass;
    npc.alignment = 2;
    other.alignment = 5;
    arc.GrantInvulnerability(other);
    EXPECT_TRUE(arc.invulnerable.empty()) << "no rule for its alignment";
    arc.GrantInvulnerability(npc);
    ASSERT_EQ(arc.invulnerable.size(), 1u) << "the hero's held object is not the NPC's";
    EXPECT_EQ(arc.invulnerable[0].duration, 1.5f);
    arc.GrantInvulnerability(teamless);
    ASSERT_EQ(arc.invulnerable.size(), 2u);
    EXPECT_EQ(arc.invulnerable[1].duration, 3.0f) << "an NPC without team is of alignment 0";
}

// Struck with the rule {0, 3}, the hero and the object in his right hand leave detection for 3 s: both
// are on the exclusion list until the time runs out, and are dropped from it after.
TEST_F(ArcEntityTest, TheStruckHeroAndHisHeldObjectLeaveDetectionForThreeSeconds) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}) + "," + kHeroRule, 1);
    CEntityClassDesc heroClass = CEntity::s_ClassDesc;
    heroClass.code = MakeClassCode("AHRO");
    Target hero, object;
    hero.classDesc = &heroClass;
    world.hero = &hero;
    world.held[1] = &object;
    world.bodies = {Body(2, 1, &hero)};
    frameTime = 0.125f;  // the cooldowns run on the game's frame time
    const auto excluded = [&arc](const CEntity* e) {
        return std::find(arc.exclusions.begin(), arc.exclusions.end(), e) != arc.exclusions.end();
    };
    float struckAt = -1.0f;
    for (int frame = 1; frame <= 48 && struckAt < 0.0f; ++frame) {
        arc.UpdateSparks(0.125f);
        if (!hero.hits.empty()) struckAt = 0.125f * float(frame);
    }
    ASSERT_GT(struckAt, 0.0f) << "the grown spark struck the hero";
    ASSERT_EQ(arc.invulnerable.size(), 2u);
    EXPECT_EQ(arc.invulnerable[1].entity, &object);
    EXPECT_EQ(arc.invulnerable[1].duration, 3.0f);
    // 23 frames of 0.125 s: 2.875 s, still excluded; the 24th reaches 3 s and frees both, and the spark,
    // which grows at once, strikes the hero again.
    for (int frame = 0; frame < 23; ++frame)
        arc.UpdateSparks(0.125f);
    EXPECT_TRUE(excluded(&hero) && excluded(&object));
    EXPECT_EQ(hero.hits.size(), 1u) << "not struck while invulnerable";
    arc.UpdateSparks(0.125f);
    EXPECT_FALSE(excluded(&hero) || excluded(&object));
    EXPECT_EQ(hero.hits.size(), 2u);
    ASSERT_EQ(arc.invulnerable.size(), 2u);
    EXPECT_EQ(arc.invulnerable[0].elapsed, 0.0f) << "invulnerable afresh";
}

// A parent the hero can hold switches the shape to the held mode while it is in his left hand (or both),
// and the hero then leaves detection with it; in his right hand alone it keeps the free mode.
TEST_F(ArcEntityTest, AParentHeldByTheHeroSwitchesToTheHeldShapeAndExcludesTheHero) {
    CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 1);
    CEntityClassDesc holdable = CEntity::s_ClassDesc;
    holdable.kindMask |= kEntityKindHeldByHero;
    Target parent, hero;
    parent.classDesc = &holdable;
    arc.parentEntity = &parent;
    world.hero = &hero;
    world.bodies = {Body(2, 1)};
    struct Case {
        int hand;
        bool held;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{-1, false}}) {
        world.held[0] = world.held[1] = nullptr;
        if (c.hand >= 0) world.held[c.hand] = &parent;
        world.modes.clear();
        arc.UpdateSparks(0.125f);
        ASSERT_EQ(world.modes.size(), 1u);
        EXPECT_EQ(world.modes[0], c.held ? arc.handleModeHash : arc.freeModeHash) << c.hand;
        EXPECT_EQ(arc.heldParent, c.held ? &parent : nullptr) << c.hand;
        const bool heroOut =
            std::find(arc.exclusions.begin(), arc.exclusions.end(), &hero) != arc.exclusions.end();
        EXPECT_EQ(heroOut, c.held) << c.hand;
        EXPECT_EQ(arc.exclusions[0], &parent) << "the parent always";
    }
}

// Seen and grown, the spark's strip reaches the batch only while [ElectricitySystem] EnableRendering is on.
TEST_F(ArcEntityTest, SwitchedOffArcsAreNotDrawn) {
    oxGfxMaterial material;
    frameTime = 0.125f;
    for (bool rendering : {true, false}) {
        oxGfxGenericDisplayListManager manager;
        manager.Init(64, 256 * 1024, 64 * 1024);
        CGenericDisplayList batch{manager, BatchLayout::D};
        batch.Create();
        batch.SetEnabled(true);
        world.batch = &batch;
        CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 1);
        arc.sparks[0].directStripMaterial = &material;
        arc.sparks[0].root.radiusSrc = arc.sparks[0].root.radiusDest = 0.1f;
        int instanceStandIn = 0;
        arc.sceneryInstance = reinterpret_cast<CSceneryInstance*>(&instanceStandIn);
        world.bodies = {Body(2, 1)};
        world.rendering = rendering;
        sink.texts.clear();
        for (int frame = 0; frame < 4; ++frame)
            arc.PostUpdate();
        EXPECT_EQ(arc.curvesDrawn, rendering ? 1u : 0u) << rendering;
        size_t strips = 0;
        for (const auto* record : batch.Records())
            strips += record->desc.type == uint32_t(kPrimitiveTriangleStrip) ? 1 : 0;
        // A strip a frame once the spark has grown off its source (its first frame has every point on it).
        EXPECT_EQ(strips, rendering ? 3u : 0u) << rendering;
        const bool logged = std::find(sink.texts.begin(), sink.texts.end(),
                                      "Arc : first drawn, 1 curves\n") != sink.texts.end();
        EXPECT_EQ(logged, rendering) << rendering;
        arc.sceneryInstance = nullptr;
        world.batch = nullptr;
    }
}

TEST_F(ArcEntityTest, WaypointsBecomeCandidatesAndTheDeathFrameFollowsTheTip) {
    const std::string waypoint =
        R"({"children": [{"name": "position", "type": "PositionRef", "children": [{"name": "Position", )"
        R"("type": "PositionChoice", "children": [{"name": "if", "type": "PositionKind", "children": [{"name": )"
        R"("Type", "type": "SINT32", "value": 1}]}, {"name": "then", "type": "PositionAbsolute", "children": )"
        R"([{"name": "FromRM", "type": "RotPos", "children": [{"name": "Rot", "type": "FLOAT", "array": true, )"
        R"("values": [0.0, 0.0, 0.0, 1.0]}, {"name": "Pos", "type": "FLOAT", "array": true, "values": [0.0, )"
        R"(0.0, 3.0, 1.0]}]}]}]}]}, {"name": "material", "type": "SINT32", "value": 2}]})";
    // Of kind 0: no position.
    std::string unplaced = waypoint;
    unplaced.replace(unplaced.find(R"("value": 1})"), 11, R"("value": 0})");
    CElectricArcEntity& arc = Make(
        Rigidity({{2, 4.0f}}) + R"(, {"name": "waypointDest", "type": "ArcWaypointDest", "array": true, )" +
            R"("values": [)" + unplaced + "," + waypoint + "]}",
        1);
    world.hasShape = false;
    arc.BuildCandidates(arc.worldMatrix);
    ASSERT_EQ(arc.candidates.size(), 1u);
    const CArcStrikeCandidate& c = arc.candidates[0];
    EXPECT_EQ(c.position.z, 3.0f);
    EXPECT_EQ(c.direction.y, 1.0f);
    EXPECT_EQ(c.squaredDistance, 9.0f);
    EXPECT_EQ(c.rigidity, 4.0f);
    EXPECT_EQ(c.waypointIndex, 1);
    EXPECT_EQ(c.struck, nullptr);
    for (int frame = 0; frame < 4; ++frame)
        arc.UpdateSparks(0.125f);
    const CArcCurve& root = arc.sparks[0].root;
    ASSERT_EQ(root.growth, 1.0f);
    EXPECT_EQ(root.waypointIndex, 0) << "the candidate's index in the list";
    EXPECT_EQ(arc.sparks[0].fx.deathFrame.r[3].z, root.strip[root.pointCount - 1].position.z);
    EXPECT_EQ(arc.sparks[0].fx.destFrame.r[3].z, 3.0f);
}

// Two fully grown sparks with a loop sound each: a maximum of 0 lets none play, -1 (every sound) both, and
// 1 both as well, as the count is taken once a frame before the sparks start theirs.
TEST_F(ArcEntityTest, TheLoopSoundBudget) {
    FakeFxManager fx;
    static int resource = 0;
    struct Case {
        int32_t maximum;
        int sounds;
    };
    for (const Case& c : {Case{0, 0}, Case{-1, 2}, Case{1, 2}}) {
        CElectricArcEntity& arc = Make(Rigidity({{1, 1.0f}}), 2);
        arc.FilterMaxLoopSnd = c.maximum;
        for (uint32_t i = 0; i < 2; ++i)
            arc.sparks[i].fx.effects[CArcFxSet::kLoopSnd] = reinterpret_cast<const CFxResource*>(&resource);
        world.bodies = {Body(2, 1)};
        const size_t before = fx.effects.size();
        for (int frame = 0; frame < 6; ++frame)
            arc.UpdateSparks(0.125f);
        int playing = 0;
        for (size_t i = before; i < fx.effects.size(); ++i)
            playing += (fx.effects[i]->flags & kFxEnded) ? 0 : 1;
        EXPECT_EQ(playing, c.sounds) << "FilterMaxLoopSnd " << c.maximum;
    }
}

}  // namespace
}  // namespace zorva::test
