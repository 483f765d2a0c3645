/*
 * Fills a light's shaft block from XMB data and derives two values from it, the alpha factor and
 * the material to draw with. ReadLightShaft places the block in the owner bank's arena and passes
 * it to ReadLightShaftParams, which gives every key its value or its default. AlphaFactor does no
 * check of its own and relies on the reader keeping the slice count at 1 or more.
 */
#include "game/lighting/lights/light_shaft.h"

#include <cmath>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/material.h"
#include "game/lighting/lights/light_params.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

float CLightShaftParams::AlphaFactor() const {
    // With the defaults this is 1 / sqrt(50 x 0.01), about 1.414. At 100 slices it equals
    // maxAlphaFactor, and fewer slices raise it.
    return maxAlphaFactor / std::sqrt(float(maxNbSlices) * 0.01f);
}

oxGfxMaterial* FirstBoundMaterial(const ResourceRefList& list) {
    for (uint32_t kind : {uint32_t(kRefKindMaterial), 1670u}) {
        // A list without a group of this kind gives null, which the loop condition turns into no
        // passes.
        const RefGroup* group = list.Group(kind);
        for (int32_t i = 0; group && i < group->count; ++i) {
            auto* object = static_cast<oxGfxResource*>(group->items[i].object);
            // Unbound items have a null object, and the type test is what makes the cast to a
            // material valid.
            if (object && object->IsA(oxGfxMaterial::kType)) return static_cast<oxGfxMaterial*>(object);
        }
    }
    return nullptr;
}

CLightShaftParams* ReadLightShaft(CResourceBank* owner, const oxXMBNode& node) {
    if (!node.IsArray() || node.GetArraySize() < 1) return nullptr;
    void* memory = ArenaAllocAligned(owner, sizeof(CLightShaftParams), alignof(CLightShaftParams));
    if (!memory) return nullptr;
    // The arena hands out raw memory, so placement new has to run before the members hold their
    // defaults.
    auto* block = new (memory) CLightShaftParams();
    ReadLightShaftParams(*block, owner, node.GetArrayItem(0));
    return block;
}

void ReadLightShaftParams(CLightShaftParams& block, CResourceBank* owner, const oxXMBNode& node) {
    block.rtResolution = XmbReadInt(node, "RTResolution", 0);
    block.useCustomColor = XmbReadInt(node, "UseCustomColor", 0);
    block.shaftColor = ReadLightColour(node, "ShaftColor");
    block.minNbSlices = XmbReadInt(node, "MinNbSlices", 20);
    block.maxNbSlices = XmbReadInt(node, "MaxNbSlices", 50);
    if (block.maxNbSlices < 1) {
        ObjectLog().Error("LightShaft: \"MaxNbSlices\" %d is below 1, read as 1\n", block.maxNbSlices);
        block.maxNbSlices = 1;
    }
    block.nearRatio = XmbReadFloat(node, "NearRatio", 0.2f);
    block.farRatio = XmbReadFloat(node, "FarRatio", 0.5f);
    block.angleRatio = XmbReadFloat(node, "AngleRatio", 1.0f);
    block.useAngleRatioInProjective = XmbReadInt(node, "UseAngleRatioInProjective", 0);
    block.maxAlphaFactor = XmbReadFloat(node, "MaxAlphaFactor", 1.0f);
    block.minDistance = XmbReadFloat(node, "MinDistance", 1.0f);
    block.maxDistance = XmbReadFloat(node, "MaxDistance", 10.0f);
    block.minCoverage = XmbReadFloat(node, "MinCoverage", 20.0f);
    block.maxCoverage = XmbReadFloat(node, "MaxCoverage", 80.0f);
    block.speedPlaneRU = XmbReadFloat(node, "SpeedPlaneRU", 0.0f);
    block.speedPlaneRV = XmbReadFloat(node, "SpeedPlaneRV", 0.0f);
    block.speedPlaneGU = XmbReadFloat(node, "SpeedPlaneGU", 0.0f);
    block.speedPlaneGV = XmbReadFloat(node, "SpeedPlaneGV", 0.0f);
    ReadResourceRefList(block.material, owner, node.GetChildByName("Material"));
}
