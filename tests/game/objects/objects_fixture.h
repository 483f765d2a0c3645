// Shared test scaffolding of the object model: the pointer-node pool that lists take their nodes from,
// and a host whose clock, pause byte and log channel the test owns.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/memlib.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/pool.h"
#include "game/objects/object_host.h"
#include "game/objects/pooled_list.h"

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

}  // namespace zorva::test
