// Helpers that native script functions share: reading a transform or a list of entities from a call's
// arguments, returning nothing, a boolean, a number or a list of entities, truncating numbers, running a
// script chunk held in data, and two record initialisers of the gameplay code. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct lua_State;
class CEntity;

// The argument at `index`: three numbers a, b, c (the identity with translation (a, c, -b), next index
// + 3), an entity (its world matrix), a zone (its matrix inverted, axes normalised) or a position (its
// transform), each next index + 1; anything else gives the identity, next = index and false.
bool ScriptGetMatrixArg(Mat44& out, int& next, lua_State* state, int index);

// A native function's answer: the stack emptied, then nothing, a boolean, or a number as the game's
// single-precision float. Each returns its count of results.
int ScriptReturnNothing(lua_State* state);
int ScriptReturnBool(lua_State* state, bool value);
int ScriptReturnFloat(lua_State* state, float value);

// A script number given to the engine as an integer: truncated toward zero; a value no 32-bit integer
// holds (and NaN) gives 0.
constexpr int32_t ScriptTruncate(float value) {
    return value > -2147483648.0f && value < 2147483648.0f ? static_cast<int32_t>(value) : 0;
}

// A list of entities for script calls; its nodes come from a fixed pool shared by all lists.
struct ScriptEntityNode {
    CEntity* entity = nullptr;
    ScriptEntityNode* next = nullptr;
    ScriptEntityNode* previous = nullptr;
};

struct ScriptEntityList {
    ScriptEntityNode* first = nullptr;
    ScriptEntityNode* last = nullptr;
    int32_t count = 0;
};

inline constexpr int32_t kScriptEntityNodeCapacity = 256;

// Null when the pool is exhausted.
ScriptEntityNode* AcquireScriptEntityNode();
// Gives every node of the list back to the pool and empties it.
void ReleaseScriptEntityList(ScriptEntityList& list);
int32_t ScriptEntityNodesInUse();

// The table at the top of the stack: its entity values, in traversal order, appended to the list (values
// that are no entity are skipped, and so are entities once the pool is empty). False when the top is no
// table.
bool ScriptGetEntityListArg(ScriptEntityList& list, lua_State* state);
// Pushes a table {entity 1, entity 2, ...} in list order.
bool ScriptPushEntityList(const ScriptEntityList& list, lua_State* state);

// A script chunk held in data: its text, and the script object made from it when it is loaded by name.
class CScriptObject {
  public:
    virtual ~CScriptObject() = default;
    virtual bool LoadByName(lua_State* state, const char* name) = 0;
};

struct ScriptChunkRecord {
    const char* buffer = nullptr;
    int32_t size = 0;
    CScriptObject* object = nullptr;
    char* nameCopy = nullptr;  // in script memory
};

// Makes the script object of a chunk loaded by name, in script memory; the scripting manager installs
// it. Null until then (such chunks are then reported and left unloaded).
using ScriptObjectFactory = CScriptObject* (*)();
void SetScriptObjectFactory(ScriptObjectFactory factory);

// Without a name: runs the record's text as a chunk named "?". With a name and no script object yet:
// copies the name into script memory, creates the object and loads it by that name.
void RunScriptChunk(const char* name, ScriptChunkRecord& record);

inline Vec4 InitUnitWVector(Vec4& v) {
    v = Vec4SetUnitW();
    return v;
}

// A stimulus the AI posts: a position, an up vector and the words of the stimulus.
struct PositionUpRecord {
    Vec4 position;
    Vec4 up;
    uint32_t words[8];
    int32_t index;
    uint8_t flag;
};
void ResetPositionUpRecord(PositionUpRecord& record);
