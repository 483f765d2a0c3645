// By-name readers of a record's fields: the record's node, the key and the default written in the
// reading code. The stored value is returned, converted when the file stores another numeric type;
// the default only when the record has no value or no field of that name. A field that exists but
// holds no number (a STRING, an OBJECT, an array) reads as 0.
#pragma once

#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"

int32_t XmbReadInt(const oxXMBNode& node, const char* key, int32_t fallback);
uint32_t ReadXmbInt(const oxXMBNode& node, const char* key, uint32_t fallback);
float XmbReadFloat(const oxXMBNode& node, const char* key, float fallback);
uint8_t ReadPropertyBool(const oxXMBNode& node, const char* key, uint8_t fallback);
// 0 stands in for the default.
uint64_t ReadPropertyU64(const oxXMBNode& node, const char* key);
// The value wrapped in a node of its own: GetUInt32 of the node's first child (0 when it has none).
uint32_t XmbReadFirstIntDefault(const oxXMBNode& node, uint32_t fallback);
