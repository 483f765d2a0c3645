// Video setups read from data trees, their entries' records, blends and edits, and the manager's choice of
// the entry in charge of each effect type over frames of 0.1 s.
#include "game/postfx/setups/video_setups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// std::to_string writes six decimals, so 0.6f goes into the tree as 0.600000 and anything finer
// than a millionth is lost before the setup reads it.
std::string Float(const char* key, float v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(v) + "}";
}
std::string Int(const char* key, int v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(v) + "}";
}
// The flags go in as an array of one number, which is the form the records accept; a plain "flags"
// scalar is read as 0, as RecordsReadTheirKeysAndDefaults shows.
std::string Flags(int v) {
    return R"({"name": "flags", "type": "UINT32", "array": true, "values": [)" + std::to_string(v) + "]}";
}
// One "FxEntries" element of the type (none: no "if") with the fields of its "then" record.
std::string Element(int type, const std::string& fields) {
    // The counter gives each element a type name of its own (Eff1, Eff2 and so on), so two
    // elements with different fields never share a name in one tree. It runs on across the tests
    // of a process, so no test may rely on a particular number.
    static int layout = 0;
    const std::string name = "Eff" + std::to_string(++layout);
    std::string effect = R"({"name": "", "type": ")" + name + R"(", "children": [)";
    // A negative type leaves the "if" key out altogether, unlike EmptyIf, which keeps the key but
    // gives it no values.
    if (type >= 0)
        effect +=
            R"({"name": "if", "type": "SINT32", "array": true, "values": [)" + std::to_string(type) + "]},";
    effect += R"({"name": "then", "type": ")" + name + R"(T", "children": [)" + fields + "]}]}";
    return R"({"children": [{"name": "EffectType", "type": "VIRTUAL", "value": )" + effect + "}]}";
}

// An element whose "if" is an empty array.
std::string EmptyIf(const std::string& fields) {
    // The type name is fixed here, so two of these with different fields in one tree would
    // describe different contents under the same name.
    return R"({"children": [{"name": "EffectType", "type": "VIRTUAL", "value": {"name": "", "type": "EffEmpty", )"
           R"("children": [{"name": "if", "type": "SINT32", "array": true, "values": []}, )"
           R"({"name": "then", "type": "EffEmptyT", "children": [)" +
           fields + "]}]}}]}";
}

// Owns a manager with a fixed frame time and the setups a test loads. A test builds setups with
// Load, puts them in a layer or in g_pDefaultVideoSetup, steps time with Frames and then reads the
// manager's transitions.
class VideoSetupTest : public ::testing::Test {
  protected:
    VideoSetupTest() {
        g_FxEntryScene = nullptr;  // the entries make no instances
        // A constant step makes blend times countable in frames: a blend of 2 s takes 20 frames.
        manager.frameTime = [] { return 0.1f; };
        manager.log = &log;
        manager.CreateTypeEntries();
        manager.Start();
    }
    // The default setup is a global and would outlive the setups owned here, so it is cleared
    // first. The layers and the camera setup are emptied next, and one drive pass runs on that
    // empty state before the type entries go. All this happens while the setups still exist,
    // because members are destroyed after this body.
    ~VideoSetupTest() override {
        g_pDefaultVideoSetup = nullptr;
        manager.ResetLayers();
        manager.SnapshotLayers();
        manager.SetCameraSetup(nullptr, 0.0f);
        manager.DrivePass();
        manager.DestroyTypeEntries();
    }
    // Wraps the elements in a named tree, loads a setup from it and resolves it. The name counts
    // the setups loaded so far, so the first is "Setup0". The returned reference stays valid over
    // later calls: the vector holds pointers, so its growth moves those and not the setups.
    CVideoSetup& Load(const std::vector<std::string>& elements) {
        std::string list;
        for (const std::string& e : elements)
            list += (list.empty() ? "" : ",") + e;
        // The bytes are kept for the life of the fixture because the node is opened on this
        // buffer. When the outer vector grows, the inner ones are moved and their data stays at
        // the same address.
        images.push_back(ItemTree(
            R"({"name": "__Name", "type": "STRING", "value": "Setup)" + std::to_string(setups.size()) +
            R"("}, {"name": "FxEntries", "type": "E", "array": true, "values": [)" + list + "]}"));
        const oxXMBNode node = oxXMBNode::InitFromBuffer(images.back().data(), images.back().size());
        setups.push_back(std::make_unique<CVideoSetup>());
        setups.back()->Load(nullptr, node);
        setups.back()->Resolve();
        return *setups.back();
    }
    // Effect type 1 is depth of field and 6 is bloom; the casts here and in BlendedBloom hold only
    // for those indices. The values come from the transition's own entry, which holds the blended
    // result, not from the setup's entry.
    const CFxDOFParams& BlendedDof() const {
        return static_cast<const CFxDOFParams&>(*manager.transitions[1].own->stored);
    }
    const CFxBloomParams& BlendedBloom() const {
        return static_cast<const CFxBloomParams&>(*manager.transitions[6].own->stored);
    }
    // The reset pass comes first and restores the live records from the stored ones, so a write to
    // a live record made before this call is gone when the drive pass runs. Tests that need such a
    // write call DrivePass directly.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            manager.ResetPass();
            manager.DrivePass();
        }
    }

    // Members are destroyed from last to first, so the setups go before their images, and the
    // manager, which keeps a pointer to the log, goes before the log.
    oxLogChannel log{"video setups test", 1, 0, 0};
    CVideoSetupManager manager;
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CVideoSetup>> setups;
};

