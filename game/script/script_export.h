// The values a designer sets on a script binding ("luaStruct"): pairs of children, a type code then the
// value named by its key, exported into an instance table or the globals.
#pragma once

#include "engine/platform/xmb/xmb_node.h"

struct lua_State;
class CResourceBank;

// Finds the object of a kind that a data value names by its 64-bit id (through the bank and its parents)
// and pushes its script value; false, with nothing pushed, when there is none. Curves and tips stacks are
// found here; the world's layer installs the finders of zones, positions, paths and video setups at
// start-up (a kind without a finder drops its keys).
using ScriptObjectFinder = bool (*)(lua_State* state, CResourceBank* bank, uint64_t id);
enum class EScriptObjectKind { Zone, Position, Curve, Path, VideoSetup, TipsStack, CellPhoneCall, Count };
void SetScriptObjectFinder(EScriptObjectKind kind, ScriptObjectFinder finder);
ScriptObjectFinder GetScriptObjectFinder(EScriptObjectKind kind);
bool PushScriptObjectById(lua_State* state, EScriptObjectKind kind, CResourceBank* bank, uint64_t id);

// Sets target[key] for every whole pair of the node; `target` is a stack index of a table, or 0 for the
// globals. A value that cannot be had (an object not found, a kind not exported) drops its key. Objects
// are found by id through the bank and its parents.
void ExportScriptData(lua_State* state, const oxXMBNode& data, CResourceBank* bank, int target);
// Sets to nil every global that a whole pair of the node names.
void ClearExportedScriptData(lua_State* state, const oxXMBNode& data);
