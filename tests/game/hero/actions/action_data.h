// Data records for the action tests: JSON written as the content tools write it, turned into an XMB image.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_banks.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {

// A record of the children given; keep the image alive while the node is read.
struct ActionRecord {
    explicit ActionRecord(const std::string& children) {
        JsonValue value;
        XmbTree tree;
        std::string error;
        EXPECT_TRUE(
            ParseJson(R"({"name": "Record", "type": "R", "children": [)" + children + "]}", &value, &error))
            << error;
        EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    }
    oxXMBNode Root() { return oxXMBNode::InitFromBuffer(image.data(), image.size()); }
    std::vector<uint8_t> image;
};

// A position choice of kind 1 (absolute) at the point, under the key.
inline std::string AbsoluteChoice(const char* key, float x, float y, float z) {
    return std::string(R"({"name": ")") + key + R"(", "type": "PositionChoice", "children": [
          {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
          {"name": "then", "type": "PositionAbsolute", "children": [
            {"name": "FromRM", "type": "RotPos", "children": [
              {"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},
              {"name": "Pos", "type": "FLOAT", "array": true, "values": [)" +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ", 1]}]}]}]}";
}

// A position reference (its choice under "Position") at the point, under the key.
inline std::string AbsolutePosition(const char* key, float x, float y, float z) {
    return std::string(R"({"name": ")") + key + R"(", "type": "PositionRef", "children": [)" +
           AbsoluteChoice("Position", x, y, z) + "]}";
}

// Arena memory from the heap; a full arena when asked.
class HeapArena : public CObjectBanks {
  public:
    HeapArena() { SetObjectBanks(this); }
    ~HeapArena() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (full) return nullptr;
        blocks.push_back(std::calloc(1, bytes ? bytes : 1));
        return blocks.back();
    }
    bool full = false;
    std::vector<void*> blocks;
};

}  // namespace zorva::test
