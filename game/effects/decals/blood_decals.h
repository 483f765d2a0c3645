// Actors' blood through the decal manager: hit decals cast by rays in a cone, bleeding drops laid as one
// running decal path, the blood a drop stands for from the game settings' decal configurations.
#pragma once

// Installs the decal manager as the actors' blood decals (once at start-up); RemoveBloodDecals undoes it.
void InstallBloodDecals();
void RemoveBloodDecals();
