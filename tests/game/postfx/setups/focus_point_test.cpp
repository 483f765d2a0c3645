// The point the depth of field and the radial blur aim at on a target: a character's neck, else its
// pelvis, else (and for anything that is not an animated character) the entity's position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/anim_component.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/postfx/setups/fx_params.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// An actor class below the base actor: "ACHR" is a character, any other code is not.
CEntityClassDesc ActorClass(const char* code) {
    CEntityClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.parent = &CActorEntity::s_ClassDesc;
    desc.kindMask = kEntityKindActor;
    return desc;
}

// An animation player that only holds the frame's pose.
class PosePlayer : public oxAnimComponent {
  public:
    PosePlayer() : oxAnimComponent(kAnimPlayer) {}
    void Init(const void*, oxGfxDisplayInstance*, uint32_t, oxAnimLayerRecord*) override {}
};

class FocusPointTest : public zorva::test::ObjectModelTest {
  protected:
    FocusPointTest() {
        // Placed at (10, 0, 5) and scaled by 2: a bone at (x, y, z) in the pose is at (10 + 2x, 2y, 5 + 2z).
        actor.worldMatrix = Mat44SetTranslation({10, 0, 5, 1});
        actor.currentScale = {2, 2, 2, 0};
    }
    ~FocusPointTest() override {
        actor.animation = nullptr;
        actor.skeletonBlock = nullptr;
    }

    CEntityClassDesc character = ActorClass("ACHR");
    CEntityClassDesc prop = ActorClass("_PRP");
    CActorEntity actor;
};

TEST_F(FocusPointTest, NeckElsePelvisElseThePosition) {
    // Each bone's pose puts it at its own height, so the answer shows which bone was taken; the pelvis is
    // never the first bone, so a lookup that falls back to bone 0 shows too.
    const auto poseOf = [](const std::string& name) -> Vec4 {
        if (name == "NECK_1") return {0, 1.5f, 0.25f, 1};
        if (name == "PELVIS") return {0, 1, 0.5f, 1};
        return {0.5f, 0.2f, 0, 1};
    };
    enum Setup { kPlayer, kNoAnimation, kNoSkeleton, kNotACharacter };
    struct Case {
        const char* what;
        std::vector<std::string> bones;
        Setup setup;
        Vec4 expected;
    };
    const Case cases[] = {
        {"neck and pelvis: the neck", {"ROOT", "PELVIS", "NECK_1"}, kPlayer, {10, 3, 5.5f, 1}},
        {"a neck that is the first bone", {"NECK_1", "PELVIS"}, kPlayer, {10, 3, 5.5f, 1}},
        {"only a pelvis: the pelvis", {"ROOT", "SPINE", "PELVIS"}, kPlayer, {10, 2, 6, 1}},
        {"neither: the position", {"ROOT", "SPINE"}, kPlayer, {10, 0, 5, 1}},
        {"no animation component", {"ROOT", "PELVIS"}, kNoAnimation, {10, 0, 5, 1}},
        {"no skeleton", {"ROOT", "PELVIS"}, kNoSkeleton, {10, 0, 5, 1}},
        {"a prop with a neck", {"ROOT", "NECK_1"}, kNotACharacter, {10, 0, 5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<zorva::test::BoneSpec> specs;
        std::vector<Mat44> pose;
        for (size_t i = 0; i < c.bones.size(); ++i) {
            oxAnmTransform rest;
            rest.rotation = kQuatIdentity;
            rest.scale = {1, 1, 1, 0};
            specs.push_back({i ? 0 : -1, static_cast<uint32_t>(HashName64(c.bones[i].c_str())), rest});
            pose.push_back(Mat44SetTranslation(poseOf(c.bones[i])));
        }
        zorva::test::AlignedBlock skeleton = zorva::test::MakeSkeleton(specs);
        PosePlayer player;
        player.pose = pose.data();
        player.boneCount = static_cast<uint32_t>(pose.size());
        actor.classDesc = c.setup == kNotACharacter ? &prop : &character;
        actor.animation = c.setup == kNoAnimation ? nullptr : &player;
        actor.skeletonBlock = c.setup == kNoSkeleton ? nullptr : skeleton.data();

        const Vec4 p = GetFocusPoint(actor);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
        EXPECT_EQ(p.w, 1.0f);
        actor.animation = nullptr;
        actor.skeletonBlock = nullptr;
    }
}

}  // namespace
