// The video setup script functions on setups of the test's own: which setup each call works on, the
// parameters it writes and reads, and the saved values a restore brings back.
#include "game/script/world/video_setup_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/camera/camera_manager.h"
#include "game/objects/entities/entity.h"
#include "game/postfx/setups/video_setups.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/world/video_setup_words.h"
#include "support/script_heap.h"

namespace video_setup_functions_test {
namespace {

using namespace video_params;

// The current (camera) setup the functions see, null for none.
struct TestView {
    // A null setup takes the camera's setup away, after which calls that name no layer work on the
    // default setup.
    void SetCurrent(CVideoSetup* setup) { g_VideoSetupManager.SetCameraSetup(setup, 0.0f); }
};

// Every entry of the setup, each word 0 and inactive.
void MakeAllEntries(CVideoSetup& setup) {
    // Gives the setup an entry of each effect type, so a test can write any effect's words and see
    // which setup received them. Whatever the factory put in the words is overwritten with 0.
    for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
        setup.entries[k] = CFxEntryFactory(k);
        CFxRecordWords words(setup.entries[k]->live, static_cast<EVideoEffectType>(k));
        for (int32_t w = 0; w < 16; ++w)
            words.SetInt(w, 0);
        // The active bit is kept in the flags, apart from the parameter words, so it needs its own
        // reset.
        setup.entries[k]->live->flags = 0;
        // Stores the zeroed words as the saved values too, so a restore without an earlier default
        // call brings back 0. The restore test relies on this for the current setup.
        setup.entries[k]->StoreParams();
    }
}

// Holds three setups that stand for the camera's, the default and a layer's. A test writes through
// a script call and then looks into each setup to see where the value went.
class VideoSetupFunctionsTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure is
        // checked here before L is used.
        if (HasFatalFailure()) return;
        RegisterVideoSetupScriptFunctions();
        for (ScriptFunctionRecord* r = FirstScriptFunction(); r; r = r->next)
            lua_register(L, r->name, r->function);
        for (CVideoSetup* setup : {&current_, &default_, &layer_})
            MakeAllEntries(*setup);
        // The global points at a member of this fixture, so TearDown sets it back to null before
        // the member dies.
        g_pDefaultVideoSetup = &default_;
        view_.SetCurrent(nullptr);
        ClearLayers();
        // The camera test overwrites the global view, and TearDown puts this copy back for the
        // tests that follow.
        savedView_ = g_CameraManager.view;
    }
    // Takes the fixture's setups out of the layers, the camera slot and the default pointer while
    // they still exist.
    void TearDown() override {
        g_CameraManager.view = savedView_;
        ClearLayers();
        view_.SetCurrent(nullptr);
        g_pDefaultVideoSetup = nullptr;
        ScriptHeapTest::TearDown();
    }
    static void ClearLayers() { g_VideoSetupManager.ResetLayers(); }
    // For chunks that must succeed. A failed ASSERT leaves Run but not the test that called it, so
    // the lines after the call still run.
    void Run(const std::string& chunk) {
        ASSERT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // The count of the call's results and its first one (a boolean as 0 or 1; NAN for none).
    int Call(const std::string& call, double* first = nullptr) {
        // With return in front, the chunk hands on whatever the call gives, and LUA_MULTRET keeps
        // the count unadjusted, so no result shows as 0.
        const std::string text = "return " + call;
        const int base = lua_gettop(L);
        EXPECT_EQ(oxLua::LoadBuffer(L, text.c_str(), text.size(), "t"), 0) << call;
        EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
        const int count = lua_gettop(L) - base;
        // Booleans are read apart because lua_tonumber gives 0 for true as well as for false.
        if (first)
            *first = count == 0                   ? NAN
                     : lua_isboolean(L, base + 1) ? lua_toboolean(L, base + 1)
                                                  : lua_tonumber(L, base + 1);
        // Drops the results and brings the stack back to where the call found it, so calls can
        // follow one another without piling up values.
        lua_settop(L, base);
        return count;
    }
    // For calls that must give exactly one result; with none, the test fails and NAN comes back,
    // which equals no expected number.
    double Value(const std::string& call) {
        double value = NAN;
        EXPECT_EQ(Call(call, &value), 1) << call;
        return value;
    }
    // A view on the live record and not a copy: writes reach the setup, and a view taken earlier
    // shows what a later script call wrote. The entry must exist, so don't use it for an effect
    // whose entry was reset.
    static CFxRecordWords Block(CVideoSetup& setup, EVideoEffectType effect) {
        return CFxRecordWords(setup.Entry(static_cast<int32_t>(effect))->live, effect);
    }
    // Puts the setup into the manager directly, past the script functions and their range checks,
    // which lets a test fill layer 17 as well.
    static void SetLayer(int32_t layer, CVideoSetup* setup) {
        g_VideoSetupManager.layers[layer].setup.Set(nullptr, setup);
    }

    TestView view_;
    CVideoSetup current_, default_, layer_;
    Mat44 savedView_;
};

