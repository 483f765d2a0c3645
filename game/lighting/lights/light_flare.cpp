// The visible extras of a light entity: its flare, the projected colour map of a spot and its shaft.
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/light.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kFlareRangeEpsilon = 1.1920929e-07f;
constexpr uint32_t kRenderNearPlane = 0x10;

// The 64-bit name of the halo material's projected texture, computed once.
oxGfxHashcode ColorMapName() {
    static const oxGfxHashcode name = oxGfxHashcode::FromString("ColorMap");
    return name;
}

// A colour channel of 0 to 1 as a byte, truncated; out-of-range values are held at the ends.
uint32_t ChannelByte(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

void SetFlareFlag(uint32_t& flags, uint32_t flag, bool set) {
    flags = set ? flags | flag : flags & ~flag;
}

}  // namespace

// ---- Reading and binding --------------------------------------------------------------------------------

void CLightEntity::ReadVisibleExtras(CResourceBank* owner, const oxXMBNode& node) {
    ReadResourceRefList(haloMaterials, owner, node.GetChildByName("HaloMapMaterials"));
    shaft = ReadLightShaft(owner, node.GetChildByName("LightShaft"));
    ReadResourceRefList(flareMaterial, owner, node.GetChildByName("FlareMaterial"));
    flarePosition.Read(owner, node.GetChildByName("FlarePosition"));
}

void CLightEntity::BindVisibleExtras() {
    ResolveRefListBasicKinds(haloMaterials, bank);
    ResolveRefListBasicKinds(flareMaterial, bank);
    flarePosition.Resolve(bank);
    if (shaft) ResolveRefListBasicKinds(shaft->material, bank);
    SetFlareFlag(lightProps, kPropShaftBound, type == kSpot && shaft && shaft->BoundMaterial());
    // The render light takes its projected map at its first push, which comes before the base's Init
    // ends: the bound head is kept now.
    haloMaterialsBound = haloMaterials;
}

void CLightEntity::UnbindVisibleExtras() {
    if (shaft) UnbindRefListBasicKinds(shaft->material);
    UnbindRefListBasicKinds(haloMaterials);
    UnbindRefListBasicKinds(flareMaterial);
    flarePosition.Unresolve();
    haloMaterialsBound = {};
}

void CLightEntity::ClearVisibleExtras() {
    ClearResourceRefList(haloMaterials);
    haloMaterialsBound = {};
    if (shaft) ClearResourceRefList(shaft->material);
    shaft = nullptr;  // its room is the bank's
    lightProps &= ~kPropShaftBound;
    ClearResourceRefList(flareMaterial);
    flarePosition.Release();
}

// ---- Spot light push ------------------------------------------------------------------------------------

void CLightEntity::SetupSpotLight(oxGfxLightValues& values, bool active) const {
    if (!params) return;
    uint32_t& flags = values.flagBits;
    values.flagMask |= kRenderNearPlane | oxGfxLight::kShaftCaster | oxGfxLight::kShaftEnabled;
    SetFlareFlag(flags, kRenderNearPlane, spotNearPlane > 0.1f);
    values.nearPlane = spotNearPlane;
    values.farPlane = params->distanceCutOff;
    values.distanceCutOff = params->distanceCutOff;
    values.distanceDropOff = params->distanceDropOff;
    const float range = params->distanceCutOff - params->distanceDropOff;
    values.distanceScale[0] = params->distanceCutOff;
    values.distanceScale[1] = range <= kFlareRangeEpsilon ? oxGfxLight::kFlatScale : 1.0f / range;
    values.angularCutOff = 2.0f * params->angleCutOff;
    values.angularDropOff = 2.0f * params->angleDropOff;
    // The projected map: the "ColorMap" texture of the first bound halo material; a material without one
    // leaves the light as it is.
    if (const oxGfxMaterial* halo = FirstBoundMaterial(haloMaterialsBound)) {
        const auto* entry = halo->textures.Find(ColorMapName());
        if (entry != oxGfxTextureMap::End() && entry->value.texture) {
            values.projectionSet = 1;
            values.projectedTexture = entry->value.texture;
            values.projectionAngle = values.angularCutOff;
        }
    }
    SetFlareFlag(flags, oxGfxLight::kShaftCaster, shaft != nullptr);
    SetFlareFlag(flags, oxGfxLight::kShaftEnabled, false);
    if (!(lightProps & kPropShaftBound) || !shaft) return;
    oxGfxLightValues::Shaft& block = values.shaft;
    values.shaftSet = 1;
    block.passIndex = uint32_t(shaft->rtResolution);
    block.customColour = shaft->useCustomColor ? 1 : 0;
    const Vec4 colour = Vec4Scale(shaft->shaftColor, diffuseFade);
    block.colour[0] = colour.x, block.colour[1] = colour.y, block.colour[2] = colour.z;
    block.colour[3] = colour.w;
    block.minSlices = uint32_t(shaft->minNbSlices < 0 ? 0 : shaft->minNbSlices);
    block.maxSlices = uint32_t(shaft->maxNbSlices);
    block.nearRatio = shaft->nearRatio;
    block.farRatio = shaft->farRatio;
    block.angleRatio = shaft->angleRatio;
    block.useProjectionA = shaft->useAngleRatioInProjective ? 1 : 0;
    block.alphaFactor = shaft->AlphaFactor();
    block.minDistance = shaft->minDistance;
    block.maxDistance = shaft->maxDistance;
    block.minCoverage = shaft->minCoverage;
    block.maxCoverage = shaft->maxCoverage;
    block.speed1[0] = shaft->speedPlaneGU;
    block.speed1[1] = shaft->speedPlaneGV;
    block.speed2[0] = shaft->speedPlaneRU;
    block.speed2[1] = shaft->speedPlaneRV;
    values.shaftMaterial = shaft->BoundMaterial();
    SetFlareFlag(flags, oxGfxLight::kShaftEnabled, active);
}

