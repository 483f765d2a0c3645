// The animation components the game's actors own: a player (kind 1) or a pose-only holder (kind 2), made
// in the actor's bank arena. An actor's player names layer 0 "$Main"; until behaviours choose what their
// layers play, an actor with an "AnimGraph" hands the graph to its player at start-up ("$Main" requested
// as none, layer 0 applied), and one without loops its first "AnimTracks" clip on layer 0.
#pragma once

#include <cstdint>

class CActorEntity;
class oxAnimComponent;

// Null for another kind, or when the arena has no room.
oxAnimComponent* CreateActorAnimComponent(CActorEntity& actor, uint32_t kind);
