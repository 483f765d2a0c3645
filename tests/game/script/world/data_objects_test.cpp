// Video setup values placing their setup on the scripts' scenario layers and taking it off.
#include <gtest/gtest.h>

#include <string>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/postfx/setups/video_setups.h"
#include "game/script/script_proxies.h"
#include "game/script/world/data_objects.h"
#include "support/script_heap.h"

namespace {

// Offers two setups to scripts as the globals setup and other, so that a test can have one setup
// act on a layer the other one holds.
class VideoSetupValueTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        RegisterScriptDataObjects();  // the methods, before the classes register
        ScriptHeapTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the pushes below would run on a script state that may not exist.
        if (HasFatalFailure()) return;
        // The layers belong to a global manager, so they are emptied before and after each test.
        g_VideoSetupManager.ResetLayers();
        PushScriptProxy(L, kVideoSetupProxyClass, static_cast<CResource*>(&setup_), nullptr);
        lua_setglobal(L, "setup");
        PushScriptProxy(L, kVideoSetupProxyClass, static_cast<CResource*>(&other_), nullptr);
        lua_setglobal(L, "other");
    }
    void TearDown() override {
        g_VideoSetupManager.ResetLayers();
        ScriptHeapTest::TearDown();
    }
    // Runs the call; its first result as a number (a boolean as 0 or 1), -1 for none.
    double Run(const std::string& call) {
        // The added return turns the call into a chunk that hands its results back.
        const std::string text = "return " + call;
        // Results lie above this height, the first at base + 1. Resetting the stack to it drops
        // them however many there are.
        const int base = lua_gettop(L);
        EXPECT_EQ(oxLua::LoadBuffer(L, text.c_str(), text.size(), "t"), 0);
        EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
        double value = -1;
        // Only a boolean is read for its value; any other first result gives 0.
        if (lua_gettop(L) > base) value = lua_isboolean(L, base + 1) ? lua_toboolean(L, base + 1) : 0;
        lua_settop(L, base);
        return value;
    }
    CVideoSetup setup_, other_;
};

TEST_F(VideoSetupValueTest, ASetupTakesAScriptLayerAndOnlyItselfTakesItOff) {
    Run("setup:AssignToScenaricLayer(3.9, 0.5)");  // truncated toward zero
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(3), &setup_);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[3].blend, 0.5f);
    EXPECT_EQ(Run("other:RemoveFromScenaricLayer(3, 2)"), 0.0);
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(3), &setup_) << "another setup's layer is left as it is";
    EXPECT_EQ(Run("setup:RemoveFromScenaricLayer(3)"), 1.0);
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(3), nullptr);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[3].blend, -1.0f) << "no fade given";

    Run("setup:AssignToScenaricLayer(-0.5)");  // layer 0, fade 0
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(0), &setup_);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[0].blend, 0.0f);
    EXPECT_EQ(Run("setup:RemoveFromScenaricLayer(0, 0.25)"), 1.0);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[0].blend, 0.25f);

    // Layers past the scripts' 17 and negative ones below -1 do nothing.
    Run("setup:AssignToScenaricLayer(17)");
    Run("setup:AssignToScenaricLayer(-1)");
    // The loop covers the manager's full range, so an assignment landing on a wrong layer would
    // show. Layers 3 and 0 were emptied by the removals above.
    for (int32_t i = 0; i < CVideoSetupManager::kLayers; ++i)
        EXPECT_EQ(g_VideoSetupManager.LayerSetup(i), nullptr) << i;
    // Scripts reach layers 0 to 16, so layer 17 is filled directly. This shows that removal
    // refuses it even for the setup that is on it.
    g_VideoSetupManager.layers[17].setup.Set(nullptr, &setup_);
    EXPECT_EQ(Run("setup:RemoveFromScenaricLayer(17)"), 0.0);
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(17), &setup_);
}

}  // namespace
