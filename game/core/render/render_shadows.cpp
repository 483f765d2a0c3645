#include "game/core/render/render_shadows.h"

#include <algorithm>
#include <vector>

#include "engine/render/core/library/shadow.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Main thread only: the bank services and the frame hand-over both run there.
std::vector<oxGfxLight*> g_ShadowLights;
std::vector<oxGfxResource*> g_ShadowCasters;

}  // namespace

void OfferShadowResource(oxGfxResource* resource) {
    oxGfxShadowManager* shadows = g_GfxShadowManager;
    if (!resource || !shadows) return;
    if (resource->Type() == kGfxDirectionalLightType) {
        auto* light = static_cast<oxGfxLight*>(resource);
        if (std::find(g_ShadowLights.begin(), g_ShadowLights.end(), light) != g_ShadowLights.end()) return;
        // Shadow mode 1: the light's map comes from the manager's pages.
        light->flags = (light->flags & ~oxGfxShadowLight::kShadowModeMask) | oxGfxShadowLight::kTakesMap;
        if (shadows->PostAddLight(light) == 0) g_ShadowLights.push_back(light);
    } else if (resource->IsType(kGfxInstanceType)) {
        if (std::find(g_ShadowCasters.begin(), g_ShadowCasters.end(), resource) != g_ShadowCasters.end())
            return;
        if (shadows->PostAddCaster(resource) == 0) g_ShadowCasters.push_back(resource);
    }
}

void WithdrawBankShadows(const CResourceBank* bank) {
    oxGfxShadowManager* shadows = g_GfxShadowManager;
    if (!bank) return;
    const uint64_t context = bank->HashPath();
    auto ofBank = [context](const oxGfxResource* resource) { return resource->Context().value == context; };
    for (auto it = g_ShadowLights.begin(); it != g_ShadowLights.end();) {
        if (!ofBank(*it)) {
            ++it;
            continue;
        }
        if (shadows) shadows->PostRemoveLight(*it);
        it = g_ShadowLights.erase(it);
    }
    for (auto it = g_ShadowCasters.begin(); it != g_ShadowCasters.end();) {
        if (!ofBank(*it)) {
            ++it;
            continue;
        }
        if (shadows) shadows->PostRemoveCaster(*it);
        it = g_ShadowCasters.erase(it);
    }
}

void HandOverShadowFrame() {
    oxGfxShadowManager* shadows = g_GfxShadowManager;
    if (!shadows) return;
    // One slot per light in the order they came; the manager takes the first of them its maps allow. The
    // filter and bias inputs are the plain map's; the manager's settings scale the bias.
    uint32_t slot = 0;
    for (oxGfxLight* light : g_ShadowLights) {
        oxGfxShadowUpdate update;
        update.slot = slot++;
        update.bias = 1.0f;
        shadows->PostUpdateLight(light, update);
    }
}

uint32_t ShadowLightCount() {
    return static_cast<uint32_t>(g_ShadowLights.size());
}

uint32_t ShadowCasterCount() {
    return static_cast<uint32_t>(g_ShadowCasters.size());
}
