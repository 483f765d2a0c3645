/*
 * Checks how mutexes, events and threads are made through the thread manager: the order at
 * start-up, what a refusal leaves behind, and how names and pool records are kept. A recording
 * manager takes the place of the library's own before PreInit, so that requests made by the
 * library pass through it. Refusals are forced through static hooks, which the fixture clears
 * again, and error messages are read back from a log file in a temporary folder.
 */
#include "engine/render/core/library/threadmanager.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "support/test_support.h"

namespace {

// Notes every object asked for, in order, and makes it as the library's manager does.
struct RecordingThreadManager : oxGfxThreadManager {
    // The name is noted before the base class does the work, so a refused object still shows up in
    // the list.
    oxGfxMutex* CreateMutex(const char* name) override {
        created.push_back(name);
        return oxGfxThreadManager::CreateMutex(name);
    }
    oxGfxEvent* CreateEvent(const char* name) override {
        created.push_back(name);
        return oxGfxThreadManager::CreateEvent(name);
    }
    oxGfxPCThread* CreateThread(const char* name, oxGfxPCThread::Function function) override {
        created.push_back(name);
        return oxGfxThreadManager::CreateThread(name, function);
    }
    std::vector<std::string> created;
};

class ThreadManagerTest : public testing::Test {
  protected:
    ThreadManagerTest() {
        manager = new RecordingThreadManager;
        g_GfxThreadManager = manager;  // the library's start-up keeps the manager it finds
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        // The log goes to the test's own folder, where Log() reads it back.
        g_GfxLog->Open(logPath.c_str());
    }
    ~ThreadManagerTest() override {
        // The hooks are static and would refuse objects in later tests if they stayed set.
        oxGfxPCThread::refuseThread = nullptr;
        oxGfxThreadManager::refuseEvent = nullptr;
        oxGfxGenericLib::Term();
    }
    std::string Log() { return zorva::test::ReadFile(logPath); }

