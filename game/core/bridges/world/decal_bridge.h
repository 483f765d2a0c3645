// The decals' world in the running game: the [System] pool sizes, the game's clock, the physics world's
// rays and the banks its bodies came from, the carriers' matrices, the materials' options and the 3-D
// scene's decal batch.
#pragma once

void InstallDecalWorld();
void RemoveDecalWorld();
