// The hit gauge: hits newest first with their kind and time, the box round them, and the shared pool that
// refuses a hit once it is empty and takes every hit back when a gauge is cleared or its hits have run out.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>

#include "game/characters/character/hit_gauge.h"

namespace hit_gauge_test {
namespace {

Obb BoxAt(float x, float y, float z, float half) {
    Obb box;
    box.frame = kMat44Identity;
    box.frame.r[3] = {x, y, z, 1};
    box.halfExtents = {half, half, half, 0};
    return box;
}

TEST(HitGauge, HitsComeNewestFirstWithTheirKindAndTimeAndTheBoxHoldsThemAll) {
    CHitGauge gauge;
    ASSERT_NE(gauge.AddHit(BoxAt(0, 1, 1, 0.5f), 0x80, 0.35f), nullptr);
    ASSERT_NE(gauge.AddHit(BoxAt(2, 1, -1, 0.25f), 0x280, 0.3f), nullptr);
    EXPECT_EQ(gauge.Count(), 2);
    const CHitGauge::CHit* first = gauge.Hits();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, 0x280u);
    EXPECT_FLOAT_EQ(first->time, 0.3f);
    EXPECT_FLOAT_EQ(first->record.frame.r[3].x, 2.0f);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->kind, 0x80u);
    EXPECT_FLOAT_EQ(first->next->time, 0.35f);
    EXPECT_EQ(first->next->next, nullptr);
    const Aabb& box = gauge.Box();
    EXPECT_FLOAT_EQ(box.min.x, -0.5f);
    EXPECT_FLOAT_EQ(box.max.x, 2.25f);
    EXPECT_FLOAT_EQ(box.min.y, 0.5f);
    EXPECT_FLOAT_EQ(box.max.y, 1.5f);
    EXPECT_FLOAT_EQ(box.min.z, -1.25f);
    EXPECT_FLOAT_EQ(box.max.z, 1.5f);
    gauge.Clear();
    EXPECT_EQ(gauge.Count(), 0);
    EXPECT_EQ(gauge.Hits(), nullptr);
}

// The pool is shared: one gauge that takes it all leaves none for another, and clearing gives it back.
TEST(HitGauge, AnEmptyPoolAddsNothingUntilAGaugeGivesItsHitsBack) {
    auto greedy = std::make_unique<CHitGauge>();
    for (int32_t i = 0; i < CHitGauge::kPoolSize; ++i)
        ASSERT_NE(greedy->AddHit(BoxAt(0, 0, 0, 1), 0x80, 0.1f), nullptr);
    CHitGauge other;
    EXPECT_EQ(other.AddHit(BoxAt(0, 0, 0, 1), 0x80, 0.1f), nullptr);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(greedy->Count(), CHitGauge::kPoolSize);
    greedy.reset();  // its destruction gives its hits back
    EXPECT_NE(other.AddHit(BoxAt(0, 0, 0, 1), 0x80, 0.1f), nullptr);
    EXPECT_EQ(other.Count(), 1);
}

// Each frame the hits' times count down; a hit whose time has run out gives its node back, and the box
// shrinks to the hits that remain. A kick's hit phase of many frames, aged every frame, never takes the
// pool: its first hits are gone before the later ones come.
TEST(HitGauge, AgedHitsLeaveOnceTheirTimeRunsOutAndTheBoxKeepsToTheRest) {
    CHitGauge gauge;
    gauge.AddHit(BoxAt(0, 0, 0, 1), 0x80, 0.3f);   // reaches x -1 .. 1
    gauge.AddHit(BoxAt(4, 0, 0, 1), 0x280, 0.1f);  // newest: x 3 .. 5, runs out first
    gauge.Age(0.05f);
    ASSERT_EQ(gauge.Count(), 2);
    EXPECT_NEAR(gauge.Hits()->time, 0.05f, 1e-6f);
    gauge.Age(0.05f);
    ASSERT_EQ(gauge.Count(), 1) << "a time run down to 0 is over";
    EXPECT_EQ(gauge.Hits()->kind, 0x80u);
    EXPECT_NEAR(gauge.Hits()->time, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(gauge.Box().max.x, 1.0f);
    gauge.AddHit(BoxAt(0, 0, 0, 1), 0x80, std::nanf(""));
    gauge.Age(0.3f);
    EXPECT_EQ(gauge.Count(), 0) << "a NaN time keeps no node";
    EXPECT_EQ(gauge.Hits(), nullptr);

    for (int32_t frame = 0; frame < 4 * CHitGauge::kPoolSize; ++frame) {
        gauge.Age(0.05f);
        ASSERT_NE(gauge.AddHit(BoxAt(0, 0, 0, 1), 0x80, 0.4f), nullptr) << "frame " << frame;
    }
    EXPECT_EQ(gauge.Count(), 8) << "0.4 s of hits at 20 frames a second";
}

}  // namespace
}  // namespace hit_gauge_test