TEST_F(VideoSetupFunctionsTest, AGetterReadsTheLayerItNamesOrTheCurrentOrDefaultSetup) {
    // A different value in each setup, 16, 2 and 1, so the number a getter returns names the setup
    // it read.
    Block(layer_, EVideoEffectType::DOF).SetFloat(kDofFocale, 16.0f);
    Block(default_, EVideoEffectType::DOF).SetFloat(kDofFocale, 2.0f);
    Block(current_, EVideoEffectType::DOF).SetFloat(kDofFocale, 1.0f);
    SetLayer(16, &layer_);
    struct Case {
        const char* call;
        bool withCurrent;
        double expected;  // NAN: no value
    };
    // A layer number is cut to an integer and capped, so 16.7 and 20 both mean 16. -1 or no
    // argument means the current setup, else the default. -2 and the empty layer 3 give no value
    // and do not fall back to the default.
    const Case cases[] = {
        {"gGameVideoSetupGetDOFParamFocale(20)", false, 16.0},  // capped at 16
        {"gGameVideoSetupGetDOFParamFocale(16.7)", false, 16.0},
        {"gGameVideoSetupGetDOFParamFocale(-2)", false, NAN},
        {"gGameVideoSetupGetDOFParamFocale(3)", false, NAN},  // an empty layer
        {"gGameVideoSetupGetDOFParamFocale(-1)", false, 2.0},
        {"gGameVideoSetupGetDOFParamFocale()", false, 2.0},
        {"gGameVideoSetupGetDOFParamFocale(-1)", true, 1.0},
        {"gGameVideoSetupGetDOFParamFocale()", true, 1.0},
    };
    for (const Case& c : cases) {
        view_.SetCurrent(c.withCurrent ? &current_ : nullptr);
        double value = NAN;
        const int count = Call(c.call, &value);
        // NAN compares unequal even to itself, so the rows without a value need this test instead
        // of a comparison.
        if (std::isnan(c.expected)) {
            EXPECT_EQ(count, 0) << c.call << ": select('#', ...) is 0";
        } else {
            ASSERT_EQ(count, 1) << c.call;
            EXPECT_EQ(value, c.expected) << c.call << (c.withCurrent ? " with a current setup" : "");
        }
    }
    // A current setup without the effect gives way to the default setup; a default without it, to nothing.
    view_.SetCurrent(&current_);
    // The current setup is still set but has lost its entry, so the answer changes from 1 to the
    // default's 2.
    current_.entries[static_cast<int>(EVideoEffectType::DOF)].reset();
    EXPECT_EQ(Value("gGameVideoSetupGetDOFParamFocale()"), 2.0);
    default_.entries[static_cast<int>(EVideoEffectType::DOF)].reset();
    EXPECT_EQ(Call("gGameVideoSetupGetDOFParamFocale()"), 0) << "a default without the entry";
}

TEST_F(VideoSetupFunctionsTest, IntegerParametersAreReadAsUnsigned) {
    // The model -1 is stored as 4294967295. A float has 24 significant bits and cannot hold that
    // number, so the getter's answer is the nearest float, 4294967296. The pass count 3.9 is cut
    // to 3.
    Run("gGameVideoSetupSetDOFParams(-1, 0, 0, 0, 0, 3.9)");
    EXPECT_EQ(Value("gGameVideoSetupGetDOFParamModel()"), 4294967296.0) << "0xFFFFFFFF as a float";
    EXPECT_EQ(Value("gGameVideoSetupGetDOFParamNbPasses()"), 3.0);
}

