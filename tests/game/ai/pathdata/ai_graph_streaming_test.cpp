// The game's AI world streams its graphs' tiles: a queued tile load is carried out by the world's step,
// not before; a release of a queued tile completes it first, or drops it when its raw data is gone; a key
// the graph cannot stream is refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/nav/graph_fixture.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/registry/ai_classes.h"

namespace {

using namespace graph_fixture;

struct Lines : oxLogSink {
    std::vector<std::string> lines;
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
};

struct Changes {
    std::vector<std::pair<int32_t, uint32_t>> seen;  // change, key
};

struct GraphStreaming : ::testing::Test {
    oxLogChannel channel{"streaming test", 1, 0, 0};
    Lines log;
    GraphFile file;
    Kaim::CWorldDefinition root;  // the world reads its parameters from it while it lives
    Kaim::CWorld world;
    Kaim::CHierarchicalGraphManager* graphs = nullptr;
    Kaim::CHierarchicalGraph* human = nullptr;
    Changes changes;

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        graphs =
            static_cast<Kaim::CHierarchicalGraphManager*>(world.FindService("CHierarchicalGraphManager"));
        ASSERT_NE(graphs, nullptr);
        human = graphs->FindGraph("EPDFHUMAN");
        ASSERT_NE(human, nullptr);
        channel.SetSink(&log);
        Kaim::SetLogChannel(&channel);
        ASSERT_TRUE(human->LoadHpd(file.path.c_str()));
        human->SetChangeCallback(
            [](const Kaim::CHierarchicalGraph&, int32_t change, uint32_t key, void* user) {
                static_cast<Changes*>(user)->seen.push_back({change, key});
            },
            &changes);
    }
    void TearDown() override {
        if (human) human->SetChangeCallback(nullptr, nullptr);
        Kaim::SetLogChannel(nullptr);
    }
    int Told(const std::string& text) const {
        int n = 0;
        for (const std::string& line : log.lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    int Errors() const { return Told("refused"); }
};

TEST_F(GraphStreaming, AQueuedTileIsTakenByTheWorldsStepAndNotBefore) {
    ASSERT_TRUE(human->QueueRawDataLoad(1));
    ASSERT_TRUE(human->QueueRawDataLoad(2));
    EXPECT_TRUE(human->QueueRawDataLoad(2));  // once
    EXPECT_EQ(human->QueuedLoadCount(), 2);
    // Queued only: the graph knows none of the tiles' nodes yet, but their blocks must stay.
    EXPECT_EQ(human->LoadedKeyCount(), 0);
    EXPECT_EQ(human->FindNode(A), nullptr);
    EXPECT_EQ(human->NodeUnder(Kaim::CMeshVec{0.0f, 0.0f, 0.0f}), nullptr);
    EXPECT_TRUE(human->ReferencesKey(1));
    EXPECT_TRUE(changes.seen.empty());

    world.Step(1.0f / 30.0f);
    EXPECT_EQ(human->QueuedLoadCount(), 0);
    EXPECT_EQ(human->LoadedKeyCount(), 2);
    ASSERT_NE(human->FindNode(E), nullptr);
    EXPECT_EQ(human->FindNode(E)->x, 20.0f);
    EXPECT_EQ(human->NodeUnder(Kaim::CMeshVec{0.0f, 0.0f, 0.0f}), human->FindNode(A));
    ASSERT_EQ(changes.seen.size(), 2u);
    EXPECT_EQ(changes.seen[0], (std::pair<int32_t, uint32_t>{Kaim::CHierarchicalGraph::kKeyAdded, 1u}));
    EXPECT_EQ(changes.seen[1], (std::pair<int32_t, uint32_t>{Kaim::CHierarchicalGraph::kKeyAdded, 2u}));
    // A loaded key queued again is left as it is.
    EXPECT_TRUE(human->QueueRawDataLoad(1));
    EXPECT_EQ(human->QueuedLoadCount(), 0);
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(changes.seen.size(), 2u);
    EXPECT_EQ(Errors(), 0);
}

TEST_F(GraphStreaming, AReleaseOfAQueuedTileCompletesItOrDropsItWhenItsRawDataIsGone) {
    // Completed: the key goes through one whole load and release, and the step after brings nothing back.
    ASSERT_TRUE(human->QueueRawDataLoad(2));
    human->ReleaseRawData(2);
    ASSERT_EQ(changes.seen.size(), 2u);
    EXPECT_EQ(changes.seen[0].first, Kaim::CHierarchicalGraph::kKeyAdded);
    EXPECT_EQ(changes.seen[1].first, Kaim::CHierarchicalGraph::kKeyRemoved);
    EXPECT_EQ(human->QueuedLoadCount(), 0);
    EXPECT_FALSE(human->ReferencesKey(2));
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(human->LoadedKeyCount(), 0);
    EXPECT_EQ(changes.seen.size(), 2u);

    // Dropped: the host no longer has the block (its bank went first); nothing is added or removed, and
    // nothing is refused later either.
    changes.seen.clear();
    ASSERT_TRUE(human->QueueRawDataLoad(1));
    Items().erase(1);
    human->ReleaseRawData(1);
    EXPECT_TRUE(changes.seen.empty());
    EXPECT_EQ(human->QueuedLoadCount(), 0);
    EXPECT_FALSE(human->ReferencesKey(1));
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(human->LoadedKeyCount(), 0);
    EXPECT_EQ(Errors(), 0);

    // A queued tile whose raw data is gone by the step is refused there, with its reason, and not taken.
    ASSERT_TRUE(human->QueueRawDataLoad(1));
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(Told("AI path data EPDFHUMAN key 1: refused (its raw data does not match its entry)"), 1);
    EXPECT_EQ(human->LoadedKeyCount(), 0);
    EXPECT_EQ(human->QueuedLoadCount(), 0);
}

TEST_F(GraphStreaming, AKeyTheGraphCannotStreamIsRefusedWithItsReason) {
    Kaim::CHierarchicalGraph* rats = graphs->FindGraph("EPDFRATZ");  // never loaded
    ASSERT_NE(rats, nullptr);
    struct Case {
        Kaim::CHierarchicalGraph* graph;
        uint32_t key;
        const char* told;
    } cases[] = {
        {human, 9, "AI path data EPDFHUMAN key 9: refused (the graph has no such tile)"},
        {human, 0, "AI path data EPDFHUMAN key 0: refused (the skeleton comes with the file)"},
        {human, 0xFFFFFFFFu, "AI path data EPDFHUMAN key 4294967295: refused (the graph has no such tile)"},
        {rats, 1, "AI path data EPDFRATZ key 1: refused (the graph is not loaded)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        log.lines.clear();
        EXPECT_FALSE(c.graph->QueueRawDataLoad(c.key));
        EXPECT_EQ(Told(c.told), 1) << (log.lines.empty() ? "(nothing told)" : log.lines.front());
        EXPECT_EQ(c.graph->QueuedLoadCount(), 0);
        EXPECT_FALSE(c.graph->ReferencesKey(c.key));
    }
    world.Step(1.0f / 30.0f);
    EXPECT_EQ(human->LoadedKeyCount(), 0);
    EXPECT_TRUE(changes.seen.empty());
}

}  // namespace
