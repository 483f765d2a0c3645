// Shared test scaffolding of the object model: the pointer-node pool that lists take their nodes from,
// and a host whose clock, pause byte and log channel the test owns.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {

// Keeps every message written to it.
class RecordingSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.emplace_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

// A fresh pointer-node pool of the given capacity, and a host the test drives.
class ObjectModelTest : public ::testing::Test {
  protected:
    explicit ObjectModelTest(uint32_t nodes = 256) {
        EXPECT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(nodes, sizeof(PooledListNode));
        log.SetSink(&sink);
        BindObjectHost(&frameTime, &paused, &log);
    }
    ~ObjectModelTest() override {
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }

    float frameTime = 0.0f;
    bool paused = false;
    oxLogChannel log{"objects test", 1, 0, 0};
    RecordingSink sink;
};

// A data-tree image written from its JSON form, as the content tool writes it.
inline std::vector<uint8_t> XmbImageFromJson(const std::string& json) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// An "Item" node holding the given JSON children.
inline std::vector<uint8_t> ItemTree(const std::string& fields) {
    return XmbImageFromJson(R"({"name": "Item", "type": "Item", "children": [)" + fields + "]}");
}

// A behaviour world whose entities are looked up in a map by id and its system behaviours in a map by
// class code (none unless a test adds them); its cameras do nothing.
class MapBehaviorWorld : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        auto it = entities.find(id);
        return it == entities.end() ? nullptr : it->second;
    }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t code) override {
        auto it = behaviors.find(code);
        return it == behaviors.end() ? nullptr : it->second;
    }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }

    std::map<uint64_t, CEntity*> entities;
    std::map<uint32_t, CBehavior*> behaviors;
};

// A behaviour world whose system behaviours are looked up by their owner and class code (the NPC modules'
// tests: each NPC has modules of its own).
class OwnerBehaviorWorld : public MapBehaviorWorld {
  public:
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t code) override {
        auto it = modules.find({owner, code});
        return it == modules.end() ? nullptr : it->second;
    }
    std::map<std::pair<CEntity*, uint32_t>, CBehavior*> modules;
};

}  // namespace zorva::test
