// The render library's singletons with a recording device for the resources, a log file, a capture of
// the log channel and a count of the "ECRM" replies posted; a test resource type whose operations can
// be scripted; bank records written with the content tool's data-tree writer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/records/idmanager.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"
#include "tools/content/data/xmb_tree.h"

namespace restest {

inline oxGfxHashcode Name(const char* text) {
    return oxGfxHashcode::FromString(text);
}

// A resource whose load, deferred load, unload and copy answer what the test sets.
struct TestResource : oxGfxResource {
    static constexpr uint32_t kType = MemoryOrderFourCC("TRES");
    // Answers given to resources created from now on.
    static inline uint32_t nextLoadResult = kGfxOk;
    static inline uint32_t nextCopyResult = kGfxOk;
    static inline bool nextQueuesLink = false;
    static inline int destroyed = 0;
    static inline std::vector<const TestResource*>* deferredOrder = nullptr;

    TestResource() : oxGfxResource(kType) {}
    ~TestResource() override { ++destroyed; }

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager&) override {
        ++unloads;
        return unloadResult;
    }
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override {
        ++loads;
        if (nextQueuesLink) manager.AddLinkRequest(this, node);
        return nextLoadResult;
    }
    uint32_t LoadDeferred(const oxXMBNode& node, oxGfxResourceManager&) override {
        ++deferredLoads;
        deferredNodeName = node.GetName();
        if (deferredOrder) deferredOrder->push_back(this);
        if (deferredMilliseconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(deferredMilliseconds));
        return deferredResult;
    }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
    uint32_t InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                              oxGfxResourceManager& manager) override {
        if (params) params->buffer = oxGfxAllocator::Alloc(32);  // a copy step that leaves a heap block
        return nextCopyResult ? nextCopyResult : oxGfxResource::InitFromTemplate(source, params, manager);
    }

    int loads = 0;
    int unloads = 0;
    int deferredLoads = 0;
    uint32_t unloadResult = kGfxOk;
    uint32_t deferredResult = kGfxOk;
    int deferredMilliseconds = 0;
    std::string deferredNodeName;
};

// Counts the creation failures the manager announces as replies to the main thread, and the ones that
// would wrongly reach the render thread's listeners.
struct FailureListener : oxGfxMessageListener {
    FailureListener() : oxGfxMessageListener(MemoryOrderFourCC("TLIS")) {}
    uint32_t HandleMessage(oxGfxMessage*) override {
        ++delivered;
        return 0;
    }
    int count = 0;
    int delivered = 0;
};

class ResourceTest : public testing::Test {
  protected:
    ResourceTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        EXPECT_EQ(g_GfxMessageQueue->Init(64 * 1024, 4096), 0u);
        RegisterLibraryMessageGenerators(*g_GfxMessageQueue);
        g_GfxMessageQueue->RegisterListener(kGfxMsgCreationFailed, &failures);
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &device), compat::gfx::kOk);
        oxGfxSetResourceDevice(device);
        manager = g_GfxResourceManager;
        manager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        // A game type: its owner sizes the pool before registering it.
        auto* generator = new oxGfxResourceGenerator<TestResource>("TestResource");
        generator->SetPoolSize(oxGfxResourceManager::kDefaultPoolSize);
        EXPECT_EQ(manager->RegisterGenerator(TestResource::kType, generator), 0u);
        TestResource::nextLoadResult = kGfxOk;
        TestResource::nextCopyResult = kGfxOk;
        TestResource::nextQueuesLink = false;
        TestResource::destroyed = 0;
        TestResource::deferredOrder = nullptr;
    }
    ~ResourceTest() override {
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "a resource kept a device object";
        }
    }

    // The "ECRM" replies posted so far: the main thread's drain of the replies is done here. None of
    // them ever reaches the render thread's queue.
    int CreationFailures() {
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
        while (oxGfxMessage* reply = g_GfxMessageQueue->PopReply()) {
            if (reply->Type() == kGfxMsgCreationFailed) ++failures.count;
            g_GfxMessageQueue->FreeReply(reply);
        }
        EXPECT_EQ(failures.delivered, 0) << "a creation failure went to the render thread";
        return failures.count;
    }
    std::string Log() { return zorva::test::ReadFile(logPath); }
    bool ChannelHas(const std::string& text) const {
        for (const std::string& line : channel.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TestResource* Create(const char* name, oxGfxHashcode context = kGfxDefaultContext) {
        return static_cast<TestResource*>(
            manager->CreateNamedResource(Name(name), context, TestResource::kType));
    }

    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    ChannelCapture channel;
    FailureListener failures;
    compat::gfx::IDevice* device = nullptr;
    oxGfxResourceManager* manager = nullptr;
};

// A bank record {FourCC, Name} as a data-tree image; `withName` false leaves "Name" out.
inline std::vector<uint8_t> RecordImage(uint32_t fourcc, oxGfxHashcode name, bool withName = true) {
    XmbTree root = XmbTree::Object("Record", "Record");
    XmbTree code;
    code.name = "FourCC";
    code.type = kXmbUInt32;
    code.bits = fourcc;
    root.Add(code);
    if (withName) root.Add(XmbTree::UInt64("Name", name.value));
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteXmbImage(root, false, &image, &error)) << error;
    return image;
}

inline oxXMBNode RootOf(std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(image.data(), image.size());
}

}  // namespace restest
