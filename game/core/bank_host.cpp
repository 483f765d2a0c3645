#include "game/core/bank_host.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/skeleton.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/uvanim.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/progressivemesh.h"
#include "engine/render/scene/scene.h"
#include "engine/render/scene/vegetation.h"

#include "engine/fx/effects/fx_host.h"
#include "engine/fx/particles/prt_images.h"
#include "game/characters/animation/events/anim_event_handler.h"
#include "game/cinematic/cinematic.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/entity_bank_types.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/game_flow.h"
#include "game/core/object_bank_types.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/core/render/render_scenes.h"
#include "game/core/render/render_shadows.h"
#include "game/physics/data/bank_physics.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/language/language_file.h"
#include "game/world/visibility/vegetation.h"

namespace {

// Geometries and level-of-detail sets say what a bank gave them.
void ReportSceneData(const oxGfxResource* resource) {
    if (!resource) return;
    const auto name = static_cast<unsigned long long>(resource->Name().value);
    if (resource->IsA(oxGfxGenericGeometry::kType)) {
        const auto* geometry = static_cast<const oxGfxGenericGeometry*>(resource);
        g_oxBank.Message("Geometry %016llX loaded: %u sub-geometries\n", name,
                         static_cast<uint32_t>(geometry->SubGeometries().size()));
    } else if (resource->IsA(oxGfxGenericLod::kType)) {
        const auto* lod = static_cast<const oxGfxGenericLod*>(resource);
        const oxGfxGenericGeometry* detail = oxGfxDetailGeometry(lod);
        g_oxBank.Message("Level-of-detail set %016llX loaded: %u levels, level 0 %s\n", name,
                         lod->LevelCount(), detail ? "drawable" : "empty");
    } else if (resource->IsA(oxGfxPCHeightmap::kType)) {
        // Its tables and vertices are made by the render thread's link step, which registers it for drawing.
        g_oxBank.Message(
            "Height map %016llX read: %u bounding spheres, finishing on the render thread\n", name,
            static_cast<uint32_t>(static_cast<const oxGfxPCHeightmap*>(resource)->Spheres().size()));
    } else if (resource->IsA(oxGfxMultipleInstance::kType)) {
        // The vegetation manager sizes its plant tables, keeps it for the zones' leaves and shows it in the
        // 3-D scene, whose instancing pipeline draws the plants it submits.
        auto* multiple =
            const_cast<oxGfxMultipleInstance*>(static_cast<const oxGfxMultipleInstance*>(resource));
        const uint32_t added = g_VegetationManager.AddMultipleInstance(multiple);
        g_oxBank.Message("Multiple instance %016llX loaded: %u plants%s%s\n", name, multiple->PlantCount(),
                         added == 0 ? ", registered for the hand-shake" : "",
                         added == 0 && multiple->geometry ? ", posted to __3DScene__" : "");
    } else if (resource->IsType(kGfxInstanceType)) {
        // A bank's instance is shown in the 3-D scene, which streams it in and offers it to its pipelines.
        auto* instance = const_cast<oxGfxInstance*>(static_cast<const oxGfxInstance*>(resource));
        oxGfxScene* scene = Game3DScene();
        const uint32_t posted = PostSceneAddMessage(scene, instance);
        if (posted == 0) PostSceneCommand(scene, kGfxSceneShow, instance);
        OfferShadowResource(instance);
        g_oxBank.Message("Instance %016llX loaded: %s, %s\n", name,
                         instance->geometry ? "with its geometry" : "without geometry",
                         posted == 0 ? "posted to __3DScene__" : "not posted");
        if (instance->HasProgressiveMesh())
            g_oxBank.Message("Instance %016llX draws progressive meshes: %u registered\n", name,
                             g_GfxProgressiveMeshManager ? g_GfxProgressiveMeshManager->EntryCount() : 0u);
    } else if (resource->IsA(oxGfxSkeleton::kType)) {
        g_oxBank.Message("Skeleton %016llX loaded: %u bones\n", name,
                         static_cast<const oxGfxSkeleton*>(resource)->BoneCount());
    } else if (resource->IsA(kGfxCollectionType) || resource->IsA(kGfxInstanceGroupType)) {
        // A collection's instances join the 3-D scene with it.
        auto* collection = const_cast<oxGfxCollection*>(static_cast<const oxGfxCollection*>(resource));
        const uint32_t posted = PostSceneAddMessage(Game3DScene(), collection);
        g_oxBank.Message("%s %016llX loaded: %u members, %s\n",
                         resource->IsA(kGfxInstanceGroupType) ? "Instance group" : "Collection", name,
                         static_cast<uint32_t>(collection->Entries().size()),
                         posted == 0 ? "posted to __3DScene__" : "not posted");
    }
}

class CGameBankServices final : public CBankServices {
  public:
    void OnBankLoaded(CResourceBank* bank) override { g_Engine.OnBankLoaded(bank); }
    void OnBankUnloading(CResourceBank* bank) override {
        // Actors' track effects of the bank stop before its effect objects go.
        CAnimEventHandler::RemoveAllByBank(bank);
        oxPrtForgetImages(bank);
        g_Engine.OnBankUnloading(bank);
    }
    void OnBankUnloaded(CResourceBank* bank) override { g_Engine.OnBankUnloaded(bank); }
    void OnBankFileReleasing(const uint8_t* buffer, size_t size) override {
        // A resource another holder keeps past the bank's unload may still wait for its deferred load,
        // which would read the bank's records from the render thread after they are gone.
        if (g_GfxResourceManager) g_GfxResourceManager->DropLinkRequestsReading(buffer, size);
    }

