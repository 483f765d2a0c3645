// The class's constraint surfaces: none without analog records, none sampled again for a class that has its
// group, and otherwise one surface per valid pairing of an analog record with the main layer's walk
// animations (ids in table order, the first the group's default), each sampled at rest and on 8 x 64 stick
// inputs; pairings past the room are left out.
#include "game/hero/handled/handled_surfaces.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "game/characters/animation/anim_var_list.h"
#include "game/characters/animation/animation_manager.h"
#include "game/hero/handled/handling_records.h"
#include "game/hero/hands/constraint_surfaces.h"
#include "game/objects/registry/class_registry.h"

namespace handled_surfaces_test {
namespace {

int64_t IdOf(const CAnimVarList& list, const char* name) {
    const CAnimVar* var = list.Find(name);
    if (!var) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(var->current.words[1]) << 32 | var->current.words[0]);
}

// Resolves the main ids it is given, counts every evaluation, and answers a pose whose height is the
// centre weight, so the rest pose and the stick's are told apart.
class CountingSampler : public IHandPoseSampler {
  public:
    bool Resolves(const CAnimVarList& v) override { return valid.count(IdOf(v, "$Main")) != 0; }
    int32_t BlendInputs(const CAnimVarList&) override { return 5; }
    bool GripPose(const CAnimVarList& v, Mat44& out) override {
        ++poses;
        out = kMat44Identity;
        const CAnimVar* centre = v.Find("$_RightBlendAnalogCenter");
        float c = -1.0f;
        if (centre) std::memcpy(&c, &centre->current.words[0], 4);
        out.r[3] = {0.0f, c, 0.0f, 1.0f};
        return true;
    }
    std::set<int64_t> valid;
    int32_t poses = 0;
};

class HandSurfacesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        g_AnimationManager.Init(16);
        oxAnmClearVariables();
        table.Create();
        record.anim = 0x5000;
        refs[0].movement = &record;
    }
    void TearDown() override {
        table.Clear();
        EXPECT_EQ(g_AnimationManager.VarsInUse(), 0u);
        g_AnimationManager.Term();
        oxAnmClearVariables();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    void WithAnalogics(int32_t n) {
        handler.analogics.count = n;
        handler.analogics.capacity = n;
        handler.analogics.items = n ? refs : nullptr;
    }
    CHandlingConstraintSurfaces table;
    CPureDynHandlingHandler handler;
    CPureDynAnalogicMovement record;
    PureDynMovementRef refs[1];
    CAnalogBlend analog;
    CountingSampler sampler;
    const uint32_t code = MakeClassCode("HLHC");
};

TEST_F(HandSurfacesTest, WithoutAnalogRecordsNoGroupIsMadeAndNothingIsSampled) {
    WithAnalogics(0);
    sampler.valid = {1733};
    const CHandSurfaceBuild build =
        BuildConstraintSurfaces(table, code, handler, sampler, analog, {0, 0, 0, 1});
    EXPECT_EQ(build.result, EHandSurfaceBuild::kNone);
    EXPECT_EQ(table.GroupCount(), 0);
    EXPECT_EQ(sampler.poses, 0);
}

TEST_F(HandSurfacesTest, EveryValidPairingGetsASurfaceSampledAtRestAndOnEightRingsOf64) {
    WithAnalogics(1);
    sampler.valid = {1734, 1900, 1904};
    const CHandSurfaceBuild build =
        BuildConstraintSurfaces(table, code, handler, sampler, analog, {10, 0, 20, 1});
    ASSERT_EQ(build.result, EHandSurfaceBuild::kBuilt);
    EXPECT_EQ(build.surfaces, 3);
    EXPECT_EQ(sampler.poses, 3 * (1 + 8 * 64));
    const CConstraintSurfaceGroup* group = table.FindGroup(code);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->surfaceCount, 3);
    const CConstraintSurface* s = group->first;
    // The default surface keeps no key; the others take their ids in table order.
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->flags & CConstraintSurface::kDefaultSurface, 0u);
    EXPECT_EQ(s->key, CConstraintSurface::kNoKey);
    ASSERT_NE(s->next, nullptr);
    EXPECT_EQ(s->next->key, 1900u);
    ASSERT_NE(s->next->next, nullptr);
    EXPECT_EQ(s->next->next->key, 1904u);
    EXPECT_EQ(s->next->next->flags & CConstraintSurface::kDefaultSurface, 0u);
    // At rest the centre weight is 1; on ring r the stick's magnitude (r + 1) / 8 leaves 1 - that. Poses are
    // placed at the hero's position.
    EXPECT_FLOAT_EQ(s->basePosition.y, 1.0f);
    EXPECT_FLOAT_EQ(s->basePosition.x, 10.0f);
    EXPECT_FLOAT_EQ(s->basePosition.z, 20.0f);
    ASSERT_EQ(s->rowCount, 8u);
    ASSERT_EQ(s->columnCount, 64u);
    EXPECT_NEAR(s->At(0, 17).position.y, 0.875f, 1e-5f);
    EXPECT_NEAR(s->At(7, 63).position.y, 0.0f, 1e-5f);
}

TEST_F(HandSurfacesTest, AClassWithItsGroupSamplesNothingAgain) {
    WithAnalogics(1);
    sampler.valid = {1733};
    ASSERT_EQ(BuildConstraintSurfaces(table, code, handler, sampler, analog, {0, 0, 0, 1}).result,
              EHandSurfaceBuild::kBuilt);
    const int32_t poses = sampler.poses;
    EXPECT_EQ(BuildConstraintSurfaces(table, code, handler, sampler, analog, {0, 0, 0, 1}).result,
              EHandSurfaceBuild::kExisting);
    EXPECT_EQ(sampler.poses, poses);
    EXPECT_EQ(table.GroupCount(), 1);
}

TEST_F(HandSurfacesTest, PairingsPastThirteenAreLeftOutAndTheRestAreSampled) {
    // Two analog records pairing with all nine ids: 18 valid, 13 kept.
    PureDynMovementRef two[2] = {{0, &record}, {0, &record}};
    handler.analogics.count = 2;
    handler.analogics.capacity = 2;
    handler.analogics.items = two;
    sampler.valid = {1733, 1734, 1735, 1736, 1900, 1901, 1902, 1903, 1904};
    const CHandSurfaceBuild build =
        BuildConstraintSurfaces(table, code, handler, sampler, analog, {0, 0, 0, 1});
    ASSERT_EQ(build.result, EHandSurfaceBuild::kBuilt);
    EXPECT_EQ(build.surfaces, 13);
    EXPECT_EQ(build.dropped, 5);
    // Each record samples every surface again.
    EXPECT_EQ(sampler.poses, 2 * 13 * (1 + 8 * 64));
    handler.analogics.items = nullptr;
    handler.analogics.count = 0;
}

}  // namespace
}  // namespace handled_surfaces_test
