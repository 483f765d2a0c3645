/*
 * Connects the hero's inventory to the hero, his hand layers, the healing, the scripts, the
 * cameras and the mouse, with one adapter object for each side. InstallHeroInventory registers the
 * inventory classes and then hands out the adapters; the inventory reaches the hero through its
 * hero side, and the other systems reach the inventory through theirs. The adapters look up the
 * hero and the inventory at the time of a call instead of keeping pointers, so either may be
 * absent and a neutral answer comes back. Objects are named by type keys, with the type in the low
 * 16 bits and the sub-type in the high 16. The script adapter alone holds data between calls, a
 * working copy of the lamp's energy.
 */
#include <cstring>

#include "game/core/bridges/flow/inventory_bridge.h"

#include <cmath>

#include "engine/platform/input/oxdev.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/core/progress/progress_state.h"
#include "game/hero/behaviors/hero_heal.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/hero/inventory_menu_behavior.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/inventory/tools/weapons/weapon_object.h"
#include "game/objects/messages/actor_messages.h"
#include "game/script/world/actor_functions.h"
#include "game/script/world/hero_functions.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/tips/tips_stack.h"

namespace {

// The cast is not checked at run time, so the hero reference must hold either null or a
// VoskarEntity. The result may be null, and callers test it.
VoskarEntity* InventoryHero() {
    return static_cast<VoskarEntity*>(g_HeroRef.value);
}

// Null means either that there is no hero or that he has no held objects yet; callers treat both
// alike, as empty hands.
CHeroHeldObjects* InventoryHeldObjects() {
    VoskarEntity* hero = InventoryHero();
    return hero ? hero->heldObjects : nullptr;
}

// The hero's side of the requests: his hand entries, his state tests and the game's clock. His hand
// layers play no take or put-away of an inventory object yet, so a hand action ends in the frame it starts.
// The game around the open inventory's selection: the mouse, the cursor, the cameras.
class CGameSelectionWorld final : public ISelectionHost {
  public:
    const CInputConfig* Input() const override {
        const VoskarEntity* hero = InventoryHero();
        return hero ? hero->inputConfig : nullptr;
    }
    // One of the two option bits is enough; a pad and a joystick count the same here.
    bool PadOptionSet() const override {
        return (InputOptionFlags() & (kOptionPadInUse | kOptionJoystickInUse)) != 0;
    }
    bool MouseMoved() const override {
        const oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
        if (!mouse) return false;
        // The mouse reports movement as four one-way channels, so a move in one direction leaves
        // the others at zero and all four have to be looked at. A channel the device lacks is
        // skipped.
        for (const char* name : {"DOWN", "UP", "LEFT", "RIGHT"}) {
            const int32_t i = oxDevFindChannelByName(mouse, name);
            if (i >= 0 && i < mouse->channelCount && mouse->channels[i].value != 0.0f) return true;
        }
        return false;
    }
    bool MouseButtonDown() const override {
        const oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
        // Without a mouse the index becomes -1, and the range test on the next line then fails
        // before the null device is read.
        const int32_t i = mouse ? oxDevFindChannelByName(mouse, "BUTTON_0") : -1;
        return i >= 0 && i < mouse->channelCount && mouse->channels[i].IsDown();
    }
    bool CursorPosition(float* x, float* y) const override {
        // The position comes from a hook that may not be set. In that case the answer is false and
        // x and y keep their old values, so the caller must test the result before it uses them.
        return g_GeneralUi.hooks.mousePosition && g_GeneralUi.hooks.mousePosition(x, y);
    }
    void SetCursorHover(bool hover) override {
        // The lock and the shape change together: hovering shows the hand and locks it, and
        // leaving brings the arrow back and releases the lock. Setting only one of them would
        // leave the cursor stuck or open to change.
        g_GeneralUi.cursorShapeLocked = hover;
        g_GeneralUi.cursorShape = hover ? CGeneralUi::kHand : CGeneralUi::kArrow;
    }
    void RequestCursor(bool on) override {
        if (on)
            g_GeneralUi.RequestCursor(kSelectionCursorBit);
        else
            g_GeneralUi.ReleaseCursor(kSelectionCursorBit);
    }
    float GameStep() const override { return g_FrameTimer.gameFrameTime; }
    float RealStep() const override { return g_FrameTimer.realFrameTime; }
    bool InventoryOpen() const override { return TheHeroInventory() && TheHeroInventory()->IsOpen(); }
    CEntity* PocketObject(int32_t) const override { return nullptr; }
    uint32_t ObjectFlags(const CEntity*) const override { return 0; }
    void SetObjectFlags(CEntity*, uint32_t) override {}
    Vec4 ObjectSphere(const CEntity*) const override { return {}; }
    bool HandForObject(CEntity*, int32_t*) const override { return false; }
    void SendObjectMessage(CEntity*, int32_t) override {}
    bool RemoveObject(CEntity*) override { return false; }
    void OnEvent(int32_t, CEntity*, const void*, bool) override {}
    void PlaySound(int32_t) override {}

