#include "game/core/bridges/flow/tips_bridge.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "game/cinematic/cinematic.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/progress_state.h"
#include "game/core/startup/log_channels.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/behaviors/hero_open.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/hero/life/hero_life_system.h"
#include "game/hero/rope/hero_rope.h"
#include "game/inventory/contents/object_contents.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/hero/inventory_favourites.h"
#include "game/inventory/liquids/explosive_manager.h"
#include "game/inventory/liquids/liquid_spring.h"
#include "game/inventory/menu/inventory_flash_manager.h"
#include "game/inventory/menu/item_clip_names.h"
#include "game/inventory/objects/hurled_behavior.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/ui_settings/bank_ui_settings.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/tips/helper_manager.h"
#include "game/ui/tips/tips_stack.h"
#include "game/world/language/language_file.h"

namespace {

VoskarEntity* Hero() {
    return static_cast<VoskarEntity*>(g_HeroRef.value);
}

// The hero's prompts go to the action helper besides the log; a refused action shows its text; an action
// used reaches the tips.
class CGameHeroActionServices final : public CHeroActionServices {
  public:
    // ---- The hero's inventory: a pick-up offer stands while a pocket takes the object, and the pick-up
    // queues the store request.
    bool HasInventory() const override { return TheHeroInventory() != nullptr; }
    bool InventoryBusy() const override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->IsOpen();
    }
    bool InventoryHasPendingRequests() const override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->RequestCount() > 0;
    }
    bool InventoryCanTake(const CEntity* object) const override {
        const CHeroInventory* inventory = TheHeroInventory();
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return inventory && item && inventory->CanStore(*item);
    }
    void QueueInventoryRequest(int32_t kind, CEntity* object, int32_t mode, uint32_t option) override {
        if (CHeroInventory* inventory = TheHeroInventory())
            inventory->QueueRequest(nullptr, kind, object, mode, option);
    }
    bool IsLitLamp(const CEntity* object) const override {
        const auto* lamp = dynamic_cast<const CLampObject*>(object);
        return lamp && lamp->IsLightOn();
    }
    // The chapter's items wait as gifts until the hero's first update.
    void GiveStartUpItems(uint32_t typeKey, int32_t count) override {
        CHeroInventory* inventory = TheHeroInventory();
        if (!inventory || count <= 0) return;
        CInventoryGift gift;
        gift.typeKey = typeKey;
        gift.objectCount = count;
        if (!inventory->AddGift(gift))
            ObjectLog().Error("Hero inventory: a start-up gift of type %u is dropped (16 are held)\n",
                              unsigned(typeKey & 0xFFFF));
    }
    // The chapter's objects go into the pockets; before the inventory is enabled they wait with the gifts
    // for the hero's first update.
    void StoreStartUpObject(CEntity* object) override {
        if (!AsInventoryObject(object)) return;
        if (pendingObjects_.size() >= kMaxPendingObjects) {
            ObjectLog().Error("Hero inventory: more than %zu start-up objects; the rest are not stored\n",
                              kMaxPendingObjects);
            return;
        }
        pendingObjects_.emplace_back();
        pendingObjects_.back().Assign(object);
        const CHeroInventory* inventory = TheHeroInventory();
        if (inventory && (inventory->stateFlags & kEntityEnabled)) StorePendingObjects();
    }
    void StorePendingObjects() {
        CHeroInventory* inventory = TheHeroInventory();
        for (CWeakRef& ref : pendingObjects_) {
            CInventoryObject* item = AsInventoryObject(static_cast<CEntity*>(ref.value));
            // One already in a pocket (the start-up again after the game's reset) stays where it is.
            if (inventory && item && !inventory->IsStored(item) &&
                !inventory->StoreObject(item, kNoPocket, true, 0))
                ObjectLog().Error("Hero inventory: the chapter's object %s finds no pocket\n",
                                  item->actorName ? item->actorName : "?");
            ref.Reset();
        }
        pendingObjects_.clear();
    }
    void ProcessInventoryGifts() override {
        StorePendingObjects();
        if (CHeroInventory* inventory = TheHeroInventory()) inventory->ProcessGifts();
    }
    bool IsInventoryObject(const CEntity* entity) const override {
        return AsInventoryObject(const_cast<CEntity*>(entity)) != nullptr;
    }
    // The pour's containers: an inventory object's own contents, or a liquid spring's tank.
    CObjectContents* EntityContents(CEntity* entity) override {
        if (CInventoryObject* item = AsInventoryObject(entity)) return item->contents;
        auto* spring = dynamic_cast<CLiquidSpring*>(entity);
        return spring ? spring->TankContents() : nullptr;
    }
    // The fill action at a spring: a spring with a liquid, and a container in the hand whose contents
    // have an entry of that liquid's type.
    int32_t LiquidTest(const CEntity* target, const CEntity* container) const override {
        const auto* spring = dynamic_cast<const CLiquidSpring*>(target);
        if (!spring || !spring->liquid) return -1;
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(container));
        const CObjectContents* contents = item ? item->contents : nullptr;
        return contents && contents->FindByType(spring->liquid->type) ? 1 : 0;
    }
    // The held object's contents when their first content is of the sub-type.
    CObjectContents* FindContentsBySubType(CEntity* object, uint32_t subType) override {
        CObjectContents* contents = EntityContents(object);
        return contents && contents->SubType() == subType ? contents : nullptr;
    }
    // Only an object running its taken state (or a state derived from it) hears the hand.
    static CObjectTakenBehavior* TakenStateOf(const CEntity* object) {
        CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? dynamic_cast<CObjectTakenBehavior*>(item->runningBehavior) : nullptr;
    }
    bool ObjectInTakenState(const CEntity* object) const override { return TakenStateOf(object) != nullptr; }
    bool HandGrabObject(CEntity* object) override {
        CObjectTakenBehavior* taken = TakenStateOf(object);
        if (taken) taken->OnHandGrab();
        return taken != nullptr;
    }
    void HandReleaseObject(CEntity* object) override {
        if (CObjectTakenBehavior* taken = TakenStateOf(object)) taken->OnHandRelease();
    }
    void* PrepareHurled(CEntity* object, CEntity* thrower) const override {
        CObjectHurledBehavior* hurled = FindHurledBehavior(AsInventoryObject(object));
        if (hurled) hurled->exemptEntity = thrower;
        return hurled;
    }
    Vec4 HurledGravity(const void* hurled) const override {
        return hurled ? static_cast<const CObjectHurledBehavior*>(hurled)->Gravity()
                      : CHeroActionServices::HurledGravity(hurled);
    }
    bool LaunchHurledLocked(void* hurled, CEntity* object, const Vec4& offset, const Vec4& origin,
                            float amplitude, uint64_t key, float& arcTime) const override {
        return LaunchHurledObjectLocked(static_cast<CObjectHurledBehavior*>(hurled), object, offset, origin,
                                        amplitude, key, arcTime);
    }
    int32_t ObjectKind(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->objectType : -1;
    }
    uint32_t ObjectTypeKey(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->GetTypeKey() : 0xFFFFFFFFu;
    }
    uint32_t ObjectStaticBehaviorCode(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->GetStaticBehaviorCode() : 0xFFFFFFFFu;
    }
    int32_t ObjectModeWord(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->hand : 0;
    }
    // An object with a pocket slot type is picked up into a pocket.
    uint32_t ObjectPickupWord(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? uint32_t(item->slotType) : 0;
    }
    uint32_t ObjectFlagsWord(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->objectFlags : 0;
    }

    void ShowPrompt(int32_t prompt, CEntity* target, const void* anchor, bool valid,
                    void* handling) override {
        CHeroActionServices::ShowPrompt(prompt, target, anchor, valid, handling);
        prompt_ = prompt;
        // No inventory yet: no object of the hero's shows its properties.
        g_HelperManager.ShowActionHelper(target, prompt, nullptr, valid);
    }
    void HidePrompt() override {
        CHeroActionServices::HidePrompt();
        g_HelperManager.ShowActionHelper(nullptr, prompt_, nullptr, false);
    }
    void WrongAction(int32_t reason, CEntity* target) override {
        CHeroActionServices::WrongAction(reason, target);
        g_HelperManager.ShowImpossibleAction(reason, target);
    }
    void SignalAction(CEntity* target, int32_t inputAction) override {
        g_TipsStackManager.SignalAction(target, inputAction);
    }
    // The hero's rope controller binds the rope the catch offered; no catch move takes him onto it yet,
    // so his right hand takes it where the catch found it (where it lies nearest without a catch point).
    void BindRope(CEntity* rope, bool) override {
        CHeroRope* heroRope = TheHeroRope();
        if (!heroRope || !heroRope->Bind(rope)) return;
        auto* phys = dynamic_cast<CPhysRope*>(rope);
        const CRopeCatchAction* offered = phys ? phys->ChooseCatchAction() : nullptr;
        if (offered && offered->catchValid)
            heroRope->CatchAtRatio(CHeroRope::kAnchorRightHand, offered->catchRatio);
        else
            heroRope->Catch(CHeroRope::kAnchorRightHand);
    }
    bool RopeBoundTo(const CEntity* rope) const override {
        const CHeroRope* heroRope = TheHeroRope();
        return heroRope && heroRope->IsBoundTo(rope);
    }
    // A door action binds the hero's opening to the leaf of the door it targets.
    void BindOpener(CBehavior& opener, int32_t partIndex) override {
        auto* open = dynamic_cast<CHeroOpenBehavior*>(&opener);
        VoskarEntity* hero = Hero();
        if (open && hero) open->SetDoor(DoorSetOf(hero->activeAction.Target()), partIndex);
    }

  private:
    static constexpr size_t kMaxPendingObjects = 64;
    int32_t prompt_ = -1;
    std::vector<CWeakRef> pendingObjects_;
};
CGameHeroActionServices s_heroActions;

