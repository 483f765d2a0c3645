/*
 * The tests take a tool's light reference through its whole life: read from a node, resolved to an
 * entity, switched to its start state, switched by hand and forgotten. The entity is found by id
 * in the behaviour world's map, and a failed lookup shows up in the log sink. Read builds the node
 * from flags and an id, and each test then makes the later calls in that order.
 */
#include "game/inventory/tools/tool_light.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/game/inventory/tools/tools_test_support.h"

namespace {

using zorva::test::FakeLight;

class ToolLightTest : public zorva::test::ToolsTest {
  protected:
    // A tool node whose "Light" block names the light id with the flags; no block when id is 0.
    CToolLight Read(uint32_t flags, uint64_t id) {
        // An unrelated field keeps the node from being empty when it has no light block.
        std::string fields = R"({"name": "Other", "type": "FLOAT", "value": 1.0})";
        if (id) {
            char hex[24];
            // The id is written as text with sixteen hex digits, so 0x4C49 becomes
            // 0x0000000000004C49.
            std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(id));
            fields += R"(, {"name": "Light", "type": "LightRef", "children": [
                {"name": "LightFlags", "type": "LightFlags", "children": [{"name": "Flags", "type": "UINT32",
                 "value": )" +
                      std::to_string(flags) + R"(}]}, {"name": "Light", "type": "UINT64", "value": ")" + hex +
                      R"("}]})";
        }
        // The bytes are kept in the fixture, so they outlast the reading.
        images.push_back(zorva::test::ItemTree(fields));
        CToolLight tool;
        tool.Read(zorva::test::Root(images.back()));
        return tool;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    FakeLight light;
};

TEST_F(ToolLightTest, TheBlockIsReadResolvedAndSwitchedToItsStartState) {
    behaviors.entities[0x4C49] = &light;
    struct Case {
        const char* what;
        uint32_t flags;
        uint64_t id;
        bool resolved;
        uint8_t afterStart;
    };
    // Only bit 0 decides the start state: 6 is binary 110, so that light stays off.
    const Case cases[] = {
        {"on at start", 1, 0x4C49, true, 1},
        {"off at start", 0, 0x4C49, true, 0},
        {"flag bits above bit 0 do not light it", 6, 0x4C49, true, 0},
        {"a light the bank lacks", 1, 0x9999, false, 0},
        {"no block", 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        // One light serves all the cases, and the Switch(true) of the case before may have left it
        // on.
        light.enabled = 0;
        sink.texts.clear();
        CToolLight tool = Read(c.flags, c.id);
        EXPECT_EQ(tool.present, c.id != 0) << c.what;
        EXPECT_EQ(tool.id, c.id) << c.what;
        EXPECT_EQ(tool.flags, c.id ? c.flags : 0u) << c.what;
        tool.Resolve(nullptr, "Lamp", "Tool");
        EXPECT_EQ(tool.Script() != nullptr, c.resolved) << c.what;
        tool.ApplyStartState();
        EXPECT_EQ(light.enabled, c.afterStart) << c.what;
        // Only a named light missing from the bank is an error.
        EXPECT_EQ(Logged("Lamp Tool: light 0000000000009999 is not in its bank"), c.id == 0x9999) << c.what;
        tool.Switch(true);
        EXPECT_EQ(light.enabled, c.resolved ? 1 : 0) << c.what;
        tool.Forget();
        EXPECT_EQ(tool.Script(), nullptr) << c.what;
    }
}

TEST_F(ToolLightTest, ClearedItHasNoLightUntilReadAgain) {
    behaviors.entities[0x4C49] = &light;
    CToolLight tool = Read(1, 0x4C49);
    // The light is still in the map, but the cleared tool has lost its id. Resolve therefore looks
    // nothing up and logs nothing, and the start state has nothing to switch.
    tool.Clear();
    tool.Resolve(nullptr, "Lighter", "Tool");
    EXPECT_EQ(tool.Script(), nullptr);
    tool.ApplyStartState();
    EXPECT_EQ(light.enabled, 0);
    EXPECT_TRUE(sink.texts.empty()) << "a cleared tool names no light to miss";
}

}  // namespace
