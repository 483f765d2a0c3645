// The actor's animation pass with the real player the character code makes for it: each frame the actor
// asks whether a direct layer may leave its animation for the one requested after it, and the player then
// plays that one. Clips are the content tool's; the first one's marker names the second at phase 0.6.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/anim/anm_player.h"
#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/actor_player.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/animation/clip_builder.h"

namespace zorva::test {
namespace {

AlignedBlock RequestClip(const std::string& text) {
    JsonValue form;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &form, &why)) << why;
    std::vector<uint8_t> item;
    EXPECT_TRUE(BuildClip(form, &item, &why)) << why;
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    return AlignedBlock(std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size));
}

std::string MovingClip(uint64_t id, float offset, const std::string& extra) {
    char text[512];
    std::snprintf(text, sizeof text, R"({"id": %llu, "once": 2, "loop": 2, "channels": [
      {"type": "bone", "bone": 1, "translation": {"duration": 2, "keys": [
        {"t": 0, "value": [%g, 0, 0]}, {"t": 2, "value": [%g, 0, 0]}]}}]%s})",
                  static_cast<unsigned long long>(id), offset, offset + 2, extra.c_str());
    return text;
}

// An actor that counts its layer services.
class ServicedActor : public CActorEntity {
  public:
    void ServiceLayers() override { ++services; }
    int services = 0;
};

class ActorRequestTest : public ObjectModelTest {
  protected:
    ActorRequestTest() {
        g_AnimationManager.Init(64);
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        HiddenBonePool().Init(64);
        banks.objects = {{kKindAnimation, 21, const_cast<uint8_t*>(swing.data())},
                         {kKindAnimation, 22, const_cast<uint8_t*>(rest.data())}};
        for (int i = 0; i < 2; ++i) {
            refs[i].ids[0] = i + 1;
            refs[i].ids[1] = 0;
            refs[i].animationId = 21 + static_cast<uint64_t>(i);
            refs[i].Load(nullptr);
        }
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.actorName = "Mover";
        behavior.classDesc = &CAnimGraphComponent::s_ClassDesc;
        behavior.owner = &actor;
        behavior.anims = {2, refs};
        actor.runningBehavior = &behavior;
        actor.animation = CreateActorAnimComponent(actor, kAnimPlayer);
        player = dynamic_cast<CAnimPlayer*>(actor.animation);
        actor.animation->Init(skeleton.data(), nullptr, 2, records);
        frameTime = 0.05f;
    }
    ~ActorRequestTest() override {
        actor.runningBehavior = nullptr;
        if (actor.animation) {
            actor.animation->Term();
            actor.animation->~oxAnimComponent();
        }
        actor.animation = nullptr;
        HiddenBonePool().Term();
        g_AnimationManager.Term();
    }
    void Frame() {
        g_AnimationManager.SwapBuffers();
        actor.UpdateAnimation();
    }
    // The phase the actor's pass logged when layer 0 left animation 1 for 2, or -1.
    float LoggedPhase() const {
        for (const std::string& text : sink.texts) {
            float phase;
            if (std::sscanf(text.c_str(), "Animation: Mover layer 0 leaves animation 1 at phase %f for 2",
                            &phase) == 1)
                return phase;
        }
        return -1.0f;
    }

    FakeBanks banks;
    AlignedBlock skeleton = MakeSkeleton({{-1, 1, {}}, {0, 2, {}}});
    AlignedBlock swing = RequestClip(MovingClip(21, 0, R"(, "markers": [{"next": 22, "at": 0.6}])"));
    AlignedBlock rest = RequestClip(MovingClip(22, 10, ""));
    CAnimRef refs[2];
    oxAnimLayerRecord records[2] = {};
    ServicedActor actor;
    CAnimGraphComponent behavior;
    CAnimPlayer* player = nullptr;
};

// Each animation pass of an actor with a player services its layer behaviours once.
TEST_F(ActorRequestTest, EachAnimationPassServicesTheLayerBehavioursOnce) {
    ASSERT_NE(player, nullptr);
    player->PlayLayerAnim(&refs[0], 0, nullptr);
    for (int frame = 1; frame <= 3; ++frame) {
        Frame();
        EXPECT_EQ(actor.services, frame);
    }
}

