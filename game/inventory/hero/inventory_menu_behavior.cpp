/*
 * Runs the hero's inventory menu as four states, closed, opening, open and closing, and holds the
 * part of the inventory that serves them. ManageSelection and the AINV messages ask for a state
 * change, EnterState and LeaveState do the work of the change, and Manage does the work of each
 * frame. Objects come out of the pockets on opening and go back when closing ends, or on a reset.
 * What the player chose passes from the selection into handPockets on entering the closing state,
 * and becomes queued takes and put-aways on leaving it. Models shown in the meantime are
 * remembered in the shown and resting fields, which must be let go before the selection is
 * emptied.
 */
#include "game/inventory/hero/inventory_menu_behavior.h"
#include "game/inventory/menu/inventory_flash_manager.h"

#include <cmath>

#include "engine/anim/anim_component.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/core/config/game_config.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/inventory_behavior.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// Closed (none), then the opening, the open menu and the closing transitions of the inventory entity.
constexpr CActorBehaviorStateRecord kMenuStates[4] = {{{0, 0}, -1}, {{0, 0}, 30}, {{0, 0}, 29}, {{0, 0}, 31}};
// Both masks apply to permissionsC. MarkMenuActive sets bits 1 and 4 together (0x12), while
// ClearMenuBytes takes away bit 4 alone (0x10), so bit 1 outlives the menu.
constexpr uint32_t kMenuListBit = 1u << 4;
constexpr uint32_t kActiveListBits = (1u << 1) | (1u << 4);
// How fast the open inventory turns the selected object's model, in radians a second.
constexpr float kSelectedObjectTurnSpeed = 0.8f;

// Packs x into the lowest byte and w into the highest. Each part is clamped to 0..1 and rounded, a
// NaN giving 0: (1, 0.5, 0, 1) becomes the bytes 255, 128, 0, 255 and so 0xFF0080FF.
uint32_t ColourBytes(const Vec4& c) {
    auto byte = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
    return byte(c.w) << 24 | byte(c.z) << 16 | byte(c.y) << 8 | byte(c.x);
}

}  // namespace

// The table pointer carries no length, so stateCount has to agree with the number of rows in
// kMenuStates, and the rows with the order of the state constants.
CBehaviorClassDesc CHeroInventoryBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("BHID"),
    .defaultStartState = 0,
    .parent = &CHeroInventory::s_BehaviorClassDesc,
    .entityClass = &CHeroInventory::s_ClassDesc,
    .stateCount = 4,
    .size = sizeof(CHeroInventoryBehavior),
    .factory = &ConstructIn<CBehavior, CHeroInventoryBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kMenuStates,
};

// Later calls do nothing. The flag is a plain bool without a lock, which is why the call is held
// to the main thread.
void RegisterHeroInventoryBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CHeroInventoryBehavior::s_ClassDesc);
}

// The descriptor is compared exactly, so an owner of a derived class gives null just as a missing
// owner does. The handlers below test for null before they touch the inventory.
CHeroInventory* CHeroInventoryBehavior::Inventory() const {
    return owner && owner->classDesc == &CHeroInventory::s_ClassDesc ? static_cast<CHeroInventory*>(owner)
                                                                     : nullptr;
}

void CHeroInventoryBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CActorBehavior::Load(bank, node);
    debugAngle = 0.0f;
}

void CHeroInventoryBehavior::Reset() {
    CActorBehavior::Reset();
    debugAngle = 0.0f;
}

// The start state asked for is overwritten before the base class sees it, so the menu begins
// closed whatever the caller passed.
void CHeroInventoryBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    debugAngle = 0.0f;
    startState = kClosed;
    CActorBehavior::Begin(previous, startState, arguments);
}

// The menu bytes are cleared here as well, so that a behaviour replaced while the menu is up does
// not leave the tips blocked.
void CHeroInventoryBehavior::End(CBehavior* next) {
    if (CHeroInventory* inventory = Inventory()) inventory->ClearMenuBytes();
    CActorBehavior::End(next);
}

