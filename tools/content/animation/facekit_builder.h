// Facial-animation kit objects from their JSON form: a face actor (bank kind 1686) or an animation set
// (kind 1687), written as the data trees the game's kit loader reads (game/resources/banks/face_kit.h).
//
// {"kind": "actor", "name": N, "elements": [texts],
//  "nodes": [{"name", "min" (0), "max" (1), "inputs": [{"node" (an earlier node), "weight"}]}],
//  "bones": [{"name", "t": [x, y, z] (cm), "r": [x, y, z, w], "s": [x, y, z],
//             "links": [{"node", "t", "r", "s"}]}],
//  "groups": [{"name", "animations": [ANIMATION]}]}
// {"kind": "set", "actor": N, "group": G, "animations": [ANIMATION]}
// ANIMATION: {"name", "duration", "curves": [{"node", "keys": [t0, v0, t1, v1, ...] in time order}]}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

bool BuildFaceKitObject(const JsonValue& form, std::vector<uint8_t>* image, std::string* error);
