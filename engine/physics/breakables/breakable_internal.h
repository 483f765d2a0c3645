// What the breakable controller's files share: the piece-group mark, the counted-link test and the kit
// body of a data record.
#pragma once

#include <cstdint>

#include "engine/physics/breakables/breakable.h"

namespace breakable_internal {

inline constexpr uint8_t kNoPieceGroup = 0xFF;

inline bool IsCountedLink(uint32_t flags) {
    return (flags & kBreakRecordLink) && !(flags & kBreakRecordNotCounted);
}

inline Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

inline kit::Body* RecordBody(const oxPhysData& data, const oxPhysDataRecord& record) {
    return static_cast<kit::Body*>(data.RecordObject(record));
}

}  // namespace breakable_internal
