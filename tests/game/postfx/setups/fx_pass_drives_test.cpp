// Fog, depth of field, radial and global blur, star, linear blur and inverse driven by the game's manager
// into the instance table's real passes on the recording device, with the depth of field's focus and the
// radial blur's centre taken from a target through the current camera.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/postfx/catalogue.h"
#include "game/camera/camera_manager.h"
#include "game/objects/engine_id_slots.h"
#include "game/objects/entities/entity.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_blur_kinds.h"
#include "game/postfx/scenefx/scene_fx_depth_kinds.h"
#include "game/postfx/setups/video_setups.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

// Sets the fields of live effect records, runs the manager's drive and reads back the pass nodes
// for each depth and blur effect. Some tests also call Blend or an entry's Drive directly, to
// check a fade or a single record. Besides the manager and the pass table, the tests share the
// current camera matrix and the engine-id rows, which stand between a record's target and the
// entity it means; the fixture's destructor resets them. Unlike a real frame, no reset follows a
// drive, so a live value stays until the test changes it.
oxGfxScene* const kDriveScene = reinterpret_cast<oxGfxScene*>(0x5CE2);

// Reports the post as done without touching its arguments, since the scene is just a number and
// not an object.
bool SwallowPost(oxGfxScene*, oxGfxPostFxShader*) {
    return true;
}

// Null for a missing node. The two readers below turn null into a value that cannot match, so a
// missing parameter fails a check and does not crash.
oxGfxPostFxValue* Driven(oxGfxPostFxShader* node, const char* name) {
    return node ? oxGfxPostFxParamValue(node->FindParam(name), 1) : nullptr;
}
float DrivenFloat(oxGfxPostFxShader* node, const char* name, uint32_t element = 0) {
    oxGfxPostFxValue* v = Driven(node, name);
    return v ? v->floats[element] : NAN;
}
uint32_t DrivenWord(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = Driven(node, name);
    return v ? v->words[0] : 0xDEADu;
}

class PassDriveTest : public postfxtest::PostFxTest {
  protected:
    // The hooks go in first, then the table starts, then the manager creates its entries; the
    // destructor undoes this in the opposite order, because entries hand their passes back to a
    // running table.
    PassDriveTest() {
        table.poster = &SwallowPost;
        table.surfaceFormat = [] { return 21u; };
        table.Init();
        table.Start();
        g_FxEntryScene = [] { return kDriveScene; };
        manager.frameTime = [] { return 0.1f; };
        manager.CreateTypeEntries();
        manager.Start();
        // The camera at the origin looking along +z.
        g_CurrentCameraMatrix = kMat44Identity;
    }
    ~PassDriveTest() override {
        g_pDefaultVideoSetup = nullptr;
        // The transitions and candidates refer to entries of the setups, so they are emptied
        // before those entries are destroyed.
        for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
            manager.transitions[k].previous.Reset();
            manager.transitions[k].current.Reset();
            manager.candidates[k].entry.Reset();
        }
        for (auto& setup : setups)
            setup->DestroyEntries();
        manager.DestroyTypeEntries();
        table.Stop();
        table.Term();
        // The rows are global and may hold the address of an entity that was local to a test, so
        // they are emptied for the next one.
        for (EngineIdSlot& slot : g_EngineIdSlots) {
            slot.entity = nullptr;
            slot.target.Reset();
        }
        g_CurrentCameraMatrix = kMat44Identity;
    }
    CVideoSetup& Setup(std::initializer_list<EVideoEffectType> types) {
        setups.push_back(std::make_unique<CVideoSetup>());
        CVideoSetup& setup = *setups.back();
        for (EVideoEffectType type : types) {
            const int32_t k = static_cast<int32_t>(type);
            setup.entries[k] = CFxEntryFactory(k);
            setup.entries[k]->Load(nullptr, oxXMBNode::Empty());
            setup.entries[k]->stored->flags = setup.entries[k]->live->flags = 1;
            setup.entryIndices[k] = k;
        }
        // The new setup becomes the default at once, so a test can drive it without a further
        // step.
        g_pDefaultVideoSetup = &setup;
        return setup;
    }
    template <class T>
    T& LiveOf(CVideoSetup& setup, EVideoEffectType type) {
        // The cast is unchecked: T must be the record class of the type.
        return static_cast<T&>(*setup.Entry(static_cast<int32_t>(type))->live);
    }
    template <class Kind>
    Kind* PassOf(CVideoSetup& setup, EVideoEffectType type, int which = 0) {
        // Gives null when the slot holds a pass of another class. Depth of field owns two, the
        // full one in slot 0 and the cheap one in slot 1.
        return dynamic_cast<Kind*>(table.Instance(setup.Entry(static_cast<int32_t>(type))->instances[which]));
    }
    // One drive pass with the live records as they are now.
    void Drive() { manager.DrivePass(); }

    CSceneFXManager& table = g_SceneFXManager;
    CVideoSetupManager& manager = g_VideoSetupManager;
    std::vector<std::unique_ptr<CVideoSetup>> setups;
};

