// What an entity's lifecycle asks of the subsystems around it, through one interface that the game
// installs: behaviour look-up in the banks, the chapter manager (the entity's chapter entry, which
// chapters are active, the chapter-restored byte), the parent groups, light cells, the AI world and the
// script object's saved data. Until the game installs its side, the default answers as a world without
// chapters, groups or scripts would: nothing is found, every chapter is inactive, nothing is saved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CBehavior;
class CCarriedPlacement;
class CChunkWriter;
class CEntity;
class oxPhysController;
class CFxResource;
class CResource;
class CResourceBank;

// The chapter manager's entry for an entity in the loaded chapter.
// A chapter's start state for one entity (its setup's "CustomSetup"): the kind; for kind 1 (a guard) the
// behaviour it guards with ("GuardingBehavior"), whether its first guard is done ("FirstGuardDone") and its
// vehicle ("Vehicle"); for kind 5 the "AudioStreamContainer" its "EntryStream" names. Resolved objects are
// null when unresolved or when the id is 0.
struct CCustomSetup {
    static constexpr int32_t kGuard = 1;
    static constexpr int32_t kEntryStream = 5;
    int32_t kind = 0;
    uint64_t guardingBehaviorId = 0;
    CBehavior* guardingBehavior = nullptr;
    bool firstGuardDone = false;
    uint64_t vehicleId = 0;
    CEntity* vehicle = nullptr;
    uint64_t entryStreamId = 0;
    CResource* entryStream = nullptr;
};

struct CChapterEntry {
    static constexpr uint32_t kDormant = 0x1;       // leaves the entity out of passes 1 to 4
    static constexpr uint32_t kWithoutForce = 0x2;  // applies also when activation is not forced

    uint32_t flags = 0;
    CBehavior* behavior = nullptr;     // replaces the begin behaviour when set
    const Mat44* transform = nullptr;  // placed there when set and the entity is not carried
    const int32_t* arguments = nullptr;
    const CCustomSetup* startState = nullptr;  // handed to CEntity::ApplyStartState when set
};

class CEntityWorld {
  public:
    virtual ~CEntityWorld() = default;

    // The controller of the entity's body descriptor ("CollisionNew" kinds 0 and 1) over the physics data or
    // the primitive it names, with the entity as its owner, registered with the physics world; null (logged)
    // when it makes no body. Detach undoes the registration and the controller's hold on its bodies.
    virtual oxPhysController* CreateBodyController(CEntity& entity) {
        (void)entity;
        return nullptr;
    }
    virtual void DetachPhysicsController(CEntity& entity, oxPhysController& controller) {
        (void)entity, (void)controller;
    }
    // Adds the impact effects' listener to the controller, or takes it off.
    virtual void ListenForImpacts(CEntity& entity, oxPhysController& controller, bool listen) {
        (void)entity, (void)controller, (void)listen;
    }
    // Adds the physics world's debris listener to the controller, or takes it off.
    virtual void ListenForDebris(CEntity& entity, oxPhysController& controller, bool listen) {
        (void)entity, (void)controller, (void)listen;
    }

    // Zeroed memory from the bank's arena, kept as long as the bank; null without a bank or memory.
    virtual void* AllocInBank(CResourceBank* bank, size_t bytes) {
        (void)bank, (void)bytes;
        return nullptr;
    }
    // The behaviour with the id in the bank or its parents; null for id 0 or when none has it.
    virtual CBehavior* FindBehavior(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }

    // What an entity carries, by id through the bank and its parents: the zone and the path a carried
    // zone or path record names, and the effect of an effect link; null for id 0 or when none has it.
    virtual CCarriedPlacement* FindCarriedZone(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    virtual CCarriedPlacement* FindCarriedPath(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    virtual const CFxResource* FindFxResource(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }

    // Chapters: the loaded chapter's entry for the entity (null without one), a chapter entity's active
    // byte, and whether the current chapter was restored.
    virtual const CChapterEntry* FindChapterEntry(const CEntity& entity) {
        (void)entity;
        return nullptr;
    }
    virtual bool IsChapterActive(const CEntity& chapter) {
        (void)chapter;
        return false;
    }
    virtual bool IsChapterRestored() { return false; }

    // Parent groups: the group files the entity in one of its member lists and sets its permission mask
    // A; removal takes it out again (a respawn also tells the group). The dormant step of a group entity
    // and the cell release of a light entity run when their chapter entry is dormant.
    virtual void AddToGroup(CEntity& group, CEntity& member) { (void)group, (void)member; }
    virtual void RemoveFromGroup(CEntity& group, CEntity& member, bool respawning) {
        (void)group, (void)member, (void)respawning;
    }
    virtual void RunGroupDormantStep(CEntity& group) { (void)group; }
    virtual void ReleaseLightCells(CEntity& light) { (void)light; }

    // An entity was placed together with its body: the cameras that aim at it start again from there.
    virtual void RestartCamerasTargeting(CEntity& entity) { (void)entity; }

    // The AI world records a disabled entity and tells its listeners.
    virtual void RegisterCrossingLink(CEntity& entity) { (void)entity; }

    // The script object's "SavedData" field, written into and read back from a chunk of the tag in the
    // stream's current chunk.
    virtual void SaveScriptObjectData(CEntity& entity, CChunkWriter& stream, const char* tag) {
        (void)entity, (void)stream, (void)tag;
    }
    virtual void RestoreScriptObjectData(CEntity& entity, CChunkWriter& stream, const char* tag) {
        (void)entity, (void)stream, (void)tag;
    }
};

// Null installs the default again.
void SetEntityWorld(CEntityWorld* world);
CEntityWorld& EntityWorld();
