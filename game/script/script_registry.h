// What the game adds to the script state: modules (each opened with its argument when the state opens
// and polled every frame) and global functions that scripts may call. Both lists are filled by explicit
// registration calls at start-up and walked by OpenScriptModules / CloseScriptModules. Main thread only.
#pragma once

#include <cstdint>

#include "engine/script/oxlua.h"

struct ScriptModuleRecord {
    void (*open)(lua_State* state, void* argument) = nullptr;
    bool (*poll)(lua_State* state) = nullptr;  // true ends the frame's poll walk
    void* reserved = nullptr;
    void* argument = nullptr;
    ScriptModuleRecord* next = nullptr;
};

struct ScriptFunctionRecord {
    const char* name = nullptr;
    oxLuaFunction function = nullptr;
    ScriptFunctionRecord* next = nullptr;
};

// Link the record at the head of its list; a record already in the list stays where it is.
void RegisterScriptModule(ScriptModuleRecord& record);
void RegisterScriptFunction(ScriptFunctionRecord& record);

ScriptModuleRecord* FirstScriptModule();
ScriptFunctionRecord* FirstScriptFunction();

// Bound script handlers allowed before a collection ([Script] MaxHandlersBeforeGC).
extern int32_t g_ScriptHandlerBudget;
// Raised while a chunk from data is loaded or run.
extern int32_t g_ScriptLoading;

// The modules' open functions in list order, then every registered function as a global.
void OpenScriptModules();
// Every registered function's global removed, unless a script replaced it with a script function.
void RemoveScriptFunctions();
// Every registered global removed, then the state closed.
void CloseScriptModules();
// Three full collections (so that finalisers freeing other objects run to the end), then the state closed.
void CloseScriptState();

// Sets the collector threshold to [Script] MaxMemoryBeforeGC kilobytes (none from 4194304), which
// collects fully when the state already holds that much, then polls the modules in list order until one
// answers true.
void ApplyScriptMemoryBudget();
