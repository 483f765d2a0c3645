/*
 * Turns a flow or a break into a ray and, where that ray lands, into a decal. Both placing
 * functions look up the configuration of the decal type, fill a request, cast, and touch the decal
 * manager's decals only after a hit, giving up with false at the first step that fails. A flow
 * keeps extending one trail through the id its caller holds, while a break leaves a single splash
 * that may be set alight.
 */
#include "game/inventory/liquids/liquid_decals.h"

#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_world.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/decal_records.h"

namespace {

// A hit point lies on the surface: the ray starts this far back along its direction so that it meets it.
constexpr float kHitBackOff = 0.25f;

// Gives a unit direction with w 0, for example (0, 3, 4) becomes (0, 0.6, 0.8). A direction
// without a usable length becomes straight down, so the cast still has somewhere to go.
Vec4 Normalised(const Vec4& direction) {
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Written as a negated comparison so that a NaN length is caught too; the second test catches
    // an infinite one.
    if (!(length > 1.0e-6f) || !std::isfinite(length)) return Vec4{0.0f, -1.0f, 0.0f, 0.0f};
    return Vec4{direction.x / length, direction.y / length, direction.z / length, 0.0f};
}

}  // namespace

float LiquidDecalThreshold(int32_t decalType) {
    const SkidDecalConfig* config = FindDecalConfigByType(decalType);
    return config ? config->quantityValue : -1.0f;
}

bool PlaceLiquidFlowDecal(int32_t decalType, const Mat44& where, int32_t& decalId) {
    ZORVA_ASSERT_MAIN_THREAD();
    SkidDecalConfig* config = FindDecalConfigByType(decalType);
    if (!config) return false;
    DecalRayRequest request;
    request.origin = Vec4{where.r[3].x, where.r[3].y, where.r[3].z, 1.0f};
    request.direction = Vec4{0.0f, -1.0f, 0.0f, 0.0f};
    request.length = kLiquidDecalReach;
    request.config = config;
    request.decalType = uint32_t(decalType);
    DecalRay ray;
    ray.origin = request.origin;
    ray.direction = request.direction;
    ray.length = request.length;
    ray.filterLayer = request.layer;
    // Both ends of the ray are checked before the cast: from a height of 2 the far end lies at -3.
    if (!PhysQueryPointsUsable("Liquid decals", ray.origin,
                               Vec4{ray.origin.x, ray.origin.y - ray.length, ray.origin.z, 1.0f}))
        return false;
    // The hit is stored in the request, which PlaceAtHit takes below. On a miss the caller's trail
    // id stays as it was.
    if (!DecalWorld().CastRay(ray, request.hit)) return false;
    // The trail is made only once the liquid has somewhere to land.
    if (decalId < 0 || !g_DecalManager.FindPath(decalId)) {
        // Reached for a negative id and for one whose trail no longer exists. A failed creation
        // leaves the negative result in the caller's variable, so the next piece tries again.
        decalId = g_DecalManager.CreatePathOfType(uint32_t(decalType), 0, 3.0f);
        if (decalId < 0) return false;
        ObjectLog().Message("Liquid: a trail of decal type %d starts at (%.2f, %.2f, %.2f)\n", decalType,
                            request.hit.position.x, request.hit.position.y, request.hit.position.z);
    }
    // Set only now, since the id may have just changed.
    request.pathId = decalId;
    g_DecalManager.PlaceAtHit(request);
    return true;
}

bool PlaceLiquidBreakDecal(int32_t decalType, const Vec4& position, const Vec4& direction, bool hit,
                           bool burning) {
    ZORVA_ASSERT_MAIN_THREAD();
    SplashDecalConfig* config = FindDecalTypeDescByType(decalType);
    if (!config) return false;
    DecalHitRequest request;
    const Vec4 along = Normalised(direction);
    // For a hit at height 1 with a downward direction the ray starts at 1.25, so 4.75 of its reach
    // is left beyond the surface. Without a hit the position is in the open and is used as it is.
    const float back = hit ? kHitBackOff : 0.0f;
    request.origin =
        Vec4{position.x - along.x * back, position.y - along.y * back, position.z - along.z * back, 1.0f};
    request.direction = along;
    request.length = kLiquidDecalReach;
    request.config = config;
    request.decalType = uint32_t(decalType);
    if (!g_DecalManager.CastHitRequest(request)) return false;
    CDecal* decal = g_DecalManager.AddDecal(request);
    if (!decal) return false;
    ObjectLog().Message("Liquid: a splash of decal type %d at (%.2f, %.2f, %.2f)\n", decalType,
                        request.hit.position.x, request.hit.position.y, request.hit.position.z);
    // Fire comes last because it is the placed splash that gets lit; a miss or a refused decal has
    // already returned.
    if (burning) {
        decal->IgniteAround();
        ObjectLog().Message("Liquid: the splash burns\n");
    }
    return true;
}