TEST(CheapDofKernel, TwicePassesPlusTwoLimitedTo16AsAnUnsignedNumber) {
    // The sum wraps as an unsigned number before the limit is applied. For -1 it is 0; for -2 it
    // is 4294967294, which is cut to 16. INT32_MIN doubles to 0 and gives 2, and INT32_MAX doubles
    // to 4294967294, where adding 2 wraps to 0.
    const struct {
        int32_t passes;
        uint32_t size;
    } cases[] = {{3, 8}, {7, 16}, {10, 16}, {0, 2}, {-1, 0}, {-2, 16}, {INT32_MIN, 2}, {INT32_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CheapDofKernelSize(c.passes), c.size) << c.passes;
}

TEST_F(PassDriveTest, TheFullDepthOfFieldWithoutTargetPushesItsLimitsByModel) {
    CVideoSetup& setup = Setup({EVideoEffectType::DOF});
    auto& dof = LiveOf<CFxDOFParams>(setup, EVideoEffectType::DOF);
    // Settings 1 picks the full pass and 0 the cheap one.
    dof.Settings = 1, dof.Focale = 8.0f, dof.Near = 5.0f, dof.Far = 20.0f, dof.NbPass = 3, dof.Alpha = 0.75f;
    // Model works as two bits when there is no target: 1 moves the near limit to -200, 2 moves the
    // far limit to 1000, 3 moves both and 0 keeps the record's 5 and 20.
    const struct {
        int32_t model;
        float near, far;
    } cases[] = {{3, -200.0f, 1000.0f}, {0, 5.0f, 20.0f}, {1, -200.0f, 20.0f}, {2, 5.0f, 1000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        dof.Model = c.model;
        // The drive writes the scene blur's weights each frame, whatever they were.
        if (auto* built = PassOf<CSceneFxDof>(setup, EVideoEffectType::DOF, 0);
            built && built->DofSceneBlur) {
            // The weights are zeroed so that the ones expected below can come from this round's
            // drive alone and not from the round before. The node is tested first because it may
            // not have been built yet.
            SetNodeValue(built->DofSceneBlur, "blur_params1", 0, 0.0f);
            SetNodeValue(built->DofSceneBlur, "blur_params1", 1, 0.0f);
        }
        Drive();
        auto* full = PassOf<CSceneFxDof>(setup, EVideoEffectType::DOF, 0);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->Enabled, 1);
        EXPECT_EQ(PassOf<CSceneFxDofCheap>(setup, EVideoEffectType::DOF, 1)->Enabled, 0);
        oxGfxPostFxShader* amount = full->DofBlurAmount;
        EXPECT_EQ(DrivenFloat(amount, "dof_params_depth", 0), 8.0f);
        EXPECT_EQ(DrivenFloat(amount, "Near"), c.near);
        EXPECT_EQ(DrivenFloat(amount, "Far"), c.far);
        // The node gets reciprocals of the distances from the focus to the limits. For model 0
        // these are 1 / (8 - 5) = 0.333 and 1 / (20 - 8) = 0.083. They use the limits after the
        // model has moved them.
        EXPECT_FLOAT_EQ(DrivenFloat(amount, "dof_params_depth", 1), 1.0f / (8.0f - c.near));
        EXPECT_FLOAT_EQ(DrivenFloat(amount, "dof_params_depth", 2), 1.0f / (c.far - 8.0f));
        EXPECT_EQ(DrivenFloat(amount, "dof_params_depth", 3), 42.0f);
        EXPECT_EQ(DrivenWord(amount, "model"), static_cast<uint32_t>(c.model));
        EXPECT_EQ(DrivenWord(full->DofSceneBlur, "PassNumber"), 3u);
        EXPECT_EQ(DrivenFloat(full->DofSceneBlur, "blur_params1", 0), 1.0f);
        EXPECT_EQ(DrivenFloat(full->DofSceneBlur, "blur_params1", 1), 1.0f);
        EXPECT_EQ(DrivenFloat(full->DofFinal, "Alpha"), 0.75f);
    }
}

TEST_F(PassDriveTest, ATargetSetsTheFocusAtItsDistanceAlongTheViewAxis) {
    CVideoSetup& setup = Setup({EVideoEffectType::DOF});
    auto& dof = LiveOf<CFxDOFParams>(setup, EVideoEffectType::DOF);
    dof.Settings = 0, dof.Model = 3, dof.Focale = 8.0f, dof.Near = 4.0f, dof.Far = 6.0f, dof.NbPass = 10;
    CEntity target, placeholder;
    dof.target.Set(nullptr, &target);
    // The camera at (1, 2, 3) looking along +x: a point 10 m ahead and off to the side.
    g_CurrentCameraMatrix.r[0] = {0, 0, -1, 0};
    g_CurrentCameraMatrix.r[2] = {1, 0, 0, 0};
    g_CurrentCameraMatrix.r[3] = {1, 2, 3, 1};
    // The focus is the offset from the camera projected on the view axis: (11, 7, -4) less (1, 2,
    // 3) is (10, 5, -7), and along +x that is 10, so the sideways part does not count. Near and
    // Far are then distances from the focus: 10 - 4 = 6 and 10 + 6 = 16. A point behind the camera
    // gives focus 0, hence -4 and 6.
    const struct {
        const char* what;
        Vec4 position;
        bool throughSlot;
        float focus, near, far;
    } cases[] = {
        {"ahead", {11, 7, -4, 1}, false, 10.0f, 6.0f, 16.0f},
        {"behind", {-9, 2, 3, 1}, false, 0.0f, -4.0f, 6.0f},
        {"through its engine-id row", {11, 2, 3, 1}, true, 10.0f, 6.0f, 16.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        target.worldMatrix.r[3] = c.position;
        // In the last case the record points at the placeholder, and the row that has it as its
        // entity leads on to the real target. The other cases empty the row, so the record's
        // target is used directly.
        g_EngineIdSlots[2].entity = c.throughSlot ? &placeholder : nullptr;
        g_EngineIdSlots[2].target.Set(nullptr, c.throughSlot ? &target : nullptr);
        dof.target.Set(nullptr, c.throughSlot ? &placeholder : &target);
        Drive();
        auto* cheap = PassOf<CSceneFxDofCheap>(setup, EVideoEffectType::DOF, 1);
        ASSERT_NE(cheap, nullptr);
        EXPECT_EQ(cheap->Enabled, 1);
        EXPECT_EQ(PassOf<CSceneFxDof>(setup, EVideoEffectType::DOF, 0)->Enabled, 0);
        oxGfxPostFxShader* node = cheap->DofCheapNode;
        EXPECT_FLOAT_EQ(DrivenFloat(node, "dof_params_depth", 0), c.focus);
        EXPECT_FLOAT_EQ(DrivenFloat(node, "Near"), c.near);
        // Model is 3 in these cases, yet the limits are not pushed out: with a target they follow
        // the focus.
        EXPECT_FLOAT_EQ(DrivenFloat(node, "Far"), c.far);
        // 2 * 10 + 2 = 22, limited to 16.
        EXPECT_EQ(DrivenWord(cheap->DofCheapBlur, "KernelSize"), 16u) << "NbPass 10";
        EXPECT_EQ(DrivenWord(node, "model"), 3u);
    }
    // A placeholder whose row stands for nothing: as without a target (Model 3 pushes the limits out).
    g_EngineIdSlots[2].entity = &placeholder;
    g_EngineIdSlots[2].target.Reset();
    dof.target.Set(nullptr, &placeholder);
    Drive();
    oxGfxPostFxShader* node = PassOf<CSceneFxDofCheap>(setup, EVideoEffectType::DOF, 1)->DofCheapNode;
    EXPECT_EQ(DrivenFloat(node, "dof_params_depth", 0), 8.0f);
    EXPECT_EQ(DrivenFloat(node, "Near"), -200.0f);
    EXPECT_EQ(DrivenFloat(node, "Far"), 1000.0f);
    // The setup belongs to the fixture and outlives the two local entities, so its record has to
    // let go of them here.
    dof.target.Reset();
}

TEST_F(PassDriveTest, ADepthOfFieldWithoutAlphaTearsBothPassesDownAndAFadeOutEndsAtModelZero) {
    CVideoSetup& setup = Setup({EVideoEffectType::DOF});
    auto& dof = LiveOf<CFxDOFParams>(setup, EVideoEffectType::DOF);
    dof.Settings = 1, dof.Model = 2, dof.Near = 5.0f, dof.Far = 20.0f, dof.Alpha = 1.0f;
    Drive();
    auto* full = PassOf<CSceneFxDof>(setup, EVideoEffectType::DOF, 0);
    ASSERT_EQ(full->Enabled, 1);
    // An alpha of 0.00001 already counts as none, so the pass goes off before the alpha reaches 0.
    dof.Alpha = 0.00001f;
    Drive();
    EXPECT_EQ(full->Enabled, 0);
    EXPECT_EQ(PassOf<CSceneFxDofCheap>(setup, EVideoEffectType::DOF, 1)->Enabled, 0);
    // A fade towards no record: the limits move out of reach, the alpha falls, the model is 0.
    CFxDOFParams from, out;
    from.Focale = 8.0f, from.Near = 5.0f, from.Far = 20.0f, from.Alpha = 1.0f, from.Model = 2;
    // At t = 1 the fade has arrived at no depth of field: alpha 0 and limits so far out that
    // nothing lies beyond them in the usual range. The model becomes 0, so the drive takes those
    // limits as they are.
    out.Blend(&from, nullptr, 1.0f, false);
    EXPECT_EQ(out.Near, -200.0f);
    EXPECT_EQ(out.Far, 1000.0f);
    EXPECT_EQ(out.Alpha, 0.0f);
    EXPECT_EQ(out.Model, 0);
    // Halfway, the near limit is (5 - 200) / 2 = -97.5. The far limit does not pass through (20 +
    // 1000) / 2 = 510, because model 2 makes the first record's far limit 1000 before the blend.
    out.Blend(&from, nullptr, 0.5f, false);
    EXPECT_FLOAT_EQ(out.Near, (5.0f - 200.0f) / 2);
    EXPECT_FLOAT_EQ(out.Far, 1000.0f) << "model 2 pushes the far limit already";
    EXPECT_FLOAT_EQ(out.Alpha, 0.5f);
}

TEST_F(PassDriveTest, TheRadialBlurFadesInOverItsSpreadAndCentresOnItsTarget) {
    CVideoSetup& setup = Setup({EVideoEffectType::RadialBlur});
    auto& radial = LiveOf<CFxRadialBlurParams>(setup, EVideoEffectType::RadialBlur);
    radial.Alpha = 0.8f, radial.NbPass = 6, radial.CenterX = 0.25f, radial.CenterY = 0.75f;
    radial.InnerCutOff = 0.1f, radial.InnerFallOff = 0.3f;
    // Alpha rises from 0 at spread 0.002 to its full 0.8 at 0.01; 0.006 lies halfway and gives
    // 0.4. Below 0.002 the pass stays enabled with alpha 0. It goes off at 0.00001 and less, and
    // also for NAN.
    const struct {
        float spread;
        bool enabled;
        float alpha;
    } cases[] = {{0.006f, true, 0.4f}, {0.001f, true, 0.0f},    {0.002f, true, 0.0f}, {0.01f, true, 0.8f},
                 {0.5f, true, 0.8f},   {0.00001f, false, 0.0f}, {0.0f, false, 0.0f},  {NAN, false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spread);
        radial.Spread = c.spread;
        Drive();
        auto* pass = PassOf<CSceneFxRadialBlur>(setup, EVideoEffectType::RadialBlur);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->Enabled, c.enabled ? 1 : 0);
        // A disabled pass is not fed, so its node may still hold the values of an earlier case.
        if (!c.enabled) continue;
        oxGfxPostFxShader* node = pass->RadialBlurNode;
        EXPECT_NEAR(DrivenFloat(node, "Alpha"), c.alpha, 1e-6f);
        // The node gets a tenth of the record's spread, while the fade above works on the full
        // value.
        EXPECT_FLOAT_EQ(DrivenFloat(node, "Spread"), c.spread * 0.1f);
        EXPECT_EQ(DrivenFloat(node, "Center", 0), 0.25f);
        EXPECT_EQ(DrivenFloat(node, "Center", 1), 0.75f);
        EXPECT_EQ(DrivenWord(node, "PassNumber"), 6u);
        EXPECT_EQ(DrivenFloat(node, "FallOff", 0), 0.1f);
        EXPECT_EQ(DrivenFloat(node, "FallOff", 1), 0.3f);
    }
    // A target is projected (here without a camera, the point is its own clip position) and clamped to
    // the screen.
    CEntity target;
    radial.target.Set(nullptr, &target);
    // The loop ended on NAN, which disables the pass, so a usable spread is set again.
    radial.Spread = 0.006f;
    // Clip coordinates from -1 to 1 map to 0 to 1 with y turned over: x = 0.5 + 0.5 / 2 = 0.75 and
    // y = 0.5 + 0.5 / 2 = 0.75 for a clip y of -0.5. The second point gives 2.0 and -0.5, clamped
    // to 1 and 0.
    const struct {
        Vec4 position;
        float x, y;
    } targets[] = {{{0.5f, -0.5f, 0.5f, 1}, 0.75f, 0.75f}, {{3.0f, 2.0f, 0.5f, 1}, 1.0f, 0.0f}};
    for (const auto& t : targets) {
        target.worldMatrix.r[3] = t.position;
        Drive();
        oxGfxPostFxShader* node =
            PassOf<CSceneFxRadialBlur>(setup, EVideoEffectType::RadialBlur)->RadialBlurNode;
        EXPECT_FLOAT_EQ(DrivenFloat(node, "Center", 0), t.x);
        EXPECT_FLOAT_EQ(DrivenFloat(node, "Center", 1), t.y);
    }
    // Between two records the centre moves from the first's to the second's target.
    CFxRadialBlurParams from, out;
    from.CenterX = 0.25f, from.CenterY = 0.25f, from.Spread = 0.01f;
    // The target goes back to the first point, whose centre is (0.75, 0.75). Halfway from (0.25,
    // 0.25) that makes (0.5, 0.5); the second record's own CenterX and CenterY play no part while
    // it has a target.
    target.worldMatrix.r[3] = {0.5f, -0.5f, 0.5f, 1};
    out.Blend(&from, &radial, 0.5f, false);
    EXPECT_FLOAT_EQ(out.CenterX, 0.5f);
    EXPECT_FLOAT_EQ(out.CenterY, 0.5f);
    EXPECT_FLOAT_EQ(out.Spread, 0.008f);
    out.Blend(&from, nullptr, 0.5f, false);
    EXPECT_EQ(out.CenterX, 0.25f) << "one record: its own centre";
    // The target is a local entity and the record outlives it, so the link is cut before the test
    // returns.
    radial.target.Reset();
    radial.Alpha = 0.0f;
    Drive();
    EXPECT_EQ(PassOf<CSceneFxRadialBlur>(setup, EVideoEffectType::RadialBlur)->Enabled, 0) << "no alpha";
}

TEST_F(PassDriveTest, GlobalBlurReplacesTheFrameInTheProportionOfItsAlphaAndSpread) {
    CVideoSetup& setup = Setup({EVideoEffectType::GlobalBlur});
    auto& blur = LiveOf<CFxGlobalBlurParams>(setup, EVideoEffectType::GlobalBlur);
    blur.NbPass = 3, blur.KernelSize = 7;
    // The blurred share is the alpha times a factor that grows with the spread: nothing at 0.1,
    // half at 0.35 (0.6 * 0.5 = 0.3), all of it from 0.5 on. The frame keeps the rest, 1 - 0.3 =
    // 0.7. A flag is 0 where its share is exactly 1 and 1 otherwise, even for a share of 0.
    const struct {
        float spread, alpha;
        bool enabled;
        float source, dest;
        uint32_t sourceFlag, destFlag;
    } cases[] = {{0.35f, 0.6f, true, 0.3f, 0.7f, 1, 1}, {0.5f, 1.0f, true, 1.0f, 0.0f, 0, 1},
                 {0.1f, 0.6f, true, 0.0f, 1.0f, 1, 0},  {0.8f, 0.5f, true, 0.5f, 0.5f, 1, 1},
                 {0.0f, 0.6f, false, 0.0f, 0.0f, 0, 0}, {0.35f, 0.00001f, false, 0.0f, 0.0f, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spread << " " << c.alpha);
        blur.SampleSpread = c.spread, blur.AlphaFix = c.alpha;
        Drive();
        auto* pass = PassOf<CSceneFxGlobalBlur>(setup, EVideoEffectType::GlobalBlur);
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->Enabled, c.enabled ? 1 : 0);
        // With no spread or almost no alpha the pass is off and its nodes are not written, so
        // there is nothing to compare.
        if (!c.enabled) continue;
        oxGfxPostFxShader* output = pass->GlobalBlurOutput;
        EXPECT_NEAR(DrivenFloat(output, "params", 0), c.source, 1e-6f);
        EXPECT_NEAR(DrivenFloat(output, "params", 1), c.dest, 1e-6f);
        EXPECT_EQ(DrivenWord(output, "IsIntensitySrc") & 0xFFu, c.sourceFlag);
        EXPECT_EQ(DrivenWord(output, "IsIntensityDest") & 0xFFu, c.destFlag);
        EXPECT_EQ(DrivenWord(output, "MergeColorize") & 0xFFu, 0u);
        oxGfxPostFxShader* node = pass->GlobalBlurNode;
        EXPECT_EQ(DrivenWord(node, "PassNumber"), 3u);
        EXPECT_EQ(DrivenWord(node, "KernelSize"), 7u);
        EXPECT_EQ(DrivenFloat(node, "blur_params1", 0), 0.0f);
        EXPECT_EQ(DrivenFloat(node, "blur_params1", 1), 1.0f);
        // The spread arrives unscaled here, unlike that of the radial blur.
        EXPECT_EQ(DrivenFloat(node, "SampleSpread"), c.spread);
    }
}

