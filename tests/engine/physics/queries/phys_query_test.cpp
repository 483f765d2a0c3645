// Rays and shape sweeps through a real kit world: the closest hit, the first hit a filter accepts, what
// owns a hit, the flag filter's rules, the sweeps' start and path lists, their sort and bounds check.
#include "engine/physics/queries/phys_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/oxphys.h"
#include "tests/engine/physics/physics_fixture.h"

namespace {

using physics_test::MakeBox;

// The world the queries see, installed as the manager's and behind CPhysicsRay::Cast.
class QueryWorld : public IPhysicsWorld {
  public:
    // Both registrations are global, so only one QueryWorld may exist at a time. The bounds of 100
    // on each side decide which sweeps are refused further down.
    QueryWorld() {
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(this);
    }
    // The global pointers are cleared first, so that nothing can reach the world while it is being
    // taken apart.
    ~QueryWorld() override {
        SetPhysicsWorld(nullptr);
        oxPhysController::SetManagerWorld(nullptr);
        for (kit::Body* b : owned) {
            // A test may already have taken a body out through its controller, as the owner
            // comparison test does with its crate, so only bodies still in a world are removed.
            if (b->GetWorld()) world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
        // Tests install hooks without removing them; putting the defaults back here keeps them out
        // of the next test.
        PhysQueryHooks() = CPhysicsQueryHooks{};
    }
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        return PhysRayCast(ray, result, filter);
    }
    // From here on the overrides give fixed answers: no pair exception is stored and no overlap is
    // reported.
    Aabb WorldBounds() const override { return {}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return false;
    }

    // A box of half size 0.5 centred at (x, y, z), its shape's user data = surface.
    kit::Body* Box(float x, float y, float z, uint32_t surface, uint32_t motion = kit::kMotionFixed) {
        kit::Body* b = MakeBox(world, x, y, z, 0.5f, 1, motion);
        // MakeBox creates a new shape for each body, so writing the surface here affects this box
        // alone.
        b->GetShape()->userData = surface;
        owned.push_back(b);
        return b;
    }

