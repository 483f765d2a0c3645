/*
 * Checks how effect records bind to a bank's objects and in which order the effect passes call the
 * fx library. A fake library is installed for the length of each test and logs what reaches it.
 * The record tests build a JSON tree, load a record from it and bind it against a test bank, while
 * the pass test compares the log with an expected list of strings.
 */
#include "game/resources/effect_records.h"

#include <string>
#include <vector>

#include "engine/fx/fx_binding.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

struct RecordingFx : IFxLibrary {
    void AttachParticleMaterial(void*, void* material) override { attached.push_back(material); }
    void* EffectRootNode(void*) override { return nullptr; }
    bool HasBindHandler(void*) override { return false; }
    void BindNodeResource(void*, void*, uint32_t, uint64_t, uint32_t) override {}
    // Flags are logged as digits in argument order, so "switches 10" means framework on and
    // scheduling off.
    void SetSwitches(bool framework, bool scheduling) override {
        calls.push_back(std::string("switches ") + (framework ? "1" : "0") + (scheduling ? "1" : "0"));
    }
    void Update(bool first, bool second, float) override {
        calls.push_back(std::string("update ") + (first ? "1" : "0") + (second ? "1" : "0"));
    }
    void UpdateSecondStep(bool first, bool second) override {
        calls.push_back(std::string("step ") + (first ? "1" : "0") + (second ? "1" : "0"));
    }
    void WakeEffectThread() override { calls.push_back("wake"); }
    void WaitEffectThread() override { calls.push_back("wait"); }
    std::vector<void*> attached;
    std::vector<std::string> calls;
};

class EffectRecordTest : public RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        SetFxLibrary(&fx_);
    }
    void TearDown() override {
        // The library was given the address of a fixture member, so it is taken out before the
        // fixture goes away.
        SetFxLibrary(nullptr);
        // The pass test changes the global configuration, which would otherwise carry over into
        // later tests.
        g_GameConfig = CGameConfig();
        RecordTest::TearDown();
    }
    RecordingFx fx_;
};

TEST_F(EffectRecordTest, SoundsBindBothFiles) {
    TestBank bank("FX");
    int sound = 0, localized = 0;
    // Kind 1676 with id 10 matches the pair in the tree below; the objects are plain ints because
    // only their addresses are compared.
    bank.SetKind(1676, {10}, {&sound});
    bank.SetKind(1766, {11}, {&localized});
    Tree tree(RootJson(RefArrayJson("SoundFile", {{10, 1676}}) + ", " +
                       RefArrayJson("LocalizedSoundFile", {{11, 1766}})));
    CFxSoundDesc desc;
    desc.Load(&bank.bank, tree.Root());
    desc.Bind();
    EXPECT_EQ(desc.soundFile.object, &sound);
    EXPECT_EQ(desc.localizedSoundFile.object, &localized);
    desc.Unbind();
    EXPECT_EQ(desc.soundFile.object, nullptr);
}

TEST_F(EffectRecordTest, ParticlesAttachTheirMaterialsOnlyToABoundSystem) {
    TestBank bank("FX");
    int system = 0, material = 0;
    bank.SetKind(1669, {20}, {&material});
    Tree tree(RootJson(RefArrayJson("Prt", {{30, 1682}}) + ", " + RefArrayJson("PrtMat", {{20, 1669}})));
    CFxParticlesDesc desc;
    desc.Load(&bank.bank, tree.Root());
    desc.Bind();  // "Prt" not found: the materials bind, none is attached
    EXPECT_EQ(GetFirstRefListObject(desc.materials), &material);
    EXPECT_TRUE(fx_.attached.empty());
    desc.Unbind();

    desc.Clear();
    bank.SetKind(1682, {30}, {&system});
    desc.Load(&bank.bank, tree.Root());
    desc.Bind();
    EXPECT_EQ(desc.particleSystem.object, &system);
    // The single entry comes from the second bind alone, since the log was still empty after the
    // first.
    EXPECT_EQ(fx_.attached, std::vector<void*>{&material});
    desc.Unbind();
    desc.Clear();
}

// g_FxManager's second and third update passes are the effect passes.
TEST_F(EffectRecordTest, ManagerPassesFollowTheSchedulingThreadSwitch) {
    g_GameConfig.Fx.UseSchedulingThread = false;
    g_FxManager.UpdatePass1();
    EXPECT_EQ(fx_.calls, std::vector<std::string>{"switches 10"});
    g_FxManager.UpdatePass2();
    EXPECT_EQ(fx_.calls, (std::vector<std::string>{"switches 10", "update 00", "step 00"}));

    fx_.calls.clear();
    g_GameConfig.Fx.UseSchedulingThread = true;
    g_FxManager.UpdatePass1();
    // The log is compared after both passes, so it fixes the whole order: the first update and
    // step come before the wake, and the second pair follows the wait.
    g_FxManager.UpdatePass2();
    EXPECT_EQ(fx_.calls, (std::vector<std::string>{"switches 11", "update 10", "step 10", "wake", "wait",
                                                   "update 01", "step 01"}));
}

}  // namespace
}  // namespace recordtest
