#include "engine/platform/xmb/xmb_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/xmb/oxxmb.h"
#include "engine/platform/xmb/xmb_test_image.h"

using zorva::test::SampleXmbTree;
using zorva::test::XmbTestImage;

namespace {

// The sample tree in both byte orders: the big-endian one is converted in place on adoption and must
// read exactly like the little-endian one.
class SampleTree : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        image = SampleXmbTree(GetParam());
        root = oxXMBNode::InitFromBuffer(image.data(), image.size());
        ASSERT_TRUE(root.HasValue());
    }
    oxXMBNode Child(const char* name) const { return root.GetChildByName(name); }

    std::vector<uint8_t> image;
    oxXMBNode root;
};

INSTANTIATE_TEST_SUITE_P(ByteOrder, SampleTree, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

TEST_P(SampleTree, RootAndScalarValues) {
    EXPECT_STREQ(root.GetName(), "Root");
    EXPECT_STREQ(root.GetTypeName(), "RootType");
    EXPECT_EQ(root.GetChildCount(), 20);
    EXPECT_EQ(Child("Short").GetInt16(), -5);
    EXPECT_EQ(Child("Short").GetUInt32(), 0xFFFFFFFBu);
    EXPECT_FLOAT_EQ(Child("Ratio").GetFloat(), 2.9f);
    EXPECT_EQ(Child("Ratio").GetInt32(), 2);
    EXPECT_EQ(Child("Wide").GetUInt64(), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(Child("Word").GetUInt16(), 65535);
    EXPECT_EQ(Child("Tiny").GetInt32(), -100);
    EXPECT_EQ(Child("Flag").GetBool(), 1);
    EXPECT_FLOAT_EQ(Child("Precise").GetFloat(), 0.1f);
    EXPECT_STREQ(Child("Short").GetTypeName(), "SINT16");
    EXPECT_STREQ(Child("Precise").GetTypeName(), "DOUBLE");
}

TEST_P(SampleTree, Strings) {
    EXPECT_STREQ(reinterpret_cast<const char*>(root.GetChildData("Greeting", nullptr)), "hi");
    // A STRING slot of 0xFFFFFFFF has no value: null, not the default.
    static const uint8_t fallback[] = "default";
    EXPECT_EQ(root.GetChildData("Missing", fallback), nullptr);
    EXPECT_EQ(root.GetChildData("Absent", fallback), fallback);
    EXPECT_FALSE(Child("Missing").HasValue());
    EXPECT_EQ(Child("Greeting").GetInt32(), 0);  // a STRING converts to 0
    EXPECT_EQ(root.GetChildData("Short", fallback), nullptr);

    oxXMBNode names = Child("Names");
    ASSERT_TRUE(names.IsArray());
    ASSERT_EQ(names.GetArraySize(), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(names.GetArrayItem(1).GetData()), "bc");
    EXPECT_STREQ(names.GetArrayItem(0).GetName(), "Names");
}

TEST_P(SampleTree, Arrays) {
    oxXMBNode ids = Child("Ids");
    ASSERT_EQ(ids.GetArraySize(), 3);
    EXPECT_EQ(ids.GetUInt64(), 0u);  // an array handle has no scalar value
    EXPECT_EQ(ids.GetArrayItem(0).GetUInt64(), 1u);
    EXPECT_EQ(ids.GetArrayItem(1).GetUInt64(), 0x8000000000000000ull);
    EXPECT_EQ(ids.GetArrayItem(2).GetUInt64(), ~0ull);
    EXPECT_FALSE(ids.GetArrayItem(3).HasValue());
    EXPECT_FALSE(ids.GetArrayItem(-1).HasValue());
    EXPECT_FALSE(Child("Short").GetArrayItem(0).HasValue());

    oxXMBNode points = Child("Points");
    EXPECT_STREQ(points.GetTypeName(), "Point");
    EXPECT_FLOAT_EQ(points.GetArrayItem(1).GetChildByName("X").GetFloat(), 3.0f);
    EXPECT_FLOAT_EQ(points.GetArrayItem(1).GetChildByName("Y").GetFloat(), 4.0f);
}

TEST_P(SampleTree, VirtualValuesTakeTheLayoutOfTheirSlotAndKeepTheirName) {
    oxXMBNode shape = Child("Shape");
    EXPECT_STREQ(shape.GetName(), "Shape");
    EXPECT_EQ(shape.GetType(), kXmbObject);
    EXPECT_STREQ(shape.GetTypeName(), "Circle");
    EXPECT_FLOAT_EQ(shape.GetChildByName("Radius").GetFloat(), 1.5f);
    EXPECT_EQ(root.GetChildDeclaredType(root.FindChild("Shape")), kXmbVirtual);
    EXPECT_STREQ(root.GetChildDeclaredTypeName(root.FindChild("Shape")), "ShapeBase");

    oxXMBNode shapes = Child("Shapes");
    EXPECT_STREQ(shapes.GetTypeName(), "ShapeBase");
    oxXMBNode first = shapes.GetArrayItem(0), second = shapes.GetArrayItem(1);
    EXPECT_STREQ(first.GetTypeName(), "Circle");
    EXPECT_STREQ(reinterpret_cast<const char*>(first.GetChildData("Label", nullptr)), "d");
    EXPECT_EQ(second.GetType(), kXmbSInt32);
    EXPECT_EQ(second.GetInt32(), 5);
    EXPECT_STREQ(second.GetName(), "Shapes");
}

TEST_P(SampleTree, ObjectOfValueSizeZeroHasNoValue) {
    oxXMBNode nothing = Child("Nothing");
    EXPECT_FALSE(nothing.HasValue());
    EXPECT_STREQ(nothing.GetTypeName(), "Hollow");
    EXPECT_EQ(nothing.GetChildCount(), 0);
    EXPECT_STREQ(nothing.GetChildByName("Inner").GetName(), "Empty");
    EXPECT_FALSE(nothing.GetChild(0).HasValue());
}

TEST_P(SampleTree, Conversions) {
    EXPECT_EQ(Child("Big").GetUInt32(), 0xC0000000u);
    EXPECT_EQ(Child("Big").GetUInt64(), 3221225472ull);
    EXPECT_EQ(Child("Big").GetInt32(), INT32_MIN);  // out of range, as the processor truncates
    EXPECT_EQ(Child("Negative").GetInt32(), -2);
    EXPECT_EQ(Child("Negative").GetInt16(), -2);
    EXPECT_EQ(Child("Max").GetFloat(), 4294967296.0f);
    EXPECT_EQ(Child("Max").GetInt32(), -1);
    EXPECT_EQ(Child("Count").GetFloat(), 200.0f);
    EXPECT_EQ(Child("Count").GetInt16(), 200);
    EXPECT_EQ(Child("Signed").GetUInt8(), 0xF9);
    EXPECT_EQ(Child("Signed").GetUInt64(), 0xFFFFFFFFFFFFFFF9ull);
    EXPECT_EQ(Child("Signed").GetFloat(), -7.0f);
    EXPECT_EQ(Child("Tiny").GetUInt16(), 0xFF9C);
    EXPECT_EQ(Child("Wide").GetFloat(), -2.0f);
    EXPECT_EQ(Child("Signed").GetBool(), 1);
    EXPECT_EQ(Child("Precise").GetInt32(), 0);
    EXPECT_EQ(Child("Shape").GetInt32(), 0);  // OBJECT converts to 0
    EXPECT_EQ(Child("Nothing").GetUInt32(), 0u);
}

TEST_P(SampleTree, ChildIteratorVisitsEveryChildInOrder) {
    oxXMBNode::ChildIterator it;
    it.Begin(root);
    std::vector<std::string> names;
    do {
        names.push_back(it.Current().GetName());
    } while (it.Next());
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[0], "Short");
    EXPECT_EQ(names[19], "Shapes");
    EXPECT_STREQ(it.Current().GetName(), "Empty");

    // The iterator's slots agree with the ones GetChild computes.
    it.Begin(root);
    for (int32_t i = 0; i < 12; ++i)
        it.Next();
    EXPECT_EQ(it.Current().GetInt32(), -7);  // Signed
}

TEST(XmbNode, EmptyNode) {
    std::vector<uint8_t> image = SampleXmbTree(false);
    image[0] = 'Y';
    for (const oxXMBNode& n : {oxXMBNode::InitFromBuffer(image.data(), image.size()),
                               oxXMBNode::InitFromBuffer(nullptr, 100), oxXMBNode(), oxXMBNode::Empty()}) {
        EXPECT_STREQ(n.GetName(), "Empty");
        EXPECT_FALSE(n.HasValue());
        EXPECT_EQ(n.GetChildCount(), 0);
        EXPECT_EQ(n.GetArraySize(), 0);
        EXPECT_STREQ(n.GetTypeName(), "Void");
        EXPECT_EQ(n.GetUInt32(), 0u);
        EXPECT_EQ(n.GetFloat(), 0.0f);
        EXPECT_EQ(n.FindChildLinear("Short"), -1);
        EXPECT_STREQ(n.GetChild(0).GetName(), "Empty");
        EXPECT_EQ(n.GetChildData("Short", image.data()), image.data());
    }
}

// Names looked up after a fetch are searched from the child after it, wrapping round to the start.
TEST(XmbNode, FindChildStartsAfterTheLastFetchedChild) {
    XmbTestImage x(false);
    uint32_t s32 = x.Descriptor(kXmbSInt32, 4, "SINT32");
    for (int v : {10, 20, 30, 40})
        x.U32(static_cast<uint32_t>(v));
    uint32_t root = x.Descriptor(kXmbObject, 16, "R", {{"A", s32}, {"B", s32}, {"A", s32}, {"C", s32}});
    std::vector<uint8_t> image = x.Finish("R", root);
    oxXMBNode r = oxXMBNode::InitFromBuffer(image.data(), image.size());

    EXPECT_EQ(r.FindChild("A"), 0);
    EXPECT_EQ(r.GetChild(0).GetInt32(), 10);
    EXPECT_EQ(r.FindChild("A"), 2);  // the next "A" after the fetched one
    EXPECT_EQ(r.GetChild(2).GetInt32(), 30);
    EXPECT_EQ(r.FindChild("A"), 0);  // wraps round
    EXPECT_EQ(r.FindChild("B"), 1);  // before the cached child: found on the second pass
    EXPECT_EQ(r.GetChild(3).GetInt32(), 40);
    EXPECT_EQ(r.FindChild("C"), 3);         // after the last child the scan starts again at 0
    EXPECT_EQ(r.GetChildDataOffset(1), 4);  // below the cached child: recomputed from child 0
    EXPECT_EQ(r.FindChildLinear("C"), 3);
    EXPECT_EQ(r.FindChild("D"), -1);
}

// Inconsistent images never lead outside the buffer: every truncation of the sample tree, and
// offsets, counts and descriptors pointing past the end, give the Empty node or a value-less handle.
void WalkEverything(const oxXMBNode& n, int depth) {
    if (depth > 8) return;
    (void)n.GetTypeName();
    (void)n.GetUInt64();
    (void)n.GetFloat();
    if (const uint8_t* data = n.GetData(); data && n.GetType() == kXmbString && !n.IsArray())
        (void)std::strlen(reinterpret_cast<const char*>(data));
    for (int32_t i = 0; i < n.GetArraySize(); ++i)
        WalkEverything(n.GetArrayItem(i), depth + 1);
    for (int32_t i = 0; i < n.GetChildCount(); ++i)
        WalkEverything(n.GetChild(i), depth + 1);
}

TEST(XmbNode, TruncatedImagesStayInsideTheBuffer) {
    for (bool big : {false, true}) {
        const std::vector<uint8_t> full = SampleXmbTree(big);
        for (size_t size = 0; size < full.size(); ++size) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            cut.shrink_to_fit();
            WalkEverything(oxXMBNode::InitFromBuffer(cut.data(), cut.size()), 0);
        }
    }
}