TEST_F(VideoSetupFunctionsTest, SettersTargetTheLayerAfterTheirParameters) {
    SetLayer(16, &layer_);
    // Fog: above 16 does nothing at all.
    Run("gGameVideoSetupSetFOGParams(1, 2, 3, 4, 0.1, 0.2, 0.3, 5, 6, 17)");
    // Checks the default too: a fog call with a layer out of range must not fall back to it.
    for (CVideoSetup* setup : {&layer_, &default_})
        EXPECT_EQ(Block(*setup, EVideoEffectType::Fog).Int(kFogType), 0u);
    Run("gGameVideoSetupSetFOGParams(1, 2, 3, 4, 0.1, 0.2, 0.3, 5, 6, 16)");
    EXPECT_EQ(Block(layer_, EVideoEffectType::Fog).Int(kFogType), 1u);
    EXPECT_FLOAT_EQ(Block(layer_, EVideoEffectType::Fog).Float(kFogTop), 6.0f);
    // The depth of field's layer 17 is layer 16.
    Run("gGameVideoSetupSetDOFParams(1, 2, 3, 4, 0.5, 6, 17)");
    // The seventh argument, 17, was capped to 16 here, while the fog setter refused the same
    // number. The two setters treat the range differently.
    CFxRecordWords dof = Block(layer_, EVideoEffectType::DOF);
    EXPECT_EQ(dof.Int(kDofModel), 1u);
    EXPECT_FLOAT_EQ(dof.Float(kDofFocale), 2.0f);
    EXPECT_FLOAT_EQ(dof.Float(kDofNear), 3.0f);
    EXPECT_FLOAT_EQ(dof.Float(kDofFar), 4.0f);
    EXPECT_FLOAT_EQ(dof.Float(kDofAlpha), 0.5f);
    EXPECT_EQ(dof.Int(kDofNbPass), 6u);
    EXPECT_EQ(Block(default_, EVideoEffectType::DOF).Int(kDofModel), 0u);
    // Below -1: nothing; -1: no layer, so the default setup.
    Run("gGameVideoSetupSetDOFParams(9, 9, 9, 9, 9, 9, -3)");
    // The 9s of the call with layer -3 went nowhere, so the word still has the 0 of SetUp.
    EXPECT_EQ(Block(default_, EVideoEffectType::DOF).Int(kDofModel), 0u);
    Run("gGameVideoSetupSetDOFParams(9, 9, 9, 9, 9, 9, -1)");
    EXPECT_EQ(Block(default_, EVideoEffectType::DOF).Int(kDofModel), 9u);
}

TEST_F(VideoSetupFunctionsTest, SettersLeaveAPendingSetupAlone) {
    view_.SetCurrent(&current_);
    // A setup with edited set is pending: the setters pass it by, whether it is the current one, a
    // layer's or the default.
    current_.edited = 1;
    Run("gGameVideoSetupSetINVERSEParamAlpha(0.5)");
    EXPECT_FLOAT_EQ(Block(current_, EVideoEffectType::Inverse).Float(kInverseAlpha), 0.0f);
    EXPECT_FLOAT_EQ(Block(default_, EVideoEffectType::Inverse).Float(kInverseAlpha), 0.5f)
        << "a pending current setup gives way to the default";
    // The same pending setup now stands in a layer. A call that names a layer does not move on to
    // the default when that layer's setup is pending.
    SetLayer(2, &current_);
    Run("gGameVideoSetupSetINVERSEParamAlpha(0.75, 2)");
    EXPECT_FLOAT_EQ(Block(current_, EVideoEffectType::Inverse).Float(kInverseAlpha), 0.0f)
        << "a pending layer";
    default_.edited = 1;
    Run("gGameVideoSetupSetINVERSEParamAlpha(0.25)");
    // Still 0.5, so neither the 0.75 meant for the pending layer nor the 0.25 for the pending
    // default was written.
    EXPECT_FLOAT_EQ(Block(default_, EVideoEffectType::Inverse).Float(kInverseAlpha), 0.5f);
}

