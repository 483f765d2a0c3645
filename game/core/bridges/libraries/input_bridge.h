// The game's calls into the input devices and the input configuration: reading the devices each
// frame, suspending them while the game is in the background, the keyboard's channels, and the
// configuration's start and end.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

void UpdateActiveInputConfig();
void ReadInputDevices(float realFrameTime);  // read every device, update channels and actions
void ClearFirstMouseChannels();              // no button stays held while the game is in the background
void SuspendInputDevices();
void ResumeInputDevices();
struct KeyChannelState {
    bool down;
    bool pressed;  // in this update
};
bool HasKeyboard();

// The game's answers to the input configuration (options, pause); false takes them away.
void InstallInputGame(bool installed);
KeyChannelState ReadKeyboardChannel(const char* name);  // all false for an unknown channel
void StartInputConfig();  // built-in bindings, active configuration, Init(0, 115), Reset, SelectBindings
void StopInputConfig();   // free the toggled array, end the configuration, release the binding sets