    // ---- Effects: the effect library's object of a type-6 effect block.
    void* CreateEffectObject(const uint8_t* data, uint32_t size) override {
        return CreateFxEffectObject(data, size);
    }
    void ReleaseEffectObject(void* effect) override { ReleaseFxEffectObject(effect); }
    void OnBankDiscarding(CResourceBank* bank) override {
        CAnimEventHandler::RemoveAllByBank(bank);
        // The particle images may come from the bank: held past its end, they could never go.
        oxPrtForgetImages(bank);
    }
    bool IsQuitting() const override { return g_GameFlow.state == CGameFlow::kUnloading; }
    bool IsGameRunning() const override { return g_GameFlow.IsRunning(); }
    // A bank's state lives in the working save stream between an unload and the next load of the bank.
    void SaveBankState(CResourceBank* bank) override {
        // The unload stops the bank's playing cinematics anyway; stopped first, a play the unload cuts
        // short is saved as played, and a play-once cinematic does not start again when the bank returns.
        g_CinematicManager.OnBankUnloading(bank);
        Progress::SaveBankState(g_SaveStream, bank, bank->id);
        g_oxBank.Message("Bank %s: state saved\n", bank->path);
    }
    void RestoreBankState(CResourceBank* bank) override {
        if (Progress::RestoreBankState(g_SaveStream, bank, bank->id))
            g_oxBank.Message("Bank %s: saved state restored\n", bank->path);
    }
    int32_t SpokenLanguageIndex() const override { return CurrentSpokenLanguage(); }

    // ---- Language files: the language file manager's list, newest first.
    void RefreshLanguageMask() override { g_LanguageFileManager.RefreshAvailableMask(); }
    void* LoadTextTable(CResourceBank* /*bank*/, const uint8_t* data, uint32_t size) override {
        auto file = std::make_unique<LanguageFile>();
        // The bank's list refuses a file that cannot be read, naming its entry.
        if (!file->ReadImage(data, size)) return nullptr;
        g_LanguageFileManager.Link(*file);
        std::string codes;
        for (int32_t i = 0; i < int32_t(kLanguageCodeCount); ++i)
            if (file->HasLanguage(i)) codes += std::string(codes.empty() ? "" : " ") + LanguageCode(i);
        g_oxBank.Message("Language file: %u texts in %s\n", file->StringCount(), codes.c_str());
        return file.release();
    }
    void ReleaseTextTable(void* table) override {
        auto* file = static_cast<LanguageFile*>(table);
        if (!file) return;
        g_LanguageFileManager.Unlink(*file);
        file->Clear();
        delete file;
    }