TEST_F(VideoSetupFunctionsTest, WrittenValuesAreClampedOddOrCutAsEachParameterWants) {
    struct Case {
        const char* call;
        EVideoEffectType effect;
        int32_t word;
        bool integer;
        double expected;
    };
    // No row names a layer and no current setup is set, so all land in the default setup. The fog
    // type is held to 0 to 2: 5 gives 2 and -1 gives 0. The bloom kernel is made odd and capped at
    // 9: 4 gives 5, 12 gives 9 and 7 stays. Colorize intensity is held to 0 to 1. The fog colour's
    // fourth component, 0.9, does not reach the fog alpha.
    const Case cases[] = {
        {"gGameVideoSetupSetDefaultFOGParams(5, 1, 2, 3, 0.1, 0.2, 0.3, 4, 5)", EVideoEffectType::Fog,
         kFogType, true, 2},
        {"gGameVideoSetupSetDefaultFOGParams(-1, 1, 2, 3, 0.1, 0.2, 0.3, 4, 5)", EVideoEffectType::Fog,
         kFogType, true, 0},
        {"gGameVideoSetupSetDefaultFOGParams(1, 1, 2, 3, CColorProxy(0.1, 0.2, 0.3, 0.9), 4, 5)",
         EVideoEffectType::Fog, kFogAlpha, false, 0},
        {"gGameVideoSetupSetBLOOMParams(0, 0, 0, 0, 1, 4)", EVideoEffectType::Bloom, kBloomKernelSize, true,
         5},
        {"gGameVideoSetupSetBLOOMParams(0, 0, 0, 0, 1, 12)", EVideoEffectType::Bloom, kBloomKernelSize, true,
         9},
        {"gGameVideoSetupSetBLOOMParams(0, 0, 0, 0, 1, 7)", EVideoEffectType::Bloom, kBloomKernelSize, true,
         7},
        {"gGameVideoSetupSetCOLORIZEParamIntensity(1.5)", EVideoEffectType::Colorize, kColorizeIntensity,
         false, 1},
        {"gGameVideoSetupSetCOLORIZEParamIntensity(-0.2)", EVideoEffectType::Colorize, kColorizeIntensity,
         false, 0},
        {"gGameVideoSetupSetCOLORIZEParamIntensity(0.25)", EVideoEffectType::Colorize, kColorizeIntensity,
         false, 0.25},
        {"gGameVideoSetupSetCOLORIZEParamColor(CColorProxy(0.5, 0.25, 1, 1))", EVideoEffectType::Colorize,
         kColorizeGreen, false, 0.25},
        {"gGameVideoSetupSetGLOBALBLURParams(2.9, 3, 0.5, 0.75)", EVideoEffectType::GlobalBlur,
         kGlobalSampleSpread, false, 0.5},
        {"gGameVideoSetupSetTONEMAPPINGParams(0.2, 0.3, 0.4, 0.5, 1.9)", EVideoEffectType::ToneMapping,
         kToneMinScale, false, 0.3},
        {"gGameVideoSetupSetTONEMAPPINGParams(0.2, 0.3, 0.4, 0.5, 1.9)", EVideoEffectType::ToneMapping,
         kToneOperator, true, 1},
        {"gGameVideoSetupSetSTARParams(0.5, 4)", EVideoEffectType::Star, kStarAttenuation, false, 0.5},
        {"gGameVideoSetupSetDISTORTIONParamDetailFactor(0.5)", EVideoEffectType::Distortion,
         kDistortionDetail, false, 0.5},
    };
    // The rows run in order on one setup with no reset between them, and the argument count check
    // after the loop relies on the fog values the third row leaves.
    for (const Case& c : cases) {
        Run(c.call);
        CFxRecordWords block = Block(default_, c.effect);
        // A word holds either an integer or a float in the same bits, so it must be read back as
        // the kind it was written as.
        if (c.integer)
            EXPECT_EQ(block.Int(c.word), static_cast<uint32_t>(c.expected)) << c.call;
        else
            EXPECT_FLOAT_EQ(block.Float(c.word), static_cast<float>(c.expected)) << c.call;
    }
    // The default fog takes exactly 9 or 7 arguments.
    Run("gGameVideoSetupSetDefaultFOGParams(1, 9, 9, 9, 9, 9, 9, 9)");
    // Type 1 and near 1 come from the last accepted fog call; the 9s of the refused call would
    // show in the near value.
    EXPECT_EQ(Block(default_, EVideoEffectType::Fog).Int(kFogType), 1u);
    EXPECT_FLOAT_EQ(Block(default_, EVideoEffectType::Fog).Float(kFogNear), 1.0f)
        << "8 arguments change nothing";
    // A colour argument must be a colour.
    const std::string bad = "gGameVideoSetupSetCOLORIZEParamColor(3)";
    // Loaded and called by hand because Run would fail the test on the error that is wanted here.
    ASSERT_EQ(oxLua::LoadBuffer(L, bad.c_str(), bad.size(), "t"), 0);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("CColorProxy expected"), std::string::npos);
    lua_settop(L, 0);
}

