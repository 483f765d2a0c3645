// The values a designer sets on a script binding ("luaStruct"): pairs of children, a type code then the
// value named by its key, exported into an instance table or the globals.
#pragma once

#include "engine/platform/xmb/xmb_node.h"

struct lua_State;
class CResourceBank;

// Sets target[key] for every whole pair of the node; `target` is a stack index of a table, or 0 for the
// globals. A value that cannot be had (an object not found, a kind not exported) drops its key. Objects
// are found by id through the bank and its parents.
void ExportScriptData(lua_State* state, const oxXMBNode& data, CResourceBank* bank, int target);
// Sets to nil every global that a whole pair of the node names.
void ClearExportedScriptData(lua_State* state, const oxXMBNode& data);
