#include "engine/platform/xmb/xmb_readers.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/xmb/xmb_test_image.h"

namespace {

class Readers : public ::testing::Test {
  protected:
    void SetUp() override {
        image = zorva::test::SampleXmbTree(false);
        root = oxXMBNode::InitFromBuffer(image.data(), image.size());
        ASSERT_TRUE(root.HasValue());
    }
    std::vector<uint8_t> image;
    oxXMBNode root;
};

TEST_F(Readers, StoredValuesConvertToTheReadersType) {
    EXPECT_EQ(ReadXmbInt(root, "Short", 9), 0xFFFFFFFBu);
    EXPECT_EQ(XmbReadInt(root, "Ratio", 9), 2);
    EXPECT_EQ(XmbReadFloat(root, "Count", 9.0f), 200.0f);
    EXPECT_EQ(XmbReadInt(root, "Signed", 9), -7);  // own type: the stored bytes
    EXPECT_FLOAT_EQ(XmbReadFloat(root, "Ratio", 9.0f), 2.9f);
    EXPECT_EQ(ReadXmbInt(root, "Max", 9), 0xFFFFFFFFu);
    EXPECT_EQ(ReadXmbInt(root, "Big", 9), 0xC0000000u);
    EXPECT_EQ(ReadPropertyBool(root, "Flag", 0), 1);
    EXPECT_EQ(ReadPropertyBool(root, "Negative", 0), 1);
    EXPECT_EQ(ReadPropertyU64(root, "Wide"), 0xFFFFFFFFFFFFFFFEull);
}

TEST_F(Readers, FieldsWithoutANumberReadAsZeroNotTheDefault) {
    for (const char* key : {"Greeting", "Missing", "Shape", "Ids", "Nothing", "Points"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(XmbReadInt(root, key, 9), 0);
        EXPECT_EQ(ReadXmbInt(root, key, 9), 0u);
        EXPECT_EQ(XmbReadFloat(root, key, 9.0f), 0.0f);
        EXPECT_EQ(ReadPropertyBool(root, key, 9), 0);
        EXPECT_EQ(ReadPropertyU64(root, key), 0u);
    }
}

TEST_F(Readers, MissingKeysAndEmptyNodesGiveTheDefault) {
    EXPECT_EQ(XmbReadInt(root, "Absent", 9), 9);
    EXPECT_EQ(ReadXmbInt(root, "short", 9), 9u);  // names are case-sensitive
    EXPECT_EQ(XmbReadFloat(root, "Absent", 1.5f), 1.5f);
    EXPECT_EQ(ReadPropertyBool(root, "Absent", 1), 1);
    EXPECT_EQ(ReadPropertyU64(root, "Absent"), 0u);
    oxXMBNode empty;
    EXPECT_EQ(XmbReadInt(empty, "Signed", 9), 9);
    EXPECT_EQ(XmbReadFloat(root.GetChildByName("Nothing"), "Inner", 2.5f), 2.5f);
    EXPECT_EQ(XmbReadFirstIntDefault(empty, 9), 9u);
}

TEST_F(Readers, FirstChildReader) {
    EXPECT_EQ(XmbReadFirstIntDefault(root, 9), 0xFFFFFFFBu);  // Short, converted
    EXPECT_EQ(XmbReadFirstIntDefault(root.GetChildByName("Points").GetArrayItem(0), 9), 1u);

    zorva::test::XmbTestImage x(false);
    x.U32(0);
    uint32_t holder = x.Descriptor(kXmbObject, 4, "Holder");
    std::vector<uint8_t> image2 = x.Finish("H", holder);
    // A node with a value but no children reads 0, not the default.
    EXPECT_EQ(XmbReadFirstIntDefault(oxXMBNode::InitFromBuffer(image2.data(), image2.size()), 9), 0u);
}

// Keys read in file order are found at the first comparison; out of order they are still found.
TEST_F(Readers, ReadsInAnyOrder) {
    EXPECT_EQ(XmbReadInt(root, "Signed", 0), -7);
    EXPECT_EQ(ReadPropertyU64(root, "Wide"), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(ReadXmbInt(root, "Short", 0), 0xFFFFFFFBu);
    EXPECT_EQ(XmbReadInt(root, "Tiny", 0), -100);
    EXPECT_EQ(ReadXmbInt(root, "Word", 0), 65535u);
}

// A real whose layout claims more bytes than the image holds is no value: the reader gives what the node
// of that field gives (the Empty node's 0), never the four bytes at its offset, which may be any number.
TEST(XmbReaders, ARealWithAForgedValueSizePastTheImageReadsAsItsEmptyNode) {
    zorva::test::XmbTestImage x(false);
    const uint32_t forged = x.Descriptor(kXmbFloat, 3076, "FLOAT");
    const uint32_t real = x.Descriptor(kXmbFloat, 4, "FLOAT4");
    x.F32(1.25f);
    x.U32(0x7FC00000u);  // a NaN's bits where the forged real points
    const uint32_t holder = x.Descriptor(kXmbObject, 8, "Holder", {{"Good", real}, {"Bad", forged}});
    std::vector<uint8_t> image = x.Finish("H", holder);
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    ASSERT_TRUE(node.HasValue());
    EXPECT_EQ(XmbReadFloat(node, "Good", 9.0f), 1.25f);
    EXPECT_STREQ(node.GetChildByName("Bad").GetName(), "Empty");
    EXPECT_EQ(XmbReadFloat(node, "Bad", 9.0f), 0.0f);
}

}  // namespace
