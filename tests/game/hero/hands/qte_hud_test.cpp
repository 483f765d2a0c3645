// The hero's quick-time prompt record without a screen: its button table, the gauge an open prompt pumps
// and the reader's defaults.
#include <gtest/gtest.h>

#include <string>

#include "game/hero/hands/qte_hud.h"
#include "game/objects/registry/object_host.h"

namespace {

struct FrameTime {
    explicit FrameTime(float seconds) : dt(seconds) { BindObjectHost(&dt, nullptr, nullptr); }
    ~FrameTime() { BindObjectHost(nullptr, nullptr, nullptr); }
    float dt;
};

TEST(QteHud, TheTriggeringActionsShowTheirButtonAndOnlyOneToFourPollAPress) {
    const struct {
        int32_t action;
        const char* button;
        const char* status;
        int32_t input;
    } cases[] = {{1, "a", "pump", 13}, {2, "b", "pump", 14},    {3, "x", "pump", 15},
                 {4, "y", "pump", 16}, {5, "back", "pump", -1}, {6, "lt", "default", -1},
                 {0, "", "", -1},      {7, "", "", -1}};
    for (const auto& c : cases) {
        const QteButton b = QteButtonFor(c.action);
        EXPECT_EQ(std::string(b.whatButton), c.button) << c.action;
        EXPECT_EQ(std::string(b.status), c.status) << c.action;
        EXPECT_EQ(b.inputAction, c.input) << c.action;
    }
}

// Without a screen the prompt still opens: the gauge starts over, the button's input is kept, bit 0 set.
TEST(QteHud, OpeningWithoutAScreenResetsTheGaugeAndMarksThePromptOpen) {
    SetQteScreen(nullptr);
    CQTEHud hud;
    hud.flags = CQTEHud::kInputSuspended;
    hud.prompt.gauge.level = 0.6f;
    hud.prompt.gauge.target = 0.9f;
    hud.prompt.gauge.settled = 0;
    hud.prompt.triggeringAction = 2;
    hud.Open();
    EXPECT_EQ(hud.flags, CQTEHud::kOpen);
    EXPECT_EQ(hud.inputAction, 14);
    EXPECT_EQ(hud.prompt.gauge.level, 0.0f);
    EXPECT_EQ(hud.prompt.gauge.target, 0.0f);
    EXPECT_EQ(hud.prompt.gauge.settled, 1);
    EXPECT_EQ(hud.prompt.gauge.sampleTimer, 0.5f);
    hud.Close();
    EXPECT_FALSE(hud.IsOpen());
}

// An update of 0.1 s, then a press in the same frame: the gauge runs twice, the press raises the target by
// 1 / (1 x 4) and the level climbs 0.1 / 0.7 towards it; the press rate is sampled at once.
TEST(QteHud, APressInAFrameRunsTheGaugeTwiceWithTheDefaults) {
    FrameTime time(0.1f);
    CQTEHud hud;
    hud.Open();
    hud.Update();  // no owner: no press
    EXPECT_EQ(hud.prompt.gauge.level, 0.0f);
    EXPECT_EQ(hud.prompt.gauge.updated, 0) << "the done flag is cleared after the frame's update";
    hud.prompt.gauge.OnPress();
    EXPECT_NEAR(hud.prompt.gauge.level, 0.142857f, 1e-5f);
    EXPECT_FLOAT_EQ(hud.prompt.gauge.target, 0.25f);
    EXPECT_FLOAT_EQ(hud.prompt.gauge.pressFrequency, 2.0f);
    EXPECT_EQ(hud.prompt.gauge.presses, 0.0f);
}

}  // namespace
