// Until the effect library runs effect trees, the demo bank's first particle image runs bare over the demo
// object: bound once its material is attached, then advanced, drawn and submitted every game frame.
#pragma once

// Game thread, each frame before the hand-shake.
void RunBareParticles();
// A bank is unloading or being discarded: its images go with it.
void StopBareParticles(const void* bank);
// Before the render library ends.
void StopAllBareParticles();
// The fixed step of one game frame (the simulation follows the frames handed to the render thread, not the
// clock, so that a given frame's particles are the same on every run and every backend).
inline constexpr float kBareParticleStep = 1.0f / 30.0f;
