// Physics data blocks (bank item kind 5666): the version 2.2 block of entries, area B (initial states),
// area A (the tables of each physical object) and area C (the kit objects, "ZPHC"), written from a JSON
// description and dumped back to one. Names become 64-bit ids by HashStringUpper64. A constraint's "path"
// gives its entry the id of that path instead of its name's: in a path set (kind 5667, the same block) a
// point-to-path constraint is held on the bank's path of that id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

// Writes the block. False with the reason when the description is incomplete or breaks a limit of the
// format (record numbers past 16 bits; a breakable object of more than 256 bodies or 512 links).
bool BuildPhysicsBlock(const JsonValue& description, std::vector<uint8_t>* out, std::string* error);
// Reads a block written by BuildPhysicsBlock into a description that builds it again byte for byte.
bool DumpPhysicsBlock(const std::vector<uint8_t>& block, JsonValue* out, std::string* error);
