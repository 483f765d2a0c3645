// Readers of the small records that hold vectors, rotations, colours, matrices and rigid transforms:
// named children holding 32-bit floats ("X", "Y", "Z", "W"; matrix rows "_0" to "_3"; transforms
// "Rot" and "Pos"). Each reader resolves where its components lie in a record once, from the first
// record that has an "X", and then reads every later record by those offsets: all records that pass
// through one reader share one layout. Reads stay inside the record's image whatever the layout.
//
// Outputs are laid out as the maths types: four floats x, y, z, w (w, the scalar part, last for a
// rotation); a 4x4 matrix as sixteen floats, row by row.
#pragma once

#include "engine/platform/xmb/xmb_node.h"

// A rotation followed by a position.
struct XmbTransform {
    float rotation[4];
    float position[4];
};

// Four components; an Empty node gives (0, 0, 0, 1), an absent component its default (W: 1).
void ReadXmbVector4(const oxXMBNode& node, float out[4]);
// A rotation, read as ReadXmbVector4 with offsets of its own.
void ReadXmbQuaternion(const oxXMBNode& node, float out[4]);
// Three components; W is always 0.
void ReadXmbVector3(const oxXMBNode& node, float out[4]);
// Two components.
void ReadXmbVector2(const oxXMBNode& node, float out[2]);
// Rows "_0" to "_3", each read as ReadXmbVector4; an Empty node gives the identity, an absent row
// (0, 0, 0, 1).
void ReadXmbMatrix44(const oxXMBNode& node, float out[16]);
// "Rot" read as a rotation, "Pos" as three components.
void ReadXmbTransform(const oxXMBNode& node, XmbTransform* out);
// True when the rotation is exactly (0, 0, 0, 1) and the position exactly 0.
bool IsIdentityTransform(const XmbTransform& transform);

// Forgets every resolved offset; the next record of each reader resolves them again (after the data
// layouts changed).
void ResetXmbVectorReaderSlots();
