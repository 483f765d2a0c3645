// The AI world's view of the physics layer: the physics objects of types 0 and 1 that the AI manager
// gathers as dynamic obstacles each frame, and the rays, sphere sweeps and ground contacts its queries cast.
// Start-up installs both, and the crowd traversal's stand test (the world's point test).
#pragma once

void InstallAiObstacleBridge();
