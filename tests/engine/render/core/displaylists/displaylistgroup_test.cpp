/*
 * Exercises a group that collects geometry for a reference-counted vertex layout, and the batches
 * that obtain such a group through messages. Groups with the same layout words share one list, and
 * the list's count decides when the layout leaves g_GfxVertexDeclarations. A batch only posts its
 * request; the test answers it by filling in the request, after which the batch accepts quads and
 * publishes their entries into the group. Destroying the batch posts the release the same way.
 */
#include "engine/render/core/displaylists/displaylistgroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "support/test_support.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

using DisplayListGroupTest = restest::ResourceTest;

// A layout of count elements, each its own texture-coordinate set, four bytes apart.
oxGfxAlignedVector<uint32_t> TextureCoordinates(uint32_t count) {
    oxGfxAlignedVector<uint32_t> layout;
    for (uint32_t i = 0; i < count; ++i)
        layout.PushBack(MakeVertexElement(0, 0, 5, i, 4 * i));
    return layout;
}

// The list's count runs 1 after Init, 2 with the twin, 1 after the twin's release, 2 again with
// the holder, 1 once the group lets go, and ends when the holder is cleared.
TEST_F(DisplayListGroupTest, AddsOnlyOnceItHasADisplayListAndGivesItBack) {
    oxGfxDisplayListGroup group;
    EXPECT_TRUE(group.IsType(MemoryOrderFourCC("DLG ")));
    EXPECT_EQ(group.State(), 2u);
    int geometry = 0;
    EXPECT_EQ(group.Add(&geometry), 1u);  // before Init
    EXPECT_EQ(group.Entries().Count(), 0u);

    ASSERT_EQ(group.Init(TextureCoordinates(20)), 0u);
    oxGfxGenericDisplayList* list = group.DisplayList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->refCount.load(), 1);
    ASSERT_NE(list->blocks[0], nullptr);
    EXPECT_EQ(list->blocks[0]->count, 16u);  // a layout holds at most 16 element words
    // A second group of the same layout shares the list.
    oxGfxDisplayListGroup twin;
    // The first group passed 20 elements and kept 16. These 16 are the same words, so the layouts
    // match after the cut and no second list is made.
    ASSERT_EQ(twin.Init(TextureCoordinates(16)), 0u);
    EXPECT_EQ(twin.DisplayList(), list);
    EXPECT_EQ(list->refCount.load(), 2);
    EXPECT_EQ(twin.Release(), 0u);
    EXPECT_EQ(list->refCount.load(), 1);
    EXPECT_EQ(group.Add(nullptr), 1u);
    EXPECT_EQ(group.Add(&geometry), 0u);
    // Adding the same address again is not merged with the first: the group then counts 2 entries.
    EXPECT_EQ(group.Add(&geometry), 0u);
    EXPECT_EQ(group.Entries().Count(), 2u);
    EXPECT_EQ(group.Clear(), 0u);
    EXPECT_EQ(group.Entries().Count(), 0u);

    // A holder keeps the list alive past the group's release.
    oxGfxDisplayListHolder holder;
    AssignRefCountedPointer(holder.list, list);
    holder.words[0] = 5;
    EXPECT_EQ(group.Release(), 0u);
    EXPECT_EQ(group.DisplayList(), nullptr);
    // The list can still be read here only because of the holder's count. After the holder is
    // cleared the test looks at the declaration count instead of the pointer.
    EXPECT_EQ(list->refCount.load(), 1);
    EXPECT_EQ(group.Add(&geometry), 1u);
    ClearDisplayListHolder(holder);  // the last reference: the layout is given back
    EXPECT_EQ(holder.list, nullptr);
    EXPECT_EQ(holder.words[0], 0u);
    EXPECT_EQ(g_GfxVertexDeclarations->DisplayListCount(), 0u);
}

// Records the requests and releases the batches post.
struct MessageLog : oxGfxMessageListener {
    MessageLog() : oxGfxMessageListener(MemoryOrderFourCC("TLIS")) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        // The type must be tested before the cast. Pointers are stored, not copies, because the
        // test fills in the request itself after Process has returned.
        if (message->Type() == kGfxMsgCreateDisplayList)
            requests.push_back(static_cast<oxGfxCreateDisplayListMessage*>(message)->request);
        if (message->Type() == kGfxMsgReleaseResources) {
            auto* release = static_cast<oxGfxReleaseResourcesMessage*>(message);
            for (uint32_t i = 0; i < release->count; ++i)
                released.push_back(release->objects[i]);
        }
        return 0;
    }
    std::vector<oxGfxDisplayListRequest*> requests;
    std::vector<oxGfxResource*> released;
};

TEST_F(DisplayListGroupTest, BatchesAskForTheirDisplayListAndReleaseItThroughMessages) {
    {
        oxGfxMessageQueue queue;
        ASSERT_EQ(queue.Init(64 * 1024, 4096), 0u);
        ASSERT_EQ(RegisterLibraryMessageGenerators(queue), 0u);
        // Batches are given no queue and post through this global, so the local queue has to be in
        // place before the batch is created and until it is destroyed.
        oxGfxMessageQueue* saved = g_GfxMessageQueue;
        g_GfxMessageQueue = &queue;
        MessageLog log;
        queue.RegisterListener(kGfxMsgCreateDisplayList, &log);
        queue.RegisterListener(kGfxMsgReleaseResources, &log);

        oxGfxGenericDisplayListManager manager;
        manager.Init(4, 4096, 256);
        auto batch = std::make_unique<CGenericDisplayList>(manager, BatchLayout::D);
        ASSERT_TRUE(batch->Create());
        queue.Post(kGfxMsgEndOfFrame);
        queue.Process();
        ASSERT_EQ(log.requests.size(), 1u);
        EXPECT_EQ(batch->Begin(), 1u);  // no display list yet

        // What the render thread does for the request.
        oxGfxDisplayListRequest& request = *log.requests[0];
        auto* group = new oxGfxDisplayListGroup;
        ASSERT_EQ(group->InitFromData(request.data), 0u);
        group->AddRef();
        // The group is initialised and counted before its pointer is stored, and the pointer is
        // stored before the low state bit is set, so the bit never announces an unfinished group.
        request.displayList = group;
        *request.state |= 1;
        EXPECT_EQ(batch->DisplayList(), group);
        const oxGfxStreamDecl* stream = group->DisplayList()->blocks[0];
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream->count, batch->ElementCount());
        EXPECT_EQ(stream->words[3], batch->Element(3));

        ASSERT_EQ(batch->Begin(), 0u);
        batch->AddQuad({0, 0, 0, 1, 1, 255, 255, 255, 255});
        ASSERT_EQ(batch->Submit(), 0u);
        batch->PublishRecords();
        EXPECT_EQ(group->Entries().Count(), 1u);
        EXPECT_TRUE(batch->Records().empty());

        batch.reset();
        queue.Post(kGfxMsgEndOfFrame);
        queue.Process();
        EXPECT_EQ(log.released, std::vector<oxGfxResource*>{group});
        // The log only notes the pointers in a release message and drops no count, so the group is
        // still alive here and the test deletes it itself.
        delete group;
        g_GfxMessageQueue = saved;
    }
}

}  // namespace
