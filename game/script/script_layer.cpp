#include "game/script/script_layer.h"

#include "engine/script/oxlua.h"
#include "game/objects/registry/manager.h"
#include "game/script/script_constants.h"
#include "game/script/script_messages.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/script_utils.h"

namespace {

class CScriptManager final : public CManagerInterface {
  public:
    CScriptManager() : CManagerInterface(12, "g_ScriptManager") {}

    void OnEngineStart() override { OpenScriptModules(); }
    void UpdatePass3() override { ApplyScriptMemoryBudget(); }
    void OnEngineDestroy() override {
        RemoveScriptFunctions();
        UndefineScriptConstants();
        if (g_oxLua.state) oxLua::ForceFullCollection(g_oxLua.state);
    }
    // A bank's load leaves garbage of its own (its scripts' chunks and their first run).
    void OnBankLoaded(CResourceBank*) override {
        if (g_oxLua.state) oxLua::ForceFullCollection(g_oxLua.state);
    }
};

CScriptManager* s_manager = nullptr;

}  // namespace

void RegisterScriptLayer() {
    if (s_manager) return;
    // Classes register in list order, the newest first: the proxy classes before the message classes that
    // hand proxies to scripts.
    RegisterScriptMessageClassRecords();
    RegisterScriptProxyClassRecords();
    RegisterScriptUtilityFunctions();
    RegisterScriptConstants();
    static CScriptManager manager;
    s_manager = &manager;
}

CManagerInterface* ScriptManager() {
    return s_manager;
}
