// The rain's world in the running game: the [RainSystem] settings, the current camera's view, motion and
// frustum, the area box of the cluster a bank belongs to, and the render lights of the light entities.
#pragma once

void InstallRainWorld();
void RemoveRainWorld();
