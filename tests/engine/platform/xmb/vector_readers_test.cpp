#include "engine/platform/xmb/vector_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_test_image.h"

namespace {

using zorva::test::XmbTestImage;

// A record field: a float, or a record of fields.
struct Field {
    std::string name;
    float value = 0.0f;
    std::vector<Field> children;
};

// Lays out a field's values depth first and returns its descriptor; records get a layout each.
uint32_t Emit(XmbTestImage& x, const Field& f, uint32_t* leaves) {
    if (f.children.empty()) {
        x.F32(f.value);
        ++*leaves;
        return x.Descriptor(kXmbFloat, 4, "FLOAT");
    }
    uint32_t before = *leaves;
    std::vector<XmbTestImage::Child> children;
    for (const Field& c : f.children)
        children.push_back({c.name, Emit(x, c, leaves)});
    return x.Descriptor(kXmbObject, 4 * (*leaves - before), "Record", children);
}

class VectorReaders : public ::testing::Test {
  protected:
    void SetUp() override { ResetXmbVectorReaderSlots(); }

    // The root of a tree whose children are the given records.
    oxXMBNode Tree(std::vector<Field> records) {
        XmbTestImage x(false);
        uint32_t leaves = 0;
        uint32_t root = Emit(x, Field{"Root", 0.0f, std::move(records)}, &leaves);
        image = x.Finish("Root", root);
        return oxXMBNode::InitFromBuffer(image.data(), image.size());
    }

    static Field Vec(const std::string& name, const std::string& components, std::vector<float> values) {
        Field f{name, 0.0f, {}};
        for (size_t i = 0; i < components.size(); ++i)
            f.children.push_back({std::string(1, components[i]), values[i], {}});
        return f;
    }

    std::vector<uint8_t> image;
};

using V4 = std::vector<float>;
V4 Read4(void (*reader)(const oxXMBNode&, float*), const oxXMBNode& n) {
    V4 out(4, -9.0f);
    reader(n, out.data());
    return out;
}

TEST_F(VectorReaders, EmptyNodesGiveTheDefaultsAndLeaveTheSlotsUnresolved) {
    oxXMBNode empty;
    EXPECT_EQ(Read4(ReadXmbVector4, empty), (V4{0, 0, 0, 1}));
    EXPECT_EQ(Read4(ReadXmbQuaternion, empty), (V4{0, 0, 0, 1}));
    EXPECT_EQ(Read4(ReadXmbVector3, empty), (V4{0, 0, 0, 0}));
    float two[2] = {-9, -9};
    ReadXmbVector2(empty, two);
    EXPECT_EQ(two[0], 0.0f);
    EXPECT_EQ(two[1], 0.0f);
    float m[16];
    ReadXmbMatrix44(empty, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);

    // The next record fills the slots.
    oxXMBNode root = Tree({Vec("A", "YXWZ", {2, 1, 4, 3})});
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(0)), (V4{1, 2, 3, 4}));
}

TEST_F(VectorReaders, AbsentComponentsTakeTheirDefaults) {
    oxXMBNode root = Tree({Vec("NoW", "XYZ", {5, 6, 7}), Vec("Full", "XYZW", {1, 2, 3, 4})});
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(0)), (V4{5, 6, 7, 1}));
    EXPECT_EQ(Read4(ReadXmbQuaternion, root.GetChild(0)), (V4{5, 6, 7, 1}));
    EXPECT_EQ(Read4(ReadXmbVector3, root.GetChild(1)), (V4{1, 2, 3, 0}));  // W is 0 even when stored
    float two[2];
    ReadXmbVector2(root.GetChild(1), two);
    EXPECT_EQ(two[0], 1.0f);
    EXPECT_EQ(two[1], 2.0f);
}

// Without "X" in the first record nothing stays resolved: every call searches again.
TEST_F(VectorReaders, AFirstRecordWithoutXIsSearchedAgainEachTime) {
    oxXMBNode root = Tree({Vec("A", "YZW", {2, 3, 4}), Vec("B", "WXYZ", {8, 5, 6, 7})});
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(0)), (V4{0, 2, 3, 4}));
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(1)), (V4{5, 6, 7, 8}));
}

