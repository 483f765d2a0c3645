// The placement, orientation, effect and camera methods of entity values: distances and angles to a
// position, teleporting and stepping toward one, turning to look at another entity, the entity's effect
// links by index, and, on camera entities, activation, frustum tests, the eight noise setters, the
// camera's link to an object and whether an object sits at the view's centre. Main thread only.
#pragma once

// Hands the methods to the entity values' method table (start-up, before the script classes register).
void InstallPlacementEntityMethods();
