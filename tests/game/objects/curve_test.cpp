/*
 * Checks how a curve read from item-tree text is stored, searched by x and evaluated, and how an
 * animation graph reference picks its id and binds it. In the curve tests, Load turns field text
 * into a buffer held by the fixture and gives its root node to the curve, whose fields and
 * evaluators are then compared with hand-worked values. Both groups of tests install a fake as the
 * global object banks before loading, and take it out again before the fake dies.
 */
#include "game/objects/curve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/objects/object_banks.h"
#include "objects_fixture.h"

using zorva::test::ItemTree;

namespace {

// The values go in as raw text, and the curve reads them in pairs: "0, 0, 1, 1" gives the points
// (0, 0) and (1, 1).
std::string Floats(const char* name, const std::string& values) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "array": true, "values": [)" +
           values + "]}";
}

// Hands out heap blocks as a bank's arena would.
class HeapBanks : public CObjectBanks {
  public:
    HeapBanks() { SetObjectBanks(this); }
    ~HeapBanks() override {
        // Cleared before the blocks are freed, so the global never points at banks whose memory
        // has gone.
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        return blocks.emplace_back(std::calloc(1, bytes));
    }
    std::vector<void*> blocks;
};

class CurveTest : public ::testing::Test {
  protected:
    // Declared before the curve and so destroyed after it, which keeps the arena blocks alive for
    // the curve's whole life.
    HeapBanks banks;
    void Load(const std::string& fields) {
        image = ItemTree(fields);
        curve.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }
    std::vector<uint8_t> image;
    CCurve curve;
};

TEST_F(CurveTest, LinearKeysWithFlatTangentsGiveTheSmoothStepInverse) {
    // With zero tangents x and y both follow 3t^2 - 2t^3, so y equals x at any t. An x of 0.25 is
    // reached near t = 0.326, not at t = 0.25, and still answers 0.25.
    Load(Floats("PosArray_", "0, 0, 1, 1") + "," + Floats("TgtInArray_", "0, 0, 0, 0") + "," +
         Floats("TgtOutArray_", "0, 0, 0, 0"));
    ASSERT_EQ(curve.curve.keys.count, 2u);
    EXPECT_NEAR(curve.EvaluateAt(0.5f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(curve.EvaluateAt(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve.EvaluateAt(-1.0f), 0.0f);
    EXPECT_NEAR(curve.EvaluateAt(0.25f), 0.25f, 1e-6f);
}

TEST_F(CurveTest, HermiteSegmentFollowsItsTangents) {
    // y rises with slope 2 at both ends while x runs linearly: y(t) = t, bent by the tangents.
    Load(Floats("PosArray_", "0, 0, 1, 1") + "," + Floats("TgtInArray_", "1, 2, 1, 2") + "," +
         Floats("TgtOutArray_", "1, 2, 1, 2"));
    const CurvePoint p = curve.EvaluatePoint(0, 0.5f);
    // h00 = 0.5, h01 = 0.5, h10 = 0.125, h11 = -0.125 at t = 0.5.
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    // The tangent terms cancel at the midpoint: 0.5 + 0.125 * 2 - 0.125 * 2 = 0.5.
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    // Here x(t) = t, so the search for x = 0.25 must arrive at t = 0.25. There y = 0.15625 +
    // 0.28125 - 0.09375 = 0.34375, clear of the straight line's 0.25.
    EXPECT_NEAR(curve.EvaluateAt(0.25f), curve.EvaluatePoint(0, 0.25f).y, 1e-5f);
}

TEST_F(CurveTest, FindSegmentPicksTheKeyBeforeTheFirstNotPassed) {
    // Keys at x = 0, 1 and 3 make two segments. A key counts as passed only beyond its x, so x = 1
    // still gives segment 0, and x = 9 stays in the last segment.
    Load(Floats("PosArray_", "0, 0, 1, 5, 3, 7"));
    const struct {
        float x;
        int32_t segment;
    } cases[] = {{-1, 0}, {0, 0}, {0.5f, 0}, {1, 0}, {1.5f, 1}, {3, 1}, {9, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(curve.FindSegment(c.x), c.segment) << c.x;
}

TEST_F(CurveTest, OddFloatCountsRoundDownAndMissingArraysAreEmpty) {
    Load(Floats("PosArray_", "0, 0, 1, 1, 7") + "," + Floats("MinScale", "2, 3"));
    EXPECT_EQ(curve.curve.keys.count, 2u);
    EXPECT_EQ(curve.curve.keys.capacity, 2u);
    EXPECT_EQ(curve.curve.tangentsIn.count, 0u);
    EXPECT_EQ(curve.curve.tangentsIn.points, nullptr);
    EXPECT_FLOAT_EQ(curve.minScale[1], 3.0f);
}

TEST_F(CurveTest, KeylessCurveAnswersZeroAndMapValueItsFirstResult) {
    Load("");
    EXPECT_EQ(curve.FindSegment(1.0f), -1);
    EXPECT_FLOAT_EQ(curve.EvaluateAt(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve.MapValue(5, 0, 10, 3, 9), 3.0f);
}

TEST_F(CurveTest, MapValueClampsAndBlends) {
    Load(Floats("PosArray_", "0, 0, 1, 1"));
    EXPECT_FLOAT_EQ(curve.MapValue(-5, 0, 10, 2, 4), 2.0f);
    EXPECT_FLOAT_EQ(curve.MapValue(50, 0, 10, 2, 4), 4.0f);
    // 5 lies halfway from 0 to 10, the curve answers 0.5 there, and 2 + 0.5 * (4 - 2) = 3.
    EXPECT_NEAR(curve.MapValue(5, 0, 10, 2, 4), 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(curve.MapValue(5, 0, 10, 6, 6), 6.0f);
}

class CurveBanks : public CObjectBanks {
  public:
    void* FindKindObject(const CResourceBank*, uint32_t kind, uint64_t id) override {
        return kind == kKindAnimGraph && id == 77 ? &graph : nullptr;
    }
    void* ArenaAlloc(CResourceBank*, size_t) override { return nullptr; }
    int graph = 0;
};

TEST(AnimGraphRefTest, TakesTheFirstGraphReferenceAndBindsIt) {
    CurveBanks banks;
    SetObjectBanks(&banks);
    // Id 5 comes first but carries type 1673, so it is passed over for id 77 with type 1674. The
    // transition entry, with type 1684, leaves transitionId at 0.
    const auto image = ItemTree(R"(
        {"name": "FileAnimGraph", "type": "Ref", "array": true, "values": [
            {"children": [{"name": "rsc", "type": "UINT64", "value": 5},
                          {"name": "rscType", "type": "UINT32", "value": 1673}]},
            {"children": [{"name": "rsc", "type": "UINT64", "value": 77},
                          {"name": "rscType", "type": "UINT32", "value": 1674}]}]},
        {"name": "FileAnimGraphTransition", "type": "Ref", "array": true, "values": [
            {"children": [{"name": "rsc", "type": "UINT64", "value": 9},
                          {"name": "rscType", "type": "UINT32", "value": 1684}]}]})");
    CAnimGraphRef ref;
    ref.Load(nullptr, oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size()));
    EXPECT_EQ(ref.graphId, 77u);
    EXPECT_EQ(ref.transitionId, 0u);
    ref.Bind();
    EXPECT_EQ(ref.graph, &banks.graph);
    EXPECT_EQ(ref.transition, nullptr);
    ref.Unbind();
    EXPECT_EQ(ref.graph, nullptr);
    // These banks live on the stack and do not uninstall themselves, unlike HeapBanks.
    SetObjectBanks(nullptr);
}

}  // namespace
