/*
 * Keeps the list of instances registered as shadow casters and derives their world boxes from it.
 * OfferShadowResource and WithdrawBankShadows change the list and post the same change to the
 * shadow manager, so that both sides agree. RefreshShadowCasterBounds then rebuilds the boxes from
 * the list, and readers see that result until the next rebuild. The list holds bare pointers and
 * takes no reference, so a bank's casters must be withdrawn while its resources still exist.
 */
#include "game/core/render/render_shadows.h"

#include <algorithm>
#include <vector>

#include <cmath>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Main thread only: the bank services run there.
std::vector<oxGfxResource*> g_ShadowCasters;
// Not parallel to g_ShadowCasters: a caster skipped by the refresh leaves no box, so the indices
// don't match.
std::vector<Aabb> g_ShadowCasterBounds;

}  // namespace

void OfferShadowResource(oxGfxResource* resource) {
    oxGfxShadowManager* shadows = g_GfxShadowManager;
    if (!resource || !shadows || !resource->IsType(kGfxInstanceType)) return;
    if (std::find(g_ShadowCasters.begin(), g_ShadowCasters.end(), resource) != g_ShadowCasters.end()) return;
    // Listed only once the post succeeded, so a refused instance can be offered again.
    if (shadows->PostAddCaster(resource) == 0) g_ShadowCasters.push_back(resource);
}

void WithdrawBankShadows(const CResourceBank* bank) {
    oxGfxShadowManager* shadows = g_GfxShadowManager;
    if (!bank) return;
    const uint64_t context = bank->HashPath();
    for (auto it = g_ShadowCasters.begin(); it != g_ShadowCasters.end();) {
        if ((*it)->Context().value != context) {
            ++it;
            continue;
        }
        if (shadows) shadows->PostRemoveCaster(*it);
        it = g_ShadowCasters.erase(it);
    }
}

uint32_t ShadowCasterCount() {
    return static_cast<uint32_t>(g_ShadowCasters.size());
}

void RefreshShadowCasterBounds() {
    g_ShadowCasterBounds.clear();
    for (oxGfxResource* resource : g_ShadowCasters) {
        const auto* instance = static_cast<const oxGfxInstance*>(resource);
        const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(instance->geometry);
        if (!geometry || !resource->IsLoaded()) continue;
        const Sphere local = geometry->Bounds();
        // Written as a negation so that a NaN radius is skipped along with zero and negative ones.
        if (!(local.radius > 0.0f)) continue;
        // The sphere's centre placed by the node (none: where the geometry is), its radius by the node's
        // largest axis scale.
        const Mat44& world = instance->node ? instance->node->World(0) : kMat44Identity;
        const Vec4 centre = Vec4MulMat44(local.centre, world);
        float scale = 0.0f;
        // The longest axis keeps the sphere enclosing under uneven scaling: axes of length 1, 2
        // and 0.5 turn a radius of 3 into 6.
        for (int axis = 0; axis < 3; ++axis)
            scale = std::fmax(scale, std::sqrt(Vec4DotXYZ(world.r[axis], world.r[axis])));
        const float r = local.radius * scale;
        if (!std::isfinite(r) || !std::isfinite(centre.x + centre.y + centre.z)) continue;
        g_ShadowCasterBounds.push_back({{centre.x - r, centre.y - r, centre.z - r, 1.0f},
                                        {centre.x + r, centre.y + r, centre.z + r, 1.0f}});
    }
}

const std::vector<Aabb>& ShadowCasterBounds() {
    return g_ShadowCasterBounds;
}