// Once resolved, offsets are reused without looking at names: a record of another layout reads by
// the first layout's offsets (the data keep one layout per reader).
TEST_F(VectorReaders, ResolvedOffsetsAreReusedForLaterRecords) {
    oxXMBNode root = Tree({Vec("A", "XYZW", {1, 2, 3, 4}), Vec("B", "WZYX", {40, 30, 20, 10})});
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(0)), (V4{1, 2, 3, 4}));
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(1)), (V4{40, 30, 20, 10}));
    EXPECT_EQ(Read4(ReadXmbQuaternion, root.GetChild(1)), (V4{10, 20, 30, 40}));  // slots of its own
}

// A later record too small for the resolved offsets reads defaults past the image, not beyond it.
TEST_F(VectorReaders, OffsetsPastTheImageReadAsDefaults) {
    oxXMBNode root = Tree({Vec("Big", "XYZW", {1, 2, 3, 4}), Vec("Small", "X", {9})});
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(0)), (V4{1, 2, 3, 4}));
    EXPECT_EQ(Read4(ReadXmbVector4, root.GetChild(1)), (V4{9, 0, 0, 1}));
}

TEST_F(VectorReaders, Matrices) {
    oxXMBNode root =
        Tree({Field{"M",
                    0,
                    {Vec("_0", "XYZW", {1, 2, 3, 4}), Vec("_1", "XYZW", {5, 6, 7, 8}),
                     Vec("_2", "XYZW", {9, 10, 11, 12}), Vec("_3", "XYZW", {13, 14, 15, 16})}},
              Field{"Half", 0, {Vec("_0", "XYZW", {1, 2, 3, 4}), Vec("_1", "XYZW", {5, 6, 7, 8})}},
              Field{"NoW",
                    0,
                    {Vec("_0", "XYZ", {1, 2, 3}), Vec("_1", "XYZ", {5, 6, 7}), Vec("_2", "XYZ", {9, 10, 11}),
                     Vec("_3", "XYZ", {13, 14, 15})}}});
    float m[16];
    ReadXmbMatrix44(root.GetChild(0), m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], static_cast<float>(i + 1));

    // Rows that are absent read as (0, 0, 0, 1), not as identity rows.
    ReadXmbMatrix44(root.GetChild(1), m);
    EXPECT_EQ(V4(m + 4, m + 8), (V4{5, 6, 7, 8}));
    EXPECT_EQ(V4(m + 8, m + 12), (V4{0, 0, 0, 1}));
    EXPECT_EQ(V4(m + 12, m + 16), (V4{0, 0, 0, 1}));

    // Rows without "W" get 1 in their fourth column.
    ResetXmbVectorReaderSlots();
    ReadXmbMatrix44(root.GetChild(2), m);
    EXPECT_EQ(V4(m + 8, m + 12), (V4{9, 10, 11, 1}));
    EXPECT_EQ(V4(m + 12, m + 16), (V4{13, 14, 15, 1}));
}

TEST_F(VectorReaders, Transforms) {
    oxXMBNode root = Tree({Field{"T", 0, {Vec("Rot", "XYZW", {0, 0, 0, 1}), Vec("Pos", "XYZ", {1, 2, 3})}},
                           Field{"NoRot", 0, {Vec("Pos", "XYZ", {4, 5, 6})}}});
    XmbTransform t;
    ReadXmbTransform(root.GetChild(0), &t);
    EXPECT_EQ(V4(t.rotation, t.rotation + 4), (V4{0, 0, 0, 1}));
    EXPECT_EQ(V4(t.position, t.position + 4), (V4{1, 2, 3, 0}));
    ReadXmbTransform(root.GetChild(1), &t);
    EXPECT_EQ(V4(t.rotation, t.rotation + 4), (V4{0, 0, 0, 1}));
    EXPECT_EQ(V4(t.position, t.position + 4), (V4{4, 5, 6, 0}));
}

TEST(IsIdentityTransform, ExactTest) {
    const struct {
        XmbTransform t;
        bool identity;
    } cases[] = {
        {{{0, 0, 0, 1}, {0, 0, 0, 0}}, true},
        {{{0, 0, 0, 1}, {0, 0, 0, 5}}, true},  // the position's W is not looked at
        {{{0, 0, 0, -1}, {0, 0, 0, 0}}, false},
        {{{0, 0, 0, 1}, {0, 1e-30f, 0, 0}}, false},
        {{{-0.0f, 0, 0, 1}, {0, 0, -0.0f, 0}}, true},
        {{{NAN, 0, 0, 1}, {0, 0, 0, 0}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIdentityTransform(c.t), c.identity);
}

}  // namespace
