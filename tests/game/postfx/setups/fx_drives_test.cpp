// Bloom, tone mapping and colourise driven by the game's manager into the instance table's real passes on
// the recording device: which pass runs and what its nodes receive.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_kinds.h"
#include "game/postfx/setups/video_setups.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

// Loads video setups with default values, makes one of them the default, runs one drive of the
// global manager and reads back which passes are enabled and what their nodes hold. The manager
// and the pass table are globals that the fixture starts before a test and takes down after it.
// Entries hold numbers of passes in the table, so they have to be destroyed while the table is
// still running. The scene is a bare number used as a pointer and must not be dereferenced.
oxGfxScene* const kScene = reinterpret_cast<oxGfxScene*>(0x5CE0);

// Accepts the post without looking at the scene or the node, so the scene number does no harm and
// nothing is queued.
bool DropPost(oxGfxScene*, oxGfxPostFxShader*) {
    return true;
}

oxGfxPostFxValue* Written(oxGfxPostFxShader* node, const char* name) {
    return node ? oxGfxPostFxParamValue(node->FindParam(name), 1) : nullptr;
}
// Gives NAN when the node or the parameter is missing. NAN equals nothing, so the comparison fails
// and the test does not crash.
float Float(oxGfxPostFxShader* node, const char* name, uint32_t element) {
    oxGfxPostFxValue* v = Written(node, name);
    return v ? v->floats[element] : NAN;
}
// A missing value reads as 0xDEAD, which no test here expects, so it shows up as a failed
// comparison.
uint32_t Word(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = Written(node, name);
    return v ? v->words[0] : 0xDEADu;
}
// For flags, of which just the lowest byte is compared. The 0xDEAD for a missing value cannot be
// mistaken for a byte, since it is above 0xFF.
uint32_t Byte(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = Written(node, name);
    return v ? (v->words[0] & 0xFFu) : 0xDEADu;
}

class FxDriveTest : public postfxtest::PostFxTest {
  protected:
    // The hooks are set before the table and the manager start, so both run with them from the
    // beginning. The table comes up before the manager creates its entries, and the destructor
    // goes the other way round.
    FxDriveTest() {
        table.poster = &DropPost;
        table.surfaceFormat = [] { return 21u; };
        table.Init();
        table.Start();
        g_FxEntryScene = [] { return kScene; };
        // A fixed frame time keeps the results independent of the real clock.
        manager.frameTime = [] { return 0.1f; };
        manager.CreateTypeEntries();
        manager.Start();
    }
    ~FxDriveTest() override {
        g_pDefaultVideoSetup = nullptr;
        // The setups have no bank whose unload would empty the manager's references: forget them here.
        for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
            manager.transitions[k].previous.Reset();
            manager.transitions[k].current.Reset();
            manager.candidates[k].entry.Reset();
        }
        // Destroying an entry gives its passes back to the table, so this must come before the
        // table stops.
        for (auto& setup : setups)
            setup->DestroyEntries();
        manager.DestroyTypeEntries();
        table.Stop();
        table.Term();
    }
    // A setup with one entry per type given, each active, read from its default values.
    CVideoSetup& Setup(std::initializer_list<EVideoEffectType> types) {
        // The setups are held by pointer, so a reference returned earlier stays valid when the
        // vector grows.
        setups.push_back(std::make_unique<CVideoSetup>());
        CVideoSetup& setup = *setups.back();
        for (EVideoEffectType type : types) {
            const int32_t k = static_cast<int32_t>(type);
            setup.entries[k] = CFxEntryFactory(k);
            setup.entries[k]->Load(nullptr, oxXMBNode::Empty());
            // Both records get the flag: the live one is what the drive reads, and the stored one
            // is what a reset puts back.
            setup.entries[k]->stored->flags = setup.entries[k]->live->flags = 1;
            setup.entryIndices[k] = k;
        }
        return setup;
    }
    template <class T>
    T& Live(CVideoSetup& setup, EVideoEffectType type) {
        // The cast is not checked, so T has to be the record class that belongs to the type.
        return static_cast<T&>(*setup.Entry(static_cast<int32_t>(type))->live);
    }
    template <class Kind>
    Kind* Pass(CVideoSetup& setup, EVideoEffectType type, int which) {
        // Gives null when the pass in that slot is of another class, which the tests assert on. An
        // entry can own several passes: for bloom, slot 0 is the plain one and slot 1 the
        // tone-mapped one.
        return dynamic_cast<Kind*>(table.Instance(setup.Entry(static_cast<int32_t>(type))->instances[which]));
    }
    void Frame() {
        // The drive comes before the reset, so it sees the live records as the test left them. The
        // reset covers the setups made earlier in the test too, not just the default one.
        manager.DrivePass();
        for (auto& setup : setups)
            setup->ResetParams();
    }

    CSceneFXManager& table = g_SceneFXManager;
    CVideoSetupManager& manager = g_VideoSetupManager;
    std::vector<std::unique_ptr<CVideoSetup>> setups;
};

