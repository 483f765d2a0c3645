// Values of data-tree nodes that the records keep pointers to. The values of an array that the records read
// in place, four bytes per element (floats or 32-bit integers): null for a node that is no such array, so
// that a record never reads past the elements the image holds.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

inline const uint8_t* WordArrayData(const oxXMBNode& node) {
    return node.IsArray() && node.GetValueSize() == 4 ? node.GetValue() : nullptr;
}

// The array's element count when WordArrayData gives its values, else 0.
inline int32_t WordArrayCount(const oxXMBNode& node) {
    return WordArrayData(node) ? node.GetArraySize() : 0;
}

// A 64-bit id child: 0 when absent or an array.
inline uint64_t IdChild(const oxXMBNode& node, const char* key) {
    return node.GetChildByName(key).GetUInt64();
}

// The text of a single STRING node (its bytes end inside the image), or null.
inline const char* NodeTextOrNull(const oxXMBNode& node) {
    bool text = !node.IsArray() && node.GetType() == kXmbString && node.HasValue();
    return text ? reinterpret_cast<const char*>(node.GetValue()) : nullptr;
}

// The same with the empty text for a node that holds none.
inline const char* NodeText(const oxXMBNode& node) {
    const char* text = NodeTextOrNull(node);
    return text ? text : "";
}

// The element count of an array whose elements hold data. Elements of no size are not checked against
// the image, so a damaged tree could claim billions of them: such an array counts as empty.
inline int32_t ArrayElementCount(const oxXMBNode& array) {
    return array.GetValueSize() > 0 ? array.GetArraySize() : 0;
}

// A vector read from an array of up to four floats: the components the array holds replace the fallback's,
// the others keep it.
inline Vec4 ReadArrayVector(const oxXMBNode& node, Vec4 fallback) {
    const int32_t n = node.GetArraySize();
    for (int32_t i = 0; i < n && i < 4; ++i)
        (&fallback.x)[i] = node.GetArrayItem(i).GetFloat();
    return fallback;
}
