// The Ratz's death on a Ratz body in a kit world: the start state by death kind, the carried light fading
// along its curve and put out at the end, and the dead body dropped through the others in the air and
// damped to rest on the ground.
#include "game/creatures/ratz/ratz_death.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/anim_component.h"
#include "engine/physics/queries/phys_query.h"
#include "game/creatures/ratz/ratz.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/props/explosions/projectiles.h"
#include "game/world/spawners/bank_actor_pool.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/creatures/creature_world.h"
#include "tests/support/creatures/flat_ground.h"
#include "tools/content/data/xmb_tree.h"

namespace ratz_death_test {
namespace {

using creature_test::CreatureWorld;
using C = CRatzPhysController;

// The values arrive as ready comma-separated text and are inserted unchanged, so the caller is
// responsible for their form.
std::string Floats(const char* name, const std::string& values) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "array": true, "values": [)" +
           values + "]}";
}

// Stands in for the game's memory banks: it installs itself globally on construction, serves
// zeroed heap blocks, and frees them all at once when it goes. Single blocks are not given back
// earlier, so objects placed in them may be used as long as the banks live.
class HeapBanks : public CObjectBanks {
  public:
    HeapBanks() { SetObjectBanks(this); }
    ~HeapBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    // Finds nothing by id, so whatever a test needs must be handed over directly.
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        return blocks.emplace_back(std::calloc(1, bytes));
    }
    std::vector<void*> blocks;
};

using creature_test::FlatGround;

// The light the dying Ratz carries: one light, or none.
float g_Light = -1.0f;
// A second light that changes when all lights are set. It lets a test tell the fade, which is
// checked on g_Light, from the end of the death, which must put out every light.
float g_Other = -1.0f;
bool g_HasLight = true;
// Without a light it reports false and also writes 0, so the caller's intensity is defined either
// way.
bool CarriedLight(CEntity&, float& intensity) {
    intensity = g_HasLight ? g_Light : 0.0f;
    return g_HasLight;
}
void SetCarriedLight(CEntity&, float intensity, bool all) {
    if (!g_HasLight) return;
    g_Light = intensity;
    if (all) g_Other = intensity;
}

// The carcass's player: what its first layer plays and whether it has finished.
class CarcassPlayer final : public oxAnimComponent {
  public:
    CarcassPlayer() : oxAnimComponent(kAnimPlayer) {}
    void Init(const void*, oxGfxDisplayInstance*, uint32_t, oxAnimLayerRecord*) override {}
    // A length of 0 stands for a layer that has not played anything yet, a case the death must
    // tell apart from a finished animation.
    float LayerLength(uint32_t) const override { return length; }
    bool LayerFinishing(uint32_t, float) const override { return finished; }
    float length = 0.0f;
    bool finished = true;
};

// The dropped actor: an actor whose behaviour changes are noted.
struct Carcass : CActorEntity {
    Carcass() {
        classDesc = &CActorEntity::s_ClassDesc;
        name = "Carcass";
    }
    // Notes the request without starting a behaviour, so a test can check which code and state the
    // death asked for.
    bool SetBehaviorByCode(uint32_t code, int32_t state) override {
        behaviorCode = code;
        behaviorState = state;
        return true;
    }
    uint32_t behaviorCode = 0;
    int32_t behaviorState = 0;
};

class CarcassWorld : public CBehaviorWorld {
  public:
    // Knows the single id 1, the same id that the pool's data lists, and returns null for any
    // other.
    CEntity* FindEntity(CResourceBank*, uint64_t id) override { return id == 1 ? carcass : nullptr; }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
    CEntity* carcass = nullptr;
};

CActorPool* g_Pool = nullptr;
// The death looks up its pool through a static function pointer that carries no state of its own,
// so the pool reaches it through a global. Null stands for a level without a pool.
CActorPool* ThePool(const CResourceBank*) {
    return g_Pool;
}
void NoPlay(CEntity&, bool) {}

