// The three messages a cinematic sends itself when it starts, stops and loops; they carry no data and
// reach the level scripts through the cinematic entity's handlers "OnMsgCinematicStart", "OnMsgCinematicStop"
// and "OnMsgCinematicLoop".
#pragma once

#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"

class CBehavior;
class CEntity;

template <class Derived>
class TCinematicMsg : public TMsg<Derived> {
  public:
    // No code handles them: an unhandled message is dropped.
    static int32_t EntityThunk(CEntity&, CEntity*, CMsg&) { return 0; }
    static int32_t BehaviorThunk(CBehavior&, CEntity*, CMsg&) { return 0; }
};

class CMsgCinCinematicStart final : public TCinematicMsg<CMsgCinCinematicStart> {
  public:
    static CMsgClassInfo s_ClassInfo;  // "CSTR"
    static CMsgScriptName s_ScriptName;
};
class CMsgCinCinematicStop final : public TCinematicMsg<CMsgCinCinematicStop> {
  public:
    static CMsgClassInfo s_ClassInfo;  // "CSTP"
    static CMsgScriptName s_ScriptName;
};
class CMsgCinCinematicLoop final : public TCinematicMsg<CMsgCinCinematicLoop> {
  public:
    static CMsgClassInfo s_ClassInfo;  // "CLOP"
    static CMsgScriptName s_ScriptName;
};

// Gives the object model the three classes for their places in the registration and links their script
// classes; before RegisterObjectModelClasses.
void InstallCinematicMessages();
