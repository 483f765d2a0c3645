// The controlled deformation's step counting: the series of step amounts, the steps an impulse or a hitter
// adds, the amount of the last steps, and the wait of a hitter that has just deformed the object.
#include "game/props/objects/controlled_deformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/objects/hashes.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

class ControlledDeformationTest : public ObjectModelTest {};

float SeriesSum(const CControlledDeformation& d) {
    float sum = 0.0f;
    for (int32_t k = 0; k < d.NeededSteps; ++k)
        sum += d.FirstAmount * std::pow(d.Ratio, float(k));
    return sum;
}

CRefRecord Hitter(uintptr_t body) {
    CRefRecord record{};
    record.word[0] = body;
    return record;
}

TEST_F(ControlledDeformationTest, TheDefaultSeriesSplitsTheTotalOverTenStepsFromTwentyUp) {
    CControlledDeformation d;
    d.SolveSeries();
    EXPECT_FLOAT_EQ(d.FirstAmount, 20.0f);
    EXPECT_NEAR(d.Ratio, 1.3322f, 5e-4f);
    EXPECT_NEAR(SeriesSum(d), 1000.0f, 0.1f);
    EXPECT_LE(d.seriesRounds, CControlledDeformation::kSeriesRounds);
    EXPECT_LT(d.seriesRounds, CControlledDeformation::kSeriesRounds) << "it met the tolerance";
}

TEST_F(ControlledDeformationTest, ASingleStepCannotMeetTheToleranceAndIsWorthTwiceTheTotal) {
    CControlledDeformation d;
    d.NeededSteps = 1;
    d.SolveSeries();
    EXPECT_FLOAT_EQ(d.FirstAmount, 2000.0f);
    EXPECT_EQ(d.seriesRounds, CControlledDeformation::kSeriesRounds);
    EXPECT_TRUE(d.AddStepsFromImpulse(7.0f));
    EXPECT_FLOAT_EQ(d.AmountOfLastSteps(), 2000.0f);
}

TEST_F(ControlledDeformationTest, ImpulsesAddStepsRoundedBeyondTheThreshold) {
    const struct {
        float impulse;
        int32_t steps;
    } cases[] = {{2.0f, 0}, {-2.0f, 0}, {1.0f, 0}, {7.0f, 1}, {-7.0f, 1}, {16.9f, 1}, {17.0f, 2}, {52.0f, 5}};
    for (const auto& c : cases) {
        CControlledDeformation d;
        EXPECT_EQ(d.StepsFromImpulse(c.impulse), c.steps) << c.impulse;
        EXPECT_EQ(d.AddStepsFromImpulse(c.impulse), c.steps > 0) << c.impulse;
        EXPECT_EQ(d.StepCount, c.steps) << c.impulse;
        EXPECT_EQ(d.LastSteps, c.steps) << c.impulse;
    }
}

TEST_F(ControlledDeformationTest, TheLastStepsAreWorthTheirTermsAndStepsPastTheEndNothing) {
    CControlledDeformation d;
    d.SolveSeries();
    ASSERT_TRUE(d.AddStepsFromImpulse(17.0f));  // steps 0 and 1
    EXPECT_NEAR(d.AmountOfLastSteps(), 20.0f * (1.0f + d.Ratio), 1e-3f);
    ASSERT_TRUE(d.AddStepsFromImpulse(72.0f));  // 7 more: steps 2 to 8
    float expected = 0.0f;
    for (int k = 2; k < 9; ++k)
        expected += 20.0f * std::pow(d.Ratio, float(k));
    EXPECT_NEAR(d.AmountOfLastSteps(), expected, 1e-2f);
    ASSERT_TRUE(d.AddStepsFromImpulse(32.0f));  // 3 more: only step 9 counts
    EXPECT_EQ(d.StepCount, 12);
    EXPECT_NEAR(d.AmountOfLastSteps(), 20.0f * std::pow(d.Ratio, 9.0f), 1e-2f);
    ASSERT_TRUE(d.AddStepsFromImpulse(12.0f));
    EXPECT_EQ(d.StepCount, 13) << "steps past the end still count";
    EXPECT_FLOAT_EQ(d.AmountOfLastSteps(), 0.0f) << "but are worth nothing";
}

