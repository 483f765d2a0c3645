#include "game/camera/position_inertia.h"

#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"

namespace {

constexpr float kInertiaDegToRad = 0.0174533f;

void PrepareCommon(CPositionInertia& inertia, bool disable) {
    inertia.speed = inertia.duration != 0.0f ? inertia.gap / inertia.duration : 0.0f;
    if (disable) inertia.gap = inertia.duration = inertia.minimum = 0.0f;
}

template <class Inertia>
CPositionInertia* NewInertia(CResourceBank* bank) {
    void* block = ArenaAllocAligned(bank, sizeof(Inertia), alignof(Inertia));
    return block ? new (block) Inertia() : nullptr;
}

}  // namespace

void CLinearInertia::Read(CResourceBank*, const oxXMBNode& node) {
    gap = XmbReadFloat(node, "GapDistanceAllowed", 1.0f);
    duration = XmbReadFloat(node, "DurationToFillGapDistance", 0.5f);
    friction = XmbReadFloat(node, "DistanceFrictionCoeff", 0.0f);
    minimum = XmbReadFloat(node, "MinimumLinearVelocity", 0.0f);
}

void CLinearInertia::Prepare(CResourceBank*, bool disable, int32_t) {
    PrepareCommon(*this, disable);
}

void CAngularInertia::Read(CResourceBank*, const oxXMBNode& node) {
    gap = XmbReadFloat(node, "GapAngleAllowed", 3.0f);
    duration = XmbReadFloat(node, "DurationToFillGapAngle", 0.5f);
    friction = XmbReadFloat(node, "AngleFrictionCoeff", 0.9f);
    minimum = XmbReadFloat(node, "MinimumAngularVelocity", 0.0f);
}

void CAngularInertia::Prepare(CResourceBank*, bool disable, int32_t) {
    gap *= kInertiaDegToRad;
    PrepareCommon(*this, disable);
}

void CLinearAngularInertia::Read(CResourceBank* bank, const oxXMBNode& node) {
    linear.Read(bank, node);
    angular.Read(bank, node);
}

void CLinearAngularInertia::Prepare(CResourceBank* bank, bool disable, int32_t ignored) {
    linear.Prepare(bank, disable, ignored);
    angular.Prepare(bank, disable, ignored);
}

void CPositionInertiaGeneric::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode block = node.GetChildByName("PositionInertiaGeneric");
    type = static_cast<int32_t>(XmbReadFirstIntDefault(block.GetChildByName("if"), 0));
    inertia = nullptr;
    switch (type) {
        case kInertiaLinearAngular:
            inertia = NewInertia<CLinearAngularInertia>(bank);
            break;
        case kInertiaLinear:
            inertia = NewInertia<CLinearInertia>(bank);
            break;
        case kInertiaAngular:
            inertia = NewInertia<CAngularInertia>(bank);
            break;
        default:
            break;
    }
    if (inertia) inertia->Read(bank, block.GetChildByName("then"));
}

void CPositionInertiaGeneric::Resolve(CResourceBank* bank) {
    if (inertia) inertia->Prepare(bank, false, 0);
}

void CPositionInertiaGeneric::Release() {
    if (inertia) inertia->~CPositionInertia();
    inertia = nullptr;
}
