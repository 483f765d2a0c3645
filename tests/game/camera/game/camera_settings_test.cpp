/*
 * Reads camera settings, applies them to the hero and the game camera, and checks that they are
 * taken back. The order is Read, PostLoad, Apply, Restore: PostLoad converts angles and looks up
 * the scenaric camera, so Apply depends on it whenever the data holds either. A hero that exposes
 * its flag word and records the view contexts it receives makes the effects visible from outside.
 */
#include "game/camera/game/camera_settings.h"

#include <gtest/gtest.h>

#include "game/camera/game/game_camera.h"
#include "game/camera/subjective_view_params.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

// StateFlags hands out the address of state, so Apply changes the word in place. Contexts are
// stored in call order, and a null entry is a call that was made with null, not a missing call.
class SettingsHero : public TestHero {
  public:
    uint32_t* StateFlags() override { return &state; }
    bool SetSubjectiveViewContext(const CSubjectiveViewParams* params) override {
        contexts.push_back(params);
        return true;
    }
    uint32_t state = 0;
    std::vector<const CSubjectiveViewParams*> contexts;
};

class CameraSettingsTest : public CameraTest {
  protected:
    CameraSettingsTest() { SetCameraHero(&hero); }
    SettingsHero hero;
};

TEST_F(CameraSettingsTest, SettingsWithoutKeysApplyAndRestoreNothing) {
    CCameraSettings settings;
    settings.Read(nullptr, oxXMBNode());
    settings.PostLoad(nullptr);
    // 0x09 is a value that the flag adjustment would turn into 0x21, so finding it unchanged shows
    // that the adjustment did not run.
    hero.state = 0x09;
    settings.Apply();
    settings.Restore();
    EXPECT_EQ(hero.state, 0x09u);
    EXPECT_TRUE(hero.contexts.empty());
    EXPECT_EQ(settings.gameConfig, nullptr);
    EXPECT_EQ(settings.subjectiveView, nullptr);
    EXPECT_EQ(settings.scenaricCamera, nullptr);
}

// Flags 0x01: the hero's state flags lose 0x08 and, with 0x01 or 0x8000, gain 0x20.
TEST_F(CameraSettingsTest, TheFlagAdjustsTheHerosStateFlags) {
    // For 0x09, dropping 0x08 leaves 0x01, which brings in 0x20 and gives 0x21. 0x08 alone drops
    // to 0, and 0x02 has none of the bits involved, so it stays.
    const struct {
        uint32_t before, after;
    } cases[] = {{0x08, 0x00}, {0x09, 0x21}, {0x8008, 0x8020}, {0x02, 0x02}};
    CCameraSettings settings;
    settings.flags = CCameraSettings::kAdjustHeroFlags;
    for (const auto& c : cases) {
        hero.state = c.before;
        settings.Apply();
        EXPECT_EQ(hero.state, c.after) << std::hex << c.before;
    }
}

// "Flags" is a flag word, authored as a one-element array; a "ScenaricCamera" id that names no entity
// leaves no camera to activate.
TEST_F(CameraSettingsTest, TheFlagWordIsElementZeroOfItsArrayAndAnUnknownCameraIsNone) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "Flags", "type": "UINT32", "array": true, "values": [1]},
        {"name": "ScenaricCamera", "type": "UINT64", "value": "0x454E5400000000FF"})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    CCameraSettings settings;
    settings.Read(nullptr, node);
    EXPECT_EQ(settings.flags, CCameraSettings::kAdjustHeroFlags);
    // The id is kept as read; only the pointer is null after PostLoad finds no such entity.
    EXPECT_EQ(settings.scenaricCameraId, 0x454E5400000000FFull);
    settings.PostLoad(nullptr);
    EXPECT_EQ(settings.scenaricCamera, nullptr);
    hero.state = 0x09;
    settings.Apply();
    EXPECT_EQ(hero.state, 0x21u);
    // Restore also has to cope with a null scenaric camera.
    settings.Restore();
}

TEST_F(CameraSettingsTest, AConfigurationAndViewParametersAreAppliedAndGiveWayAgain) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "Flags", "type": "SINT32", "value": 0},
        {"name": "CameraGameConfig", "type": "C", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "R", "children": [{"name": "DistToTarget", "type": "FLOAT", "value": 4},
                                                         {"name": "AngleUpDown", "type": "FLOAT", "value": 20}]}]},
        {"name": "SubjectiveView", "type": "S", "children": [{"name": "Fov", "type": "FLOAT", "value": 50}]},
        {"name": "Empty", "type": "C", "children": []})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    // A choice without children yields null and not a record of defaults.
    EXPECT_EQ(ReadCameraGameConfigChoice(nullptr, node.GetChildByName("Empty")), nullptr);
    CCameraSettings settings;
    settings.Read(nullptr, node);
    ASSERT_NE(settings.gameConfig, nullptr);
    ASSERT_NE(settings.gameConfig->Reduced(), nullptr);
    ASSERT_NE(settings.subjectiveView, nullptr);
    settings.PostLoad(nullptr);
    // 20 degrees is about 0.349 radians, reached only after PostLoad.
    EXPECT_NEAR(settings.gameConfig->Reduced()->words[CCamFollowConfig::kAngleUpDown], 20.0f * 0.0174533f,
                1e-6f);

    // A game camera running its follow behaviour takes the reduced record, expanded.
    CGameCamera camera;
    // Loading makes this the current game camera, which is how Apply reaches it without being
    // given one; ClearRuntime at the end undoes that.
    camera.Load(nullptr, oxXMBNode());
    camera.classDesc = &CGameCamera::s_ClassDesc;
    camera.disableOutOfWorld = 1;
    CCameraGameConfig follow;
    follow.classDesc = &CCameraGameConfig::s_ClassDesc;
    follow.owner = &camera;
    camera.runningBehavior = &follow;
    settings.Apply();
    // The single authored distance of 4 is spread over the full configuration. The check reads the
    // blend's goal, as the blend itself has not been stepped.
    EXPECT_EQ(follow.blendTo[CCamFollowVelocityConfig::kFrontDistance + CCamFollowVelocityConfig::kHigh],
              4.0f);
    ASSERT_EQ(hero.contexts.size(), 1u);
    EXPECT_EQ(hero.contexts[0], settings.subjectiveView);
    settings.Restore();
    EXPECT_EQ(follow.blendTo[CCamFollowVelocityConfig::kFrontDistance + CCamFollowVelocityConfig::kHigh],
              5.0f)
        << "back to the selected configuration";
    ASSERT_EQ(hero.contexts.size(), 2u);
    EXPECT_EQ(hero.contexts[1], nullptr) << "the aim layer's own parameters";
    // follow is a local declared after camera and so destroyed before it; the pointer is cleared
    // first so the camera is not left with a dead behaviour.
    camera.runningBehavior = nullptr;
    camera.ClearRuntime();
    settings.Release();
}

}  // namespace
}  // namespace zorva::test
