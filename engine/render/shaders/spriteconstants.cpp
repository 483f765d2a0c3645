/*
 * Writes shader constants straight to the cached device, at registers looked up by hashed name or
 * taken from a table entry the caller supplies. The sprite path checks the material parameter and
 * the device first, then handles each shader stage on its own, so a missing table or name skips
 * just that upload. Both paths clamp their register counts to what the entry declares.
 */
#include "engine/render/shaders/spriteconstants.h"

#include <algorithm>
#include <cstring>

#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcetypes.h"

namespace {

struct SpriteConstantNames {
    oxGfxHashcode fadeParameter = oxGfxHashcode::FromString("FadeOrientationCoef");
    oxGfxHashcode orientation = oxGfxHashcode::FromString("g_mSpriteOrientation");
    oxGfxHashcode fade = oxGfxHashcode::FromString("g_FadeOrientationCoef");
};

const SpriteConstantNames& SpriteNames() {
    static const SpriteConstantNames names;
    return names;
}

const oxGfxConstantTable::Entry* SpriteFind(const oxGfxConstantTable* table, oxGfxHashcode name) {
    const oxGfxConstantTable::Entry* entry = table ? table->Find(name) : nullptr;
    // An entry with no registers counts as absent, so the callers' clamped counts are at least 1.
    return entry && entry->registerCount > 0 ? entry : nullptr;
}

}  // namespace

void SetSpriteOrientationConstants(const oxGfxMaterial* material, const oxGfxResource* vertexShader,
                                   const oxGfxResource* pixelShader, const Quat& q,
                                   oxGfxPCCachedDevice* device) {
    const SpriteConstantNames& names = SpriteNames();
    if (!material) return;
    oxGfxStaticParamMap::Node* parameter = material->FindStaticParam(names.fadeParameter);
    // The type is checked before the stored bytes are copied out as a float below.
    if (parameter == oxGfxStaticParamMap::End() || parameter->value.type != kGfxParamFloat) return;
    if (!device && g_GfxGenericLib && g_GfxGenericLib->deviceWrapper)
        device = g_GfxGenericLib->deviceWrapper->Cache();
    if (!device) return;
    float k;
    std::memcpy(&k, parameter->value.value, sizeof(k));
    const Mat44 rotation = Mat44FromQuat(q);
    const float* rows = &rotation.r[0].x;
    // A null or differently typed resource casts to null, which leaves that stage without a table
    // and skips its uploads.
    const auto* vertex = dynamic_cast<const oxGfxD3DVertexShader*>(vertexShader);
    const auto* pixel = dynamic_cast<const oxGfxD3DPixelShader*>(pixelShader);
    const oxGfxConstantTable* vertexTable = vertex ? vertex->ConstantTable() : nullptr;
    const oxGfxConstantTable* pixelTable = pixel ? pixel->ConstantTable() : nullptr;
    if (const oxGfxConstantTable::Entry* e = SpriteFind(vertexTable, names.orientation))
        device->SetVertexShaderConstants(e->firstRegister, rows, std::min<uint32_t>(4, e->registerCount));
    if (const oxGfxConstantTable::Entry* e = SpriteFind(pixelTable, names.fade)) {
        // A constant register holds four floats, so the scalar is padded to fill one.
        const float fade[4] = {k, 0.0f, 0.0f, 0.0f};
        device->SetPixelShaderConstants(e->firstRegister, fade, 1);
    }
    if (const oxGfxConstantTable::Entry* e = SpriteFind(pixelTable, names.orientation))
        device->SetPixelShaderConstants(e->firstRegister, rows, std::min<uint32_t>(4, e->registerCount));
}

void UploadPixelConstantsAt(const oxGfxConstantTable::Entry& entry, uint32_t n, uint32_t o,
                            oxGfxPCCachedDevice& device, const float* values) {
    // Signed 64-bit arithmetic keeps an offset past the end negative instead of wrapping: with 4
    // registers and n = 2, o = 3 gives 1 and o = 5 gives -1, which uploads nothing. The offset
    // moves the destination only; values is read from its start.
    const int64_t k = std::min<int64_t>(n, int64_t{entry.registerCount} - int64_t{o});
    if (k > 0) device.SetPixelShaderConstants(entry.firstRegister + o, values, static_cast<uint32_t>(k));
}
