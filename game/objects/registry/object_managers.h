// The managers of the object model's own entity families, constructed before main in the manager table
// (none runs while the game is paused), and g_FxManager, the effect library's entry in that table, whose
// second and third update passes run the effect library's two passes.
#pragma once

#include "engine/platform/math/mathlib.h"
#include "game/objects/registry/manager.h"

// The manager of plain entity families: the base's work only.
class CEntityManager : public CManager {
  public:
    using CManager::CManager;
    // The game ends, before anything is reset: every entity of update list 3 reports its linked effects.
    void ReportGameEnd();
};

// The managers whose update passes their own subsystems extend.
// The pooled-entity manager passes streaming's cluster news to every NPC team among its active clients
// (list 0, head to tail), which hands them to its NPC members.
class CEntityPoolManager : public CManager {
  public:
    using CManager::CManager;
    void OnClusterEntered(CResourceBank* cluster) override;
    void OnClusterLeft(CResourceBank* cluster) override;
};
// What the actor manager asks of the NPC subsystem: the knowledge table and the locomotion-configuration
// service, each reset and updated once a frame. The NPC code installs its side; until then nothing is
// kept.
class CNpcServices {
  public:
    virtual ~CNpcServices() = default;
    virtual void ResetKnowledge() {}
    virtual void UpdateKnowledge() {}
    virtual void ResetLocomotionConfigs() {}
    virtual void UpdateLocomotionConfigs() {}
    // The global drop list: cleared at each reset, stepped once a frame.
    virtual void ClearDrops() {}
    virtual void UpdateDrops() {}
};
// Null installs the default again.
void SetNpcServices(CNpcServices* services);
CNpcServices& NpcServices();

class CActorEntity;

// The point test of a zone, for CollectActorsInZone.
class CActorZoneTest {
  public:
    virtual ~CActorZoneTest() = default;
    virtual bool ContainsPoint(const Vec4& point) const = 0;
};

// Visits the actors of ForEachActorAtDistance.
class CActorVisitor {
  public:
    virtual ~CActorVisitor() = default;
    virtual void Visit(CActorEntity& actor) = 0;
};

// Manager 18: owns the actor entities (their classes name it), runs the NPC services with its clients and
// answers the spatial queries over its update list 3 (the actors updated this frame).
class CActorManager : public CManager {
  public:
    using CManager::CManager;

    // Engine creation resets the NPC knowledge table, its start the locomotion configurations; quitting a
    // game resets both; the engine's end also forgets the NPCs following the hero and takes every client
    // out of the lists and queues (RemoveAllClients), their nodes back to the pool.
    void OnEngineCreate() override;
    void OnEngineStart() override;
    void OnEngineQuit() override;
    void OnEngineTerm() override;
    // The base pass over list 3, then both NPC services' frame.
    void UpdatePass3() override;

    // Appends to out (nodes from the shared pointer-node pool, at the tail) every actor of list 3 whose
    // bounding sphere meets the query sphere: the distance between the centres is at most the sum of the
    // radii. When the pool runs out, the further actors are left out of the list; every actor is still
    // visited.
    void CollectActorsAtDistance(const Vec4& centre, float radius, PooledList& out) const;
    // Each such actor to the visitor, in list order.
    void ForEachActorAtDistance(const Vec4& centre, float radius, CActorVisitor& visitor) const;
    // Every actor of list 3 whose bounding-sphere centre the zone holds.
    void CollectActorsInZone(const CActorZoneTest& zone, PooledList& out) const;
};
// Shared by the fire system and the lights.
class CFireLightManager : public CManager {
  public:
    using CManager::CManager;
};

extern CEntityManager g_EntityManager;          // 17
extern CEntityPoolManager g_EntityPoolManager;  // 32
extern CFireLightManager g_FireSystemManager;   // 21
extern CEntityManager g_GroupManager;           // 14
extern CFireLightManager g_LightManager;        // 30
extern CEntityManager g_ChapterManager;         // 13
extern CEntityManager g_DebugPrint3DManager;    // 40
extern CActorManager g_ActorManager;            // 18
// No client lists: its update passes drive the effect library.
class CFxManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 27;
    CFxManager() : CManagerInterface(kManagerId, "g_FxManager") {}
    void UpdatePass1() override;
    void UpdatePass2() override;
};

extern CFxManager g_FxManager;  // 27

// The effect manager's update passes with the frame's game time step: pass 2 copies the [Fx] switches
// into the effect library and, with the scheduling thread, runs the first group and wakes the effect
// thread; pass 3 waits for it and runs the second group, or runs everything on the main thread without
// it.
void FxManagerUpdatePass2(float frameTime);
void FxManagerUpdatePass3(float frameTime);