    // dir must stay above logPath: members are initialised in the order of declaration, and
    // logPath is built from dir.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    RecordingThreadManager* manager = nullptr;
};

TEST_F(ThreadManagerTest, TheRenderThreadComesAfterItsMutexAndSixEvents) {
    // Drops the names PreInit may have asked for, so that the list holds those of
    // CreateSyncObjects alone.
    manager->created.clear();
    ASSERT_EQ(g_GfxGenericLib->CreateSyncObjects(), 0u);  // without a loop the thread ends at once
    EXPECT_EQ(
        manager->created,
        (std::vector<std::string>{"zuDidozuvo Mutex", "zuDidozuvo EOF Event", "zuDidozuvo Engine Ready Event",
                                  "zuDidozuvo Messages Processed Event", "Game Event", "Game Exit Event",
                                  "Engine Exit Event", "zuDidozuvo Thread"}));
    EXPECT_STREQ(g_GfxGenericLib->mutex->Name(), "zuDidozuvo Mutex");
    EXPECT_NE(g_GfxGenericLib->renderThread->Handle(), 0u);
}

TEST_F(ThreadManagerTest, AnEventTheSystemRefusesIsReportedAndStopsTheStart) {
    // Refuses by name, so the three events asked for before Game Event are still made.
    oxGfxThreadManager::refuseEvent = [](const char* name) { return std::strcmp(name, "Game Event") == 0; };
    // Taken as a baseline, because events made by the start-up would otherwise enter the count.
    const oxGfxPoolStats before = [&] {
        oxGfxPoolStats s{};
        manager->EventPool().GetStats(s);
        return s;
    }();
    EXPECT_EQ(g_GfxGenericLib->CreateSyncObjects(), 1u);
    EXPECT_EQ(g_GfxGenericLib->gameEvent, nullptr);
    EXPECT_EQ(g_GfxGenericLib->renderThread, nullptr);  // never started without its events
    EXPECT_NE(Log().find("ERROR : oxGfxThreadManager::CreateEvent() - Error during initialization of the "
                         "event Game Event"),
              std::string::npos)
        << Log();
    oxGfxPoolStats after{};
    manager->EventPool().GetStats(after);
    // Three events before the refused one and two after it: a refusal does not cut the series
    // short, it is the thread that is left out.
    EXPECT_EQ(after.useCount, before.useCount + 5);  // the refused record went back to the pool
}

TEST_F(ThreadManagerTest, TheNinthEventComesFromTheOverflow) {
    std::vector<oxGfxEvent*> events;
    for (int i = 0; i < 9; ++i) {
        events.push_back(manager->CreateEvent(("Event " + std::to_string(i)).c_str()));
        ASSERT_NE(events.back(), nullptr) << i;
    }
    oxGfxPoolStats stats{};
    manager->EventPool().GetStats(stats);
    // The first block holds 8 records, so the ninth event opens a second block and the pool count
    // becomes 2.
    EXPECT_EQ(stats.headCapacity, 8u);
    EXPECT_EQ(stats.poolCount, 2u);
    EXPECT_STREQ(events[8]->Name(), "Event 8");
    for (oxGfxEvent* event : events)
        manager->DestroyEvent(event);
}

TEST_F(ThreadManagerTest, ARefusedThreadIsReportedTwiceAndKeepsNoHandle) {
    oxGfxPCThread::refuseThread = [](const char*) { return true; };
    EXPECT_EQ(manager->CreateThread("zuDidozuvo Thread", [] { return 0u; }), nullptr);
    const std::string log = Log();
    // Both messages must match letter for letter. The thread's own Init reports first and the
    // manager after it, which the two positions in the log confirm.
    const size_t first =
        log.find("ERROR : oxGfxPCThread::Init() - WiN32 failed to create the thread zuDidozuvo Thread");
    const size_t second = log.find(
        "ERROR : oxGfxThreadManager::CreateThread() - Error during initialization of the thread zuDidozuvo "
        "Thread");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
    // The hook is still set, so a record used without the manager fails as well, with result 1 and
    // handle 0.
    oxGfxPCThread record;
    EXPECT_EQ(record.Init("zuDidozuvo Thread", [] { return 0u; }), 1u);
    EXPECT_EQ(record.Handle(), 0u);
}

// Global because the thread's function captures nothing and has to leave its result somewhere the
// test can reach.
char g_SystemName[32];

TEST_F(ThreadManagerTest, NamesAreKeptWholeAndTheSystemsCopyIsCut) {
    oxGfxPCThread* thread = manager->CreateThread("zuDidozuvo Thread", [] {
        pthread_getname_np(pthread_self(), g_SystemName, sizeof(g_SystemName));
        return 0u;
    });
    ASSERT_NE(thread, nullptr);
    // The wait must come before g_SystemName is read, or the test would race with the thread that
    // fills it.
    manager->DestroyThread(thread);  // waits for its end
    // Linux keeps 15 characters of a thread name plus the terminator; the 32-byte buffer is not
    // what cuts it.
    EXPECT_STREQ(g_SystemName, "zuDidozuvo Thre");

    // 31 characters and the terminator fill 32 bytes; the objects' own copies must hold them
    // whole.
    const std::string longest(31, 'N');
    oxGfxPCThread* named = manager->CreateThread(longest.c_str(), [] { return 0u; });
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(std::string(named->Name()), longest);
    manager->DestroyThread(named);
    oxGfxMutex* mutex = manager->CreateMutex(longest.c_str());
    EXPECT_EQ(std::string(mutex->Name()), longest);
    manager->DestroyMutex(mutex);
}

// Called directly on the test's thread, so neither the library nor a new thread is needed. A
// function's own result is handed through, here 7.
TEST(RenderThreadEntry, TheTrampolineWithoutAFunctionReturnsOne) {
    EXPECT_EQ(oxGfxPCThread::Trampoline(nullptr), 1u);
    EXPECT_EQ(oxGfxPCThread::Trampoline([] { return 7u; }), 7u);
}

}  // namespace