    kit::World* world;
    // Holds one reference per body, taken over from MakeBox and dropped in the destructor.
    std::vector<kit::Body*> owned;
};

// The length is in world units, while a result's value is a fraction of it, so a hit lies at y =
// fromY - value * length.
CPhysicsRay DownRay(float x, float z, float fromY, float length) {
    CPhysicsRay ray;
    ray.origin = {x, fromY, z, 1};
    ray.direction = {0, -1, 0, 0};
    ray.length = length;
    return ray;
}

// The top box spans y 1.5 to 2.5 and the bottom one -0.5 to 0.5. The ray runs from y 10 to -10 and
// crosses both, so the answer depends on the filter alone.
TEST(PhysicsRays, ClosestHitWithoutFilterAndFirstAcceptedHitWithOne) {
    QueryWorld w;
    // The flag bits of a surface word start at bit 8, so flag bit 6 is bit 14 of the word and the
    // whole value is 0x4005.
    kit::Body* top = w.Box(0, 2, 0, 5 | (1u << 6) << 8);  // surface flag bit 6: refused unless flag 8
    kit::Body* bottom = w.Box(0, 0, 0, 7);
    const CPhysicsRay ray = DownRay(0, 0, 10, 20);
    CQueryResult r;
    // With all four low flags set the top box is returned although its surface bit 6 is set, so
    // the surface rules do not apply to this cast.
    ASSERT_TRUE(ray.CastWithFilterFlags(&r, 15));
    EXPECT_EQ(r.owner.rigidBody, top);
    // The box's upper face is at 2.5, so the ray travels 10 - 2.5 = 7.5 of its 20 units: 0.375.
    EXPECT_NEAR(r.value, 7.5f / 20, 1e-4f);
    EXPECT_NEAR(r.position.y, 2.5f, 1e-3f);
    // Positions carry w = 1 and normals w = 0, so a transform moves the first and only rotates the
    // second.
    EXPECT_EQ(r.position.w, 1.0f);
    EXPECT_NEAR(r.normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(r.normal.w, 0.0f);
    EXPECT_EQ(r.owner.surface, 5u | (1u << 6) << 8);
    EXPECT_EQ(r.owner.controller, nullptr);
    // The same flags as a flag filter refuse the top box by its surface and find the bottom one.
    ASSERT_TRUE(ray.CastWithFilterFlags(&r, 1));
    EXPECT_EQ(r.owner.rigidBody, bottom);
    EXPECT_NEAR(r.position.y, 0.5f, 1e-3f);
    EXPECT_EQ(r.owner.surface, 7u);
    // Flag 8 lets surface bit 6 through.
    ASSERT_TRUE(ray.CastWithFilterFlags(&r, 1 | 1u << 8));
    EXPECT_EQ(r.owner.rigidBody, top);
    // No result record: the answer alone.
    EXPECT_TRUE(ray.Cast(nullptr, nullptr));
    // No box stands at (5, 5). A miss still writes the record: the value becomes 1, the end of the
    // ray, instead of keeping the previous hit's fraction.
    EXPECT_FALSE(DownRay(5, 5, 10, 20).Cast(&r, nullptr));
    EXPECT_EQ(r.value, 1.0f);
}

// Serves both the rays and the point collector, to show what is left when nothing is accepted.
class RejectAll : public CPhysicsHitFilter {
  public:
    bool Accept(const CPhysicsHitOwner&) const override { return false; }
};

TEST(PhysicsRays, AFilterThatRejectsEverythingGivesOneAndFalse) {
    QueryWorld w;
    w.Box(0, 0, 0, 0);
    CQueryResult r;
    RejectAll none;
    EXPECT_FALSE(DownRay(0, 0, 10, 20).Cast(&r, &none));
    // A box in the path that the filter refuses leaves the same result as an empty path.
    EXPECT_EQ(r.value, 1.0f);
    EXPECT_FALSE(DownRay(0, 0, 10, 20).Cast(nullptr, &none));
}

// A ray that reports a made-up hit.
class ScriptedRay : public CPhysicsRay {
  public:
    // Replaces only the trace through the world. Cast still turns the reported hit into a result,
    // so a test can feed it fractions a real trace would not give.
    void CastThroughWorld(const kit::RayInput&, kit::RayCollector& collector) const override {
        collector.AddHit(hit);
    }
    kit::RayHit hit;
};

TEST(PhysicsRays, ANegativeFractionIsKeptWithThePositionAtTheOrigin) {
    QueryWorld w;
    ScriptedRay ray;
    ray.origin = {1, 2, 3, 1};
    ray.direction = {0, 0, 1, 0};
    ray.length = 10;
    // Taken literally, -0.25 of 10 units would put the hit at z = 3 - 2.5 = 0.5. The value is
    // passed on unchanged, but the position stays at the origin's z = 3.
    ray.hit.fraction = -0.25f;
    ray.hit.normal = {0, 0, -1, 0};
    // The hit needs a real object because its owner is looked up. The box stands far off the ray,
    // so the hit can only come from the script.
    ray.hit.object = w.Box(50, 50, 50, 0);
    CQueryResult r;
    ASSERT_TRUE(ray.Cast(&r, nullptr));
    EXPECT_EQ(r.value, -0.25f);
    EXPECT_EQ(r.position.x, 1.0f);
    EXPECT_EQ(r.position.y, 2.0f);
    EXPECT_EQ(r.position.z, 3.0f);
    EXPECT_EQ(r.position.w, 1.0f);
}

TEST(PhysicsRays, TheLayerReplacesTheLowBitsOfTheFilterWord) {
    CPhysicsRay ray;
    ray.filterInfo = 0xABCD0017;
    // 0x43 is wider than the layer field: its upper bit is dropped and 3 remains. The old 0x17 is
    // cleared entirely, not combined with it, and the high half 0xABCD survives.
    ray.layer = 0x43;
    EXPECT_EQ(ray.MergedFilterInfo(), 0xABCD0003u);
    ray.Reset();
    EXPECT_EQ(ray.filterInfo, 0u);
    // Reset leaves a usable unit direction along +z rather than a zero vector.
    EXPECT_EQ(ray.direction.z, 1.0f);
}

// Lets a test switch the hook's answer without installing another hook. The answer is the same for
// every controller, and the flag must be false again when the test ends.
bool s_swarm = false;
bool SwarmHook(const oxPhysController*) {
    return s_swarm;
}

// Runs one owned body through the flag filter, then through a real ray, then through the two
// exception filters, and last checks the surface rules on a record without a controller.
TEST(PhysicsFilters, ControllerKindsMasksSwarmsAndExceptions) {
    QueryWorld w;
    kit::Body* body = w.Box(0, 0, 0, 3, kit::kMotionDynamic);
    oxPhysControllerPureDyn controller;
    controller.AttachToBody(body, oxPhysAttachParams{});
    // The property stores a bare address, so the pointer is converted to the base class first:
    // readers take it back as an oxPhysController pointer, and a derived object's address may
    // differ.
    body->SetProperty(kPhysQueryOwnerProperty,
                      reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&controller)));
    // Entities are compared by address only, so two plain integers are enough to stand for them.
    int entity = 0, other = 0;
    controller.ownerEntity = &entity;
    controller.queryGroups = 0x4;
    PhysQueryHooks().isSwarmCreature = &SwarmHook;
    // The filters learn a controller's entity and groups through these hooks, so they have to be
    // installed before any filter is asked.
    PhysQueryHooks().entityOf = [](const oxPhysController* c) -> const void* { return c->ownerEntity; };
    PhysQueryHooks().groupOf = [](const oxPhysController* c) -> uint16_t { return c->queryGroups; };
    CPhysicsHitOwner owner;
    ResolveCollidableOwner(body, 0, {0, 0, 0, 1}, owner);
    ASSERT_EQ(owner.controller, &controller);
    EXPECT_EQ(owner.rigidBody, body);
    EXPECT_EQ(owner.surface, 3u);

