#include "game/hero/hands/hand_sweep.h"

#include <algorithm>

#include "compat/physics/kit.h"
#include "engine/platform/contract.h"

bool CHandSweepShape::Build(const Vec4& h, float margin) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (list) return false;
    const float r = std::max(h.x, h.z);
    // A box lower than it is wide gives a capsule of no segment, a sphere of the box's width.
    const float half = std::max(h.y - r, 0.0f);
    kit::Shape* capsule = kit::CreateCapsule({0, -half, 0, 0}, {0, half, 0, 0}, r + margin);
    if (!capsule) return false;
    kit::Shape* children[kChildren] = {};
    bool made = true;
    for (kit::Shape*& child : children) {
        child = kit::CreateConvexTransformShape(capsule, kit::Transform());
        made = made && child;
    }
    if (made) list = kit::CreateList(children, nullptr, kChildren);
    // The list holds what it needs: the builder's references go.
    for (kit::Shape* child : children)
        if (child) child->RemoveReference();
    capsule->RemoveReference();
    if (!list) return false;
    radius = r + margin;
    halfSegment = half;
    return true;
}

void CHandSweepShape::Release() {
    if (list) list->RemoveReference();
    list = nullptr;
    radius = halfSegment = 0.0f;
}
