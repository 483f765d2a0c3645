/*
 * When a link of a pure-dynamics controller breaks, measures the two linked bodies and turns the
 * small ones into debris. The controller needs an owner and a positive threshold from the hook,
 * else nothing changes.
 */
#include "game/physics/effects/debris_listener.h"

#include "engine/physics/controllers/phys_puredyn.h"

void CPhysicsDebrisListener::OnLinkBroken(const oxPhysLinkEvent& event) {
    oxPhysController* controller = event.controller;
    if (!controller || !event.constraint || !threshold_ || !controller->IsType(kPhysKindRigid)) return;
    auto& pureDyn = static_cast<oxPhysControllerPureDyn&>(*controller);
    if (!pureDyn.GetOwner()) return;
    const float threshold = threshold_(*controller);
    if (threshold <= 0) return;
    // Both sides of a pure-dynamics controller's link are its own pieces: the link's two bodies.
    for (kit::Body* body : {event.constraint->GetBodyA(), event.constraint->GetBodyB()}) {
        if (!body) continue;
        const uint64_t piece = pureDyn.GetBodyHash(body);
        if (!piece) continue;
        Vec4 min, max;
        Mat44 transform;
        pureDyn.GetBodyBounds(piece, 2, min, max, transform);
        const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z, dw = max.w - min.w;
        // Squared diagonal against squared threshold, so no root is needed: extents 3, 4, 0 and 0
        // give 25, which a threshold of 25 leaves alone.
        if (dx * dx + dy * dy + dz * dz + dw * dw >= threshold) continue;
        pureDyn.SetBodyCollisionLayer(kDebrisLayer, piece, 2);
        pureDyn.SetBodyQuality(0, piece, false);
    }
}
