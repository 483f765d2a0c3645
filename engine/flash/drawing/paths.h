// Target paths in the slash syntax: '/' alone or in front for the root clip, child clip names separated
// by '/', ".." for the parent, and ':' before a variable name ("/hud/ammo:count", "../title", "count").
// The path-level variable operations resolve the path, and a set marks the clip as owning variables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flash {

class Player;
class Sprite;

// The walk from a clip; null when a step finds no such child, or goes above the root.
Sprite* FindClip(Sprite* start, const char* path);
// The same walk from the player's current clip, left as the current clip (null when it fails).
bool ResolveTargetPath(Player& player, const char* path);
// The clip a path names and its variable name (null for a clip-only path). Logs "'%s' does not exist."
// and fails when the clip part does not resolve.
bool SplitTargetAndVariable(Sprite* start, const char* path, Sprite** clip, const char** variable);

// Path-level variables of a player, resolved from `start`. Sets do nothing on a path that does not
// resolve or names no variable; gets report not found.
bool SetPathNumber(Player& player, Sprite* start, const char* path, float number);
bool SetPathString(Player& player, Sprite* start, const char* path, const char* text);
bool LinkPathString(Player& player, Sprite* start, const char* path, const char* text);
bool GetPathText(Player& player, Sprite* start, const char* path, char* buffer, size_t size);

}  // namespace flash
