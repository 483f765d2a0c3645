// The managers of the object model's own entity families, constructed before main in the manager table
// (none runs while the game is paused), and g_FxManager, the effect library's entry in that table.
#pragma once

#include "game/objects/manager.h"

// The manager of plain entity families: the base's work only.
class CEntityManager : public CManager {
  public:
    using CManager::CManager;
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
extern CManagerInterface g_FxManager;           // 27: no client lists; its hooks are the effect library's
