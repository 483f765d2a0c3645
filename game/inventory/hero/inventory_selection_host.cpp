// The hero inventory's side of its selection: the pockets, the hands, the events and the drops; the
// devices, cursor and cameras come from the game around it (the hero side's selection world).
#include <cstdio>

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/progress_state.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/hero/inventory_menu_behavior.h"
#include "game/inventory/menu/inventory_flash_manager.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_host.h"
#include "game/ui/movie_host.h"

namespace {

constexpr int32_t kTipsReleaseTiming = 12;

// Answers the selection from the inventory's own state where it can, and passes devices, cursor
// and cameras on to World(). It holds the inventory by reference, so the inventory must outlive
// it. Between calls it keeps one record for each request kind and the rule last applied.
class CHeroSelectionHost final : public ISelectionHost {
  public:
    explicit CHeroSelectionHost(CHeroInventory& inventory) : inventory_(inventory) {}

    // Fetched again on each call and not kept, so a change of world takes effect at once. It may
    // be null, which is why the callers test it.
    ISelectionHost* World() const { return CHeroInventory::HeroSide().SelectionWorld(); }

    // The hero's own configuration comes first; the world's is used only while the inventory has
    // no hero.
    const CInputConfig* Input() const override {
        if (inventory_.hero) return inventory_.hero->inputConfig;
        ISelectionHost* world = World();
        return world ? world->Input() : nullptr;
    }
    bool HeroPresent() const override { return CHeroInventory::HeroSide().HeroPresent(); }
    // The end of the tips pages holds his controls back for the game data's timing entry 12 (none when the
    // table is shorter).
    void ReleaseHeroInput() override {
        if (inventory_.hero) inventory_.hero->RaiseFightTemporization(kTipsReleaseTiming);
    }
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
    // The const_cast only serves the lookup, as the object is just read. An entity that is not an
    // inventory object reads as having no flags.
    uint32_t ObjectFlags(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->objectFlags : 0;
    }
    // The whole word is replaced, so a caller changing one bit must read the flags first and pass
    // the others back.
    void SetObjectFlags(CEntity* object, uint32_t flags) override {
        if (CInventoryObject* item = AsInventoryObject(object)) item->objectFlags = flags;
    }
    // The centre is the translation row of the world matrix. A size of zero or less falls back to
    // 0.15, so the sphere never collapses to a point. The object must not be null.
    Vec4 ObjectSphere(const CEntity* object) const override {
        const Vec4& at = object->worldMatrix.r[3];
        const float radius = inventory_.debugData.size > 0.0f ? inventory_.debugData.size : 0.15f;
        return {at.x, at.y, at.z, radius};
    }
    bool HandForObject(CEntity* object, int32_t* hand) const override {
        const CInventoryObject* item = AsInventoryObject(object);
        if (!item || item->hand < 0 || item->hand > 2) return false;
        // Three hand values fold into two: 0 stays 0, while 1 and 2 both report 1. For a value
        // such as -1 or 3 the test above has already returned false and left the output untouched.
        if (hand) *hand = item->hand == 0 ? 0 : 1;
        return true;
    }
    void SendObjectMessage(CEntity* object, int32_t id) override {
        // The message carries the address of this local byte, so a receiver may use it only during
        // the dispatch.
        uint8_t datum = 0;
        CMsgObjectEvent message(id, &datum);
        DispatchObjectMessage(message, &inventory_, object);
    }
    bool RemoveObject(CEntity* object) override {
        CInventoryObject* item = AsInventoryObject(object);
        return item && inventory_.RemoveObject(item, 0);
    }
    void OnEvent(int32_t event, CEntity* object, const void* value, bool sound) override {
        // The order differs from this method's own: sound goes before value, with a null between
        // the object and sound.
        inventory_.NotifySelection(event, object, nullptr, sound, value);
    }

