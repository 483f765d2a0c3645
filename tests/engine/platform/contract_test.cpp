/*
 * Checks that a broken contract ends the program with a report naming place, condition and
 * message, and that calls which keep the contract pass. The death tests match that report from a
 * child process, so the state a dying statement changes never reaches the test itself. Without
 * ZORVA_ASSERTS a single test takes their place and shows that conditions are not even evaluated.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/platform/contract.h"
#include "engine/platform/debug.h"
#include "engine/platform/jobs/jobring.h"
#include "support/thread_roles.h"

namespace {

#if ZORVA_ASSERTS

// Death tests fork (or, thread-safe, run the program again up to the statement): the report they match is
// what the child wrote on standard error before it aborted.
class ContractDeathTest : public testing::Test {
  protected:
    ContractDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

int Half(const int* value) {
    // The check must come before the dereference: null then ends in the report the test matches,
    // not in a plain memory fault with no such text.
    ZORVA_ASSERT(value != nullptr, "Half() of nothing (%d callers)", 1);
    return *value / 2;
}

TEST_F(ContractDeathTest, ABrokenContractNamesItsPlaceConditionAndMessage) {
    EXPECT_DEATH(Half(nullptr),
                 "contract_test\\.cpp:[0-9]+: contract broken: value != nullptr: Half\\(\\) of "
                 "nothing \\(1 callers\\)");
    const int four = 4;
    EXPECT_EQ(Half(&four), 2);
}

TEST_F(ContractDeathTest, NullWhereAValueIsRequired) {
    oxFwJob job;
    EXPECT_DEATH(static_cast<void>(ThreadPoolPostJob(nullptr, &job)),
                 "ThreadPoolPostJob\\(\\) needs a queue");
    EXPECT_DEATH(static_cast<void>(JobPushArg(nullptr, 1)), "JobPushArg\\(\\) needs a job record");
    EXPECT_DEATH(ThreadPoolWaitAll(2, nullptr), "ThreadPoolWaitAll\\(\\) needs the list of its 2 jobs");
    // Nothing to wait for needs no list.
    ThreadPoolWaitAll(0, nullptr);
}

TEST_F(ContractDeathTest, AnotherThreadIsRefusedAndTheOwnerOrNoOwnerPasses) {
    uint32_t other = 0;
    std::thread([&] { other = zorva::ThisThreadId(); }).join();
    ASSERT_NE(other, 0u);
    ASSERT_NE(other, zorva::ThisThreadId());
    EXPECT_DEATH(ZORVA_ASSERT_THREAD(other, "the render thread"),
                 "contract broken: wrong thread: the render thread only");
    ZORVA_ASSERT_THREAD(zorva::ThisThreadId(), "the render thread");
    ZORVA_ASSERT_THREAD(0u, "the render thread");  // no owner yet
}

TEST_F(ContractDeathTest, ARoleIsCheckedAgainstTheThreadHoldingIt) {
    // No role taken: any thread may call.
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_RENDER_THREAD();
    // The role is given away only in the child. The parent still has no holder for kMain, so it
    // can take the role itself below.
    EXPECT_DEATH(
        {
            zorva::test::GiveRoleToAnotherThread(zorva::ThreadRole::kMain);
            g_oxDebug.SetColour(0xFFFFFFFFu);
        },
        "contract broken: wrong thread: the main thread only");
    zorva::TakeThreadRole(zorva::ThreadRole::kMain);
    EXPECT_EQ(zorva::ThreadOfRole(zorva::ThreadRole::kMain), zorva::ThisThreadId());
    ZORVA_ASSERT_MAIN_THREAD();  // the holder itself passes
    zorva::ReleaseThreadRole(zorva::ThreadRole::kMain);
    EXPECT_EQ(zorva::ThreadOfRole(zorva::ThreadRole::kMain), 0u);
}

#else

TEST(ContractTest, ReleaseBuildsDoNotEvaluateTheCondition) {
    int evaluated = 0;
    // Each condition would increment the counter if it ran, leaving 2 after both lines; 0 shows
    // that neither did.
    ZORVA_ASSERT(++evaluated == 0, "never evaluated");
    ZORVA_ASSERT_THREAD(static_cast<uint32_t>(++evaluated), "never evaluated");
    EXPECT_EQ(evaluated, 0);
}

#endif

}  // namespace
