// The medallion: its glow stays within [0.7, 1.0] and repeats every pi/3 s; the attack light then the
// detection light leave only the detection light shown; the scripts' methods reach it.
#include <gtest/gtest.h>

#include <cmath>

#include "game/inventory/objects/object_messages.h"
#include "game/inventory/tools/medallion_object.h"

namespace {

TEST(MedallionObject, TheGlowStaysWithinItsRangeAndRepeatsEveryThirdOfPi) {
    constexpr float kPeriod = 3.14159265f / 3.0f;
    float lowest = 2.0f, highest = -1.0f;
    for (int i = 0; i <= 600; ++i) {
        const float t = float(i) * 0.01f;
        const float glow = MedallionIntensity(t);
        lowest = std::fmin(lowest, glow);
        highest = std::fmax(highest, glow);
        EXPECT_NEAR(MedallionIntensity(t + kPeriod), glow, 1e-4f) << t;
    }
    EXPECT_NEAR(lowest, 0.7f, 1e-3f);
    EXPECT_NEAR(highest, 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(MedallionIntensity(0.0f), 0.7f);
    EXPECT_NEAR(MedallionIntensity(kPeriod / 2.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(MedallionIntensity(kPeriod / 4.0f), 0.7f + 0.3f * std::sqrt(0.5f), 1e-5f);
}

TEST(MedallionObject, TheAttackLightThenTheDetectionLightLeaveOnlyTheDetectionLight) {
    CMedallionObject medallion;
    IScriptMedallion& script = medallion;
    script.SwitchMedallionLight(false);
    EXPECT_TRUE(medallion.attackShown);
    EXPECT_FALSE(medallion.detectShown);
    script.SwitchMedallionLight(true);
    EXPECT_TRUE(medallion.detectShown);
    EXPECT_FALSE(medallion.attackShown);
    script.SwitchMedallionLightsOff();
    EXPECT_FALSE(medallion.detectShown || medallion.attackShown);
}

// Joining update list 4 (taken, stored, shown again) puts out whichever light shows; the other lists' queries
// leave them.
TEST(MedallionObject, TheQueryToJoinListFourPutsBothLightsOut) {
    for (const bool detection : {true, false}) {
        CMedallionObject medallion;
        medallion.SwitchMedallionLight(detection);
        for (const uint32_t list : {0u, 1u, 2u, 3u}) {
            (void)medallion.CanJoinList(list);
            EXPECT_EQ(medallion.detectShown, detection) << list;
            EXPECT_EQ(medallion.attackShown, !detection) << list;
        }
        (void)medallion.CanJoinList(4);
        EXPECT_FALSE(medallion.detectShown) << detection;
        EXPECT_FALSE(medallion.attackShown) << detection;
    }
}

// Any object event it takes (stored, shown again, detached, touched) puts out the light it shows, and the
// inventory object still handles the event.
TEST(MedallionObject, AnObjectEventPutsBothLightsOut) {
    for (const int32_t code :
         {kObjectEventLeaveInventoryDisplay, kObjectEventEnterInventoryDisplay, kObjectEventDetachAll,
          kObjectEventContact, kObjectEventUnitsShown, kObjectEventUnitsHidden})
        for (const bool detection : {true, false}) {
            CMedallionObject medallion;
            medallion.SwitchMedallionLight(detection);
            CMsgObjectEvent event(code);
            (void)medallion.HandleObjectEvent(&medallion, event);
            EXPECT_FALSE(medallion.detectShown) << code << " " << detection;
            EXPECT_FALSE(medallion.attackShown) << code << " " << detection;
        }
}

}  // namespace