    // A mask of 0 sets no group limit. Otherwise it must share a bit with the controller's groups,
    // here 0x4: 0x4 & 0x4 passes and 0x8 & 0x4 is 0.
    struct Case {
        uint32_t flags, mask;
        uint8_t keepSwarms;
        bool swarm, accepted;
    } cases[] = {
        {1, 0, 0, false, false},      // static only
        {2, 0, 0, false, true},       // dynamic controllers
        {2, 0x4, 0, false, true},     // the mask shares a bit
        {2, 0x8, 0, false, false},    // the mask shares none
        {4 | 8, 0, 0, false, false},  // characters and liquids only
        {2, 0, 0, true, false},       // a swarm creature is skipped
        {2, 0, 1, true, true},        // unless swarms are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " mask " << c.mask);
        s_swarm = c.swarm;
        EXPECT_EQ(CPhysicsFlagFilter(c.flags, c.mask, c.keepSwarms).Accept(owner), c.accepted);
    }
    s_swarm = false;
    // A swarm hit is skipped by a filtered ray: the ray goes on to what lies behind.
    kit::Body* floor = w.Box(0, -3, 0, 0);
    s_swarm = true;
    CQueryResult r;
    // Flags 3 admit static and dynamic bodies, so only the swarm rule can skip the box at y 0. The
    // floor has no controller and is never put to the hook's test.
    ASSERT_TRUE(DownRay(0, 0, 10, 20).CastWithFilterFlags(&r, 3));
    EXPECT_EQ(r.owner.rigidBody, floor);
    s_swarm = false;

    CPhysicsExceptFilter except;
    except.flags = 2;
    except.except = &entity;
    // The filter compares the entity behind the owner's controller, not the controller itself;
    // with the other entity excepted the same hit passes.
    EXPECT_FALSE(except.Accept(owner));
    except.except = &other;
    EXPECT_TRUE(except.Accept(owner));
    const void* list[] = {&other, &entity};
    CPhysicsExceptListFilter exceptList;
    exceptList.flags = 2;
    exceptList.excepts = list;
    // Only the first exceptCount entries are read. With 1 the list holds just the other entity and
    // the hit passes; with 2 it reaches the body's own entity.
    exceptList.exceptCount = 1;
    EXPECT_TRUE(exceptList.Accept(owner));
    exceptList.exceptCount = 2;
    EXPECT_FALSE(exceptList.Accept(owner));

    // Surface rules in order: bit 14 accepts at once what bit 4 would not refuse, bit 18 without 16 refuses.
    CPhysicsHitOwner scenery;
    // Without a controller the record counts as static scenery, even though the body's motion type
    // is dynamic.
    scenery.rigidBody = body;
    // Surface flag bit 16 becomes bit 24 of the word, since the flags start at bit 8.
    scenery.surface = (1u << 16) << 8;
    // Flag 14 accepts on its own, although the static flag 1 is not set; flag 2 alone does not
    // admit scenery.
    EXPECT_TRUE(CPhysicsFlagFilter(1u << 14).Accept(scenery));
    EXPECT_FALSE(CPhysicsFlagFilter(2).Accept(scenery));
    scenery.surface = (1u << 18) << 8;
    EXPECT_FALSE(CPhysicsFlagFilter(1).Accept(scenery));
    EXPECT_TRUE(CPhysicsFlagFilter(1u << 16).Accept(scenery));
    scenery.surface = (1u << 17) << 8;
    EXPECT_FALSE(CPhysicsFlagFilter(1).Accept(scenery));
    // The static flag alone is refused by surface bit 17; flag 15 has to accompany it.
    EXPECT_TRUE(CPhysicsFlagFilter(1 | 1u << 15).Accept(scenery));
    scenery.surface = kPhysNoSurface;  // none: no surface bits
    EXPECT_TRUE(CPhysicsFlagFilter(1).Accept(scenery));
    EXPECT_TRUE(CPhysicsFlagFilter(1).IsStaticOnly());
    // 3 also admits dynamic bodies, so the filter no longer counts as static only.
    EXPECT_FALSE(CPhysicsFlagFilter(3).IsStaticOnly());
    // The controller is a local declared after w and is destroyed first, while the body lives on
    // until w goes. Removing the property keeps the body from holding a dead address.
    body->RemoveProperty(kPhysQueryOwnerProperty);
}

// A walking character as the query code sees it: kind 2, its shape phantom in the world.
class CharacterController : public oxPhysControllerPureDyn {
  public:
    // Changes only the reported kind, which is what sends the owner lookup to characterPhantom
    // instead of to a body.
    uint32_t GetType() const override { return kPhysKindCharacter; }
};

