#include "game/objects/motions/curve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"

using zorva::test::ItemTree;

namespace {

// Builds one float-array field as JSON text. Calls are joined with commas to describe several
// fields of the same node.
std::string Floats(const char* name, const std::string& values) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "array": true, "values": [)" +
           values + "]}";
}

// Hands out heap blocks as a bank's arena would.
class HeapBanks : public CObjectBanks {
  public:
    // Constructing the object installs it as the bank service. The destructor uninstalls it before
    // freeing the blocks, so point arrays handed out by ArenaAlloc are valid only while this
    // object lives.
    HeapBanks() { SetObjectBanks(this); }
    ~HeapBanks() override {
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

// Declaration order matters: banks is built first and destroyed last, so its blocks outlast the
// curve. The image is a member rather than a local of Load because a loaded point array may lie
// inside its bytes.
class CurveTest : public ::testing::Test {
  protected:
    HeapBanks banks;
    void Load(const std::string& fields) {
        image = ItemTree(fields);
        curve.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }
    std::vector<uint8_t> image;
    CCurve curve;
};

// The floats are x, y pairs, so four of them make two keys. With zero tangents x and y follow the
// same smooth step in t; solving for x and reading y cancels it out, and 0.25 gives 0.25. Inputs
// beyond the keys are held at the end values.
TEST_F(CurveTest, LinearKeysWithFlatTangentsGiveTheSmoothStepInverse) {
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
    // The first argument is the segment. The tangent terms cancel here: y = 0.5 + 0.125 * 2 -
    // 0.125 * 2 = 0.5.
    const CurvePoint p = curve.EvaluatePoint(0, 0.5f);
    // h00 = 0.5, h01 = 0.5, h10 = 0.125, h11 = -0.125 at t = 0.5.
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    // The x tangents of 1 make x(t) = t, so looking up x = 0.25 has to find t = 0.25. There y is
    // 0.15625 + 0.28125 - 0.09375 = 0.34375, which a straight line would miss.
    EXPECT_NEAR(curve.EvaluateAt(0.25f), curve.EvaluatePoint(0, 0.25f).y, 1e-5f);
}

// The keys lie at x = 0, 1 and 3, giving segments 0 and 1. A key that is hit exactly counts as not
// passed, so x = 1 stays in segment 0 and 1.5 moves on to segment 1. Values outside the range take
// the nearest end segment.
TEST_F(CurveTest, FindSegmentPicksTheKeyBeforeTheFirstNotPassed) {
    Load(Floats("PosArray_", "0, 0, 1, 5, 3, 7"));
    const struct {
        float x;
        int32_t segment;
    } cases[] = {{-1, 0}, {0, 0}, {0.5f, 0}, {1, 0}, {1.5f, 1}, {3, 1}, {9, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(curve.FindSegment(c.x), c.segment) << c.x;
}

// Five floats give two whole points, and the fifth is left out of both count and capacity. An
// absent field leaves a null pointer with a count of 0, so readers must check the count first.
TEST_F(CurveTest, OddFloatCountsRoundDownAndMissingArraysAreEmpty) {
    Load(Floats("PosArray_", "0, 0, 1, 1, 7") + "," + Floats("MinScale", "2, 3"));
    EXPECT_EQ(curve.curve.keys.count, 2u);
    EXPECT_EQ(curve.curve.keys.capacity, 2u);
    EXPECT_EQ(curve.curve.tangentsIn.count, 0u);
    EXPECT_EQ(curve.curve.tangentsIn.points, nullptr);
    EXPECT_FLOAT_EQ(curve.minScale[1], 3.0f);
}

// Without keys there is no segment, hence -1. EvaluateAt answers 0, and MapValue uses that as its
// blend weight: 3 + 0 * (9 - 3) = 3.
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
    // 5 lies halfway between 0 and 10, the curve returns 0.5 for it, and halfway between 2 and 4
    // is 3.
    EXPECT_NEAR(curve.MapValue(5, 0, 10, 2, 4), 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(curve.MapValue(5, 0, 10, 6, 6), 6.0f);
}

// Knows a single object, the one with kind kKindAnimGraph and id 77. Finding it shows that Bind
// passed on both values correctly. Only the address of graph is compared, so a plain int is
// enough.
class CurveBanks : public CObjectBanks {
  public:
    void* FindKindObject(const CResourceBank*, uint32_t kind, uint64_t id) override {
        return kind == kKindAnimGraph && id == 77 ? &graph : nullptr;
    }
    void* ArenaAlloc(CResourceBank*, size_t) override { return nullptr; }
    int graph = 0;
};

// The first entry has id 5 but rscType 1673, so it is passed over for the second, whose 1674 is
// the graph kind. The only transition entry has rscType 1684 and is not taken, which leaves
// transitionId at 0 and transition null after Bind.
TEST(AnimGraphRefTest, TakesTheFirstGraphReferenceAndBindsIt) {
    CurveBanks banks;
    SetObjectBanks(&banks);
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
    SetObjectBanks(nullptr);
}

// Without the banks' service a curve gets no memory and says so.
TEST(ObjectBanks, AMissingBankServiceIsALoggedError) {
    zorva::test::RecordingSink sink;
    oxLogChannel log("objects test", 1, 0, 0);
    log.SetSink(&sink);
    BindObjectHost(nullptr, nullptr, &log);
    // With no service set, ObjectBanks() can still be called: it answers null and logs what was
    // refused. Three calls follow but only two texts are expected, as a lookup with id 0 is not
    // logged.
    SetObjectBanks(nullptr);
    EXPECT_EQ(ObjectBanks().ArenaAlloc(nullptr, 32), nullptr);
    EXPECT_EQ(ObjectBanks().FindKindObject(nullptr, kKindAnimGraph, 7), nullptr);
    EXPECT_EQ(ObjectBanks().FindKindObject(nullptr, kKindAnimGraph, 0), nullptr);  // no id: nothing asked
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0], "No bank service: 32 bytes of bank memory are not given\n");
    EXPECT_EQ(sink.texts[1],
              "No bank service: the object 0x0000000000000007 of kind 1674 is not looked up\n");
    // The channel is a local object, so the host has to let go of it before the test returns.
    BindObjectHost(nullptr, nullptr, nullptr);
}

// Found by fuzzing: an image whose key array claims more floats than the image holds, with an element
// size of 0. No key is read from outside the image.
const uint8_t kKeysPastTheImage[] = {
    0x58, 0x4D, 0x42, 0x46, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xD8,
    0x00, 0x00, 0x00, 0x5F, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x55, 0x49, 0x4E, 0x54, 0x36, 0x34,
    0x00, 0x5F, 0x5F, 0x48, 0x63, 0x00, 0x53, 0x54, 0x52, 0x49, 0x4E, 0x47, 0x00, 0x5F, 0xDF, 0x4E, 0x61,
    0x6D, 0x65, 0x00, 0x46, 0x4C, 0x4F, 0x41, 0x54, 0x00, 0x4D, 0x69, 0x6E, 0x53, 0x63, 0x61, 0x6C, 0x65,
    0x00, 0x4D, 0x61, 0x78, 0x52, 0x63, 0x61, 0x6C, 0x65, 0x00, 0x50, 0x6F, 0x73, 0x41, 0x72, 0x72, 0x61,
    0x79, 0x5F, 0x00, 0x54, 0x67, 0x74, 0x49, 0x6E, 0x41, 0x72, 0x72, 0x61, 0x79, 0x5F, 0x00, 0x54, 0x67,
    0x74, 0x4F, 0x75, 0x74, 0x41, 0x72, 0x72, 0x61, 0x79, 0x5F, 0x00, 0x65, 0x49, 0x74, 0x63, 0x6D, 0x00,
    0x49, 0x74, 0x65, 0x6D, 0x00, 0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x02, 0x00,
    0x0C, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x70, 0x00, 0x1A, 0x00, 0x55,
    0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x29, 0x00, 0x02, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x80, 0x95, 0x31, 0x56,
    0x01, 0xE1, 0x59, 0x07, 0x2D, 0x32, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x80, 0x3C, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x80, 0x48, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x56,
    0x52, 0x55, 0x43, 0x34, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x49, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
    0x00, 0x61, 0x79, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x52, 0x61, 0x6D, 0x70,
    0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x40,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x3F, 0xCD, 0xCC, 0x4C, 0x3F, 0x00,
    0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x80, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
    0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
};

TEST_F(CurveTest, KeysClaimedPastTheEndOfTheImageAreNotRead) {
    std::vector<uint8_t> copy(std::begin(kKeysPastTheImage), std::end(kKeysPastTheImage));
    const oxXMBNode root = oxXMBNode::InitFromBuffer(copy.data(), copy.size());
    const oxXMBNode keys = root.GetChildByName("PosArray_");
    // Confirms that the image really claims to hold keys. Otherwise the count of 0 expected below
    // would prove nothing.
    ASSERT_GT(keys.GetArraySize(), 0);
    curve.Load(nullptr, root);
    const uint8_t* end = copy.data() + copy.size();
    // Accepts an empty array, one that starts outside the image, or one that both starts and ends
    // inside it. The end pointer is one past the last point, so it may equal the end of the image.
    auto inImage = [&](const CurvePointArray& array) {
        if (array.count == 0) return true;
        const auto* first = reinterpret_cast<const uint8_t*>(array.points);
        const auto* last = reinterpret_cast<const uint8_t*>(array.points + array.count);
        const bool copied = first < copy.data() || first >= end;  // moved to bank memory
        return copied || last <= end;
    };
    EXPECT_EQ(curve.curve.keys.count, 0u);  // its elements are not four-byte floats
    EXPECT_TRUE(inImage(curve.curve.keys));
    EXPECT_TRUE(inImage(curve.curve.tangentsIn));
    EXPECT_TRUE(inImage(curve.curve.tangentsOut));
    (void)curve.EvaluateAt(0.5f);
}

}  // namespace
