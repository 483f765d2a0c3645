// The atmospheric effects' world in the running game: the [AtmoFXes] switches, the main camera, the
// physics world's rays, the portal world's cells and the game's frame time.
#pragma once

void InstallAtmoFxWorld();
void RemoveAtmoFxWorld();
