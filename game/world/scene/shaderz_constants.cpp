/*
 * Fills the ShaderZ constants from the static parameters of the material being drawn. One
 * row-copying provider serves three of the four constants, which differ only in tag and name list,
 * while the reveal provider packs two parameters into a single row. Both kinds hash their
 * parameter names on first use and keep the hashes in the object, so Apply changes the provider
 * and counts on running on one thread.
 */
#include "game/world/scene/shaderz_constants.h"

#include <algorithm>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/records/helpers.h"

namespace {

// The place in a list is the destination row, so the order is part of the shader's layout:
// "NmSpookScroll" at index 2 lands in floats 8 to 11.
const char* const kNormalsRows[4] = {"NmWaterScroll", "NmWaterScale", "NmSpookScroll", "NmSpookScale"};
const char* const kNoiseRows[4] = {"NoizGlobScroll", "NoizGlobScale", "NoizBrdrScroll", "NoizBrdrScale"};
const char* const kBorderFadeRow[1] = {"BorderFade"};

}  // namespace

uint32_t FindShaderParamVector4(const oxGfxMaterial& material, oxGfxHashcode key, float out[4]) {
    oxGfxStaticParamMap::Node* node = material.FindStaticParam(key);
    if (node == oxGfxStaticParamMap::End()) return 1;
    return GetShaderParamVector4(node->value, out);
}

// The name list is kept by pointer and must outlive the provider. Rows are cut to 4 because
// hashes_ has room for four.
CShaderZVectorRowsParam::CShaderZVectorRowsParam(uint32_t tag, const char* const* names, uint32_t rows)
    : oxGfxConstantGenerator(tag), names_(names), rows_(rows < 4 ? rows : 4) {}

void CShaderZVectorRowsParam::Apply(float* dest, const oxGfxDrawContext& context, uint32_t*,
                                    uint32_t* count) {
    if (!context.material) {
        *count = 0;
        return;
    }
    *count = std::min(*count, rows_);
    for (uint32_t row = 0; row < *count; ++row) {
        // A first call for two rows leaves hashed_ at 3; a later call for four then hashes only
        // rows 2 and 3.
        if (!(hashed_ >> row & 1)) {
            hashes_[row] = oxGfxHashcode::FromString(names_[row]);
            hashed_ |= 1u << row;
        }
        float value[4];
        if (FindShaderParamVector4(*context.material, hashes_[row], value) == 0)
            std::copy(value, value + 4, dest + 4 * row);
    }
}

CShaderZNormalsTransformParam::CShaderZNormalsTransformParam()
    : CShaderZVectorRowsParam(MemoryOrderFourCC("SZNM"), kNormalsRows, 4) {}

CShaderZNoiseTransformParam::CShaderZNoiseTransformParam()
    : CShaderZVectorRowsParam(MemoryOrderFourCC("SZNO"), kNoiseRows, 4) {}

CShaderZBorderFadeParam::CShaderZBorderFadeParam()
    : CShaderZVectorRowsParam(MemoryOrderFourCC("SZBF"), kBorderFadeRow, 1) {}

CShaderZRevealParam::CShaderZRevealParam() : oxGfxConstantGenerator(MemoryOrderFourCC("SZRV")) {}

void CShaderZRevealParam::Apply(float* dest, const oxGfxDrawContext& context, uint32_t*, uint32_t* count) {
    if (!context.material) {
        *count = 0;
        return;
    }
    if (!(hashed_ & 1)) normal_ = oxGfxHashcode::FromString("NormalReveal");
    if (!(hashed_ & 2)) reflection_ = oxGfxHashcode::FromString("ReflectionReveal");
    hashed_ = 3;
    float normal[4] = {0, 0, 0, 0};
    float reflection = 0.0f;
    FindShaderParamVector4(*context.material, normal_, normal);
    GetShaderParamFloat(context.material->statics, reflection_, &reflection);
    *count = std::min(*count, 1u);
    // With no row asked for, dest may have no room, so nothing is written.
    if (*count == 0) return;
    dest[0] = normal[0];
    dest[1] = normal[1];
    dest[2] = reflection;
    dest[3] = 0.0f;
}
