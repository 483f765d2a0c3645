// The electric arcs' world in the running game: the [ElectricitySystem] switch, the portal-cell instances
// the cull marks seen, the occlusion rays on the physics world, and the 3-D scene's effects batch with the
// main view's camera.
#pragma once

void InstallArcWorld();
void RemoveArcWorld();
