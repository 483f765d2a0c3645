// General-purpose script functions: game time and slow motion, random choice, the arithmetic that the
// script language's number type lacks, and values interpolated by the game clock. Script numbers are
// single-precision floats; an argument that is missing or does not read as a number counts as 0. Every
// function clears its arguments before pushing its results. Main thread only.
#pragma once

struct lua_State;

struct CScriptFunction {
    const char* name;
    int (*function)(lua_State* state);
};

// The functions of this file, ended by an entry with a null name.
extern const CScriptFunction kUtilityScriptFunctions[];

// Defines every function of the list as a global of the state.
void RegisterScriptFunctions(lua_State* state, const CScriptFunction* functions);

// The interpolations, for native callers as well.
float InterpolateValueWithSpeed(float value, float from, float to, float speed, float dt);
float InterpolateValueWithTime(float startTime, float from, float to, float duration, float now);
