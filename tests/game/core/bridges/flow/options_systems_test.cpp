// The game's own options systems and the effects-quality option: with a fire system present, a quality
// below 2 stops the atmospheric channels' running fog; without one the option changes nothing.
#include "game/core/bridges/flow/options_systems.h"

#include <gtest/gtest.h>

#include "engine/platform/math/gameplay_math.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/options.h"
#include "game/effects/atmo/atmo_fx.h"
#include "game/objects/fx_resource.h"
#include "tests/game/objects/fake_fx.h"

namespace zorva::test {
namespace {

// The game's options systems as installed, with a fire system said to exist (none is built yet).
class WithFireSystem : public IOptionsSystems {
  public:
    // Keeps a reference to the systems it wraps, so those must outlive it.
    explicit WithFireSystem(IOptionsSystems& game) : game_(game) {}
    bool SetChannelVolume(int32_t type, float volume) override {
        return game_.SetChannelVolume(type, volume);
    }
    void SetGlobalVolume(float volume) override { game_.SetGlobalVolume(volume); }
    void RunLanguageCallback() override { game_.RunLanguageCallback(); }
    void RefreshInterfaceLanguage() override { game_.RefreshInterfaceLanguage(); }
    void RefreshClusterLanguageBanks() override { game_.RefreshClusterLanguageBanks(); }
    bool HasDisplayDevice() const override { return game_.HasDisplayDevice(); }
    void SetDisplayDeviceLevels(int32_t a, int32_t b, int32_t c, int32_t d) override {
        game_.SetDisplayDeviceLevels(a, b, c, d);
    }
    // The one answer that is not forwarded. It lets a test take the path for a present fire system
    // while every other call still reaches the wrapped systems.
    bool HasFireSystem() const override { return true; }
    void SetFireMode(int32_t mode) override { game_.SetFireMode(mode); }
    void RestartAtmosphericEmitters() override { game_.RestartAtmosphericEmitters(); }
    void RemoveKind17Decals() override { game_.RemoveKind17Decals(); }
    void SetTextureDivisor(int32_t divisor) override { game_.SetTextureDivisor(divisor); }
    void RefreshSceneryLevelsOfDetail() override { game_.RefreshSceneryLevelsOfDetail(); }
    void SetControlVariables(uint32_t flags) override { game_.SetControlVariables(flags); }

  private:
    IOptionsSystems& game_;
};

// Flat ground everywhere, the fog switch on, the hero at the origin.
struct FlatWorld : CAtmoFxWorld {
    bool HandleFogPatches() const override { return true; }
    bool HeroPosition(Vec4& position) const override {
        position = {0, 0, 0, 1};
        return true;
    }
    bool CastRay(const Vec4& from, const Vec4&, float, uint32_t, Vec4& hit) const override {
        // The hit keeps the x and z of the ray's start and puts y at 0, so a ray from (5, 9, 2)
        // lands at (5, 0, 2) whatever its direction, length or mask.
        hit = {from.x, 0.0f, from.z, 1.0f};
        return true;
    }
    float InGameTimeStep() const override { return 0.1f; }
};

class EffectsQualityTest : public ::testing::Test {
  protected:
    // Configuration and options are reset first so that nothing set by an earlier test decides the
    // outcome. Binding the setup and running passes 3 and 4 once then leaves the fog with active
    // instances and one effect, the state the first test asserts before it changes the quality.
    EffectsQualityTest() {
        g_GameConfig = CGameConfig{};
        g_Options = COptions{};
        SetAtmoFxWorld(&world);
        InstallOptionsSystems();
        setup.minDistance = 3;
        setup.maxDistance = 6;
        setup.minAltitude = 0.3f;
        setup.maxAltitude = 1.0f;
        setup.maxInstances = 16;
        setup.defaultInstances = 8;
        setup.fx = &fogFx;
        g_AtmoFxManager.Bind(setup, EAtmoChannel::kFogPatches);
        g_AtmoFxManager.UpdatePass3();
        g_AtmoFxManager.UpdatePass4();
    }
    ~EffectsQualityTest() override {
        // Unbinding takes the same setup and channel as the Bind in the constructor, and happens
        // while the world is still set.
        g_AtmoFxManager.Unbind(setup, EAtmoChannel::kFogPatches);
        RemoveOptionsSystems();
        SetAtmoFxWorld(nullptr);
        g_GameConfig = CGameConfig{};
        g_Options = COptions{};
    }
    // The level is only stored by the first line; ApplyDisplay is what carries it to the options
    // systems installed at that moment, so a test must install its wrapper before calling this.
    void ApplyEffects(int32_t quality) {
        g_Options.display.levels[CDisplayOptions::kEffects] = quality;
        Options::ApplyDisplay();
    }

    // Members are built before the constructor's body and destroyed after the destructor's, so the
    // effect manager, world and setup exist for the whole time the fog is bound.
    FakeFxManager effects;
    FlatWorld world;
    CFxResource fogFx;
    SAtmoFxSetup setup;
};

TEST_F(EffectsQualityTest, BelowTheTopQualityTheFogsInstancesAndEffectStop) {
    ASSERT_EQ(effects.effects.size(), 1u);
    ASSERT_GT(g_AtmoFxManager.fog.ActiveCount(), 0);
    // The wrapper takes the installed systems before it replaces them, so what it forwards reaches
    // the game's own systems and not itself.
    WithFireSystem systems(GetOptionsSystems());
    SetOptionsSystems(&systems);
    ApplyEffects(1);
    EXPECT_FALSE(g_GameConfig.AtmoFXes.HandleFogPatches);
    EXPECT_EQ(g_AtmoFxManager.fog.set.Used(), 0) << "the instances are cleared";
    EXPECT_EQ(g_AtmoFxManager.fog.ActiveCount(), 0);
    EXPECT_EQ(effects.Last().fadeStops, 1) << "the running effect is stopped";
    EXPECT_TRUE(g_AtmoFxManager.fog.set.Handle().IsStopping());
    // The wrapper is a local, so it is taken out of the slot before it goes out of scope.
    SetOptionsSystems(nullptr);
}

TEST_F(EffectsQualityTest, AtTheTopQualityOrWithoutAFireSystemTheFogRunsOn) {
    struct Case {
        bool fire;
        int32_t quality;
    };
    // The first case has the fire system but the top quality, 2; the other two have qualities
    // below 2 but no fire system. Each lacks one of the two conditions for stopping the fog.
    for (const Case c : {Case{true, 2}, Case{false, 0}, Case{false, 1}}) {
        WithFireSystem withFire(GetOptionsSystems());
        if (c.fire) SetOptionsSystems(&withFire);
        // Read anew in each round, just before the option is applied, so the comparison covers
        // that one call.
        const int32_t used = g_AtmoFxManager.fog.set.Used();
        ApplyEffects(c.quality);
        EXPECT_EQ(g_AtmoFxManager.fog.set.Used(), used) << c.fire << " " << c.quality;
        EXPECT_EQ(effects.Last().fadeStops, 0) << c.fire << " " << c.quality;
        // With the fire system, quality 2 must leave the switch on. Without it the expected value
        // is that of a fresh configuration.
        EXPECT_EQ(g_GameConfig.AtmoFXes.HandleFogPatches, CGameConfig{}.AtmoFXes.HandleFogPatches || c.fire)
            << c.fire << " " << c.quality;
        // Puts the game's systems back before this round's wrapper is destroyed; otherwise the
        // next round would wrap a dangling reference.
        InstallOptionsSystems();
    }
}

}  // namespace
}  // namespace zorva::test