    // ---- Vegetation zones: the vegetation manager's blocks.
    void* LoadVegetation(CResourceBank* bank, const uint8_t* data, uint32_t size) override {
        return g_VegetationManager.CreateBlock(bank, data, size);
    }
    void ReleaseVegetation(void* vegetation) override {
        g_VegetationManager.ReleaseBlock(static_cast<CVegetationBlock*>(vegetation));
    }

    // ---- Graphics resources: the render library's resource manager, in the bank's namespace.
    void* CreateGraphicsResource(const oxXMBNode& node, uint64_t bankNamespace) override {
        oxGfxResourceManager* manager = g_GfxResourceManager;
        oxGfxResource* resource =
            manager ? manager->GetOrLoadResource(0, node, oxGfxHashcode{bankNamespace}) : nullptr;
        ReportSceneData(resource);
        return resource;
    }
    void* LoadNamedGraphicsResource(uint32_t type, const oxXMBNode& node, uint64_t bankNamespace) override {
        oxGfxResourceManager* manager = g_GfxResourceManager;
        if (!manager) return nullptr;
        const oxGfxHashcode name{node.GetChildByName("Name").GetUInt64()};
        const oxGfxHashcode context{bankNamespace};
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        oxGfxResource* resource = nullptr;
        if (!manager->LookupResource(name, &resource, context, true)) {
            resource = manager->CreateNamedResource(name, context, type);
        } else if (!resource->IsA(type)) {
            return nullptr;
        }
        if (!resource || manager->ReloadResource(resource, node) != 0) return nullptr;
        return resource;
    }
    void* FindGraphicsResource(uint64_t name, uint64_t bankNamespace, uint32_t type) override {
        oxGfxResourceManager* manager = g_GfxResourceManager;
        oxGfxResource* resource = nullptr;
        if (!manager ||
            !manager->LookupResource(oxGfxHashcode{name}, &resource, oxGfxHashcode{bankNamespace}, true))
            return nullptr;
        return resource && resource->IsA(type) ? resource : nullptr;
    }
    void ReceiveAnimation(void* resource, const uint8_t* contents, uint32_t size) override {
        auto* animation = static_cast<oxGfxResource*>(resource);
        if (!animation || !animation->IsA(oxGfxUVAnim::kType)) return;
        if (static_cast<oxGfxUVAnim*>(animation)->SetData(contents, size) == 0)
            animation->SetStateBits(kGfxResourceLoaded);
    }
    void SetBankParent(uint64_t bankNamespace, uint64_t parentNamespace) override {
        if (g_GfxResourceManager)
            g_GfxResourceManager->SetContextParent(oxGfxHashcode{bankNamespace},
                                                   oxGfxHashcode{parentNamespace});
    }
    void AddReference(void* resource) override {
        if (resource) static_cast<oxGfxResource*>(resource)->AddRef();
    }
    void ReleaseReference(void* resource) override {
        ReleaseGfxResource(static_cast<oxGfxResource*>(resource));
    }
    bool IsGraphicsLoaded(void* resource, bool) override {
        if (!resource) return true;
        oxGfxResourceManager* manager = g_GfxResourceManager;
        if (!manager) return true;
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        return static_cast<oxGfxResource*>(resource)->IsLoaded();
    }
    bool GraphicsLoadFailed(void* resource) override {
        return resource && static_cast<oxGfxResource*>(resource)->LoadFailed();
    }
};

CGameBankServices g_GameBankServices;

}  // namespace

void InstallBankServices() {
    SetBankServices(&g_GameBankServices);
    SetBankPhysics(&g_BankPhysics);
    InstallEntityBankTypes();
    InstallObjectBankTypes();
}

void RemoveBankServices() {
    RemoveObjectBankTypes();
    RemoveEntityBankTypes();
    SetBankPhysics(nullptr);
    SetBankServices(nullptr);
}
