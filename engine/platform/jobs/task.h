// Task modules: jobs whose task object comes from a separately loaded library or from the program's
// own list of built-in tasks.
//
// Module interface (Linux form): the module "Name" is the shared library "libName_Master.so" in the
// program's own folder (never looked up on the library search path). It is built against
// engine/platform/jobring.h and exports
//
//     extern "C" oxFwTask* GetEntryPoint();
//
// returning a task object allocated with `new`; the program deletes it when the module is unloaded.
// Right after GetEntryPoint returns, the program stores the owning record in the task's `owner` field,
// which the worker reads after Finish to mark the job done.
#pragma once

#include <cstdint>

#include "engine/platform/jobs/jobring.h"

using oxTaskEntryPoint = oxFwTask* (*)();

class oxTaskModule : public oxFwJob {
  public:
    static constexpr int kFileNameSize = 512;

    oxTaskModule() = default;
    ~oxTaskModule();

    void* module = nullptr;             // the loaded library; null when none
    char fileName[kFileNameSize] = {};  // the last file name a load formed
};

// Loads (replacing what the record held) and binds a module's task; false leaves the record empty.
// Must not run while the record's job is posted and not yet done.
bool TaskModuleLoad(oxTaskModule* record, const char* moduleName);
// The same from the program's own list of built-in tasks only: no file is ever tried.
bool TaskModuleLoadBuiltIn(oxTaskModule* record, const char* moduleName);
// Deletes the task object and frees the module; an empty record is left unchanged.
void TaskModuleUnload(oxTaskModule* record);

// A task built into the program, found by module name before any file is tried. The node must
// outlive every load; registering it again changes nothing.
struct oxBuiltInTask {
    const char* moduleName;
    oxTaskEntryPoint entry;
    oxBuiltInTask* next = nullptr;
};
void RegisterBuiltInTask(oxBuiltInTask* task);

// Claims the first free record of the task-module table (id = its index); null when all are claimed.
oxTaskModule* FindFreeTaskModuleSlot(oxTaskModule* moduleTable);

// The framework library's two record tables, one after the other from one base.
struct oxFwJobTables {
    oxTaskModule modules[kJobTableSize];
    oxFwJob jobs[kJobTableSize];
};
