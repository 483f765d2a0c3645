/*
 * Draws the audio debug pages into a list of recorded text lines and checks what they show. The
 * fixture starts the debug library, routes its text output to a recorder and registers the pages.
 * Tests then select a page by name, draw it and search the list. Lines pile up from draw to draw,
 * so the list is cleared before checking that new state replaced old.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/audio_debug.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

std::vector<std::string> g_lines;

void RecordLine(oxDebug&, std::string_view piece) {
    // Copies the text, since a string_view does not keep its characters alive until the test looks
    // at them.
    g_lines.emplace_back(piece);
}

class AudioDebugPages : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_EQ(g_oxDebug.Init(), 0u);
        g_oxDebug.textOut = RecordLine;
        g_lines.clear();
        oxAudioResetPipelineRegistry();
        g_oxAudioDebug.Register();
    }
    void TearDown() override {
        g_oxDebug.Term();
        AudioTest::TearDown();
    }
    // Matches whole lines only: "First : 3" is not found in a line reading "First : 30".
    bool Shown(const std::string& text) const {
        for (const std::string& line : g_lines)
            if (line == text) return true;
        return false;
    }
};

TEST_F(AudioDebugPages, TheOutputPageNamesTheSpeakers) {
    ASSERT_TRUE(g_oxAudioDebug.SelectEntry("Output"));
    g_oxAudio.config.speakerMask = 7;
    g_oxAudioDebug.DrawPage();
    EXPECT_TRUE(Shown("Speakers : Unkown"));
    EXPECT_TRUE(Shown("Frequency : 48000 Hz"));
    g_lines.clear();
    g_oxAudio.config.speakerMask = 0x3F;
    g_oxAudioDebug.DrawPage();
    EXPECT_TRUE(Shown("Speakers : 5.1"));
    EXPECT_FALSE(g_oxAudioDebug.SelectEntry("Mixer"));
}

TEST_F(AudioDebugPages, ThePerformancePageShowsTheHeap) {
    // 1000 bytes round up to eight granules of 128, hence the 1024 shown as used.
    void* block = oxAudioAlloc(1000);
    ASSERT_TRUE(g_oxAudioDebug.SelectEntry("Performance"));
    g_oxAudioDebug.DrawPage();
    EXPECT_TRUE(Shown("Timing"));
    EXPECT_TRUE(Shown("Used : 1024 bytes"));
    EXPECT_TRUE(Shown("Free : " + std::to_string(5242752 - 1024) + " bytes"));
    EXPECT_TRUE(Shown("Fragments : 1"));
    oxAudioFree(block);
}

TEST_F(AudioDebugPages, WithoutPipelinesThePipelinePageHoldsOnlyRefresh) {
    ASSERT_TRUE(g_oxAudioDebug.SelectEntry("Pipeline"));
    EXPECT_EQ(g_oxAudioDebug.selectedPage, 2);
    EXPECT_EQ(g_oxAudioDebug.page.entryCount, 1);
    g_oxAudioDebug.DrawPage();
    for (const std::string& line : g_lines)
        EXPECT_TRUE(line.empty()) << line;
}

// Each pipeline fills the page with its variables; the page is rebuilt once when Index changes and
// refreshed on every draw.
class PagePipeline : public oxAudioPipelineBase {
  public:
    explicit PagePipeline(const char* name) : variable_(name, 0, &value_, 0, 10, 1, 0) {}
    void FillDebugPage(oxDebugVarPage& page) override {
        ++fills;
        AddDebugVar(page, &variable_);
    }
    void RefreshDebugPage() override { ++refreshes; }
    void DrawDebug(oxAudioDebug&) override { ++draws; }
    int fills = 0, refreshes = 0, draws = 0;

  private:
    // Declared before variable_, so it already holds 3 when the variable's constructor is given
    // its address.
    int32_t value_ = 3;
    oxDebugVarInt variable_;
};

TEST_F(AudioDebugPages, ThePipelinePageShowsOnePipelineAtATime) {
    // Constructing a pipeline enters it in the registry, so First gets index 0 and Second index 1.
    PagePipeline first("First"), second("Second");
    ASSERT_TRUE(g_oxAudioDebug.SelectEntry("Pipeline"));
    g_oxAudioDebug.DrawPage();
    g_oxAudioDebug.DrawPage();
    EXPECT_EQ(first.fills, 1);
    EXPECT_EQ(first.refreshes, 2);
    EXPECT_TRUE(Shown("Index : 0"));
    EXPECT_TRUE(Shown("First : 3"));
    // The Index is selected: the keys move it to the second pipeline.
    g_oxAudioDebug.page.entries[g_oxAudioDebug.page.selected]->IncreaseValue(0);
    g_oxAudioDebug.page.entries[g_oxAudioDebug.page.selected]->IncreaseValue(0);  // held at the maximum
    g_lines.clear();
    g_oxAudioDebug.DrawPage();
    g_oxAudioDebug.DrawPage();
    // Moving the index builds nothing by itself; the next draw fills the page from the second
    // pipeline, and the draw after that only refreshes it.
    EXPECT_EQ(second.fills, 1);
    EXPECT_EQ(second.refreshes, 2);
    EXPECT_TRUE(Shown("Index : 1"));
    EXPECT_TRUE(Shown("Second : 3"));
    EXPECT_FALSE(Shown("First : 3"));
    // The library's drawing reaches every pipeline.
    DrawLibDebugDraws();
    // Still 1 after four page draws: DrawPage does not call DrawDebug.
    EXPECT_EQ(first.draws, 1);
    EXPECT_EQ(second.draws, 1);
}

}  // namespace
}  // namespace zorva::test