TEST_F(PassDriveTest, FogTakesItsAttenuationFromTheEntrysOwnLiveRecord) {
    CVideoSetup& setup = Setup({EVideoEffectType::Fog});
    CFxEntry* entry = setup.Entry(static_cast<int32_t>(EVideoEffectType::Fog));
    auto& fog = LiveOf<CFxFogParams>(setup, EVideoEffectType::Fog);
    fog.Near = 20.0f, fog.Far = 70.0f, fog.Density = 0.0f, fog.YBottom = -1.0f, fog.YTop = 9.0f;
    fog.Color = {0.5f, 0.25f, 0.125f, 1.0f};
    Drive();
    auto* pass = PassOf<CSceneFxFog>(setup, EVideoEffectType::Fog);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->Enabled, 1) << "no density keeps the pass";
    // The fourth colour component is 0, as the density is, and not the colour's own 1.0. The
    // parameters are packed as bottom, top, near, far.
    const float colour[4] = {0.5f, 0.25f, 0.125f, 0.0f}, params[4] = {-1.0f, 9.0f, 20.0f, 70.0f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(DrivenFloat(pass->FogNode, "FogColor", i), colour[i]) << i;
        EXPECT_EQ(DrivenFloat(pass->FogNode, "FogParams", i), params[i]) << i;
    }
    // Types 0 and 1 pass through as they are; other numbers, negative ones included, become 2.
    const struct {
        int32_t type;
        uint32_t attenuation;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 2}};
    for (const auto& c : cases) {
        fog.Type = c.type;
        CFxFogParams record = fog;
        record.Type = 0;  // the blended record's type is not the one that counts
        // The entry is driven directly with a record whose type differs from the live one, which a
        // drive through the manager would not show.
        entry->Drive(record);
        EXPECT_EQ(DrivenWord(pass->FogNode, "AttenuationType"), c.attenuation) << c.type;
    }
}

