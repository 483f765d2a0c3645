// The rope's catch action: its test looks for the point of the rope the hero's hands would take and
// checks that he may take it there (free of take blockers, in reach, a link left for him, free rope, no
// uncatchable stretch, facing it); its perform hands the catch to the hero action mechanism.
#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"
#include "game/world/zones/zone.h"

namespace {

constexpr float kCatchReachMargin = 1.8f;
constexpr float kCatchProbeRise = 1.8f * 0.2f;
constexpr float kCatchHeightBand = 1.08f;
constexpr float kCatchFreeMargin = 0.5f;

Vec4 Normalized4(const Vec4& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    return l > 0.0f ? Vec4{v.x / l, v.y / l, v.z / l, v.w / l} : v;
}

Vec4 Flattened(Vec4 v) {
    v.y = 0.0f;
    return Normalized4(v);
}

}  // namespace

Vec4 HeroRopeGripPoint(const CEntity& hero) {
    const Vec4 at = hero.worldMatrix.r[3];
    const Vec4 up = hero.worldMatrix.r[1];
    return {at.x + up.x * kHeroRopeGripHeight, at.y + up.y * kHeroRopeGripHeight,
            at.z + up.z * kHeroRopeGripHeight, 1.0f};
}

CRopeCatchAction* CRopeCatchAction::Create(CResourceBank* bank) {
    void* room = bank ? ArenaAllocAligned(bank, sizeof(CRopeCatchAction), alignof(CRopeCatchAction))
                      : ::operator new(sizeof(CRopeCatchAction), std::align_val_t(alignof(CRopeCatchAction)),
                                       std::nothrow);
    if (!room) return nullptr;
    auto* action = new (room) CRopeCatchAction();
    action->onHeap = bank == nullptr;
    return action;
}

bool CRopeCatchAction::IsPointInReach(const Vec4& point, const Vec4& grip, float radius) {
    const float dy = point.y - grip.y;
    if (!(dy > -kCatchHeightBand && dy < kCatchHeightBand)) return false;
    const Vec4 d = {point.x - grip.x, point.y - grip.y, point.z - grip.z, point.w - grip.w};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w) < radius;
}

bool CRopeCatchAction::Test(CPhysRope& rope, CEntity& hero, const Mat44& target, float& outDistance) {
    const Vec4 heroAt = hero.worldMatrix.r[3];
    // 1. Where the rope may not be taken.
    if (!rope.heroSetup.takeBlocker.IsPointFree(heroAt)) return false;
    // 2. Near enough to the rope's middle.
    const float radius = std::sqrt(testDistance2D);
    const float reach = rope.params.computedLength * 0.5f + radius + kCatchReachMargin;
    const Vec4 toRope = Vec4SubXYZ(rope.worldMatrix.r[3], heroAt);
    if (!(Vec4DotXYZ(toRope, toRope) < reach * reach)) return false;
    // 3. The point of the rope nearest the hands, raised a little.
    const Vec4 grip = HeroRopeGripPoint(hero);
    if (!rope.controller.chainHead) return false;  // no rope to take
    const Vec4 probe = {grip.x, grip.y + kCatchProbeRise, grip.z, 1.0f};
    Vec4 point = catchPoint;
    float ratio = catchRatio;
    RopeClosestPoint(rope.controller, probe, &point, nullptr, &ratio, nullptr);
    point.w = 1.0f;
    catchPoint = point;
    catchRatio = ratio;
    // 4. Within the hands' reach.
    if (!IsPointInReach(catchPoint, grip, radius)) return false;
    // 5. A link left for the hero.
    if (rope.controller.links[0].attached && rope.controller.links[1].attached) return false;
    // 6. Free rope, or the nearest place where it is.
    float other = -1.0f;
    if (!rope.controller.FindFreeRatio(catchRatio, nullptr, &other, kCatchFreeMargin)) {
        if (other < 0.0f) return false;
        catchRatio = other;
        catchPoint = CPhysRope::GetPointAtRatio(rope.controller, other);
        if (!IsPointInReach(catchPoint, grip, radius)) return false;
    }
    // 7. Not on a stretch the hero may not catch, its bounds given in either order.
    for (int32_t i = 0; i < rope.uncatchable.count; ++i) {
        const CRopeUncatchableSection& s = rope.uncatchable.items[i];
        const float lo = std::fmin(s.firstBound, s.secondBound), hi = std::fmax(s.firstBound, s.secondBound);
        if (lo <= catchRatio && catchRatio <= hi) return false;
    }
    // 8. Facing the catch point, on the flattened directions.
    const Vec4 toCatch = {catchPoint.x - grip.x, catchPoint.y - grip.y, catchPoint.z - grip.z, 0.0f};
    const Vec4 d = Flattened(Normalized4(toCatch));
    const Vec4 facing = Flattened(hero.worldMatrix.r[2]);
    if (!(Vec4DotXYZ(d, facing) > testAngle - 0.001f)) return false;
    // 9. The action's zone, when it has one; no condition object is read, so none refuses.
    if (resolved && testZone && !testZone->ContainsPoint(heroAt)) return false;
    (void)target;
    outDistance = std::sqrt(Vec4DotXYZ(toCatch, toCatch));
    return true;
}

bool CRopeCatchAction::TestHero(const Mat44& target, CEntity* entity, CEntity* hero, bool& ok,
                                float& squaredDistance, bool, bool) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* rope = dynamic_cast<CPhysRope*>(entity);
    float distance = 0.0f;
    const bool passed = enabled && rope && hero && Test(*rope, *hero, target, distance);
    if (!passed) {
        catchValid = false;
        return false;
    }
    if (!catchValid)
        ObjectLog().Message("Rope %s: catch %d passed at ratio %.3f, point (%.2f, %.2f, %.2f)\n",
                            rope->actorName ? rope->actorName : "?", int(idHeroAction), double(catchRatio),
                            double(catchPoint.x), double(catchPoint.y), double(catchPoint.z));
    catchValid = true;
    ok = true;
    squaredDistance = distance;
    return true;
}

bool CRopeCatchAction::Perform(CEntity* entity, const CHeroActionDesc* descriptor, CHandlingMethod* method,
                               float squaredDistance, bool refused) {
    // Only a point that a test has just found is handed on.
    if (!catchValid) return false;
    // The rope-to-rope jump catch (id 39) first asks the hero rope moves for a jump toward the rope; those
    // moves do not exist, so it goes straight to the hero action as every other catch does.
    return CHeroActionDesc::Perform(entity, descriptor, method, squaredDistance, refused);
}