class RatzDeathTest : public zorva::test::ObjectModelTest {
  protected:
    RatzDeathTest() {
        RegisterRatzDeathClass();
        CRatzDeath::s_CarriedLightIntensity = &CarriedLight;
        CRatzDeath::s_SetCarriedLightIntensity = &SetCarriedLight;
        g_Light = 2.0f;
        g_Other = 2.0f;
        g_HasLight = true;
        ratz.classDesc = &CRatz::s_ClassDesc;
        ratz.name = "Doomed";
        // A sphere of radius 0.2 with its centre at height 0.2 just touches the ground at 0.
        world.AddSphere(body, 0.2f, 2.0f, 0, 0.2f, 0);
        body.ownerEntity = &ratz;
        ratz.controller = &body;
        ratz.SetBody(&body);
        ratz.bodyRadius = 0.2f;
        death.classDesc = &CRatzDeath::s_ClassDesc;
        death.owner = &ratz;
        death.ratz = &ratz;
        CRatzDeath::s_FindActorPool = &ThePool;
        // With no projectile manager no drop can fall, so tests that do not care about it are left
        // undisturbed.
        CRatzDeath::s_Projectiles = nullptr;
        g_Pool = nullptr;
    }
    // Puts the static hooks back to the game's own functions, then unties bodies, player and
    // behaviour from the actors before the bodies are released. The actors are destroyed after
    // this, and must not hold pointers to members that are already gone.
    ~RatzDeathTest() override {
        g_Pool = nullptr;
        CRatzDeath::s_FindActorPool = &FindActorPool;
        CRatzDeath::s_Projectiles = &g_ProjectileManager;
        SetBehaviorWorld(nullptr);
        // The carcass's body joins the world just in tests that call UseCarcassPool, so releasing
        // it depends on its being there.
        if (carcassBody.IsInWorld(world.world)) CreatureWorld::Release(carcassBody);
        carcass.SetBody(nullptr);
        carcass.animation = nullptr;
        ratz.runningBehavior = nullptr;
        ratz.controller = nullptr;
        ratz.SetBody(nullptr);
        CreatureWorld::Release(body);
    }
    // A curve through (x, y) keys with flat tangents.
    void UseCurve(const std::string& keys, const std::string& flat) {
        // The keys are x, y pairs: "0, 1, 1, 0" means 1 at 0 s and 0 at 1 s. The image is a member
        // so that its bytes stay around for the curve loaded from them.
        image = zorva::test::ItemTree(Floats("PosArray_", keys) + "," + Floats("TgtInArray_", flat) + "," +
                                      Floats("TgtOutArray_", flat));
        curve.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        death.lightCurve = &curve;
    }
    // Starts the death and returns the state that Begin writes into its output argument. The -1
    // put in beforehand would come back if Begin chose none.
    int32_t Die(int32_t kind) {
        ratz.deathKind = kind;
        int32_t state = -1;
        int32_t arguments[2] = {-1, -1};
        death.Begin(nullptr, state, arguments);
        return state;
    }
    void PlaceAt(float y) {
        Mat44 m = kMat44Identity;
        m.r[3] = {0, y, 0, 1};
        body.SetTransform(m);
        body.SetLinearVelocity({0, 0, 0, 0});
    }
    // Runs the behaviour alone, with the time of each frame passed through frameTime. The physics
    // world is not stepped, so a body stays where PlaceAt put it.
    void Step(float seconds, int frames) {
        frameTime = seconds / float(frames);
        for (int i = 0; i < frames; ++i)
            death.Manage();
    }