void CHeroInventoryBehavior::EnterState(int32_t next, int32_t previous) {
    CActorBehavior::EnterState(next, previous);
    CHeroInventory* inventory = Inventory();
    if (!inventory) return;
    switch (next) {
        case kClosed:
            inventory->ClearMenuBytes();
            break;
        case kOpening:
            // The objects are brought out first; MarkMenuActive then empties the selection and
            // refreshes the pocket parts with the pockets as BringObjectsOut left them.
            inventory->BringObjectsOut();
            inventory->MarkMenuActive();
            break;
        case kOpen: {
            CInventoryHeroSide& side = CHeroInventory::HeroSide();
            // Finds the pocket object behind each of the first two hands. An instance taken from a
            // content is not itself the pocket's object, so its source stands in for it; a target
            // that is not stored in a pocket is dropped to null.
            for (int32_t hand = 0; hand < 2; ++hand) {
                CInventoryObject* held = AsInventoryObject(side.HandEntry(hand));
                CEntity* target = held;
                if (held && (held->objectFlags & kObjectFlagInStorage))
                    target = static_cast<CEntity*>(held->sourceObject.value);
                inventory->handTargets[hand] = target && inventory->IsStored(target) ? target : nullptr;
            }
            inventory->selectionTip = inventory->ChooseInventoryTip();
            firstOpenFrame = 1;
            inventory->OpenSelectionView();
            break;
        }
        // Leaving the open state runs ResetSelection, which empties handPockets, so they have to
        // be filled here, from the selection's own slots, and not earlier. HandleInventoryMessage
        // reads them when the closing state is left.
        case kClosing:
            // What the selection put into the hands is taken when the menu has closed.
            inventory->handPockets[0] = inventory->selection.leftHandSlot;
            inventory->handPockets[1] = inventory->selection.rightHandSlot;
            break;
        default:
            break;
    }
}

// The inventory's work comes before the base class's here, the reverse of EnterState.
void CHeroInventoryBehavior::LeaveState(int32_t old, int32_t next) {
    CHeroInventory* inventory = Inventory();
    if (inventory && old == kOpen) {
        // The selected model goes first: that clears shownStored, and HideRestingObjects would
        // skip a resting entry equal to it.
        inventory->HideSelectedObject();
        inventory->HideRestingObjects();
        inventory->ResetSelection();
    }
    if (inventory && old == kClosing) {
        inventory->ClearMenuBytes();
        // Turns handPockets into queued takes and put-aways and marks the inventory as no longer
        // open. This also happens when a reset cuts the closing animation short, since it hangs on
        // leaving the state.
        inventory->HandleInventoryMessage(kInventoryMenuClosed, 0, nullptr);
        CHeroInventory::HeroSide().SendToHero(kInventoryMenuClosed, 0);
        CHeroInventory::HeroSide().ClearSubjectiveOffsets();
        inventory->EndSelectionCamera();
        inventory->PutObjectsBack();
    }
    CActorBehavior::LeaveState(old, next);
}

void CHeroInventoryBehavior::Manage() {
    CActorBehavior::Manage();
    CHeroInventory* inventory = Inventory();
    if (!inventory) return;
    switch (state) {
        case kClosed:
            inventory->PlaceAssociatedLight();
            break;
        case kOpening:
            // Once the key is seen released, openKeyHeld stays 0 for the rest of the opening, even
            // if the key is pressed again.
            if (inventory->openKeyHeld && !CHeroInventory::HeroSide().OpenKeyStillHeld())
                inventory->openKeyHeld = 0;
            if (inventory->ModelLayerEnded()) SetState(kOpen);
            break;
        case kOpen:
            // EnterState sets this flag, so the cursors are first placed on the second frame of
            // the open state.
            if (firstOpenFrame) {
                firstOpenFrame = 0;
            } else {
                inventory->UpdateMenuPositions();
            }
            inventory->debugMarkersDrawn = 0;
            if (g_GameConfig.Inventory.UseDebugInventory) {
                debugAngle -= inventory->debugData.angularSpeed * CHeroInventory::HeroSide().FrameStep();
                // The colours are references into the inventory's debug data, so the array must
                // not outlive this frame's use of it.
                const struct {
                    int32_t pocket;
                    const Vec4& colour;
                } markers[2] = {{inventory->selectedPocket, inventory->debugData.colorSelection},
                                {inventory->combinationPocket, inventory->debugData.colorCurrentCombin}};
                for (const auto& marker : markers) {
                    const CInventoryObject* object = inventory->PocketObject(marker.pocket);
                    if (!object) continue;
                    CHeroInventory::HeroSide().DrawMarker(object->worldMatrix, inventory->debugData.size,
                                                          debugAngle, ColourBytes(marker.colour));
                    ++inventory->debugMarkersDrawn;
                }
            }
            // The selected object's model stands at its pocket, turning slowly.
            inventory->ShowSelectedObject(1.0f, kSelectedObjectTurnSpeed);
            // Must follow ShowSelectedObject: it compares each pocket with shownStored to leave
            // the selected model alone, and takes back a model the selection has just let go.
            inventory->ShowRestingObjects();
            inventory->PlaceAssociatedLight();
            break;
        case kClosing:
            // The closing animation's end closes the menu; an unanimated model ends it at once.
            if (inventory->ModelLayerEnded()) SetState(kClosed);
            // The state is read again because the line above may have closed the menu; the light
            // is then left to the closed state.
            if (state == kClosing) inventory->PlaceAssociatedLight();
            break;
        default:
            break;
    }
}