    void PlaySound(int32_t index) override { inventory_.PlayEvent(index); }
    bool AcceptsCombinationSource(CEntity* source) const override {
        return AsInventoryObject(source) != nullptr;
    }
    bool FindRule(CEntity* source, CEntity* target) const override {
        CInventoryObject* from = AsInventoryObject(source);
        CInventoryObject* to = AsInventoryObject(target);
        // The null outputs make this a plain yes or no; OpenRequest makes the same search when it
        // needs the handler and the rule.
        return inventory_.data && inventory_.data->FindCombination(from, to, nullptr, nullptr);
    }
    bool CombinePair(CEntity* source, CEntity* target, int32_t slot) override {
        (void)slot;
        CInventoryObject* from = AsInventoryObject(source);
        CInventoryObject* to = AsInventoryObject(target);
        // Cleared before any test, so after a refused or failed pair CombinedRule() gives null and
        // not the rule of an earlier pair.
        lastRule_ = nullptr;
        if (!inventory_.data || !from || !to) return false;
        return inventory_.CombinePockets(from, to, &lastRule_);
    }
    const CCombinationRule* CombinedRule() const override { return lastRule_; }

    int32_t OpenRequest(CEntity* source, CEntity* target, const void** record) override;
    bool StepRequest(int32_t kind, int32_t move) override;
    bool ValidateRequest(int32_t kind) override;
    bool CombineRequest(int32_t kind, CEntity* source, CEntity* target) override;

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
    // Without a world this answers true, unlike the other camera queries, so a caller waiting for
    // the camera to settle does not wait forever.
    bool CameraSettled(CEntity* camera) const override { return !World() || World()->CameraSettled(camera); }
    bool RenderCamera(Mat44* view, Mat44* projection, Vec4* position) const override {
        return World() && World()->RenderCamera(view, projection, position);
    }
    bool ScreenPixels(float* width, float* height) const override {
        return World() && World()->ScreenPixels(width, height);
    }
    bool PocketScreenPosition(int32_t pocket, float* x, float* y) const override {
        return inventory_.GetPocketScreenPosition(pocket, x, y);
    }
    // A favourite the player has set is one he knows of: from then on the favourites key calls it in play.
    bool StoreFavourite(int32_t index, CEntity* left, CEntity* right) override {
        // A refused store returns early, so the favourites are introduced only after one has
        // really been stored.
        if (!inventory_.StoreFavourite(index, AsInventoryObject(left), AsInventoryObject(right)))
            return false;
        inventory_.IntroduceFavourites();
        return true;
    }
    // The line goes through "%s" so that a percent sign in it is printed and not taken as a
    // format.
    void Log(const char* line) override { ObjectLog().Message("%s\n", line); }

    CTipsPageRecord* TipsPage(int32_t index) override {
        const CInventoryData* data = inventory_.data;
        // Points into the inventory data itself, so the page is good only while that data stays
        // loaded. No data or an index out of range gives null.
        return data && index >= 0 && index < data->tipsPageCount ? &data->tipsPages[index] : nullptr;
    }
    // The tips-seen bytes are the game state's tip bytes the tip choice reads: a page seen is not chosen
    // again.
    void MarkTipSeen(int32_t kind) override {
        // The kind indexes slotFlags directly, so one out of range is dropped here, and no
        // checkpoint is saved for it.
        if (kind < 0 || kind >= CProgressState::kInventorySlots) return;
        g_ProgressState.slotFlags[kind] = true;
        CHeroInventory::HeroSide().SaveCheckpoint();
    }
    void TipsStep() override { inventory_.IntroduceFavourites(); }
    bool UseFavorites() const override { return g_GameConfig.Inventory.UseFavorites; }

  private:
    // The request's handler in the inventory data (null outside 0-3 or without data).
    CCombinationHandlerBase* HandlerOf(int32_t kind) const;
    // The menu's record of the request, copied from its handler.
    void FillRecord(int32_t kind);