    // A pool of one carcass, a free body 10 m off on layer 1, with its player.
    void UseCarcassPool() {
        world.AddSphere(carcassBody, 0.2f, 2.0f, 10.0f, 0.2f, 0.0f);
        // Layer 1 and a spin of 3 are there to be changed: the drop has to move the body to
        // another layer and stop its rotation.
        carcassBody.SetCollisionLayer(1);
        carcassBody.SetAngularVelocity({0, 3, 0, 0});
        carcass.SetBody(&carcassBody);
        carcass.animation = &player;
        carcassWorld.carcass = &carcass;
        // The behaviour world has to be in place before the pool is set up, as the pool's data
        // holds an id and the world is what turns it into the carcass.
        SetBehaviorWorld(&carcassWorld);
        XmbTree root = XmbTree::Object("Item", "ActorPoolItem");
        XmbTree ids = XmbTree::Array("Pool", kXmbUInt64);
        XmbTree one;
        one.type = kXmbUInt64;
        one.bits = 1;
        ids.Add(one);
        root.Add(ids);
        std::string error;
        // A failed ASSERT returns from this helper and not from the test, and needs the helper to
        // return void.
        ASSERT_TRUE(WriteXmbImage(root, false, &poolImage, &error)) << error;
        CActorPool::s_SetInPlay = &NoPlay;
        pool.classDesc = &CActorPool::s_ClassDesc;
        // The pool is loaded, initialised and then announced, in that order, and is made visible
        // to the death last, once it can hand out its actor.
        pool.Load(nullptr, oxXMBNode::InitFromBuffer(poolImage.data(), poolImage.size()));
        pool.Init();
        pool.AnnounceToPool();
        g_Pool = &pool;
    }

    // Comes first so that it is built before, and destroyed after, every other member that may
    // allocate from it.
    HeapBanks banks;
    FlatGround ground;
    CreatureWorld world;
    C body;
    CRatz ratz;
    CRatzDeath death;
    CCurve curve;
    std::vector<uint8_t> image;
    C carcassBody;
    Carcass carcass;
    CarcassPlayer player;
    CarcassWorld carcassWorld;
    CActorPool pool;
    std::vector<uint8_t> poolImage;
};

TEST_F(RatzDeathTest, TheDeathKindChoosesTheStartState) {
    const struct {
        int32_t kind, state;
    } cases[] = {{1, 29}, {2, 33}, {3, 34}, {4, 35}, {5, 36}, {6, 31}, {7, 32}, {8, 38}, {9, 29}, {0, 29}};
    // Kinds 9 and 0 lie outside the list and fall back to 29, the state of kind 1. One death
    // object serves all the cases, so each is ended before the next begins.
    for (const auto& c : cases) {
        EXPECT_EQ(Die(c.kind), c.state) << "kind " << c.kind;
        death.End(nullptr);
    }
}

TEST_F(RatzDeathTest, TheCarriedLightFadesAlongItsCurveAndIsOutAtTheEnd) {
    UseCurve("0, 1, 1, 0", "0, 0, 0, 0");
    Die(1);
    // The base is the intensity read when the death begins. The curve scales it, so half way
    // along, a factor of 0.5 gives 2.0 * 0.5 = 1.0.
    EXPECT_FLOAT_EQ(death.lightBase, 2.0f);
    Step(0.5f, 10);
    EXPECT_NEAR(g_Light, 1.0f, 0.05f);  // half way down the base
    // This makes 1.2 s in all, beyond the curve's last key at 1 s, so the light stays at the last
    // value and is not carried on past it.
    Step(0.7f, 14);
    EXPECT_FLOAT_EQ(g_Light, 0.0f);
    death.End(nullptr);
    EXPECT_FLOAT_EQ(g_Other, 0.0f) << "every light the Ratz carries goes out";
}

TEST_F(RatzDeathTest, ACurveBelowZeroLeavesTheLightAtZero) {
    UseCurve("0, 1, 1, -1", "0, 0, 0, 0");
    Die(1);
    // At 0.9 s the curve is close to -1, which would make the light about -2 without the floor at
    // 0. The check at 5 s shows the same floor beyond the last key.
    Step(0.9f, 9);
    EXPECT_FLOAT_EQ(g_Light, 0.0f);
    EXPECT_FLOAT_EQ(death.LightAt(5.0f), 0.0f);
}