// UpdateSelection runs in the open state and nowhere else here; its true result means the
// selection is finished. An open request that arrives during opening, open or closing is not
// looked at until the menu is closed again.
void CHeroInventoryBehavior::ManageSelection() {
    CHeroInventory* inventory = Inventory();
    if (!inventory) return;
    if (state == kClosed && inventory->selection.OpenRequested()) {
        inventory->open = 1;
        inventory->PlayEvent(0);
        SetState(kOpening);
    } else if (state == kOpen && inventory->UpdateSelection()) {
        SetState(kClosing);
    }
}

// Returns 1 for a kind handled here and 0 for others, or when the owner is not the inventory. The
// state changes asked for do not depend on the current state, unlike those of ManageSelection.
int32_t CHeroInventoryBehavior::OnMsgAINV(CEntity* sender, CMsgAINV& message) {
    (void)sender;
    CHeroInventory* inventory = Inventory();
    if (!inventory) return 0;
    switch (message.kind) {
        case kInventoryPrepareOpen:
            inventory->BeginSelectionCamera(message.flag != 0);
            return 1;
        case kInventoryStartOpen:
            SetState(kOpening);
            return 1;
        case kInventoryClose:
            SetState(kClosing);
            return 1;
        // The state is noted before SetState changes it. From opening or open the objects are out
        // and must be put back here; from closed there is nothing to put back.
        case kInventoryResetClosed: {
            // Leaving the closing state puts the objects back itself.
            const bool wasOut = state == kOpening || state == kOpen;
            SetState(kClosed);
            CHeroInventory::HeroSide().SendToHero(kInventoryMenuClosed, 0);
            inventory->EndSelectionCamera();
            if (wasOut) inventory->PutObjectsBack();
            return 1;
        }
        default:
            return 0;
    }
}

// ---- The inventory's side of the menu -----------------------------------------------------------------

bool CHeroInventory::ModelLayerEnded() const {
    // No animated model counts as an ended animation, so without one the opening and closing
    // states pass at the first Manage instead of waiting forever.
    const oxAnimComponent* model = GetSkeletonIfAnimated();
    return !model || model->LayerFinishing(0, 0.0f);
}

// Blocks the tips and starts with nothing selected. The list bits are left as they are when bit 0
// of stateFlags is set.
void CHeroInventory::MarkMenuActive() {
    tipBlocked = 1;
    if (!(stateFlags & 0x1)) permissionsC |= kActiveListBits;
    selectionActive = 0;
    ResetSelection();
    RefreshPocketParts();
}

void CHeroInventory::ClearMenuBytes() {
    permissionsC &= ~kMenuListBit;
    selectionActive = 0;
    tipBlocked = 0;
}

// Empties the inventory's own record of the selection. The selection object with its slots is not
// touched, which is why the closing state can still read the chosen hands from it.
void CHeroInventory::ResetSelection() {
    selectedPocket = combinationPocket = kNoPocket;
    handPockets[0] = handPockets[1] = kNoPocket;
    handTargets[0] = handTargets[1] = nullptr;
}

// Prepares hands and pockets for the menu; PutObjectsBack is its counterpart. The hands come first
// because storing a content's instance can change what a pocket holds, and the pocket loop must
// meet the final objects.
void CHeroInventory::BringObjectsOut() {
    CInventoryHeroSide& side = HeroSide();
    for (int32_t hand = 0; hand < 2; ++hand) {
        CInventoryObject* held = AsInventoryObject(side.HandEntry(hand));
        if (!held) continue;
        if (!held->IsAvailable()) {
            uint8_t show = 1;
            CMsgObjectEvent event(6, &show);
            DispatchObjectMessage(event, this, held);
        } else if (held->objectFlags & kObjectFlagInStorage) {
            // An instance taken from a content goes to the pocket of the object it came from. If
            // that source is gone, nothing is stored and the instance stays as it is.
            if (auto* source = AsInventoryObject(static_cast<CEntity*>(held->sourceObject.value))) {
                CInventoryObject* stored = held;
                StoreObject(stored, GetPocketOf(source), false, 1);
            }
        }
    }
    // An object that is both in a pocket and in one of the three hand entries is also switched to
    // its inventory behaviour.
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
        CInventoryObject* object = PocketObject(pocket);
        if (!object) continue;
        CMsgAHPA out(14);
        out.Send(this, object);
        if (object->carrier.value == this) UncarryEntity(*object);
        for (int32_t entry = 0; entry < 3; ++entry)
            if (side.HandEntry(entry) == object)
                object->SetBehaviorByCode(object->GetInventoryBehaviorCode(), -1);
        object->SetLinkedObject(this, false);
    }
}