TEST(BloomKernel, KernelSizeAndPassesFromTheRecord) {
    const struct {
        int32_t kernel, passes;
        float spread;
        uint32_t size, count;
    } cases[] = {{5, 1, 1.0f, 6, 1},  {31, 3, 2.0f, 14, 9}, {0, 1, 1.0f, 1, 1}, {1, 7, 9.0f, 1, 1},
                 {-3, 1, 1.0f, 1, 1}, {5, -2, 1.0f, 6, 1},  {5, 1, -9.0f, 0, 1}};
    for (const auto& c : cases) {
        const FxBloomKernel k = BloomBlurKernel(c.kernel, c.passes, c.spread);
        EXPECT_EQ(k.kernelSize, c.size) << c.kernel << " " << c.passes << " " << c.spread;
        EXPECT_EQ(k.passes, c.count) << c.kernel << " " << c.passes << " " << c.spread;
    }
}

TEST_F(FxDriveTest, BloomToneAndColorizeMergeIntoTheToneMappedBloom) {
    CVideoSetup& setup =
        Setup({EVideoEffectType::Bloom, EVideoEffectType::ToneMapping, EVideoEffectType::Colorize});
    auto& bloom = Live<CFxBloomParams>(setup, EVideoEffectType::Bloom);
    bloom.AlphaFix = 0.5f, bloom.LuminanceStartBloom = 0.7f;
    // Number 6 is the bloom and 8 the colourise. The edited live values are stored so that a reset
    // would bring back these values and not the defaults.
    setup.Entry(6)->StoreParams();
    auto& tint = Live<CFxColorizeParams>(setup, EVideoEffectType::Colorize);
    tint.Color = {1.0f, 0.5f, 0.2f, 1.0f}, tint.Intensity = 0.9f;
    setup.Entry(8)->StoreParams();
    g_pDefaultVideoSetup = &setup;
    Frame();
    auto* hdr = Pass<CSceneFxHdrBloom>(setup, EVideoEffectType::Bloom, 1);
    ASSERT_NE(hdr, nullptr);
    // One pass does the work of all three effects, so the three separate passes have to be off;
    // otherwise an effect would be applied twice.
    EXPECT_EQ(hdr->Enabled, 1);
    EXPECT_EQ(Pass<CSceneFxBloom>(setup, EVideoEffectType::Bloom, 0)->Enabled, 0);
    EXPECT_EQ(Pass<CSceneFxToneMapping>(setup, EVideoEffectType::ToneMapping, 0)->Enabled, 0);
    EXPECT_EQ(Pass<CSceneFxColorize>(setup, EVideoEffectType::Colorize, 0)->Enabled, 0);
    oxGfxPostFxShader* tone = hdr->HdrBloomToneMapper;
    EXPECT_EQ(Byte(tone, "MergeBloom"), 1u);
    EXPECT_EQ(Byte(tone, "MergeColorize"), 1u);
    // The fourth component is the intensity 0.9, which takes the place of the colour's own alpha
    // of 1.0.
    const float expectedTint[4] = {1.0f, 0.5f, 0.2f, 0.9f};
    const float expectedTone[4] = {0.5f, 0.1f, 2.0f, 0.5f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(Float(tone, "g_ColorizeRGB_Intensity", i), expectedTint[i]) << i;
        EXPECT_FLOAT_EQ(Float(tone, "fToneParams", i), expectedTone[i]) << i;
    }
    // The threshold is handed over negated: a start luminance of 0.7 arrives as -0.7.
    EXPECT_FLOAT_EQ(Float(hdr->HdrBloomThreshold, "threshold_minmax", 0), -0.7f);
    EXPECT_EQ(g_HdrBloomInstance, setup.Entry(6)->instances[1]);
}

