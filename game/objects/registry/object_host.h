// What the object model reads of the engine that runs it: the frame timer's game time step (0 while the
// game is paused) and its game-paused byte, and the game's log channel. The engine binds them when it is
// created; until then time stands still, nothing is paused and errors go to a channel without a sink.
// Main thread only.
#pragma once

class oxLogChannel;

// A null argument binds the resting default for that value.
void BindObjectHost(const float* gameFrameTime, const bool* gamePaused, oxLogChannel* log);

float GameFrameTime();
// The absolute game time in seconds; bound apart from the rest because only a few users read it.
void BindGameAbsoluteTime(const float* gameTime);
float GameAbsoluteTime();
bool IsGamePaused();
oxLogChannel& ObjectLog();