// What a held inventory object asks of the hero about a hit on it: whether he handles it (by the body the
// hit names; the handled-object layer keeps no body id, so the object itself decides), whether his handled
// object is in the state that lets any hit through (no handled state says so yet: only pushes pass), and
// the direction a push without one takes (his facing).
class CGameObjectHeroQueries final : public CObjectHeroQueries {
  public:
    bool IsHandlingObjectMatching(CEntity* hero, CEntity* object, uint64_t) const override {
        const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
        return voskar && voskar->IsHandlingObject(object);
    }
    bool HasHandledObjectInState(CEntity*) const override { return false; }
    Vec4 StoredDirection(CEntity* hero) const override {
        return hero ? hero->worldMatrix.r[2] : Vec4{0, 0, 1, 0};
    }
    bool SubjectiveViewMatrix(CEntity* hero, Mat44& out) const override {
        const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
        if (!voskar || !(voskar->heroFlags & kHeroSubjectiveView)) return false;
        voskar->GetBoneWorldMatrixById(voskar->setup.bones[kHeroBoneSubjHead], out, true);
        return true;
    }
};
CGameObjectHeroQueries s_objectHeroQueries;

// The hand layers report their events as custom actions.
class CGameHeroHandTips final : public CHeroHandTips {
  public:
    void SignalAll(int32_t event, CEntity* object) override { g_TipsStackManager.SignalAll(object, event); }
};
CGameHeroHandTips s_handTips;

