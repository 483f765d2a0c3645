// The selection configurations of the open inventory: how the player's device moves the selection over
// the pocket slots (stick, ranges, sweep, pad, mouse), the camera poses each may carry, and the records
// of "SelectionData" they are read from. Every record lives in the loading arena and is never freed one by
// one. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

class CEntity;
class CResourceBank;
class CInputConfig;
class CInventorySelection;

inline constexpr int32_t kSelectionNoSlot = 12;
inline constexpr int32_t kSelectionSlots = 12;

// Finds the entity of a 64-bit id (null when there is none); the bank's look-up.
using SelectionEntityFinder = CEntity* (*)(void* context, uint64_t id);

// The five pose entities of the inventory view and the rate of its blend. Each id is replaced in place by
// its entity when resolved.
struct CInventoryCameraData {
    union Ref {
        uint64_t id;
        CEntity* entity;
    };
    Ref result{0}, top{0}, left{0}, center{0}, right{0};
    float blendSpeed = 3.0f;

    void Load(const oxXMBNode& node);
    void Unload() {}
    void Resolve(SelectionEntityFinder find, void* context);
    void Unresolve();
};

enum ESelectionKind : int32_t {
    kSelectionStick = 0,
    kSelectionRange = 1,
    kSelectionSweep = 2,
    kSelectionPad = 3,
    kSelectionMouse = 4,
    kSelectionNone = 5,
};

class CSelectionConfig {
  public:
    virtual ~CSelectionConfig() = default;
    virtual void Load(CResourceBank* arena, const oxXMBNode& node);
    virtual void Unload();
    virtual void Resolve(SelectionEntityFinder find, void* context, int32_t slotKind);
    virtual void Unresolve();
    virtual void Activate() {}
    virtual void Deactivate() {}
    virtual bool SupportsAnalogMode() const { return false; }
    virtual bool Reserved() const { return false; }
    // Answers true (after resetting the selection, hands kept) when the player leaves the inventory.
    virtual bool WantsExit(bool* flag);
    virtual bool SelectPressed() const;
    virtual bool CombinePressed() const;
    virtual bool DropHeld() const;
    virtual bool DropPressed() const;
    virtual bool CancelPressed() const;
    virtual bool UpPressed() const { return false; }
    virtual bool DownPressed() const { return false; }
    virtual bool LeftPressed() const { return false; }
    virtual bool RightPressed() const { return false; }
    virtual bool FavouritesHeld() const;
    virtual bool SideHeld() const;
    virtual bool FavouritePressed(int32_t* index) const;
    virtual bool DetectUse(bool* analog) const = 0;
    virtual void ResetPick();
    virtual void UpdatePick() = 0;
    virtual void ResyncPick();
    virtual bool LeftHeld() const { return false; }
    virtual bool RightHeld() const { return false; }

    // The hero's input configuration (null without one).
    const CInputConfig* Input() const;
    bool Pressed(int32_t action) const;
    bool Held(int32_t action) const;

    int32_t kind = 0;
    CInventoryCameraData* cameraData = nullptr;
    int32_t dropMode = 0;
    int32_t sideIndex = -1;
    uint8_t followsSelection = 1;
    uint8_t autoDetectable = 1;
    int32_t detectPriority = 0;
    uint8_t selectDuringFavourites = 0;
    uint8_t selectNoneDuringCombination = 1;
    int32_t currentDropMode = 0;
    CInventorySelection* owner = nullptr;
    void (*cameraOverride)(uint8_t follow, CSelectionConfig& config) = nullptr;
};

// The radial stick choice: the stick's angle picks a slot in proportion.
class CStickSelectionConfig : public CSelectionConfig {
  public:
    void Load(CResourceBank* arena, const oxXMBNode& node) override;
    bool SupportsAnalogMode() const override { return true; }
    bool UpPressed() const override { return Direction(0); }
    bool DownPressed() const override { return Direction(1); }
    bool LeftPressed() const override { return Direction(2); }
    bool RightPressed() const override { return Direction(3); }
    bool DetectUse(bool* analog) const override;
    void UpdatePick() override;
    // The stick's clock angle (0 up, growing clockwise, in [-pi, pi)); false while the stick is at rest.
    bool ReadStickAngle(float* angle) const;
    // 0 up, 1 down, 2 left, 3 right: the direction action of the analog mode.
    bool Direction(int32_t which) const;

    float deadZoneAngle = 0.17453292f;
    float selectionZoneAngle = 2.0943952f;
    int32_t analogMode = 1;
    uint8_t canAutoDetectAnalogMode = 1;
};