TEST_F(VideoSetupFunctionsTest, RestoreDefaultConfigBringsBackWhatTheDefaultCallsSaved) {
    // The default call writes the live words and the saved ones: low 0.1, high 0.9, spread 2,
    // fixed alpha 0.5, 3 passes.
    Run("gGameVideoSetupSetDefaultBLOOMParams(0.1, 0.9, 2, 0.5, 3)");
    // The plain setter changes the live words and leaves the saved ones, so 6 passes and the fixed
    // alpha 0.2 are lost again at the restore.
    Run("gGameVideoSetupSetBLOOMParams(0.5, 1, 0.2, 1, 6, 4)");
    EXPECT_EQ(Value("gGameVideoSetupGetBLOOMParamNbPasses()"), 6.0);
    EXPECT_FLOAT_EQ(static_cast<float>(Value("gGameVideoSetupGetBLOOMParamAlphaFix()")), 0.2f);
    Run("gGameVideoSetupRestoreDefaultConfig()");
    EXPECT_EQ(Value("gGameVideoSetupGetBLOOMParamNbPasses()"), 3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(Value("gGameVideoSetupGetBLOOMParamLowThreshold()")), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(Value("gGameVideoSetupGetBLOOMParamHighThreshold()")), 0.9f);
    EXPECT_FLOAT_EQ(static_cast<float>(Value("gGameVideoSetupGetBLOOMParamAlphaFix()")), 0.5f);
    EXPECT_FLOAT_EQ(Block(default_, EVideoEffectType::Bloom).Float(kBloomSpread), 2.0f);
    // With a current setup, the restore is the current one's; a pending setup restores nothing.
    view_.SetCurrent(&current_);
    // Written before the setup is marked pending, because a setter would skip it afterwards.
    Run("gGameVideoSetupSetBLOOMParams(0, 0, 0, 0, 7, 1)");
    current_.edited = 1;
    Run("gGameVideoSetupRestoreDefaultConfig()");
    EXPECT_EQ(Block(current_, EVideoEffectType::Bloom).Int(kBloomNbPass), 7u);
    current_.edited = 0;
    // No default call was made for the current setup, so its saved values are the zeros that
    // MakeAllEntries stored, and 7 passes become 0.
    Run("gGameVideoSetupRestoreDefaultConfig()");
    EXPECT_EQ(Block(current_, EVideoEffectType::Bloom).Int(kBloomNbPass), 0u);
}

TEST_F(VideoSetupFunctionsTest, ActiveBitsAreTheCurrentSetupsElseTheDefaults) {
    view_.SetCurrent(&current_);
    // Flags() gives access to the record itself, so assigning through this temporary view sets the
    // bit in the default setup.
    Block(default_, EVideoEffectType::DOF).Flags() = CFxParams::kActive;
    double active = 0;
    EXPECT_EQ(Call("gGameVideoSetupIsDOFActive()", &active), 1);
    EXPECT_EQ(active, 1.0) << "the current DOF is off, the default's on";
    // With the default's bit off as well the answer is false, so the true before it came from the
    // default.
    Block(default_, EVideoEffectType::DOF).Flags() = 0;
    EXPECT_EQ(Value("gGameVideoSetupIsDOFActive()"), 0.0);
    // Forcing works on the current setup, which has the entry, and ignores its pending flag.
    current_.edited = 1;
    // The setters pass over a pending setup, but forcing does not: the bit changes in the current
    // setup and the default stays off.
    Run("gGameVideoSetupForceDOFActive(true)");
    EXPECT_TRUE(Block(current_, EVideoEffectType::DOF).Active());
    EXPECT_FALSE(Block(default_, EVideoEffectType::DOF).Active());
    // A missing argument counts as false and switches the effect off.
    Run("gGameVideoSetupForceDOFActive()");
    EXPECT_FALSE(Block(current_, EVideoEffectType::DOF).Active());
    // Without the current setup's entry, the default's.
    current_.entries[static_cast<int>(EVideoEffectType::Star)].reset();
    // The number 1 is true in Lua. The current setup has no star entry now, so the force and the
    // query after it both use the default's.
    Run("gGameVideoSetupForceSTARActive(1)");
    EXPECT_TRUE(Block(default_, EVideoEffectType::Star).Active());
    EXPECT_EQ(Value("gGameVideoSetupIsSTARActive()"), 1.0);
}

