// The hero inventory's side of its selection: the pockets, the hands, the events and the drops; the
// devices, cursor and cameras come from the game around it (the hero side's selection world).
#include <cstdio>

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/hero/inventory_menu_behavior.h"
#include "game/inventory/menu/inventory_flash_manager.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_host.h"
#include "game/ui/movie_host.h"

namespace {

class CHeroSelectionHost final : public ISelectionHost {
  public:
    explicit CHeroSelectionHost(CHeroInventory& inventory) : inventory_(inventory) {}

    ISelectionHost* World() const { return CHeroInventory::HeroSide().SelectionWorld(); }

    const CInputConfig* Input() const override {
        if (inventory_.hero) return inventory_.hero->inputConfig;
        ISelectionHost* world = World();
        return world ? world->Input() : nullptr;
    }
    bool HeroPresent() const override { return CHeroInventory::HeroSide().HeroPresent(); }
    bool PadOptionSet() const override { return World() && World()->PadOptionSet(); }
    bool MouseMoved() const override { return World() && World()->MouseMoved(); }
    bool MouseButtonDown() const override { return World() && World()->MouseButtonDown(); }
    bool CursorPosition(float* x, float* y) const override {
        return World() && World()->CursorPosition(x, y);
    }
    void SetCursorHover(bool hover) override {
        if (ISelectionHost* world = World()) world->SetCursorHover(hover);
    }
    void RequestCursor(bool on) override {
        if (ISelectionHost* world = World()) world->RequestCursor(on);
    }
    float GameStep() const override { return CHeroInventory::HeroSide().FrameStep(); }
    float RealStep() const override { return CHeroInventory::HeroSide().RealFrameStep(); }
    bool InventoryOpen() const override { return inventory_.open != 0; }
    bool WithoutMenu() const override { return g_GameConfig.Inventory.UseDebugInventory; }

    CEntity* PocketObject(int32_t slot) const override { return inventory_.PocketObject(slot); }
    uint32_t ObjectFlags(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->objectFlags : 0;
    }
    void SetObjectFlags(CEntity* object, uint32_t flags) override {
        if (CInventoryObject* item = AsInventoryObject(object)) item->objectFlags = flags;
    }
    Vec4 ObjectSphere(const CEntity* object) const override {
        const Vec4& at = object->worldMatrix.r[3];
        const float radius = inventory_.debugData.size > 0.0f ? inventory_.debugData.size : 0.15f;
        return {at.x, at.y, at.z, radius};
    }
    bool HandForObject(CEntity* object, int32_t* hand) const override {
        const CInventoryObject* item = AsInventoryObject(object);
        if (!item || item->hand < 0 || item->hand > 2) return false;
        if (hand) *hand = item->hand == 0 ? 0 : 1;
        return true;
    }
    void SendObjectMessage(CEntity* object, int32_t id) override {
        uint8_t datum = 0;
        CMsgObjectEvent message(id, &datum);
        DispatchObjectMessage(message, &inventory_, object);
    }
    bool RemoveObject(CEntity* object) override {
        CInventoryObject* item = AsInventoryObject(object);
        return item && inventory_.RemoveObject(item, 0);
    }
    void OnEvent(int32_t event, CEntity* object, const void* value, bool sound) override {
        inventory_.NotifySelection(event, object, nullptr, sound, value);
    }

    void PlaySound(int32_t index) override { inventory_.PlayEvent(index); }
    bool AcceptsCombinationSource(CEntity* source) const override {
        return AsInventoryObject(source) != nullptr;
    }
    bool FindRule(CEntity* source, CEntity* target) const override {
        CInventoryObject* from = AsInventoryObject(source);
        CInventoryObject* to = AsInventoryObject(target);
        return inventory_.data && inventory_.data->FindCombination(from, to, nullptr, nullptr);
    }
    bool CombinePair(CEntity* source, CEntity* target, int32_t slot) override {
        (void)slot;
        CInventoryObject* from = AsInventoryObject(source);
        CInventoryObject* to = AsInventoryObject(target);
        if (!inventory_.data || !from || !to) return false;
        return inventory_.CombinePockets(from, to);
    }

    bool IsCameraActive(CEntity* camera) const override { return World() && World()->IsCameraActive(camera); }
    void ActivateCamera(CEntity* camera, float blend) override {
        if (ISelectionHost* world = World()) world->ActivateCamera(camera, blend);
    }
    void DeactivateCamera(CEntity* camera, float blend) override {
        if (ISelectionHost* world = World()) world->DeactivateCamera(camera, blend);
    }
    bool PoseOf(CEntity* pose, Mat44* transform, float* fov) const override {
        return World() && World()->PoseOf(pose, transform, fov);
    }
    void SetCameraPose(CEntity* camera, const Mat44& transform, float fov) override {
        if (ISelectionHost* world = World()) world->SetCameraPose(camera, transform, fov);
    }
    bool CameraSettled(CEntity* camera) const override { return !World() || World()->CameraSettled(camera); }
    bool RenderCamera(Mat44* view, Mat44* projection, Vec4* position) const override {
        return World() && World()->RenderCamera(view, projection, position);
    }
    void Log(const char* line) override { ObjectLog().Message("%s\n", line); }

