/*
 * Checks how reports are routed to the log file or to an assert box, and how the string allocator
 * and the thread manager keep their counts. The report tests replace the message box with a
 * recording stub and point the global log at a file in a temporary directory, then close that log
 * and compare what reached the disk. The remaining tests need no fixture, but two of them touch
 * process-wide state, the box handler and the thread manager pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compat/sys/msgbox.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/threadmanager.h"
#include "engine/render/core/records/stringallocator.h"
#include "support/test_support.h"

namespace {

// Stands in for the message box: it records caption and text joined by "|" and returns a preset
// choice. Its members are static because the handler is installed as a plain function pointer.
struct BoxLog {
    static inline std::vector<std::string> texts;
    // Keeps its value from one test to the next, so a test that expects a box sets it first.
    static inline compat::MessageBoxChoice answer = compat::MessageBoxChoice::None;
    static compat::MessageBoxChoice Answer(const char* caption, const char* text, compat::MessageIcon) {
        texts.push_back(std::string(caption) + "|" + text);
        return answer;
    }
};

class ReportTest : public testing::Test {
  protected:
    ReportTest() {
        EXPECT_EQ(log.Open(path.c_str()), 0u);
        g_GfxLog = &log;
        BoxLog::texts.clear();
        compat::SetChoiceBoxHandler(&BoxLog::Answer);
    }
    // Both globals are cleared here, before the log member they could reach is destroyed.
    ~ReportTest() override {
        compat::SetChoiceBoxHandler(nullptr);
        g_GfxLog = nullptr;
    }
    // Closes the log before reading so that the whole text is in the file; call it last, after
    // every report.
    std::string Written() {
        log.Close();
        return zorva::test::ReadFile(path);
    }

    // The order of these members matters: the path is built from the directory, and the log is
    // destroyed before the directory.
    zorva::test::TempDir dir;
    std::string path = dir / "report.log";
    oxGfxLog log;
    oxGfxReportHandler handler;
};

TEST_F(ReportTest, WarningsNotesAndRawTextGoToTheLogWithoutABox) {
    EXPECT_EQ(handler.Report(1, "zuDidozuvo", "a.cpp", 12, "msg"), 0u);
    // The two spaces show up only in the note, after the tag's own space; the raw text of level 7
    // gets neither tag nor indentation.
    handler.SetIndentation(2);
    EXPECT_EQ(handler.Report(2, "zuDidozuvo", "a.cpp", 12, "note"), 0u);
    EXPECT_EQ(handler.Report(7, "zuDidozuvo", "a.cpp", 12, "raw"), 0u);
    EXPECT_TRUE(BoxLog::texts.empty());
    // The log adds its level prefix and a line break of its own to each text.
    EXPECT_EQ(Written(),
              "WARNING : [zuDidozuvo] WARNING: a.cpp(12) msg\r\n\r\n"
              "INFO : [zuDidozuvo]   note\r\n\r\n"
              "INFO : raw\r\n\r\n");
}

TEST_F(ReportTest, ErrorsShowTheAssertBoxAndAnswerByTheChoice) {
    const struct {
        compat::MessageBoxChoice choice;
        uint32_t result;
        bool ignore;
    } cases[] = {
        {compat::MessageBoxChoice::Retry, 1, false},
        {compat::MessageBoxChoice::Ignore, 6, true},
        {compat::MessageBoxChoice::None, 2, false},  // headless: no box, no wait
    };
    // Each case raises the box twice, once through Report and once directly, so Ignore must give
    // both the result 6 and a true flag.
    for (const auto& c : cases) {
        BoxLog::answer = c.choice;
        EXPECT_EQ(handler.Report(0, "zuDidozuvo", "b.cpp", 40, "x != 0"), c.result);
        bool ignore = false;
        handler.AssertBox("zuDidozuvo", "b.cpp", 40, "x != 0", &ignore);
        EXPECT_EQ(ignore, c.ignore);
    }
    // Three cases with two boxes each; the stub records a text even when it answers None.
    ASSERT_EQ(BoxLog::texts.size(), 6u);
    EXPECT_EQ(BoxLog::texts[0],
              "zuDidozuvo Debug Assert|zuDidozuvo\n\nFile : b.cpp\nLine : 40\n\nExpression : x != 0\n");
    EXPECT_NE(Written().find("ERROR : [zuDidozuvo] ERROR: b.cpp(40) x != 0\r\n"), std::string::npos);
}

TEST(ReportBox, WithoutADisplayTheDefaultBoxAnswersAtOnce) {
    compat::SetChoiceBoxHandler(nullptr);
    // With a display the default box would wait for someone to press a button.
    if (compat::HasDisplay()) GTEST_SKIP() << "a display would show the box";
    EXPECT_EQ(compat::ShowAbortRetryIgnoreBox("zuDidozuvo Debug Assert", "text", compat::MessageIcon::Stop),
              compat::MessageBoxChoice::None);
}

TEST(StringAllocator, CountsStringsAndBytesAcrossThreads) {
    oxGfxStringAllocator allocator;
    uint16_t length = 0;
    // This block stays allocated while the threads run, so the live counts have a known remainder
    // to check.
    void* kept = allocator.Alloc(10, &length);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kept) % 4, 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                uint16_t n = 0;
                // The length written to n is handed back to Free, which takes the size from its
                // caller.
                void* block = allocator.Alloc(24, &n);
                allocator.Free(block, n);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, so the totals are final: 1 + 4 x 1000 allocations, 4000 frees, and
    // only the 10 bytes of the kept block left.
    EXPECT_EQ(allocator.Alive(), 1u);
    EXPECT_EQ(allocator.Allocated(), 4001u);
    EXPECT_EQ(allocator.Freed(), 4000u);
    EXPECT_EQ(allocator.BytesAlive(), 10u);
    allocator.Free(kept, length);
    EXPECT_EQ(allocator.BytesAlive(), 0u);
    EXPECT_EQ(allocator.Tag(), MemoryOrderFourCC("PSTR"));
}

TEST(ThreadManagerObject, MadeOnceWithItsPoolsSizedAndEmpty) {
    oxGfxThreadManager* saved = g_GfxThreadManager;
    // Cleared so that Instance has to make a new object; the previous pointer is put back at the
    // end.
    g_GfxThreadManager = nullptr;
    oxGfxThreadManager* first = oxGfxThreadManager::Instance();
    oxGfxThreadManager* second = oxGfxThreadManager::Instance();  // a second user
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->IsType(MemoryOrderFourCC("TRDM")));
    EXPECT_EQ(first->State(), 2u);
    EXPECT_EQ(first->MutexPool().Capacity(), 32u);
    EXPECT_EQ(first->EventPool().Capacity(), 8u);
    EXPECT_EQ(first->ThreadPool().Capacity(), 2u);
    EXPECT_EQ(first->MutexPool().UseCount() + first->EventPool().UseCount() + first->ThreadPool().UseCount(),
              0u);
    // Both Instance calls gave the same object, so one delete ends it, and that also resets the
    // global pointer.
    delete first;
    EXPECT_EQ(g_GfxThreadManager, nullptr);
    g_GfxThreadManager = saved;
}

}  // namespace