TEST_F(ActorRequestTest, TheActorsPassPlaysTheRequestedAnimationFromTheMarkersPhase) {
    ASSERT_NE(player, nullptr);
    player->PlayLayerAnim(&refs[0], 0, nullptr);
    player->SetNextRequest(0, 2);
    float switchedAt = -1.0f;
    for (int frame = 0; frame < 40 && switchedAt < 0.0f; ++frame) {
        const float before = player->GetLayerPhase(0);
        Frame();
        if (player->layers[0].current == &refs[1]) switchedAt = before;
    }
    // Left at the first frame that starts at or past the marker's phase, and said so.
    EXPECT_GE(switchedAt, 0.6f);
    EXPECT_LT(switchedAt, 0.6f + 0.05f / 2.0f + 1e-5f);
    EXPECT_FLOAT_EQ(LoggedPhase(), switchedAt);
    EXPECT_EQ(player->GetRequestedId(0), kAnimNoId);
    EXPECT_TRUE(player->StatePlaysCurrent(0)) << "the layer's state took the requested clip";
}

// The pass reports a change only when layer 0 takes its requested animation.
TEST_F(ActorRequestTest, RequestsReportAChangeOfLayerZeroOnly) {
    player->PlayLayerAnim(&refs[0], 0, nullptr);
    player->PlayLayerAnim(&refs[0], 1, nullptr);
    for (int frame = 0; frame < 26; ++frame)
        Frame();  // both layers at phase 0.65, past the marker
    EXPECT_FALSE(actor.animation->ProcessRequests(&actor)) << "nothing requested";
    player->SetNextRequest(1, 2);
    EXPECT_FALSE(actor.animation->ProcessRequests(&actor)) << "layer 1 changed";
    EXPECT_EQ(player->layers[1].current, &refs[1]);
    player->SetNextRequest(0, 2);
    player->SetNextRequest(1, 1);  // layer 1 now plays the marked-less clip, not finished: stays
    EXPECT_TRUE(actor.animation->ProcessRequests(&actor));
    EXPECT_EQ(player->layers[0].current, &refs[1]);
    EXPECT_EQ(player->layers[1].current, &refs[1]);
}

// The player's playback speed scales how far its layers advance each frame: 0.5 half as far as 1, 0 not
// at all; a negative or non-finite speed is refused, and a reset plays at 1 again.
TEST_F(ActorRequestTest, ThePlaybackSpeedScalesTheLayersAdvance) {
    auto* driver = dynamic_cast<CActorAnimDriver*>(actor.animation);
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_FLOAT_EQ(driver->PlaybackSpeed(), 1.0f);
    const struct {
        float speed;
        float advance;  // of the phase over four frames of 0.05 s, of the 2-s clip
    } cases[] = {{1.0f, 0.1f}, {0.5f, 0.05f}, {2.0f, 0.2f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        player->PlayLayerAnim(&refs[1], 0, nullptr);
        driver->SetPlaybackSpeed(c.speed);
        EXPECT_FLOAT_EQ(driver->PlaybackSpeed(), c.speed);
        Frame();  // the first frame of a clip starts it
        const float before = player->GetLayerPhase(0);
        for (int frame = 0; frame < 4; ++frame)
            Frame();
        EXPECT_NEAR(player->GetLayerPhase(0) - before, c.advance, 1e-4f);
    }
    driver->SetPlaybackSpeed(0.5f);
    for (const float refused : {-1.0f, std::nanf(""), INFINITY}) {
        driver->SetPlaybackSpeed(refused);
        EXPECT_FLOAT_EQ(driver->PlaybackSpeed(), 0.5f) << refused;
    }
    actor.animation->Reset();
    EXPECT_FLOAT_EQ(driver->PlaybackSpeed(), 1.0f);
}

TEST_F(ActorRequestTest, ARequestNoListHoldsIsDroppedAndLogged) {
    refs[0].anmFlags = kAnmFlagOnce;  // finishes at its end: no marker names the requested id
    player->PlayLayerAnim(&refs[0], 0, nullptr);
    player->SetNextRequest(0, 7);
    for (int frame = 0; frame < 45; ++frame)
        Frame();
    EXPECT_EQ(player->layers[0].current, &refs[0]) << "the layer keeps what it plays";
    EXPECT_EQ(player->GetRequestedId(0), kAnimNoId);
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged = logged || text.find("Mover layer 0 finds no animation 7 to follow 1") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace zorva::test
