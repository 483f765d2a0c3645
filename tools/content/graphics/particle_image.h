// Particle effect images (".PRT") from their JSON form, and back.
//
// The JSON form names what the library reads: "capacity", "materials" (64-bit name hashes, the "MAT."
// table), and the tables "systems", "emitters", "modifiers", "triggers" and "renderers", each an array of
// objects whose members are the records' fields (see particle_image.cpp for the names). A system lists
// its elements by table index; a modifier's "curves" give a particle field, an input and 16 keys (or
// "from" and "to", spread evenly). Fields left out are 0, except the factors that default to 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JsonValue;

bool BuildParticleImage(const JsonValue& source, std::vector<uint8_t>* image, std::string* error);
// The JSON form of a valid image (one that the library's checks accept).
bool DumpParticleImage(const std::vector<uint8_t>& image, JsonValue* out, std::string* error);
