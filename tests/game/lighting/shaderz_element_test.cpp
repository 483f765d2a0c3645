// The ShaderZ element as its bank table makes and reads it: the factory's room in the bank's arena, the
// element's keys with their defaults, and its grid of points with one cell each.
#include "game/lighting/shaderz_element.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_banks.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Bank memory as a bank's arena hands it out, with a budget: past it the arena has no room.
class TestBanks final : public CObjectBanks {
  public:
    // CreateShaderZElement is handed a null bank in these tests, so the factory can reach this
    // arena only through the global registration made here.
    TestBanks() { SetObjectBanks(this); }
    ~TestBanks() override {
        SetObjectBanks(nullptr);
        // The blocks are freed as raw memory and no destructor runs on what was built in them, so
        // a test that builds an element calls its destructor itself.
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // A request equal to the budget still fits. Only the bytes asked for are counted, not the
        // 4 added below, so a test can set the limit from a sizeof.
        if (bytes > budget) return nullptr;
        budget -= bytes;
        // An arena gives 4-byte aligned room: the factory aligns within what it takes.
        auto* block = static_cast<uint8_t*>(std::malloc(bytes + 4));
        // The non-zero fill shows up a field that the constructor leaves unset, which zeroed
        // memory could hide behind a plausible 0.
        std::memset(block, 0xCD, bytes + 4);
        blocks_.push_back(block);
        // malloc's own alignment is stricter than 4, so stepping 4 bytes in gives an address that
        // is usually not 8-byte aligned and makes the factory do its own aligning. The list keeps
        // the unshifted pointer, since that is the one free needs.
        return block + 4;
    }
    size_t budget = 1 << 20;

  private:
    std::vector<void*> blocks_;
};

// Vertices_ holds a grid of 3 by 2 points with w 1, then a stray 9. The keys behind
// powerDeltaToStopRecursion and deltaMultiply are left out on purpose, so that their defaults can
// be checked.
const char* kRecord =
    R"json({"name": "Record", "type": "ShaderZElementItem", "children": [   {"name": "__Hc", "type": "UINT64", "value": "0x535A454C00000001"},   {"name": "__Name", "type": "STRING", "value": "Patch"},   {"name": "Mat", "type": "Transform", "children": [     {"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},     {"name": "Pos", "type": "FLOAT", "array": true, "values": [1, 2, 3, 1]},     {"name": "Scale", "type": "FLOAT", "array": true, "values": [1, 1, 1, 0]}]},   {"name": "Flags", "type": "SINT32", "array": true, "values": [5]},   {"name": "MarchingCubeHeightRatio", "type": "FLOAT", "value": 0.1},   {"name": "MarchingCubeMaxRecursion", "type": "SINT32", "value": 3},   {"name": "Vertices_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 9]},   {"name": "Normals_", "type": "FLOAT", "array": true, "values": [0, 0, 1, 0, 0, 0, 1, 0]}]})json";

class ShaderZElementTest : public ::testing::Test {
  protected:
    // Turns JSON text into a tree, the tree into a binary image and the image into a node. The
    // image lives in the fixture so that its bytes outlast this call; the next call rewrites them,
    // so finish with one node before asking for another. The checks are EXPECT because gtest's
    // ASSERT macros need a function that returns void.
    oxXMBNode Tree(const std::string& text) {
        JsonValue json;
        std::string error;
        EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
        XmbTree tree;
        EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        return oxXMBNode::InitFromBuffer(image.data(), image.size());
    }
    TestBanks banks;
    std::vector<uint8_t> image;
};

TEST_F(ShaderZElementTest, TheFactoryBuildsAnAlignedElementInTheBanksArenaOrNoneWithoutRoom) {
    CShaderZElement* element = CreateShaderZElement(nullptr);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(element) % alignof(CShaderZElement), 0u);
    EXPECT_EQ(element->heightRatio, 0.05f) << "constructed";
    element->~CShaderZElement();
    // Half the element's size is too little whatever the factory adds for alignment, so the arena
    // must refuse and the factory must pass the null on.
    banks.budget = sizeof(CShaderZElement) / 2;
    EXPECT_EQ(CreateShaderZElement(nullptr), nullptr);
}

TEST_F(ShaderZElementTest, TheElementReadsItsKeysAndMakesOneCellPerPoint) {
    CShaderZElement* element = CreateShaderZElement(nullptr);
    ASSERT_NE(element, nullptr);
    element->Load(nullptr, Tree(kRecord));
    EXPECT_EQ(element->position.y, 2.0f);
    EXPECT_EQ(element->flags, 5u);
    EXPECT_FLOAT_EQ(element->heightRatio, 0.1f);
    EXPECT_EQ(element->maxRecursion, 3);
    EXPECT_EQ(element->powerDeltaToStopRecursion, 1.0f) << "absent: its default";
    EXPECT_EQ(element->deltaMultiply, 0.0f);
    // 25 floats: six whole points, the last float left over.
    ASSERT_EQ(element->pointCount, 6u);
    // Point 4 is floats 16 to 19, which are 1, 1, 0, 1: four floats make a point.
    EXPECT_EQ(element->Point(4).x, 1.0f);
    EXPECT_EQ(element->Point(4).y, 1.0f);
    EXPECT_EQ(element->normalCount, 2u);
    EXPECT_EQ(element->Normal(1).z, 1.0f);
    ASSERT_EQ(element->cellCount, 6u);
    // The cells come from the same arena, which promises only 4-byte alignment, so Load has to
    // align them just as the factory aligns the element.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(element->cells) % alignof(CShaderZCell), 0u);
    // The last cell is checked because it shows that construction ran to the end of the array.
    const CShaderZCell& cell = element->cells[5];
    EXPECT_EQ(cell.targetPower, 0.0f);
    EXPECT_EQ(cell.currentPower, -1.0f);
    EXPECT_EQ(cell.displayedPower, -1.0f);
    EXPECT_EQ(cell.colour[0], 100);
    EXPECT_EQ(cell.colour[3], 255);
    EXPECT_EQ(cell.lightMarker, nullptr);
    element->~CShaderZElement();
}

TEST_F(ShaderZElementTest, PointsThatAreNoFloatArrayGiveNoGridAndNoCells) {
    CShaderZElement* element = CreateShaderZElement(nullptr);
    ASSERT_NE(element, nullptr);
    std::string record = kRecord;
    const std::string floats = R"("name": "Vertices_", "type": "FLOAT")";
    // Only the type changes and the 25 values stay, so it is the type check and not an empty array
    // that gives no points.
    record.replace(record.find(floats), floats.size(), R"("name": "Vertices_", "type": "UINT32")");
    element->Load(nullptr, Tree(record));
    EXPECT_EQ(element->pointCount, 0u);
    EXPECT_EQ(element->cells, nullptr);
    // A bank without room for the cells leaves the element without them.
    banks.budget = 0;
    // This second Load reuses the element. The points arrive although the arena is empty, so they
    // take no room from it; only the cells do, and their count stays 0 to match.
    element->Load(nullptr, Tree(kRecord));
    EXPECT_EQ(element->pointCount, 6u);
    EXPECT_EQ(element->cellCount, 0u);
    element->~CShaderZElement();
}

}  // namespace
