/*
 * Reads small item trees, built as XMB images in memory, through ReadObjectRequirements and checks
 * the conditions, quantities and contents that come out. Each test first makes a RequirementArena,
 * which registers itself as the object banks, and keeps it alive while it looks at the result. One
 * tree spells the values out, the other leaves them out and so pins the defaults.
 */
#include "game/world/scenario/object_type_condition.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// The constructor registers this object and the destructor sets the registration back to null, so
// one arena at a time may live, and it has to exist before the read.
class RequirementArena final : public CObjectBanks {
  public:
    RequirementArena() { SetObjectBanks(this); }
    ~RequirementArena() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // Rounds up to whole 16-byte blocks, so 1 or 16 bytes take one block and 17 take two;
        // alignas on Block gives the 16-byte alignment.
        blocks.emplace_back((bytes + 15) / 16);
        return blocks.back().data();
    }
    struct alignas(16) Block {
        uint8_t bytes[16];
    };
    // Growth of the outer vector moves the inner ones without moving their buffers, so pointers
    // handed out earlier stay valid until the arena goes.
    std::vector<std::vector<Block>> blocks;
};

TEST(ObjectTypeConditions, RequirementsTakeTheirDefaultsAndTheirAdvancedTypes) {
    RequirementArena arena;
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "GenericObjects", "type": "Req", "array": true, "values": [
          {"children": [{"name": "ObjectTypeAdvanced", "type": "OTA", "children": [
                          {"name": "AdvancedType", "type": "AT", "children": [
                            {"name": "if", "type": "I", "children": [{"name": "Type", "type": "SINT32", "value": 7}]},
                            {"name": "then", "type": "T", "children": [
                              {"name": "SubTypeIs", "type": "UINT32", "value": 3}]}]}]},
                        {"name": "Quantity", "type": "SINT32", "value": 2},
                        {"name": "Contents", "type": "Content", "array": true, "values": [
                          {"children": [{"name": "NumUnits", "type": "SINT32", "value": 5}]}]}]}]})");
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    const CObjectRequirements requirements =
        ReadObjectRequirements(nullptr, root.GetChildByName("GenericObjects"));
    ASSERT_EQ(requirements.count, 1u);
    EXPECT_EQ(requirements.items[0].condition.type, 7);
    EXPECT_EQ(requirements.items[0].condition.subtype, 3);
    EXPECT_EQ(requirements.items[0].quantity, 2);
    ASSERT_EQ(requirements.items[0].contentCount, 1u);
    EXPECT_EQ(requirements.items[0].contents[0].units, 5);
    EXPECT_EQ(requirements.items[0].contents[0].content.type, -1) << "no ContentType: any";
}

// The unrelated child makes an element that exists but holds none of the fields that are read.
TEST(ObjectTypeConditions, ARequirementWithoutQuantityOrTypeAsksForOneObjectOfAnyType) {
    RequirementArena arena;
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "GenericObjects", "type": "Req", "array": true, "values": [
          {"children": [{"name": "Other", "type": "SINT32", "value": 0}]}]})");
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    const CObjectRequirements requirements =
        ReadObjectRequirements(nullptr, root.GetChildByName("GenericObjects"));
    ASSERT_EQ(requirements.count, 1u);
    EXPECT_EQ(requirements.items[0].quantity, 1);
    EXPECT_EQ(requirements.items[0].condition.type, -1) << "no AdvancedType: any type";
    EXPECT_EQ(requirements.items[0].condition.subtype, -1);
    // With -1 in both fields the condition accepts the arbitrary pair 12 and 4.
    EXPECT_TRUE(requirements.items[0].condition.Matches(12, 4));
    EXPECT_EQ(requirements.items[0].contentCount, 0u);
}

}  // namespace
}  // namespace zorva::test
