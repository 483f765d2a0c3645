// What the object model reads of the engine that runs it: the frame timer's game time step (0 while the
// game is paused) and its game-paused byte, and the game's log channel. The engine binds them when it is
// created; until then time stands still, nothing is paused and errors go to a channel without a sink.
// Main thread only.
#pragma once

class oxLogChannel;

// A null argument binds the resting default for that value.
void BindObjectHost(const float* gameFrameTime, const bool* gamePaused, oxLogChannel* log);

float GameFrameTime();
bool IsGamePaused();
oxLogChannel& ObjectLog();
