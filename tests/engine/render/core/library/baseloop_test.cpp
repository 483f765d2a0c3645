/*
 * Drives the render library's base loop through messages, video set-up, window events and device
 * creation, and then through complete starts with oxGfxInit. A recording graphics system and a
 * fake resource manager stand in for the real ones, so the tests compare recorded calls, result
 * codes and the text of the render log. The fixture prepares the library and its global pointers
 * and shuts it down again. Tests of single steps first call StartQueueAndAdapters, which does the
 * main-thread part of the start, and then call the loop on their own thread. Call messages and
 * window callbacks report through file-level globals, which have to be reset before they are read.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/sdlvideo.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"

namespace {

using namespace compat::gfx;

struct LoopResource : oxGfxCoreResource {
    explicit LoopResource(uint32_t type) : oxGfxCoreResource(type) {}
    uint32_t InitFromData(const void* data) override {
        // Only the pointer is kept, so a test can check that the very same data was passed
        // through.
        initData = data;
        return 0;
    }
    const void* initData = nullptr;
};

// A resource manager that records what it is asked.
struct FakeResources : oxGfxResourceServices {
    // A fixed value, so that a context made by hashing a name can be recognised in the recorded
    // calls.
    uint64_t NameHash(const char*) override { return 0xDEFA; }
    oxGfxResource* GetOrLoadResource(const oxXMBNode*, uint64_t context) override {
        calls.push_back("GetOrLoad " + std::to_string(context));
        return Make(MemoryOrderFourCC("TEXT"));
    }
    oxGfxResource* CreateNamedResource(uint32_t type, uint64_t name, uint64_t context) override {
        calls.push_back("CreateNamed");
        // These checks run at each creation through the fake: both the name and the context must
        // be the null hash.
        EXPECT_EQ(name, kGfxNullNameHash);
        EXPECT_EQ(context, kGfxNullNameHash);
        return failCreation ? nullptr : Make(type);
    }
    void RegisterResource(oxGfxResource*) override { calls.push_back("Register"); }
    uint32_t ReloadResource(oxGfxResource*, const oxXMBNode*) override {
        calls.push_back("Reload");
        // The result is scripted by the test; a value other than 0 plays a failed load.
        return reloadResult;
    }
    void ReleaseResource(oxGfxResource*) override { calls.push_back("Release"); }
    // The text includes how many call messages had run by then, which turns an order of events
    // into a string to compare. callsRun must be set before this is reached; the fixture does so.
    void TerminateAll() override { calls.push_back("TerminateAll after " + std::to_string(*callsRun)); }

    // The fake owns what it makes. Holding each object through a unique_ptr keeps its address
    // valid when the vector grows, and since ReleaseResource only records the call, a test can
    // still inspect the object afterwards.
    LoopResource* Make(uint32_t type) {
        made.push_back(std::make_unique<LoopResource>(type));
        return made.back().get();
    }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<LoopResource>> made;
    uint32_t reloadResult = 0;
    bool failCreation = false;
    const int* callsRun = nullptr;
};

// Lives outside the fixture because CountCall is passed as a plain function and has no object to
// count in. The fixture sets it back to 0 for each test.
int g_callsRun = 0;
void CountCall() {
    ++g_callsRun;
}

// One adapter with the recording system's usual modes on a 1920 x 1080 monitor.
ISystem* ScriptedSystem() {
    // The reference from CreateRecordingSystem passes to lib->direct3D, and the library's Term
    // gives it up.
    ISystem* system = nullptr;
    EXPECT_EQ(CreateRecordingSystem(&system), kOk);
    AsRecording(system)->SetAdapters({DefaultRecordingAdapter()});
    return system;
}

// The library with its message queue, a scripted graphics system and a resource manager of the test's; the
// render log goes to a file the test can read.
class BaseLoopTest : public testing::Test {
  protected:
    BaseLoopTest() {
        // Comes first: the settings, the library object and the base loop fetched below are used
        // as soon as this has succeeded.
        EXPECT_EQ(oxGfxPreInit(), 0u);
        config = GetGfxConfig();
        config->logFileName = logPath.c_str();
        config->mainRingBytes = 64 * 1024;
        config->recordDeviceCalls = 1;
        lib = g_GfxGenericLib;
        // Set before any start, so that the adapters and devices come from the scripted system.
        lib->direct3D = ScriptedSystem();
        loop = config->baseLoop;
        g_callsRun = 0;
        resources.callsRun = &g_callsRun;
        g_GfxResourceServices = &resources;
    }
    ~BaseLoopTest() override {
        // Shut-down can still call the resource services, as Free does with TerminateAll, so the
        // global pointer is cleared only afterwards. The fake is a member and outlives this body.
        oxGfxTerm();
        g_GfxResourceServices = nullptr;
    }

    // What Init does on the main thread before the render thread runs, without the render thread.
    void StartQueueAndAdapters() {
        // The log is opened first, so that errors from the later steps can be found by RenderLog.
        ASSERT_EQ(g_GfxLog->Open(logPath.c_str()), 0u);
        lib->baseLoop = loop;
        // Message types are registered before a test posts to the queue or expects a reply from
        // it.
        ASSERT_EQ(lib->RegisterMessageTypes(), 0u);
        lib->adapters.Build(*lib->direct3D, loop->aspectRatio);
        ASSERT_TRUE(lib->StartVideo());
    }
    std::string RenderLog() const { return zorva::test::ReadFile(logPath); }

    // Must stay above logPath, whose initialiser uses it: members are initialised in order of
    // declaration.
    zorva::test::TempDir dir;
    std::string logPath = dir / "zuDidozuvo.log";
    ChannelCapture capture;
    FakeResources resources;
    oxGfxInitParams* config = nullptr;
    oxGfxGenericLib* lib = nullptr;
    oxGfxBaseLoop* loop = nullptr;
};

// ---- Messages ------------------------------------------------------------------------------------------

TEST_F(BaseLoopTest, LoadingResourcesRegistersAndLoadsEachEntry) {
    StartQueueAndAdapters();
    LoopResource resource(MemoryOrderFourCC("TEXT"));
    oxGfxLoadResourceMessage load;
    load.resource = &resource;
    load.registerResource = 1;
    // With a count of 0 the resource pointer is ignored, and the message still succeeds.
    EXPECT_EQ(loop->HandleMessage(&load), 0u);  // count 0
    EXPECT_TRUE(resources.calls.empty());

    load.count = 1;
    EXPECT_EQ(loop->HandleMessage(&load), 0u);
    // Registration comes before the load, and both are done for the single entry.
    EXPECT_EQ(resources.calls, (std::vector<std::string>{"Register", "Reload"}));
    resources.reloadResult = 1;
    load.registerResource = 0;
    // With registerResource at 0 only "Reload" is added, which makes three calls in total. The
    // scripted failure becomes the message's own result and a line in the log.
    EXPECT_EQ(loop->HandleMessage(&load), 1u);
    EXPECT_NE(RenderLog().find("ERROR : error while loading a resource\r\n"), std::string::npos);
    EXPECT_EQ(resources.calls.size(), 3u);
}

TEST_F(BaseLoopTest, ADisplayListRequestGetsAReadyDisplayListAndAReply) {
    StartQueueAndAdapters();
    const int data = 7;
    // Starts with another bit set, to show that completion only adds bit 0: 0x10 becomes 0x11.
    uint32_t requestState = 0x10;
    oxGfxDisplayListRequest request{&data, &requestState, nullptr};
    oxGfxCreateDisplayListMessage create;
    create.request = &request;
    ASSERT_EQ(loop->HandleMessage(&create), 0u);

    ASSERT_EQ(resources.made.size(), 1u);
    LoopResource& list = *resources.made[0];
    EXPECT_EQ(list.Type(), MemoryOrderFourCC("DLG "));
    // The request's data pointer reaches InitFromData unchanged.
    EXPECT_EQ(list.initData, &data);
    EXPECT_EQ(list.State(), 3u);
    EXPECT_EQ(list.RefCount(), 1);
    EXPECT_EQ(request.displayList, &list);
    EXPECT_EQ(requestState, 0x11u);
    oxGfxMessage* reply = g_GfxMessageQueue->PopReply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Type(), kGfxMsgDisplayListReply);
    EXPECT_EQ(static_cast<oxGfxDisplayListReplyMessage*>(reply)->request, &request);
    // A popped reply belongs to the reader until it is handed back to the queue.
    g_GfxMessageQueue->FreeReply(reply);

    // Neither a missing request nor a failed creation posts a reply; the caller learns of it only
    // from the result 1. The empty reply queue at the end confirms this for both.
    create.request = nullptr;
    EXPECT_EQ(loop->HandleMessage(&create), 1u);
    resources.failCreation = true;
    create.request = &request;
    EXPECT_EQ(loop->HandleMessage(&create), 1u);
    EXPECT_EQ(g_GfxMessageQueue->PopReply(), nullptr);
}

TEST_F(BaseLoopTest, AResourceFromANodeComesBackInTheDefaultContext) {
    StartQueueAndAdapters();
    oxGfxCreateResourcesMessage create;
    create.count = 1;
    EXPECT_EQ(loop->HandleMessage(&create), 0u);
    // The context is the hash that NameHash returned, 0xDEFA, written in decimal as 57082.
    EXPECT_EQ(resources.calls, std::vector<std::string>{"GetOrLoad " + std::to_string(0xDEFA)});
    auto* reply = static_cast<oxGfxResourcesReplyMessage*>(g_GfxMessageQueue->PopReply());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Type(), kGfxMsgResourcesReply);
    // Has to hold before objects[0] is read.
    ASSERT_EQ(reply->count, 1u);
    EXPECT_EQ(reply->objects[0], resources.made[0].get());
    g_GfxMessageQueue->FreeReply(reply);
}

// Counts its calls and returns a scripted result, so a test can see both that it was reached and
// how its failure is passed on.
struct Restorable : oxGfxRestorable {
    explicit Restorable(uint32_t r) : result(r) {}
    uint32_t Restore() override {
        ++restored;
        return result;
    }
    uint32_t result;
    int restored = 0;
};

// Keeps both kinds of call in one list, because their order matters: the value is set before the
// update.
struct ValueTarget : oxGfxValueTarget {
    void SetValue(uint32_t v) override { steps.push_back("value " + std::to_string(v)); }
    void Update() override { steps.push_back("update"); }
    std::vector<std::string> steps;
};

TEST_F(BaseLoopTest, HousekeepingMessages) {
    Restorable fine(0), failing(5);
    oxGfxRestoreObjectsMessage restore;
    restore.objects[0] = &fine;
    restore.objects[1] = &failing;
    restore.count = 2;
    // Both objects are restored, and the failing one's 5 is reported as plain 1.
    EXPECT_EQ(loop->HandleMessage(&restore), 1u);
    EXPECT_EQ(fine.restored + failing.restored, 2);

    oxGfxReleaseResourcesMessage release;
    LoopResource a(1), b(2);
    release.objects[0] = &a;
    release.objects[1] = &b;
    release.count = 2;
    EXPECT_EQ(loop->HandleMessage(&release), 0u);
    EXPECT_EQ(resources.calls, (std::vector<std::string>{"Release", "Release"}));

    ValueTarget target;
    oxGfxSetDisplayListValueMessage set;
    set.object = &target;
    set.value = 9;
    // Both pointers are needed. This attempt leaves no steps behind, as the list checked below
    // holds only those of the second one.
    EXPECT_EQ(loop->HandleMessage(&set), 1u);  // without its second pointer
    set.second = &target;
    EXPECT_EQ(loop->HandleMessage(&set), 0u);
    EXPECT_EQ(target.steps, (std::vector<std::string>{"value 9", "update"}));

    oxGfxScreenShotMessage shot;
    std::strcpy(shot.folder, "Shots");
    std::memset(shot.name, 'n', sizeof shot.name);  // no terminator: cut to the loop's text
    shot.mode = 1;
    shot.hiresIncreaseSize = 4;
    shot.hiresPixSamplingWidth = 0.5f;
    EXPECT_EQ(loop->HandleMessage(&shot), 0u);
    EXPECT_EQ(loop->screenshotRequested, 1);
    EXPECT_EQ(std::string(loop->screenshotFolder), "Shots");
    // 63 characters remain of the unterminated name, so the copy is bounded and ends in a
    // terminator of its own.
    EXPECT_EQ(std::string(loop->screenshotName), std::string(63, 'n'));
    EXPECT_EQ(loop->screenshotRequest[0], 1u);
    EXPECT_EQ(loop->screenshotRequest[1], 640u);
    EXPECT_EQ(loop->screenshotRequest[3], 4u);
    // The request array holds integers, so the float is stored by its bits: 0.5f appears as
    // 0x3F000000, not as 0.
    EXPECT_EQ(loop->screenshotRequest[5], std::bit_cast<uint32_t>(0.5f));

    oxGfxCallMessage call;
    // A call message without a function succeeds and does nothing, whereas a null message, tried
    // last, is a failure.
    EXPECT_EQ(loop->HandleMessage(&call), 0u);  // without a function
    call.function = &CountCall;
    EXPECT_EQ(loop->HandleMessage(&call), 0u);
    EXPECT_EQ(g_callsRun, 1);
    EXPECT_EQ(loop->HandleMessage(nullptr), 1u);
}

TEST_F(BaseLoopTest, TheShaderCacheLoadsAfterTheLastNamedDefinition) {
    struct Cache : oxGfxShaderCacheServices {
        void Load(const char* folder, uint16_t parameter) override {
            loads.push_back(std::string(folder) + " " + std::to_string(parameter));
        }
        std::vector<std::string> loads;
    } cache;
    // The global points at a local object, so it is cleared again before the test returns.
    g_GfxShaderCacheServices = &cache;
    oxGfxShaderLoadMessage load;
    load.lastMessage = 1;
    // Being the last message is not enough: without a named definition nothing is loaded.
    loop->HandleMessage(&load);  // no definition named
    std::strcpy(load.names[0], "ShaderDefinition.sdc");
    load.lastMessage = 0;
    load.firstMessage = 1;
    loop->HandleMessage(&load);
    load.lastMessage = 1;
    load.firstMessage = 0;
    loop->HandleMessage(&load);
    g_GfxShaderCacheServices = nullptr;
    // One entry for three messages: the named definition in the first message waits until the one
    // marked last arrives.
    EXPECT_EQ(cache.loads, std::vector<std::string>{". 16"});
}

TEST_F(BaseLoopTest, FreeRunsEveryQueuedFrameBeforeTheServicesAndTheDevice) {
    StartQueueAndAdapters();
    // Picks the adapter, mode and depth format that CreateDevice takes on the next line.
    ASSERT_EQ(loop->InitVideo(), 0u);
    ASSERT_EQ(lib->CreateDevice(*loop->chosenAdapter, loop->chosenMode, loop->depthFormat, {}), 0u);
    oxGfxMessageQueue& queue = *g_GfxMessageQueue;
    // Three frames of one call each are left unread in the queue, so that Free has something to
    // run.
    for (int frame = 0; frame < 3; ++frame) {
        auto* call = static_cast<oxGfxCallMessage*>(queue.Post(kGfxMsgCall));
        ASSERT_NE(call, nullptr);
        call->function = &CountCall;
        ASSERT_NE(queue.Post(kGfxMsgEndOfFrame), nullptr);
    }
    EXPECT_EQ(loop->Free(), 0u);
    // "after 3" shows that all three queued calls ran before the resource services were ended.
    EXPECT_EQ(resources.calls, std::vector<std::string>{"TerminateAll after 3"});
    EXPECT_EQ(queue.EndOfFrameCount(), 0u);
    EXPECT_EQ(lib->deviceWrapper, nullptr);
}

// ---- Video set-up, window and device ---------------------------------------------------------------------

TEST_F(BaseLoopTest, VideoSetUpFailures) {
    StartQueueAndAdapters();
    // The scripted system has a single adapter, number 0, so 5 cannot be found.
    loop->adapter = 5;
    EXPECT_EQ(loop->InitVideo(), 1u);
    EXPECT_NE(RenderLog().find(
                  "ERROR : oxGfxFramework::InitVideo() - Failed to retrieve requested adapter [5]\r\n"),
              std::string::npos);
    EXPECT_EQ(lib->errorCode, 5);  // left as it was

    loop->adapter = 0;
    loop->fullScreen = 1;
    // No full-screen mode of the adapter fits a width of 1000, so the set-up fails and no adapter
    // stays chosen.
    loop->width = 1000;
    EXPECT_EQ(loop->InitVideo(), 1u);
    EXPECT_EQ(lib->errorCode, 3);
    EXPECT_EQ(loop->chosenAdapter, nullptr);

    // In a window the size need not match a display mode: the same width is accepted, and the
    // height keeps its 480.
    loop->fullScreen = 0;
    ASSERT_EQ(loop->InitVideo(), 0u);
    EXPECT_EQ(loop->chosenAdapter->GetMode(loop->chosenMode)->backBufferWidth, 1000u);
    EXPECT_EQ(loop->viewport.width, 1000u);
    EXPECT_EQ(loop->viewport.height, 480u);
}

TEST_F(BaseLoopTest, AWindowThatCannotBeOpenedIsAFailure) {
    StartQueueAndAdapters();
    ASSERT_EQ(loop->InitVideo(), 0u);
    // With video stopped, SDL cannot create a window, which forces the failure after a successful
    // InitVideo.
    lib->StopVideo();
    EXPECT_EQ(loop->CreateAppWindow(), 1u);
    EXPECT_EQ(lib->window, nullptr);
    EXPECT_NE(RenderLog().find("ERROR : oxGfxBaseLoop::CreateAppWindow() - Failed to create the window"),
              std::string::npos);
}

TEST_F(BaseLoopTest, AWindowTheGameGivesIsUsedAsItIs) {
    StartQueueAndAdapters();
    ASSERT_EQ(loop->InitVideo(), 0u);
    // The address of an int is enough, because the loop only stores the pointer and passes it on.
    int gameWindow = 0;
    loop->givenWindow = &gameWindow;
    EXPECT_EQ(loop->CreateAppWindow(), 0u);
    EXPECT_EQ(lib->window, &gameWindow);
    loop->Free();
    EXPECT_EQ(lib->window, &gameWindow);  // not the loop's to destroy
}

TEST_F(BaseLoopTest, TheWindowIsCentredOnTheMonitorUnlessTheGamePlacesIt) {
    StartQueueAndAdapters();
    ASSERT_EQ(loop->InitVideo(), 0u);
    struct Case {
        int32_t x, y, expectedX, expectedY;
    };
    // Centred: (0 + 1920) / 2 - 640 / 2 and (0 + 1080) / 2 - 480 / 2.
    for (Case c : {Case{100, -65536, 640, 300}, Case{-65536, 100, 640, 300}, Case{100, 200, 100, 200}}) {
        config->windowPosX = c.x;
        config->windowPosY = c.y;
        ASSERT_EQ(loop->CreateAppWindow(), 0u);
        auto* window = static_cast<SDL_Window*>(lib->window);
        ASSERT_NE(window, nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(window), "Olvo Games");
        int w = 0, h = 0, x = 0, y = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        EXPECT_EQ(x, c.expectedX) << c.x << ", " << c.y;
        EXPECT_EQ(y, c.expectedY) << c.x << ", " << c.y;
        // Destroys the window, so the next case starts without one.
        loop->Free();
        EXPECT_EQ(lib->window, nullptr);
    }
}

// The window callbacks are lambdas without captures, so they record into this global. Tests clear
// it before the part they check.
std::vector<std::string> g_windowCalls;

// Queues a made-up window event as if SDL had sent it. A null window gives the ID 999, which
// stands for a window that is not the loop's.
void PushWindowEvent(SDL_Window* window, Uint8 kind, int32_t data1 = 0, int32_t data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window ? SDL_GetWindowID(window) : 999;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    // SDL_PushEvent returns 1 when the event was queued and 0 when a filter dropped it.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST_F(BaseLoopTest, WindowEventsKeepTheFlagsAndCallTheGameOnChanges) {
    StartQueueAndAdapters();
    ASSERT_EQ(loop->InitVideo(), 0u);
    ASSERT_EQ(loop->CreateAppWindow(), 0u);
    auto* window = static_cast<SDL_Window*>(lib->window);
    // Drained before the callbacks are set, so that events from opening the window are not taken
    // for those of the cases below.
    ASSERT_EQ(loop->PumpMessages(), false);  // the window's own first events
    g_windowCalls.clear();
    lib->onClose = [] { g_windowCalls.push_back("close"); };
    lib->onFocusChanged = [](uint8_t v) { g_windowCalls.push_back("focus " + std::to_string(v)); };
    lib->onMinimisedChanged = [](uint8_t v) { g_windowCalls.push_back("minimised " + std::to_string(v)); };
    lib->onMaximisedChanged = [](uint8_t v) { g_windowCalls.push_back("maximised " + std::to_string(v)); };
    lib->onActivationChanged = [](uint8_t v) { g_windowCalls.push_back("active " + std::to_string(v)); };
    lib->onSizeChanged = [] { g_windowCalls.push_back("size"); };
    // The flags are given known values, because callbacks run only on a change and the first case
    // depends on where it starts.
    lib->focus = 1;
    lib->active = 1;
    lib->minimised = 0;
    lib->maximised = 0;
    struct Case {
        Uint8 kind;
        std::vector<std::string> calls;
    };
    // The cases run in this order and each starts from the state the last one left. The second
    // minimise and the second restore change nothing and call nothing. Minimising a maximised
    // window clears that flag without a size call, while maximising a minimised one reports both
    // flags and then the size.
    const Case cases[] = {
        {SDL_WINDOWEVENT_MINIMIZED, {"minimised 1"}},
        {SDL_WINDOWEVENT_MINIMIZED, {}},
        {SDL_WINDOWEVENT_RESTORED, {"minimised 0", "size"}},
        {SDL_WINDOWEVENT_RESTORED, {}},
        {SDL_WINDOWEVENT_MAXIMIZED, {"maximised 1", "size"}},
        {SDL_WINDOWEVENT_MINIMIZED, {"minimised 1", "maximised 0"}},
        {SDL_WINDOWEVENT_MAXIMIZED, {"minimised 0", "maximised 1", "size"}},
        {SDL_WINDOWEVENT_RESTORED, {"maximised 0", "size"}},
        {SDL_WINDOWEVENT_FOCUS_LOST, {"active 0", "focus 0"}},
        {SDL_WINDOWEVENT_FOCUS_GAINED, {"active 1", "focus 1"}},
        {SDL_WINDOWEVENT_RESIZED, {"size"}},
        {SDL_WINDOWEVENT_CLOSE, {"close"}},
    };
    for (const Case& c : cases) {
        g_windowCalls.clear();
        PushWindowEvent(window, c.kind);
        EXPECT_FALSE(loop->PumpMessages());
        EXPECT_EQ(g_windowCalls, c.calls) << "event " << int(c.kind);
    }
    // The last focus event was a gain, so both flags end at 1.
    EXPECT_EQ(lib->focus.load(), 1);
    EXPECT_EQ(loop->windowActive, 1);

    // A new client size becomes the requested size, unless the resize lock holds it.
    PushWindowEvent(window, SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    loop->PumpMessages();
    EXPECT_EQ(loop->width, 800u);
    EXPECT_EQ(loop->height, 600u);
    loop->resizeLock = 1;
    PushWindowEvent(window, SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768);
    loop->PumpMessages();
    // While the lock is set, the 1024 x 768 event does not touch the requested size.
    EXPECT_EQ(loop->width, 800u);

    // Another window's events stay queued for their own reader; a quit is left for the main thread.
    g_windowCalls.clear();
    PushWindowEvent(nullptr, SDL_WINDOWEVENT_CLOSE);
    loop->PumpMessages();
    EXPECT_TRUE(g_windowCalls.empty());
    EXPECT_TRUE(SDL_HasEvent(SDL_WINDOWEVENT));
    // The foreign event is still queued and would be found by a later reader, so it is removed by
    // hand.
    SDL_FlushEvent(SDL_WINDOWEVENT);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // True reports a quit. The event itself stays in the queue, which the next line confirms.
    EXPECT_TRUE(loop->PumpMessages());
    EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
    SDL_FlushEvent(SDL_QUIT);
    loop->Free();
}

TEST_F(BaseLoopTest, HooksSeeEventsFirst) {
    StartQueueAndAdapters();
    ASSERT_EQ(loop->InitVideo(), 0u);
    ASSERT_EQ(loop->CreateAppWindow(), 0u);
    auto* window = static_cast<SDL_Window*>(lib->window);
    loop->PumpMessages();
    g_windowCalls.clear();
    lib->onClose = [] { g_windowCalls.push_back("close"); };
    // Returning true uses the event up: this close never reaches onClose.
    lib->messagePumpHook = [](const SDL_Event& e) { return e.window.event == SDL_WINDOWEVENT_CLOSE; };
    PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
    loop->PumpMessages();
    lib->messagePumpHook = nullptr;
    // Returning false lets the event go on, so the hook is recorded first and the close callback
    // after it.
    lib->windowProcHook = [](const SDL_Event&) {
        g_windowCalls.push_back("hook");
        return false;
    };
    PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
    loop->PumpMessages();
    // Two closes were pushed but only the second left a trace, since the pump hook swallowed the
    // first.
    EXPECT_EQ(g_windowCalls, (std::vector<std::string>{"hook", "close"}));
    loop->Free();
}

TEST_F(BaseLoopTest, DisplaysStandForAdaptersOnlyOnARealScreen) {
    StartQueueAndAdapters();
    const std::vector<AdapterConfig> displays = oxGfxReadDisplays();
    const std::string driver = SDL_GetCurrentVideoDriver();
    // These SDL drivers have no real monitor behind them, so the list must be empty and the
    // remaining checks do not apply.
    if (driver == "dummy" || driver == "offscreen") {
        EXPECT_TRUE(displays.empty()) << driver;
        return;
    }
    ASSERT_FALSE(displays.empty()) << driver;
    EXPECT_GT(displays[0].monitor.right, displays[0].monitor.left);
    EXPECT_TRUE(displays[0].desktop.format == Format::X8R8G8B8 ||
                displays[0].desktop.format == Format::R5G6B5);
    EXPECT_FALSE(displays[0].modes.empty());
}

TEST_F(BaseLoopTest, CreatingTheDeviceAgainReplacesThePreviousOne) {
    StartQueueAndAdapters();
    ASSERT_EQ(loop->InitVideo(), 0u);
    ASSERT_EQ(lib->CreateDevice(*loop->chosenAdapter, loop->chosenMode, loop->depthFormat, {}), 0u);
    // Fetched now, because the wrapper that leads to it is destroyed by the next CreateDevice.
    IDevice* first = lib->deviceWrapper->Cache()->Device();
    first->AddRef();  // still held elsewhere: it cannot go
    // The old device is destroyed before a new one is made. As it is still referenced, the call
    // fails and leaves no wrapper at all.
    EXPECT_EQ(lib->CreateDevice(*loop->chosenAdapter, loop->chosenMode, loop->depthFormat, {}), 1u);
    EXPECT_EQ(lib->deviceWrapper, nullptr);
    EXPECT_NE(RenderLog().find("WARNING : oxGfxGenericLib::CreateDevice() - Destroying previous device!\r\n"),
              std::string::npos);
    // A count of 0 shows that the library had already dropped its own references and the test held
    // the last one. Creation then works again.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(lib->CreateDevice(*loop->chosenAdapter, loop->chosenMode, loop->depthFormat, {}), 0u);
    EXPECT_EQ(lib->CreateDevice(*loop->chosenAdapter, oxGfxAdapter::kNoMode, loop->depthFormat, {}), 4u);
}

TEST_F(BaseLoopTest, TermReportsASystemThatIsStillHeld) {
    ISystem* system = lib->direct3D;
    system->AddRef();
    // The extra reference makes Term report 1, but it still gives up its own: the Release below
    // brings the count to 0.
    EXPECT_EQ(oxGfxGenericLib::Term(), 1u);
    EXPECT_EQ(system->Release(), 0u);
    EXPECT_EQ(oxGfxPreInit(), 0u);  // for the fixture's own end
    // Term ended the old library object, so the fixture's pointer is taken again from the global.
    lib = g_GfxGenericLib;
}

// ---- The whole start on the render thread ----------------------------------------------------------------

TEST_F(BaseLoopTest, StartingTheLibraryOpensTheWindowCreatesTheDeviceAndRendersFrames) {
    ASSERT_EQ(oxGfxInit(), 0u);
    auto* window = static_cast<SDL_Window*>(lib->window);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Olvo Games");
    EXPECT_EQ(lib->errorCode, 0);
    ASSERT_NE(lib->deviceWrapper, nullptr);

    std::vector<Call> created;
    // The log holds every call made to the system, so device creations are filtered out to show
    // that there was exactly one.
    for (const Call& call : AsRecording(lib->direct3D)->Log().Calls())
        if (call.id() == CallId::CreateDevice) created.push_back(call);
    ASSERT_EQ(created.size(), 1u);
    // Arguments are read by position: 0 is the adapter, 2 the window, 3 the behaviour flags and 4
    // the presentation parameters.
    EXPECT_EQ(created[0].U32At(0), 0u);
    EXPECT_EQ(created[0].ObjectAt(2), window);
    EXPECT_EQ(created[0].U32At(3), kCreateHardwareVertexProcessing | kCreateMultithreaded);
    const auto params = created[0].ValueAt<PresentParameters>(4);
    EXPECT_EQ(params.backBufferWidth, 640u);
    EXPECT_EQ(params.backBufferHeight, 480u);
    EXPECT_EQ(params.backBufferFormat, Format::X8R8G8B8);
    EXPECT_EQ(params.swapEffect, SwapEffect::Copy);
    EXPECT_TRUE(params.windowed);
    EXPECT_EQ(params.autoDepthStencilFormat, Format::D24S8);
    EXPECT_EQ(params.presentationInterval, kPresentIntervalImmediate);

    // Each pass hands one frame to the render thread, and a Begin is always matched by an End.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(BeginFrameHandshake(), 0u);
        ASSERT_EQ(EndFrameHandshake(), 0u);
    }
    ASSERT_EQ(BeginFrameHandshake(), 0u);  // the render thread has drawn the frames before
    // Only a lower bound is checked, because the render thread presents at its own pace.
    EXPECT_GE(lib->deviceWrapper->PresentCount(), 2u);
    const CallLog& deviceCalls = AsRecording(lib->deviceWrapper->Cache()->Device())->Log();
    EXPECT_TRUE(deviceCalls.Enabled());  // kept because the settings ask for it
    EXPECT_EQ(deviceCalls.Count(CallId::Present),
              lib->deviceWrapper->PresentCount() + 1);  // and the black one
    // Read while the render thread waits at the hand-shake: once it is let go it sets the viewport again.
    Viewport viewport{};
    lib->deviceWrapper->Cache()->Device()->GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 640u);
    EXPECT_EQ(viewport.height, 480u);
    EXPECT_EQ(lib->deviceWrapper->CurrentViewport().width, 640u);
    // Lets the render thread go on, so that it is not left waiting when the fixture calls
    // oxGfxTerm.
    ASSERT_EQ(EndFrameHandshake(), 0u);
}

TEST_F(BaseLoopTest, AMissingAdapterFailsTheStart) {
    config->baseLoop->adapter = 5;
    EXPECT_EQ(oxGfxInit(), 1u);
    EXPECT_EQ(lib->errorCode, 5);
    // The start fails at the adapter, before a window is opened.
    EXPECT_EQ(lib->window, nullptr);
    EXPECT_NE(RenderLog().find(
                  "ERROR : oxGfxFramework::InitVideo() - Failed to retrieve requested adapter [5]\r\n"),
              std::string::npos);
}

TEST_F(BaseLoopTest, AFailedDeviceCreationFailsTheStartAndClosesTheWindow) {
    // Scripts a failure for the next device creation only, which is the one inside oxGfxInit.
    AsRecording(lib->direct3D)->FailNextCreateDevice(kErrOutOfMemory);
    EXPECT_EQ(oxGfxInit(), 1u);
    EXPECT_EQ(lib->errorCode, 2);
    EXPECT_EQ(lib->deviceWrapper, nullptr);
    // The window is opened before the device, which needs it, so a failed creation has to close it
    // again.
    EXPECT_EQ(lib->window, nullptr);
    EXPECT_NE(
        RenderLog().find("ERROR : oxGfxBaseLoop::Init() - Error during device creation, aborting. You should "
                         "check your initialization parameters.\r\n"),
        std::string::npos);
}

}  // namespace
