// A task module for the tests. Its task counts its runs through the owner's first argument word and
// its deletion through the eighth, when the test put counters there.
#include "engine/platform/jobs/jobring.h"

namespace {

class CountingTask : public oxFwTask {
  public:
    ~CountingTask() override {
        if (owner && owner->args[7]) ++*reinterpret_cast<int*>(owner->args[7]);
    }
    void Prepare() override {}
    void Execute() override {
        if (owner->args[0]) ++*reinterpret_cast<int*>(owner->args[0]);
    }
    void Finish() override {}
};

}  // namespace

#if defined(TASK_MODULE_zorvaTestTask)
extern "C" oxFwTask* GetEntryPoint() {
    return new CountingTask;
}
#elif defined(TASK_MODULE_zorvaNullTask)
extern "C" oxFwTask* GetEntryPoint() {
    return nullptr;
}
#else
// No entry point at all.
extern "C" int NotTheEntryPoint() {
    return sizeof(CountingTask);
}
#endif
