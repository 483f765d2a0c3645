// The time manager on an injected clock: grants per step up to MaxCall, the budget of the step clock, a
// postponed task, and the periodic task that falls due again after its period of world time.
#include "engine/ai/time_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/ai/world_definition.h"

namespace {
namespace time_manager {

// The clock counts seconds, while Tpf is in milliseconds: adding 0.0004 here uses 0.4 of a Tpf of
// 0.5.
double g_now = 0.0;
double Now(void*) {
    return g_now;
}

struct TimeManagerTest : ::testing::Test {
    Kaim::CWorldDefinition definition;
    Kaim::CTimeManager manager;
    void SetUp() override {
        // The clock is a global and keeps its value from one test to the next, so each test sets
        // it back.
        g_now = 0.0;
        definition.SetTag("TimeMgt");
        Kaim::CWorldDefinition& task = definition.AddChild("Aperiodic");
        task.SetName("TaskSteering");
        task.AddChildWithText("Priority", "1.0");
        task.AddChildWithText("Tpf", "0.5");
        task.AddChildWithText("MaxCall", "100");
        definition.AddChild("Periodic").SetName("TaskRefineGoalRefresh");
        // Child 1 is the Periodic entry just added after Aperiodic; Child gives it as const, so
        // the cast is needed to put the period in.
        const_cast<Kaim::CWorldDefinition*>(definition.Child(1))->AddChildWithText("Period", "3000");
        definition.AddChild("Estimations").AddChildWithText("TraceLine", "1.0");
        std::string error;
        ASSERT_TRUE(manager.Create(definition, error)) << error;
        // From here on time passes only when a test moves g_now, so the budgets do not depend on
        // the speed of the machine.
        manager.SetClock(&Now, nullptr);
    }
};

TEST_F(TimeManagerTest, MaxCallGrantsPerStepAndTheNextStepBeginsAgain) {
    // The Estimations entry is no task and is not counted.
    ASSERT_EQ(manager.TaskCount(), 2);
    Kaim::CTimeManager::CTask* task = manager.FindTask("TaskSteering");
    ASSERT_NE(task, nullptr);
    // Task names are matched with their case.
    EXPECT_EQ(manager.FindTask("tasksteering"), nullptr);
    EXPECT_EQ(manager.Estimation("TraceLine"), 1.0);
    for (int step = 0; step < 2; ++step) {
        manager.BeginStep(step * 50.0);
        // No Start or End is called, so no time is charged and MaxCall alone ends the grants.
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(manager.CanRun(task, nullptr)) << "grant " << i + 1 << " of step " << step;
        EXPECT_FALSE(manager.CanRun(task, nullptr)) << "the 101st";
    }
    EXPECT_FALSE(manager.CanRun(nullptr, nullptr));
}

TEST_F(TimeManagerTest, TheBudgetCountsTheStepClockAndAPostponedTaskWaitsForTheNextStep) {
    Kaim::CTimeManager::CTask* task = manager.FindTask("TaskSteering");
    manager.BeginStep(0.0);
    ASSERT_TRUE(manager.CanRun(task, nullptr));
    manager.Start(task);
    g_now += 0.0004;  // 0.4 ms of the 0.5 ms budget
    manager.End(task);
    // 0.4 ms is still below 0.5, so the task is granted once more. The budget is checked at the
    // grant and does not cut running work: the total may end above it, here at 0.6 ms.
    ASSERT_TRUE(manager.CanRun(task, nullptr));
    manager.Start(task);
    g_now += 0.0002;
    manager.End(task);
    EXPECT_FALSE(manager.CanRun(task, nullptr)) << "the budget is spent";
    manager.BeginStep(50.0);
    EXPECT_TRUE(manager.CanRun(task, nullptr));
    // Time and grants are both left in this step, so the refusal comes from the postponement
    // alone.
    manager.Postpone(task);
    EXPECT_FALSE(manager.CanRun(task, nullptr));
    manager.BeginStep(100.0);
    EXPECT_TRUE(manager.CanRun(task, nullptr));
}

TEST_F(TimeManagerTest, ThePeriodicTaskFallsDueAgainAfterItsPeriodOfWorldTime) {
    Kaim::CTimeManager::CTask* refresh = manager.FindTask("TaskRefineGoalRefresh");
    ASSERT_NE(refresh, nullptr);
    manager.BeginStep(0.0);
    EXPECT_TRUE(manager.CanRun(refresh, nullptr)) << "due at once";
    EXPECT_FALSE(manager.CanRun(refresh, nullptr));
    // The period runs from the last grant at 0: 2999 is one short and 3000 is due. The grant at
    // 3000 then sets the next one to 6000.
    manager.BeginStep(2999.0);
    EXPECT_FALSE(manager.CanRun(refresh, nullptr));
    manager.BeginStep(3000.0);
    EXPECT_TRUE(manager.CanRun(refresh, nullptr));
    manager.BeginStep(5999.0);
    EXPECT_FALSE(manager.CanRun(refresh, nullptr));
    manager.BeginStep(6000.0);
    EXPECT_TRUE(manager.CanRun(refresh, nullptr));
}

// Uses a definition of its own, since the fixture's SetUp insists on one that is accepted.
TEST(TimeManager, AWrongTaskIsRefusedByName) {
    Kaim::CWorldDefinition definition;
    Kaim::CWorldDefinition& task = definition.AddChild("Aperiodic");
    task.SetName("Bad");
    task.AddChildWithText("Priority", "1.0");
    task.AddChildWithText("Tpf", "fast");
    task.AddChildWithText("MaxCall", "100");
    Kaim::CTimeManager manager;
    std::string error;
    EXPECT_FALSE(manager.Create(definition, error));
    // The error names the task, not the field that failed to parse.
    EXPECT_EQ(error, "task Bad");
}

}  // namespace time_manager
}  // namespace
