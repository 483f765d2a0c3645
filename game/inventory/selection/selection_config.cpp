/*
 * Turns stick, pad and mouse input into a pick among the pocket slots. CSelectionConfigSlot::Load
 * reads a kind, builds the matching configuration in the bank's arena and lets it read its own
 * settings; Resolve then looks up the camera entities. While one is in use, its UpdatePick writes
 * selectedSlot and side straight into the owning CInventorySelection and keeps sideIndex, the
 * position in that side's list. The owner's left and right lists run outwards from the centre,
 * index 0 being the innermost, and all picking relies on that order. Without an owner the picks do
 * nothing and the input tests read as not pressed.
 */
#include "game/inventory/selection/selection_config.h"

#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/inventory/selection/inventory_selection.h"
#include "game/objects/registry/object_banks.h"

namespace {

constexpr float kStickPi = 3.1415927f;

// Without a bank (a record read on its own) the records come from a small arena of the program's.
void* FallbackAlloc(size_t size, size_t align) {
    // The block is aligned to 16, so offsets rounded below give correct addresses for alignments
    // up to 16.
    alignas(16) static unsigned char block[64 * 1024];
    // One counter serves every record type and only grows: nothing is handed back, so repeated
    // loads without a bank use the block up. It has no lock; CSelectionConfigSlot::Load asserts
    // the main thread.
    static size_t used = 0;
    // Rounds the offset up to the next multiple of the alignment: with 10 bytes used and an
    // alignment of 8, (10 + 7) / 8 * 8 gives 16.
    const size_t at = (used + align - 1) / align * align;
    if (at + size > sizeof(block)) return nullptr;
    used = at + size;
    return block + at;
}

// Constructs the record in place in arena memory. No destructor is ever run here and nobody may
// delete the result; it is null when the room has run out, so callers test it before loading into
// it.
template <typename T>
T* Make(CResourceBank* arena) {
    void* room =
        arena ? ArenaAllocAligned(arena, sizeof(T), alignof(T)) : FallbackAlloc(sizeof(T), alignof(T));
    return room ? new (room) T() : nullptr;
}

bool ReadBool(const oxXMBNode& node, const char* key, bool fallback) {
    return ReadPropertyBool(node, key, fallback ? 1 : 0) != 0;
}

// A missing key gives 0, which CInventoryCameraData::Resolve takes as "no entity" and does not
// look up.
uint64_t ReadId(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    return child.HasValue() ? child.GetUInt64() : 0;
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// ---- Camera data --------------------------------------------------------------------------------------

void CInventoryCameraData::Load(const oxXMBNode& node) {
    result.id = ReadId(node, "InsideResult");
    top.id = ReadId(node, "InsideTop");
    left.id = ReadId(node, "InsideLeft");
    center.id = ReadId(node, "InsideCenter");
    right.id = ReadId(node, "InsideRight");
    blendSpeed = XmbReadFloat(node, "BlendSpeed", 3.0f);
}

// A reference with id 0, or a call without a finder, gets a null entity, so users of the poses
// must expect any of the five to be null.
void CInventoryCameraData::Resolve(SelectionEntityFinder find, void* context) {
    for (Ref* ref : {&result, &top, &left, &center, &right})
        ref->entity = ref->id && find ? find(context, ref->id) : nullptr;
}

void CInventoryCameraData::Unresolve() {
    for (Ref* ref : {&result, &top, &left, &center, &right})
        ref->id = 0;
}

// ---- Common part ----------------------------------------------------------------------------------------

void CSelectionConfig::Load(CResourceBank* arena, const oxXMBNode& node) {
    const oxXMBNode camera = node.GetChildByName("CameraData");
    cameraData = nullptr;
    // Camera data is optional and stored as an array of which only the first item is read. A null
    // cameraData means this configuration brings none of its own.
    if (camera.GetArraySize() >= 1) {
        cameraData = Make<CInventoryCameraData>(arena);
        if (cameraData) cameraData->Load(camera.GetArrayItem(0));
    }
    dropMode = XmbReadInt(node, "DropMode", 0);
    followsSelection = ReadBool(node, "CameraFollowsSelection", true);
    autoDetectable = ReadBool(node, "CanBeAutoDetected", true);
    detectPriority = XmbReadInt(node, "AutoDetectPriority", 0);
    selectDuringFavourites = ReadBool(node, "CanSelectDuringFavorites", false);
    selectNoneDuringCombination = ReadBool(node, "CanSelectNoneDuringCombination", true);
}

void CSelectionConfig::Unload() {
    // The pointer is only dropped: the memory belongs to the arena that Make took it from.
    if (cameraData) cameraData->Unload();
    cameraData = nullptr;
}

void CSelectionConfig::Resolve(SelectionEntityFinder find, void* context, int32_t slotKind) {
    kind = slotKind;
    // currentDropMode is the running copy and starts again from the loaded dropMode at each
    // Resolve; the loaded value itself is left alone.
    currentDropMode = dropMode;
    if (cameraData) cameraData->Resolve(find, context);
}

void CSelectionConfig::Unresolve() {
    if (cameraData) cameraData->Unresolve();
}

// Every action test goes through here, so a configuration without owner or host answers false to
// Pressed and Held instead of failing.
const CInputConfig* CSelectionConfig::Input() const {
    return owner && owner->host ? owner->host->Input() : nullptr;
}

bool CSelectionConfig::Pressed(int32_t action) const {
    const CInputConfig* input = Input();
    return input && input->IsActionPressed(action);
}

bool CSelectionConfig::Held(int32_t action) const {
    const CInputConfig* input = Input();
    return input && input->GetAction(action).IsDown();
}

// Not a plain query: when it answers true it has already reset the owner's selection, with the
// hands not released. The out flag is cleared on every path.
bool CSelectionConfig::WantsExit(bool* flag) {
    if (flag) *flag = false;
    if (!Input() || !owner || !owner->host) return false;
    // A held side key blocks the exit, so use or exit pressed together with left or right does not
    // close the inventory.
    if (Held(PL_ACTION_INV_LEFT) || Held(PL_ACTION_INV_RIGHT)) return false;
    // Leaving is possible only from plain browsing: not on tips, during a combination or a drop,
    // nor while the favourites bar is shown.
    if (!owner->host->InventoryOpen() || owner->state != CInventorySelection::kBrowse ||
        owner->favouritesShown)
        return false;
    if (!Pressed(PL_ACTION_INV_USE) && !Pressed(PL_ACTION_INV_EXIT)) return false;
    owner->ResetSelection(false);
    return true;
}

bool CSelectionConfig::SelectPressed() const {
    return Pressed(PL_ACTION_INV_SELECT);
}
bool CSelectionConfig::CombinePressed() const {
    return Pressed(PL_ACTION_INV_COMBI);
}
bool CSelectionConfig::DropHeld() const {
    return Held(PL_ACTION_INV_DROP);
}
bool CSelectionConfig::DropPressed() const {
    return Pressed(PL_ACTION_INV_DROP);
}
bool CSelectionConfig::CancelPressed() const {
    return Pressed(PL_ACTION_INV_CANCEL);
}
bool CSelectionConfig::FavouritesHeld() const {
    return Held(PL_ACTION_INV_CALL_FAVORITE);
}
bool CSelectionConfig::SideHeld() const {
    return Held(PL_ACTION_INV_LEFT) || Held(PL_ACTION_INV_RIGHT);
}

// Relies on the four favourite actions having consecutive ids. If several are pressed at once the
// lowest index wins; index is not written when none is.
bool CSelectionConfig::FavouritePressed(int32_t* index) const {
    for (int32_t i = 0; i < 4; ++i)
        if (Pressed(PL_ACTION_INV_FAVORITE_1 + i)) {
            if (index) *index = i;
            return true;
        }
    return false;
}

// Recomputes sideIndex from the owner's selected slot, so the two agree before the next
// UpdatePick. Overrides call this first and then clear their own timers or speeds.
void CSelectionConfig::ResetPick() {
    if (owner) sideIndex = owner->FindSideIndex(owner->selectedSlot);
}

// For use after the owner's lists have changed: the selected slot may now sit at another index of
// its side or be gone from it.
void CSelectionConfig::ResyncPick() {
    if (!owner) return;
    const int32_t* list = owner->side == 0 ? owner->left : owner->side == 1 ? owner->right : nullptr;
    const int32_t count = owner->side == 0 ? owner->leftCount : owner->side == 1 ? owner->rightCount : 0;
    for (int32_t i = 0; list && i < count; ++i)
        if (list[i] == owner->selectedSlot) {
            sideIndex = i;
            return;
        }
    // The slot is no longer in the list, so side, slot and index are cleared together. Leaving one
    // of them set would make the next UpdatePick step from a position that does not exist.
    owner->side = CInventorySelection::kNoSide;
    owner->selectedSlot = kSelectionNoSlot;
    sideIndex = -1;
}

// ---- Stick ----------------------------------------------------------------------------------------------

void CStickSelectionConfig::Load(CResourceBank* arena, const oxXMBNode& node) {
    CSelectionConfig::Load(arena, node);
    // Both angles are in radians and measured from the stick's upright position: by default 10
    // degrees of dead zone, and 120 degrees over which a side's slots are spread.
    deadZoneAngle = XmbReadFloat(node, "DeadZoneAngle", 0.17453292f);
    selectionZoneAngle = XmbReadFloat(node, "SelectionZoneAngle", 2.0943952f);
    // Mode 0 reads the look stick and mode 1 the move stick; with any other value Direction and
    // ReadStickAngle report nothing.
    analogMode = XmbReadInt(node, "AnalogMode", 1);
    canAutoDetectAnalogMode = ReadBool(node, "CanAutoDetectAnalogMode", true);
}

// The argument indexes the tables directly and must be 0 to 3: up, down, left, right.
bool CStickSelectionConfig::Direction(int32_t which) const {
    static constexpr int32_t kCamera[4] = {PL_ACTION_OBJECT_HANDLE_UP, PL_ACTION_OBJECT_HANDLE_DOWN,
                                           PL_ACTION_OBJECT_HANDLE_LEFT, PL_ACTION_OBJECT_HANDLE_RIGHT};
    static constexpr int32_t kMove[4] = {PL_ACTION_HEALING_SELECT_UP, PL_ACTION_HEALING_SELECT_DOWN,
                                         PL_ACTION_HEALING_SELECT_LEFT, PL_ACTION_HEALING_SELECT_RIGHT};
    if (analogMode == 0) return Pressed(kCamera[which]);
    if (analogMode == 1) return Pressed(kMove[which]);
    return false;
}

// Counts as use only with a pad option set, the opposite condition to the mouse's DetectUse, so
// these two cannot both claim the input. The analog flag is written only on a detection.
bool CStickSelectionConfig::DetectUse(bool* analog) const {
    if (owner && owner->host && !owner->host->PadOptionSet()) return false;
    const CInputConfig* input = Input();
    if (input && input->moveStick.magnitude > 0.35f) {
        if (analog) *analog = true;
        return true;
    }
    return false;
}

// Gives the signed angle from upright, negative to the left and positive to the right, within
// about plus or minus pi. On false the angle is not written, so callers preset it to 0.
bool CStickSelectionConfig::ReadStickAngle(float* angle) const {
    const CInputConfig* input = Input();
    if (!input) return false;
    // With a mouse direction bound to the camera action a far smaller magnitude counts as a
    // deflection than on a real stick.
    const float threshold = input->IsMouseDirectionBinding(PL_ACTION_CAM_UP) ? 0.01f : 0.35f;
    const CInputStick* stick = analogMode == 0   ? &input->lookStick
                               : analogMode == 1 ? &input->moveStick
                                                 : nullptr;
    if (!stick || !(stick->magnitude > threshold)) return false;
    // Adds three quarters of a turn and wraps, which moves zero to upright and flips the
    // direction. A raw angle of pi/2 gives 0; raw 0 gives 4.71, above pi, so 6.28 - 4.71 = +1.57,
    // right; raw pi wraps to 1.57 and gives -1.57, left.
    const double turned = std::fmod(double(stick->angle) + 4.712389, 6.2831854820251465);
    const float a = float(turned);
    *angle = a > kStickPi ? 6.2831855f - a : -a;
    return true;
}

void CStickSelectionConfig::UpdatePick() {
    if (!owner) return;
    CInventorySelection& s = *owner;
    // Each update starts from the neutral pick, so a stick inside the dead zone falls back to it.
    // While a second object is being chosen that is the first selectable slot rather than the rest
    // slot.
    if (s.state == CInventorySelection::kSecondObject) {
        s.FirstSelectableSlot(&s.selectedSlot, &s.side, nullptr);
    } else {
        s.selectedSlot = s.RestSlot();
        s.side = s.GetSlotSide(s.selectedSlot);
    }
    float a = 0.0f;
    ReadStickAngle(&a);
    if (!(std::fabs(a) > deadZoneAngle)) return;
    // Maps the arc between the two angles to 0..1. With the defaults, 65 degrees gives (65 - 10) /
    // 110 = 0.5, which is index 2 of 4 slots. The cap of 0.999 keeps the index below the count
    // past the end of the zone: 12 slots give 11.988, index 11.
    const float t =
        Clamp((std::fabs(a) - deadZoneAngle) / (selectionZoneAngle - deadZoneAngle), -0.999f, 0.999f);
    const bool leftSide = a < 0.0f;
    const int32_t* list = leftSide ? s.left : s.right;
    const int32_t count = leftSide ? s.leftCount : s.rightCount;
    s.side = leftSide ? CInventorySelection::kLeft : CInventorySelection::kRight;
    if (count > 0) {
        sideIndex = int32_t(float(count) * t);
        s.selectedSlot = list[sideIndex];
    } else {
        // The stick points to a side without slots: the neutral slot chosen above stays selected,
        // but no side is.
        sideIndex = -1;
        s.side = CInventorySelection::kNoSide;
    }
}

// ---- Range ----------------------------------------------------------------------------------------------

void CRangeSelectionConfig::Load(CResourceBank* arena, const oxXMBNode& node) {
    CStickSelectionConfig::Load(arena, node);
    // Radians again: by default the picked range grows by 15 degrees at each end and its
    // neighbours by 10.
    inertiaValue = XmbReadFloat(node, "InertiaValue", 0.2617994f);
    sideInertiaValue = XmbReadFloat(node, "SideInertiaValue", 0.17453292f);
}

void CRangeSelectionConfig::ResetPick() {
    CSelectionConfig::ResetPick();
    BuildRanges();
    stepTimer = 0.0f;
}

// The shown position must follow the resynchronised pick, or StepShown would walk on from an index
// of the old list.
void CRangeSelectionConfig::ResyncPick() {
    CSelectionConfig::ResyncPick();
    if (!owner) return;
    shownSide = owner->side;
    shownIndex = sideIndex;
    stepTimer = 0.0f;
}

// Splits the selection zone evenly among the slots of each side. With 3 slots on the left and a
// zone of 120 degrees each gets 40: index 0 covers -40 to 0, index 1 -80 to -40, index 2 from -80
// outwards. Unused entries stay 0.
void CRangeSelectionConfig::BuildRanges() {
    for (int32_t i = 0; i < 12; ++i)
        leftMin[i] = leftMax[i] = rightMin[i] = rightMax[i] = 0.0f;
    if (!owner) return;
    const int32_t nl = owner->leftCount, nr = owner->rightCount;
    if (nl > 0) {
        const float step = selectionZoneAngle / float(nl);
        for (int32_t i = 0; i < nl; ++i) {
            leftMax[i] = -0.0f - float(i) * step;
            leftMin[i] = leftMax[i] - step;
        }
        // The outermost range is stretched to straight down, so a stick pushed beyond the
        // selection zone still picks the last slot.
        leftMin[nl - 1] = -kStickPi;
    }
    if (nr > 0) {
        const float step = selectionZoneAngle / float(nr);
        for (int32_t i = 0; i < nr; ++i) {
            rightMin[i] = float(i) * step;
            rightMax[i] = rightMin[i] + step;
        }
        rightMax[nr - 1] = kStickPi;
    }
}

// Moves both bounds of the ranges from..to-1 of the side by the amount; the outermost range's outer
// bound stays where it is when keepOuter is set.
void CRangeSelectionConfig::Shift(int32_t sideOf, int32_t from, int32_t to, float amount, bool keepOuter) {
    const int32_t n = sideOf == 0 ? owner->leftCount : owner->rightCount;
    float* mins = sideOf == 0 ? leftMin : rightMin;
    float* maxs = sideOf == 0 ? leftMax : rightMax;
    for (int32_t i = from; i < to && i < n; ++i) {
        const bool outer = keepOuter && i == n - 1;
        if (sideOf == 0) {
            if (!outer) mins[i] += amount;
            maxs[i] += amount;
        } else {
            mins[i] += amount;
            if (!outer) maxs[i] += amount;
        }
    }
}

// Grows range p at its lower end (bounds 0), upper end (1) or both (2) and pushes the other ranges
// away, so they stay adjacent instead of overlapping. With three right ranges of 40 degrees,
// widening index 1 by 15 at both ends makes it 25 to 95; index 0 moves to -15 to 25, index 2
// becomes 95 to 180, and the left side starts at -15.
void CRangeSelectionConfig::WidenRange(int32_t sideOf, int32_t p, float amount, int32_t bounds) {
    if (!owner) return;
    const bool lower = bounds == 0 || bounds == 2;
    const bool raise = bounds == 1 || bounds == 2;
    if (sideOf == 1) {
        if (p < 0 || p >= owner->rightCount) return;
        if (raise) {
            if (p != owner->rightCount - 1) rightMax[p] += amount;
            Shift(1, p + 1, owner->rightCount, amount, true);
        }
        if (lower) {
            rightMin[p] -= amount;
            Shift(1, 0, p, -amount, false);
            // The inner end pushes across the centre, so the whole other side moves too; only its
            // outermost bound stays, which means the last range there gives up the room.
            Shift(0, 0, owner->leftCount, -amount, true);
        }
    } else if (sideOf == 0) {
        if (p < 0 || p >= owner->leftCount) return;
        if (lower) {
            if (p != owner->leftCount - 1) leftMin[p] -= amount;
            Shift(0, p + 1, owner->leftCount, -amount, true);
        }
        if (raise) {
            leftMax[p] += amount;
            Shift(0, 0, p, amount, false);
            Shift(1, 0, owner->rightCount, amount, true);
        }
    }
}

// Makes the current pick sticky: its range grows, so a small tremble of the stick at a border does
// not change the slot. The neighbours then grow a little at their far ends, making up for some of
// the room they gave. Needs freshly built ranges, since the amounts are added to the bounds.
void CRangeSelectionConfig::ApplyInertia(int32_t sideOf, int32_t p) {
    if (!owner || sideOf > 1) return;
    const int32_t n = sideOf == 0 ? owner->leftCount : owner->rightCount;
    const float I = inertiaValue, J = sideInertiaValue;
    // Outer and inner ends: on the left the outer end is the minimum.
    const int32_t outerBound = sideOf == 0 ? 0 : 1;
    const int32_t innerBound = sideOf == 0 ? 1 : 0;
    // The picked range comes first, at both ends; the neighbours are widened from the bounds this
    // leaves.
    WidenRange(sideOf, p, I, 2);
    if (p + 1 < n) WidenRange(sideOf, p + 1, J, outerBound);
    if (p >= 1) {
        WidenRange(sideOf, p - 1, J, innerBound);
    } else {
        // Index 0 has its inner neighbour across the centre, which is index 0 of the other side,
        // if that side has slots.
        const int32_t other = 1 - sideOf;
        const int32_t otherCount = other == 0 ? owner->leftCount : owner->rightCount;
        if (otherCount == 0) return;
        // The first range of the other side grows at its far end; the rest of that side moves on.
        if (other == 1) {
            if (otherCount == 1) {
                rightMax[0] += J;
            } else {
                rightMax[0] += J;
                Shift(1, 1, otherCount, J, true);
            }
        } else {
            if (otherCount == 1) {
                leftMin[0] -= J;
            } else {
                leftMin[0] -= J;
                Shift(0, 1, otherCount, -J, true);
            }
        }
    }
}

// Moves the shown pick one slot towards the target whenever more than 0.07 seconds have gathered,
// so a quick flick runs through the slots between. Changing sides goes by way of the centre: from
// left index 2 to right index 1 it shows left 1, left 0, right 0, right 1.
void CRangeSelectionConfig::StepShown(int32_t target, int32_t targetSide, int32_t targetIndex) {
    (void)target;
    stepTimer += owner->host ? owner->host->RealStep() : 0.0f;
    if (stepTimer <= 0.07f) return;
    if (shownSide == targetSide) {
        if (shownIndex < targetIndex)
            ++shownIndex;
        else if (shownIndex > targetIndex)
            --shownIndex;
    } else if (shownSide == 0 || shownSide == 1) {
        if (shownIndex > 0) {
            --shownIndex;
        } else {
            shownSide = targetSide;
            // A new side is entered at its innermost slot; having no side goes with index -1.
            shownIndex = targetSide == 2 ? -1 : 0;
        }
    } else {
        shownSide = targetSide;
        shownIndex = targetSide == 2 ? -1 : 0;
    }
    // The owner's slot follows the shown position, not the target. The bounds tests cover lists
    // that have become shorter, and with no side the slot is left as it is.
    if (shownSide == 0 && shownIndex >= 0 && shownIndex < owner->leftCount)
        owner->selectedSlot = owner->left[shownIndex];
    else if (shownSide == 1 && shownIndex >= 0 && shownIndex < owner->rightCount)
        owner->selectedSlot = owner->right[shownIndex];
    owner->side = shownSide;
    sideIndex = shownIndex;
    stepTimer = 0.0f;
}

void CRangeSelectionConfig::UpdatePick() {
    if (!owner) return;
    CInventorySelection& s = *owner;
    float a = 0.0f;
    if (!ReadStickAngle(&a)) {
        // With the stick released there is nothing to step towards: the pick returns to rest at
        // once and the shown position is taken along, so the next deflection starts from there.
        s.ReturnToRest(*this);
        shownSide = s.side;
        shownIndex = sideIndex;
        return;
    }
    // Rebuilt at each update before the inertia is applied; otherwise the widening would add up
    // from one update to the next.
    BuildRanges();
    if (s.previousSlot != kSelectionNoSlot && sideIndex != -1) ApplyInertia(s.side, sideIndex);
    int32_t target = kSelectionNoSlot, targetSide = s.side, targetIndex = sideIndex;
    for (int32_t i = 0; i < s.leftCount; ++i) {
        const bool last = i == s.leftCount - 1;
        // The last range is open on its outer side, so no angle falls past the end of the list.
        // The left side is tested first and takes an angle of exactly 0 when it has slots.
        if ((leftMin[i] <= a || last) && a <= leftMax[i]) {
            target = s.left[i];
            targetSide = 0;
            targetIndex = i;
            break;
        }
    }
    if (target == kSelectionNoSlot) {
        for (int32_t i = 0; i < s.rightCount; ++i) {
            const bool last = i == s.rightCount - 1;
            if (rightMin[i] <= a && (a <= rightMax[i] || last)) {
                target = s.right[i];
                targetSide = 1;
                targetIndex = i;
                break;
            }
        }
    }
    // No range matched, for instance when the stick points to a side without slots: the target is
    // the neutral slot, as in the plain stick pick.
    if (target == kSelectionNoSlot) {
        if (s.state == CInventorySelection::kSecondObject)
            s.FirstSelectableSlot(&target, nullptr, nullptr);
        else
            target = s.RestSlot();
        targetSide = s.side;
        targetIndex = sideIndex;
    }
    const int32_t rest = s.RestSlot();
    // Moves to or from the rest slot are made at once, and so is staying on the same slot; only a
    // change between two other slots is stepped. Clearing the timer here makes the next walk wait
    // its full interval.
    if (target == rest || s.selectedSlot == rest || target == s.selectedSlot) {
        s.selectedSlot = target;
        s.side = targetSide;
        sideIndex = targetIndex;
        shownSide = targetSide;
        shownIndex = targetIndex;
        stepTimer = 0.0f;
        return;
    }
    StepShown(target, targetSide, targetIndex);
}

// ---- Sweep ----------------------------------------------------------------------------------------------

void CSweepSelectionConfig::UpdatePick() {
    if (!owner) return;
    CInventorySelection& s = *owner;
    // Cleared first, so a stick inside the dead zone with no side chosen yet selects nothing. Once
    // a side is chosen the dead zone no longer matters: a released stick reads as angle 0 and the
    // pick stays on that side.
    s.selectedSlot = kSelectionNoSlot;
    float a = 0.0f;
    ReadStickAngle(&a);
    if (s.side == 2 && std::fabs(a) <= deadZoneAngle) return;
    const float t = Clamp(a / selectionZoneAngle, -0.999f, 0.999f);
    // The arc from left to right as 0..1, with 0.5 upright.
    const float u = (t + 1.0f) * 0.5f;
    // The border between the sides depends on the side the pick is on, which keeps it from
    // flickering at the centre. With 3 slots on each side r is 0.25 and l is 0.75: a pick on the
    // left crosses only above 0.75, one on the right only below 0.25. With a zone of 120 degrees
    // that is 60 degrees past upright.
    const float r = 1.0f / float(s.rightCount + 1);
    const float l = float(s.leftCount) / float(s.leftCount + 1);
    float v = 0.0f;
    if (s.side == 0) {
        if (u <= l || s.rightCount == 0) {
            v = l - u;
        } else {
            s.side = 1;
            v = u - r;
        }
    } else if (s.side == 1) {
        if (s.leftCount > 0) {
            if (u < r) {
                s.side = 0;
                v = l - u;
            } else {
                v = u - r;
            }
        } else {
            // With nothing on the left the right side has the whole arc, so its slots spread from
            // one end to the other.
            v = u;
        }
    } else {
        if (a <= deadZoneAngle) {
            s.side = 0;
            v = l - u;
        } else {
            s.side = 1;
            v = u - r;
        }
    }
    const int32_t* list = s.side == 0 ? s.left : s.side == 1 ? s.right : nullptr;
    const int32_t count = s.side == 0 ? s.leftCount : s.side == 1 ? s.rightCount : 0;
    if (list && count > 0) {
        int32_t index = int32_t(float(count) * v);
        // The fraction goes below 0 when the pick is held on the left past l because the right
        // side is empty; it then stays on the innermost slot.
        if (index < 0) index = 0;
        if (index >= count) index = count - 1;
        sideIndex = index;
        s.selectedSlot = list[index];
    } else {
        sideIndex = -1;
    }
}

// ---- Pad ------------------------------------------------------------------------------------------------

void CPadSelectionConfig::Load(CResourceBank* arena, const oxXMBNode& node) {
    CSelectionConfig::Load(arena, node);
    useRepetition = ReadBool(node, "UseRepetition", true);
    // Delays in seconds: with the defaults a held key moves at the press, again after 0.2 and then
    // about every 0.1.
    firstRepetitionDelay = XmbReadFloat(node, "FirstRepetitionDelay", 0.2f);
    nextRepetitionDelay = XmbReadFloat(node, "NextRepetitionDelay", 0.1f);
}

bool CPadSelectionConfig::UpPressed() const {
    return Pressed(PL_ACTION_INV_UP);
}
bool CPadSelectionConfig::DownPressed() const {
    return Pressed(PL_ACTION_INV_DOWN);
}
bool CPadSelectionConfig::LeftPressed() const {
    return Pressed(PL_ACTION_INV_LEFT);
}
bool CPadSelectionConfig::RightPressed() const {
    return Pressed(PL_ACTION_INV_RIGHT);
}
bool CPadSelectionConfig::LeftHeld() const {
    return Held(PL_ACTION_INV_LEFT);
}
bool CPadSelectionConfig::RightHeld() const {
    return Held(PL_ACTION_INV_RIGHT);
}

// Held directions count, not only fresh presses. The analog flag is not touched, so the caller's
// value stands.
bool CPadSelectionConfig::DetectUse(bool* analog) const {
    (void)analog;
    return Held(PL_ACTION_INV_LEFT) || Held(PL_ACTION_INV_RIGHT) || Held(PL_ACTION_INV_UP) ||
           Held(PL_ACTION_INV_DOWN);
}

void CPadSelectionConfig::ResetPick() {
    CSelectionConfig::ResetPick();
    repetitionTimer = 0.0f;
}

void CPadSelectionConfig::UpdatePick() {
    if (!owner) return;
    CInventorySelection& s = *owner;
    bool repeatLeft = false, repeatRight = false;
    if (useRepetition) {
        const bool heldLeft = LeftHeld(), heldRight = RightHeld();
        if (heldLeft || heldRight) {
            // The timer is idle at 0 or below. The first update of a hold only arms it, as the
            // press itself already makes the first move below; releasing both keys sets it back,
            // so each hold starts with the long delay.
            if (repetitionTimer <= 0.0f) {
                repetitionTimer = firstRepetitionDelay;
            } else {
                repetitionTimer -= s.host ? s.host->RealStep() : 0.0f;
                if (repetitionTimer <= 0.0f) {
                    repeatLeft = heldLeft;
                    repeatRight = heldRight;
                    repetitionTimer = nextRepetitionDelay;
                }
            }
        } else {
            repetitionTimer = 0.0f;
        }
    }
    const bool goLeft = LeftPressed() || repeatLeft;
    // Left wins when both directions come in the same update, so the pick moves at most one slot.
    const bool goRight = !goLeft && (RightPressed() || repeatRight);
    auto select = [&](int32_t sideOf, int32_t index) {
        s.side = sideOf;
        sideIndex = index;
        s.selectedSlot = sideOf == 0 ? s.left[index] : s.right[index];
    };
    if (s.side == 2) {
        if (goLeft) {
            if (s.leftCount > 0) select(0, 0);
        } else if (goRight) {
            if (s.rightCount > 0) select(1, 0);
        } else {
            s.ReturnToRest(*this);
        }
    } else if (s.side == 1) {
        if (goLeft) {
            // On the right side, left means inwards: the index falls, and from index 0 the pick
            // crosses to the innermost slot on the left. If the left side is empty it stays where
            // it is.
            if (sideIndex - 1 >= 0 && sideIndex - 1 < s.rightCount)
                select(1, sideIndex - 1);
            else if (sideIndex - 1 < 0 && s.leftCount > 0)
                select(0, 0);
        } else if (goRight) {
            // No wrap at the outer end: the pick stays on the last slot.
            if (sideIndex + 1 < s.rightCount) select(1, sideIndex + 1);
        } else if (sideIndex >= s.rightCount) {
            s.ReturnToRest(*this);
        }
    } else {
        if (goLeft) {
            if (sideIndex + 1 < s.leftCount) select(0, sideIndex + 1);
        } else if (goRight) {
            if (sideIndex - 1 >= 0 && sideIndex - 1 < s.leftCount)
                select(0, sideIndex - 1);
            else if (sideIndex - 1 < 0 && s.rightCount > 0)
                select(1, 0);
        } else if (sideIndex >= s.leftCount) {
            s.ReturnToRest(*this);
        }
    }
}

// ---- Mouse ----------------------------------------------------------------------------------------------

namespace {

// Installed as cameraOverride by CMouseSelectionConfig::Load, which is what makes the cast valid:
// it must only be given a mouse configuration. It scrolls the camera from the cursor's position
// instead of following the selected slot.
void MouseCamera(uint8_t follow, CSelectionConfig& config) {
    auto& mouse = static_cast<CMouseSelectionConfig&>(config);
    CInventorySelection* owner = mouse.owner;
    if (!owner || !owner->host) return;
    const float step = owner->host->GameStep();
    if (owner->state == CInventorySelection::kDropping || owner->state == CInventorySelection::kTips) {
        // During a drop or the tips pages the scroll stops dead rather than slowing down, and the
        // blend stays where it is.
        mouse.scrollSpeed = 0.0f;
    } else {
        float x = 0.5f, y = 0.5f;
        if (owner->host->CursorPosition(&x, &y)) mouse.ScrollSpeedFromCursor(x, step);
    }
    owner->cameraBlend += mouse.scrollSpeed * step;
    if (owner->cameraBlend < -1.0f) {
        owner->cameraBlend = -1.0f;
        // At the end of the blend range, -1 or 1, the outward speed is dropped. If it were kept,
        // the camera would first have to brake before it could turn back.
        if (mouse.scrollSpeed < 0.0f) mouse.scrollSpeed = 0.0f;
    } else if (owner->cameraBlend > 1.0f) {
        owner->cameraBlend = 1.0f;
        if (mouse.scrollSpeed > 0.0f) mouse.scrollSpeed = 0.0f;
    }
    owner->ApplyViewCamera(follow);
}

}  // namespace

void CMouseSelectionConfig::Load(CResourceBank* arena, const oxXMBNode& node) {
    CSelectionConfig::Load(arena, node);
    scrollMarginSize = XmbReadFloat(node, "ScrollMarginSize", 0.2f);
    marginScrollSpeed = XmbReadFloat(node, "MarginScrollSpeed", 2.0f);
    borderScrollSpeed = XmbReadFloat(node, "BorderScrollSpeed", 8.0f);
    marginScrollAccel = XmbReadFloat(node, "MarginScrollAccel", 5.0f);
    borderScrollAccel = XmbReadFloat(node, "BorderScrollAccel", 20.0f);
    cameraOverride = &MouseCamera;
}

// The cursor-request word is a set of flags: activating twice and deactivating once releases it.
void CMouseSelectionConfig::Activate() {
    if (owner && owner->host) owner->host->RequestCursor(true);
}

void CMouseSelectionConfig::Deactivate() {
    if (owner && owner->host) owner->host->RequestCursor(false);
}

// This and the two drop tests ask for a slot under the cursor, because selectedSlot outlives the
// hover: without the check a click on empty space would act on the slot picked earlier.
bool CMouseSelectionConfig::CombinePressed() const {
    return Held(PL_ACTION_INV_COMBI) && slotUnderCursor != kSelectionNoSlot;
}
bool CMouseSelectionConfig::DropHeld() const {
    return Held(PL_ACTION_INV_DROP) && slotUnderCursor != kSelectionNoSlot;
}
bool CMouseSelectionConfig::DropPressed() const {
    return Pressed(PL_ACTION_INV_DROP) && slotUnderCursor != kSelectionNoSlot;
}

bool CMouseSelectionConfig::DetectUse(bool* analog) const {
    (void)analog;
    if (owner && owner->host && owner->host->PadOptionSet()) return false;
    return owner && owner->host && owner->host->MouseMoved();
}

void CMouseSelectionConfig::ResetPick() {
    CSelectionConfig::ResetPick();
    scrollSpeed = 0.0f;
}

// The margin size is shared by both edges: the default 0.2 makes a strip of 0.1 at each side. At x
// = 0.05 the target is -2 with an acceleration of 5, so a step of 0.1 seconds brings the speed
// from 0 to -0.5. On the very edge the faster border values hold.
void CMouseSelectionConfig::ScrollSpeedFromCursor(float x, float step) {
    const float m = scrollMarginSize * 0.5f;
    // Between the margins the target is 0 with the border acceleration, so the view stops quickly
    // once the cursor leaves an edge.
    float target = 0.0f, accel = borderScrollAccel;
    if (x <= 0.0f) {
        target = -borderScrollSpeed;
    } else if (x <= m) {
        target = -marginScrollSpeed;
        accel = marginScrollAccel;
    } else if (x >= 1.0f) {
        target = borderScrollSpeed;
    } else if (x >= 1.0f - m) {
        target = marginScrollSpeed;
        accel = marginScrollAccel;
    }
    const float move = accel * step;
    // Limiting to the target on both sides keeps a long step from overshooting and making the
    // speed swing around it.
    if (scrollSpeed < target)
        scrollSpeed = std::fmin(scrollSpeed + move, target);
    else if (scrollSpeed > target)
        scrollSpeed = std::fmax(scrollSpeed - move, target);
}

// The sign of the quadratic's discriminant decides, which needs a direction of unit length. It
// tests the whole line, not only the half ahead of the origin. From the origin along z, a centre
// at (0, 1, 5) with radius 2 gives 25 - (26 - 4) = 3, a hit; with radius 0.5 it gives -0.75, a
// miss.
bool RayHitsSphere(const Vec4& origin, const Vec4& direction, const Vec4& centre, float radius) {
    const float vx = origin.x - centre.x, vy = origin.y - centre.y, vz = origin.z - centre.z;
    const float dv = direction.x * vx + direction.y * vy + direction.z * vz;
    const float vv = vx * vx + vy * vy + vz * vz;
    return dv * dv - (vv - radius * radius) >= 0.0f;
}

namespace {

Vec4 Transform(const Mat44& m, const Vec4& v) {
    // Row vectors: v * M.
    return {v.x * m.r[0].x + v.y * m.r[1].x + v.z * m.r[2].x + v.w * m.r[3].x,
            v.x * m.r[0].y + v.y * m.r[1].y + v.z * m.r[2].y + v.w * m.r[3].y,
            v.x * m.r[0].z + v.y * m.r[1].z + v.z * m.r[2].z + v.w * m.r[3].z,
            v.x * m.r[0].w + v.y * m.r[1].w + v.z * m.r[2].w + v.w * m.r[3].w};
}

}  // namespace

void CMouseSelectionConfig::UpdatePick() {
    if (!owner || !owner->host) return;
    CInventorySelection& s = *owner;
    Mat44 view, projection;
    Vec4 eye;
    float cx = 0.5f, cy = 0.5f;
    // Without a render camera or a cursor the previous pick stays untouched, slotUnderCursor
    // included.
    if (!s.host->RenderCamera(&view, &projection, &eye) || !s.host->CursorPosition(&cx, &cy)) return;
    // From cursor coordinates, with y running down, to projection space, with y running up: (0.75,
    // 0.25) becomes (0.5, 0.5).
    const Vec4 point = {2.0f * cx - 1.0f, 1.0f - 2.0f * cy, 0.0f, 1.0f};
    // The pick ray: the point unprojected into camera space, then into the world.
    Mat44 inverseProjection, inverseView;
    if (!Mat44Inverse(projection, inverseProjection) || !Mat44Inverse(view, inverseView)) return;
    Vec4 inCamera = Transform(inverseProjection, point);
    // The inverse projection leaves a w other than 1; dividing by it gives the real camera-space
    // point, which the inverse view needs for its translation to apply in full.
    if (inCamera.w != 0.0f)
        inCamera = {inCamera.x / inCamera.w, inCamera.y / inCamera.w, inCamera.z / inCamera.w, 1.0f};
    const Vec4 inWorld = Transform(inverseView, inCamera);
    Vec4 direction = {inWorld.x - eye.x, inWorld.y - eye.y, inWorld.z - eye.z, 0.0f};
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 0.0f) direction = {direction.x / length, direction.y / length, direction.z / length, 0.0f};
    s.side = CInventorySelection::kNoSide;
    slotUnderCursor = kSelectionNoSlot;
    // Distances are in projected units, where half the screen is 1, and include depth. An object
    // whose centre projects 1.05 or more from the cursor point is not considered at all.
    float best = 1.05f;
    // Vectors are rows here, so the view comes before the projection.
    const Mat44 viewProjection = Mat44Mul(view, projection);
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t* list = pass == 0 ? s.left : s.right;
        const int32_t count = pass == 0 ? s.leftCount : s.rightCount;
        for (int32_t i = 0; i < count; ++i) {
            CEntity* object = s.SlotObject(list[i]);
            if (!object) continue;
            const Vec4 sphere = s.host->ObjectSphere(object);
            Vec4 projected = Transform(viewProjection, {sphere.x, sphere.y, sphere.z, 1.0f});
            if (projected.w == 0.0f) continue;
            const float w = projected.w;
            projected = {projected.x / w, projected.y / w, projected.z / w, projected.w / w};
            const float dx = projected.x - point.x, dy = projected.y - point.y, dz = projected.z - point.z,
                        dw = projected.w - point.w;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
            if (!(d < best)) continue;
            best = d;
            if (RayHitsSphere(eye, direction, sphere, sphere.w)) {
                slotUnderCursor = list[i];
                s.selectedSlot = list[i];
            }
        }
    }
    // Moving off an object keeps the selection; only the mouse button down over empty space clears
    // it.
    if (slotUnderCursor == kSelectionNoSlot) {
        s.host->SetCursorHover(false);
        if (s.host->MouseButtonDown()) s.selectedSlot = kSelectionNoSlot;
    } else {
        s.host->SetCursorHover(true);
    }
    // The search above sets only the slot, and the selection may also come from an earlier update,
    // so side and index are worked out again from selectedSlot to keep the three in agreement.
    s.side = CInventorySelection::kNoSide;
    for (int32_t i = 0; i < s.leftCount; ++i)
        if (s.left[i] == s.selectedSlot) s.side = CInventorySelection::kLeft;
    for (int32_t i = 0; s.side == CInventorySelection::kNoSide && i < s.rightCount; ++i)
        if (s.right[i] == s.selectedSlot) s.side = CInventorySelection::kRight;
    sideIndex = s.FindSideIndex(s.selectedSlot);
}

