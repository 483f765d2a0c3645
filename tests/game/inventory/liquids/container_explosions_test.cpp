// The explosions of containers and springs: a chosen setup's blast goes off as an explosion of the
// exploding entity and is known by its key until it has played out; the same key is refused while it
// plays, so is one more than the room for them, an entity that cannot explode, and a setup without a
// blast; a setup that goes away ends the explosions of its blast only.
#include "game/inventory/liquids/container_explosions.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/objects/entities/entity.h"
#include "game/props/explosions/explosion.h"
#include "game/props/explosions/explosion_desc.h"

namespace zorva::test {
namespace {

// No physics world, so no blast shell; with no wave either, the explosion has played out by the first
// update.
class QuietWorld final : public CExplosionWorld {
  public:
    kit::World* PhysicsWorld() override { return nullptr; }
    void RegisterPhantom(oxPhysController&) override {}
    void UnregisterPhantom(oxPhysController&) override {}
    void CollectActors(const Vec4&, float, std::vector<CEntity*>& out) override { out.clear(); }
    bool PostStimulus(const AiStimulusRecord&) override {
        ++stimuli;
        return true;
    }
    bool PostIgnition(const Vec4&, const Vec4&, const Vec4&, float) override { return true; }
    bool CastRay(const CPhysicsRay&, Vec4&) override { return false; }
    bool CreateFx(const CFxResource&, oxFxHandle&) override { return false; }
    float FrameTime() override { return 1.0f / 30.0f; }
    int stimuli = 0;
};

class Tank final : public CEntity {
  public:
    Tank() {
        classDesc = &CEntity::s_ClassDesc;
        stateFlags |= kEntityEnabled;
        permissionsA = permissionsB = permissionsC = ~0u;
        name = "Tank";
    }
};

class ContainerExplosionsTest : public ::testing::Test {
  protected:
    ContainerExplosionsTest() {
        SetExplosionWorld(&world);
        blast.waveKind = CExplosionDesc::kWaveNone;
        blast.maxDist = 4.0f;
        blast.fireGeneration = 0;
        setup.Radius = 4.0f;
        setup.Blast = &blast;
        other.Blast = &blast;
    }
    ~ContainerExplosionsTest() override {
        explosions.StopAll();
        SetExplosionWorld(nullptr);
    }

    QuietWorld world;
    CExplosionDesc blast;
    CExplosionSetupDesc setup, other;
    Tank tanks[CContainerExplosions::kSlots + 1];
    CContainerExplosions explosions;
    const Vec4 at{1, 2, 3, 1};
};

TEST_F(ContainerExplosionsTest, ABlastGoesOffAsItsEntitysExplosionAndPlaysOutOnce) {
    ASSERT_TRUE(explosions.Explode(&tanks[0], &tanks[0], "Tank", setup, at));
    EXPECT_TRUE(explosions.IsExploding(&tanks[0]));
    EXPECT_EQ(world.stimuli, 1);  // the explosion itself posted its stimulus
    // Still playing: the same key does not go off a second time.
    EXPECT_FALSE(explosions.Explode(&tanks[0], &tanks[0], "Tank", setup, at));
    EXPECT_EQ(explosions.Playing(), 1);
    explosions.Update();
    EXPECT_FALSE(explosions.IsExploding(&tanks[0]));
    EXPECT_EQ(explosions.Playing(), 0);
    // Played out, it can go off again.
    EXPECT_TRUE(explosions.Explode(&tanks[0], &tanks[0], "Tank", setup, at));
}

TEST_F(ContainerExplosionsTest, OneMoreThanTheRoomIsRefusedAndARefusedOneLeavesNoTrace) {
    for (int i = 0; i < CContainerExplosions::kSlots; ++i)
        ASSERT_TRUE(explosions.Explode(&tanks[i], &tanks[i], "Tank", setup, at)) << i;
    Tank& last = tanks[CContainerExplosions::kSlots];
    EXPECT_FALSE(explosions.Explode(&last, &last, "Tank", setup, at));
    EXPECT_FALSE(explosions.IsExploding(&last));
    EXPECT_EQ(explosions.Playing(), CContainerExplosions::kSlots);
}

TEST_F(ContainerExplosionsTest, NoBlastNoEntityOrAnEntityThatCannotExplodeSetsNothingOff) {
    CExplosionSetupDesc bare;
    Tank disabled;
    disabled.stateFlags &= ~kEntityEnabled;
    struct Case {
        const char* what;
        CEntity* owner;
        const CExplosionSetupDesc* setup;
    } cases[] = {
        {"no blast", &tanks[0], &bare},
        {"no entity", nullptr, &setup},
        {"a disabled entity", &disabled, &setup},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(explosions.Explode(&c, c.owner, "Tank", *c.setup, at)) << c.what;
        EXPECT_FALSE(explosions.IsExploding(&c)) << c.what;
    }
    EXPECT_EQ(explosions.Playing(), 0);
    EXPECT_EQ(world.stimuli, 0);
}

TEST_F(ContainerExplosionsTest, ASetupThatGoesAwayEndsOnlyItsOwnExplosionsAndAKeyItsOwn) {
    ASSERT_TRUE(explosions.Explode(&tanks[0], &tanks[0], "Tank", setup, at));
    ASSERT_TRUE(explosions.Explode(&tanks[1], &tanks[1], "Tank", other, at));
    ASSERT_TRUE(explosions.Explode(&tanks[2], &tanks[2], "Tank", other, at));
    explosions.StopUsing(other);
    EXPECT_TRUE(explosions.IsExploding(&tanks[0]));
    EXPECT_FALSE(explosions.IsExploding(&tanks[1]));
    EXPECT_FALSE(explosions.IsExploding(&tanks[2]));
    explosions.Stop(&tanks[0]);
    EXPECT_EQ(explosions.Playing(), 0);
}

}  // namespace
}  // namespace zorva::test