    bool IsCameraActive(CEntity* camera) const override {
        // The selection passes its cameras as plain entities. The cast sorts out those that are
        // not cameras, and null as well; such an entity is never active, and activating or
        // deactivating it does nothing.
        const CCamera* asCamera = dynamic_cast<const CCamera*>(camera);
        return asCamera && g_CameraManager.IsCameraActive(asCamera);
    }
    void ActivateCamera(CEntity* camera, float blend) override {
        if (auto* asCamera = dynamic_cast<CCamera*>(camera))
            g_CameraManager.ActivateCamera(asCamera, true, blend);
    }
    void DeactivateCamera(CEntity* camera, float blend) override {
        if (auto* asCamera = dynamic_cast<CCamera*>(camera))
            g_CameraManager.DeactivateCamera(asCamera, blend);
    }
    // Any entity can serve as a pose, not just a camera. One that has no field of view of its own
    // borrows the camera manager's current one, so a marker entity changes the place of the view
    // but not its zoom.
    bool PoseOf(CEntity* pose, Mat44* transform, float* fov) const override {
        if (!pose) return false;
        *transform = pose->worldMatrix;
        const auto* asCamera = dynamic_cast<const CCamera*>(pose);
        *fov = asCamera ? asCamera->fov : g_CameraManager.fov;
        return true;
    }
    void SetCameraPose(CEntity* camera, const Mat44& transform, float fov) override {
        auto* asCamera = dynamic_cast<CCamera*>(camera);
        if (!asCamera) return;
        // The matrix and the field of view are written together, as PoseOf reads them, so a pose
        // taken from one camera can be put on another unchanged.
        asCamera->SetMatrix(transform, false);
        asCamera->fov = fov;
    }
    bool CameraSettled(CEntity* camera) const override {
        const CCamera* top = g_CameraManager.CurrentCamera();
        // Three cases count as settled: there is no current camera, the given camera is already
        // the current one, or the queue holds at most one camera and so has nothing to blend from.
        return !top || top == camera || g_CameraManager.QueueLength() <= 1;
    }
    // The frame's view and a perspective of its field of view (4:3, 0.1 m to 1000 m).
    bool RenderCamera(Mat44* view, Mat44* projection, Vec4* position) const override {
        // The manager's view matrix places the camera in the world, with its position in row 3, so
        // the inverse is what takes world points into camera space. A matrix that cannot be
        // inverted ends the call before the projection and position are written.
        if (!Mat44Inverse(g_CameraManager.view, *view)) return false;
        *position = g_CameraManager.view.r[3];
        // The field of view is the vertical angle in radians. At 90 degrees sy is 1 and sx is
        // 0.75, so the picture is 4 wide for 3 high. With q about 1.0001, a point at depth 0.1
        // gets (0.1 - 0.1) * q = 0, and one at 1000 gets 999.9 * q = 1000, which divided by its
        // depth is 1. Depth thus runs from 0 at the near plane to 1 at the far one.
        const float sy = 1.0f / std::tan(g_CameraManager.fov * 0.5f), sx = sy / (4.0f / 3.0f);
        const float n = 0.1f, f = 1000.0f, q = f / (f - n);
        *projection = {};
        projection->r[0] = {sx, 0, 0, 0};
        projection->r[1] = {0, sy, 0, 0};
        // The 1 in the last column copies the view depth into w, and the later division by w is
        // what makes distant things smaller.
        projection->r[2] = {0, 0, q, 1};
        projection->r[3] = {0, 0, -n * q, 0};
        return true;
    }
    bool ScreenPixels(float* width, float* height) const override {
        IDebugDrawHost* host = GetDebugDrawHost();
        // A missing host or a size of zero counts as failure, so a true answer never carries a
        // zero width or height and the caller can divide by either.
        if (!host || !host->ScreenWidth() || !host->ScreenHeight()) return false;
        *width = float(host->ScreenWidth());
        *height = float(host->ScreenHeight());
        return true;
    }
};
CGameSelectionWorld s_selectionWorld;

class CGameInventoryHeroSide final : public CInventoryHeroSide {
  public:
    bool HeroPresent() const override { return InventoryHero() != nullptr; }
    // With no hero there is no entry to find, so the hand reads as free; HeroPresent tells that
    // case from a hero with an empty hand.
    bool HandFree(int32_t hand) const override { return HandEntry(hand) == nullptr; }
    // Entries run from 0 to 2 in the loops of this file. An empty entry and a missing hero both
    // give null.
    CEntity* HandEntry(int32_t entry) const override {
        const CHeroHands* hands = InventoryHeldObjects();
        return hands ? hands->GetHandEntryObject(entry) : nullptr;
    }
    void SetHandEntry(int32_t entry, CEntity* object) override {
        // The entry is written before the object goes to the hand layer. A null object only clears
        // the entry: the hero is then not looked up, and no layer is told to take anything.
        if (CHeroHands* hands = InventoryHeldObjects()) hands->SetHandEntry(entry, object, false, true);
        // The hand layer of the object's class takes it, from its first take state.
        if (VoskarEntity* hero = object ? InventoryHero() : nullptr)
            hero->GiveObjectToHand(object, false, false, false, false);
    }
    void ClearPreviousHandObject(int32_t entry) override {
        if (CHeroHands* hands = InventoryHeldObjects()) hands->ClearPreviousHandObject(entry);
    }
    // Hand 0 is the left hand layer's slot 2, hands 1 and 2 the right one's slot 1.
    void EmptyHandLayer(int32_t hand) override {
        VoskarEntity* hero = InventoryHero();
        if (!hero || hand < 0 || hand > 2) return;
        const int32_t slot = hand == 0 ? 2 : 1;
        // Only a layer with a running behaviour is touched, so emptying a hand that is already
        // empty changes nothing.
        if (hero->layerBehaviors[slot]) hero->SetLayerBehavior(slot, nullptr, -1, nullptr);
    }
    bool HeroAllowsInHand(uint32_t typeKey) const override {
        const VoskarEntity* hero = InventoryHero();
        if (!hero) return false;
        // The key is split here: 0x0002000F is type 15 with sub-type 2. The rules below look at
        // the type, and the sub-type matters only to the healing.
        const int32_t type = int32_t(typeKey & 0xFFFF);
        // The tests go from the strictest to the narrowest. States 18 and 37 refuse every object,
        // state 20 lets through type 1 alone, the weapon, and state 39 puts a further question for
        // type 15. Other types pass in state 39.
        if (hero->IsStateActiveFor(18, 0.0f) || hero->IsStateActiveFor(37, 0.0f)) return false;
        if (hero->IsStateActiveFor(20, 0.0f) && type != 1) return false;
        // In the healing a bandage goes into his hands only as the healing allows it for the selected
        // wound: refusing every bandage there would leave the healing no bandage to treat with.
        if (hero->IsStateActiveFor(39, 0.0f) && type == 15) {
            auto* healing = dynamic_cast<CHeroMainBehavior*>(hero->runningBehavior);
            const int16_t kind = int16_t(type), subKind = int16_t(typeKey >> 16);
            // The healing reads the kind from a small byte record: the type in bytes 0 and 1, the
            // sub-type in bytes 2 and 3, and the rest zero. Copying the bytes avoids relying on
            // the record's alignment.
            uint8_t record[8] = {};
            std::memcpy(record, &kind, 2);
            std::memcpy(record + 2, &subKind, 2);
            // If the running behaviour is not the one the cast expects, nothing can vouch for the
            // bandage, and it is refused.
            if (!healing || !healing->AllowsHandLayer(record)) return false;
        }
        return true;
    }
    void SignalTips(int32_t event, CEntity* object) override { g_TipsStackManager.SignalAll(object, event); }
    // A pick-up counts its type (and its sub-type's bit) in the progress state's taken counts, which
    // the phone's messages read; the flag tells the phone to announce a message it delivers.
    void RecordPickUp(uint32_t typeKey, uint32_t flag) override {
        // The key is taken apart again because the statistics count by type and sub-type
        // separately.
        Progress::CountStatistic({ObjectTypeOfKey(typeKey), ObjectSubTypeOfKey(typeKey)}, flag != 0);
    }
    void SaveCheckpoint() override { Progress::Store(); }
    void SendToHero(int32_t action, uint8_t flag) override {
        VoskarEntity* hero = InventoryHero();
        if (!hero) return;
        // The hero is both the sender and the receiver, so an inventory action reaches his own
        // message handling like any other message. Without a hero it is dropped.
        CMsgAINV message;
        message.kind = action;
        message.flag = flag;
        message.Send(hero, hero);
    }
    // The debug inventory's marker: a filled box of the size, turned about the vertical axis.
    void DrawMarker(const Mat44& at, float size, float angle, uint32_t colour) override {
        // Size and turn go into the same rows. At angle 0 with size 0.5 the three axes are each
        // 0.5 long along x, y and z; at 90 degrees the box's x axis points along -z. The height
        // row has no angle in it, so the box stays upright.
        const float c = std::cos(angle) * size, s = std::sin(angle) * size;
        Mat44 box = kMat44Identity;
        box.r[0] = {c, 0.0f, -s, 0.0f};
        box.r[1] = {0.0f, size, 0.0f, 0.0f};
        box.r[2] = {s, 0.0f, c, 0.0f};
        box.r[3] = at.r[3];
        DrawDebugBoxFilled(box, colour, nullptr);
    }
    float GameTime() const override { return g_FrameTimer.gameTime; }
    float FrameStep() const override { return g_FrameTimer.gameFrameTime; }
    float RealFrameStep() const override { return g_FrameTimer.realFrameTime; }
    ISelectionHost* SelectionWorld() override { return &s_selectionWorld; }
};
// The hand, healing and script adapters below read single hand entries through this one object, so
// they agree on what the hero holds. It is defined ahead of them for that reason.
CGameInventoryHeroSide s_heroSide;

// What the hand layers ask of the inventory: the queue, the hand entries, the favourites and the menu.
class CGameHandInventory final : public CHeroHandInventory {
  public:
    bool HasRequestInProgress() const override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->RequestCount() > 0;
    }
    // A null object gives -1 even when an entry is empty; without that test, null would match the
    // first free hand.
    int32_t HandEntryOf(const CEntity* object) const override {
        for (int32_t entry = 0; entry < 3; ++entry)
            if (object && s_heroSide.HandEntry(entry) == object) return entry;
        return -1;
    }
    CEntity* GetHandEntryObject(int32_t entry) const override { return s_heroSide.HandEntry(entry); }
    CEntity* GetSelectedObjectForHand(int32_t) const override { return nullptr; }
    CEntity* CurrentObject() const override { return nullptr; }
    // An object is ready when it is an inventory object, is available, and has a hand assigned; a
    // hand below 0 means none. CanTake gives the same answer. The cast from const is needed only
    // because AsInventoryObject takes a plain pointer, and nothing is changed through it.
    bool IsReadyForHand(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item && item->IsAvailable() && item->hand >= 0;
    }
    CEntity* PartnerObject(const CEntity*) const override { return nullptr; }
    bool IsInItemList(const CEntity* object) const override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->IsStored(object);
    }
    bool CanTake(const CEntity* object) const override { return IsReadyForHand(object); }
    void QueueRequest(int32_t kind, CEntity* object, int32_t entry, uint32_t flags) override {
        if (CHeroInventory* inventory = TheHeroInventory())
            inventory->QueueRequest(nullptr, kind, object, entry, flags);
    }
    void ReleaseHandEntry(int32_t entry, int32_t flag, int32_t resetOwner) override {
        if (CHeroHands* hands = InventoryHeldObjects())
            hands->ReleaseHandEntry(entry, uint8_t(flag), resetOwner != 0);
    }
    void MarkHandStepDone(int32_t step) override {
        if (CHeroInventory* inventory = TheHeroInventory()) inventory->NotifyRequestDone(step);
    }
    void SetRequestCount(int32_t count) override {
        CHeroInventory* inventory = TheHeroInventory();
        // The count can only go down. With three requests queued, 1 is accepted and drops the
        // later two, while 3, 5 or -1 is ignored. Raising it would bring in queue slots that
        // nobody has filled.
        if (inventory && count >= 0 && count < inventory->RequestCount()) inventory->requestCount = count;
    }
    int32_t ObjectType(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->objectType : -1;
    }
    int32_t ObjectSubType(const CEntity* object) const override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        return item ? item->subType : -1;
    }
    bool AcceptsHandState(const CEntity*, uint64_t) const override { return true; }
    void OnInventoryMessage(int32_t kind, bool flag) override {
        CHeroInventory* inventory = TheHeroInventory();
        if (!inventory) return;
        CMsgAINV message;
        message.kind = kind;
        message.flag = flag ? 1 : 0;
        // The hero signs the message when there is one, otherwise the inventory sends it to
        // itself. The cast gives both branches of the choice the same pointer type.
        CEntity* from = InventoryHero() ? static_cast<CEntity*>(InventoryHero()) : inventory;
        message.Send(from, inventory);
    }
    void OverrideLampNearOffset(float) override {}
    void QueueHandsRequest() override {}
    // The hand layer's frame: the head request takes its step.
    void Update(bool& selectionPending, bool& selectionChanged) override {
        // Both flags are cleared before the inventory is looked for, so the caller gets defined
        // values even without one. Nothing in this method raises them afterwards.
        selectionPending = selectionChanged = false;
        if (CHeroInventory* inventory = TheHeroInventory()) {
            // The queue takes its step before the selection's frame, so the selection works on
            // what this frame's requests have left behind.
            inventory->StepRequests(nullptr);
            inventory->ManageSelectionFrame();
        }
    }
    // Introduced and allowed by CONF.INI; the open inventory's own favourites bar takes the key while
    // the menu is open, so the in-play bar never opens over it.
    bool FavouritesAvailable() const override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->data && !inventory->IsOpen() && g_ProgressState.inventoryFlag &&
               g_GameConfig.Inventory.UseFavorites;
    }
    bool CurrentObjectBlocksFavourites() const override { return false; }
    // The hand layers name their hand entries; the favourite's sides take the left and the right one's.
    bool UseFavourite(int32_t index, int32_t rightEntry, int32_t leftEntry) override {
        CHeroInventory* inventory = TheHeroInventory();
        if (!inventory) return false;
        // The parameters name the right entry first, but CallFavourite takes the left hand's
        // object first and the right one's last. A negative entry stands for a side the favourite
        // does not use and is passed on as null.
        CEntity* first = leftEntry >= 0 ? s_heroSide.HandEntry(leftEntry) : nullptr;
        CEntity* second = rightEntry >= 0 ? s_heroSide.HandEntry(rightEntry) : nullptr;
        return inventory->CallFavourite(first, index, second);
    }
    // An inventory event with its sound: the menu hears it (31 opens the favourites bar in play, 32
    // closes it).
    void SendEvent(int32_t event) override {
        if (CHeroInventory* inventory = TheHeroInventory())
            inventory->NotifySelection(event, nullptr, nullptr, true);
    }
    void ClearBusyMarker() override {}
    bool IsBusy() const override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->IsOpen();
    }
    void Close() override {
        if (CHeroInventory* inventory = TheHeroInventory()) inventory->Close();
    }
    int32_t FirstPendingRequestKind() const override {
        const CHeroInventory* inventory = TheHeroInventory();
        // The request count is tested first because Request(0) exists only while something is
        // queued; -1 means that nothing waits.
        return inventory && inventory->RequestCount() > 0 ? inventory->Request(0).kind : -1;
    }
    bool HasHandObject() const override {
        for (int32_t entry = 0; entry < 3; ++entry)
            if (s_heroSide.HandEntry(entry)) return true;
        return false;
    }
    int32_t OnMsgEntHit(CEntity*) override {
        // A hit on the hero closes an open inventory, so that he does not take damage behind the
        // menu. A closed one is left alone, and the result is 0 either way.
        if (CHeroInventory* inventory = TheHeroInventory(); inventory && inventory->IsOpen())
            inventory->Close();
        return 0;
    }
};
CGameHandInventory s_handInventory;

