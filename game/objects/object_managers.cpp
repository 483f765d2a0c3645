/*
 * Defines the global managers, each built with its own number and its variable's name as text. The
 * numbers do not follow the order of definition, so they must stay with their managers when lines
 * move.
 */
#include "game/objects/object_managers.h"

CEntityManager g_EntityManager(17, "g_EntityManager");
CEntityPoolManager g_EntityPoolManager(32, "g_EntityPoolManager");
CFireLightManager g_FireSystemManager(21, "g_FireSystemManager");
CEntityManager g_GroupManager(14, "g_GroupManager");
CFireLightManager g_LightManager(30, "g_LightManager");
CEntityManager g_ChapterManager(13, "g_ChapterManager");
CEntityManager g_DebugPrint3DManager(40, "g_DebugPrint3DManager");
CActorManager g_ActorManager(18, "g_ActorManager");
CManagerInterface g_FxManager(27, "g_FxManager");
