/*
 * Supplies the task object behind a task-module record. A load first empties the record, then
 * looks for an entry function among the built-in tasks and, in TaskModuleLoad only, falls back on
 * a shared library; the task that function returns is bound to the record. The record owns task
 * and library until TaskModuleUnload, which its destructor also calls.
 */
#include "engine/platform/jobs/task.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "compat/sys/dynlib.h"

namespace {

std::mutex g_builtInMutex;
oxBuiltInTask* g_builtIns = nullptr;

oxTaskEntryPoint FindBuiltIn(const char* moduleName) {
    std::lock_guard<std::mutex> lock(g_builtInMutex);
    for (oxBuiltInTask* t = g_builtIns; t; t = t->next)
        if (std::strcmp(t->moduleName, moduleName) == 0) return t->entry;
    return nullptr;
}

// Loads "lib<name>_Master.so" from the program's own folder; the file name is kept in the record.
oxTaskEntryPoint LoadModuleFile(oxTaskModule* record, const char* moduleName) {
    char fileName[260];
    int n = std::snprintf(fileName, sizeof(fileName), "lib%s_Master.so", moduleName);
    // snprintf returns the full length wanted, so a cut-off name is refused: a 246-character
    // module name still fits, one of 247 gives 260 and fails.
    if (n < 0 || n >= static_cast<int>(sizeof(fileName))) return nullptr;
    std::memcpy(record->fileName, fileName, static_cast<size_t>(n) + 1);

    char path[4096 + sizeof(fileName)];
    std::snprintf(path, sizeof(path), "%s%s", compat::ProgramFolder(), fileName);
    record->module = compat::LibraryOpen(path);
    if (!record->module) return nullptr;
    return reinterpret_cast<oxTaskEntryPoint>(compat::LibrarySymbol(record->module, "GetEntryPoint"));
}

}  // namespace

void RegisterBuiltInTask(oxBuiltInTask* task) {
    std::lock_guard<std::mutex> lock(g_builtInMutex);
    // Linking a node twice could close the list into a loop that FindBuiltIn never leaves.
    for (oxBuiltInTask* t = g_builtIns; t; t = t->next)
        if (t == task) return;
    task->next = g_builtIns;
    g_builtIns = task;
}

oxTaskModule::~oxTaskModule() {
    TaskModuleUnload(this);
}

bool TaskModuleLoad(oxTaskModule* record, const char* moduleName) {
    compat::ScopedLock lock(record->lock);
    // Unload takes the same lock again, so the lock has to be re-entrant.
    TaskModuleUnload(record);
    if (!moduleName) return false;
    oxTaskEntryPoint entry = FindBuiltIn(moduleName);
    if (!entry) entry = LoadModuleFile(record, moduleName);
    oxFwTask* task = entry ? entry() : nullptr;
    if (!task) {
        // Closes a library that opened but gave no entry point or no task.
        TaskModuleUnload(record);
        return false;
    }
    JobBindTask(record, task);
    return true;
}

bool TaskModuleLoadBuiltIn(oxTaskModule* record, const char* moduleName) {
    compat::ScopedLock lock(record->lock);
    TaskModuleUnload(record);
    oxTaskEntryPoint entry = moduleName ? FindBuiltIn(moduleName) : nullptr;
    oxFwTask* task = entry ? entry() : nullptr;
    if (!task) return false;
    JobBindTask(record, task);
    return true;
}

void TaskModuleUnload(oxTaskModule* record) {
    compat::ScopedLock lock(record->lock);
    // The task goes before the library, as its destructor may be code inside that library.
    if (record->task) {
        delete record->task;
        record->task = nullptr;
    }
    if (record->module) {
        compat::LibraryClose(record->module);
        record->module = nullptr;
    }
}