// Angular ranges per slot, the selected one and its neighbours widened, the selection walking to the
// target one slot at a time.
class CRangeSelectionConfig final : public CStickSelectionConfig {
  public:
    void Load(CResourceBank* arena, const oxXMBNode& node) override;
    void ResetPick() override;
    void UpdatePick() override;
    void ResyncPick() override;
    void BuildRanges();
    // Bounds: 0 the minimum, 1 the maximum, 2 both.
    void WidenRange(int32_t side, int32_t position, float amount, int32_t bounds);
    void ApplyInertia(int32_t side, int32_t position);
    void StepShown(int32_t target, int32_t targetSide, int32_t targetIndex);

    float leftMin[12] = {}, leftMax[12] = {}, rightMin[12] = {}, rightMax[12] = {};
    int32_t shownSide = 2;
    int32_t shownIndex = -1;
    float stepTimer = 0.0f;
    float inertiaValue = 0.2617994f;
    float sideInertiaValue = 0.17453292f;

  private:
    void Shift(int32_t side, int32_t from, int32_t to, float amount, bool keepOuter);
};

// A sweep along one line of slots, left ones then right ones.
class CSweepSelectionConfig final : public CStickSelectionConfig {
  public:
    void UpdatePick() override;
};

// Stepping with the directional buttons, with auto-repeat.
class CPadSelectionConfig final : public CSelectionConfig {
  public:
    void Load(CResourceBank* arena, const oxXMBNode& node) override;
    bool UpPressed() const override;
    bool DownPressed() const override;
    bool LeftPressed() const override;
    bool RightPressed() const override;
    bool DetectUse(bool* analog) const override;
    void ResetPick() override;
    void UpdatePick() override;
    bool LeftHeld() const override;
    bool RightHeld() const override;

    uint8_t useRepetition = 1;
    float repetitionTimer = 0.0f;
    float firstRepetitionDelay = 0.2f;
    float nextRepetitionDelay = 0.1f;
};

// Picking the object under the mouse cursor; the view scrolls at the screen's edges.
class CMouseSelectionConfig final : public CSelectionConfig {
  public:
    void Load(CResourceBank* arena, const oxXMBNode& node) override;
    void Activate() override;
    void Deactivate() override;
    bool CombinePressed() const override;
    bool DropHeld() const override;
    bool DropPressed() const override;
    bool DetectUse(bool* analog) const override;
    void ResetPick() override;
    void UpdatePick() override;
    // The scroll speed moves toward the target of the cursor's zone.
    void ScrollSpeedFromCursor(float cursorX, float step);

    float scrollMarginSize = 0.2f;
    float marginScrollSpeed = 2.0f;
    float borderScrollSpeed = 8.0f;
    float marginScrollAccel = 5.0f;
    float borderScrollAccel = 20.0f;
    float scrollSpeed = 0.0f;
    int32_t slotUnderCursor = kSelectionNoSlot;
};

// One element of "SelectionConfigs": its kind and the configuration made for it (none for a kind outside
// 0..4).
struct CSelectionConfigSlot {
    int32_t kind = kSelectionNone;
    CSelectionConfig* config = nullptr;

    void Load(CResourceBank* arena, const oxXMBNode& node);
    void Unload();
    void Resolve(SelectionEntityFinder find, void* context);
    void Unresolve();
};

// A counted array of data records in the loading arena.
template <typename T>
struct CDataArray {
    int32_t capacity = 0;
    int32_t count = 0;
    T* items = nullptr;

    // Each element's Unload from the last to the first; the storage stays with the arena.
    static void UnloadAll(CDataArray& array) {
        for (int32_t i = array.count - 1; i >= 0; --i)
            array.items[i].Unload();
        array.capacity = array.count = 0;
        array.items = nullptr;
    }
    static void ResolveAll(CDataArray& array, SelectionEntityFinder find, void* context) {
        for (int32_t i = 0; i < array.count; ++i)
            array.items[i].Resolve(find, context);
    }
    static void UnresolveAll(CDataArray& array) {
        for (int32_t i = array.count - 1; i >= 0; --i)
            array.items[i].Unresolve();
    }
};

// Allocation from the loading arena (the bank); null when it has no room.
using SelectionArenaAlloc = void* (*)(CResourceBank* arena, size_t size, size_t align);
void SetSelectionArenaAlloc(SelectionArenaAlloc alloc);
void* SelectionArenaAllocate(CResourceBank* arena, size_t size, size_t align);

// The ray-sphere test of the mouse pick: v = origin - centre, D the unit direction.
bool RayHitsSphere(const Vec4& origin, const Vec4& direction, const Vec4& centre, float radius);

// The global word of cursor requests the inventory's mouse selection shares with the menus.
inline constexpr uint32_t kSelectionCursorBit = 1;