// ---- Slots ----------------------------------------------------------------------------------------------

void CSelectionConfigSlot::Load(CResourceBank* arena, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The record is a pair: the first child of "if" holds the kind and "then" the settings for
    // that kind. A missing value counts as kSelectionNone. This local node hides the member of the
    // same name, hence the this-> below.
    const oxXMBNode config = node.GetChildByName("Config");
    const oxXMBNode kindNode = config.GetChildByName("if");
    kind = kindNode.GetChildCount() > 0 && kindNode.GetChild(0).HasValue() ? kindNode.GetChild(0).GetInt32()
                                                                           : int32_t(kSelectionNone);
    switch (kind) {
        case kSelectionStick:
            this->config = Make<CStickSelectionConfig>(arena);
            break;
        case kSelectionRange:
            this->config = Make<CRangeSelectionConfig>(arena);
            break;
        case kSelectionSweep:
            this->config = Make<CSweepSelectionConfig>(arena);
            break;
        case kSelectionPad:
            this->config = Make<CPadSelectionConfig>(arena);
            break;
        case kSelectionMouse:
            this->config = Make<CMouseSelectionConfig>(arena);
            break;
        default:
            // An unknown kind is still stored but has no configuration, as when Make finds no
            // room; each step of the loading cycle checks for null and skips such a slot.
            this->config = nullptr;
            break;
    }
    if (this->config) this->config->Load(arena, config.GetChildByName("then"));
}

void CSelectionConfigSlot::Unload() {
    if (config) config->Unload();
}

void CSelectionConfigSlot::Resolve(SelectionEntityFinder find, void* context) {
    // Hands the kind on as well, since the configuration object does not otherwise learn which one
    // it was created for.
    if (config) config->Resolve(find, context, kind);
}

void CSelectionConfigSlot::Unresolve() {
    if (config) config->Unresolve();
}
