// Cinematic files ("CIN!") and scene files ("SCE!") built from a JSON form, and dumped back to one.
//
// Cinematic: {"kind": "cinematic", "duration": s, "word": n (0), "objects": n and "references": n (the
// totals of the cinematic and its scenes that size the host's work area), "items": [{"type": 1 (a scene),
// "entry": i}], "shots": [[shot key, ...], ...], "messages": [[{"t", "entry", "duration"}, ...], ...],
// "effects": [[effect key, ...], ...], "refs": [resource, ...]}. A shot key: {"t", "length", "item",
// "camera", "start", "end", "fadeIn": [duration, r, g, b], "fadeOut": [...]}; an effect key: {"t",
// "entry", "duration", "word1", "value", "word4", "vectors": [16 floats]}. A resource: {"type": 2, 3, 6,
// 9, 11, 12 or 13, "id": id (optional), "text": text (optional)}.
//
// Scene: {"kind": "scene", "globals": [16 floats], "objects": [{"class": "camera" | "actor" | number,
// "id": n, "name": text (31 characters at most), "hash": id, "properties": [property, ...]}], "refs":
// [...]}. A property: {"property": "position" | "heading" | "up" | "fov" | "scale" | "flag" | "messages" |
// "morph" | "subtitle" | "animation" | "effects" | "extra", "subtype": n, "keys": [...]} with keys
// {"t", "value": [x, y, z] or [x, y, z, w] or a number, "ref": i (subtype 2)}; message keys {"t",
// "entry", "duration"}; morph and subtitle keys {"t", "entry", "value": 64-bit, "duration"}; animation
// keys {"t", "entry", "times": [a, b, c, d, e, f], "lengths": [blend-in, play, third]}; effects
// {"tracks": [[effect key, ...], ...]}; extra {"records": n} (n zeroed 128-byte records).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

bool BuildCinematicFile(const JsonValue& form, std::vector<uint8_t>* file, std::string* error);
// The JSON form of a cinematic or scene file: its header, tracks and key times, and resources.
bool DumpCinematicFile(const std::vector<uint8_t>& file, JsonValue* form, std::string* error);