  private:
    CHeroInventory& inventory_;
};

CEntity* FindInBank(void* context, uint64_t id) {
    auto* inventory = static_cast<CHeroInventory*>(context);
    return BehaviorWorld().FindEntity(inventory->bank, id);
}

}  // namespace

bool CHeroInventory::CombinePockets(CInventoryObject* source, CInventoryObject* target) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!data) return false;
    const CCombinationRule* rule = nullptr;
    const bool ok = data->Combine(source, target, &rule);
    ObjectLog().Message("Hero inventory: %s combined with %s: %s\n",
                        source->actorName ? source->actorName : "?",
                        target->actorName ? target->actorName : "?", ok ? "done" : "failed");
    // A source now linked to its target rides on it: its pocket is free.
    for (const CObjectLinkPoint& point : target->linkPoints)
        if (point.attached == source) {
            if (const int32_t pocket = GetPocketOf(source); pocket != kNoPocket) {
                data->pockets[pocket].object.Reset();
                RefreshPocketParts();
            }
            break;
        }
    return ok;
}

void CHeroInventory::LoadSelection(CResourceBank* owner, const oxXMBNode& node) {
    selection.Unload();
    selection.Load(owner, node.GetChildByName("SelectionData"));
}

void CHeroInventory::ResolveSelection() {
    if (!selectionHost) selectionHost = std::make_unique<CHeroSelectionHost>(*this);
    selection.logSelection = g_GameConfig.Debug.LogInventorySelection;
    selection.Resolve(&FindInBank, this, selectionHost.get(), &g_GameConfig.Inventory.ConfigUsed);
}

void CHeroInventory::OpenSelectionView() {
    CInventoryHeroSide& side = HeroSide();
    selection.SetLeftHandSlot(side.HandEntry(0));
    selection.SetRightHandSlot(side.HandEntry(1));
    selection.RebuildSelectableLists(false);
    selection.ResetSelection(false);
    selection.ActivateViewCamera(false);
    // The menu's page first: the selection's first highlight already lands on its cursor.
    if (!g_GameConfig.Inventory.UseDebugInventory && g_InventoryFlashManager.movie)
        g_InventoryFlashManager.OpenMenu(4);
    selection.OpenSelection(4);
    selectedPocket = selection.selectedSlot;
}

bool CHeroInventory::UpdateSelection() {
    if (selection.current && selection.current->WantsExit(nullptr)) {
        handPockets[0] = selection.leftHandSlot;
        handPockets[1] = selection.rightHandSlot;
        selection.DeactivateViewCamera();
        selectedPocket = kNoPocket;
        if (!g_GameConfig.Inventory.UseDebugInventory && g_InventoryFlashManager.movie &&
            g_InventoryFlashManager.selection)
            g_InventoryFlashManager.CloseMenu();
        return true;
    }
    selection.Update();
    selection.UpdateViewCamera(1);
    selectedPocket = selection.selectedSlot;
    combinationPocket = selection.sourceSlot;
    return false;
}

// ---- The menu's movie
// --------------------------------------------------------------------------------------

bool CHeroInventory::BindMenuMovie() {
    UnbindMenuMovie();
    if (!menuBank || menuFlash.groupCount == 0) return false;
    ResolveRefListUiKinds(menuFlash, menuBank);
    CFlashMovie* movie = g_FlashManager.CreateMovieFromRefs("Inventory", menuBank, &menuFlash, true);
    if (!movie) {
        ObjectLog().Error("Hero inventory %s: its \"Flash\" names no movie the banks hold\n",
                          actorName ? actorName : "?");
        return false;
    }
    movie->controller = &g_InventoryFlashManager;
    menuMovie.Bind(movie);
    g_InventoryFlashManager.logMenu = g_GameConfig.Debug.LogInventoryMenu;
    g_InventoryFlashManager.SetMovie(&menuMovie);
    g_InventoryFlashManager.selection = &selection;
    g_InventoryFlashManager.PlayRootLabel("in_game");
    MovieHost().SetOverlay(CMovieHost::kInventorySlot, movie->player, movie);
    MovieHost().SetOverlayShown(CMovieHost::kInventorySlot, true);
    return true;
}

void CHeroInventory::UnbindMenuMovie() {
    CFlashMovie* movie = menuMovie.Movie();
    if (!movie) return;
    if (g_InventoryFlashManager.movie == &menuMovie) {
        g_InventoryFlashManager.ResetHud();
        g_InventoryFlashManager.movie = nullptr;
        g_InventoryFlashManager.selection = nullptr;
        g_InventoryFlashManager.menuOpen = 0;
    }
    if (MovieHost().Overlay(CMovieHost::kInventorySlot) == movie->player)
        MovieHost().SetOverlay(CMovieHost::kInventorySlot, nullptr, nullptr);
    g_FlashManager.DestroyMovie(movie);
    menuMovie.Bind(nullptr);
    UnbindRefListUiKinds(menuFlash);
}
