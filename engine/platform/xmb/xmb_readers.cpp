#include "engine/platform/xmb/xmb_readers.h"

#include <cstring>

namespace {

// Reads key from node: the stored bytes when the field holds the expected type, the getter's
// conversion of the field otherwise. Looking the key up starts after the field fetched last, so reading
// a record's keys in file order costs one comparison each.
template <typename T, uint32_t kType, T (oxXMBNode::*Get)() const>
T ReadByName(const oxXMBNode& node, const char* key, T fallback) {
    if (!node.HasValue()) return fallback;
    int32_t j = node.FindChild(key);
    if (j < 0) return fallback;
    if (const uint8_t* slot = node.ChildSlotOfType(j, kType, sizeof(T))) {
        T value;
        std::memcpy(&value, slot, sizeof(T));
        return value;
    }
    return (node.GetChild(j).*Get)();
}

}  // namespace

int32_t XmbReadInt(const oxXMBNode& node, const char* key, int32_t fallback) {
    return ReadByName<int32_t, kXmbSInt32, &oxXMBNode::GetInt32>(node, key, fallback);
}

uint32_t ReadXmbInt(const oxXMBNode& node, const char* key, uint32_t fallback) {
    return ReadByName<uint32_t, kXmbUInt32, &oxXMBNode::GetUInt32>(node, key, fallback);
}

float XmbReadFloat(const oxXMBNode& node, const char* key, float fallback) {
    return ReadByName<float, kXmbFloat, &oxXMBNode::GetFloat>(node, key, fallback);
}

uint8_t ReadPropertyBool(const oxXMBNode& node, const char* key, uint8_t fallback) {
    return ReadByName<uint8_t, kXmbBool, &oxXMBNode::GetBool>(node, key, fallback);
}

uint64_t ReadPropertyU64(const oxXMBNode& node, const char* key) {
    return ReadByName<uint64_t, kXmbUInt64, &oxXMBNode::GetUInt64>(node, key, 0);
}

uint32_t XmbReadFirstIntDefault(const oxXMBNode& node, uint32_t fallback) {
    if (!node.HasValue()) return fallback;
    return node.GetChild(0).GetUInt32();
}
