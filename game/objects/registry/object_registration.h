// The registration of the object model's classes: behaviour, entity and message classes and the
// handler names of the script-visible messages, in the order that gives the names their script ids.
// The program runs it once at start-up, before the build of the registries. Until the cinematic code and
// the later subsystems register their message classes, it also registers their handler names in their
// places: the cinematic messages' three first (ids 8 to 10), the later four last (ids 66 to 69). The object
// model's managers enter the manager table before main (object_managers.h).
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"

// Registers everything once; later calls do nothing.
void RegisterObjectModelClasses();
// The scenario triggers' event message class and its handler name, registered in the last of the later
// places (given before the registration runs).
struct CMsgClassInfo;
struct CMsgScriptName;
void SetTriggerEventMessage(CMsgClassInfo* info, CMsgScriptName* scriptName);
// The liquid spring's "LSEX" class and its handler name, in the place its bare name holds without it.
void SetLiquidSpringMessage(CMsgClassInfo* info, CMsgScriptName* scriptName);
// The cinematic's three message classes ("CSTR", "CSTP", "CLOP") with their handler names, registered in the
// first places (given before the registration runs).
struct CEntityMsgRecord;
inline constexpr uint32_t kCinematicMessageCount = 3;
void SetCinematicMessages(const CEntityMsgRecord* records);
// The inventory objects' message classes: the object event, then the two shared actor-object messages,
// whose handler names take the places their bare names hold without them.
inline constexpr uint32_t kActorObjectMessageCount = 3;
void SetActorObjectMessages(const CEntityMsgRecord* records);

// The unit box centred on the origin, read by the particle-jet entities.
extern const Aabb g_DefaultBox;