    CHeroInventory& inventory_;
    // Indexed by request kind, 0 to 3. OpenRequest hands out the address of an entry and
    // FillRecord rewrites that entry in place, so the pointer the caller holds shows each later
    // step.
    CombinationRequest records_[4];
    const CCombinationRule* lastRule_ = nullptr;
};

// OpenRequest also uses this mapping backwards, comparing addresses to turn a handler into its
// kind, so each kind must have a handler object of its own.
CCombinationHandlerBase* CHeroSelectionHost::HandlerOf(int32_t kind) const {
    CInventoryData* data = inventory_.data;
    if (!data) return nullptr;
    switch (kind) {
        case kCombinationRequestChoice:
            return &data->candidates;
        case kCombinationRequestLiquidDecant:
            return &data->simpleHandlers[0];
        case kCombinationRequestBulletDecant:
            return &data->simpleHandlers[1];
        case kCombinationRequestBoxDecant:
            return &data->grid;
        default:
            return nullptr;
    }
}

// Copies one way, from handler to record. Anything the menu wrote into the record is lost here
// unless the caller moved it into the handler first, as StepRequest and ValidateRequest do for the
// plain decants.
void CHeroSelectionHost::FillRecord(int32_t kind) {
    CCombinationHandlerBase* handler = HandlerOf(kind);
    if (!handler) return;
    CombinationRequest& record = records_[kind];
    // Blanked first, so the fields a kind does not use hold their defaults and nothing from the
    // previous request.
    record = CombinationRequest{};
    record.kind = kind;
    record.rule = handler->rule;
    if (kind == kCombinationRequestChoice) {
        const auto& choice = static_cast<const CCombinationCandidates&>(*handler);
        record.chosen = choice.currentIndex;
        record.possible = choice.count;
        // The record has room for two choices and a missing one is null. With one candidate,
        // possible is 1, choice1 is set and choice2 is null.
        record.choice1 = choice.count > 0 ? choice.items[0] : nullptr;
        record.choice2 = choice.count > 1 ? choice.items[1] : nullptr;
        // Replaces the handler's rule set above: for a choice the rule is the candidate now
        // pointed at, so it changes with each step.
        record.rule = choice.Current();
        return;
    }
    const auto& decant = static_cast<const CCombinationHandler&>(*handler);
    record.chosen = decant.chosenUnits;
    record.possible = decant.maxUnits;
    // The two plain decants are complete at this point; only the box goes on to the grid fields,
    // and only its handler may be cast to the grid.
    if (kind != kCombinationRequestBoxDecant) return;
    const auto& grid = static_cast<const CCombinationGrid&>(*handler);
    record.rows = grid.rows;
    record.columns = grid.columns;
    record.selectedRows = grid.chosenRows;
    record.selectedColumns = grid.chosenColumns;
    record.previousRows = grid.previousRows;
    record.previousColumns = grid.previousColumns;
    record.fillMode = grid.squareGrowth ? 0 : 1;
    for (int32_t r = 0; r < CCombinationGrid::kMaxRows; ++r)
        record.rowMasks[r] = static_cast<int16_t>(grid.rowMasks[r]);
}

// Finds the pair's rule and handler, works out which request the handler stands for, sets its
// starting amount and fills the record. It returns the kind, or -1 when the pair asks for nothing,
// and then leaves the caller's record pointer as it was.
int32_t CHeroSelectionHost::OpenRequest(CEntity* source, CEntity* target, const void** record) {
    CInventoryObject* from = AsInventoryObject(source);
    CInventoryObject* to = AsInventoryObject(target);
    CInventoryData* data = inventory_.data;
    CCombinationHandlerBase* handler = nullptr;
    const CCombinationRule* rule = nullptr;
    if (!data || !from || !to || !data->FindCombination(from, to, &handler, &rule) || !rule || !handler)
        return -1;
    int32_t kind = -1;
    // The data names a handler and not a kind, so the kind is found by comparing addresses with
    // each handler in turn. A handler that matches none of them ends in -1.
    for (int32_t k = 0; k <= kCombinationRequestBoxDecant; ++k)
        if (HandlerOf(k) == handler) kind = k;
    if (kind < 0) return -1;
    if (kind == kCombinationRequestChoice) {
        // The candidate pointer is kept beside the index, so after a reset it must be read again
        // or it could still name the previous candidate.
        data->candidates.Reset();
        data->candidates.current = data->candidates.Current();
    } else {
        // The pair's preparation finds the largest amount; the screen starts on it.
        PrepareInteraction(const_cast<CCombinationRule&>(*rule), CombinationObjects(), from, to);
        auto* decant = static_cast<CCombinationHandler*>(handler);
        const CCombinationInteraction* interaction = rule->interaction.record;
        // The record is cast to the decant type only when the interaction's kind is 2, since the
        // transfer count exists only there. Other interactions, or none, give 0.
        const int32_t most = interaction && rule->interaction.kind == 2
                                 ? static_cast<const CDecantInteraction*>(interaction)->transferCount
                                 : 0;
        // The screen opens on the full amount and the player steps down from it. A transfer count
        // of 6 sets both chosen and largest to 6; a negative one sets both to 0.
        decant->chosenUnits = decant->maxUnits = most > 0 ? most : 0;
        if (kind == kCombinationRequestBoxDecant) {
            const CObjectContent* content = from->contents ? from->contents->GetContentAt(1) : nullptr;
            int32_t units = 0;
            // Whole units only: an amount of 25 with a unit volume of 10 gives 2 and the rest is
            // left out. The volume test also keeps a zero from being divided by.
            if (content && !content->IsEmpty())
                if (const int32_t volume = content->GetUnitVolume(content->subType); volume > 0)
                    units = content->amount / volume;
            // Runs after the chosen and largest amounts are set. Missing or empty content gives a
            // layout for 0 units.
            data->grid.Layout(units);
        }
    }
    // Comes last, once the handler holds its starting values, because the record is only a copy of
    // them.
    FillRecord(kind);
    // The caller gets this host's own entry and must not free it. The next request of the same
    // kind overwrites it.
    if (record) *record = &records_[kind];
    ObjectLog().Message("Hero inventory: %s with %s asks for request %d (amount %d of %d)\n",
                        from->actorName ? from->actorName : "?", to->actorName ? to->actorName : "?", kind,
                        records_[kind].chosen, records_[kind].possible);
    return kind;
}

// Moves an open request by one step. What move means depends on the kind: a choice uses 2 and 3,
// the box uses 0 to 3, and the plain decants use 0 for more and 1 for less. The result tells
// whether anything changed; a move with no meaning for the kind changes nothing.
bool CHeroSelectionHost::StepRequest(int32_t kind, int32_t move) {
    CCombinationHandlerBase* handler = HandlerOf(kind);
    if (!handler) return false;
    // The menu may have set the amount itself (the mouse on the slots): the record is the screen's.
    bool changed = false;
    if (kind == kCombinationRequestChoice) {
        auto& choice = static_cast<CCombinationCandidates&>(*handler);
        // Next() reports nothing that is used here, so the index is compared before and after to
        // see whether the choice moved.
        const int32_t before = choice.currentIndex;
        if (move == 2 && choice.currentIndex > 0) {
            --choice.currentIndex;
            choice.current = choice.Current();
        } else if (move == 3) {
            choice.Next();
        }
        changed = choice.currentIndex != before;
    } else if (kind == kCombinationRequestBoxDecant) {
        auto& grid = static_cast<CCombinationGrid&>(*handler);
        // A row is taken away only while at least one stays. The old size is kept for the record.
        // The new amount is the cell count, capped at the largest: 3 rows by 4 columns with at
        // most 7 units becomes 2 by 4, and the 8 cells count as 7.
        if (move == 0 && grid.chosenRows - 1 > 0) {
            grid.previousRows = grid.chosenRows;
            grid.previousColumns = grid.chosenColumns;
            --grid.chosenRows;
            const int32_t amount = grid.chosenColumns * grid.chosenRows;
            grid.chosenUnits = amount < grid.maxUnits ? amount : grid.maxUnits;
            changed = true;
        } else if (move == 1) {
            changed = grid.GrowRows();
        } else if (move == 2) {
            changed = grid.Shrink();
        } else if (move == 3) {
            changed = grid.GrowColumns();
        }
    } else {
        auto& decant = static_cast<CCombinationHandler&>(*handler);
        // Taken from the record before stepping, or FillRecord below would put the handler's older
        // amount over the one the menu set.
        decant.chosenUnits = records_[kind].chosen;
        // The amount stays between 0 and the largest: at 5 of 5 a step up leaves 5 and reports no
        // change, and so does a step down at 0.
        if (move == 0 && decant.chosenUnits + 1 <= decant.maxUnits) {
            ++decant.chosenUnits;
            changed = true;
        } else if (move == 1 && decant.chosenUnits > 0) {
            --decant.chosenUnits;
            changed = true;
        }
    }
    // Done even when nothing moved, so record and handler agree after every step.
    FillRecord(kind);
    return changed;
}

bool CHeroSelectionHost::ValidateRequest(int32_t kind) {
    CCombinationHandlerBase* handler = HandlerOf(kind);
    if (!handler) return false;
    // Only the plain decants take their amount from the record. The choice and the box are judged
    // on what their handlers already hold.
    if (kind == kCombinationRequestLiquidDecant || kind == kCombinationRequestBulletDecant) {
        // The decant screen's validation may have taken the amount from the movie.
        auto& decant = static_cast<CCombinationHandler&>(*handler);
        const int32_t chosen = records_[kind].chosen;
        // The amount may come from outside, so it is brought into range. With at most 6, -1
        // becomes 0, 9 becomes 6 and 4 stays.
        decant.chosenUnits = chosen < 0 ? 0 : chosen > decant.maxUnits ? decant.maxUnits : chosen;
    }
    // Asked only after the amount is written back, so the handler judges the amount that will be
    // used.
    return handler->IsValid();
}

// Applies an open request to the pair. For a decant the request must have been opened and
// validated first, because the amount is taken as it stands.
bool CHeroSelectionHost::CombineRequest(int32_t kind, CEntity* source, CEntity* target) {
    CCombinationHandlerBase* handler = HandlerOf(kind);
    CInventoryObject* from = AsInventoryObject(source);
    CInventoryObject* to = AsInventoryObject(target);
    if (!handler || !from || !to) return false;
    const CCombinationRule* rule = handler->rule;
    if (kind == kCombinationRequestChoice) {
        rule = static_cast<CCombinationCandidates&>(*handler).Current();
        if (!rule) return false;
        // OpenRequest prepares only decants, as the rule of a choice is not known until the player
        // picks one. The picked rule is therefore prepared here, just before it is applied.
        PrepareInteraction(const_cast<CCombinationRule&>(*rule), CombinationObjects(), from, to);
    }
    if (!rule) return false;
    // The chosen amount is the decant's transfer count already (ValidateRequest): no new preparation.
    const CRuleObjectActions actions(*rule, to);
    // The actions object owns the list passed here, so it has to stay alive through the call.
    const bool ok = from->ApplyCombination(to, actions.list);
    ObjectLog().Message("Hero inventory: %s combined with %s on request %d (amount %d): %s\n",
                        from->actorName ? from->actorName : "?", to->actorName ? to->actorName : "?", kind,
                        records_[kind].chosen, ok ? "done" : "failed");
    // Runs on failure too, so the pocket parts are brought up to date whatever the combination
    // did.
    inventory_.RefreshPocketParts();
    return ok;
}

// The lookup that ResolveSelection hands to the selection. The context must be the CHeroInventory
// passed along with it, since the cast is not checked; ids are searched in that inventory's bank.
CEntity* FindInBank(void* context, uint64_t id) {
    auto* inventory = static_cast<CHeroInventory*>(context);
    return BehaviorWorld().FindEntity(inventory->bank, id);
}

}  // namespace

