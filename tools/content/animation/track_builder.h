// Animation track files (bank kind 1684) built from a JSON form, and dumped back to one.
//
// {"length": s, "chunks": [chunk, ...]} where a chunk is {"tag": "MSG!" | "FXS!" | "MORF" | "SUBS", "keys":
// [key, ...]} (keys in ascending "t") or {"tag": "EXTR", "tracks": n} (n zeroed 128-byte extra tracks).
// Keys: "MSG!" {"t", "text", "value"}; "FXS!" {"t", "effect": 64-bit id, "flags", "start", "duration",
// "bone": 32-bit id, "matrix": [16 floats] (identity)}; "MORF" {"t", "path"}; "SUBS" {"t", "show" (1),
// "time", "text": 64-bit id}. Texts and effects become "REFS" links (kind 3: the text held inline; kind 4:
// the resource id) patched into their record words; the file is "EVT!", "DATA", "REFS", "EOF!".
//
// The dump reads a file as the bank does: the blocks from the start up to "EOF!" or an unknown tag, the
// "DATA" chunks checked against their block, the links of "REFS" listed with the words they patch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

bool BuildAnimTrackFile(const JsonValue& form, std::vector<uint8_t>* file, std::string* error);
bool DumpAnimTrackFile(const std::vector<uint8_t>& file, JsonValue* form, std::string* error);
