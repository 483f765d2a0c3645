/*
 * Converts engine vectors to the AI's three-float form and keeps the small records built on them.
 */
#include "game/ai/ai_helpers.h"

void CopyToAiVector(const Vec4& from, CAiVector& to) {
    to = {from.x, from.y, from.z};
}

void SetTrackedPosition(CAiTrackedPosition& object, const Vec4& point) {
    CAiVector p;
    CopyToAiVector(point, p);
    if (!object.positionSet) {
        object.positionSet = true;
        // Both start equal, so the first point shows no movement from the origin.
        object.current = object.previous = p;
        return;
    }
    object.previous = object.current;
    object.current = p;
}

void SetAiTarget(CAiTargetRecord& object, const Vec4& point, CAiPointConversion convert) {
    CopyToAiVector(point, object.target);
    // The conversion reads the target just stored, so the copy must come first.
    object.convertedTarget = convert ? convert(object.target) : object.target;
}

bool ContainsValue(const CAiValueArray& object, uint32_t value) {
    // A null array ends the loop at once, whatever its count.
    for (uint32_t i = 0; object.values && i < object.count; ++i)
        if (object.values[i] == value) return true;
    return false;
}