// From a controller alone: a character names its shape phantom and that shape's surface, a pure-dynamics
// controller its named body, no controller the fallback body.
TEST(PhysicsOwners, AnOwnerResolvedFromACharactersControllerNamesItsPhantom) {
    QueryWorld w;
    // The axis runs from y 0.4 to 1.4 with radius 0.4, so the capsule spans 0 to 1.8 and stands on
    // the phantom's origin.
    kit::Shape* capsule = kit::CreateCapsule({0, 0.4f, 0, 0}, {0, 1.4f, 0, 0}, 0.4f);
    capsule->userData = 0x107;
    kit::Phantom* phantom = kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0, 0, 0), 3);
    w.world->AddPhantom(phantom);
    CharacterController character;
    phantom->SetProperty(kPhysQueryOwnerProperty,
                         reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&character)));
    CPhysicsHitOwner owner;
    // The phantom already names the character in its property, yet the lookup finds nothing: it
    // starts from the controller and reads characterPhantom, which is still null.
    ResolvePhysBodyByHash(&character, 0x1234, owner, nullptr);
    EXPECT_EQ(owner.controller, &character);
    EXPECT_EQ(owner.phantom, nullptr);  // no phantom kept yet
    EXPECT_EQ(owner.surface, kPhysNoSurface);

    character.characterPhantom = phantom;
    ResolvePhysBodyByHash(&character, 0x1234, owner, nullptr);
    EXPECT_EQ(owner.controller, &character);
    EXPECT_EQ(owner.phantom, phantom);
    EXPECT_EQ(owner.rigidBody, nullptr);
    // For a character the hash argument is not carried into the record, so 0x1234 does not appear
    // here.
    EXPECT_EQ(owner.bodyHash, 0u);
    EXPECT_EQ(owner.surface, 0x107u);
    // The same owner block as a hit on the phantom gives.
    CPhysicsHitOwner hit;
    // Starting from the phantom and starting from the controller must agree, or a filter would
    // judge the same character differently depending on the path.
    ResolveCollidableOwner(phantom, 0, {0, 1, 0, 1}, hit);
    EXPECT_EQ(hit.phantom, owner.phantom);
    EXPECT_EQ(hit.controller, owner.controller);
    EXPECT_EQ(hit.surface, owner.surface);
    // The character filter bit accepts it, the dynamic one does not.
    EXPECT_TRUE(CPhysicsFlagFilter(kPhysFilterCharacter).Accept(owner));
    EXPECT_FALSE(CPhysicsFlagFilter(kPhysFilterDynamic).Accept(owner));

    // Other kinds never name a character phantom, even when one is set.
    kit::Body* body = w.Box(5, 0, 0, 3, kit::kMotionDynamic);
    oxPhysControllerPureDyn pure;
    pure.AttachToBody(body, oxPhysAttachParams{});
    // Set on purpose, to show that the kind decides and not merely a phantom pointer that is
    // filled in.
    pure.characterPhantom = phantom;
    ResolvePhysBodyByHash(&pure, 0, owner, nullptr);
    EXPECT_EQ(owner.controller, &pure);
    EXPECT_EQ(owner.phantom, nullptr);
    EXPECT_EQ(owner.rigidBody, body);
    // Without a controller: the fallback body.
    ResolvePhysBodyByHash(nullptr, 0x1234, owner, body);
    EXPECT_EQ(owner.controller, nullptr);
    EXPECT_EQ(owner.rigidBody, body);
    EXPECT_EQ(owner.phantom, nullptr);

    // The property holds the address of the local character, so it goes first; the phantom then
    // leaves the world before its reference and the capsule's are dropped.
    phantom->RemoveProperty(kPhysQueryOwnerProperty);
    w.world->RemovePhantom(phantom);
    phantom->RemoveReference();
    capsule->RemoveReference();
}

// A rigid-body owner whose parts are named 0xA0 (part 0), 0xA1 (part 1) and 0xA2 (part 1 too).
class PartedController : public oxPhysControllerPureDyn {
  public:
    // Two names share part 1 so that a test can tell a comparison of parts from a comparison of
    // names. An unknown name gives -1.
    int32_t FindContactPart(uint64_t partId, uint32_t) const override {
        return partId == 0xA0 ? 0 : partId == 0xA1 || partId == 0xA2 ? 1 : -1;
    }
};

TEST(PhysicsOwners, TheSurfaceOfAHitIsTheWordFoundForItOrZero) {
    QueryWorld w;
    kit::Body* rock = w.Box(0, 0, 0, 0x205);
    // The sentinel for no surface must come out of GetHitSurface as 0, so callers never read flag
    // bits from it.
    kit::Body* bare = w.Box(3, 0, 0, kPhysNoSurface);
    kit::Body* crate = w.Box(6, 0, 0, 0x103, kit::kMotionDynamic);
    oxPhysControllerPureDyn controller;
    controller.AttachToBody(crate, oxPhysAttachParams{});
    crate->SetProperty(kPhysQueryOwnerProperty,
                       reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&controller)));
    CPhysicsHitOwner rockHit, bareHit, crateHit, handMade, ownedHandMade;
    ResolveCollidableOwner(rock, 0, {0, 0, 0, 1}, rockHit);
    ResolveCollidableOwner(bare, 0, {3, 0, 0, 1}, bareHit);
    ResolveCollidableOwner(crate, 0, {6, 0, 0, 1}, crateHit);
    handMade.rigidBody = rock;  // surface not looked up
    // The crate's shape does carry 0x103, but the record has a controller and no surface filled
    // in. In that case the shape is not consulted and the answer is 0; only ownerless records get
    // the late lookup.
    ownedHandMade.rigidBody = crate;
    ownedHandMade.controller = &controller;
    struct Case {
        const char* what;
        // The references save copying the records. The temporary in the last row is bound by the
        // brace initialization and lives as long as the array.
        const CPhysicsHitOwner& hit;
        uint32_t surface;
    } cases[] = {
        {"ownerless body", rockHit, 0x205},
        {"ownerless body without a surface", bareHit, 0},
        {"owned body", crateHit, 0x103},
        {"hand-made ownerless record", handMade, 0x205},
        {"hand-made owned record", ownedHandMade, 0},
        {"empty record", CPhysicsHitOwner{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetHitSurface(c.hit), c.surface);
    }
    crate->RemoveProperty(kPhysQueryOwnerProperty);
}