// Undoes BringObjectsOut. A pocket object that is also in a hand goes through PutInHand, which
// shows it and sets its hand entry anew; the others are sent the AHPA message that parks them.
void CHeroInventory::PutObjectsBack() {
    CInventoryHeroSide& side = HeroSide();
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
        CInventoryObject* object = PocketObject(pocket);
        if (!object) continue;
        if (object->carrier.value == this) UncarryEntity(*object);
        bool inHand = false;
        for (int32_t entry = 0; entry < 3; ++entry)
            inHand |= side.HandEntry(entry) == object;
        if (inHand) {
            PutInHand(object);
        } else {
            CMsgAHPA back(10);
            back.Send(this, object);
        }
    }
    // Event 7 with 0 answers the event 6 with 1 that BringObjectsOut sent to a held object that is
    // not available.
    for (int32_t hand = 0; hand < 2; ++hand) {
        CInventoryObject* held = AsInventoryObject(side.HandEntry(hand));
        if (!held) continue;
        if (!held->IsAvailable()) {
            uint8_t show = 0;
            CMsgObjectEvent event(7, &show);
            DispatchObjectMessage(event, this, held);
        } else if ((held->objectFlags & kObjectFlagInStorage) && data) {
            // What the hand held came from a content, so a new instance of the same type is taken:
            // from the same source while it is still in a pocket, else from any pocket that can
            // give one.
            auto* source = AsInventoryObject(static_cast<CEntity*>(held->sourceObject.value));
            CInventoryObject* instance = source && IsStored(source)
                                             ? data->TakeContentInstance(held->GetTypeKey(), source, -1)
                                             : data->TakeContentInstanceFromPockets(held->GetTypeKey());
            // PutInHand refuses before it changes any hand entry, so the old object is still held
            // at this point. The unused instance returns to its pool, and the hand is emptied with
            // its layer stopped.
            if (!instance || !PutInHand(instance)) {
                if (instance) data->ReleaseToPool(instance);
                ReleaseFromHand(held, true);
            }
        }
    }
}

// With the flag both blend values are 1, so there is nothing left to blend; without it they run
// from 0 to 1.
void CHeroInventory::BeginSelectionCamera(bool flag) {
    HeroSide().ClearSubjectiveOffsets();
    selectionCameraOn = 1;
    selectionBlend[0] = flag ? 1.0f : 0.0f;
    selectionBlend[1] = 1.0f;
    selectionTimer = 0.0f;
}

void CHeroInventory::EndSelectionCamera() {
    HeroSide().ClearSubjectiveOffsets();
    selectionCameraOn = 0;
    selectionBlend[0] = selectionBlend[1] = 0.0f;
}

// The light is looked up by its id on every call and no pointer is kept, so a light that is gone
// is simply skipped. Id 0 means that there is none.
void CHeroInventory::PlaceAssociatedLight() {
    if (!associatedLightId) return;
    CEntity* light = BehaviorWorld().FindEntity(bank, associatedLightId);
    Mat44 camera;
    if (!light || !HeroSide().CameraMatrix(camera)) return;
    Mat44 local = kMat44Identity;
    // The offset is in the camera's own axes: it is multiplied before the camera matrix, so it
    // turns with the view.
    local.r[3] = {0.0f, -0.05f, 0.05f, 1.0f};
    light->SetMatrix(Mat44Mul(local, camera), false);
}

