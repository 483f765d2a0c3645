#include "game/core/render/movie_output.h"

#include <mutex>
#include <utility>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/scene.h"
#include "game/core/debug/debug_display_list.h"
#include "game/core/debug/debug_draw_service.h"
#include "game/core/startup/log_channels.h"
#include "game/ui/menus/loading_anim.h"
#include "game/ui/movie_host.h"

namespace {

// Alpha blended (engine blend codes 4 and 5: source alpha, one minus source alpha; operation 0: add), solid
// fill (2), no culling (0), no depth test or write.
constexpr uint32_t kMovieMaterialStates = 1u << 19 | 4u << 4 | 5u << 8 | 0u << 12 | 2u << 2 | 0u;

CGenericDisplayList* s_MovieBatch = nullptr;
oxGfxMaterial* s_Material = nullptr;
// The loading screen's list: always editable, textured vertices.
uint32_t s_LoadingListFlags = CDebugDisplayList::kFlagEditable;
CDebugDisplayList* s_LoadingList = nullptr;

oxGfxMaterial* MakeMaterial(const char* name, const char* shader) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    oxGfxResource* made = nullptr;
    {
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        // Kept out of the resource table (no resource name): the movies own them alone. Each in a context
        // of its own name, by which the display lists' material copies tell the two apart.
        made = manager->CreateNamedResource(kGfxNullHashcode, oxGfxHashcode::FromString(name),
                                            oxGfxMaterial::kType);
        if (made) made->AddRef();
    }
    if (!made) return nullptr;
    if (!made->IsType(oxGfxMaterial::kType)) {
        ReleaseGfxResource(made);
        return nullptr;
    }
    auto* material = static_cast<oxGfxMaterial*>(made);
    // The display lists' copies of materials are told apart by the material's name.
    material->SetMaterialName(oxGfxHashcode::FromString(name));
    material->shaderName = oxGfxHashcode::FromString(shader);
    material->flags = kMovieMaterialStates;
    material->MarkChanged();
    return material;
}

}  // namespace

void StartMovieDrawing(oxGfxScene* scene2D) {
    oxGfxGenericDisplayListManager* manager = oxGfxGenericDisplayListManager::Existing();
    oxGfxSceneManager* scenes = g_GfxSceneManager;
    if (s_MovieBatch || !manager || manager->Maximum() == 0 || !scene2D || !scenes) return;
    s_MovieBatch = new CGenericDisplayList(*manager, BatchLayout::K);
    s_MovieBatch->Create();
    if (scenes->ExpectDisplayList(scene2D, s_MovieBatch->Request()) != 0)
        g_GameLogChannel.Error("Movies: the 2-D scene cannot take their display list\n");
    s_Material = MakeMaterial("MovieMaterial", "VEXO_Movie");
    // Solid colours draw through the same shader on the debug drawing's white texture.
    MakeDebugBlendTexture();
    if (!g_DebugBlendTexture)
        g_GameLogChannel.Error("Movies: no white texture: solid colours will not show\n");
    MovieHost().StartDrawing(*manager, s_MovieBatch, s_Material);
    s_LoadingList = new CDebugDisplayList(*manager, nullptr, &s_LoadingListFlags);
    s_LoadingList->SetTextured(true);
    g_GameLogChannel.Message("Movies: drawn in the 2-D scene\n");
}

void StopMovieDrawing() {
    MovieHost().StopDrawing();
    delete std::exchange(s_LoadingList, nullptr);
    delete std::exchange(s_MovieBatch, nullptr);
    if (oxGfxMaterial* held = std::exchange(s_Material, nullptr)) ReleaseGfxResource(held);
    // Nothing draws with the white texture any more: the render thread has ended before this.
    ReleaseDebugBlendTexture();
}

void DrawLoadingScreen(uintptr_t texture) {
    if (!s_LoadingList || !s_MovieBatch) return;
    DrawLoadingAnim(g_LoadingAnim, s_LoadingList, LoadingAnimMaterial(), texture);
    for (uint32_t i = 0; i < s_LoadingList->PrimitiveCount(); ++i)
        s_MovieBatch->AddRecord(s_LoadingList->Primitive(i));
    s_LoadingList->ClearPrimitives();
}
