// The particle debug view ([Fx] ShowParticlesBoundingSpheres): each submitted run of sprites is shown by a
// cross at every particle and its system's bounding sphere, drawn with the debug shapes on the main thread.
#pragma once

// Sets the particle library's debug-draw byte and installs the view (off: the byte is cleared).
void StartParticleDebugView(bool on);
void StopParticleDebugView();