TEST_F(RatzDeathTest, WithoutACurveTheLightKeepsItsIntensityUntilTheEnd) {
    Die(1);
    // Without a curve the frames leave the light alone, and it is End that puts it out.
    Step(2.0f, 20);
    EXPECT_FLOAT_EQ(g_Light, 2.0f);
    death.End(nullptr);
    EXPECT_FLOAT_EQ(g_Light, 0.0f);
}

TEST_F(RatzDeathTest, WithoutALightNothingIsLitAndTheDeathRuns) {
    // Set before the death begins, since that is when the base is read; with no light the base is
    // 0 and the fade has nothing to scale.
    g_HasLight = false;
    UseCurve("0, 1, 1, 0", "0, 0, 0, 0");
    EXPECT_EQ(Die(7), 32);
    Step(0.5f, 5);
    EXPECT_FLOAT_EQ(death.lightBase, 0.0f);
    death.End(nullptr);
}

TEST_F(RatzDeathTest, InTheAirTheBodyPassesThroughOthersOnTheGroundItIsDampedToRest) {
    Die(1);
    // A layer other than the one expected in the air, so that the change made by the frame can be
    // seen.
    body.SetCollisionLayer(1);
    PlaceAt(3.0f);
    // A landing search already under way is dropped in favour of a landing with a given up vector.
    // The duration of 0 leaves no time to turn in.
    body.request = C::kReqLandingSearch;
    Step(0.1f, 1);
    EXPECT_EQ(body.GetCollisionLayer(), CRatzDeath::kAirLayer);
    EXPECT_FALSE(body.HasRequest(C::kReqDampB));
    EXPECT_FALSE(body.HasRequest(C::kReqLandingSearch));
    EXPECT_TRUE(body.HasRequest(C::kReqLandingUpB));
    EXPECT_FLOAT_EQ(body.landingUpB.y, 1.0f);
    EXPECT_FLOAT_EQ(body.landingDurationB, 0.0f);

    // Height 0.2 equals the radius, so the sphere touches the ground. The ASSERT that follows
    // stops the test there if the contact is missed, as the damping checks would mean nothing in
    // the air.
    PlaceAt(0.2f);
    Step(0.1f, 1);
    ASSERT_TRUE(ratz.IsOnGround());
    EXPECT_TRUE(body.HasRequest(C::kReqDampB));
    EXPECT_FLOAT_EQ(body.pairB.linear, 0.1f);
    EXPECT_FLOAT_EQ(body.pairB.angular, 0.1f);
}

TEST_F(RatzDeathTest, AnUpAlignmentUnderWayTurnsToTheAlternativeUp) {
    Die(1);
    // The assignment replaces all request bits, so the alignment is the sole request when the
    // frame starts. It is swapped for the alternative one, and no landing is asked for beside it.
    body.request = C::kReqAlignUp;
    Step(0.1f, 1);
    EXPECT_FALSE(body.HasRequest(C::kReqAlignUp));
    EXPECT_TRUE(body.HasRequest(C::kReqAlignAlternative));
    EXPECT_FALSE(body.HasRequest(C::kReqLandingUpB));
    EXPECT_FLOAT_EQ(body.alignedUpAlternative.y, 1.0f);
}

