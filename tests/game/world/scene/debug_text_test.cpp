// The 3-D debug text read from a data tree: its message, colour and packed colour, height and position.
#include <gtest/gtest.h>

#include <string>

#include "game/objects/registry/object_banks.h"
#include "game/world/scene/debug_text.h"
#include "tests/game/resources/record_fixture.h"

namespace {

using recordtest::RootJson;
using recordtest::TestBank;
using recordtest::Tree;

// Lends the bank's own arena as memory for the reads. The constructor registers the object and the
// destructor takes it out again, so it must be alive for as long as Load may ask for a block;
// without a bank it hands out null.
class Arenas final : public CObjectBanks {
  public:
    Arenas() { SetObjectBanks(this); }
    ~Arenas() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

class DebugText : public recordtest::RecordTest {};

TEST_F(DebugText, KeysColourAndPositionAreRead) {
    Arenas arenas;
    TestBank bank("LABEL.BNK");
    Tree tree(RootJson(
        R"({"name": "Message", "type": "STRING", "value": "look here"}, )"
        R"({"name": "Color", "type": "FLOAT", "array": true, "values": [1.0, 0.5, 0.25, 1.0]}, )"
        R"({"name": "Height", "type": "FLOAT", "value": 1.5}, )"
        R"({"name": "Position", "type": "PositionChoice", "children": [)"
        R"({"name": "if", "type": "Kind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]}, )"
        R"({"name": "then", "type": "Then", "children": [{"name": "FromRM", "type": "RotPos", "children": [)"
        R"({"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]}, )"
        R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [2, 3, 4, 1]}]}]}]})"));
    CDebugText3D label;
    // The load also packs the colour. Each component is scaled to 255 and cut, not rounded: 0.5
    // gives 127.5 and so 127, 0.25 gives 63.75 and so 63.
    label.Load(&bank.bank, tree.Root());
    EXPECT_STREQ(label.message, "look here");
    EXPECT_FLOAT_EQ(label.height, 1.5f);
    // 255, 127, 63, 255 from the lowest byte up.
    EXPECT_EQ(label.packedColor, 0xff3f7fffu);
    EXPECT_EQ(label.position.kind, 1);
    Mat44 at;
    label.position.GetMatrix(at);
    // The translation is the matrix's row 3, so Pos (2, 3, 4) shows up there.
    EXPECT_FLOAT_EQ(at.r[3].x, 2.0f);
    EXPECT_FLOAT_EQ(at.r[3].z, 4.0f);
    label.ClearRuntime();
    EXPECT_EQ(label.position.kind, 0);
}

TEST_F(DebugText, AnEmptyRecordTakesTheDefaults) {
    Tree tree(RootJson(R"({"name": "Unused", "type": "SINT32", "value": 0})"));
    CDebugText3D label;
    // No bank and no arenas are set up here: a record without a Position needs no block.
    label.Load(nullptr, tree.Root());
    EXPECT_STREQ(label.message, "");
    EXPECT_FLOAT_EQ(label.color[3], 1.0f);
    // Alpha alone defaults to 1, which fills the top byte and leaves the other three at 0.
    EXPECT_EQ(label.packedColor, 0xff000000u);
    EXPECT_FLOAT_EQ(label.height, 0.0f);
    EXPECT_EQ(label.position.kind, 0);
}

TEST(DebugTextColour, ComponentsOutsideTheRangeStayInTheirByte) {
    const float over[4] = {2.0f, -1.0f, 0.999f, 1.0f};
    // 2.0 is held at 255 and -1.0 at 0, so neither spills into a neighbouring byte; 0.999 gives
    // 254.7, cut to 254 or 0xfe.
    EXPECT_EQ(CDebugText3D::PackColor(over), 0xfffe00ffu);
}

}  // namespace