// Mode 0 asks whether two hits have the same owner. Mode 3 also wants the same part, as mapped by
// the owner's FindContactPart.
TEST(PhysicsOwners, HitsOfOneOwnerAndOfOnePart) {
    QueryWorld w;
    kit::Body* rock = w.Box(0, 0, 0, 1);
    kit::Body* stone = w.Box(3, 0, 0, 1);
    kit::Body* crate = w.Box(6, 0, 0, 1, kit::kMotionDynamic);
    kit::Body* barrel = w.Box(9, 0, 0, 1, kit::kMotionDynamic);
    PartedController crateOwner, barrelOwner;
    crateOwner.AttachToBody(crate, oxPhysAttachParams{});
    barrelOwner.AttachToBody(barrel, oxPhysAttachParams{});
    // Fills a record by hand, with the part's name in bodyHash, the field that mode 3 has the
    // controller map to a part number.
    auto owned = [](kit::Body* body, oxPhysController& owner, uint64_t part) {
        CPhysicsHitOwner hit;
        hit.rigidBody = body;
        hit.controller = &owner;
        hit.bodyHash = part;
        return hit;
    };
    CPhysicsHitOwner onRock, onRockAgain, onStone;
    // Two separate records of one body: without controllers they match through the body, not
    // because they are the same record.
    onRock.rigidBody = onRockAgain.rigidBody = rock;
    onStone.rigidBody = stone;
    // Names 0xA1 and 0xA2 both map to part 1. 0xFF maps to -1, which never matches, so even a
    // record compared with itself fails in mode 3.
    const CPhysicsHitOwner part0 = owned(crate, crateOwner, 0xA0), part1 = owned(crate, crateOwner, 0xA1),
                           part1Twin = owned(crate, crateOwner, 0xA2),
                           unknown = owned(crate, crateOwner, 0xFF),
                           otherOwner = owned(barrel, barrelOwner, 0xA0);
    struct Case {
        const char* what;
        const CPhysicsHitOwner &a, &b;
        uint32_t mode;
        bool same;
    } cases[] = {
        {"same ownerless body", onRock, onRockAgain, 0, true},
        {"two ownerless bodies", onRock, onStone, 0, false},
        {"ownerless against owned", onRock, part0, 0, false},
        {"owned against ownerless", part0, onRock, 0, false},
        {"one owner, any part", part0, part1, 0, true},
        {"two owners", part0, otherOwner, 0, false},
        {"mode 3, different parts", part0, part1, 3, false},
        {"mode 3, two names of one part", part1, part1Twin, 3, true},
        {"mode 3, the same part", part0, part0, 3, true},
        {"mode 3, a part the owner cannot map", unknown, unknown, 3, false},
        {"mode 3, two owners", part0, otherOwner, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsSameHitOwner(c.a, c.b, c.mode), c.same);
    }
    // An owner taken out of the world names nobody any more.
    crateOwner.RemoveFromWorld(w.world);
    // The same pair matched in mode 0 in the table above; only the controller's leaving the world
    // has changed the answer.
    EXPECT_FALSE(IsSameHitOwner(part0, part1, 0));
}

// ---- Shape sweeps -------------------------------------------------------------------------------------

Mat44 At(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    // Row 3 holds the translation; the first three rows keep the identity's axes.
    m.r[3] = {x, y, z, 1};
    return m;
}

// Covers the degenerate direction, where the start position is stored, and the height taken from
// the shape.
TEST(PhysicsCastQueries, DirectionsToATargetAndTheShapesHeight) {
    CPhysicsCastQuery query;
    // Start and target coincide, so there is no direction to normalise. The query falls back to +z
    // with length 0 instead of dividing by zero.
    query.SetDirectionTo(At(1, 2, 3), {1, 2, 3, 1});
    EXPECT_EQ(query.direction.x, 0.0f);
    EXPECT_EQ(query.direction.z, 1.0f);
    EXPECT_EQ(query.direction.w, 0.0f);
    EXPECT_EQ(query.length, 0.0f);
    query.SetDirectionTo(At(1, 2, 3), {1, 2, 7, 1});
    EXPECT_FLOAT_EQ(query.length, 4.0f);
    EXPECT_FLOAT_EQ(query.direction.z, 1.0f);
    Mat44 out;
    query.GetTransform(out);
    EXPECT_EQ(out.r[3].y, 2.0f);
    // The position is kept apart from the transform field, whose translation stays 0. GetTransform
    // joins the two, so callers must not read the start from the field.
    EXPECT_EQ(query.transform.r[3].x, 0.0f);
    kit::Shape* sphere = kit::CreateSphere(0.5f);
    kit::Shape* capsule = kit::CreateCapsule({0, 0.5f, 0, 0}, {0, 1.5f, 0, 0}, 0.4f);
    query.SetShape(sphere);
    EXPECT_FLOAT_EQ(query.GetShapeHeight(), 1.0f);
    query.SetShape(capsule);
    // The height is the axis length plus a radius at each end: 1 + 2 * 0.4 = 1.8.
    EXPECT_FLOAT_EQ(query.GetShapeHeight(), 1.8f);
    sphere->RemoveReference();
    capsule->RemoveReference();
}

