// The script layer in the game: what start-up registers and the script manager that puts it into the
// script state. The script state itself is opened and closed by the script stage of start-up.
//
// g_ScriptManager (manager 12, not updated while the game is paused): when the engine starts, it opens
// the script modules (the proxy classes, the message classes with their collection limit, the utility
// functions); every frame of a running game, in update pass 3, it applies the script memory budget and
// runs the modules' collection checks; after each bank's load it collects fully; when the engine is
// destroyed it removes the functions and the constants and collects fully. The constants themselves are
// defined when the main bank's game settings are bound.
#pragma once

class CManagerInterface;

// Registers the modules and functions of the script layer and constructs the script manager in its
// slot. Called once by the engine's creation; later calls do nothing.
void RegisterScriptLayer();
// The script manager; null before RegisterScriptLayer.
CManagerInterface* ScriptManager();
