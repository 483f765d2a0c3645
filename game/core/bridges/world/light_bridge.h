// The light entities' world in the running game: the main camera, render lights with their own
// hierarchy and node in the 3-D scene, and the portal world's scenery instances as the lights' cells.
#pragma once

void InstallLightWorld();
void RemoveLightWorld();
