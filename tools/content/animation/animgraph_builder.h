// Animation graph resources (kind 1674: "TNDB" nodes, "DATA" transition rules, "EOF!") built from a JSON
// form, and dumped back to one.
//
// Form: {"root": node, "rules": [rule, ...] (optional)}. Every node: {"kind": "play" | "playWeighted" |
// "group" | "layers" | "setVar" | "switch" | "weightsFromVar" | "boneWeights", "id": n (0), "key": n (-1),
// "next": node (optional)} and, by kind:
// - play: "mode": "LOOP" | "ONCE" | "SYNCHRONIZED" | {"var": name} (LOOP), "start": seconds (optional: the
//   play starts there), "speed": x (optional), "clip": id, "pair": [a, b] ([0, 0]);
// - playWeighted: the play fields without "clip", and "clips": [{"clip": id, "pair": [a, b], "weight": w or
//   {"var": name}}, ...];
// - group: "children": [node, ...]; layers: "layers": [{"additive": bool, "drivesPhase": bool, "weight": w,
//   "child": node}, ...];
// - setVar: "assign": [{"name": text, "type": "text" | "int1" | "int2" | "float" | "int64", "value": text,
//   number or [low, high]}, ...];
// - switch: "conditions": [{"name": text, "type": as above}, ...], "cases": [{"values": [one per condition:
//   a text ("*" matches any), a number, [low, high], or null for int1 / float], "child": node}, ...];
// - weightsFromVar: "inputs": [{"var": name} or {"value": x}, ...], "outputs": [name, ...];
// - boneWeights: "bones": [[id, weight], ...] (id 0: every bone).
// A rule: {"record": [duration, source mode, target mode, start ratio], "before": [condition, ...],
// "after": [condition, ...]}, each condition {"name": text, "type": as above, "value": as in setVar}.
// Ids are numbers or "0x..." texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

bool BuildAnimGraph(const JsonValue& form, std::vector<uint8_t>* item, std::string* error);
// The JSON form of an item: its nodes from the root, links followed, with each node's offset.
bool DumpAnimGraph(const std::vector<uint8_t>& item, JsonValue* form, std::string* error);