bool HandLayerHolds(const VoskarEntity& hero, CEntity* target, bool usingState) {
    if (target && !AsInventoryObject(target)) return false;
    for (int32_t slot = 1; slot <= 2; ++slot) {
        const auto* hand = dynamic_cast<const CHeroHandBehavior*>(hero.GetLayerBehavior(slot));
        if (!hand) continue;
        const bool inState = usingState ? hand->state == 3 : hand->state == 1 || hand->state == 2;
        CEntity* held = hand->Held();
        if (inState && held && (target ? held == target : AsInventoryObject(held) != nullptr)) return true;
    }
    return false;
}

bool HasCompletedTip(uint64_t signature) {
    const CProgressState& s = g_ProgressState;
    return s.tips && std::binary_search(s.tips, s.tips + s.tipCount, signature);
}

bool TipsEnabled() {
    return g_GameConfig.Flash.EnableTips;
}

bool MouseButton0Down() {
    const oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
    const int32_t channel = mouse ? oxDevFindChannelByName(mouse, "BUTTON_0") : -1;
    return channel >= 0 && channel < mouse->channelCount && mouse->channels[channel].IsDown();
}

bool DismissPressed() {
    const CInputConfig* config = GetActiveInputConfig();
    return config && (config->GetAction(CTipPopup::kDismissAction).state & kActionPressed);
}

}  // namespace

