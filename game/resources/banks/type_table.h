// The game type tables of a bank: one per named game type ("Zone", "Entity", "behavior", ...). A table
// creates, loads, initialises, activates, deactivates and destroys the objects of its type, and keeps
// them sorted by their 64-bit id once they are loaded.
//
// The time-sliced operations (Load, Destroy, Init, Deinit) take a resume value and an absolute timer
// deadline and return -1 when finished, else the value to resume with on the next call. They check the
// timer only after finishing one object and never pause before the last one, so a deadline that has
// already passed still lets one object through per call.
//
// The subsystem that owns a type supplies its class by registering a table maker for the type's name
// before the banks are built; a type nobody registered keeps plain records (id and name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/platform/xmb/xmb_node.h"
#include "game/resources/banks/bank_ids.h"

class CChunkWriter;
class CResource;
class CResourceBank;

// The type names, in registration order: the order in which a bank steps its tables forward.
inline constexpr const char* kTypeTableNames[] = {
    "FxRules",
    "FightRules",
    "BlowDef",
    "ComboDef",
    "ComboList",
    "VideoSetup",
    "Zone",
    "Position",
    "EffectorHelper",
    "Path",
    "RoadPath",
    "Curve",
    "ChapterSetup",
    "CinActor",
    "AnimGraph",
    "FxSound",
    "FxParticles",
    "FxSourceData",
    "Fx",
    "FissureFx",
    "GameData",
    "LocalData",
    "GrassData",
    "HeightMap",
    "Scenery",
    "StaticObject",
    "Occluder",
    "PortalCell",
    "Portal",
    "PortalSystem",
    "RatzWall",
    "BurningMesh",
    "BurningGridFx",
    "HoldPosition",
    "PureDynHandlingMovement",
    "ShaderZElement",
    "PureDynHandlingHandler",
    "Entity",
    "behavior",
    "AudioController",
    "AudioMixPreset",
    "AudioAmbience",
    "AudioReverbPreset",
    "AudioFirePreset",
    "ShapeIntersection",
    "CharacterLightManager",
    "ExternalConstraint",
    "CellPhoneCall",
    "CellPhoneContact",
    "TipsStack",
    "MFTOverload",
    "AudioStreamContainerLink",
    "RawWave",
    "AudioStreamContainer",
    "GeneralSettings",
};
inline constexpr size_t kTypeTableCount = sizeof(kTypeTableNames) / sizeof(kTypeTableNames[0]);
static_assert(kTypeTableCount == 55);

// The index of a type name in that order, -1 when it is none of them.
constexpr int32_t TypeTableIndex(const char* name) {
    for (size_t i = 0; i < kTypeTableCount; ++i) {
        const char* a = kTypeTableNames[i];
        const char* b = name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return static_cast<int32_t>(i);
    }
    return -1;
}

class CResourceTypeTable {
  public:
    explicit CResourceTypeTable(const char* name);
    virtual ~CResourceTypeTable();
    CResourceTypeTable(const CResourceTypeTable&) = delete;
    CResourceTypeTable& operator=(const CResourceTypeTable&) = delete;

    // Creates and loads one object per item of the root's child named like the table.
    virtual int32_t Load(CResourceBank* bank, const oxXMBNode& root, int32_t resume, uint64_t deadline);
    // In reverse order: each object's unload step, then DestroyObject; the table is empty afterwards.
    virtual int32_t Destroy(CResourceBank* bank, int32_t resume, uint64_t deadline);
    virtual int32_t Init(CResourceBank* bank, int32_t resume, uint64_t deadline);
    virtual int32_t Deinit(CResourceBank* bank, int32_t resume, uint64_t deadline);
    virtual void Activate(CResourceBank* bank);
    virtual void Deactivate(CResourceBank* bank);
    virtual void QuitFirstPass();
    virtual void QuitSecondPass();
    // A type that keeps state between visits writes its objects' states into the open chunk of the
    // stream and reads them back in two passes.
    virtual void SaveStates(CChunkWriter* stream) { (void)stream; }
    virtual void RestoreStates(CChunkWriter* stream) { (void)stream; }
    virtual void PostRestoreStates(CChunkWriter* stream) { (void)stream; }
    virtual void OnCheckpoint(bool restarting);
    // A new object of the type for the item (not yet loaded), or null.
    virtual CResource* Create(CResourceBank* bank, const oxXMBNode& item, int32_t index);
    virtual void DestroyObject(CResource* object);

    // The object of an id, or null (also for an entry whose type made no object).
    CResource* Find(uint64_t id) const;
    // Every object answers IsReady.
    bool AllReady() const;

    const char* Name() const { return name_; }
    int32_t Count() const { return count_; }
    CResource* const* Objects() const { return objects_; }
    const CResourceEntry* Entries() const { return entries_; }

    // The bank waits until every object of this table is ready before it activates them.
    bool waitReady = false;

  protected:
    // Runs step(object) on each non-null object from resume on, in order or in reverse.
    template <class Step>
    int32_t RunSliced(int32_t resume, uint64_t deadline, bool reverse, Step step);
    template <class Step>
    void ForEach(bool reverse, Step step);

  private:
    const char* name_;
    int32_t count_ = 0;
    CResource** objects_ = nullptr;  // in data order, from the bank's arena
    CResourceEntry* entries_ = nullptr;
};

// Builds a table of a type; the owner of the type registers one before the banks are constructed.
using TypeTableMaker = std::unique_ptr<CResourceTypeTable> (*)(const char* name);
void RegisterTypeTableMaker(const char* typeName, TypeTableMaker maker);
// The table of a type: the registered maker's, or the plain one.
std::unique_ptr<CResourceTypeTable> MakeTypeTable(size_t index);

// Entity and behaviour creation by class: the item node's "ClassId" names the class, and the object is
// destroyed through the class that made it. The object model supplies it.
class IEntityClassRegistry {
  public:
    enum Family { kEntity, kBehavior };
    virtual ~IEntityClassRegistry() = default;
    virtual CResource* Create(Family family, CResourceBank* bank, const oxXMBNode& item) = 0;
    virtual void Destroy(Family family, CResource* object) = 0;
};
// Null (the default) leaves the "Entity" and "behavior" tables without objects.
void SetEntityClassRegistry(IEntityClassRegistry* registry);
IEntityClassRegistry* EntityClassRegistry();
