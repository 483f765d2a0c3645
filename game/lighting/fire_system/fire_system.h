// The fire-system entity (class "_FIS", owned by g_FireSystemManager, manager 21, shared with the lights):
// groups the burning fire grids of one area into one scripted object. It keeps them updated and shown with
// the entity, tells scripts how far the area has burnt, and saves which grids have burnt out. The grids are
// reached through IBurningGrid; the fire scheduling thread updates the same grids, so the restore holds its
// lock.
#pragma once

#include <cstdint>

#include "game/objects/entities/entity.h"
#include "game/resources/descriptors.h"

class CChunkWriter;
class CResourceBank;
class oxXMBNode;

// What the entity needs of one burning grid. The counts are those of the grid's current state buffer.
class IBurningGrid {
  public:
    virtual ~IBurningGrid() = default;
    virtual int32_t CellCount() const = 0;
    virtual int32_t IntactCount() const = 0;
    virtual int32_t BurntOutCount() const = 0;
    virtual float RemainingFuel() const = 0;
    virtual float TotalFuel() const = 0;
    // The display-properties bits (bit 0: shown); false when the grid has no display properties.
    virtual bool DisplayBits(uint32_t& bits) const = 0;
    virtual void SetShown(uint8_t shown) = 0;
    virtual void SetOwner(CEntity* owner) = 0;
    virtual void Reset() = 0;
    virtual void Update() = 0;
    virtual void StartDisplay() = 0;
    virtual void StopDisplay() = 0;
    // Both state buffers burnt out: every cell burnt, intact and burning counts 0, no fuel left.
    virtual void BurnOut() = 0;
};

// Where the grids and portal cells of the entity's bank chain are found.
class CFireSystemWorld {
  public:
    virtual ~CFireSystemWorld() = default;
    virtual IBurningGrid* FindGrid(const CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    virtual void* FindPortalCell(const CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
};
void SetFireSystemWorld(CFireSystemWorld* world);  // null installs the default again
CFireSystemWorld& FireSystemWorld();

class CFireSystemEntity final : public CEntity {
  public:
    static constexpr uint32_t kKindFlag = 0x80;
    static constexpr uint32_t kDisplayList = 3;
    static constexpr uint32_t kPostUpdateList = 4;
    static constexpr uint8_t kSaveVersion = 1;
    static CEntityClassDesc s_ClassDesc;  // "_FIS"

    // "GridsFX": the grid ids, and once bound the IBurningGrid of each (null when unresolved).
    IdArray grids;
    int32_t displayProps = 0;    // "DisplayProps"
    uint64_t portalCellId = 0;   // "ConstraintPortalCell"
    void* portalCell = nullptr;  // kept apart from its id
    uint8_t allIntact = 1;
    uint8_t allBurnt = 0;

    ~CFireSystemEntity() override;

    IBurningGrid* Grid(int32_t i) const;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;
    void PostUpdate() override;
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;
    void AllowDefaultLists() override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;

    // The mean over the grids of the burnt-out share, in percent; 0 without grids.
    float GetBurntPercentage() const;
    // The mean over the grids of the fuel used, in percent; 0 without grids.
    float GetBurningPercentage() const;
    bool IsBurnt() const { return allBurnt != 0; }

  private:
    void UpdateSummary();
};

// Registers "_FIS" (once) and gives the script proxy its fire queries, which answer fire systems and hand
// every other entity to the methods the names held before the call.
void RegisterFireSystemClasses();
