// The object model and the cameras as the engine brings them up and down: the class registries, the
// game's own managers and the cinematics that play.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

void BuildCameraClassRegistry();

// The game's own managers (the message manager, the cheats) are in their manager-table slots.
void InstallGameManagers();
void ReleaseEngineBuffers();  // the class registry arrays and the zone bank type
// The camera manager's node pools, made after the memory library and freed at shutdown.
void CreateCameraPools();
void DestroyCameraPools();
void StopPlayingCinematics();  // every cinematic of the playing list
