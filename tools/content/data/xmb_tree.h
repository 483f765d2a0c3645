// Data trees as values, their JSON form and their image writer.
//
// JSON form of a node: {"name": ..., "type": ...} and then, by kind:
//   scalar  "value": a number (BOOL also true/false; FLOAT and DOUBLE also "nan", "inf", "-inf";
//           integers also "0x..." strings), null when it has no value;
//   STRING  "value": a string, null when the slot holds no string;
//   OBJECT  "type" is the layout's type name and "children": [nodes], null when it has no value;
//   VIRTUAL "type": "VIRTUAL", "layout": the slot's type name, "value": the value's node (no name);
//   array   "array": true and "values": [...]: plain values for scalars and strings, {"children": [...]}
//           for OBJECT elements (the array's "type" is then their layout's name), nodes without names
//           for VIRTUAL elements. An empty array of OBJECT elements also gives their layout: "fields":
//           [nodes], one per field, with null or 0 values, empty arrays and placeholder VIRTUAL values.
// Type names are those GetTypeName gives. Dumping an image and building the dump gives back a tree
// that reads the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "tools/content/json.h"

struct XmbTree {
    std::string name;
    uint32_t type = kXmbObject;  // the slot's own type: kXmbVirtual for a VIRTUAL slot
    std::string layout;          // OBJECT and VIRTUAL: the layout's type name
    bool isArray = false;
    bool hasValue = true;
    uint64_t bits = 0;               // a scalar: the integer's bits, or the float's
    std::string text;                // a STRING's bytes
    std::vector<XmbTree> children;   // OBJECT: its fields; array: its elements; VIRTUAL: its value
    std::vector<XmbTree> prototype;  // an empty OBJECT array: one element giving the elements' layout

    static XmbTree Object(std::string name, std::string layout);
    static XmbTree UInt64(std::string name, uint64_t value);
    static XmbTree String(std::string name, std::string text);
    // An array of `type` elements (for OBJECT arrays, `layout` names the elements' layout).
    static XmbTree Array(std::string name, uint32_t type, std::string layout = {});

    // Appends a child and returns it (valid until the next Add to this node).
    XmbTree& Add(XmbTree child);
};

bool XmbTreeFromJson(const JsonValue& json, XmbTree* out, std::string* error);

// Lays a tree out as an image, little-endian or big-endian. Fails on layouts the format cannot hold
// (more than 2047 children, values above 131071 bytes, array elements of differing layouts).
bool WriteXmbImage(const XmbTree& root, bool bigEndian, std::vector<uint8_t>* image, std::string* error);

// The JSON form of a tree read through its root handle; imageSize bounds the work on a damaged or
// self-referring image, which fails with a message.
bool DumpXmbTree(const oxXMBNode& root, size_t imageSize, JsonValue* out, std::string* error);
