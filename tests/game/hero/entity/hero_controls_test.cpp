// The hero's script controls: the forced grip's point on a ledge path, the forced turn it asks for, the
// walking speed patch, the context animation's start and stop, the look sensitivity and the death wait.
#include "game/hero/entity/hero_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/aim_layer.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/world/scene/anim_path.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_controls {
namespace {

class HeapBanks : public CObjectBanks {
  public:
    HeapBanks() { SetObjectBanks(this); }
    ~HeapBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// A straight ledge path along +x at height 2, from x = 0 to x = length.
struct LedgePath {
    LedgePath(float length, int32_t wrap) {
        times[1] = 1.0f;
        distances[1] = length;
        const float keys[8] = {0.0f, 2.0f, 0.0f, 1.0f, length, 2.0f, 0.0f, 1.0f};
        for (int i = 0; i < 8; ++i)
            points[i] = keys[i];
        path.wrapMode = wrap;
        path.totalDuration = 1.0f;
        path.totalLength = length;
        path.positionTimes = {2, 2, reinterpret_cast<uint8_t*>(times)};
        path.positionDistances = {2, 2, reinterpret_cast<uint8_t*>(distances)};
        path.positions = {2, 2, reinterpret_cast<uint8_t*>(points)};
    }
    ~LedgePath() { path.positionTimes = path.positionDistances = path.positions = CPathArray(); }
    float times[2] = {0.0f, 0.0f};
    float distances[2] = {0.0f, 0.0f};
    float points[8] = {};
    CAnimPath path;
};

// A behaviour of a class code; as the locomotion it owns a walking speed block.
class Locomotion : public CBehavior, public IHeroWalkSpeeds {
  public:
    Locomotion() {
        desc.code = MakeClassCode("HMOV");
        classDesc = &desc;
    }
    CHeroWalkSpeeds* WalkSpeeds() override { return &speeds; }
    CBehaviorClassDesc desc;
    CHeroWalkSpeeds speeds;
};

// A main-layer behaviour whose one state may carry the characters' dead flag.
constexpr CActorBehaviorStateRecord kMainStates[2] = {{{0, 0}, -1}, {{0, kCharacterStateDead}, -1}};
CBehaviorClassDesc g_mainClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("TMAI"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .stateCount = 2,
    .stateTable = kMainStates,
};

std::vector<float> s_deaths;
void NoteDeath(float duration) {
    s_deaths.push_back(duration);
}

class HeroControlsTest : public ObjectModelTest {
  protected:
    HeroControlsTest() {
        frameTime = 0.25f;
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &body;
        hero.stateFlags |= kEntityBodyInWorld;
        main.classDesc = &g_mainClass;
        main.state = 0;
        s_deaths.clear();
    }
    ~HeroControlsTest() override {
        hero.instanciatedBehaviors.items = nullptr;
        hero.instanciatedBehaviors.count = 0;
        hero.runningBehavior = nullptr;
        hero.body = nullptr;
        SetHeroDeathHandler(nullptr);
        g_GameConfig.Cheat.HeroInvincible = false;
    }
    void StandAt(float x, float z) {
        hero.worldMatrix = kMat44Identity;
        hero.worldMatrix.r[3] = {x, 0.0f, z, 1.0f};
        hero.forcedFacing = {0.0f, 0.0f, 0.0f, -1.0f};
        hero.forcedGripPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    void Give(CBehavior* behavior) {
        slot.object = behavior;
        hero.instanciatedBehaviors.items = &slot;
        hero.instanciatedBehaviors.count = 1;
    }

    HeapBanks banks;
    FakeController body{kPhysKindCharacter};
    VoskarEntity hero;
    CBehavior main;
    TIdSlot<CBehavior> slot;
};

// The grip point is the path's point nearest to the hero, kept 0.4 from both ends; the hero, standing on
// the +z side of a ledge along +x, is turned at once to face -z. A path shorter than 0.8 (a back-and-forth
// one counts twice) is refused.
TEST_F(HeroControlsTest, AForcedGripTakesTheNearestPointKeptFromTheEndsAndFacesTheLedge) {
    const struct {
        float length;
        int32_t wrap;
        float heroX;
        float heroZ;
        bool grips;
        float pointX;
        float facingZ;
    } cases[] = {
        {5.0f, 0, 2.0f, 1.0f, true, 2.0f, -1.0f},
        {5.0f, 0, -3.0f, 1.0f, true, 0.4f, -1.0f},
        {5.0f, 0, 9.0f, 1.0f, true, 4.6f, -1.0f},
        {5.0f, 0, 2.5f, -2.0f, true, 2.5f, 1.0f},
        {0.79f, 0, 0.3f, 1.0f, false, 0.0f, 0.0f},
        {0.8f, 0, 0.1f, 1.0f, true, 0.4f, -1.0f},
        {0.4f, CAnimPath::kPingPong, 0.2f, 1.0f, true, 0.4f, -1.0f},
        {0.39f, CAnimPath::kPingPong, 0.2f, 1.0f, false, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "length " << c.length << " wrap " << c.wrap << " hero x " << c.heroX);
        LedgePath ledge(c.length, c.wrap);
        StandAt(c.heroX, c.heroZ);
        hero.ForceGrip(&ledge.path);
        if (!c.grips) {
            EXPECT_EQ(hero.forcedFacing.w, -1.0f) << "no turn asked for";
            EXPECT_EQ(hero.forcedGripPoint.w, 0.0f);
            continue;
        }
        EXPECT_NEAR(hero.forcedGripPoint.x, c.pointX, 1e-4f);
        EXPECT_NEAR(hero.forcedGripPoint.y, 2.0f, 1e-5f);
        EXPECT_NEAR(hero.forcedGripPoint.z, 0.0f, 1e-5f);
        EXPECT_NEAR(hero.forcedFacing.z, c.facingZ, 1e-5f);
        EXPECT_NEAR(hero.forcedFacing.x, 0.0f, 1e-5f);
        EXPECT_EQ(hero.forcedFacing.w, 0.0f) << "the turn is pending";
        EXPECT_EQ(hero.forcedTurnRate, -1.0f) << "at once";
    }
}

// The grip behaviour's handler gets the point 2.2 below the ledge when the hero owns "HGRP"; without a
// controller nothing happens at all.
std::vector<Vec4> s_probes;
bool NoteProbe(VoskarEntity&, const Vec4& point, const Vec4&) {
    s_probes.push_back(point);
    return true;
}
TEST_F(HeroControlsTest, TheGripBehaviourProbesBelowTheLedgeOnlyWhenTheHeroOwnsIt) {
    s_probes.clear();
    SetForcedGripHandler(&NoteProbe);
    LedgePath ledge(5.0f, 0);
    StandAt(1.0f, 1.0f);
    hero.ForceGrip(&ledge.path);
    EXPECT_TRUE(s_probes.empty()) << "no HGRP";
    CBehavior grip;
    CBehaviorClassDesc gripClass = {.code = MakeClassCode("HGRP")};
    grip.classDesc = &gripClass;
    Give(&grip);
    StandAt(1.0f, 1.0f);
    hero.ForceGrip(&ledge.path);
    ASSERT_EQ(s_probes.size(), 1u);
    EXPECT_NEAR(s_probes[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(s_probes[0].y, 2.0f - 2.2f, 1e-5f);
    hero.body = nullptr;
    StandAt(1.0f, 1.0f);
    hero.ForceGrip(&ledge.path);
    EXPECT_EQ(s_probes.size(), 1u);
    EXPECT_EQ(hero.forcedGripPoint.w, 0.0f);
    SetForcedGripHandler(nullptr);
}

// A timed turn: the rate is the angle over the duration; a pending turn is not replaced.
TEST_F(HeroControlsTest, AForcedTurnOverADurationTurnsAtTheAngleOverTheDuration) {
    StandAt(0.0f, 0.0f);
    hero.ForceOrientation({3.0f, 5.0f, 0.0f, 0.0f}, 0.5f);
    EXPECT_NEAR(hero.forcedFacing.x, 1.0f, 1e-6f) << "flattened and normalised";
    EXPECT_EQ(hero.forcedFacing.y, 0.0f);
    EXPECT_NEAR(hero.forcedTurnRate, 1.5707964f / 0.5f, 1e-5f);
    hero.ForceOrientation({-1.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_NEAR(hero.forcedFacing.x, 1.0f, 1e-6f) << "the pending turn stays";
}

TEST_F(HeroControlsTest, PatchingThenRestoringTheWalkSpeedGivesBothDefaultsBack) {
    Locomotion locomotion;
    locomotion.speeds.defaultWalkSpeed = 1.25f;
    locomotion.speeds.defaultWalkAngularSpeed = 3.5f;
    locomotion.speeds.walkSpeed = 1.25f;
    locomotion.speeds.walkAngularSpeed = 3.5f;
    hero.PatchWalkVelocity(0.4f);
    EXPECT_EQ(hero.GetWalkSpeedBlock(), nullptr) << "no locomotion: nothing to patch";
    Give(&locomotion);
    hero.PatchWalkVelocity(0.4f);
    EXPECT_EQ(locomotion.speeds.walkSpeed, 0.4f);
    EXPECT_EQ(locomotion.speeds.walkAngularSpeed, 0.4f);
    EXPECT_EQ(locomotion.speeds.defaultWalkSpeed, 1.25f);
    hero.RestoreDefaultWalkVelocity();
    EXPECT_EQ(locomotion.speeds.walkSpeed, 1.25f);
    EXPECT_EQ(locomotion.speeds.walkAngularSpeed, 3.5f);
}

// A hand query asks for the class in the slot's chain and the state both; the left lamp also needs a
// main-layer behaviour.
TEST_F(HeroControlsTest, HandQueriesNeedTheClassAndTheState) {
    CHeroLayerBehavior weapon, lamp;
    CBehaviorClassDesc weaponClass = {.code = MakeClassCode("HLWP"),
                                      .parent = &CHeroLayerBehavior::s_ClassDesc};
    CBehaviorClassDesc lampClass = {.code = MakeClassCode("HLLA"),
                                    .parent = &CHeroLayerBehavior::s_ClassDesc};
    weapon.classDesc = &weaponClass;
    lamp.classDesc = &lampClass;
    weapon.state = 15;
    lamp.state = 11;
    hero.layerBehaviors[1] = &weapon;
    hero.layerBehaviors[2] = &lamp;
    EXPECT_TRUE(hero.IsRightHandWeaponInState15());
    EXPECT_FALSE(hero.IsLeftHandLampInState11()) << "no main-layer behaviour";
    hero.runningBehavior = &main;
    EXPECT_TRUE(hero.IsLeftHandLampInState11());
    weapon.state = 14;
    lamp.state = 10;
    EXPECT_FALSE(hero.IsRightHandWeaponInState15());
    EXPECT_FALSE(hero.IsLeftHandLampInState11());
    hero.layerBehaviors[1] = &lamp;
    lamp.state = 15;
    EXPECT_FALSE(hero.IsRightHandWeaponInState15()) << "another class in state 15";
    hero.layerBehaviors[1] = hero.layerBehaviors[2] = nullptr;
}

// The removed object's hand slot is emptied, the other hand's left alone.
TEST_F(HeroControlsTest, ARemovedObjectEmptiesOnlyTheSlotThatHoldsIt) {
    ASSERT_NE(hero.heldObjects, nullptr);
    CHeroLayerBehavior right, left;
    right.classDesc = left.classDesc = &CHeroLayerBehavior::s_ClassDesc;
    CEntity both, other;
    for (const int32_t entry : {2, 1}) {
        hero.layerBehaviors[1] = &right;
        hero.layerBehaviors[2] = &left;
        hero.heldObjects->entries[entry].Set(nullptr, &both);
        hero.heldObjects->entries[0].Set(nullptr, &other);
        hero.OnObjectRemoved(&both);
        EXPECT_EQ(hero.layerBehaviors[1], nullptr) << "entry " << entry;
        EXPECT_EQ(hero.layerBehaviors[2], &left) << "entry " << entry;
        EXPECT_EQ(hero.heldObjects->Entry(entry), nullptr);
        EXPECT_EQ(hero.heldObjects->Entry(0), &other);
    }
    hero.OnObjectRemoved(&other);
    EXPECT_EQ(hero.layerBehaviors[2], nullptr);
    hero.heldObjects->Reset();
}

TEST(HeroControls, LookSensitivityRunsFromPointSevenToOnePointThree) {
    const float cases[][2] = {{-1.0f, 0.7f},  {0.0f, 0.7f}, {0.5f, 1.0f},
                              {0.25f, 0.85f}, {1.0f, 1.3f}, {2.0f, 1.3f}};
    for (const auto& c : cases)
        EXPECT_NEAR(GetAimSensitivity(c[0]), c[1], 1e-6f) << c[0];
}

// With no context animation, 0 starts one (and the frame update then ends it at once); while one runs, 0
// stops it and another duration only replaces the duration. Nothing without a main-layer behaviour.
TEST_F(HeroControlsTest, PlayContextLayerAnimZeroStartsWhenIdleAndStopsWhenRunning) {
    hero.PlayContextLayerAnim(0.0f);
    EXPECT_FALSE(hero.heroFlags & kHeroContextAnim) << "no main-layer behaviour";
    hero.runningBehavior = &main;
    hero.PlayContextLayerAnim(0.0f);
    EXPECT_TRUE(hero.heroFlags & kHeroContextAnim);
    hero.PlayContextLayerAnim(3.0f);
    EXPECT_TRUE(hero.heroFlags & kHeroContextAnim);
    EXPECT_EQ(hero.contextAnimDuration, 3.0f);
    hero.contextAnimTime = 1.0f;
    hero.PlayContextLayerAnim(0.0f);
    EXPECT_FALSE(hero.heroFlags & kHeroContextAnim);
    EXPECT_EQ(hero.contextAnimTime, 0.0f);
}

// Dead, the hero loses his input at once; the death handling runs once, the first frame past 2.0 s.
TEST_F(HeroControlsTest, TheDeathHandlingRunsOnceTwoSecondsAfterDeath) {
    SetHeroDeathHandler(&NoteDeath);
    CInputConfig* input = reinterpret_cast<CInputConfig*>(&banks);
    hero.inputConfig = input;
    hero.runningBehavior = &main;
    hero.UpdateDeath();
    EXPECT_EQ(hero.inputConfig, input) << "alive";
    main.state = 1;
    int frames = 0;
    for (; frames < 20 && s_deaths.empty(); ++frames)
        hero.UpdateDeath();
    EXPECT_EQ(hero.inputConfig, nullptr);
    EXPECT_EQ(frames, 9) << "8 frames of 0.25 s reach 2.0 s, the ninth passes it";
    for (int i = 0; i < 20; ++i)
        hero.UpdateDeath();
    EXPECT_EQ(s_deaths.size(), 1u) << "once";
    EXPECT_EQ(hero.deathHandled, 1);
    EXPECT_FALSE(hero.heroFlags & (1u << 9)) << "HeroFlags bit 9 is not this byte";
    // Invincible, nothing happens.
    VoskarEntity other;
    g_GameConfig.Cheat.HeroInvincible = true;
    other.runningBehavior = &main;
    for (int i = 0; i < 20; ++i)
        other.UpdateDeath();
    EXPECT_EQ(other.deathHandled, 0);
    other.runningBehavior = nullptr;
}

// His life system marked dead (his life at 0, or a bleeding run out), the hero is sent his death once, while
// he is not dead yet; invincible, he is not.
TEST_F(HeroControlsTest, AHeroWhoseLifeSystemIsDeadIsSentHisDeathWhileNotDeadYet) {
    CHeroLifeSystem life;
    hero.lifeSystem = &life;
    hero.runningBehavior = &main;
    struct Case {
        uint8_t lifeDead;
        int32_t state;  // the main behaviour's: 1 carries the dead flag
        bool invincible;
        bool sent;
    };
    const Case cases[] = {
        {0, 0, false, false}, {1, 0, false, true}, {1, 1, false, false}, {1, 0, true, false}};
    for (const Case& c : cases) {
        life.dead = c.lifeDead;
        main.state = c.state;
        g_GameConfig.Cheat.HeroInvincible = c.invincible;
        hero.lastDeathKind = -5;
        hero.UpdateDeath();
        EXPECT_EQ(hero.lastDeathKind == 0, c.sent)
            << "life dead " << int(c.lifeDead) << ", state " << c.state << ", invincible " << c.invincible;
    }
    g_GameConfig.Cheat.HeroInvincible = false;
    hero.lifeSystem = nullptr;
}

}  // namespace
}  // namespace zorva::test::hero_controls