TEST(XmbNode, OffsetsAndCountsPastTheEndGiveEmptyNodes) {
    XmbTestImage x(false);
    uint32_t str = x.Descriptor(kXmbString, 4, "STRING");
    uint32_t u64 = x.Descriptor(kXmbUInt64, 8, "UINT64");
    x.U32(0x7FFFFFF0u);  // string far past the end
    x.U32(0x10000000u);  // array of 2^28 elements
    x.U32(0);
    x.U32(0x3FFFFFF0u);  // VIRTUAL naming a descriptor outside the node table
    x.U32(0);
    uint32_t virt = x.Descriptor(kXmbVirtual, 8, "V");
    uint32_t root = x.Descriptor(
        kXmbObject, 20, "R", {{"Text", str}, {"Ids", u64, true}, {"Shape", virt}, {"Ghost", 0x3FFFFFF0u}});
    std::vector<uint8_t> image = x.Finish("R", root);
    oxXMBNode r = oxXMBNode::InitFromBuffer(image.data(), image.size());
    ASSERT_TRUE(r.HasValue());
    for (const char* name : {"Text", "Ids", "Shape", "Ghost"}) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(r.GetChildByName(name).GetName(), "Empty");
    }
    EXPECT_EQ(r.GetChildData("Ids", image.data()), nullptr);
}