TEST(PhysicsCastQueries, StartContactsComeBeforeHitsAlongThePath) {
    QueryWorld w;
    // This box ends at x 0.5 and the sphere at 0.8 reaches back to 0.3, so they overlap by 0.2
    // before the sweep moves.
    kit::Body* touching = w.Box(0, 0, 0, 1);
    // The near face is at 5.5, so the sphere touches it with its centre at 5, which is 4.2 along a
    // path of 9.2.
    kit::Body* ahead = w.Box(6, 0, 0, 2);
    kit::Shape* sphere = kit::CreateSphere(0.5f);
    CPhysicsCastQuery query;
    query.SetShape(sphere);
    query.SetDirectionTo(At(0.8f, 0, 0), {10, 0, 0, 1});
    ASSERT_TRUE(query.Run(nullptr, CPhysicsCastQuery::kSort));
    ASSERT_GE(query.startCollector.Count(), 1);
    ASSERT_GE(query.castCollector.Count(), 1);
    EXPECT_EQ(query.GetHit(0)->owner.rigidBody, touching);
    // The two lists share one index: start contacts first, then path hits, so the start count is
    // the index of the first path hit. An index beyond either end gives null.
    EXPECT_EQ(query.GetHit(query.startCollector.Count())->owner.rigidBody, ahead);
    EXPECT_EQ(query.GetHit(query.HitCount()), nullptr);
    EXPECT_EQ(query.GetHit(-1), nullptr);
    // Path only: the touching box is not reported.
    ASSERT_TRUE(query.Run(nullptr, CPhysicsCastQuery::kCastOnly));
    EXPECT_EQ(query.startCollector.Count(), 0);
    CQueryResult best;
    // The last Run was path only and left no start points, yet the touching box is found, so
    // GetClosestHit makes its own query by its own flags.
    ASSERT_TRUE(query.GetClosestHit(nullptr, &best, 0));
    EXPECT_EQ(best.owner.rigidBody, touching);  // a start point wins
    ASSERT_TRUE(query.GetClosestHit(nullptr, &best, CPhysicsCastQuery::kCastOnly));
    EXPECT_EQ(best.owner.rigidBody, ahead);
    EXPECT_EQ(best.position.w, 1.0f);
    sphere->RemoveReference();
}

TEST(PhysicsCastQueries, ASweepLeavingTheBroadPhaseIsRefused) {
    QueryWorld w;
    w.Box(0, 0, 0, 0);
    kit::Shape* sphere = kit::CreateSphere(0.5f);
    CPhysicsCastQuery query;
    query.SetShape(sphere);
    query.SetDirectionTo(At(0.8f, 0, 0), {150, 0, 0, 1});  // the start is inside, the end outside
    // The whole sweep is refused, not shortened to the bound at 100: the box touching at the start
    // goes unreported too.
    EXPECT_FALSE(query.Run(nullptr, 0));
    CQueryResult best;
    EXPECT_FALSE(query.GetClosestHit(nullptr, &best, 0));
    sphere->RemoveReference();
}

TEST(PhysicsCastQueries, ThePointCollectorGrowsPastEightAndSorts) {
    QueryWorld w;
    CPhysicsPointCollector collector;
    collector.Reset(nullptr);
    kit::Body* body = w.Box(0, 0, 0, 0);
    // A fixed seed repeats the same distances on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-5, 5);
    for (int i = 0; i < 100; ++i) {
        kit::CdPoint p;
        p.object = body;
        p.distance = value(random);
        collector.AddPoint(p);
        // Index 7 is the eighth point, the last one that fits the collector's built-in records;
        // the ninth moves the list to the heap.
        if (i == 7) {
            EXPECT_FALSE(collector.OnHeap());
        }
    }
    EXPECT_TRUE(collector.OnHeap());
    ASSERT_EQ(collector.Count(), 100);
    collector.Sort();
    for (int i = 1; i < 100; ++i)
        EXPECT_LE(collector.At(i - 1).value, collector.At(i).value) << i;
    RejectAll none;
    // Reset must do three things here: empty the list of 100, give up the heap storage and install
    // the new filter.
    collector.Reset(&none);
    // The filter is asked before anything is stored, so a refused point neither counts nor claims
    // storage.
    collector.AddPoint(kit::CdPoint{});
    EXPECT_EQ(collector.Count(), 0);
    EXPECT_FALSE(collector.OnHeap());
}

// Lent records: the collector fills them and nothing else, keeps them through Reset, and once full keeps
// the nearest points (a farther one is dropped, a nearer one takes the farthest's place); given back, it
// holds nothing and grows on its own again.
TEST(PhysicsCastQueries, ThePointCollectorFillsLentRecordsAndKeepsTheNearest) {
    QueryWorld w;
    kit::Body* body = w.Box(0, 0, 0, 0);
    // Declared before the collector so that the records outlive the collector that writes into
    // them.
    CQueryResult lent[4];
    CPhysicsPointCollector collector;
    collector.UseStorage(lent, 4);
    collector.Reset(nullptr);
    // 3, 1, 4 and 1.5 fill the records. 9 is farther than all and is dropped, 2 takes the place of
    // 4, 0.5 that of 3, and 6 is dropped.
    const float distances[] = {3, 1, 4, 1.5f, 9, 2, 0.5f, 6};
    for (float d : distances) {
        kit::CdPoint p;
        p.object = body;
        p.distance = d;
        collector.AddPoint(p);
    }
    EXPECT_FALSE(collector.OnHeap());
    ASSERT_EQ(collector.Count(), 4);
    collector.Sort();
    const float nearest[] = {0.5f, 1, 1.5f, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(collector.At(i).value, nearest[i]) << i;
        // Comparing addresses proves that the results, sorting included, stay in the caller's
        // array.
        EXPECT_EQ(&collector.At(i), &lent[i]) << "in the lent records";
    }
    collector.Reset(nullptr);
    EXPECT_EQ(collector.Count(), 0);
    kit::CdPoint one;
    one.object = body;
    one.distance = 7;
    collector.AddPoint(one);
    EXPECT_FLOAT_EQ(lent[0].value, 7.0f) << "still lent after Reset";
    // Giving the storage back also empties the list, since its points lived in those records.
    collector.UseStorage(nullptr, 0);
    EXPECT_EQ(collector.Count(), 0);
    // Nine points, one more than the built-in eight, force the heap again and show that the limit
    // of four no longer holds.
    for (int i = 0; i < 9; ++i)
        collector.AddPoint(one);
    EXPECT_TRUE(collector.OnHeap()) << "its own storage again";
    EXPECT_FLOAT_EQ(lent[0].value, 7.0f);
}