// Projects a world point to pixels with the origin at the top left. On false, x and y are left
// untouched, so a caller can keep its own default. The comparisons are written negated so that a
// NaN fails them too.
bool ProjectToScreen(const Mat44& view, const Mat44& projection, const Vec4& world, float width, float height,
                     float* x, float* y) {
    if (!(width > 0.0f) || !(height > 0.0f) || !x || !y) return false;
    const Vec4 clip = Vec4MulMat44(Vec4MulMat44({world.x, world.y, world.z, 1.0f}, view), projection);
    // A point at or behind the eye has no place on the screen (its division would mirror it).
    if (!(clip.w > 0.0f)) return false;
    // The division gives -1..1 on both axes, edges included, with y pointing up. On a 1920 by 1080
    // screen, (0.5, 0.5) becomes x = 1.5 * 0.5 * 1920 = 1440 and y = 0.5 * 0.5 * 1080 = 270.
    const float nx = clip.x / clip.w, ny = clip.y / clip.w;
    if (!(nx >= -1.0f && nx <= 1.0f && ny >= -1.0f && ny <= 1.0f)) return false;
    *x = (nx + 1.0f) * 0.5f * width;
    *y = (1.0f - ny) * 0.5f * height;
    return true;
}

// The index is the pocket number, and the names do not follow in numeric order: pocket 1 is
// POCHE_4_G and pocket 2 is POCHE_2_G. Pocket 10 has no bone and gives null, as does any number
// outside the table.
const char* CHeroInventory::PocketBoneName(int32_t pocket) {
    static const char* const kBones[kInventoryPockets] = {"POCHE_1_G", "POCHE_4_G", "POCHE_2_G", "POCHE_5_G",
                                                          "POCHE_3_G", "POCHE_1_D", "POCHE_2_D", "POCHE_3_D",
                                                          "POCHE_4_D", "HOLSTER",   nullptr,     "MAGLIGHT"};
    return pocket >= 0 && pocket < kInventoryPockets ? kBones[pocket] : nullptr;
}

bool CHeroInventory::GetPocketScreenPosition(int32_t pocket, float* x, float* y) const {
    const char* bone = PocketBoneName(pocket);
    if (!bone || !selectionHost || !x || !y) return false;
    // The pocket is drawn where its bone is; a model without it (or no model) leaves the pocket nowhere on
    // the screen, as its object, parked where it was taken, is not drawn.
    const uint32_t boneId = uint32_t(HashName64(bone));
    // The bone must be known to exist before its position is asked for below. Bone ids are the low
    // 32 bits of the name's 64-bit hash.
    if (!skeletonBlock || oxAnmSkeleton{skeletonBlock}.FindBoneIndex(boneId) < 0) return false;
    Vec4 at;
    GetBonePositionById(boneId, at);
    Mat44 view, projection;
    Vec4 eye;
    float width = 0.0f, height = 0.0f;
    if (!selectionHost->RenderCamera(&view, &projection, &eye) ||
        !selectionHost->ScreenPixels(&width, &height))
        return false;
    return ProjectToScreen(view, projection, at, width, height, x, y);
}

void CHeroInventory::UpdateMenuPositions() {
    // Without the Flash menu there are no cursor fields.
    if (g_GameConfig.Inventory.UseDebugInventory) return;
    // Two cursors of two coordinates each: the projection writes a point of its own, and only a whole
    // point (or the off-screen one) goes into the cursor's pair.
    const int32_t pockets[2] = {selection.selectedSlot, selection.sourceSlot};
    // The same point goes to the Flash manager's cursor and to menuCursor, so the two must be
    // written together. A slot with no place on the screen puts its cursor at (-100, -100).
    InventoryMenuCursor* cursors[2] = {&g_InventoryFlashManager.cursor1, &g_InventoryFlashManager.cursor2};
    for (int32_t i = 0; i < 2; ++i) {
        float x = -100.0f, y = -100.0f;
        if (!GetPocketScreenPosition(pockets[i], &x, &y)) x = y = -100.0f;
        menuCursor[i][0] = cursors[i]->x = x;
        menuCursor[i][1] = cursors[i]->y = y;
    }
}