// ---- Flare ----------------------------------------------------------------------------------------------

void CLightEntity::PostUpdate() {
    DrawFlare();
}

void CLightEntity::DrawFlare() {
    CEntity::PostUpdate();
    if (!(lightProps & kPropFlare) || !on || !params) return;
    CLightWorld& world = LightWorld();
    if (cellObject && !(world.IsCellObjectVisible(*cellObject) && inView)) return;
    Vec4 view;
    if (!world.CameraViewDirection(view)) return;
    Mat44 matrix;
    flarePosition.GetMatrix(matrix);
    const float d = Vec4Dot(matrix.r[2], view);
    // Only a flare that faces the camera is drawn; edge-on (0) it is not.
    if (!(d < 0.0f)) return;
    CGenericDisplayList* batch = world.FlareBatch();
    if (!batch) return;
    const float a = d * d;
    const float halfWidth = flareSizeX * a * 0.5f, halfHeight = flareSizeY * a * 0.5f;
    batch->Reset();
    oxGfxMaterial* flare = FirstBoundMaterial(flareMaterial);
    if (batch->Material() != flare) batch->SetMaterial(flare);
    if (batch->Begin() != 0) {
        batch->SetMaterial(nullptr);
        return;
    }
    CGenericDisplayListVertex& vertex = batch->CurrentVertex();
    vertex.colour = ChannelByte(a) << 24 | ChannelByte(params->diffuse[0]) << 16 |
                    ChannelByte(params->diffuse[1]) << 8 | ChannelByte(params->diffuse[2]);
    const float centre[3] = {matrix.r[3].x, matrix.r[3].y, matrix.r[3].z};
    struct Corner {
        float x, y, u, v;
    };
    const Corner corners[4] = {{-halfWidth, -halfHeight, 0, 1},
                               {halfWidth, -halfHeight, 1, 1},
                               {-halfWidth, halfHeight, 0, 0},
                               {halfWidth, halfHeight, 1, 0}};
    bool whole = true;
    for (const Corner& corner : corners) {
        vertex.uv[0] = corner.u;
        vertex.uv[1] = corner.v;
        vertex.normal[0] = corner.x;
        vertex.normal[1] = corner.y;
        vertex.normal[2] = 0.0f;
        whole = whole && batch->AddVertex(centre);
    }
    // A quad cut short by a full frame (reported by the writer) would draw a wrong shape: none is drawn.
    if (whole) {
        batch->AddDegenerateIndices();
        if (batch->Submit() == 0 && !flareNoted) {
            // The first flare of each light, so that a run shows its flares at work without a line per frame.
            flareNoted = 1;
            ObjectLog().Message("Flare %s: %g x %g at (%g, %g, %g), colour %08X\n", name, 2.0f * halfWidth,
                                2.0f * halfHeight, centre[0], centre[1], centre[2], vertex.colour);
        }
    }
    batch->SetMaterial(nullptr);
}
