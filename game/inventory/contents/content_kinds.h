// The content kinds whose behaviour goes beyond the base content: ammunition with a fire state per bullet,
// ammo boxes counting the bullets of their boxes, batteries that drain, gas consumed by a flow, light and
// smoke sticks lit one by one, blood packs holding blood each. Cloth and tape are base contents with a
// none sub-type of their own; liquids and their flows are in liquid_content.h.
// Main thread only, as the objects that own them.
#pragma once

#include <cstdint>

#include "game/inventory/contents/object_contents.h"

// The kind's object for a content type 0-8 from the bank's arena; null for another type or an arena
// without room.
CObjectContent* NewContentOfType(CResourceBank* owner, int32_t type);

// Where a broken clip's bullets come from: the inventory's object pools hand out one loose bullet object
// per call. Without a pool a break scatters no bullets.
class ILooseBulletPool {
  public:
    virtual ~ILooseBulletPool() = default;
    // One loose bullet at the position; false when the pool has none left.
    virtual bool SpawnLooseBullet(const Vec4& position) = 0;
};
void SetLooseBulletPool(ILooseBulletPool* pool);

// Object events the contents send their owner.
inline constexpr int32_t kContentEventBatteryInserted = 9;
inline constexpr int32_t kContentEventBatteryExhausted = 10;

struct CBulletState {
    int32_t state = 2;  // 0 plain, 1 burning, 2 an unused entry
    float timer = 0.0f;
};

class CAmmoContent : public CObjectContent {
  public:
    static constexpr uint32_t kMaxBullets = 256;
    static constexpr float kFireSeconds = 30.0f;
    CAmmoContent() : CObjectContent(2) {}

    void Resolve(IContentsOwner* owner, int32_t type) override;
    void Reset() override;
    // Soaked in a flammable liquid the bullets burn for 30 s; any other liquid puts them out.
    void Update(float dt, bool paused) override;
    void CopyFrom(const CObjectContent& other) override;
    void Empty() override;
    void PlayBreakFx(const CContentBreakContext& context) override;
    // The bullets of one box of an ammo box source.
    void TakeFrom(CObjectContent& source, int32_t index) override;
    int32_t AddUnits(int32_t n, int32_t subType, CObjectContent* source) override;
    void RemoveUnits(int32_t n) override;
    void SaveRecord(CChunkWriter& stream) const override;
    bool RestoreRecord(CChunkReader& reader) override;

    void SetAllBulletStates(int32_t state);
    bool AreAllFireBullets() const;

    CBulletState bullets[kMaxBullets];
    uint32_t bulletCount = 0;
};

class CAmmoBoxContent : public CObjectContent {
  public:
    CAmmoBoxContent() : CObjectContent(1) {}

    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Resolve(IContentsOwner* owner, int32_t type) override;
    void Reset() override;
    bool IsAmmoBox() const override { return true; }
    void CopyFrom(const CObjectContent& other) override;
    void Empty() override;
    // The bullets of an object's ammunition join the boxes.
    bool AbsorbObject(IContentsOwner& object, int32_t* outUnits) override;
    int32_t AddUnits(int32_t n, int32_t subType, CObjectContent* source) override;
    void RemoveUnits(int32_t n) override;
    void SaveRecord(CChunkWriter& stream) const override;
    bool RestoreRecord(CChunkReader& reader) override;
    // The boxes the bullets fill, with the sub-type.
    void RecomputeBoxes(int32_t subType);

    int32_t MaxAmmoPerBox = 40;
    int32_t bulletsHeld = 0;
};

class CBatteryContent : public CObjectContent {
  public:
    CBatteryContent() : CObjectContent(1) {}

    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Update(float dt, bool paused) override;
    void CopyFrom(const CObjectContent& other) override;
    void AfterReset() override;
    int32_t AddUnits(int32_t n, int32_t subType, CObjectContent* source) override;
    void SaveRecord(CChunkWriter& stream) const override;
    bool RestoreRecord(CChunkReader& reader) override;

    float EnergyAtStart = 900.0f;
    float MaxEnergy = 900.0f;
    uint8_t draining = 0;
    uint8_t drainPaused = 0;
    float drainRate = 0.0f;
    float energy = 0.0f;
};

class CGasContent : public CObjectContent {
  public:
    CGasContent() : CObjectContent(2) {}

    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Resolve(IContentsOwner* owner, int32_t type) override;
    void Reset() override;
    // dt seconds of flow: at rate per second, or with a negative rate at the kind's own flow speed.
    void Consume(float dt, bool burning, float rate);

    float accumulator = 0.0f;
    int32_t pendingVolume = 0;
    float FlowSpeed = 1.0f;
    float FlowSpeed_Burning = 1.0f;
};

// Sticks: bit i of the mask is unit i lit (units from 32 up carry no bit).
class CStickContent : public CObjectContent {
  public:
    CStickContent() : CObjectContent(2) {}

    bool HasUnitStates() const override { return true; }
    void CopyFrom(const CObjectContent& other) override;
    bool AbsorbObject(IContentsOwner& object, int32_t* outUnits) override;
    void AfterReset() override { litMask = 0; }
    int32_t AddUnits(int32_t n, int32_t subType, CObjectContent* source) override;
    void SaveRecord(CChunkWriter& stream) const override;
    bool RestoreRecord(CChunkReader& reader) override;

    void RemoveUnitAt(int32_t i);
    bool IsUnitLit(int32_t i) const;
    bool IsTopUnitLit() const { return IsUnitLit(GetUnitCount() - 1); }
    void SetTopUnitLit() { SetUnitLit(GetUnitCount() - 1, true); }
    void ClearTopUnitLit() { SetUnitLit(GetUnitCount() - 1, false); }
    void SetUnitLit(int32_t i, bool lit);

    uint32_t litMask = 0;

  protected:
    explicit CStickContent(int32_t none) : CObjectContent(none) {}
    virtual void OnUnitRemovedAt(int32_t i) { (void)i; }
    // The mask's bits from the unit count up cleared.
    void TrimMask();
};

// Blood packs: the sticks' unit states and the blood each pack holds.
class CBloodPackContent : public CStickContent {
  public:
    static constexpr uint32_t kMaxPacks = 8;
    CBloodPackContent() : CStickContent(1) {}

    bool IsBloodSource() const override { return true; }
    void CopyFrom(const CObjectContent& other) override;
    void Empty() override;
    bool AbsorbObject(IContentsOwner& object, int32_t* outUnits) override;
    int32_t AddUnits(int32_t n, int32_t subType, CObjectContent* source) override;
    void RemoveUnits(int32_t n) override;
    void RemoveAt(int32_t i);

    int32_t blood[kMaxPacks] = {};
    uint32_t packCount = 0;
};

class CClothContent : public CObjectContent {
  public:
    CClothContent() : CObjectContent(1) {}
};

class CTapeContent : public CObjectContent {
  public:
    CTapeContent() : CObjectContent(2) {}
};