// Shows the model of the object in the selected pocket, for this frame. A factor of 0 or less
// leaves it at the pocket's bone, one between 0 and 1 moves it towards the pocket's drop offset,
// and from 1 on it also turns. Called each frame while the menu is open, as the bone may move.
void CHeroInventory::ShowSelectedObject(float factor, float turnSpeed) {
    CInventoryObject* object = PocketObject(selectedPocket);
    const char* bone = PocketBoneName(selectedPocket);
    const uint32_t boneId = bone ? uint32_t(HashName64(bone)) : 0;
    const bool hasBone = bone && skeletonBlock && oxAnmSkeleton{skeletonBlock}.FindBoneIndex(boneId) >= 0;
    // A parked object runs no behaviour of its own: its stored state's display is shown from here.
    auto* stored = object && hasBone
                       ? dynamic_cast<CObjectInventoryBehavior*>(
                             BehaviorWorld().FindSystemBehavior(object, object->GetInventoryBehaviorCode()))
                       : nullptr;
    CInventoryDisplayData* display = stored ? &stored->SelectDisplay() : nullptr;
    // Stands before the early return so that the old model also disappears when the new pocket is
    // empty, has no bone or has no model instance.
    if (shownDisplay && (shownDisplay != display || shownObject.value != object)) HideSelectedObject();
    if (!display || !display->HasInstance()) return;
    Mat44 pocket;
    GetBoneWorldMatrixById(boneId, pocket, true);
    Mat44 placement = pocket;
    if (!(factor > 0.0f)) {
        displayAngle = 0.0f;
    } else {
        placement = BlendTransforms(pocket, Mat44Mul(GetDropOffset(selectedPocket), pocket), factor);
        if (factor >= 1.0f) {
            constexpr float kTurn = 2.0f * kPi;
            // The angle is kept within one turn. fmod keeps the sign of its input, so a negative
            // turn speed gives a negative rest, which the next line lifts by a full turn. At 0.8
            // radians a second a turn takes about 7.9 seconds.
            displayAngle = std::fmod(displayAngle + turnSpeed * HeroSide().FrameStep(), kTurn);
            if (displayAngle < 0.0f) displayAngle += kTurn;
            // The turn is about the up axis of the object as its drop rotation holds it.
            Mat44 drop;
            GetDropRotationMatrix(*object, drop);
            Mat44 undo;
            // A drop rotation that cannot be inverted is not undone; the model then still turns,
            // but not about its own up axis.
            if (!Mat44Inverse(drop, undo)) undo = kMat44Identity;
            const Mat44 turn = Mat44Mul(Mat44Mul(undo, Mat44RotationY(displayAngle)), drop);
            placement = Mat44Mul(turn, placement);
        }
    }
    display->Place(placement);
    // The stored state no longer shows the model where the object was picked up; a parked object is out
    // of the display list, so the model is shown from here.
    stored->Present(true);
    display->SetShown(true);
    // The cursor's blink on the pocket and a hand's mark reach the model from here too.
    stored->UpdatePresented(HeroSide().FrameStep());
    // shownDisplay still names the previous display here, so the message is written once per
    // change and not every frame. The three fields below must therefore be set after it.
    if (shownDisplay != display) {
        const Vec4& at = placement.r[3];
        ObjectLog().Message("Hero inventory: pocket %d shows %s's inventory model at (%.2f, %.2f, %.2f)\n",
                            int(selectedPocket), object->actorName ? object->actorName : "?", at.x, at.y,
                            at.z);
    }
    shownObject.Assign(object);
    shownDisplay = display;
    shownStored = stored;
}

// Shows at its bone the model of every pocket object except the selected one. restingStored and
// restingObjects remember, per pocket, what is being presented, so that a model is withdrawn when
// its object leaves or changes.
void CHeroInventory::ShowRestingObjects() {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
        CInventoryObject* object = pocket == selectedPocket ? nullptr : PocketObject(pocket);
        const char* bone = object ? PocketBoneName(pocket) : nullptr;
        const uint32_t boneId = bone ? uint32_t(HashName64(bone)) : 0;
        const bool hasBone = bone && skeletonBlock && oxAnmSkeleton{skeletonBlock}.FindBoneIndex(boneId) >= 0;
        auto* stored = hasBone ? dynamic_cast<CObjectInventoryBehavior*>(BehaviorWorld().FindSystemBehavior(
                                     object, object->GetInventoryBehaviorCode()))
                               : nullptr;
        // The selected object's model is the one ShowSelectedObject moves out of its pocket.
        if (stored && stored == shownStored) stored = nullptr;
        CObjectInventoryBehavior*& resting = restingStored[pocket];
        // Behaviour and object are both compared, so a change of either one releases the old
        // entry. When the selection has taken the model over, Present(false) is left out, as it
        // would hide the model ShowSelectedObject has just shown.
        if (resting && (resting != stored || restingObjects[pocket].value != object)) {
            // Taken over by the selection (which presents it on), else out of its pocket.
            if (resting != shownStored && restingObjects[pocket].value) resting->Present(false);
            resting = nullptr;
            restingObjects[pocket].Reset();
        }
        // A pocket without a model to show is left here, after the release above, so its old entry
        // is already gone.
        if (!stored || !stored->SelectDisplay().HasInstance()) continue;
        Mat44 at;
        GetBoneWorldMatrixById(boneId, at, true);
        CInventoryDisplayData& display = stored->SelectDisplay();
        display.Place(at);
        stored->Present(true);
        display.SetShown(true);
        // A hand's mark and a combination's disabling reach the resting model from here.
        stored->UpdatePresented(HeroSide().FrameStep());
        if (!resting)
            ObjectLog().Message(
                "Hero inventory: %s's inventory model rests at pocket %d at (%.2f, %.2f, %.2f)\n",
                object->actorName ? object->actorName : "?", int(pocket), at.r[3].x, at.r[3].y, at.r[3].z);
        resting = stored;
        restingObjects[pocket].Assign(object);
    }
}