// Combines two objects and frees the source's pocket if it ended up attached to the target. Both
// objects must be non-null, as they are read for the log and the link search; CombinePair tests
// them beforehand.
bool CHeroInventory::CombinePockets(CInventoryObject* source, CInventoryObject* target,
                                    const CCombinationRule** applied) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Cleared before the data test, so the caller reads null on every path except a combination
    // that succeeded.
    if (applied) *applied = nullptr;
    if (!data) return false;
    const CCombinationRule* rule = nullptr;
    const bool ok = data->Combine(source, target, &rule);
    if (applied && ok) *applied = rule;
    ObjectLog().Message("Hero inventory: %s combined with %s: %s\n",
                        source->actorName ? source->actorName : "?",
                        target->actorName ? target->actorName : "?", ok ? "done" : "failed");
    // A source now linked to its target rides on it: its pocket is free.
    for (const CObjectLinkPoint& point : target->linkPoints)
        if (point.attached == source) {
            // A source that lies in no pocket has nothing to free, and kNoPocket must not be used
            // as an index.
            if (const int32_t pocket = GetPocketOf(source); pocket != kNoPocket) {
                data->pockets[pocket].object.Reset();
                RefreshPocketParts();
            }
            break;
        }
    return ok;
}

void CHeroInventory::LoadSelection(CResourceBank* owner, const oxXMBNode& node) {
    // Unloading first lets this be called again without the earlier selection data staying behind.
    selection.Unload();
    selection.Load(owner, node.GetChildByName("SelectionData"));
}

