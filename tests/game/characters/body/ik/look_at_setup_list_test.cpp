// A look-at's named set-ups: the entries read from "LootAtTargetsSetups" with their positions in the bank's
// arena, the exact look-up by name, a refused arena block, and the chain that holds them with its default
// target's id.
#include "game/characters/body/ik/look_at_setup_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/body/ik/look_at_chain.h"
#include "game/objects/registry/object_banks.h"
#include "game/world/scene/position.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace look_at_setup_list_test {

// Bank memory from the heap, given back at the end; the block numbered `refuse` (from 0) is refused.
class HeapArena final : public CObjectBanks {
  public:
    HeapArena() { SetObjectBanks(this); }
    ~HeapArena() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (calls++ == refuse) return nullptr;
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    int32_t calls = 0;
    int32_t refuse = -1;
    std::vector<void*> blocks;
};

std::vector<uint8_t> Image(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(R"({"name": "LookAt", "type": "LookAtDesc", "children": [)" + children + "]}",
                          &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// An entry: its name and an absolute position at (x, y, z), or none for kind 0.
std::string Entry(const char* name, int kind, float x, float y, float z) {
    std::string children =
        R"({"name": "SetupName", "type": "STRING", "value": ")" + std::string(name) + R"("}, )";
    char pos[96];
    std::snprintf(pos, sizeof pos, "%g, %g, %g, 1.0", x, y, z);
    children +=
        R"({"name": "LookAt", "type": "PositionRef", "children": [{"name": "Position", "type": "PositionChoice",)"
        R"( "children": [{"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32",)"
        R"( "value": )" +
        std::to_string(kind) +
        R"(}]}, {"name": "then", "type": "PositionAbsolute", "children": [{"name": "FromRM", "type": "RotPos",)"
        R"( "children": [{"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},)"
        R"( {"name": "Pos", "type": "FLOAT", "array": true, "values": [)" +
        pos + "]}]}]}]}]}";
    return R"({"children": [)" + children + "]}";
}

oxXMBNode Node(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

std::string Setups(const std::vector<std::string>& entries) {
    std::string list = R"({"name": "LootAtTargetsSetups", "type": "LookAtSetup", "array": true, "values": [)";
    for (size_t i = 0; i < entries.size(); ++i)
        list += (i ? ", " : "") + entries[i];
    return list + "]}";
}

TEST(LookAtSetupList, EntriesAreFoundByTheirExactNameAndGiveTheirPositionsPoint) {
    HeapArena arena;
    const std::vector<uint8_t> image =
        Image(Setups({Entry("Door", 1, 1, 2, 3), Entry("", 1, 4, 5, 6), Entry("Still", 0, 7, 8, 9)}));
    CLookAtSetupList list;
    list.Read(nullptr, Node(image));
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.lost, 0);
    Vec4 point;
    ASSERT_TRUE(list.PointOf("Door", point));
    EXPECT_FLOAT_EQ(point.x, 1.0f);
    EXPECT_FLOAT_EQ(point.y, 2.0f);
    EXPECT_FLOAT_EQ(point.z, 3.0f);
    EXPECT_FLOAT_EQ(point.w, 1.0f);
    EXPECT_EQ(list.Find("door"), nullptr);  // case counts
    EXPECT_EQ(list.Find("Doo"), nullptr);
    EXPECT_EQ(list.Find(nullptr), nullptr);
    // An empty name is a name like any other.
    ASSERT_EQ(list.Find(""), &list.entries[1]);
    ASSERT_TRUE(list.PointOf("", point));
    EXPECT_FLOAT_EQ(point.z, 6.0f);
    // A kind that names no position: the identity's origin.
    ASSERT_TRUE(list.PointOf("Still", point));
    EXPECT_FLOAT_EQ(point.x, 0.0f);
    EXPECT_FLOAT_EQ(point.z, 0.0f);
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.Find("Door"), nullptr);
}

TEST(LookAtSetupList, ARefusedArenaBlockLeavesItsEntryWithoutPointAndNoListLeavesItEmpty) {
    HeapArena arena;
    arena.refuse = 2;  // the second entry's position (the first took its choice and its rule)
    const std::vector<uint8_t> image = Image(Setups({Entry("A", 1, 1, 0, 0), Entry("B", 1, 2, 0, 0)}));
    CLookAtSetupList list;
    list.Read(nullptr, Node(image));
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.lost, 1);
    Vec4 point;
    EXPECT_TRUE(list.PointOf("A", point));
    EXPECT_NE(list.Find("B"), nullptr);
    EXPECT_FALSE(list.PointOf("B", point));
    // A second read without the key lets go of what the first read.
    const std::vector<uint8_t> none = Image(R"({"name": "DistanceMax", "type": "FLOAT", "value": 2.0})");
    list.Read(nullptr, Node(none));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.lost, 0);
    EXPECT_FALSE(list.PointOf("A", point));
    // A "LootAtTargetsSetups" that is no array holds no set-up.
    const std::vector<uint8_t> single = Image(
        R"({"name": "LootAtTargetsSetups", "type": "LookAtSetup", "children": [{"name": "SetupName", "type": )"
        R"("STRING", "value": "A"}]})");
    list.Read(nullptr, Node(single));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.Find("A"), nullptr);
}

TEST(LookAtSetupList, TheChainReadsItsSetupsAndKeepsItsDefaultTargetsIdOverTerm) {
    HeapArena arena;
    const std::vector<uint8_t> image =
        Image(R"({"name": "DefaultTarget", "type": "UINT64", "value": "0x454E540000000100"}, )" +
              Setups({Entry("Face", 1, 0, 1.6f, 0)}));
    CLookAtChain chain;
    chain.Read(Node(image), nullptr);
    EXPECT_EQ(chain.defaultTarget, 0x454E540000000100ull);
    ASSERT_EQ(chain.setups.count, 1);
    chain.Init(nullptr, nullptr);  // no bank: nothing to find
    EXPECT_EQ(chain.defaultTargetEntity, nullptr);
    chain.Term();
    EXPECT_EQ(chain.defaultTarget, 0x454E540000000100ull);
    Vec4 point;
    ASSERT_TRUE(chain.setups.PointOf("Face", point));
    EXPECT_FLOAT_EQ(point.y, 1.6f);
}

}  // namespace look_at_setup_list_test
