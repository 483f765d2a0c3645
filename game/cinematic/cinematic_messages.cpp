/*
 * Describes the start, stop and loop messages to the object model and to the scripts. Each class
 * info ties a class code to the cinematic's entity and behaviour classes and to a script handler
 * name, and the record table pairs each info with that name again. InstallCinematicMessages passes
 * the table on and then links one script binding for each message.
 */
#include "game/cinematic/cinematic_messages.h"

#include "game/cinematic/cinematic.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_registration.h"
#include "game/script/script_messages.h"

CMsgScriptName CMsgCinCinematicStart::s_ScriptName = {"OnMsgCinematicStart"};
CMsgScriptName CMsgCinCinematicStop::s_ScriptName = {"OnMsgCinematicStop"};
CMsgScriptName CMsgCinCinematicLoop::s_ScriptName = {"OnMsgCinematicLoop"};

// Only the addresses of the two class descriptors are taken, so it does not matter whether their
// own source file has initialised its statics yet.
CMsgClassInfo CMsgCinCinematicStart::s_ClassInfo = {MakeClassCode("CSTR"), &CCinematic::s_ClassDesc,
                                                    &CCinematic::s_BehaviorClassDesc,
                                                    &CMsgCinCinematicStart::s_ScriptName, nullptr};
CMsgClassInfo CMsgCinCinematicStop::s_ClassInfo = {MakeClassCode("CSTP"), &CCinematic::s_ClassDesc,
                                                   &CCinematic::s_BehaviorClassDesc,
                                                   &CMsgCinCinematicStop::s_ScriptName, nullptr};
CMsgClassInfo CMsgCinCinematicLoop::s_ClassInfo = {MakeClassCode("CLOP"), &CCinematic::s_ClassDesc,
                                                   &CCinematic::s_BehaviorClassDesc,
                                                   &CMsgCinCinematicLoop::s_ScriptName, nullptr};

namespace {

// The explicit size ties the table to the declared count: a fourth row would not compile, while a
// missing one would leave an empty record at the end.
const CEntityMsgRecord kCinematicMessages[kCinematicMessageCount] = {
    {&CMsgCinCinematicStart::s_ClassInfo, &CMsgCinCinematicStart::s_ScriptName},
    {&CMsgCinCinematicStop::s_ClassInfo, &CMsgCinCinematicStop::s_ScriptName},
    {&CMsgCinCinematicLoop::s_ClassInfo, &CMsgCinCinematicLoop::s_ScriptName},
};

// The messages carry no data, so the three bindings share a table with no methods, just one null
// pair.
constexpr ScriptMsgMethodEntry kNoMethods[] = {{nullptr, nullptr}};
TScriptMsgBinding<CMsgCinCinematicStart> s_startBinding("CMsgCinCinematicStart", kNoMethods);
TScriptMsgBinding<CMsgCinCinematicStop> s_stopBinding("CMsgCinCinematicStop", kNoMethods);
TScriptMsgBinding<CMsgCinCinematicLoop> s_loopBinding("CMsgCinCinematicLoop", kNoMethods);

}  // namespace

void InstallCinematicMessages() {
    SetCinematicMessages(kCinematicMessages);
    s_startBinding.Link();
    s_stopBinding.Link();
    s_loopBinding.Link();
}
