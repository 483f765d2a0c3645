// What the game adds to the script state: script classes (the class registration list of
// engine/script/oxlua_binding.h, each class registered with its configured collection limit and checked
// every frame) and global functions that scripts may call. Both lists are filled by explicit
// registration calls at start-up and walked by OpenScriptModules / CloseScriptModules. Main thread only.
#pragma once

#include <cstdint>

#include "engine/script/oxlua.h"

struct ScriptFunctionRecord {
    const char* name = nullptr;
    oxLuaFunction function = nullptr;
    ScriptFunctionRecord* next = nullptr;
};

// Link the record at the head of its list; a record already in the list stays where it is.
void RegisterScriptFunction(ScriptFunctionRecord& record);

ScriptFunctionRecord* FirstScriptFunction();

// Bound script handlers allowed before a collection ([Script] MaxHandlersBeforeGC).
extern int32_t g_ScriptHandlerBudget;
// Raised while a chunk from data is loaded or run.
extern int32_t g_ScriptLoading;

// Every script class of the registration list, in list order, with its configured limit; then every
// registered function as a global.
void OpenScriptModules();
// Every registered function's global removed, unless a script replaced it with a script function.
void RemoveScriptFunctions();
// Every registered global removed, then the state closed.
void CloseScriptModules();
// Three full collections (so that finalisers freeing other objects run to the end), then the state closed.
void CloseScriptState();

// Sets the collector threshold to [Script] MaxMemoryBeforeGC kilobytes (none from 4194304), which
// collects fully when the state already holds that much, then checks the script classes in list order
// until one forces a collection (at most one per frame).
void ApplyScriptMemoryBudget();