// Withdraws the resting models and empties each entry, including one whose object is gone; such an
// entry is forgotten without calling its behaviour.
void CHeroInventory::HideRestingObjects() {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
        if (restingStored[pocket] && restingObjects[pocket].value && restingStored[pocket] != shownStored)
            restingStored[pocket]->Present(false);
        restingStored[pocket] = nullptr;
        restingObjects[pocket].Reset();
    }
}

// The plain pointers are used only while shownObject still has its object; the fields are emptied
// in either case, so a second call does nothing.
void CHeroInventory::HideSelectedObject() {
    CEntity* object = static_cast<CEntity*>(shownObject.value);
    if (shownDisplay && object) {
        if (shownStored) shownStored->Present(false);
        const auto* item = AsInventoryObject(object);
        ObjectLog().Message("Hero inventory: %s's inventory model hidden\n",
                            item && item->actorName ? item->actorName : "?");
    }
    shownObject.Reset();
    shownDisplay = nullptr;
    shownStored = nullptr;
}

// Gives the number of the event NotifySelection plays for a selection code, or -1 for a code that
// has none.
int32_t CHeroInventory::SelectionEffect(int32_t code, const CSelectionExtra* extra) {
    switch (code) {
        case 0:
            return 32;
        case 5:
        case 6:
            return 2;
        case 7:
            return 3;
        case 8:
            return 4;
        case 9:
            return 33;
        case 10:
            return 34;
        case 11:
            return 5;
        case 12: {
            // Combination ids 0 to 3 map to 36 to 39 and ids 4 to 12 to 41 to 49, so 40 is left
            // out: id 3 gives 39 and id 4 gives 41. Without a rule, or with an id beyond 12,
            // nothing is played.
            const int32_t kind = extra && extra->rule ? extra->rule->combinationId : kCombinationIdNone;
            if (kind >= 0 && kind <= 3) return 36 + kind;
            if (kind >= 4 && kind <= 12) return 41 + kind - 4;
            return -1;
        }
        case 15:
            return 35;
        case 17:
            return 6;
        case 19:
            return 10;
        case 26:
            return 14;
        case 28:
            return 16;
        case 29:
            return 26;
        case 30:
            return 27;
        case 31:
            return 28;
        case 32:
            return 29;
        case 33:
            return 30;
        case 34:
            return 31;
        default:
            return -1;
    }
}

// Passes one selection event on to the sound, the camera timer, the menu and the tips. The order
// matters because the code can change on the way.
void CHeroInventory::NotifySelection(int32_t code, CEntity* object, const CSelectionExtra* extra,
                                     bool playEffect, const void* parameter) {
    // The effect is chosen before the code may be rewritten below, so with the debug inventory a
    // combination still plays its own effect although it then goes on as code 14.
    if (playEffect && code <= 34)
        if (const int32_t effect = SelectionEffect(code, extra); effect >= 0) PlayEvent(effect);
    const bool debugInventory = g_GameConfig.Inventory.UseDebugInventory;
    if (code == 12) {
        // A combination may have changed what the pockets hold. With the debug inventory no menu
        // screen follows, so code 14 ends the combination at once and returns the selection to
        // browsing.
        RefreshPocketParts();
        if (debugInventory && (!extra || extra->hand == 0 || extra->hand == 1)) code = 14;
    }
    if (code == 14 || code == 15) {
        // The selection camera moves to the selected pocket.
        selectionTimer = 0.0f;
    }
    // The menu sees every event; its parameters are the menu screens' records, which the selection's
    // events do not carry yet.
    if (!debugInventory) g_InventoryFlashManager.OnInventoryEvent(code, parameter, object);
    // An ended or cancelled combination goes back to browsing; the menu hears where the cursor is.
    if ((code == 14 || code == 15) && (selection.state == CInventorySelection::kSecondObject ||
                                       selection.state == CInventorySelection::kCombinationScreen)) {
        // The menu has already been told of the end. It now gets 6 with the object under the
        // cursor, or 4 for an empty slot; the call goes straight to the menu, so neither effect 2
        // nor the tip of code 6 comes with it.
        selection.CancelCombination();
        CEntity* selected = PocketObject(selection.selectedSlot);
        if (!debugInventory) g_InventoryFlashManager.OnInventoryEvent(selected ? 6 : 4, nullptr, selected);
    }
    if (code == 6) HeroSide().SignalTips(18, object);
    if (code == 11) HeroSide().SignalTips(19, object);
    if (code == 13) HeroSide().SignalTips(20, object);
}