void CHeroInventory::ResolveSelection() {
    // Made once and kept for later calls, because the selection is given only a bare pointer to
    // it.
    if (!selectionHost) selectionHost = std::make_unique<CHeroSelectionHost>(*this);
    selection.logSelection = g_GameConfig.Debug.LogInventorySelection;
    selection.Resolve(&FindInBank, this, selectionHost.get(), &g_GameConfig.Inventory.ConfigUsed);
}

void CHeroInventory::OpenSelectionView() {
    CInventoryHeroSide& side = HeroSide();
    // The hands go in first, then the lists are rebuilt and the selection reset, so both of those
    // already see which slots the hands hold.
    selection.SetLeftHandSlot(side.HandEntry(0));
    selection.SetRightHandSlot(side.HandEntry(1));
    selection.RebuildSelectableLists(false);
    selection.ResetSelection(false);
    selection.ActivateViewCamera(false);
    // The menu's page first: the selection's first highlight already lands on its cursor.
    // The tips pages are the menu's to show: without it no page is opened, or the selection would wait on
    // a page that nothing draws.
    const bool menu = !g_GameConfig.Inventory.UseDebugInventory && g_InventoryFlashManager.movie;
    // The value 4 means no tips page. With the menu a selectionTip of 2 opens page 2; without it
    // the same value is replaced by 4.
    const int32_t tip = menu ? selectionTip : 4;
    if (tip != 4) ObjectLog().Message("Hero inventory: the menu opens on tips page %d\n", tip);
    // A tips page is the selection's before the movie asks for it ("tipshere" as its page opens).
    if (tip != 4) selection.OpenSelection(tip);
    if (menu) g_InventoryFlashManager.OpenMenu(tip);
    // The counterpart of the call before OpenMenu: exactly one of the two runs, so the selection
    // opens once, before the menu with a tips page and after it without one.
    if (tip == 4) selection.OpenSelection(tip);
    selectedPocket = selection.selectedSlot;
}

