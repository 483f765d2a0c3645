// The managers of the object model's own entity families, constructed before main in the manager table
// (none runs while the game is paused), and g_FxManager, the effect library's entry in that table, whose
// second and third update passes run the effect library's two passes.
#pragma once

#include "game/objects/registry/manager.h"

// The manager of plain entity families: the base's work only.
class CEntityManager : public CManager {
  public:
    using CManager::CManager;
    // The game ends, before anything is reset: every entity of update list 3 reports its linked effects.
    void ReportGameEnd();
};

// The managers whose update passes their own subsystems extend.
class CEntityPoolManager : public CManager {
  public:
    using CManager::CManager;
};
class CActorManager : public CManager {
  public:
    using CManager::CManager;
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
