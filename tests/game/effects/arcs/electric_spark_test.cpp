// Sparks: the keys of a spark item, the damage restored at every reset, the impact's intensity and the
// fire boxes along a grown spark.
#include "game/effects/arcs/electric_spark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

struct LoadedSpark {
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
    EXPECT_EQ(loaded.spark.lifeTime, 3.0f);
}

TEST(ElectricSparkTest, TheImpactIntensityFallsBackOnTenTimesTheHitType) {
    struct Case {
        float mft;
        int32_t hitType;
        float intensity;
    };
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
        spark.root.PickPointCount();
        spark.root.attachIndex = 0;
        for (int i = 0; i < 3; ++i)
            spark.UpdateSpark({0, 0, 0, 1}, {2, 0, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, 0.1f);
        EXPECT_EQ(spark.FireBoxesQueued(), enabled ? 5u : 0u);
    }
}

}  // namespace
