/*
 * Both public functions narrow a range of ray parameters with ClipRangeBySlab, one call per face,
 * and return the upper end that is left. They differ in the offset from the centre and in whether
 * the range starts at 0 or at -FLT_MAX.
 */
#include "game/resources/banks/ray_box_exit.h"

#include <cfloat>

namespace {

// Clips [lower, upper] of origin + t direction by the three slabs of the box; o = origin - centre.
float ClipBySlabs(const Mat44& box, const Vec4& offset, const Vec4& direction, float lower, float upper) {
    for (int i = 0; i < 3; ++i) {
        const Vec4& row = box.r[i];
        float half = 0.5f * Vec4LengthXYZW(row);
        Vec4 axis = Vec4NormalizedCopy(row);
        float d = Vec4DotXYZ(direction, axis);
        float o = Vec4DotXYZ(offset, axis);
        // With half = 2, o = 0 and d = 1 this gives t >= -2; the far face, passed as den = -1,
        // gives t <= 2.
        if (!ClipRangeBySlab(upper, lower, -half - o, d)) return 0.0f;   // near face
        if (!ClipRangeBySlab(upper, lower, -half + o, -d)) return 0.0f;  // far face
    }
    return lower <= upper ? upper : 0.0f;
}

}  // namespace

bool ClipRangeBySlab(float& upper, float& lower, float num, float den) {
    if (den > 0.0f) {
        if (num > upper * den) return false;
        if (num > lower * den) lower = num / den;
    } else if (den < 0.0f) {
        if (num > lower * den) return false;
        if (num > upper * den) upper = num / den;
    } else {
        return num <= 0.0f;
    }
    return true;
}

float RayExitFromBoxCentre(const Mat44& box, const Vec4& direction) {
    return ClipBySlabs(box, {0, 0, 0, 0}, direction, -FLT_MAX, FLT_MAX);
}

float RayExitFromBox(const Mat44& box, const Vec4& origin, const Vec4& direction) {
    return ClipBySlabs(box, Vec4SubXYZ(origin, box.r[3]), direction, 0.0f, FLT_MAX);
}