TEST_F(PassDriveTest, StarLinearBlurAndInverse) {
    CVideoSetup& setup =
        Setup({EVideoEffectType::Star, EVideoEffectType::LinearBlur, EVideoEffectType::Inverse});
    auto& star = LiveOf<CFxStarParams>(setup, EVideoEffectType::Star);
    // The star is given an opacity of 0 on purpose: unlike the alpha of the inverse below, it does
    // not switch the pass off.
    star.BrightPassLow = 0.6f, star.BrightPassHigh = 0.8f, star.Attenuation = 0.5f, star.NbPass = 4;
    star.BranchCount = 6, star.SampleSpread = 0.7f, star.Angle = 0.3f, star.Opacity = 0.0f;
    auto& inverse = LiveOf<CFxInverseParams>(setup, EVideoEffectType::Inverse);
    inverse.Alpha = 0.25f;
    Drive();
    auto* starPass = PassOf<CSceneFxStar>(setup, EVideoEffectType::Star);
    ASSERT_NE(starPass, nullptr);
    EXPECT_EQ(starPass->Enabled, 1) << "no opacity keeps the pass";
    oxGfxPostFxShader* streaks = starPass->StarStreaks;
    EXPECT_EQ(DrivenFloat(streaks, "BlurFactor"), 0.5f);
    EXPECT_EQ(DrivenWord(streaks, "SampleCount"), 4u);
    EXPECT_EQ(DrivenWord(streaks, "BranchCount"), 6u);
    EXPECT_EQ(DrivenFloat(streaks, "SampleSpread"), 0.7f);
    EXPECT_EQ(DrivenFloat(streaks, "Angle"), 0.3f);
    EXPECT_EQ(DrivenFloat(streaks, "Opacity"), 0.0f);
    EXPECT_FLOAT_EQ(DrivenFloat(starPass->StarThreshold, "threshold_minmax", 0), -0.6f);
    // The second component is the reciprocal of the width of the bright range: 1 / (0.8 - 0.6) =
    // 5.
    EXPECT_FLOAT_EQ(DrivenFloat(starPass->StarThreshold, "threshold_minmax", 1), 1.0f / (0.8f - 0.6f));
    // An entry whose type has no pass keeps -1 as its number, and the drive above has to get past
    // it without a pass to write to.
    EXPECT_EQ(setup.Entry(static_cast<int32_t>(EVideoEffectType::LinearBlur))->instances[0], -1)
        << "the table makes no linear-blur pass";
    auto* inversePass = PassOf<CSceneFxInverse>(setup, EVideoEffectType::Inverse);
    ASSERT_NE(inversePass, nullptr);
    EXPECT_EQ(inversePass->Enabled, 1);
    EXPECT_EQ(DrivenFloat(inversePass->InverseNode, "g_InverseIntensity"), 0.25f);
    // The inverse has nothing to show at alpha 0, so its pass is switched off and not run with a
    // zero intensity.
    inverse.Alpha = 0.0f;
    Drive();
    EXPECT_EQ(inversePass->Enabled, 0);
}

}  // namespace
