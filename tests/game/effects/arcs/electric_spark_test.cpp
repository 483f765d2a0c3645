// Sparks: the keys of a spark item, the damage restored at every reset, the impact's intensity, the
// impact effect it plays on what it strikes and the fire boxes along a grown spark.
#include "game/effects/arcs/electric_spark.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/fx_resource.h"
#include "game/physics/effects/physics_fx.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/fake_physics.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Takes the text of a whole node, where LoadedSpark takes its children. Nodes are made over the
// returned bytes, so the caller has to keep them as long as such a node is in use.
std::vector<uint8_t> ImageOf(const std::string& text) {
    JsonValue json;
    std::string error;
    std::vector<uint8_t> image;
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
    XmbTree tree;
    EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

struct LoadedSpark {
    // Runs Init as well as Load, so a test starts with what Init derives, such as the root's
    // branch count. The arc's own keys go in a child node called spark, beside hitInfo, fx and
    // fire.
    explicit LoadedSpark(const std::string& children) {
        JsonValue json;
        std::string error;
        EXPECT_TRUE(ParseJson(R"({"name": "hit", "type": "SparkHit", "children": [)" + children + "]}", &json,
                              &error))
            << error;
        XmbTree tree;
        EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        spark.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        spark.Init(nullptr);
    }
    std::vector<uint8_t> image;
    CElectricSpark spark;
};

TEST(ElectricSparkTest, DefaultsAndTheArcKeysOfTheSparkNode) {
    LoadedSpark loaded(
        R"({"name": "spark", "type": "Spark", "children": [{"name": "lifeTime", "type": "FLOAT", "value": 3.0}]})");
    EXPECT_TRUE(loaded.spark.hit_enable);
    EXPECT_TRUE(loaded.spark.fire.fire_enable);
    EXPECT_EQ(loaded.spark.fire.fire_power, 0.1f);
    // The key sits one level down, in the spark child, yet lands in the spark's own field.
    EXPECT_EQ(loaded.spark.lifeTime, 3.0f);
}

TEST(ElectricSparkTest, TheImpactIntensityFallsBackOnTenTimesTheHitType) {
    struct Case {
        float mft;
        int32_t hitType;
        float intensity;
    };
    // A negative MFTIntensity means none was given: -1 with hit type 2 yields 2 x 10 = 20. Zero is
    // a real value, so the last row stays at 0 and does not become 30.
    for (const Case& c : {Case{-1.0f, 2, 20.0f}, Case{7.0f, 2, 7.0f}, Case{0.0f, 3, 0.0f}}) {
        LoadedSpark loaded(
            R"({"name": "hitInfo", "type": "HitInfo", "children": [{"name": "MFTIntensity", "type": "FLOAT", "value": )" +
            std::to_string(c.mft) + R"(}, {"name": "HitType", "type": "SINT32", "value": )" +
            std::to_string(c.hitType) + "}]}");
        EXPECT_EQ(loaded.spark.ImpactIntensity(), c.intensity) << c.mft;
    }
}

TEST(ElectricSparkTest, AResetRestoresTheDamageAsRead) {
    LoadedSpark loaded(
        R"({"name": "hitInfo", "type": "HitInfo", "children": [{"name": "DamageValue", "type": "FLOAT", "value": 5.0}]})");
    // Stands for a change during play. Such a change lasts until the next reset, which brings back
    // the 5 that was read.
    loaded.spark.damage.damageValue = 1.0f;
    loaded.spark.Reset();
    EXPECT_EQ(loaded.spark.damage.damageValue, 5.0f);
}

// One box per control point once the spark has an age, none with fire_enable false.
TEST(ElectricSparkTest, FireBoxesFollowTheGrownSpark) {
    for (bool enabled : {true, false}) {
        LoadedSpark loaded(
            std::string(
                R"({"name": "spark", "type": "Spark", "children": [)"
                R"({"name": "nbControlPointMin", "type": "SINT32", "value": 5},)"
                R"({"name": "nbControlPointMax", "type": "SINT32", "value": 5},)"
                R"({"name": "radiusSrc", "type": "FLOAT", "value": 0.1},)"
                R"({"name": "speedSrc", "type": "FLOAT", "value": 100.0},)"
                R"({"name": "lifeTime", "type": "FLOAT", "value": 5.0},)"
                R"({"name": "deathTime", "type": "FLOAT", "value": 5.0}]},)"
                R"({"name": "fire", "type": "Fire", "children": [{"name": "fire_enable", "type": "BOOL", "value": )") +
            (enabled ? "true" : "false") + "}]}");
        CElectricSpark& spark = loaded.spark;
        // Minimum and maximum are both 5, so the pick has one possible result and the expected box
        // count does not depend on chance.
        spark.root.PickPointCount();
        spark.root.attachIndex = 0;
        // The three steps add up to 0.3 at most, far below the life time of 5, so the spark is
        // still burning at the last one.
        for (int i = 0; i < 3; ++i)
            spark.UpdateSpark({0, 0, 0, 1}, {2, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, 0.1f);
        // The count is that of the latest update, not a running total: three updates of a
        // five-point spark still give 5.
        EXPECT_EQ(spark.FireBoxesQueued(), enabled ? 5u : 0u);
    }
}

// FilterBorn 2 is kept as 4: a spark whose tip is 1.9 from its source plays no born effect, one 2.1 away
// does; a loop effect filtered at 2 plays from a length of exactly 2 once the spark has grown.
TEST(ElectricSparkTest, EffectsWaitForTheFilteredLength) {
    zorva::test::FakeFxManager fx;
    static int resource = 0;
    struct Case {
        const char* filter;
        uint32_t effect;
        float length, growth;
        bool plays;
    };
    // Lengths are compared as squares, which is why a filter of 2 is stored as 4: 1.9 gives 3.61
    // and is refused, 2.1 gives 4.41 and passes. The loop row at exactly 2.0 gives 4 against 4 and
    // plays, so the loop's bound is inclusive. The last row has the length but a growth of 0.9,
    // which is not enough.
    const Case cases[] = {
        {"FilterBorn", CArcFxSet::kBornGfx, 1.9f, 0.5f, false},
        {"FilterBorn", CArcFxSet::kBornGfx, 2.1f, 0.5f, true},
        {"FilterLoop", CArcFxSet::kLoopGfx, 2.0f, 1.0f, true},
        {"FilterLoop", CArcFxSet::kLoopGfx, 1.9f, 1.0f, false},
        {"FilterLoop", CArcFxSet::kLoopGfx, 2.0f, 0.9f, false},  // not grown yet
    };
    for (const Case& c : cases) {
        LoadedSpark loaded(std::string(R"({"name": "fx", "type": "Fx", "children": [{"name": ")") + c.filter +
                           R"(", "type": "FLOAT", "value": 2.0}]})");
        CElectricSpark& spark = loaded.spark;
        ASSERT_EQ(c.effect == CArcFxSet::kBornGfx ? spark.fx.FilterBorn : spark.fx.FilterLoop, 4.0f);
        spark.fx.effects[c.effect] = reinterpret_cast<const CFxResource*>(&resource);
        // Two points in use make strip[1] the tip. With strip[0] at the origin, the spark's length
        // is simply the x of strip[1].
        spark.root.pointCount = 2;
        spark.root.attachIndex = 0;
        // Half of the default life of 1, so the spark is born and not yet dead.
        spark.root.age = 0.5f;
        spark.root.growth = c.growth;
        spark.root.strip[0].position = {0, 0, 0, 1};
        spark.root.strip[1].position = {c.length, 0, 0, 1};
        // The fake manager outlives the rows and its list keeps growing, so each row compares
        // sizes before and after.
        const size_t before = fx.effects.size();
        spark.UpdateEffects(true, true, true);
        EXPECT_EQ(fx.effects.size() - before, c.plays ? 1u : 0u) << c.filter << " " << c.length;
        // Stops what this row started, so nothing runs on into the next one.
        spark.fx.StopAll();
    }
}

