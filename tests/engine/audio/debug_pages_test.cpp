#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/audio_debug.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

std::vector<std::string> g_lines;

void RecordLine(oxDebug&, std::string_view piece) {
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
    int32_t value_ = 3;
    oxDebugVarInt variable_;
};

TEST_F(AudioDebugPages, ThePipelinePageShowsOnePipelineAtATime) {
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
    EXPECT_EQ(second.fills, 1);
    EXPECT_EQ(second.refreshes, 2);
    EXPECT_TRUE(Shown("Index : 1"));
    EXPECT_TRUE(Shown("Second : 3"));
    EXPECT_FALSE(Shown("First : 3"));
    // The library's drawing reaches every pipeline.
    DrawLibDebugDraws();
    EXPECT_EQ(first.draws, 1);
    EXPECT_EQ(second.draws, 1);
}

TEST(AudioDebugVariables, IntegerSteps) {
    int32_t v = -8;
    oxDebugVarInt multiply("m", oxDebugVarInt::kMultiply, &v, -100, 100, 2, 0);
    multiply.IncreaseValue(0);
    EXPECT_EQ(v, -4);
    multiply.DecreaseValue(0);
    EXPECT_EQ(v, -8);
    v = 8;
    multiply.IncreaseValue(0);
    EXPECT_EQ(v, 16);
    multiply.DecreaseValue(0);
    EXPECT_EQ(v, 8);

    int32_t w = 5;
    oxDebugVarInt unbounded("u", 0, &w, 3, 3, 10, 1);  // minimum = maximum: never clamped
    unbounded.IncreaseValue(0);
    EXPECT_EQ(w, 15);
    unbounded.DecreaseValue(0);
    unbounded.DecreaseValue(0);
    EXPECT_EQ(w, -5);
    unbounded.SetToMax(0);
    EXPECT_EQ(w, -5);
    unbounded.ResetValue(0);
    EXPECT_EQ(w, 1);

    int32_t x = 0;
    oxDebugVarInt bounded("Index", 0, &x, 0, 4, 3, 0);
    bounded.IncreaseValue(0);
    bounded.IncreaseValue(0);
    EXPECT_EQ(x, 4);
    bounded.IncreaseStep(0);
    EXPECT_EQ(bounded.step, 6);
    bounded.DecreaseStep(0);
    bounded.DecreaseStep(0);
    EXPECT_EQ(bounded.step, 1);
    bounded.SetToMin(0);
    EXPECT_EQ(x, 0);
    char line[32];
    bounded.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "Index : 0");

    oxDebugVarInt empty("e", 0, nullptr, 0, 4, 1, 0);
    empty.IncreaseValue(0);  // nothing to change
    empty.IncreaseStep(0);
    EXPECT_EQ(empty.step, 1);
}

TEST(AudioDebugVariables, APageTakesEntriesWhileOpenAndWithRoom) {
    oxDebugVarBase* storage[2] = {};
    oxDebugVarPage page;
    int32_t v = 0;
    oxDebugVarInt a("a", 0, &v, 0, 0, 1, 0);
    EXPECT_FALSE(AddDebugVar(page, &a));  // no storage
    page.entries = storage;
    page.capacity = 2;
    EXPECT_FALSE(AddDebugVar(page, &a));  // not open (entryCount -1)
    page.entryCount = 0;
    EXPECT_TRUE(AddDebugVar(page, &a));
    EXPECT_TRUE(AddDebugVar(page, &a));
    EXPECT_FALSE(AddDebugVar(page, &a));
    EXPECT_EQ(page.entryCount, 2);
}

}  // namespace
}  // namespace zorva::test