// The ray tests only the objects its phantom overlaps, so both the ray and the phantom's box must
// reach a body before it can be hit.
TEST(PhysicsPhantomQueries, APhantomRaySeesOnlyWhatItsBoxOverlaps) {
    QueryWorld w;
    kit::Body* near = w.Box(0, 0, 0, 0);
    kit::Body* far = w.Box(20, 0, 0, 0);
    CPhysicsPhantomRay ray;
    ray.boxCenter = {0, 0, 0, 1};
    // The box covers -3 to 3 on each axis, which takes in the near body and leaves out the one at
    // x 20.
    ray.boxHalfExtents = {3, 3, 3, 0};
    CQueryResult r;
    // Aimed straight down at the far body, so the failures that follow come from the phantom and
    // not from the line of the ray.
    ray.origin = {20, 10, 0, 1};
    ray.direction = {0, -1, 0, 0};
    ray.length = 20;
    EXPECT_FALSE(ray.Cast(&r, nullptr));  // no phantom in the world yet: nothing
    ray.AddToWorld(w.world);
    EXPECT_FALSE(ray.Cast(&r, nullptr));  // the far box lies outside the phantom's box
    ray.link.SetTransform(At(20, 0, 0));
    // Moving the link marks the box as changed. The next cast already uses the new position
    // without a world step, unlike the caching query below.
    EXPECT_EQ(ray.boxChanged, 1);
    ASSERT_TRUE(ray.Cast(&r, nullptr));
    EXPECT_EQ(r.owner.rigidBody, far);
    ray.origin = {0, 10, 0, 1};
    // The reverse case: the ray now passes through the near body, but the phantom's box is still
    // around x 20.
    EXPECT_FALSE(ray.Cast(&r, nullptr));
    ray.link.SetTransform(At(0, 0, 0));
    ASSERT_TRUE(ray.Cast(&r, nullptr));
    EXPECT_EQ(r.owner.rigidBody, near);
    ray.link.RemoveFromWorld(w.world);
    EXPECT_FALSE(ray.link.IsInWorld(w.world));
}

// The sweep uses the phantom's list of overlaps instead of searching the world, so it can report
// only what touches the start position.
TEST(PhysicsPhantomQueries, ACachingQuerySweepsAgainstWhatItsPhantomTouches) {
    QueryWorld w;
    kit::Body* touching = w.Box(0, 0, 0, 0);
    w.Box(6, 0, 0, 0);  // ahead, but not touching the phantom
    kit::Shape* sphere = kit::CreateSphere(0.5f);
    CPhysicsQuery query;
    query.SetDirectionTo(At(0.8f, 0, 0), {10, 0, 0, 1});
    query.SetShape(sphere);
    // Setting the shape has already put the phantom into the manager's world; no separate call to
    // add it was made.
    ASSERT_TRUE(query.link.IsInWorld(w.world));
    oxPhysControllerPureDyn owner;
    query.link.SetOwner(&owner);
    EXPECT_EQ(query.link.phantom->GetProperty(kPhysQueryOwnerProperty),
              reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&owner)));
    // A rebuild must carry the owner property over, or filters would no longer know whose query
    // this is.
    query.Rebuild(sphere, true, true);  // the owner survives a rebuild that keeps it
    EXPECT_EQ(query.link.phantom->GetProperty(kPhysQueryOwnerProperty),
              reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&owner)));
    w.world->Step(1.0f / 60);  // the phantom learns what overlaps it
    ASSERT_TRUE(query.Run(nullptr, 0));
    ASSERT_GE(query.HitCount(), 1);
    // The path runs on through the box at x 6, but no hit may name it because the phantom does not
    // touch it.
    for (int32_t i = 0; i < query.HitCount(); ++i)
        EXPECT_EQ(query.GetHit(i)->owner.rigidBody, touching) << i;
    query.link.RemoveFromWorld(w.world);
    EXPECT_EQ(query.HitCount(), 0);  // leaving the world empties both lists
    EXPECT_FALSE(query.Run(nullptr, 0));
    // The owner is a local declared after the query and is destroyed before it, so the phantom
    // gives up the address first.
    query.link.ClearOwner();
    EXPECT_EQ(query.link.phantom->GetProperty(kPhysQueryOwnerProperty), 0u);
    // Only a change of rotation marks the transform.
    query.transformChanged = 0;
    // A move without a turn leaves the mark at 0.
    query.SetTransform(At(3, 0, 0));
    EXPECT_EQ(query.transformChanged, 0);
    Mat44 turned = At(3, 0, 0);
    // The x axis now points along y and the y axis along -x: a quarter turn about z, with the
    // position unchanged.
    turned.r[0] = {0, 1, 0, 0};
    turned.r[1] = {-1, 0, 0, 0};
    query.SetTransform(turned);
    EXPECT_EQ(query.transformChanged, 1);
    sphere->RemoveReference();
}