// Ends the menu at once, without the closing animation. The menu bytes are cleared even if another
// behaviour is running. The selection is emptied last, because leaving the closing state still
// reads handPockets to queue its takes.
void CHeroInventory::Close() {
    HandleInventoryMessage(kInventoryResetClosed, 0, nullptr);
    // The descriptor check is what makes the cast below valid; with any other behaviour running
    // there is no menu state to reset.
    if (CBehavior* running = runningBehavior;
        running && running->classDesc == &CHeroInventoryBehavior::s_ClassDesc) {
        CMsgAINV message;
        message.kind = kInventoryResetClosed;
        static_cast<CHeroInventoryBehavior*>(running)->OnMsgAINV(this, message);
    }
    HeroSide().SendToHero(kInventoryResetClosed, 0);
    open = 0;
    HideSelectedObject();
    HideRestingObjects();
    ResetSelection();
}

// Handles the message kinds that concern hands, pockets and the request queue, and returns 1 when
// it did. The menu behaviour calls it directly on closing, and OnMsgAINV passes messages to it
// with the sender as the object.
int32_t CHeroInventory::HandleInventoryMessage(int32_t action, uint8_t flag, CEntity* object) {
    CInventoryHeroSide& side = HeroSide();
    switch (action) {
        case kInventoryMenuClosed:
            // A hand with a chosen pocket asks for that object and is not also asked to put away,
            // even if the request is refused because the object is already held. A hand with no
            // choice puts away what it holds, unless that object is not available.
            for (int32_t hand = 0; hand < 2; ++hand) {
                if (CInventoryObject* selected = PocketObject(handPockets[hand])) {
                    RequestTakeItem(selected, nullptr);
                    continue;
                }
                CInventoryObject* held = AsInventoryObject(side.HandEntry(hand));
                if (held && held->IsAvailable()) QueueRequest(nullptr, kRequestPutAway, held, held->hand, 0);
            }
            open = 0;
            return 1;
        // Takes the object out of its hand and then out of its pocket. The flag decides whether
        // the hand's layer is stopped too.
        case kInventoryLeftHand: {
            CInventoryObject* item = AsInventoryObject(object);
            if (!item) return 0;
            if (item->hand >= 0 && item->hand <= 2 && side.HandEntry(item->hand) == item)
                ReleaseFromHand(item, flag != 0);
            if (const int32_t pocket = GetPocketOf(item); pocket != kNoPocket) {
                data->pockets[pocket].object.Reset();
                RefreshPocketParts();
            }
            return 1;
        }
        case kInventoryResetClosed:
            ClearMenuBytes();
            return 1;
        // Acts only when the queue begins with the two halves of a swap for one hand, a put-away
        // followed by a take. The take is cancelled and the swap mark removed, so the put-away
        // goes on as an ordinary one. Any other queue is left as it is.
        case kInventorySwapTakeInterrupted:
            if (requestCount >= 2 && requests[0].kind == kRequestPutAway &&
                (requests[0].flags & kRequestSwap) && requests[1].kind == kRequestTake &&
                requests[1].hand == requests[0].hand) {
                CancelRequest(1);
                requests[0].flags &= ~uint32_t(kRequestSwap);
            }
            return 1;
        default:
            return 0;
    }
}

int32_t CHeroInventory::OnMsgAINV(CEntity* sender, CMsgAINV& message) {
    (void)sender;
    return HandleInventoryMessage(message.kind, message.flag, sender);
}

// While the inventory is open a hit closes it and goes no further; the base class sees only hits
// that arrive with it closed.
int32_t CHeroInventory::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    if (IsOpen()) {
        Close();
        return 0;
    }
    return CActorEntity::OnMsgHit(sender, message);
}

// As with a hit, the message is used up by closing an open inventory, and the base class does not
// get it in that call.
int32_t CHeroInventory::OnMsgEntDie(CEntity* sender, CMsgEntDie& message) {
    if (IsOpen()) {
        Close();
        return 0;
    }
    return CActorEntity::OnMsgEntDie(sender, message);
}
