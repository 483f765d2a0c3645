// The height-map sectors in the physics world: each sector map that holds a slot of g_HeightMapManager
// becomes a fixed body whose collision shape answers from the map's height samples (the render library's
// copy of them), with holes where the map hides its patches.
#pragma once

// Hands the manager its physics side (at engine start) and takes it back (at engine end).
void InstallHeightMapPhysics();
void RemoveHeightMapPhysics();