// The difference is the second angle minus the first, shifted by full turns until it lies in the
// range.
TEST(PhysicsQueryHelpers, AngleDifferenceIsBroughtIntoMinusPiToPi) {
    const float pi = 3.14159265f;
    EXPECT_NEAR(AngleDifference(0, pi / 2), pi / 2, 1e-6f);
    // 3 pi / 2 is 4.712; less one full turn of 6.283 it becomes -1.571. The next line swaps the
    // angles and gets the opposite sign.
    EXPECT_NEAR(AngleDifference(0, 3 * pi / 2), -pi / 2, 1e-5f);
    EXPECT_NEAR(AngleDifference(3 * pi / 2, 0), pi / 2, 1e-5f);
    // Two whole turns have to come off, not just one. The tolerance is wider because a float near
    // 13 is coarser.
    EXPECT_NEAR(AngleDifference(0.1f, 0.1f + 4 * pi + 0.5f), 0.5f, 1e-4f);
    const float half = AngleDifference(0, pi);
    // The range is half open: a difference of pi comes out at its lower end, about -pi, with a
    // little slack for rounding.
    EXPECT_TRUE(half >= -pi - 1e-5f && half < pi) << half;
    float m[12];
    // Filled with 3 first, so the zeros checked afterwards can only come from the call.
    for (float& f : m)
        f = 3;
    ClearMatrix3x4(m);
    for (float f : m)
        EXPECT_EQ(f, 0.0f);
    QueryWorld w;
    kit::Body* b = w.Box(0, 0, 0, 0);
    // MakeBox sets this property to 0, so the helper must report presence and not a non-zero
    // value. A null object has no properties.
    EXPECT_TRUE(PhysObjectHasProperty(b, kPhysPropertyController));
    EXPECT_FALSE(PhysObjectHasProperty(b, 0x1234));
    EXPECT_FALSE(PhysObjectHasProperty(nullptr, kPhysPropertyController));
}

}  // namespace

namespace {

// Receives the library's log for as long as it lives. The destructor clears the sink, because
// g_oxPhys would otherwise keep the address of a dead local.
struct RefusalLines : oxLogSink {
    RefusalLines() { g_oxPhys.SetSink(this); }
    ~RefusalLines() override { g_oxPhys.SetSink(nullptr); }
    uint32_t Output(int level, const char*, const char*, int, const char* text) override {
        // Only error lines are kept, so other log output cannot disturb the counts in the test.
        if (level == kLogError) texts.push_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

// Queries whose points are not finite or out of the kit's reach are refused and counted; each caller says
// so once, then at most once a second (the refusals in between are counted into its next line), and one
// caller's line does not hold back another's.
TEST(PhysQueryRefusals, NonFinitePointsAreRefusedCountedAndLoggedOncePerCaller) {
    RefusalLines lines;
    // The counter is shared by all callers and may already be above zero, so the test compares a
    // difference.
    const uint64_t before = PhysRefusedQueryCount();
    const Vec4 from{0, 1, 0, 1};
    // Large but still accepted: the limit lies somewhere between 1e17 here and the 2e18 refused
    // below.
    EXPECT_TRUE(PhysQueryPointsUsable("test caller A", from, Vec4{0, -1e17f, 0, 1}));
    // Not a number, infinite, and finite but far out of reach: each is refused for the target
    // point. The next check puts the bad point at the start.
    for (const Vec4& to : {Vec4{std::nanf(""), 0, 0, 1}, Vec4{0, INFINITY, 0, 1}, Vec4{0, -3e38f, 0, 1}})
        EXPECT_FALSE(PhysQueryPointsUsable("test caller A", from, to));
    EXPECT_FALSE(PhysQueryPointsUsable("test caller B", Vec4{2e18f, 0, 0, 1}, from));
    // Three refusals for caller A and one for B; the accepted query adds nothing.
    EXPECT_EQ(PhysRefusedQueryCount() - before, 4u);
    // A's second and third refusals follow within the same second and are held back, leaving one
    // line from A and one from B.
    ASSERT_EQ(lines.texts.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the line.
    EXPECT_EQ(lines.texts[0].rfind("test caller A: a query from (0, 1, 0) to (nan, 0, 0) is not finite", 0),
              0u)
        << lines.texts[0];
    // The count includes the refusal that triggers the line, so a first line says 1. The two held
    // back later are not in it.
    EXPECT_NE(lines.texts[0].find("(1 refused since the last line)"), std::string::npos) << lines.texts[0];
    EXPECT_EQ(lines.texts[1].rfind("test caller B: ", 0), 0u) << lines.texts[1];
}

}  // namespace
