// Effect blocks (kind 1681) and effect animation tracks from their JSON form, and the text dump of a block.
//
// A block's JSON form is {"root": node}. A node names its "type" ("Composite", "Particles", "Sound",
// "Random", "Selector" (also "MaterialSelector"), "LanguageSelector", "Blank") and may give "name", "id"
// ("0x..."), "loopCount" (a number, or "endless"), "matrix" (16 numbers) and "trackId"; then by type:
//   Composite: "duration" (a number or "endless"), "children": [{"start", "end", "node"}]
//   Blank: "duration"
//   Random: "noRepeat", "seed", "previous", "choices": [{"weight", "node"}] (the weight sum is written)
//   Selector, LanguageSelector: "entries": [{"key", "node"}]; Selector also "defaultKey"
//   Particles: "particles" (the particle data's id)
//   Sound: "sound" (the sound data's id), "gain", "pitch", "volumeSpread", "pitchSpread", "cone" (3),
//          "distances" (3), "factor", "word"
// A track's JSON form is {"curves": [{"animator", "element" ("0x..."), "times": [...], "values": [...],
// "int": bool}]}: the "FXES", "DATA", "IDS!" and "EOF!" chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JsonValue;

bool BuildEffectBlock(const JsonValue& source, std::vector<uint8_t>* block, std::string* error);
bool BuildEffectTrack(const JsonValue& source, std::vector<uint8_t>* track, std::string* error);
// One line per record, children indented below their parent; false for a block the library refuses.
bool DumpEffectBlock(const std::vector<uint8_t>& block, std::string* text, std::string* error);
