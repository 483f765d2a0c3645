// The camera script functions: scripts retune the game camera's follow configuration through a working
// copy the camera keeps for them (a begin call fills it from the configuration in use, setters change it
// word by word, an end call blends the camera to it), ask about the camera's speed regime and blend, drive
// the top-noise camera, and ask whether the current camera stands in a zone. Without a game camera (or a
// top-noise camera) the calls do nothing and the questions answer false or 0. Main thread only.
#pragma once

// Registers the functions as script globals (defined when the script modules open).
void RegisterCameraScriptFunctions();

// Opens the game camera's working configuration: a copy of the follow configuration in use, with the
// camera's script-edit flag raised. Script-callable under the same name.
struct lua_State;
int gCameraGameBeginConfig(lua_State* state);