// The death's AI stimulus is the Ratz's own: heard 5 m around where its body lies, at 100, for a period of
// 1 s, by sight and hearing (0x4061), from the Ratz and its side; its timer starts again.
TEST_F(RatzDeathTest, TheDeathStimulusIsTheRatzsOwnFromWhereItsBodyLies) {
    Mat44 m = kMat44Identity;
    m.r[3] = {2.0f, 0.2f, 3.0f, 1};
    body.SetTransform(m);
    // Leftovers as from an earlier death. Begin has to overwrite the radius and restart the timer,
    // and these values would show if it did not.
    death.m_StimulusTimer = 0.7f;
    death.m_Stimulus.radius = 9.0f;
    Die(7);
    const AiStimulusRecord& s = death.m_Stimulus;
    EXPECT_FLOAT_EQ(s.position.x, 2.0f);
    EXPECT_FLOAT_EQ(s.position.z, 3.0f);
    EXPECT_FLOAT_EQ(s.position.w, 1.0f);
    EXPECT_FLOAT_EQ(s.radius, 5.0f);
    EXPECT_FLOAT_EQ(s.intensity, 100.0f);
    EXPECT_FLOAT_EQ(s.duration, 1.0f);
    EXPECT_EQ(s.sightFlags, 0x4061u);
    EXPECT_EQ(s.hearingFlags, 0x4061u);
    EXPECT_EQ(s.smellFlags, 0u);
    EXPECT_EQ(s.source, &ratz);
    EXPECT_EQ(s.side, ratz.GetAlignment());
    EXPECT_FLOAT_EQ(death.m_StimulusTimer, 0.0f);
    death.End(nullptr);
}