TEST_F(ControlledDeformationTest, KeysAreReadWithTheirDefaultsAndAZeroOverrideNeverDeformsByContact) {
    JsonTree tree(R"({"name": "CompControlledDeformation", "type": "ControlledDeformation", "children": [
        {"name": "OverloadsPerHitter", "type": "HitterOverload", "array": true, "values": [
          {"children": [{"name": "HitterActorName", "type": "STRING", "value": "pike"},
                        {"name": "NbDeformationStepsAtContact", "type": "SINT32", "value": 0}]},
          {"children": [{"name": "HitterActorName", "type": "STRING", "value": "Hammer"},
                        {"name": "NbDeformationStepsAtContact", "type": "SINT32", "value": 3}]}]},
        {"name": "NeededHitsToFullyBreak", "type": "SINT32", "value": 6}]})");
    CControlledDeformation d;
    d.StepCount = 4;
    d.Load(tree.Root());
    EXPECT_EQ(d.StepCount, 0);
    EXPECT_EQ(d.NeededSteps, 6);
    EXPECT_FLOAT_EQ(d.MinImpulse, 2.0f);
    EXPECT_FLOAT_EQ(d.ImpulsePerStep, 10.0f);
    EXPECT_FLOAT_EQ(d.TotalAmount, 1000.0f);
    EXPECT_FLOAT_EQ(d.DisableRatio, 0.75f);
    EXPECT_FLOAT_EQ(d.ForbidDuration, 0.1f);
    ASSERT_EQ(d.overrideCount, 2);
    ASSERT_NE(d.FindHitterOverride(HashString("PIKE")), nullptr);
    EXPECT_EQ(d.FindHitterOverride(HashString("Saw")), nullptr);
    d.SolveSeries();

    // The pike never deforms it, however hard; the hammer adds its three steps, however softly.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(d.DeformFromContact(Hitter(0x10 + i), true, HashString("PIKE"), 500.0f), 0.0f);
        d.Update(1.0f);
    }
    EXPECT_EQ(d.StepCount, 0);
    EXPECT_GT(d.DeformFromContact(Hitter(0x20), true, HashString("HAMMER"), 0.5f), 0.0f);
    EXPECT_EQ(d.StepCount, 3);
    // A body that is no actor's adds nothing by contact.
    d.Update(1.0f);
    EXPECT_FLOAT_EQ(d.DeformFromContact(Hitter(0x30), false, HashString("HAMMER"), 500.0f), 0.0f);
    EXPECT_EQ(d.StepCount, 3);
}

TEST_F(ControlledDeformationTest, AHitterWaitsBeforeItDeformsAgainAndEachContactRestartsTheWait) {
    CControlledDeformation d;
    d.SolveSeries();
    const CRefRecord hitter = Hitter(0x40);
    EXPECT_GT(d.DeformFromContact(hitter, true, 0, 17.0f), 0.0f);
    EXPECT_EQ(d.StepCount, 2);
    // Contacts every 0.06 s: each finds it waiting and starts the 0.1 s again, so it never deforms.
    for (int i = 0; i < 5; ++i) {
        d.Update(0.06f);
        EXPECT_FLOAT_EQ(d.DeformFromContact(hitter, true, 0, 17.0f), 0.0f) << i;
    }
    EXPECT_EQ(d.StepCount, 2);
    // Another hitter is not held by its wait.
    EXPECT_GT(d.DeformFromContact(Hitter(0x41), true, 0, 17.0f), 0.0f);
    // Once 0.1 s go by without a contact, it deforms again.
    d.Update(0.06f);
    d.Update(0.06f);
    EXPECT_GT(d.DeformFromContact(hitter, true, 0, 17.0f), 0.0f);
    EXPECT_EQ(d.StepCount, 6);
}

}  // namespace
}  // namespace zorva::test
