/*
 * Prepares materials of the rain shader for drawing: shader options, colour, lights and blend
 * fields. SetupRainMaterial finds the rain block attached to the primitive's render instance and
 * reads the block's committed colour and lights, the link through which the rain entity's values
 * arrive. PrepareRainOptionSets works apart from that, on two option sets and the material's
 * specular option. Materials are changed in place, and each change has to end in MarkChanged.
 */
#include "game/effects/rain/rain_material_handler.h"

#include <algorithm>
#include <atomic>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/instance.h"
#include "game/effects/rain/rain_param_block.h"

namespace {

struct RainHashes {
    oxGfxHashcode shader = oxGfxHashcode::FromString("VEXO_Rain");
    oxGfxHashcode modulateDiffuse = oxGfxHashcode::FromString("useModulateDiffuse");
    oxGfxHashcode emissiveSelfIllum = oxGfxHashcode::FromString("isEmissiveSelfIllum");
};

const RainHashes& Hashes() {
    // Built at the first call and then shared, so the names are hashed once and not for every
    // primitive.
    static const RainHashes hashes;
    return hashes;
}

// The state word's field at `shift` (4 bits) becomes the value; the render thread writes while the game
// thread may read the word, so the change is one atomic read-modify-write.
void SetStateField(oxGfxMaterial& material, uint32_t shift, uint32_t value) {
    std::atomic_ref<uint32_t> word(material.flags);
    uint32_t old = word.load();
    // A failed exchange reloads old, so each try starts from the newest word. The value has to fit
    // in 4 bits or it spills into the next field: 0xABCD with shift 4 and value 3 becomes 0xAB3D.
    while (!word.compare_exchange_weak(old, (old & ~(0xFu << shift)) | (value << shift))) {
    }
    material.MarkChanged();
}

uint32_t SpecValue(uint64_t spec, uint64_t option) {
    return g_GfxSpecManager && option != kGfxNullNameHash ? g_GfxSpecManager->GetSpecValue(spec, option) : 0;
}

}  // namespace

uint64_t CRainMaterialHandler::PredefinedOptionHash(uint32_t index) {
    return GlobalRenderTableKey(index);
}

bool CRainMaterialHandler::GetPredefinedOptionValue(uint32_t index, uint64_t spec, uint32_t& out) {
    uint32_t value = 0;
    // A failed lookup leaves out untouched.
    if (!GetGlobalRenderTableParam(index, spec, value)) return false;
    out = value;
    return true;
}

bool CRainMaterialHandler::IsRainMaterial(const oxGfxMaterial& material) {
    return material.shaderName.value == Hashes().shader.value;
}

uint32_t CRainMaterialHandler::PrepareRainOptionSets(oxGfxMaterial& material, uint64_t& a, uint64_t& b) {
    const oxGfxHashcode shadow{PredefinedOptionHash(kOptionShadowType0)};
    SetSpecOption(a, shadow, 0);
    SetSpecOption(b, shadow, 0);
    const oxGfxHashcode specular{PredefinedOptionHash(kOptionSpecular)};
    // A material that already has a specular value keeps it: the value is returned, and neither
    // the sets' specular option nor the emissive colour is changed. Otherwise the option is turned
    // on in both sets, emissive goes black and 0 is returned.
    if (const uint32_t held = SpecValue(material.spec, specular.value)) return held;
    SetSpecOption(a, specular, 1);
    SetSpecOption(b, specular, 1);
    std::fill(std::begin(material.emissive), std::end(material.emissive), 0.0f);
    material.MarkChanged();
    return 0;
}

void CRainMaterialHandler::SetupRainMaterial(oxGfxMultipassPrimitive& record, uint32_t& lightCount,
                                             oxGfxMultipassLightRef* lights) {
    // lightCount is the room in lights on entry and the number kept on return. It is zeroed before
    // the first return, so a record without a material reports no lights.
    const uint32_t room = lights ? lightCount : 0;
    lightCount = 0;
    if (!record.material) return;
    oxGfxMaterial& material = *record.material;
    const RainHashes& hashes = Hashes();
    const auto* instance = dynamic_cast<const oxGfxInstance*>(record.instance);
    const auto* block =
        instance ? dynamic_cast<const CRainParamBlock*>(instance->FindAttachment(CRainParamBlock::kTag))
                 : nullptr;
    // Without a block the material lights itself, its diffuse colour is left alone and the
    // primitive gets no lights.
    if (!block) {
        SetSpecOption(material.spec, hashes.emissiveSelfIllum, 1);
    } else {
        const std::vector<const oxGfxLight*>& layers = block->CommittedLights();
        SetSpecOption(material.spec, hashes.emissiveSelfIllum, layers.empty() ? 1 : 0);
        SetSpecOption(material.spec, hashes.modulateDiffuse, 1);
        const Vec4 colour = block->CommittedColour();
        material.diffuse[0] = colour.x;
        material.diffuse[1] = colour.y;
        material.diffuse[2] = colour.z;
        material.diffuse[3] = colour.w;
        // A copy is searched because lights is overwritten from the front. With A, B offered and
        // layers B, A, writing B into slot 0 would lose A before its turn.
        offered_.assign(lights, lights + room);
        for (const oxGfxLight* layer : layers) {
            const auto at =
                std::find_if(offered_.begin(), offered_.end(),
                             [layer](const oxGfxMultipassLightRef& ref) { return ref.light == layer; });
            // Kept lights follow the block's order; a layer that was not offered is skipped.
            if (at != offered_.end() && lightCount < room) lights[lightCount++] = *at;
        }
    }
    // Done with or without a block, and after the writes above: the MarkChanged inside also covers
    // the new options and diffuse colour.
    SetStateField(material, 4, kBlendFieldValue);
    SetStateField(material, 8, kBlendFieldValue);
}
