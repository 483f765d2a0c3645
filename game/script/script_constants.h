// The script constants: the game's enumerations as script globals. The records are linked into one list
// by an explicit call at start-up, each put in front, so the list runs in the reverse of the table's
// order. The constants are defined when the main bank's game settings are bound and removed when the
// script manager stops; defining them again overwrites whatever a script assigned to their names.
// Main thread only.
#pragma once

struct ScriptConstantRecord {
    const char* name = nullptr;
    float value = 0.0f;
    ScriptConstantRecord* next = nullptr;
};

// Puts the record at the head of the list; a record already in the list stays where it is.
void RegisterScriptConstant(ScriptConstantRecord& record);
ScriptConstantRecord* FirstScriptConstant();
// Links the game's table of constants (all of them, in one call).
void RegisterScriptConstants();

// Sets every constant of the list as a global number, defined or not, with the globals window open.
void DefineScriptConstants();
// Removes every defined constant from the globals.
void UndefineScriptConstants();