// Elements of an empty layout take no bytes: their count is bounded by the image's size instead, so
// a forged count cannot make a walk over the array run for billions of steps.
TEST(XmbNode, ArrayOfEmptyElementsHoldsNoMoreElementsThanTheImageHasBytes) {
    for (uint32_t count : {3u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(count);
        XmbTestImage x(false);
        uint32_t hollow = x.Descriptor(kXmbObject, 0, "Hollow");
        x.U32(count);
        x.U32(0);
        uint32_t root = x.Descriptor(kXmbObject, 8, "R", {{"Items", hollow, true}});
        std::vector<uint8_t> image = x.Finish("R", root);
        oxXMBNode items = oxXMBNode::InitFromBuffer(image.data(), image.size()).GetChildByName("Items");
        if (count == 3) {
            EXPECT_EQ(items.GetArraySize(), 3);
            EXPECT_STREQ(items.GetArrayItem(2).GetTypeName(), "Hollow");
        } else {
            EXPECT_STREQ(items.GetName(), "Empty");
            EXPECT_EQ(items.GetArraySize(), 0);
        }
    }
}

// A big-endian image whose VIRTUAL value holds itself would convert forever: it is refused.
TEST(XmbNode, SelfReferringBigEndianImageIsRefused) {
    XmbTestImage x(true);
    uint32_t virt = x.Descriptor(kXmbVirtual, 8, "V");
    uint32_t loop = x.Descriptor(kXmbObject, 8, "Loop", {{"Next", virt}});
    x.U32(loop);
    x.U32(0);  // the value of Next is the root block itself
    uint32_t root = x.Descriptor(kXmbObject, 8, "R", {{"Next", virt}});
    std::vector<uint8_t> image = x.Finish("R", root);
    EXPECT_FALSE(oxXMBNode::InitFromBuffer(image.data(), image.size()).HasValue());
}

// Converting a big-endian image gives exactly the little-endian image, and only once.
TEST(XmbNode, BigEndianImageConvertsToTheLittleEndianImageOnce) {
    std::vector<uint8_t> image = SampleXmbTree(true);
    ASSERT_TRUE(oxXMBNode::InitFromBuffer(image.data(), image.size()).HasValue());
    EXPECT_EQ(image, SampleXmbTree(false));
    EXPECT_EQ(oxXMBNode::InitFromBuffer(image.data(), image.size()).GetChildByName("Short").GetInt16(), -5);
    EXPECT_EQ(image, SampleXmbTree(false));
}

TEST(XmbLibrary, Record) {
    EXPECT_STREQ(g_oxXMB.name, "oxXMB");
    EXPECT_EQ(g_oxXMB.versionMajor, 1u);
    EXPECT_EQ(g_oxXMB.versionMinor, 1u);
    EXPECT_EQ(g_oxXMB.versionRevision, 2u);
    EXPECT_STREQ(g_oxXMB.buildTime, "12:25:13");
    EXPECT_EQ(g_oxXMB.Init(), 0u);
}

}  // namespace