TEST_F(FxDriveTest, ColorizeMergesIntoThePlainBloomOrRunsAlone) {
    CVideoSetup& withBloom = Setup({EVideoEffectType::Bloom, EVideoEffectType::Colorize});
    g_pDefaultVideoSetup = &withBloom;
    Frame();
    auto* bloom = Pass<CSceneFxBloom>(withBloom, EVideoEffectType::Bloom, 0);
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(bloom->Enabled, 1);
    // Without tone mapping there is no tone-mapped bloom to point at, and the global says so with
    // -1.
    EXPECT_EQ(g_HdrBloomInstance, -1);
    EXPECT_EQ(Byte(bloom->BloomOutput, "MergeColorize"), 1u);
    EXPECT_EQ(Pass<CSceneFxColorize>(withBloom, EVideoEffectType::Colorize, 0)->Enabled, 0);
    EXPECT_EQ(Word(bloom->BloomBlur, "KernelSize"), 6u) << "KernelSize 5, NbPass 1, Spread 1";

    CVideoSetup& alone = Setup({EVideoEffectType::Colorize});
    // The earlier setup still exists, but the drive follows the default setup, so there is no
    // bloom left to merge into and the colourise runs its own pass.
    g_pDefaultVideoSetup = &alone;
    Frame();
    auto* own = Pass<CSceneFxColorize>(alone, EVideoEffectType::Colorize, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Enabled, 1);
    EXPECT_FLOAT_EQ(Float(own->ColorizeNode, "g_ColorizeRGB_Intensity", 3), 1.0f);

    CVideoSetup& toneOnly = Setup({EVideoEffectType::ToneMapping, EVideoEffectType::Colorize});
    g_pDefaultVideoSetup = &toneOnly;
    Frame();
    auto* tone = Pass<CSceneFxToneMapping>(toneOnly, EVideoEffectType::ToneMapping, 0);
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->Enabled, 1);
    // The tone mapper is the host here: it takes the colourise but has no bloom to merge.
    EXPECT_EQ(Byte(tone->ToneMapper, "MergeBloom"), 0u);
    EXPECT_EQ(Byte(tone->ToneMapper, "MergeColorize"), 1u);
    EXPECT_EQ(Pass<CSceneFxColorize>(toneOnly, EVideoEffectType::Colorize, 0)->Enabled, 0);
}

// A setup gives its instances back when it goes, and a second element of a type gives back the first
// entry's, so reloading never fills the table.
TEST_F(FxDriveTest, EntriesGiveTheirInstancesBack) {
    const int32_t before = table.LiveCount;
    {
        // A local setup, not one of the fixture's, so its own destruction at the end of the block
        // has to give the passes back.
        CVideoSetup setup;
        setup.entries[6] = CFxEntryFactory(6);
        setup.entries[6]->Load(nullptr, oxXMBNode::Empty());
        EXPECT_EQ(table.LiveCount, before + 2) << "plain and tone-mapped bloom";
    }
    EXPECT_EQ(table.LiveCount, before);
}

}  // namespace

namespace {

// The curves pass samples the manager's own record's ramp: its "RampMap" names the ramp's texture object,
// sampled with six words 2, and that object yields a texture once the render side asks for it.
TEST_F(FxDriveTest, CurvesPointTheRampMapAtTheBlendedRamp) {
    CVideoSetup& setup = Setup({EVideoEffectType::Curves});
    g_pDefaultVideoSetup = &setup;
    Frame();
    auto* pass = Pass<CSceneFxCurves>(setup, EVideoEffectType::Curves, 0);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->Enabled, 1);
    oxGfxPostFxValue* ramp = Written(pass->CurvesNode, "RampMap");
    ASSERT_NE(ramp, nullptr);
    ASSERT_NE(ramp->ramp, nullptr);
    for (uint32_t sampler : ramp->samplers)
        EXPECT_EQ(sampler, 2u);
    // Number 7 is the curves. The ramp that is sampled belongs to the manager's own entry, not to
    // the setup's.
    auto& own = static_cast<CFxCurvesParams&>(*manager.transitions[7].own->stored);
    EXPECT_EQ(own.ownAllocated, 1u);
    // The last step is 255 * 255 / 256 = 254.004, cut to 254, which is 0xFE.
    EXPECT_EQ(own.ownRamp[255], 0xFEFEFEFEu) << "no curves: trunc(255 * 255 / 256) in every channel";
    // Both sides are compared as plain addresses. Publishing an unchanged ramp gives the same
    // object again, which the node already has.
    EXPECT_EQ(static_cast<const void*>(ramp->ramp), static_cast<const void*>(own.PublishOwnRamp()));
    oxGfxPCTexture* shown = ramp->ramp->GetTexture();
    EXPECT_NE(shown, nullptr);
    // An unchanged ramp is not uploaded again: the texture the frame samples stays the same.
    EXPECT_EQ(ramp->ramp->GetTexture(), shown);
    Frame();
    EXPECT_EQ(ramp->ramp->GetTexture(), shown);
    // A new ramp goes into the other texture of the pair.
    own.ownRamp[0] = 0x12345678u;
    own.PublishOwnRamp();
    EXPECT_NE(ramp->ramp->GetTexture(), shown);
}

}  // namespace