bool CHeroInventory::UpdateSelection() {
    // The exit is tested before the update, so a wish to leave that arises during one update takes
    // effect on the next call. The call that ends the view returns true and does no update.
    if (selection.current && selection.current->WantsExit(nullptr)) {
        // The slots held by the selection reach the inventory's hand pockets only here, on the way
        // out, so changes of hand stay inside the selection while it is open.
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
    // Copied after the update, so the inventory's view of the selected and source slots matches
    // the step just made.
    selectedPocket = selection.selectedSlot;
    combinationPocket = selection.sourceSlot;
    return false;
}

// ---- The menu's movie
// --------------------------------------------------------------------------------------

bool CHeroInventory::BindMenuMovie() {
    // Any earlier movie is taken down first, so binding again does not leave two. It does nothing
    // when none is bound.
    UnbindMenuMovie();
    if (!menuBank || menuFlash.groupCount == 0) return false;
    ResolveRefListUiKinds(menuFlash, menuBank);
    CFlashMovie* movie = g_FlashManager.CreateMovieFromRefs("Inventory", menuBank, &menuFlash, true);
    if (!movie) {
        ObjectLog().Error("Hero inventory %s: its \"Flash\" names no movie the banks hold\n",
                          actorName ? actorName : "?");
        return false;
    }
    // The manager must be the movie's controller and have both movie and selection before the root
    // label plays, since playing it can already call back into the manager.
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
    // The manager is cleared only if it still points at this inventory's movie; one bound since by
    // another inventory is left alone. The HUD is reset while the manager still has its movie.
    if (g_InventoryFlashManager.movie == &menuMovie) {
        g_InventoryFlashManager.ResetHud();
        g_InventoryFlashManager.movie = nullptr;
        g_InventoryFlashManager.selection = nullptr;
        g_InventoryFlashManager.menuOpen = 0;
    }
    // The overlay refers to the movie's player, so it is released before the movie is destroyed,
    // and only if the slot still shows this one.
    if (MovieHost().Overlay(CMovieHost::kInventorySlot) == movie->player)
        MovieHost().SetOverlay(CMovieHost::kInventorySlot, nullptr, nullptr);
    g_FlashManager.DestroyMovie(movie);
    // Clearing the binding makes a second unbind return at its first test, so the movie is not
    // destroyed twice.
    menuMovie.Bind(nullptr);
    UnbindRefListUiKinds(menuFlash);
}