// What the healing behaviour takes from the pockets: bandages and sprays, their contents and their
// attachment.
class CGameHealingInventory final : public IHealingInventory {
  public:
    CEntity* ObjectInHands() override {
        // Entries are searched from 0 upwards and the first inventory object wins. An entity of
        // another sort in a hand is passed over, not returned.
        for (int32_t entry = 0; entry < 3; ++entry)
            if (CEntity* held = s_heroSide.HandEntry(entry); AsInventoryObject(held)) return held;
        return nullptr;
    }
    bool KindOf(const CEntity* object, int16_t& kind, int16_t& subKind) override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
        // On failure kind and subKind keep the values the caller gave them, so they are valid only
        // after a true result.
        if (!item) return false;
        kind = item->objectType;
        subKind = item->subType;
        return true;
    }
    bool HasPockets() override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->data;
    }
    CEntity* FindInPockets(int16_t kind, int16_t subKind) override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory ? inventory->FindObjectOfType(MakeObjectTypeKey(kind, subKind)) : nullptr;
    }
    bool TakeIntoHands(CEntity* object) override {
        CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->RequestTakeItem(object, nullptr);
    }
    bool QueueRequest(CEntity* object, uint32_t request) override {
        CHeroInventory* inventory = TheHeroInventory();
        const CInventoryObject* item = AsInventoryObject(object);
        // The healing's request value travels as the flags of a put-away request, and the entry is
        // the hand the object itself records. The answer is whether the queue took it, not whether
        // the object has already been put away.
        return inventory && item &&
               inventory->QueueRequest(nullptr, kRequestPutAway, object, item->hand, request);
    }
    bool FindContent(CEntity* object, int32_t type, uint32_t& subTypeWord, float& units) override {
        const CObjectContent* content = Content(object, type);
        if (!content) return false;
        // The step through 16 bits keeps a negative sub-type in the low word: -1 becomes 0xFFFF,
        // where a direct conversion would give 0xFFFFFFFF and no longer compare equal to the high
        // half of a type key.
        subTypeWord = uint32_t(uint16_t(content->subType));
        // An empty content is still found and reports 0 units; false is kept for an object that
        // has no content of this type at all.
        units = float(content->IsEmpty() ? 0 : content->GetUnitCount());
        return true;
    }
    void ConsumeContent(CEntity* object, int32_t type, float rate, float time) override {
        // Only gas drains over time. Contents of other types fail the cast and lose nothing here;
        // they are counted in units, which TakeUnits removes. Note the order of the arguments:
        // Consume takes the time first and the rate last.
        if (auto* gas = dynamic_cast<CGasContent*>(Content(object, type))) gas->Consume(time, false, rate);
    }
    void TakeUnits(CEntity* object, int32_t type, uint32_t units) override {
        if (CObjectContent* content = Content(object, type); content && !content->IsEmpty())
            content->RemoveUnits(int32_t(units));
    }
    void LinkAttachment(CEntity* object, bool linked) override {
        if (CInventoryObject* item = AsInventoryObject(object)) item->SetStateBit0(linked);
    }
    bool IsAttachmentLinked(CEntity* object) override {
        const CInventoryObject* item = AsInventoryObject(object);
        return item && (item->stateBits & kObjectStateLit);
    }
    bool IsUsedUp(CEntity* object) override {
        const CInventoryObject* item = AsInventoryObject(object);
        // Something that is not an inventory object, null included, counts as used up, so the
        // healing does not go on treating with it.
        return !item || !item->HasLiveContents();
    }
    void Remove(CEntity* object) override {
        CHeroInventory* inventory = TheHeroInventory();
        CInventoryObject* item = AsInventoryObject(object);
        if (!inventory || !item) return;
        // The hand lets go first and the object leaves the inventory second; the other way round,
        // a hand could still hold an object that the inventory has given up.
        inventory->ReleaseFromHand(item, false);
        inventory->RemoveObject(item, 1);
    }
    void ShowDisplayedObject(bool shown) override {
        // Only hiding does anything: it resets the selection. A call with true is accepted and
        // changes nothing.
        if (CHeroInventory* inventory = TheHeroInventory(); inventory && !shown) inventory->ResetSelection();
    }

  private:
    static CObjectContent* Content(CEntity* object, int32_t type) {
        const CInventoryObject* item = AsInventoryObject(object);
        // This is the common path to a content for the healing methods. It gives null for a
        // foreign entity, for an object without contents and for a type the object does not carry,
        // so callers need a single test.
        return item && item->contents ? item->contents->FindByType(type) : nullptr;
    }
};
CGameHealingInventory s_healingInventory;