// The carcass comes from the pool to where the Ratz lies, on layer 7, with the Ratz's velocity and no
// spin, and waits as an idle actor; the Ratz's own body leaves the physics world.
TEST_F(RatzDeathTest, TheDeathDropsACarcassFromThePoolWhereTheRatzLiesWithItsVelocity) {
    UseCarcassPool();
    Mat44 m = kMat44Identity;
    m.r[3] = {2.0f, 0.5f, 3.0f, 1};
    body.SetTransform(m);
    body.SetLinearVelocity({1.5f, -0.5f, 0.25f, 0});
    // Both flags are raised so that their clearing can be seen once the Ratz's own body has left
    // the world.
    ratz.stateFlags |= kEntityBodyInWorld | kEntityMoved;
    Die(1);
    // The checks below read the carcass as the dropped one, so the test stops here if none was
    // taken.
    ASSERT_EQ(death.droppedActor, &carcass);
    EXPECT_TRUE(pool.IsTaken(&carcass));
    EXPECT_NEAR(carcass.worldMatrix.r[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(carcass.worldMatrix.r[3].y, 0.5f, 1e-5f);
    EXPECT_NEAR(carcass.worldMatrix.r[3].z, 3.0f, 1e-5f);
    Vec4 p{}, v{}, w{};
    carcassBody.GetPosition(p);
    EXPECT_NEAR(p.x, 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, 3.0f, 1e-4f);
    EXPECT_EQ(carcassBody.GetCollisionLayer(), CRatzDeath::kCarcassLayer);
    carcassBody.GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 1.5f, 1e-4f);
    EXPECT_NEAR(v.y, -0.5f, 1e-4f);
    EXPECT_NEAR(v.z, 0.25f, 1e-4f);
    carcassBody.GetAngularVelocity(w);
    // The pooled body was spinning at 3 about y; the velocity is taken over from the Ratz, the
    // spin is not.
    EXPECT_NEAR(w.y, 0.0f, 1e-5f);
    EXPECT_EQ(carcass.behaviorCode, MakeClassCode("ACST"));
    EXPECT_EQ(carcass.behaviorState, -1);
    EXPECT_EQ(ratz.stateFlags & (kEntityBodyInWorld | kEntityMoved), 0u);
    death.End(nullptr);
}

// Handed back once its animation is done: not while it plays, not before it has played anything, and at
// the latest when the death ends.
TEST_F(RatzDeathTest, TheCarcassGoesBackToThePoolOnceItsAnimationIsDone) {
    UseCarcassPool();
    // A player that has not started reports finished with length 0. Taking that for the end would
    // send the carcass back in its first frames.
    player.length = 0.0f;
    player.finished = true;
    Die(1);
    Step(0.1f, 3);
    EXPECT_EQ(death.droppedActor, &carcass) << "released before any animation played";
    player.length = 1.0f;
    player.finished = false;
    Step(0.1f, 3);
    EXPECT_EQ(death.droppedActor, &carcass);
    player.finished = true;
    // One frame is enough: once a layer with a length reports finished, the carcass is released
    // and the death forgets it.
    Step(0.1f, 1);
    EXPECT_EQ(death.droppedActor, nullptr);
    EXPECT_FALSE(pool.IsTaken(&carcass));
    death.End(nullptr);

    // A carcass whose animation never ends goes back with the death's end.
    player.finished = false;
    // The same carcass can be dropped again because the first death returned it; the pool has no
    // other.
    Die(1);
    ASSERT_EQ(death.droppedActor, &carcass);
    Step(0.1f, 3);
    death.End(nullptr);
    EXPECT_EQ(death.droppedActor, nullptr);
    EXPECT_FALSE(pool.IsTaken(&carcass));
}

TEST_F(RatzDeathTest, WithoutAPoolOrAFreeActorNoCarcassIsDroppedAndTheDeathRuns) {
    Mat44 m = kMat44Identity;
    m.r[3] = {2.0f, 0.2f, 3.0f, 1};
    body.SetTransform(m);
    SetRatzDeathLogging(true);
    EXPECT_EQ(Die(7), 32);
    SetRatzDeathLogging(false);
    EXPECT_EQ(death.droppedActor, nullptr);
    // Without a carcass the line tells where the Ratz's own body lies.
    std::string lines;
    for (const std::string& text : sink.texts)
        lines += text;
    // The state and the light in the line are those of this death: 32 for kind 7, and the base of
    // 2.
    EXPECT_NE(lines.find("Ratz Doomed: death state 32, carcass at (2.00, 0.20, 3.00), light 2.000"),
              std::string::npos)
        << lines;
    Step(0.1f, 2);
    death.End(nullptr);
    UseCarcassPool();
    // The test takes the one carcass itself, so the pool exists but is empty when the death asks.
    // Ending the death must leave that carcass taken, since the death did not take it.
    pool.Take();
    EXPECT_EQ(Die(1), 29);
    EXPECT_EQ(death.droppedActor, nullptr);
    death.End(nullptr);
    EXPECT_TRUE(pool.IsTaken(&carcass)) << "the death gave back a carcass it never took";
}

// "GenerateBlob" lets a drop fall from where the Ratz lies, carrying "DieBlobHitInfo"; without it none.
TEST_F(RatzDeathTest, TheBlobFallsFromTheRatzWithTheDeathsHit) {
    CProjectileManager projectiles;
    projectiles.CreatePool(4);
    CRatzDeath::s_Projectiles = &projectiles;
    Mat44 m = kMat44Identity;
    m.r[3] = {2.0f, 0.4f, 3.0f, 1};
    body.SetTransform(m);
    death.dieBlobHit.damageValue = 7.0f;
    // Both runs use the same death object, so the first must be ended before the flag is turned on
    // and the death begun again.
    death.generateBlob = 0;
    Die(1);
    EXPECT_EQ(projectiles.LiveCount(), 0u);
    death.End(nullptr);
    death.generateBlob = 1;
    Die(1);
    ASSERT_EQ(projectiles.LiveCount(), 1u);
    const CProjectile* blob = projectiles.Head();
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->owner, &ratz);
    // The drop starts at the Ratz's body, names the Ratz as its owner and carries the death's hit
    // with its damage of 7.
    EXPECT_NEAR(blob->current.r[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(blob->current.r[3].z, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(blob->hitTemplate.damageValue, 7.0f);
    death.End(nullptr);
    // The manager is a local, so the static pointer is cleared before its pool is destroyed and
    // the object goes out of scope.
    CRatzDeath::s_Projectiles = nullptr;
    projectiles.DestroyPool();
}

}  // namespace
}  // namespace ratz_death_test