// A hard reset ends the spark's running effects at once.
TEST(ElectricSparkTest, AHardResetStopsTheEffects) {
    zorva::test::FakeFxManager fx;
    static int resource = 0;
    LoadedSpark loaded("");
    CElectricSpark& spark = loaded.spark;
    spark.fx.effects[CArcFxSet::kBornGfx] = reinterpret_cast<const CFxResource*>(&resource);
    spark.root.pointCount = 2;
    spark.root.attachIndex = 0;
    spark.root.age = 0.5f;
    spark.root.strip[1].position = {2, 0, 0, 1};
    spark.UpdateEffects(true, true, true);
    // The born effect is the one slot given a resource, so a single effect is expected although
    // all three switches are on.
    ASSERT_EQ(fx.effects.size(), 1u);
    // Checked before the reset, so the flag found afterwards must have been set by HardReset.
    EXPECT_FALSE(fx.effects[0]->flags & kFxEnded);
    spark.HardReset();
    EXPECT_TRUE(fx.effects[0]->flags & kFxEnded);
    EXPECT_EQ(spark.root.pointCount, 0u);
}

// Fire burns while the age is strictly between 0.001 and the life time; each box is a cube around its
// point; a branch burns along its own points only.
TEST(ElectricSparkTest, FireBurnsInsideTheLifeAroundEachPoint) {
    LoadedSpark loaded(R"({"name": "spark", "type": "Spark", "children": [)"
                       R"({"name": "nbBranch", "type": "SINT32", "value": 1},)"
                       R"({"name": "nbControlPointMin", "type": "SINT32", "value": 4},)"
                       R"({"name": "nbControlPointMax", "type": "SINT32", "value": 4},)"
                       R"({"name": "lifeTime", "type": "FLOAT", "value": 5.0},)"
                       R"({"name": "deathTime", "type": "FLOAT", "value": 5.0}]})");
    CElectricSpark& spark = loaded.spark;
    // The reference to branches[0] taken next needs this branch to exist, so the test stops here
    // if Init made none.
    ASSERT_EQ(spark.root.branchCount, 1u);
    CArcCurve& branch = spark.root.branches[0];
    // The first and last ages sit exactly on the bounds, and both are excluded. The middle one,
    // 0.5, gives one box for each of the branch's two points.
    for (const auto& [age, boxes] : {std::pair<float, uint32_t>{0.001f, 0u}, {0.5f, 2u}, {5.0f, 0u}}) {
        spark.root.pointCount = 4;
        spark.root.attachIndex = 0;
        spark.root.age = age;
        for (uint32_t i = 0; i < 4; ++i)
            spark.root.strip[i].halfWidth = 0.0f;  // the root itself does not burn
        // The active list holds pointers to branches that the root keeps elsewhere, so the same
        // branch can be entered again for each age.
        spark.root.activeBranches.assign(1, &branch);
        branch.pointCount = 2;
        branch.strip[0] = {{1, 1, 1, 1}, {1, 0, 0, 0}, 0.1f, 0, 0, 0, 0};
        branch.strip[1] = {{2, 1, 1, 1}, {1, 0, 0, 0}, 0.25f, 0, 0, 0, 0};
        // If this point were burned too, its box would be the last one made and the edge below
        // would be 4 x 0.3 = 1.2.
        branch.strip[2].halfWidth = 0.3f;  // past its points
        // A step of 0 leaves the age at the value set above. Any real step would push 0.001 over
        // the lower bound and start the fire.
        spark.UpdateSpark({0, 0, 0, 1}, {2, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, 0.0f);
        EXPECT_EQ(spark.FireBoxesQueued(), boxes) << age;
        if (boxes == 0) continue;
        // These fields keep the last box made, that of strip[1] at x = 2 with half-width 0.25. It
        // reaches 0.5 each way, so x runs from 1.5 to 2.5: an edge of 1 and a sum of 4. The first
        // point would give an edge of 0.4 and a sum of 2.
        const Vec4 lo = spark.fire.boxMin, hi = spark.fire.boxMax;
        EXPECT_FLOAT_EQ(hi.x - lo.x, 1.0f) << "twice the last point's half-width, on each axis";
        EXPECT_FLOAT_EQ(hi.y - lo.y, 1.0f);
        EXPECT_FLOAT_EQ(hi.z - lo.z, 1.0f);
        EXPECT_FLOAT_EQ(lo.x + hi.x, 4.0f) << "around the last point";
    }
}

// At file scope because the findEffect hook below captures nothing and still has to return its
// address.
CFxResource s_impactEffect;

// An impact table whose one effect plays for material 3 impacts at intensities 0.5 to 1.5: only a fixed
// intensity of 1.0 reaches it, whatever the strength.
class SparkImpactTest : public ::testing::Test {
  protected:
    // Puts fixed answers behind the manager's questions about banks, effects and time, so what
    // plays is decided by the table and the candidate alone.
    SparkImpactTest() {
        fx->isBankLoaded = [](const CResourceBank* b) { return b != nullptr; };
        fx->findEffect = [](const CPhysicsFXComposite& c) -> const CFxResource* {
            return c.effect ? &s_impactEffect : nullptr;
        };
        fx->physicsTime = [] { return 1.0; };
        fx->physicsStep = [] { return 1u; };
        // The configuration is global and shared with the other tests of the process, so the
        // destructor puts the old value back.
        savedEnable = g_GameConfig.Audio.EnablePhysicsMecaGenericsFX;
        g_GameConfig.Audio.EnablePhysicsMecaGenericsFX = false;
        // The levels narrow down in turn: material 3, event 0, a mass from 0 to 1000, an intensity
        // from 0.5 to 1.5, then the composite. The wide mass range keeps mass from deciding the
        // outcome, which leaves material and intensity.
        table = ImageOf(
            R"({"name": "SFX_PHYSIC", "type": "T", "children": [{"name": "MaterialList", "type": "M", "array": true, )"
            R"("values": [{"children": [{"name": "MaterialID", "type": "SINT32", "value": 3}, {"name": )"
            R"("PhysicsEventsList", "type": "E", "array": true, "values": [{"children": [{"name": "PhysicsEventId", )"
            R"("type": "SINT32", "value": 0}, {"name": "MassGroupList", "type": "G", "array": true, "values": [)"
            R"({"children": [{"name": "fMassLowRange", "type": "FLOAT", "value": 0.0}, {"name": "fMassHightRange", )"
            R"("type": "FLOAT", "value": 1000.0}, {"name": "IntensityGroupList", "type": "I", "array": true, )"
            R"("values": [{"children": [{"name": "fLowIntensityRange", "type": "FLOAT", "value": 0.5}, {"name": )"
            R"("fHighIntensityRange", "type": "FLOAT", "value": 1.5}, {"name": "FxCompositeList", "type": "C", )"
            R"("array": true, "values": [{"children": [{"name": "FxHashcode", "type": "H", "children": [{"name": )"
            R"("Value", "type": "UINT64", "value": 225}]}]}]}]}]}]}]}]}]}]}]}]})");
        // The node reads from the table member, so the bytes live as long as the fixture and not
        // just as long as this constructor.
        fx->LoadGlobalTable(oxXMBNode::InitFromBuffer(table.data(), table.size()), &tableBank);
        struck.bank = &struckBank;
        struck.name = "Box";
        controller.ownerEntity = &struck;
    }
    ~SparkImpactTest() override { g_GameConfig.Audio.EnablePhysicsMecaGenericsFX = savedEnable; }

    // Index and id get the same number, so a test picks a material with one argument. The hash is
    // a marker that the first test finds again in the event.
    CArcStrikeCandidate Candidate(int32_t material) {
        CArcStrikeCandidate c;
        c.position = {1, 2, 3, 1};
        c.direction = {0, 1, 0, 0};
        c.controller = &controller;
        c.struck = &struck;
        c.bodyHash = 0xB0D1;
        c.materialIndex = material;
        c.materialId = material;
        return c;
    }

    std::unique_ptr<CPhysicsFXManager> fx = std::make_unique<CPhysicsFXManager>();
    CResourceBank tableBank, struckBank, arcBank;
    CEntity struck;
    zorva::test::FakeController controller;
    std::vector<uint8_t> table;
    bool savedEnable = true;
};

// The struck side plays at the candidate's point, against its normal, with the spark's intensity (HitType
// 2 x 10) as the strength its links read; the spark's own side selects nothing.
TEST_F(SparkImpactTest, TheStruckBodysMaterialPlaysAtTheCandidateWithTheSparksIntensity) {
    LoadedSpark loaded(
        R"({"name": "hitInfo", "type": "HitInfo", "children": [{"name": "HitType", "type": "SINT32", "value": 2}]})");
    loaded.spark.PlayImpact(Candidate(3), &arcBank, *fx);
    ASSERT_EQ(fx->PlayersInUse(), 1);
    const CPhysicsFXPlayer& p = fx->Player(0);
    EXPECT_EQ(p.event.position.x, 1.0f);
    EXPECT_EQ(p.event.position.z, 3.0f);
    EXPECT_EQ(p.event.normal.y, -1.0f);
    // The node gives no MFTIntensity, so this also shows that its default takes the fallback to
    // the hit type.
    EXPECT_EQ(p.event.strength, 20.0f);
    EXPECT_EQ(p.event.kind, int32_t(kImpactKindImpact));
    EXPECT_LT(p.event.id, 0) << "a fresh impact id";
    EXPECT_EQ(p.event.sides[0].material, 3);
    EXPECT_EQ(p.event.sides[0].entity, &struck);
    EXPECT_EQ(p.event.sides[0].owner.bodyHash, 0xB0D1u);
    EXPECT_EQ(p.event.sides[1].bank, &arcBank);
    // Strength and intensity are two numbers with two uses. The 20 goes into the event, while 1.0
    // picks the group; 20 would lie above the group's limit of 1.5 and select nothing.
    EXPECT_EQ(p.sides[0].intensity, 1.0f) << "a fixed intensity";
    EXPECT_TRUE(p.sides[0].active);
    EXPECT_EQ(p.sides[1].composites, nullptr);
    EXPECT_EQ(fx->SidesPlayed(), 1u);
    // The struck entity is stamped with the physics clock, which the fixture holds at 1.0.
    EXPECT_EQ(struck.lastImpactFxTime, 1.0);
}

// Another material, no material at all, or no bank for the spark's side: nothing plays.
TEST_F(SparkImpactTest, NothingPlaysWithoutTheMaterialOrTheArcsBank) {
    LoadedSpark loaded("");
    struct Case {
        int32_t material;
        bool arcBank;
    };
    // The table has no material 4, and -1 means none. The third row uses the material that plays
    // in the test above, so the missing bank alone is what stops it.
    for (const Case& c : {Case{4, true}, Case{-1, true}, Case{3, false}}) {
        loaded.spark.PlayImpact(Candidate(c.material), c.arcBank ? &arcBank : nullptr, *fx);
        EXPECT_EQ(fx->PlayersInUse(), 0) << c.material << " " << c.arcBank;
    }
}

}  // namespace
