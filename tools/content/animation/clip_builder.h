// Animation clips ("ANM!" items, kind 1673) built from a JSON form, and dumped back to one.
//
// Form: {"id": "0x...", "once": seconds, "loop": seconds, "channels": [channel, ...]}. A channel:
// {"type": "bone" | "root" | "ik", "bone": id, "level": n (optional), "rotation" / "translation" /
// "scale": track (bone and root channels, each optional), "bones": [upper, middle, end], "weight": track,
// "target": track (IK channels)}. A track: {"duration": seconds, "times": "float" | "16bit" (float),
// "encoding": 0, 2, 4 or 6 (0), "kind": "linear" | "tcb" | "smooth" (linear), "flags": ["relative",
// "wrapBefore", "wrapAfter", "negateFirst"] (none), "keys": [{"t": seconds, "value": [x, y, z] or a
// quaternion [x, y, z, w] or a weight, "tcb": [tension, continuity, bias] (optional)}, ...]}. The tool
// quantises the values as the encoding asks. Ids are numbers or "0x..." texts.
//
// Optional animation data: "markers": [{"next": clip id, "at": normalised time}, ...] (from which phase
// this clip may be left for the following one), "values": [default, ...] (the parameter values a
// reference copies), "root": {"flags": n, "type": n} (0 and 0), "layer": n (0). A clip with none of them
// is written without animation data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

// The item's bytes: an "ANM!" block with the clip's 64-bit id, then the "DATA" block of the animation.
bool BuildClip(const JsonValue& form, std::vector<uint8_t>* item, std::string* error);
// The JSON form of an item's animation: its channels and each track's keys as the game decodes them.
bool DumpClip(const std::vector<uint8_t>& item, JsonValue* form, std::string* error);
