/*
 * Holds the installed script layer and behaviour world behind two pointers and hands them out by
 * reference. Both start at do-nothing defaults and the setters put the default in place of null,
 * so callers need no null check. An installed object is not owned here and must stay alive for as
 * long as it is installed.
 */
#include "game/objects/behaviors/behavior_services.h"

#include <initializer_list>

namespace {

// Read and Bind leave the record untouched, so a fresh one stays unbound and behaviours send it no
// events; the null from AllocProxy makes GetScriptProxy return null.
class CNoScripts : public CScriptHandlers {
  public:
    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void RestoreData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void* AllocProxy(size_t) override { return nullptr; }
    void FreeProxy(void*) override {}
};

class CEmptyWorld : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t) override { return nullptr; }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
};

CNoScripts s_noScripts;
CEmptyWorld s_emptyWorld;
CScriptHandlers* s_scripts = &s_noScripts;
CBehaviorWorld* s_world = &s_emptyWorld;

}  // namespace

void SetScriptHandlers(CScriptHandlers* handlers) {
    s_scripts = handlers ? handlers : &s_noScripts;
}

CScriptHandlers& ScriptHandlers() {
    return *s_scripts;
}

void SetBehaviorWorld(CBehaviorWorld* world) {
    s_world = world ? world : &s_emptyWorld;
}

CBehaviorWorld& BehaviorWorld() {
    return *s_world;
}

bool OfferMessageToScripts(CScriptHandler& primary, CScriptHandler& secondary, CEntity* sender,
                           CMsg& message) {
    for (CScriptHandler* handler : {&primary, &secondary})
        if (handler->IsBound() && ScriptHandlers().OfferMessage(*handler, sender, message)) return true;
    return false;
}

int32_t g_NbFollowingNpc = 0;