// The scripts' spawns: an instance of the kind's pool placed at the transform.
class CGameScriptSpawner final : public IScriptObjectSpawner {
  public:
    CEntity* SpawnObject(uint32_t kind, const ScriptPartValue* values, int32_t count,
                         Mat44& transform) override {
        (void)values, (void)count;
        CHeroInventory* inventory = TheHeroInventory();
        if (!inventory || !inventory->data) return nullptr;
        // The object comes from the inventory data's pools, so without that data there is nothing
        // to spawn from, and a null result is passed on to the script.
        CInventoryObject* object = inventory->data->SpawnAt(kind, nullptr, 0, transform);
        if (!object) return nullptr;
        object->Enable();
        object->AllowDefaultLists();
        // The object is enabled and put on its default lists before it gets a behaviour, and that
        // behaviour is the static one, for an object that lies in the world and is not held.
        object->SetBehaviorByCode(object->GetStaticBehaviorCode(), -1);
        // The placement is read back after the behaviour is set, so the script gets the object's
        // actual transform, which may differ from the one it asked for.
        transform = object->worldMatrix;
        return object;
    }
};
CGameScriptSpawner s_scriptSpawner;

// A broken clip's loose bullets: the pool of loose bullets (object type 24) hands them out.
class CGameLooseBullets final : public ILooseBulletPool {
  public:
    bool SpawnLooseBullet(const Vec4& position) override {
        CHeroInventory* inventory = TheHeroInventory();
        if (!inventory || !inventory->data) return false;
        Mat44 at = kMat44Identity;
        // The whole row is replaced, its fourth component too, so the position must carry a w of 1
        // for the matrix to stay a plain placement.
        at.r[3] = position;
        CInventoryObject* bullet = inventory->data->SpawnAt(MakeObjectTypeKey(24, -1), nullptr, 0, at);
        if (!bullet) return false;
        // The same three steps as for a scripted spawn, in the same order; the bullet ends up as
        // an ordinary object lying in the world.
        bullet->Enable();
        bullet->AllowDefaultLists();
        bullet->SetBehaviorByCode(bullet->GetStaticBehaviorCode(), -1);
        return true;
    }
};
CGameLooseBullets s_looseBullets;