void InstallTipsAndHelpers() {
    InstallTipsStackBankType();
    CTipsStackManager::Hooks& tips = g_TipsStackManager.hooks;
    tips.hero = [] { return static_cast<CEntity*>(Hero()); };
    // The hero's contexts are the states of his running behaviour.
    tips.isInContext = [](int32_t context, float duration) {
        const VoskarEntity* hero = Hero();
        return hero && hero->IsStateActiveFor(context, duration);
    };
    tips.isOutOfContext = [](int32_t context, float duration) {
        const VoskarEntity* hero = Hero();
        return hero && hero->IsStateInactiveFor(context, duration);
    };
    tips.customActionHolds = [](int32_t action, const TipRecord&, CEntity* target) {
        const VoskarEntity* hero = Hero();
        if (!hero) return false;
        if (action == 6) return hero->IsHandlingObject(nullptr);
        // 9: a hand layer in state 1 or 2 holds the target (any object without one); 12: in state 3.
        if (action == 9 || action == 12) return HandLayerHolds(*hero, target, action == 12);
        return false;
    };
    tips.holdsInHand = [](const CEntity* object) {
        for (int32_t entry = 0; entry < 3; ++entry)
            if (object && CHeroInventory::HeroSide().HandEntry(entry) == object) return true;
        return false;
    };
    tips.hasInventory = [] { return Hero() != nullptr && TheHeroInventory() != nullptr; };
    tips.inventoryHolds = [](const CEntity* object) {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->IsStored(object);
    };
    tips.sameObject = [](const CEntity* expected, const CEntity* actual) {
        return expected && actual && AsInventoryObject(const_cast<CEntity*>(expected)) &&
               AsInventoryObject(const_cast<CEntity*>(actual)) && expected->id == actual->id;
    };
    tips.isObject = [](const CEntity* entity) {
        return AsInventoryObject(const_cast<CEntity*>(entity)) != nullptr;
    };
    tips.frameSeconds = [] { return g_FrameTimer.gameFrameTime; };
    tips.hasCompleted = HasCompletedTip;
    tips.addCompleted = Progress::AddSeenTip;
    tips.tipsEnabled = TipsEnabled;
    g_TipsStackManager.popup = &g_HelperManager.popup;
    g_TipsStackManager.log = &g_GameLogChannel;

    CHelperManager::Hooks& helpers = g_HelperManager.hooks;
    helpers.realFrameSeconds = [] { return g_FrameTimer.realFrameTime; };
    helpers.text = [](uint64_t id) -> const char* { return g_LanguageFileManager.GetText(id); };
    helpers.pauseWord = &g_PauseRequest;
    helpers.cinematicPlaying = [] { return g_CinematicManager.ClientList(3).count != 0; };
    helpers.helpersEnabled = [] { return g_GameConfig.Flash.EnableHelpers; };
    helpers.tipsEnabled = TipsEnabled;
    helpers.padConfiguration = [] { return ((g_Options.flags >> 4) & 1u) != 0; };
    helpers.dismissPressed = DismissPressed;
    helpers.mouseButton0Down = MouseButton0Down;
    helpers.flashScreenOpen = [] { return g_PauseManager.OpenScreens() != 0; };
    g_HelperManager.log = &g_GameLogChannel;
    // The inventory movie's helper panel points at an inventory object.
    helpers.isObject = [](const CEntity* entity) {
        return AsInventoryObject(const_cast<CEntity*>(entity)) != nullptr;
    };
    helpers.showInventoryHelper = [](CEntity* object) { return g_InventoryFlashManager.ShowHelper(object); };
    helpers.hideInventoryHelper = [] { g_InventoryFlashManager.HideHelper(); };

    // The inventory menu runs in play only, and holds still under the pause, a front-end screen or a skip.
    CInventoryFlashManager::Hooks& menu = g_InventoryFlashManager.hooks;
    menu.updateBlocked = [] {
        return (g_PauseRequest & 0xFu) != 0 || !g_GameFlow.IsRunning() || g_PauseManager.OpenScreens() != 0;
    };
    menu.frameSeconds = [] { return g_FrameTimer.realFrameTime; };
    menu.cinematicPlaying = [] { return g_CinematicManager.ClientList(3).count != 0; };
    menu.padControl = [] { return (g_Options.flags & 0x30u) != 0; };
    menu.expandMarkup = [](char* out, size_t size, const char* markup) {
        ExpandCommandMarkup(out, uint32_t(size), markup);
    };
    menu.log = [](bool error, const char* line) {
        if (error)
            g_GameLogChannel.Error("%s", line);
        else
            g_GameLogChannel.Message("%s", line);
    };
    menu.pocket = [](int32_t index) -> const CInventoryObject* {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory ? inventory->PocketObject(index) : nullptr;
    };
    // The favourites tip is the movie's language text "m_tips_favorites"; the tips-seen bytes are the game
    // state's tip bytes.
    menu.favouritesTipText = []() -> const char* {
        return g_InventoryFlashManager.movie ? g_InventoryFlashManager.movie->MovieText("m_tips_favorites")
                                             : nullptr;
    };
    menu.tipSeen = [](int32_t kind) {
        return kind >= 0 && kind < CProgressState::kInventorySlots && g_ProgressState.slotFlags[kind];
    };
    menu.inventoryData = [] {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->data;
    };
    // The decant marker heads for the pocket of the decant's target, where the inventory draws it.
    menu.objectScreenPosition = [](CEntity* object, float* x, float* y) {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->selection.GetObjectScreenPosition(object, x, y);
    };
    menu.screenSize = [](float* width, float* height) {
        uint32_t w = 0, h = 0;
        if (!g_FlashManager.hooks.screenPixels || !g_FlashManager.hooks.screenPixels(&w, &h) || !w || !h)
            return false;
        *width = float(w);
        *height = float(h);
        return true;
    };
    menu.optionFlags = [] { return uint32_t(g_Options.flags); };
    menu.commandBinding = [](int32_t command, int32_t* deviceKind, const char** channel,
                             const char** displayName) {
        static char s_name[64];
        CInputConfig* config = GetActiveInputConfig();
        if (!config || !config->set) return false;
        const CBindingSet& set = *config->set;
        if (command < 0 || command >= set.capacity || !set.entries || set.entries[command].count <= 0)
            return false;
        const CBinding& binding = set.entries[command].bindings[0];
        const oxDevice* device = config->GetBindingDevice(binding);
        const oxDevChannel* bound = config->GetBindingChannel(binding);
        // A controller's buttons are the pad's (kind 1); keyboards and mice are other inputs.
        *deviceKind = device && device->type == kDevController ? 1 : 0;
        *channel = binding.channel;
        if (!device || !bound || !device->GetChannelName(*bound, s_name, sizeof s_name))
            std::snprintf(s_name, sizeof s_name, "%.*s", int(sizeof binding.channel), binding.channel);
        s_name[sizeof s_name - 1] = '\0';
        *displayName = s_name;
        return true;
    };
    menu.explosivePower = [](const CInventoryObject* object, float* power) {
        if (!object || !ExplosiveContainerManager() || !object->contents) return false;
        // The object's own contents and those attached to it, as the explosive containers see them.
        class CObjectView final : public IExplosiveObject {
          public:
            explicit CObjectView(CInventoryObject& object) : object_(object) {}
            CObjectContents* ExplosiveContents() override { return object_.contents; }
            CObjectContents* AttachedContents(int32_t linkType) override {
                return AttachedContentsOf(object_, linkType);
            }

          private:
            CInventoryObject& object_;
        } view(*const_cast<CInventoryObject*>(object));
        *power = GetExplosivePower(view);
        return true;
    };
    menu.favourite = [](int32_t index, FavouriteDescription* left, FavouriteDescription* right) {
        const CHeroInventory* inventory = TheHeroInventory();
        if (!inventory || !inventory->data || index < 0 || index >= kFavouriteCount) return false;
        for (int32_t side = 0; side < 2; ++side) {
            const CObjectSetSnapshot& stored = g_InventoryFavourites[index].sides[side];
            FavouriteDescription& out = side == 0 ? *left : *right;
            out = FavouriteDescription{};
            if (!stored.main.IsSet()) continue;
            out.type = uint16_t(stored.main.Type());
            out.subType = stored.main.SubType();
            out.taped = (stored.main.flags & kSnapshotTaped) != 0;
            out.fireBullets = (stored.main.flags & kSnapshotFireBullets) != 0;
            const uint32_t liquid = stored.main.contents[ECONTENT_TYPE_Liquid].contentKey;
            out.liquid = liquid != 0xFFFFFFFFu && (liquid & 0xFFFFu) == uint32_t(ECONTENT_TYPE_Liquid)
                             ? int32_t(liquid >> 16)
                             : 3;
            if (stored.subs[0].IsSet())
                out.link0Type = stored.subs[0].Type(), out.link0SubType = stored.subs[0].SubType();
            if (stored.subs[1].IsSet())
                out.link1Type = stored.subs[1].Type(), out.link1SubType = stored.subs[1].SubType();
        }
        return true;
    };
    menu.favouriteStatuses = [](int32_t index, int32_t* left5, int32_t* right5) {
        const CHeroInventory* inventory = TheHeroInventory();
        if (!inventory) return;
        inventory->GetFavouriteState(index, left5, right5, nullptr, nullptr);
    };
    // The hero's bleeding countdown shows on the menu's hemo gauge.
    CHeroLifeSystem::HemoGauge& hemo = CHeroLifeSystem::s_hemo;
    hemo.opening = [] { return g_InventoryFlashManager.hemoOpening != 0; };
    hemo.request = [] {
        if (!g_InventoryFlashManager.movie) return;
        // Asked first: the page's "shcuinga" may come within the jump to it.
        g_InventoryFlashManager.hemoRequested = 1;
        g_InventoryFlashManager.PlayRootLabel("in_game");
    };
    hemo.setTime = [](float seconds) { g_InventoryFlashManager.SetHemoTime(seconds); };
    hemo.shown = [] { return g_InventoryFlashManager.hemoShown != 0; };
    hemo.close = [] { g_InventoryFlashManager.CloseHemo(); };
    menu.screenSize = [](float* width, float* height) {
        uint32_t w = 0, h = 0;
        if (!g_FlashManager.hooks.screenPixels || !g_FlashManager.hooks.screenPixels(&w, &h) || !w || !h)
            return false;
        *width = float(w), *height = float(h);
        return true;
    };

    // The interface settings hand their Helper and Tips groups to the screens, and take them back.
    SetUiGroupSetup(kUiHelper, [](CBankUiSettings& settings, UiGroup group) {
        if (const TextsAndFlashRefs* block = settings.ScreenBlock(group))
            g_HelperManager.SetUpHelperMovie(block->bank, &block->flash);
    });
    SetUiGroupSetup(kUiTips, [](CBankUiSettings& settings, UiGroup group) {
        if (const TextsAndFlashRefs* block = settings.ScreenBlock(group))
            g_HelperManager.SetUpTipsMovie(block->bank, &block->flash);
    });
    // The pause manager steps the HUD movies while the front end or the game plays and nothing holds it.
    g_PauseManager.hooks.updateHudMovies = [] {
        if ((g_GameFlow.state == CGameFlow::kFrontEnd || g_GameFlow.state == CGameFlow::kGamePlay) &&
            g_GameFlow.IsRunning())
            g_HelperManager.UpdateHudMovies();
    };
    SetHeroActionServices(&s_heroActions);
    SetObjectHeroQueries(&s_objectHeroQueries);
    SetHeroHandTips(&s_handTips);
}

void ReleaseTipsAndHelperMovies(const CBankUiSettings& settings) {
    if (settings.helper.bank && g_HelperManager.helperBank == settings.helper.bank)
        g_HelperManager.SetUpHelperMovie(nullptr, nullptr);
    if (settings.tips.bank && g_HelperManager.tipsBank == settings.tips.bank)
        g_HelperManager.SetUpTipsMovie(nullptr, nullptr);
}