// A setup defining only DOF above a default with bloom and DOF: bloom stays, DOF changes over the blend
// time of the frame it was set even though the layer reads -1 afterwards, and emptying the layer fades
// back to the default over the removal's blend time.
TEST_F(VideoSetupTest, ALayerOverridesOnlyItsTypesAndBlendsOverItsOwnTime) {
    CVideoSetup& base = Load({Element(6, Flags(1) + "," + Float("AlphaFix", 0.6f)),
                              Element(1, Flags(1) + "," + Float("Alpha", 0.2f))});
    CVideoSetup& layer = Load({Element(1, Flags(1) + "," + Float("Alpha", 1.0f))});
    g_pDefaultVideoSetup = &base;
    Frames(1);
    EXPECT_TRUE(manager.IsEffectActive(6));
    // Nothing was in charge of the type before, and the default's value is there after a single
    // frame.
    EXPECT_FLOAT_EQ(BlendedDof().Alpha, 0.2f);
    manager.SetActiveSetup(3, &layer, 0, 2.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(manager.layers[3].blend, -1.0f);
    Frames(9);  // 1 s of 2
    // Ten frames of 0.1 s are half of the 2 s, and 0.2 + 0.5 * (1.0 - 0.2) = 0.6. The tolerance
    // takes up the rounding of the summed frame times.
    EXPECT_NEAR(BlendedDof().Alpha, 0.6f, 1e-4f) << "half-way between 0.2 and 1.0";
    EXPECT_EQ(manager.transitions[6].Current(), base.Entry(6)) << "bloom stays with the default";
    Frames(10);
    EXPECT_FLOAT_EQ(BlendedDof().Alpha, 1.0f);
    EXPECT_EQ(manager.transitions[1].Current(), layer.Entry(1));
    manager.SetActiveSetup(3, nullptr, 0, 1.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(manager.transitions[1].duration, 1.0f);
    // With the frame above this makes ten, the whole second of the removal's blend.
    Frames(9);
    EXPECT_FLOAT_EQ(BlendedDof().Alpha, 0.2f);
    EXPECT_EQ(manager.transitions[1].Current(), base.Entry(1));
}

TEST_F(VideoSetupTest, AHardCutMakesChangesInstantForFiveFrames) {
    CVideoSetup& a = Load({Element(6, Flags(1) + "," + Float("AlphaFix", 0.5f))});
    CVideoSetup& b = Load({Element(6, Flags(1) + "," + Float("AlphaFix", 0.9f))});
    manager.hardCut = 5;
    for (int i = 0; i < 5; ++i) {
        // Even frames take b and odd ones a, so the entry in charge changes on each pass. The 3 s
        // asked for here must be overruled by the hard cut.
        manager.SetActiveSetup(2, i % 2 ? &a : &b, 0, 3.0f);
        Frames(1);
        EXPECT_FLOAT_EQ(manager.transitions[6].duration, 0.0f) << "frame " << i;
        EXPECT_FLOAT_EQ(BlendedBloom().AlphaFix, i % 2 ? 0.5f : 0.9f);
    }
    // The loop ended on b with i = 4, so setting a is again a real change and starts a new
    // transition.
    manager.SetActiveSetup(2, &a, 0, 3.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(manager.transitions[6].duration, 3.0f) << "the sixth frame blends again";
}

TEST_F(VideoSetupTest, AnInactiveEntryFadesItsTypeOutAndTheMaskTurnsToneMappingOff) {
    CVideoSetup& base = Load({Element(1, Flags(1)), Element(2, Flags(1))});
    g_pDefaultVideoSetup = &base;
    Frames(1);
    EXPECT_TRUE(manager.IsEffectActive(1));
    EXPECT_TRUE(manager.IsEffectActive(2));
    base.Entry(1)->live->flags = 0;  // after the reset pass, as a script would
    // Only the drive pass runs here, since Frames would begin with a reset pass and bring the
    // flags back before they could take effect.
    manager.DrivePass();
    EXPECT_FALSE(manager.IsEffectActive(1));
    // The mask has one element per effect type. Clearing it switches the type off although the
    // default setup still has an active entry for it.
    manager.typeMask[2] = 0;
    Frames(1);
    EXPECT_FALSE(manager.IsEffectActive(2));
    EXPECT_TRUE(manager.IsEffectActive(1)) << "the reset pass brought the stored flags back";
}

TEST_F(VideoSetupTest, DriveOrderAndTheDriveByte) {
    // Types 0 to 12 appear once each, and the position in the list matters: bloom (6) comes before
    // tone mapping (2).
    EXPECT_EQ(std::vector<int32_t>(std::begin(CVideoSetupManager::kDriveOrder),
                                   std::end(CVideoSetupManager::kDriveOrder)),
              (std::vector<int32_t>{0, 1, 6, 9, 2, 8, 3, 4, 5, 7, 10, 11, 12}));
    CVideoSetup& base = Load({Element(6, Flags(1))});
    g_pDefaultVideoSetup = &base;
    Frames(1);
    // The mask has bit k set for a driven type k, so bloom alone gives 1 << 6 = 64.
    EXPECT_EQ(manager.drivenMask, 1u << 6);
    manager.drive = 0;
    Frames(1);
    EXPECT_EQ(manager.drivenMask, 0u);
}

// While pause bits 0 or 1 are set the top layer holds the pause setup at once; once they clear it is
// emptied with the pause fade-out, and the reset pass skips the frames of pause bits 0 to 3.
TEST_F(VideoSetupTest, PauseMenusHoldThePauseSetupInTheTopLayer) {
    // Local statics can be read by lambdas without a capture, so the test can change the pause
    // state between passes after the hooks are set.
    static uint32_t s_pause = 0;
    static CVideoSetup* s_pauseSetup = nullptr;
    CVideoSetup& pause = Load({Element(8, Flags(1))});
    s_pauseSetup = &pause;
    manager.pauseWord = [] { return s_pause; };
    manager.pauseSetup = [] { return s_pauseSetup; };
    manager.pauseFadeOut = [] { return 0.25f; };
    s_pause = 2;
    Frames(1);
    EXPECT_EQ(manager.LayerSetup(24), &pause);
    EXPECT_EQ(manager.transitions[8].Current(), pause.Entry(8));
    EXPECT_FLOAT_EQ(manager.transitions[8].duration, 0.0f) << "held at once";
    // A script write to a live record during a pause with bit 3 is kept: no reset pass.
    s_pause = 8;
    // The value 8 is bit 3 alone: it holds back the reset pass but is not one of the two bits that
    // hold the pause setup.
    static_cast<CFxColorizeParams*>(pause.Entry(8)->live)->Intensity = 0.3f;
    manager.ResetPass();
    EXPECT_FLOAT_EQ(static_cast<CFxColorizeParams*>(pause.Entry(8)->live)->Intensity, 0.3f);
    s_pause = 0;
    manager.ResetPass();
    // The element gave no "Intensity", so the stored record has the default of 1.0, and that is
    // what the reset pass brings back.
    EXPECT_FLOAT_EQ(static_cast<CFxColorizeParams*>(pause.Entry(8)->live)->Intensity, 1.0f);
    manager.DrivePass();
    EXPECT_EQ(manager.LayerSetup(24), nullptr);
    EXPECT_FLOAT_EQ(manager.transitions[8].duration, 0.25f);
    // The hooks are removed before the fixture's teardown, so its last drive pass runs without
    // them.
    manager.pauseWord = nullptr;
    manager.pauseSetup = nullptr;
    manager.pauseFadeOut = nullptr;
}

// Every record read from a node without keys takes the defaults of its type.
TEST(FxRecords, AnEmptyNodeGivesEveryTypesDefaults) {
    const oxXMBNode none = oxXMBNode::Empty();
    CFxDOFParams dof;
    CFxLinearBlurParams linear;
    CFxGlobalBlurParams global;
    CFxRadialBlurParams radial;
    CFxBloomParams bloom;
    CFxStarParams star;
    CFxBloomColorParams color;
    CFxToneMappingParams tone;
    for (CFxParams* p :
         std::initializer_list<CFxParams*>{&dof, &linear, &global, &radial, &bloom, &star, &color, &tone}) {
        // Starting from 7 proves that Read writes the flags even when the key is absent, rather
        // than leaving the old value.
        p->flags = 7;
        p->Read(nullptr, none);
        EXPECT_EQ(p->flags, 0u);
    }
    const struct {
        const char* what;
        int32_t value, expected;
    } integers[] = {{"DOF NbPass", dof.NbPass, 4},
                    {"LinearBlur NbPass", linear.NbPass, 4},
                    {"GlobalBlur NbPass", global.NbPass, 2},
                    {"GlobalBlur KernelSize", global.KernelSize, 4},
                    {"RadialBlur NbPass", radial.NbPass, 4},
                    {"Bloom NbPass", bloom.NbPass, 1},
                    {"Bloom KernelSize", bloom.KernelSize, 5},
                    {"Star NbPass", star.NbPass, 2},
                    {"Star BranchCount", star.BranchCount, 2},
                    {"BloomColor NbPass", color.NbPass, 1},
                    {"ToneMapping Operator", tone.Operator, 5}};
    for (const auto& c : integers)
        EXPECT_EQ(c.value, c.expected) << c.what;
    EXPECT_FLOAT_EQ(star.BrightPassLow, 0.9f);
    EXPECT_FLOAT_EQ(star.Attenuation, 0.899999976f);
    EXPECT_EQ(color.FilterColor, (FxColor{0, 0, 0, 1}));
    EXPECT_EQ(dof.targetId, 0u);
    EXPECT_EQ(dof.Target(), nullptr);
}

TEST(FxRecords, ColourKeysTakeTheirSuffixesAndCaseWhileFloatKeysIgnoreCase) {
    // "Color" must match in case and may end there or go on with "_", "." or "[", while any other
    // following letter refuses it. "intensity" still reaches the float field Intensity.
    const struct {
        const char* name;
        bool matched;
    } cases[] = {{"Color", true},   {"Color_Main", true}, {"Color.r", true},  {"Color[0]", true},
                 {"ColorX", false}, {"color", false},     {"COLOR_1", false}, {"intensity", true}};
    for (const auto& c : cases) {
        CFxColorizeParams p;
        CFxParamValue v;
        v.name = c.name;
        v.vector = {0.25f, 0.5f, 0.75f, 1.0f};
        v.value = 0.4f;
        EXPECT_EQ(p.SetParamByName(v), c.matched) << c.name;
    }
    CFxColorizeParams p;
    CFxParamValue v;
    v.name = "Color_2";
    v.vector = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(p.SetParamByName(v));
    EXPECT_EQ(p.Color, (FxColor{0.25f, 0.5f, 0.75f, 1.0f})) << "the whole vector";
    CFxParamValue none;
    EXPECT_FALSE(p.SetParamByName(none)) << "no name";
    CFxFogParams fog;
    EXPECT_FALSE(fog.SetParamByName(none));
}

TEST(FxRecords, DepthOfFieldModelsPushTheLimitsOutOfReach) {
    // Model 1 moves only the near limit, to -200, model 2 only the far one, to 1000, and model 3
    // both. Models 0 and 4 leave the 1 and 50 of a fresh record, and the focus is the same for all
    // five.
    const struct {
        int32_t model;
        float near, far;
    } cases[] = {
        {0, 1.0f, 50.0f}, {1, -200.0f, 50.0f}, {2, 1.0f, 1000.0f}, {3, -200.0f, 1000.0f}, {4, 1.0f, 50.0f}};
    for (const auto& c : cases) {
        CFxDOFParams p;
        p.Model = c.model;
        float focus = 0, near = 0, far = 0;
        ComputeDofFocus(p, focus, near, far);
        EXPECT_FLOAT_EQ(focus, 2.0f) << c.model;
        EXPECT_FLOAT_EQ(near, c.near) << c.model;
        EXPECT_FLOAT_EQ(far, c.far) << c.model;
    }
}

TEST(FxRecords, DebugTextsPrintColoursAsBytes) {
    CFxColorizeParams p;
    p.Color = {1.0f, 0.5f, 0.2f, 1.0f};
    p.Intensity = 0.9f;
    // Channels are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and prints as 127, and 0.2
    // gives 51.
    EXPECT_EQ(p.DebugText(), "COLORIZE\n Color(255,127,51) \n Intensity 0.900000");
    CFxLinearBlurParams linear;
    EXPECT_EQ(linear.DebugText(), "-- Effect Parameters to be displayed here --");
}

TEST(FxBlend, CurvesCopyTheirSourceAndBloomColourBlendsItsColour) {
    CFxCurvesParams from, out;
    from.curveIds[2] = 42;
    from.flags = 1;
    out.flags = 0;
    // Curve ids cannot be mixed, so with no second record the first one's ids are taken whole
    // despite the weight of 0.5.
    out.Blend(&from, nullptr, 0.5f, false);
    EXPECT_EQ(out.curveIds[2], 42u);
    EXPECT_EQ(out.flags, 0u) << "curves copy no flags";
    CFxBloomColorParams a, b, c;
    a.FilterColor = {1, 1, 1, 1}, b.FilterColor = {0, 0, 0, 0};
    c.Blend(&a, &b, 0.5f, false);
    // Colours are blended in byte steps: half of 255 is cut to 127, then scaled back by about
    // 1/255, which gives 0.498 and not 0.5.
    EXPECT_FLOAT_EQ(c.FilterColor.g, 127 * 0.003921569f);
}

TEST(FxBlend, FadeContinuousAndColourFields) {
    CFxBloomParams to, out;
    to.AlphaFix = 0.8f, to.Spread = 2.0f;
    // With no first record the effect fades in: AlphaFix is scaled by the weight, 0.8 * 0.25 =
    // 0.2, while Spread takes the second record's 2.0 at once.
    out.Blend(nullptr, &to, 0.25f, false);
    EXPECT_FLOAT_EQ(out.AlphaFix, 0.2f);
    EXPECT_FLOAT_EQ(out.Spread, 2.0f);
    CFxBloomParams from;
    from.AlphaFix = 0.4f, from.Spread = 3.0f;
    out.Blend(&from, &to, 0.0f, false);
    EXPECT_FLOAT_EQ(out.AlphaFix, 0.4f);
    EXPECT_FLOAT_EQ(out.Spread, 3.0f);
    // A weight of -1 means that no transition runs, and the result is the second record's value,
    // 0.8, not an extrapolation.
    out.Blend(&from, &to, -1.0f, false);
    EXPECT_FLOAT_EQ(out.AlphaFix, 0.8f) << "no transition: the source";
    CFxColorizeParams a, b, c;
    a.Color = {1, 1, 1, 1}, b.Color = {0, 0, 0, 0};
    c.Blend(&a, &b, 0.5f, false);
    EXPECT_FLOAT_EQ(c.Color.r, 127 * 0.003921569f);
}

TEST_F(VideoSetupTest, FieldEditsByPath) {
    CVideoSetup& setup = Load({Element(1, Flags(1)), Element(2, Flags(1)), Element(6, Flags(1))});
    // The index is the position in the element list, not the effect type: element 2 is the bloom,
    // which Entry then finds under type 6. Brackets and underscores are two spellings of the same
    // index.
    for (const char* path : {"FxEntries[2].EffectType.then.Spread", "FxEntries_2_.EffectType.then.Spread"}) {
        setup.ClearEditState();
        CFxParamValue value;
        value.name = path;
        value.value = 0.5f;
        EXPECT_TRUE(setup.SetFieldByPath(value)) << path;
        EXPECT_EQ(value.name, path) << "the cursor is put back";
        EXPECT_EQ(setup.edited, 1);
        EXPECT_FLOAT_EQ(static_cast<CFxBloomParams*>(setup.Entry(6)->live)->Spread, 0.5f);
    }
    // In turn: an index past the three elements, a name cut short, a name with an extra letter,
    // that same name without its dot, and an index without its dot. These fail before the setup is
    // marked edited.
    for (const char* path : {"FxEntries[60000].EffectType.then.Spread", "FxEntries[2].EffectTyp.then.Spread",
                             "FxEntries[2].EffectTypeX.then.Spread", "FxEntries[2].EffectTypeXthen.Spread",
                             "FxEntries[2]EffectType.then.Spread"}) {
        setup.ClearEditState();
        CFxParamValue value;
        value.name = path;
        EXPECT_FALSE(setup.SetFieldByPath(value)) << path;
        EXPECT_EQ(setup.edited, 0) << path;
    }
    // A path that ends at "then" reaches the entry, whose empty field name matches no key: refused, but the
    // setup is marked edited all the same.
    CFxParamValue bare;
    bare.name = "FxEntries[2].EffectType.then";
    EXPECT_FALSE(setup.SetFieldByPath(bare));
    EXPECT_EQ(setup.edited, 1);
    setup.ClearEditState();
    CFxParamValue edit;
    edit.name = "FxEntries[2].EffectType.then.Spread";
    edit.value = 0.5f;
    ASSERT_TRUE(setup.SetFieldByPath(edit));
    setup.editLock = 1;
    CFxParamValue locked;
    locked.name = "FxEntries[2].EffectType.then.Spread";
    // The same path worked just before, so only the lock can be the reason for the refusal.
    EXPECT_FALSE(setup.SetFieldByPath(locked));
    // Revert leaves an edited setup alone; only after ClearEditState does it restore the stored
    // Spread, which is the default 1.0 because the element has no such key.
    setup.Revert();
    EXPECT_FLOAT_EQ(static_cast<CFxBloomParams*>(setup.Entry(6)->live)->Spread, 0.5f) << "edited: kept";
    setup.ClearEditState();
    setup.Revert();
    EXPECT_FLOAT_EQ(static_cast<CFxBloomParams*>(setup.Entry(6)->live)->Spread, 1.0f);
}

TEST_F(VideoSetupTest, RecordsReadTheirKeysAndDefaults) {
    CVideoSetup& setup =
        Load({Element(6, Flags(1) + "," + Float("Spread", 2)), Element(-1, Flags(1)), EmptyIf(Flags(1)),
              Element(6, Flags(1) + "," + Float("Spread", 3)), Element(2, Int("flags", 1))});
    EXPECT_STREQ(setup.name, "Setup0");
    // The index counts all elements of the list, including the two that made no entry, so the
    // second bloom is at 3.
    EXPECT_EQ(setup.entryIndices[6], 3) << "the second bloom wins";
    EXPECT_FLOAT_EQ(static_cast<CFxBloomParams*>(setup.Entry(6)->live)->Spread, 3.0f);
    int entries = 0;
    for (int k = 0; k < kVideoEffectTypes; ++k)
        entries += setup.Entry(k) ? 1 : 0;
    EXPECT_EQ(entries, 2) << "no \"if\", or an empty one: no entry";
    setup.Release();
    for (int k = 0; k < kVideoEffectTypes; ++k)
        EXPECT_EQ(setup.entryIndices[k], -1) << k;
    EXPECT_NE(setup.Entry(6), nullptr) << "the entries stay until the bank unloads them";
    const auto& tone = static_cast<const CFxToneMappingParams&>(*setup.Entry(2)->live);
    EXPECT_EQ(tone.flags, 0u) << "a scalar \"flags\" is no array";
    // Searching backwards from position 0 can only match at the start, so this checks the
    // beginning of the text and allows more after it.
    EXPECT_EQ(
        tone.DebugText().rfind("TONE MAPPING\n MidGrey 0.500000 \n MaxScale 2.000000 \n MinScale 0.100000 \n "
                               "AdaptationSpeed 20.000000 \n Operator 5",
                               0),
        0u);
}

// A pass count drives a loop of every frame: up to 64 the entry is kept, beyond it the entry is left out and
// the setup's other entries stay.
TEST_F(VideoSetupTest, ACountBeyondSixtyFourLeavesItsEntryOut) {
    // Three different count fields are tried: 64 is the last value accepted, 65 the first refused,
    // and the huge one shows that the limit also covers KernelSize.
    CVideoSetup& setup = Load({Element(5, Flags(1) + "," + Int("NbPass", 64)),
                               Element(9, Flags(1) + "," + Int("BranchCount", 65)),
                               Element(4, Flags(1) + "," + Int("KernelSize", 2000000000))});
    ASSERT_NE(setup.Entry(5), nullptr);
    EXPECT_EQ(static_cast<const CFxRadialBlurParams*>(setup.Entry(5)->live)->NbPass, 64);
    EXPECT_EQ(setup.Entry(9), nullptr);
    EXPECT_EQ(setup.Entry(4), nullptr);
}

}  // namespace
}  // namespace zorva::test
