/*
 * Sets up named materials and the pipeline that draws into a texture one of them shows.
 * CreateOverlayMaterialPipeline fills the set's material slot and hands the slot's address to
 * CTestPipeline; at draw time PrepareTarget reads the material through that address and attaches
 * the render texture, and RenderOverlay then draws. The set must therefore stay at its address for
 * as long as the pipeline may still read the slot.
 */
#include "game/postfx/screen/overlay_pipeline.h"

#include <mutex>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/core/textures/textureentry.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/pipelines/multipass.h"

uint64_t g_OverlayMaterialName = 0;

namespace {

// The cull-mode bits of a material's packed state word.
constexpr uint32_t kCullModeBits = 0x3u;

// The registered material of that name with a reference taken, or a new one; null when neither can be had.
oxGfxResource* FindOrMakeMaterial(oxGfxResourceManager& manager, oxGfxHashcode name) {
    // Held across both lookup and creation, so no other holder of this lock can register the same
    // name in between.
    std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
    oxGfxResource* found = nullptr;
    if (manager.LookupResource(name, &found, kGfxDefaultContext, true) && found) {
        // A resource of another type under this name ends the attempt: nothing is created beside
        // it.
        if (!found->IsType(oxGfxMaterial::kType)) return nullptr;
        found->AddRef();
        return found;
    }
    oxGfxResource* made = manager.CreateNamedResource(name, kGfxDefaultContext, oxGfxMaterial::kType);
    if (!made) return nullptr;
    if (!made->IsType(oxGfxMaterial::kType)) return nullptr;
    made->AddRef();
    return made;
}

}  // namespace

bool CreateNamedMaterial(oxGfxResource*& slot, uint64_t nameHash, uint64_t shaderHash) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    // The new reference is taken before the old one is dropped. If the slot already holds this
    // very material as its only user, the count goes from 1 to 2 and back to 1 and does not touch
    // zero.
    oxGfxResource* had = manager ? FindOrMakeMaterial(*manager, oxGfxHashcode(nameHash)) : nullptr;
    if (oxGfxResource* old = slot) {
        slot = nullptr;
        ReleaseGfxResource(old);
    }
    if (!had) return false;
    auto* material = static_cast<oxGfxMaterial*>(had);
    // Clears the low two bits and keeps the rest, so 0x17 becomes 0x14. A material that was
    // already registered is changed too, for everyone who uses it.
    material->flags &= ~kCullModeBits;
    material->MarkChanged();
    static const oxGfxHashcode kDefaultShader = oxGfxHashcode::FromString("VEXO_SimpleGouraud");
    material->shaderName = shaderHash ? oxGfxHashcode(shaderHash) : kDefaultShader;
    material->MarkChanged();
    material->SetStateBits(kGfxResourceLoaded);
    slot = had;
    return true;
}

CTestPipeline::CTestPipeline(oxGfxResource** slot) : materialSlot(slot) {
    RenderIntoOwnTarget(width, height);
}

uint32_t CTestPipeline::PrepareTarget() {
    // A set target doubles as the done mark: while it is null, each call tries again until the
    // colour target has a texture.
    if (target) return 1;
    oxGfxPCRenderTarget* colour = OwnTargets() ? OwnColourTarget() : nullptr;
    oxGfxPCTexture* texture = colour ? colour->Texture() : nullptr;
    if (!texture) return 1;
    target = texture;
    auto* material = materialSlot ? static_cast<oxGfxMaterial*>(*materialSlot) : nullptr;
    if (material) {
        oxGfxTextureEntry entry;
        entry.samplerWord = kColourMapSamplerWord;
        entry.texture = texture;
        if (material->AddTexture(oxGfxHashcode::FromString("ColorMap"), entry))
            oxGfxLogPrintf(kGfxLogWarning,
                           "CTestPipeline::PrepareTarget() - the material already has a \"ColorMap\": the "
                           "overlay's target is not shown through it");
    }
    return 0;
}

uint32_t CTestPipeline::RenderOverlay(oxGfxViewContext& pass) {
    oxGfxViewContext copy = pass;
    copy.clearColour = kOverlayClearColour;
    // The qualified name calls the base directly; a plain Render would come back through this
    // class's own Render and recurse.
    return oxGfxGenericPipelineTest::Render(copy);
}

uint32_t CTestPipeline::Render(oxGfxViewContext& context) {
    PrepareTarget();
    return RenderOverlay(context);
}

bool CreateOverlayMaterialPipeline(COverlayMaterialSet& set, uint64_t shaderHash) {
    static const uint64_t kDefaultShader = oxGfxHashcode::FromString("VEXO_Gouraud").value;
    const bool material =
        CreateNamedMaterial(set.material, g_OverlayMaterialName, shaderHash ? shaderHash : kDefaultShader);
    set.testPipeline = new CTestPipeline(&set.material);
    set.metaPipeline = new oxGfxMetaPipeline;
    set.metaPipeline->AddPipeline(new oxGfxGenericPipelineMultipass);
    set.metaPipeline->AddPipeline(set.testPipeline);
    return material;
}
