// A life system read from a data tree made in the test: zones at fixed world points along x, and the
// frame time, chapter and bank memory the life system reads around it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/world/chapters/chapter.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace life_test {

// Gives the code under test its bank memory from the heap. Each block is recorded in blocks and
// freed only when the arena is destroyed, so a receiver must neither free its block nor use it
// after that. The constructor registers the arena as the object banks, so it has to exist before
// anything is read.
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
        // A request for zero bytes is raised to one, so it too gets a block of its own, and calloc
        // hands out zeroed memory.
        blocks.push_back(std::calloc(1, bytes ? bytes : 1));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// A zone: its id, where it sits (x, 0, 0), its "MaxType" and its neighbours; without a place its
// reference location is left empty.
struct ZoneSpec {
    int id;
    float x;
    int maxType = 4;
    std::vector<int> neighbours = {};
    bool placed = true;
};

inline std::string Ints(const char* name, const char* type, const std::vector<int>& values) {
    std::string out =
        std::string(R"({"name": ")") + name + R"(", "type": ")" + type + R"(", "array": true, "values": [)";
    // The separator goes before every value but the first: {1, 2} gives "1, 2", and an empty
    // vector leaves "values": [].
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]}";
}

inline std::string Float(const char* name, float value) {
    char text[160];
    // %g writes at most six significant digits, which is enough for short values such as 0.05. The
    // text is cut at 159 characters, so names have to stay short.
    std::snprintf(text, sizeof text, R"({"name": "%s", "type": "FLOAT", "value": %g})", name, value);
    return text;
}

inline std::string Int(const char* name, int value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}

// Builds one element of the "Injuries" array. An unplaced zone still carries its position in the
// data; only the Type under "if" changes, from 1 to 0.
inline std::string Zone(const ZoneSpec& zone) {
    char pos[96];
    std::snprintf(pos, sizeof pos, "%g, 0, 0, 1.0", zone.x);
    const std::string position =
        R"({"name": "Position", "type": "PositionChoice", "children": [{"name": "if", "type": "PositionKind",)"
        R"( "children": [{"name": "Type", "type": "SINT32", "value": )" +
        std::to_string(zone.placed ? 1 : 0) +
        R"(}]}, {"name": "then", "type": "PositionAbsolute", "children": [{"name": "FromRM", "type": "RotPos",)"
        R"( "children": [{"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},)"
        R"( {"name": "Pos", "type": "FLOAT", "array": true, "values": [)" +
        pos + "]}]}]}]}";
    return R"({"children": [)" + Int("ZoneId", zone.id) +
           R"(, {"name": "LocalizationData", "type": "ZoneLocalization", "children": [)"
           R"({"name": "ReferenceLocation", "type": "PositionRef", "children": [)" +
           position + "]}, " + Ints("NeighbourZones", "UINT32", zone.neighbours) + "]}, " +
           Int("MaxType", zone.maxType) + "]}";
}

// The default damage table of the demo: [0, 20) minor, [20, 60) serious, [60, 100) open.
inline std::string DefaultDamageTable() {
    // Each range starts where the one before it ends, so there is no gap between 0 and 100.
    auto range = [](float lo, float hi, int type) {
        return R"({"children": [)" + Float("Min", lo) + ", " + Float("Max", hi) + ", " + Int("Type", type) +
               "]}";
    };
    return R"({"name": "DamageTable", "type": "DamageTable", "children": [)"
           R"({"name": "DefaultEntry", "type": "DamageTableEntry", "children": [)" +
           Int("DamageType", 0) + ", " + Int("DefaultInjuryType", 1) +
           R"(, {"name": "DamageRanges", "type": "DamageRange", "array": true, "values": [)" +
           range(0, 20, 1) + ", " + range(20, 60, 3) + ", " + range(60, 100, 4) +
           R"(]}]}, {"name": "DamageOverloadTable", "type": "DamageTableEntry", "array": true, "values": [)"
           R"({"children": [)" +
           Int("DamageType", 7) + ", " + Int("DefaultInjuryType", 2) +
           R"(, {"name": "DamageRanges", "type": "DamageRange", "array": true, "values": []}]}]}]})";
}

// Wraps the comma-separated keys in a "LifeSystem" node and turns the JSON text into a tree and
// then into image bytes. The checks are EXPECT because ASSERT needs a function returning void;
// after a failure the remaining steps still run.
inline std::vector<uint8_t> Image(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(R"({"name": "LifeSystem", "type": "LifeSystem", "children": [)" + children + "]}",
                          &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

inline std::string Zones(const std::vector<ZoneSpec>& zones) {
    std::string out = R"({"name": "Injuries", "type": "BodyZone", "array": true, "values": [)";
    for (size_t i = 0; i < zones.size(); ++i)
        out += (i ? ", " : "") + Zone(zones[i]);
    return out + "]}";
}

// A chapter world whose current chapter the test sets.
class TestChapterWorld final : public CChapterWorld {
  public:
    // Registered for the object's lifetime with no current chapter; a test points chapter at one
    // it owns itself.
    TestChapterWorld() { SetChapterWorld(this); }
    ~TestChapterWorld() override { SetChapterWorld(nullptr); }
    CChapter* CurrentChapter() override { return chapter; }
    CChapter* chapter = nullptr;
};

// The life system read and initialised from the zones and further keys, at a frame time of dt.
class LifeFixture : public ::testing::Test {
  protected:
    // The host receives the addresses of dt and paused, so TearDown has to unbind them before the
    // fixture goes away.
    void SetUp() override { BindObjectHost(&dt, &paused, nullptr); }
    void TearDown() override {
        // A test that never called Make has nothing to end. TearDown runs before the members are
        // destroyed, so the arena and the chapter world are still registered during Term and
        // Release.
        if (life) {
            life->Term();
            life->Release();
        }
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    CHeroLifeSystem& Make(const std::vector<ZoneSpec>& zones, const std::string& extra = "") {
        // The bytes are kept in a member because the node is opened on this buffer. The extra keys
        // come without a leading comma, which is added here only when there are any.
        image = Image(Zones(zones) + ", " + DefaultDamageTable() + (extra.empty() ? "" : ", " + extra));
        life = std::make_unique<CHeroLifeSystem>();
        life->Read(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        life->Init(nullptr);
        life->Reset();
        return *life;
    }
    // Frames of dt until the seconds have passed.
    void Run(float seconds) {
        // The tolerance keeps rounding in the summed t from adding a frame: at dt 0.05, Run(0.1)
        // updates at t = 0 and 0.05 and stops at 0.1. A part frame counts as a whole one, so
        // Run(0.12) updates three times. dt must be above zero, or the loop never ends.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            life->Update();
    }

    // Members are destroyed in reverse order, so the arena, declared first, frees its blocks only
    // after life and image are gone.
    HeapArena arena;
    TestChapterWorld chapters;
    float dt = 0.05f;
    bool paused = false;
    std::vector<uint8_t> image;
    std::unique_ptr<CHeroLifeSystem> life;
};

}  // namespace life_test