// The wildcard counts only on the wanted side, so the order of the arguments matters. A wanted
// type 1 with any sub-type matches both 0x00000001 and 0x00020001, while a wanted 0x00020001
// matches only itself.
bool PocketKindMatches(uint32_t kind, uint32_t wanted) {
    if ((wanted >> 16) == kAnySubType) return (kind & 0xFFFF) == (wanted & 0xFFFF);
    return kind == wanted;
}

// The pockets as the scripts' hero functions read them.
class CGameScriptInventory final : public IScriptHeroInventory {
  public:
    CEntity* HandEntryObject(int32_t entry) override { return s_heroSide.HandEntry(entry); }
    CEntity* SelectedPocketObject() override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory ? inventory->PocketObject(inventory->selectedPocket) : nullptr;
    }
    CEntity* GetObjectInHands(uint32_t kind) override {
        const CHeroHands* hands = InventoryHeldObjects();
        return hands ? hands->GetObjectInHands(0, kind) : nullptr;
    }
    bool PocketObjectKind(int32_t pocket, uint32_t& kind) override {
        const CHeroInventory* inventory = TheHeroInventory();
        const CInventoryObject* object = inventory ? inventory->PocketObject(pocket) : nullptr;
        // An empty pocket and a missing inventory both give false and leave kind as it was.
        if (!object) return false;
        kind = object->GetTypeKey();
        return true;
    }
    // What the pending gifts will give: they count as carried before they reach a pocket.
    int32_t CountStoredObjectsOfKind(uint32_t kind) override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory ? inventory->CountGiftObjects(kind) : 0;
    }
    int32_t CountContentUnitsInPockets(uint32_t kind, bool) override {
        const CHeroInventory* inventory = TheHeroInventory();
        if (!inventory) return 0;
        // Here the key names a content, not the object that holds it: each pocket object is asked
        // for a content of this type, whatever the object's own type is.
        const int32_t type = int32_t(kind & 0xFFFF);
        const uint32_t subType = kind >> 16;
        int32_t units = 0;
        for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
            const CInventoryObject* object = inventory->PocketObject(pocket);
            const CObjectContent* content =
                object && object->contents ? object->contents->FindByType(type) : nullptr;
            if (!content || content->IsEmpty()) continue;
            // The content's sub-type is cut to 16 bits before the comparison, to match the high
            // half of the key. With wanted sub-type 2 and pockets holding 6 units of sub-type 2
            // and 4 of sub-type 0, the sum is 6; with any sub-type it is 10.
            if (subType != kAnySubType && uint32_t(uint16_t(content->subType)) != subType) continue;
            units += content->GetUnitCount();
        }
        return units;
    }
    int32_t CountStoredContentUnits(uint32_t key) override {
        const CHeroInventory* inventory = TheHeroInventory();
        // These are units in gifts still pending, which CountContentUnitsInPockets does not see; a
        // full total needs both counts.
        return inventory ? inventory->CountGiftUnits(ObjectTypeOfKey(key), ObjectSubTypeOfKey(key)) : 0;
    }
    // The argument is a type key, with the any-sub-type wildcard allowed, and the search goes by
    // pocket order: of two matching objects, the one in the lower pocket is returned.
    CEntity* FindObjectByHandle(uint32_t kind) override {
        const CHeroInventory* inventory = TheHeroInventory();
        if (!inventory) return nullptr;
        for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
            if (CInventoryObject* object = inventory->PocketObject(pocket);
                object && PocketKindMatches(object->GetTypeKey(), kind))
                return object;
        return nullptr;
    }
    void RemoveObject(CEntity& object, int32_t mode) override {
        if (CHeroInventory* inventory = TheHeroInventory())
            inventory->RemoveObject(AsInventoryObject(&object), mode);
    }
    uint32_t ObjectKind(const CEntity& object) override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(&object));
        // All bits set stands for an entity that is not an inventory object.
        return item ? item->GetTypeKey() : 0xFFFFFFFFu;
    }
    int32_t ObjectHandEntry(const CEntity& object) override {
        const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(&object));
        return item ? item->hand : -1;
    }
    bool FindItem(const CEntity& object) override {
        const CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->FindItem(&object, nullptr);
    }
    bool FallbackItemAccepts(const CEntity&) override { return false; }
    bool QueueRequest(int32_t code, CEntity& object, int32_t handEntry, uint32_t flags) override {
        CHeroInventory* inventory = TheHeroInventory();
        return inventory && inventory->QueueRequest(nullptr, code, &object, handEntry, flags);
    }
    void AddObjectOfKind(const HeroAddObjectRequest& request) override {
        // The number of pockets caps the count, so a huge request from a script ends after one
        // round of the pockets; a count of 0 or less adds nothing.
        if (CHeroInventory* inventory = TheHeroInventory())
            for (int32_t n = 0; n < request.count && n < kInventoryPockets; ++n)
                inventory->SpawnAndStore(request.kind);
    }
    bool IsInventoryObject(const CEntity& entity) override {
        return AsInventoryObject(const_cast<CEntity*>(&entity)) != nullptr;
    }
    // The pocket weapon's ammunition.
    CAmmoContent* WeaponAmmo(CWeaponObject** weapon = nullptr) {
        // The search accepts any sub-type of weapon and takes the first pocket that has one. The
        // weapon pointer is written even when the result is null, so a caller never reads an old
        // value from it.
        auto* object = dynamic_cast<CWeaponObject*>(FindObjectByHandle(kAnySubType << 16 | kWeaponType));
        if (weapon) *weapon = object;
        return object ? object->Ammo() : nullptr;
    }
    bool WeaponAmmoCount(int32_t& count) override {
        const CAmmoContent* ammo = WeaponAmmo();
        // False means that there is no weapon or that it has no ammunition content, and count is
        // then left untouched.
        if (!ammo) return false;
        count = ammo->GetUnitCount();
        return true;
    }
    bool WeaponFullOfFireAmmo() override {
        const CAmmoContent* ammo = WeaponAmmo();
        return ammo && ammo->AreAllFireBullets();
    }
    void FillWeapon() override {
        CWeaponObject* weapon = nullptr;
        CAmmoContent* ammo = WeaponAmmo(&weapon);
        if (!ammo) return;
        // The weapon needs no test of its own, because the ammunition was reached through it and
        // is not null here.
        const int32_t missing = weapon->GetCapacity() - ammo->GetUnitCount();
        // Rounds of the loaded sub-type are added, so a fill does not mix kinds; an empty weapon
        // gets sub-type 0. With a capacity of 8 and 3 rounds left, 5 are added, and a full weapon
        // is left alone.
        const int32_t subType = ammo->IsEmpty() ? 0 : ammo->subType;
        if (missing > 0) ammo->AddUnits(missing, subType, nullptr);
    }
    // The pocket lamp's battery, seen as an amount and a capacity.
    CBatteryContent* LampBattery() {
        auto* lamp = dynamic_cast<CLampObject*>(FindObjectByHandle(kAnySubType << 16 | kLampType));
        return lamp ? lamp->Battery() : nullptr;
    }
    HeroObjectContent* LampEnergy() override {
        const CBatteryContent* battery = LampBattery();
        if (!battery) return nullptr;
        // The script gets a copy, not the battery: its changes take effect only through
        // CommitLampEnergy, and the next call here overwrites them. The pointer stays valid
        // because the copy is a member of this object.
        lampEnergy = {battery->energy, battery->MaxEnergy, battery->drainPaused};
        return &lampEnergy;
    }
    void CommitLampEnergy() override {
        if (CBatteryContent* battery = LampBattery()) {
            // Only the amount and the freeze flag go back; the capacity is the battery's own and a
            // script cannot change it. LampEnergy must have been called before, as it is what
            // fills the copy.
            battery->energy = lampEnergy.amount;
            battery->drainPaused = lampEnergy.freeze;
        }
    }

  private:
    static constexpr uint32_t kLampType = 0;
    static constexpr uint32_t kWeaponType = 1;
    HeroObjectContent lampEnergy;
};
CGameScriptInventory s_scriptInventory;

}  // namespace

void InstallHeroInventory() {
    // The classes are registered before any adapter is handed out. The adapters are static
    // objects, so the pointers given here stay valid while the game runs and nobody has to free
    // them.
    RegisterHeroInventoryClasses();
    CHeroInventory::SetHeroSide(&s_heroSide);
    SetHeroHandInventory(&s_handInventory);
    SetHealingInventory(&s_healingInventory);
    SetScriptObjectSpawner(&s_scriptSpawner);
    SetLooseBulletPool(&s_looseBullets);
}

IScriptHeroInventory* ScriptHeroInventory() {
    // Scripts get the adapter only while an inventory exists, so callers have to test for null,
    // and should ask again instead of keeping the pointer.
    return TheHeroInventory() ? &s_scriptInventory : nullptr;
}
