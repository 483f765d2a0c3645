// Liquid surface objects (bank item kind 5668): the "LIQS" header, one 48-byte element per cluster and
// each cluster's "LIQC" grid (header, links, sample pairs, the three height buffers at rest and the
// blocked and forced masks), written from a JSON description and dumped back to one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

// {"clusters": [{"key": "0x..", "origin": [x, y, z], "nx": N, "nz": N, "hmin": H, "hmax": H,
//   "spacing": D, "speed": C, "viscosity": M, "damping": K, "blockedRing": true, "blocked": [[x, z], ...],
//   "links": [{"key": "0x..", "pairs": [[sx, sz, tx, tz], ...]}]}]}
bool BuildLiquidObject(const JsonValue& description, std::vector<uint8_t>* out, std::string* error);
// The description of an object BuildLiquidObject wrote (blocked samples listed one by one).
bool DumpLiquidObject(const std::vector<uint8_t>& object, JsonValue* out, std::string* error);