TEST_F(VideoSetupFunctionsTest, AnEntityBehindTheCameraIsFocusedAtZero) {
    g_CameraManager.view = kMat44Identity;  // looking along +z from the origin
    CEntity entity;
    PushEntityProxy(L, &entity);
    lua_setglobal(L, "target");
    entity.worldMatrix.r[3] = {0, 0, -5, 1};
    // The entity lies 5 behind the camera, so the focus is held at 0 instead of -5. The two
    // distances are taken from that focus and have no floor: near is 0 - 1.5 = -1.5 and far is 0 +
    // 3 = 3.
    Run("gGameVideoSetupSetDOFParamsFromEntity(target, 2, 1.5, 3, 0.5, 4)");
    CFxRecordWords dof = Block(default_, EVideoEffectType::DOF);
    EXPECT_FLOAT_EQ(dof.Float(kDofFocale), 0.0f);
    EXPECT_FLOAT_EQ(dof.Float(kDofNear), -1.5f);
    EXPECT_FLOAT_EQ(dof.Float(kDofFar), 3.0f);
    EXPECT_EQ(dof.Int(kDofModel), 2u);
    EXPECT_EQ(dof.Int(kDofNbPass), 4u);
    // The focus is the depth along the view axis and not the distance: from (1, 1, 2) to (7, 7,
    // 10) the depth is 10 - 2 = 8, while the distance is about 11.7. Near is then 8 - 1.5 = 6.5
    // and far 8 + 3 = 11.
    g_CameraManager.view.r[3] = {1, 1, 2, 1};
    entity.worldMatrix.r[3] = {7, 7, 10, 1};
    Run("gGameVideoSetupSetDOFParamsFromEntity(target, 2, 1.5, 3, 0.5, 4)");
    EXPECT_FLOAT_EQ(dof.Float(kDofFocale), 8.0f);
    EXPECT_FLOAT_EQ(dof.Float(kDofNear), 6.5f);
    EXPECT_FLOAT_EQ(dof.Float(kDofFar), 11.0f);
    // The entity is a local and the interpreter lives on until TearDown, so the proxy is dropped
    // and collected while the entity still exists.
    lua_pushnil(L);
    lua_setglobal(L, "target");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(VideoSetupFunctionsTest, ARadialBlurAimsAtAnEntityOrNone) {
    CEntity entity;
    PushEntityProxy(L, &entity);
    lua_setglobal(L, "target");
    // The target is an entity reference and not a parameter word, so it is read from the typed
    // record. The cast holds because this entry was made for RadialBlur.
    auto* radial = static_cast<CFxRadialBlurParams*>(
        default_.Entry(static_cast<int>(EVideoEffectType::RadialBlur))->live);
    Run("gGameVideoSetupSetRADIALBLURTargetEntity(target)");
    EXPECT_EQ(radial->target.value, &entity);
    // nil is a valid argument here and clears the target.
    Run("gGameVideoSetupSetRADIALBLURTargetEntity(nil)");
    EXPECT_EQ(radial->target.value, nullptr);
    lua_pushnil(L);
    lua_setglobal(L, "target");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(VideoSetupFunctionsTest, ClearingALayerGivesItTheBlendTime) {
    SetLayer(4, &layer_);
    // A value that must be overwritten: clearing without a time sets the blend to -1 and does not
    // keep the 3.
    g_VideoSetupManager.layers[4].blend = 3.0f;
    Run("gGameVideoSetupClearScenaricLayer(4)");
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(4), nullptr);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[4].blend, -1.0f);
    // The layer number is cut to 4, and a time is taken over even though the layer is already
    // empty.
    Run("gGameVideoSetupClearScenaricLayer(4.5, 0.25)");
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[4].blend, 0.25f);
    // The manager has a layer 17, but it lies outside the range scripts may clear, so the call
    // must leave its setup in place.
    SetLayer(17, &layer_);
    Run("gGameVideoSetupClearScenaricLayer(17) gGameVideoSetupClearScenaricLayer(-1)");
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(17), &layer_) << "only the scripts' layers 0 to 16";
}

TEST_F(VideoSetupFunctionsTest, WithoutSetupsGettersGiveNothing) {
    // SetUp left no current setup, so with the default gone there is nothing to work on. A
    // parameter getter then gives no value, the active query still answers false, and a setter
    // returns without an error.
    g_pDefaultVideoSetup = nullptr;
    EXPECT_EQ(Call("gGameVideoSetupGetFOGParamFar()"), 0);
    EXPECT_EQ(Value("gGameVideoSetupIsFOGActive()"), 0.0);
    EXPECT_EQ(Call("gGameVideoSetupSetCOLORIZEParamColorRGB(1, 2, 3)"), 0);
}

}  // namespace
}  // namespace video_setup_functions_test
