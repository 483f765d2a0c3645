/*
 * Exercises the life of a task module in one record: load by name, run as a job, load again,
 * unload, and fail to load. The fixture takes a free record from the framework's module table, and
 * the tests pass it to the load and unload calls. A record is empty when its module handle and its
 * task are both null, and the failure tests come back to that state. The last test gets its task
 * from a registered function instead of a library file.
 */
#include "engine/platform/jobs/task.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/platform/jobs/framework.h"

namespace {

// The test modules are built beside this program: libzorvaTestTask_Master.so (a counting task),
// libzorvaNoEntry_Master.so (no "GetEntryPoint") and libzorvaNullTask_Master.so (a null task).
class TaskModules : public ::testing::Test {
  protected:
    void SetUp() override {
        lib_ = std::make_unique<oxFwPCXenonFrameworkLib>();
        lib_->processAffinityMask = 1;
        lib_->SetProcessorFilter(1);
        record_ = FindFreeTaskModuleSlot(lib_->TaskModuleTable());
        // A fatal failure here keeps the test body from running, so the tests use the record
        // without checking it again.
        ASSERT_NE(record_, nullptr);
    }

    void ExpectEmpty() {
        EXPECT_EQ(record_->module, nullptr);
        EXPECT_EQ(record_->task, nullptr);
    }

    std::unique_ptr<oxFwPCXenonFrameworkLib> lib_;
    oxTaskModule* record_ = nullptr;
};

TEST_F(TaskModules, LoadedModuleRunsOnTheWorkers) {
    ASSERT_TRUE(TaskModuleLoad(record_, "zorvaTestTask"));
    EXPECT_STREQ(record_->fileName, "libzorvaTestTask_Master.so");
    EXPECT_NE(record_->module, nullptr);
    ASSERT_NE(record_->task, nullptr);
    EXPECT_EQ(record_->task->owner, record_);

    lib_->Init();
    int runs = 0;
    oxFwJob* job = record_;
    for (int batch = 0; batch < 3; ++batch) {
        // The job is reused, so its arguments are rebuilt before each post; the wait below ensures
        // that no worker still uses them.
        JobClearArgs(job);
        JobPushArg(job, reinterpret_cast<uint64_t>(&runs));
        lib_->PostJob(job);  // posted by its task-module id, the plain index
        ThreadPoolWaitAll(1, &job);
        EXPECT_EQ(job->done.load(), 1u);
    }
    EXPECT_EQ(runs, 3);
    lib_->Term();
}

TEST_F(TaskModules, SecondLoadReleasesTheFirstTask) {
    ASSERT_TRUE(TaskModuleLoad(record_, "zorvaTestTask"));
    int deleted = 0;
    // The test task finds its deletion counter through this argument. The address is written once,
    // yet the count reaches 2, so the argument must survive the second load.
    record_->args[7] = reinterpret_cast<uint64_t>(&deleted);
    ASSERT_TRUE(TaskModuleLoad(record_, "zorvaTestTask"));
    EXPECT_EQ(deleted, 1);
    EXPECT_NE(record_->task, nullptr);
    EXPECT_EQ(record_->task->owner, record_);

    TaskModuleUnload(record_);
    EXPECT_EQ(deleted, 2);
    ExpectEmpty();
    TaskModuleUnload(record_);  // an empty record stays as it is
    ExpectEmpty();
}

TEST_F(TaskModules, FailedLoadsLeaveTheRecordEmpty) {
    struct Case {
        const char* module;
        const char* fileName;
    } cases[] = {
        {"zorvaNoEntry", "libzorvaNoEntry_Master.so"},    // no "GetEntryPoint": the module is freed again
        {"zorvaNullTask", "libzorvaNullTask_Master.so"},  // a null task object
        {"FireProcess", "libFireProcess_Master.so"},      // no such file beside the program
    };
    for (const Case& c : cases) {
        // Starting from a loaded record shows that a failed load also drops the earlier task,
        // while the file name keeps the last attempt.
        ASSERT_TRUE(TaskModuleLoad(record_, "zorvaTestTask"));
        EXPECT_FALSE(TaskModuleLoad(record_, c.module)) << c.module;
        EXPECT_STREQ(record_->fileName, c.fileName);
        ExpectEmpty();
    }
    // A name too long for the file-name buffer is refused.
    EXPECT_FALSE(TaskModuleLoad(record_, std::string(300, 'x').c_str()));
    ExpectEmpty();
}

// At namespace scope because the factory is a plain function and cannot hand a test's local
// counter to the task.
int g_builtInDeleted = 0;

class BuiltIn : public oxFwTask {
  public:
    ~BuiltIn() override { ++g_builtInDeleted; }
    void Prepare() override {}
    void Execute() override {}
    void Finish() override {}
};

oxFwTask* MakeBuiltIn() {
    return new BuiltIn;
}

TEST_F(TaskModules, BuiltInTaskNeedsNoFile) {
    // Static, so the registered address stays valid after the test returns.
    static oxBuiltInTask builtIn{"zorvaBuiltIn", &MakeBuiltIn};
    RegisterBuiltInTask(&builtIn);
    ASSERT_TRUE(TaskModuleLoad(record_, "zorvaBuiltIn"));
    EXPECT_EQ(record_->module, nullptr);
    ASSERT_NE(dynamic_cast<BuiltIn*>(record_->task), nullptr);
    EXPECT_EQ(record_->task->owner, record_);
    int before = g_builtInDeleted;
    TaskModuleUnload(record_);
    EXPECT_EQ(g_builtInDeleted, before + 1);
    ExpectEmpty();
}

}  // namespace
