/*
 * Runs a small flipbook animation near a screen corner and checks the chunked data of an animation
 * file. One shared material must be created before the accessors return anything. Each Update
 * turns elapsed time into a frame and rebuilds four vertices, which the draw function sends to a
 * display list as a strip. Begin and End only keep a nesting count and the active flag, so neither
 * advances time nor draws. The chunk check shares no state with the rest.
 */
#include "game/ui/menus/loading_anim.h"

#include <cstring>
#include <mutex>

#include "engine/platform/contract.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/core/textures/textureentry.h"
#include "game/core/debug/debug_display_list.h"

CLoadingAnim g_LoadingAnim;

namespace {

constexpr uint32_t kTriangleStrip = 4;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Linear filters, clamped in u and v.
constexpr uint32_t kColorMapSampler = 2u | 2u << 3 | 2u << 9 | 2u << 12;

oxGfxMaterial* s_material = nullptr;

}  // namespace

// Bits outside the replaced fields survive, so a material that already had flags keeps them. Zero
// becomes 0x80540, and applying the function twice changes nothing more.
uint32_t LoadingAnimMaterialStates(uint32_t states) {
    states |= 1u << 19;
    states = (states & ~(0xFu << 4)) | 4u << 4;
    states = (states & ~(0xFu << 8)) | 5u << 8;
    return states & ~3u;
}

bool CreateLoadingAnimMaterial() {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (s_material || !manager) return s_material != nullptr;
    const oxGfxHashcode context{};
    // Held to the end of the function, so lookup, creation and setup happen under one lock.
    std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
    oxGfxResource* texture = manager->FindOrCreateDefault(oxGfxHashcode::FromString("LoadingAnimTex"),
                                                          oxGfxPCTexture::kType, context);
    const oxGfxHashcode name = oxGfxHashcode::FromString("LoadingAnimMat");
    oxGfxResource* found = nullptr;
    if (!manager->LookupResource(name, &found, context, true) || !found)
        found = manager->CreateNamedResource(name, context, oxGfxMaterial::kType);
    if (!found || !found->IsType(oxGfxMaterial::kType)) return false;
    // Taken only after the type check, so the failure return above has nothing to give back;
    // ReleaseLoadingAnimMaterial drops this reference.
    found->AddRef();
    auto* material = static_cast<oxGfxMaterial*>(found);
    // A texture of another type is skipped without failing: the material is still made, and
    // LoadingAnimTexture may then return null.
    if (texture && texture->IsType(oxGfxPCTexture::kType)) {
        oxGfxTextureEntry entry;
        entry.samplerWord = kColorMapSampler;
        entry.texture = static_cast<oxGfxPCTexture*>(texture);
        material->AddTexture(oxGfxHashcode::FromString("ColorMap"), entry);
    }
    material->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    material->flags = LoadingAnimMaterialStates(material->flags);
    material->MarkChanged();
    material->SetStateBits(kGfxResourceLoaded);
    // Published last, so a non-null pointer means the setup is complete and later calls return
    // early.
    s_material = material;
    return true;
}

void ReleaseLoadingAnimMaterial() {
    oxGfxMaterial* material = s_material;
    s_material = nullptr;
    if (material) ReleaseGfxResource(material);
}

oxGfxMaterial* LoadingAnimMaterial() {
    return s_material;
}

oxGfxPCTexture* LoadingAnimTexture() {
    if (!s_material) return nullptr;
    auto found = s_material->textures.Find(oxGfxHashcode::FromString("ColorMap"));
    return found != s_material->textures.End() ? found->value.texture : nullptr;
}

bool DrawLoadingAnim(const CLoadingAnim& anim, CDebugDisplayList* list, oxGfxMaterial* material,
                     uintptr_t texture) {
    if (!list || !material) return false;
    list->material = material;
    list->texture = texture;
    if (list->Begin(kTriangleStrip) != 0) return false;
    list->SetVertexColour(kWhite);
    for (int i = 0; i < 4; ++i) {
        const LoadingAnimVertex& v = anim.Quad()[i];
        list->AddTexturedVertex(v.x, v.y, 0.0f, FloatToHalfFast(v.u), FloatToHalfFast(v.v));
    }
    return list->End() == 0;
}

void CLoadingAnim::Begin(int32_t owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Only the outermost Begin restarts the clock and sets the owner. Nested calls just raise the
    // count, whatever owner they pass, and End counts down only for the outermost owner.
    if (nesting_ == 0) {
        elapsed_ = 0.0f;
        active_ = true;
        owner_ = owner;
    }
    ++nesting_;
}

void CLoadingAnim::End(int32_t owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (nesting_ < 1 || owner != owner_) return;
    --nesting_;
    if (active_ && nesting_ == 0) active_ = false;
}

void CLoadingAnim::Update(float frameSeconds, uint32_t screenWidth, uint32_t screenHeight) {
    ZORVA_ASSERT_MAIN_THREAD();
    elapsed_ += frameSeconds;
    frame_ = static_cast<int32_t>(elapsed_ * kFramesPerSecond);
    // Wrapping restarts at zero and drops the leftover time; the negative test keeps the cell
    // arithmetic below in range.
    if (frame_ >= kFrames || frame_ < 0) {
        frame_ = 0;
        elapsed_ = 0.0f;
    }
    // With no screen size the previous quad stays, though the frame has already advanced.
    if (screenWidth == 0 || screenHeight == 0) return;
    const float w = kPixels / float(screenWidth), h = kPixels / float(screenHeight);
    const float left = kCorner - w, top = kCorner - h;
    // The texture is a grid of four by four cells, read row by row: frame 6 gives u 0.5 and v
    // 0.25.
    const float u = 0.25f * float(frame_ % 4), v = 0.25f * float(frame_ / 4);
    quad_[0] = {u, v, left, top};
    quad_[1] = {u, v + 0.25f, left, kCorner};
    quad_[2] = {u + 0.25f, v, kCorner, top};
    quad_[3] = {u + 0.25f, v + 0.25f, kCorner, kCorner};
}

// The results point into the buffer, which must outlive them; out is written only on success.
bool CheckAnimationData(const void* buffer, size_t size, AnimationData* out) {
    AnimationData found;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t at = 0;
    bool versionGood = false;
    while (bytes && size - at >= 8) {
        const uint8_t* tag = bytes + at;
        const uint32_t length =
            uint32_t(tag[4]) | uint32_t(tag[5]) << 8 | uint32_t(tag[6]) << 16 | uint32_t(tag[7]) << 24;
        if (std::memcmp(tag, "EOF!", 4) == 0) break;
        // A chunk running past the buffer is refused before anything of it is read.
        if (length > size - at - 8) return false;
        const uint8_t* payload = tag + 8;
        if (std::memcmp(tag, "ANM!", 4) == 0) {
            if (length < 4) return false;
            float version;
            std::memcpy(&version, payload, sizeof version);
            versionGood = version == 1.5f;
            found.header = payload;
        } else if (std::memcmp(tag, "DATA", 4) == 0) {
            found.data = payload;
        } else {
            return false;
        }
        // Steps over tag, length and payload: a 4-byte payload at offset 0 puts the next chunk at
        // 12.
        at += 8 + size_t(length);
    }
    if (!found.header || !found.data || !versionGood) return false;
    if (out) *out = found;
    return true;
}
