/*
 * Decides whether two things in the physics world may touch, from their 32-bit filter words and a
 * symmetric layer matrix. The object, list child and ray overloads just pick the two words and
 * hand them to the two-word overload, so the rule lives in one place. SetLayerRow changes the
 * matrix behind later answers, while SetCollidableLayer changes the layer stored in the words
 * themselves.
 */
#include "engine/physics/kit/phys_filter.h"

// The position in the table is the layer number (COLL_SYS_WATER is 13), so inserting or reordering
// names renumbers the layers.
const char* const kPhysLayerNames[kPhysLayerNameCount] = {
    "COLL_SYS_FORCE_COLLIDE_ALL",
    "COLL_SYS_FORCE_COLLIDE_NONE",
    "COLL_SYS_SCENERY",
    "COLL_SYS_DYNAMICS",
    "COLL_SYS_DYNAMICS_ONLY",
    "COLL_SYS_CHARACTER_PROXY",
    "COLL_SYS_CHARACTER_NO_SCENERY",
    "COLL_SYS_SCENARY_ONLY",
    "COLL_SYS_DEBRIS_DEBRIS",
    "COLL_SYS_DEBRIS_DYN",
    "COLL_SYS_EFFECTOR",
    "COLL_SYS_HITZONE_GENERATOR",
    "COLL_SYS_HITZONE_LISTENER",
    "COLL_SYS_WATER",
    "COLL_SYS_AI",
    "COLL_SYS_AI_VISION",
    "COLL_SYS_AI_CANGO",
    "COLL_SYS_FORCE_CAST_ALL",
    "COLL_SYS_CAMERA",
    "COLL_SYS_DYNAMICS_HERO",
    "COLL_SYS_DYNAMICS_ONLY_HERO",
    "COLL_SYS_CHARACTER_PROXY_HERO",
    "COLL_SYS_COLLIDE_ONLY_HERO",
    "COLL_SYS_DYNAMICS_VHC_HERO",
    "COLL_SYS_HITGEN_VHC_HERO",
    "COLL_SYS_COLLIDE_ONLY_VHC_HERO",
    "COLL_SYS_COLLIDE_ONLY_VHC_AND_HERO",
};

oxPhysBaseCollisionFilter::oxPhysBaseCollisionFilter() {
    for (uint32_t i = 0; i < 32; ++i) {
        for (uint32_t j = 0; j < 32; ++j)
            matrix_[i][j] = (i == j || i == 0 || j == 0) ? 1 : 0;
    }
}

// Each row also writes its mirror column, so for a pair set by two calls the later row wins.
void oxPhysBaseCollisionFilter::SetLayerRow(uint32_t row, const uint8_t bytes[kLayerRowSize]) {
    if (row >= 32 || !bytes) return;
    for (uint32_t j = 0; j < kLayerRowSize; ++j) {
        matrix_[row][j] = bytes[j];
        matrix_[j][row] = bytes[j];
    }
}

bool oxPhysBaseCollisionFilter::IsCollisionEnabled(uint32_t a, uint32_t b) const {
    if ((a | b) & kPhysFilterNothing) return false;
    const uint32_t la = a & kPhysLayerMask, lb = b & kPhysLayerMask;
    // Tested before the matrix, because the constructor sets entry [0][31] to 1 and layer 0 would
    // otherwise hit layer 31.
    if (la == kPhysLayerNone || lb == kPhysLayerNone) return false;
    if (matrix_[la][lb] == 0) return false;
    const uint32_t diff = a ^ b;
    // The group codes count only between words that agree in bits 5-18 and 22-29; one differing
    // bit there lets the pair collide.
    if ((diff & (0x1Fu << 5)) || (diff & (0x1FFu << 10)) || (diff & (0xFFu << 22))) return true;
    const uint32_t ga = (a >> 19) & 7, gb = (b >> 19) & 7;
    // Code 7 must be tested before code 0: 7 against 0 gives false, 0 against 3 true, 3 against 3
    // false and 3 against 4 true.
    if (ga == 7 || gb == 7) return false;
    if (ga == 0 || gb == 0) return true;
    return ga != gb;
}

bool oxPhysBaseCollisionFilter::IsCollisionEnabled(const kit::WorldObject& a,
                                                   const kit::WorldObject& b) const {
    return IsCollisionEnabled(a.GetFilterInfo(), b.GetFilterInfo());
}

bool oxPhysBaseCollisionFilter::IsCollisionEnabled(const kit::WorldObject& a, const kit::Shape& collection,
                                                   uint32_t childKey, const kit::WorldObject& b) const {
    uint32_t first = collection.GetChildFilterInfo(static_cast<int>(childKey));
    // A convex list is one piece to the filter: it answers with its owner's word.
    if ((first & kPhysFilterUseOwner) || collection.GetType() == kit::ShapeType::kConvexList) {
        first = a.GetFilterInfo();
    }
    return IsCollisionEnabled(first, b.GetFilterInfo());
}

bool oxPhysBaseCollisionFilter::IsRayEnabled(uint32_t ray, const kit::Shape& collection,
                                             uint32_t childKey) const {
    return IsCollisionEnabled(ray, collection.GetChildFilterInfo(static_cast<int>(childKey)));
}

bool oxPhysBaseCollisionFilter::IsRayEnabled(uint32_t ray, const kit::WorldObject& object) const {
    return IsCollisionEnabled(ray, object.GetFilterInfo());
}

namespace {

// The list under a body's shape, seen through a bounding-volume wrapper.
kit::Shape* ListOf(kit::Shape* shape) {
    // One wrapper level is removed. A convex list is not a kList, so it yields null and the body's
    // own word gets the layer, the word the child overload reads for it.
    if (shape && shape->GetType() == kit::ShapeType::kBvTree) shape = shape->GetWrapped();
    return shape && shape->GetType() == kit::ShapeType::kList ? shape : nullptr;
}

}  // namespace

void SetCollidableLayer(uint32_t layer, kit::WorldObject& object) {
    layer &= kPhysLayerMask;
    kit::Shape* list = ListOf(object.GetShape());
    bool ownWord = list == nullptr;
    if (list) {
        for (int i = 0; i < list->GetChildCount(); ++i) {
            const uint32_t info = list->GetChildFilterInfo(i);
            if (info & kPhysFilterUseOwner) {
                ownWord = true;
            } else {
                // The bits above the layer are kept, so sub-system fields and group codes survive
                // a layer change.
                list->SetChildFilterInfo(i, (info & ~kPhysLayerMask) | layer);
            }
        }
    }
    // Written once after the loop, however many children defer to the owner.
    if (ownWord) object.SetFilterInfo((object.GetFilterInfo() & ~kPhysLayerMask) | layer);
}
