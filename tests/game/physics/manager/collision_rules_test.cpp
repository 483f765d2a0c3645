// Who collides: the world's 28-layer table, the pair switches of registered controllers (a triangle of
// bits), the controller lists and their phases with the rope jobs, the convex-list choice, the system
// groups of physics data instances, and the contact materials mixed for every new point.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/data/phys_data_instance.h"
#include "engine/physics/oxphys.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/collision_filter.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"

namespace {

// The layers each layer collides with, as the game's table lists them.
const std::vector<std::set<uint32_t>> kExpectedRows = {
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 19, 20, 21, 23, 24},
    {17},
    {0, 3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 18, 19, 20, 21, 23, 24},
    {0, 2, 3, 4, 5, 6, 9, 10, 11, 13, 15, 17, 18, 19, 20, 21, 23, 24},
    {0, 2, 3, 4, 9, 10, 11, 13, 15, 17, 18, 19, 20, 23, 24},
    {0, 2, 3, 5, 6, 17, 18, 19, 21, 23},
    {0, 3, 5, 6, 17, 18, 19, 21, 23},
    {0, 2, 10, 17, 18},
    {0, 2, 8, 10, 17},
    {0, 2, 3, 4, 10, 11, 17, 19, 20, 23, 24},
    {0, 3, 4, 7, 8, 9, 11, 12, 13, 17, 19, 20, 23, 24},
    {0, 2, 3, 4, 9, 10, 11, 12, 13, 17, 18, 19, 20, 23, 24},
    {0, 10, 11, 13, 17, 24, 27},
    {0, 3, 4, 10, 11, 12, 17, 18, 19, 20, 23, 24},
    {14, 16, 17},
    {2, 3, 4, 17, 19, 20, 23},
    {2, 14, 16, 17},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26},
    {2, 3, 4, 5, 6, 7, 11, 13, 17, 19, 20, 21, 23, 24},
    {0, 2, 3, 4, 5, 6, 9, 10, 11, 13, 15, 17, 18, 19, 20, 22, 23, 24, 26},
    {0, 2, 3, 4, 9, 10, 11, 13, 15, 17, 18, 19, 20, 22, 23, 24, 26},
    {0, 2, 3, 5, 6, 17, 18, 21, 22, 23, 26},
    {17, 19, 20, 21},
    {0, 2, 3, 4, 5, 6, 9, 10, 11, 13, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26},
    {0, 2, 3, 4, 9, 10, 11, 12, 13, 17, 18, 19, 20, 23, 24, 25, 26},
    {17, 23, 24},
    {17, 19, 20, 21, 23, 24},
    {12},
};

// The qualified call goes straight to the base class, past any override in the game's filter, so
// the answer comes from the layer table alone.
bool Collide(const CPhysicsCollisionFilter& filter, uint32_t a, uint32_t b) {
    return filter.oxPhysBaseCollisionFilter::IsCollisionEnabled(a, b);
}

TEST(CollisionLayers, TheTableIsSymmetricAndHoldsTheGamesRows) {
    CPhysicsCollisionFilter filter(nullptr);
    // Symmetry is checked over all 32 layers, while the expected rows exist for the first 28 only.
    // An asymmetric pair would make the result depend on which body comes first, so the first one
    // found ends the test.
    for (uint32_t a = 0; a < 32; ++a)
        for (uint32_t b = 0; b < 32; ++b)
            ASSERT_EQ(Collide(filter, a, b), Collide(filter, b, a)) << a << ", " << b;
    for (uint32_t a = 0; a < 28; ++a)
        for (uint32_t b = 0; b < 28; ++b)
            EXPECT_EQ(Collide(filter, a, b), kExpectedRows[a].count(b) == 1) << a << ", " << b;
    EXPECT_TRUE(Collide(filter, 3, 3));
    EXPECT_FALSE(Collide(filter, 2, 2));
    EXPECT_TRUE(Collide(filter, 2, 11));
    EXPECT_TRUE(Collide(filter, 9, 24));
    for (uint32_t b = 0; b < 32; ++b) {
        EXPECT_EQ(Collide(filter, 17, b), b <= 26) << b;
        EXPECT_EQ(Collide(filter, 1, b), b == 17) << b;
        EXPECT_FALSE(Collide(filter, 31, b)) << b;
    }
    // Layers 28 to 30 meet layer 0 and themselves. By symmetry layer 0 meets them too, which its
    // expected row above does not show because the rows stop at 27.
    for (uint32_t a = 28; a <= 30; ++a)
        for (uint32_t b = 0; b < 32; ++b)
            EXPECT_EQ(Collide(filter, a, b), b == 0 || b == a) << a << ", " << b;
}

kit::Shape* Box(float half) {
    return kit::CreateBox({half, half, half, 0}, 0);
}

TEST(ConvexLists, OnlyListsOfBoxesAreOneConvexShape) {
    kit::Shape* box = Box(0.5f);
    kit::Shape* moved = kit::CreateConvexTransformShape(box, kit::Transform::Translation(1, 0, 0));
    kit::Shape* capsule = kit::CreateCapsule({0, 0, 0, 0}, {0, 1, 0, 0}, 0.3f);
    kit::Shape* sphere = kit::CreateSphere(1);
    kit::Shape* boxes[] = {box, moved};
    kit::Shape* mixed[] = {box, capsule};
    const uint32_t words[] = {0, 0};
    kit::Shape* ofBoxes = kit::CreateConvexList(boxes, words, 2);
    kit::Shape* withCapsule = kit::CreateConvexList(mixed, words, 2);
    // The list may come as either argument, and a box moved by a convex transform still counts as
    // a box. One capsule among the children is enough to have the whole list treated as a list.
    // With no list in the pair the answer is the normal treatment.
    EXPECT_EQ(CPhysicsConvexListFilter::GetConvexListCollisionType(ofBoxes, sphere),
              TREAT_CONVEX_LIST_AS_NORMAL);
    EXPECT_EQ(CPhysicsConvexListFilter::GetConvexListCollisionType(sphere, withCapsule),
              TREAT_CONVEX_LIST_AS_LIST);
    EXPECT_EQ(CPhysicsConvexListFilter::GetConvexListCollisionType(sphere, box), TREAT_CONVEX_LIST_AS_NORMAL);
    for (kit::Shape* s : {ofBoxes, withCapsule, sphere, capsule, moved, box})
        s->RemoveReference();
}

// ---- Materials ----------------------------------------------------------------------------------------

TEST(ContactMaterials, MixesAreStoredInTheKitsFixedPointForm) {
    CPhysicsMaterialTable table;
    auto shapeOf = [](uint32_t userValue) {
        kit::Shape* s = kit::CreateSphere(1);
        s->userData = userValue;
        return s;
    };
    // The word userData holds the first shape's material in its low 16 bits and the second's in
    // its high 16. When either shape is missing both halves become 23, not only the missing side.
    // The row of 23 with 5 matches the geometric mean of the missing-shape row and the row of 5
    // with 5: sqrt(179 x 77) = 117 for friction and sqrt(51 x 64) = 57 for restitution.
    struct Case {
        int32_t a, b;  // user values; -1 = no shape
        uint32_t userData;
        uint16_t friction;
        uint8_t restitution;
    } cases[] = {
        {5, 5, 5u << 16 | 5, 77, 64},
        {12, 4, 4u << 16 | 12, 114, 0},
        {0, 16, 16u << 16 | 0, 214, 0},
        {-1, 7, 23u << 16 | 23, 179, 51},
        {7, -1, 23u << 16 | 23, 179, 51},
        // A low byte of 23 is no missing shape: it reports and mixes as material 0.
        {23, 5, 5u << 16 | 0, 117, 57},
        {0x20b, 0x20b, 3u << 16 | 3, 205, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " with " << c.b);
        kit::Shape* a = c.a < 0 ? nullptr : shapeOf(static_cast<uint32_t>(c.a));
        kit::Shape* b = c.b < 0 ? nullptr : shapeOf(static_cast<uint32_t>(c.b));
        kit::ContactProperties p;
        table.MixContactMaterial(a, b, p);
        EXPECT_EQ(p.userData, c.userData);
        EXPECT_EQ(p.friction, c.friction);
        EXPECT_EQ(p.restitution, c.restitution);
        EXPECT_EQ(CPhysicsMaterialTable::GetContactMaterialIds(p), c.userData);
        if (a) a->RemoveReference();
        if (b) b->RemoveReference();
    }
    // The low byte selects the material and the bits above it are flags: 0x20b has 0x0b in the low
    // byte, which is reported as material 3, and 2 in the flags. The low bytes 23 and 200 have no
    // material of their own and come out as 0.
    EXPECT_EQ(CPhysicsMaterialTable::GetMaterialId(0x20b), 3);
    EXPECT_EQ(CPhysicsMaterialTable::GetMaterialFlags(0x20b), 2u);
    EXPECT_EQ(CPhysicsMaterialTable::GetMaterialId(23), 0);
    EXPECT_EQ(CPhysicsMaterialTable::GetMaterialId(200), 0);
    EXPECT_FLOAT_EQ(table.GetFriction(16), 1.0f);
    EXPECT_FLOAT_EQ(table.GetRestitution(15), 0.8f);
    // Flags start at bit 8 of the user value, hence the shift. The flag sits on the second shape
    // only, and one flagged side is enough.
    kit::Shape* flagged = shapeOf(0x400u << 8);
    kit::Shape* plain = shapeOf(3);
    EXPECT_TRUE(table.TestContactFlag(plain, flagged));
    EXPECT_FALSE(table.TestContactFlag(plain, plain));
    flagged->RemoveReference();
    plain->RemoveReference();
}

// A contact action that writes a mark of its own and counts its calls.
class MarkingAction : public oxPhysContactAction {
  public:
    void OverrideContactProperties(oxPhysController* controller,
                                   kit::ContactProperties& properties) override {
        asked.push_back(controller);
        // None of the mixes in the cases above gives this friction, so finding it afterwards
        // proves that the action wrote after the mixing and was not overwritten by it.
        properties.friction = 999;
    }
    std::vector<oxPhysController*> asked;
};

TEST(ContactMaterials, AControllersContactActionHasTheLastWordOnItsBodysMixedContacts) {
    CPhysicsMaterialTable table;
    CPhysicsMaterialMixer mixer(table);
    kit::Shape* cube = Box(0.5f);
    oxPhysControllerPureDyn first, second;
    kit::Body* bodies[3];
    for (kit::Body*& body : bodies) {
        kit::BodyInfo info;
        info.shape = cube;
        body = kit::Body::Create(info);
        body->SetProperty(kPhysPropertyController, 0);
    }
    first.AttachToBody(bodies[0], oxPhysAttachParams{});
    second.AttachToBody(bodies[1], oxPhysAttachParams{});
    // bodies[2] belongs to no controller.
    MarkingAction action;
    struct Case {
        const char* what;
        kit::Body* a;
        kit::Body* b;
        oxPhysContactAction* onFirst;
        size_t asked;
    };
    // The action belongs to the first controller alone. It must be asked exactly once whether its
    // body is bodyA or bodyB, and the last case shows that a second controller without an action
    // neither blocks nor doubles the call.
    for (const Case c : {Case{"no action: the mix stands", bodies[0], bodies[2], nullptr, 0},
                         Case{"the action's body first", bodies[0], bodies[2], &action, 1},
                         Case{"the action's body second", bodies[2], bodies[0], &action, 1},
                         Case{"against another controller's body", bodies[1], bodies[0], &action, 1}}) {
        first.contactAction = c.onFirst;
        action.asked.clear();
        kit::ContactProperties properties;
        kit::ContactPointEvent event;
        event.bodyA = c.a;
        event.bodyB = c.b;
        event.properties = &properties;
        mixer.ContactPointAdded(event);
        EXPECT_EQ(action.asked.size(), c.asked) << c.what;
        if (c.asked) {
            EXPECT_EQ(action.asked[0], &first) << c.what;
            EXPECT_EQ(properties.friction, 999) << c.what;
        } else {
            kit::ContactProperties mixed;
            table.MixContactMaterial(cube, cube, mixed);
            EXPECT_EQ(properties.friction, mixed.friction) << c.what;
        }
    }
    // The action was declared after the controllers and is destroyed before them, so the pointer
    // is cleared while it is still valid. The controllers then detach before the references to
    // their bodies are dropped.
    first.contactAction = nullptr;
    first.Detach();
    second.Detach();
    for (kit::Body* body : bodies)
        body->RemoveReference();
    cube->RemoveReference();
}

// ---- Registry -----------------------------------------------------------------------------------------

// A pure-dynamics controller that counts its filter updates and phases.
class CountingController : public oxPhysControllerPureDyn {
  public:
    void UpdateCollisionFilter() override {
        ++filterUpdates;
        oxPhysControllerPureDyn::UpdateCollisionFilter();
    }
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override {
        phases.push_back(phase);
        oxPhysControllerPureDyn::Update(phase, step, extra);
    }
    int filterUpdates = 0;
    std::vector<uint32_t> phases;
};

TEST(ControllerPairs, TheTriangleOf1024SlotsHasOneBitPerPair) {
    // The diagonal is included, so 1024 slots need 1024 x 1025 / 2 = 524800 bits: the last index
    // is 524799, and 524800 / 32 gives 16400 words. The order of the two slots does not matter.
    EXPECT_EQ(CPhysicsControllerRegistry::PairBitIndex(1024, 1023, 1023), 524799u);
    EXPECT_EQ(CPhysicsControllerRegistry::PairBitIndex(1024, 0, 0), 0u);
    EXPECT_EQ(CPhysicsControllerRegistry::PairBitIndex(1024, 5, 2),
              CPhysicsControllerRegistry::PairBitIndex(1024, 2, 5));
    CPhysicsControllerRegistry registry;
    registry.Init(1024);
    EXPECT_EQ(registry.WordCount(), 16400u);
    // Every pair of a small table has a bit of its own.
    std::set<uint32_t> seen;
    for (int32_t i = 0; i < 40; ++i)
        for (int32_t j = i; j < 40; ++j)
            EXPECT_TRUE(seen.insert(CPhysicsControllerRegistry::PairBitIndex(40, i, j)).second)
                << i << ", " << j;
    // The loops insert 40 x 41 / 2 = 820 distinct indices and the largest is below 820, so the
    // bits are packed without a gap.
    EXPECT_LT(*seen.rbegin(), 40u * 41 / 2);
}

TEST(ControllerPairs, SwitchesStateBitOneAndReusedSlots) {
    CPhysicsControllerRegistry registry;
    registry.Init(8);
    CountingController a, b, c, d;
    registry.RegisterObject(a);
    registry.RegisterObject(b);
    EXPECT_EQ(a.managerIndex, 0);
    EXPECT_EQ(b.managerIndex, 1);
    EXPECT_EQ(a.managerFlags, kPhysStateInactive);  // no world: never in one
    EXPECT_TRUE(registry.CollisionFilterAllows(a, b));
    registry.SetPairCollision(a, b, false);
    EXPECT_FALSE(registry.CollisionFilterAllows(a, b));
    // A switch that really changes re-filters both controllers, once each. The counts stay at 1
    // when the same pair is switched off again with its arguments swapped, since both orders reach
    // the same bit.
    EXPECT_EQ(a.filterUpdates, 1);
    EXPECT_EQ(b.filterUpdates, 1);
    registry.SetPairCollision(b, a, false);  // already off: nothing is re-filtered
    EXPECT_EQ(a.filterUpdates, 1);
    EXPECT_EQ(b.filterUpdates, 1);

    // B spares the controllers before it and refuses those after it.
    b.managerFlags |= kPhysStateNoLaterPairs;
    // C takes slot 2, after B in slot 1, so the flag on B turns this pair off. A in slot 0 has no
    // such flag and accepts C.
    registry.RegisterObject(c);
    EXPECT_FALSE(registry.CollisionFilterAllows(c, b));
    EXPECT_TRUE(registry.CollisionFilterAllows(c, a));
    EXPECT_FALSE(registry.CollisionFilterAllows(a, b));  // the switch made before, not state bit 1

    // A's slot goes to D, which collides with everyone: A's switches are gone.
    registry.UnregisterObject(a);
    EXPECT_FALSE(registry.IsRegistered(a));
    b.managerFlags &= ~kPhysStateNoLaterPairs;
    // The bit for slots 0 and 1 was switched off for A and B. D now sits in slot 0, so it can
    // collide with B only if the reused slot's bits were turned back on.
    registry.RegisterObject(d);
    EXPECT_EQ(d.managerIndex, 0);
    EXPECT_TRUE(registry.CollisionFilterAllows(d, b));
    EXPECT_TRUE(registry.CollisionFilterAllows(d, c));

    registry.ClearPairsOf(c.managerIndex);
    EXPECT_FALSE(registry.CollisionFilterAllows(c, d));
    EXPECT_FALSE(registry.PairBit(c.managerIndex, c.managerIndex));
    // The destination comes first, so C takes over D's switches and collides with B again.
    registry.CopyPairs(c.managerIndex, d.managerIndex);
    EXPECT_TRUE(registry.CollisionFilterAllows(c, b));
    EXPECT_FALSE(registry.CollisionFilterAllows(c, d));  // destination and source are kept apart
    // The registry was declared first and outlives the controllers, so those still registered have
    // to leave before they are destroyed.
    for (CountingController* x : {&b, &c, &d})
        registry.UnregisterObject(*x);
}

TEST(ControllerPairs, PastTheLastSlotAControllerCollidesByLayersOnly) {
    CPhysicsControllerRegistry registry;
    registry.Init(2);
    CountingController a, b, c;
    registry.RegisterObject(a);
    registry.RegisterObject(b);
    registry.RegisterObject(c);
    // Both slots are taken, so C is registered with index -1. Pair arithmetic on -1 would reach a
    // bit of some other pair, so the switch call must do nothing: A's diagonal bit stays on and A
    // is not re-filtered.
    EXPECT_EQ(c.managerIndex, -1);
    registry.SetPairCollision(a, c, false);  // no bits of its own: no switch, and A's stay as they were
    EXPECT_TRUE(registry.CollisionFilterAllows(a, c));
    EXPECT_TRUE(registry.PairBit(a.managerIndex, a.managerIndex));
    EXPECT_EQ(a.filterUpdates, 0);
    for (CountingController* x : {&a, &b, &c})
        registry.UnregisterObject(*x);
}

TEST(ControllerPairs, TwoDynamicBodiesWithTheirPairOffPassThroughEachOtherNotThroughScenery) {
    // The floor's top is at y = 0 (centre -5, half extent 5). Each cube is 1 high, so the lower
    // one rests with its centre at 0.5. The upper one, dropped from 3, stops on it at 1.5, or with
    // the pair off passes through it and rests on the floor at 0.5. Layers 2 and 3 allow each of
    // these contacts, so the pair switch alone makes the difference.
    for (bool pairOn : {true, false}) {
        SCOPED_TRACE(pairOn ? "pair on" : "pair off");
        kit::World* world = kit::World::Create({});
        CPhysicsControllerRegistry registry;
        registry.Init(16);
        // The registry has its world before anything registers, because registering is what puts
        // the cubes in the world here; without a world the controllers would be left inactive.
        registry.SetWorld(world);
        CPhysicsCollisionFilter filter(&registry);
        world->SetCollisionFilter(&filter);
        kit::Shape* slab = Box(5);
        kit::BodyInfo floorInfo;
        floorInfo.shape = slab;
        floorInfo.motionType = kit::kMotionFixed;
        floorInfo.transform = kit::Transform::Translation(0, -5, 0);
        floorInfo.filterInfo = 2;  // scenery, no controller
        kit::Body* floor = kit::Body::Create(floorInfo);
        world->AddBody(floor);
        kit::Shape* cube = Box(0.5f);
        auto lower = std::make_unique<CountingController>();
        auto upper = std::make_unique<CountingController>();
        kit::Body* bodies[2];
        CountingController* controllers[2] = {lower.get(), upper.get()};
        const float heights[2] = {0.5f, 3.0f};
        for (int i = 0; i < 2; ++i) {
            kit::BodyInfo info;
            info.shape = cube;
            info.transform = kit::Transform::Translation(0, heights[i], 0);
            info.filterInfo = 3;
            bodies[i] = kit::Body::Create(info);
            bodies[i]->SetProperty(kPhysPropertyController, 0);
            controllers[i]->AttachToBody(bodies[i], oxPhysAttachParams{});
            registry.RegisterObject(*controllers[i]);
            EXPECT_EQ(controllers[i]->managerFlags, 0u);  // in the world
        }
        if (!pairOn) registry.SetPairCollision(*lower, *upper, false);
        for (int step = 0; step < 240; ++step)
            world->Step(1.0f / 60);
        EXPECT_NEAR(bodies[0]->GetPosition().y, 0.5f, 0.05f);
        EXPECT_NEAR(bodies[1]->GetPosition().y, pairOn ? 1.5f : 0.5f, 0.05f);
        // The controllers leave the registry and then the world while both still exist. The
        // filter, which was built on the registry, is taken off the world before either goes out
        // of scope.
        for (CountingController* c : controllers) {
            registry.UnregisterObject(*c);
            c->RemoveFromWorld(world);
        }
        // The controllers let go of their bodies before the bodies go.
        lower.reset();
        upper.reset();
        world->RemoveBody(floor);
        world->SetCollisionFilter(nullptr);
        world->RemoveReference();
        for (kit::Body* b : bodies)
            b->RemoveReference();
        floor->RemoveReference();
        cube->RemoveReference();
        slab->RemoveReference();
    }
}

// A walking character with a say of its own in the filter: it refuses every pair while asked to.
class RefusingCharacter : public CCharacterPhysController {
  public:
    // Notes whom it was asked about even though the method is const, so a test can tell a refusal
    // by the character from one made before the character was reached.
    bool ShouldCollideWith(const oxPhysController* other) const override {
        asked = other;
        return !refuse;
    }
    bool refuse = false;
    mutable const oxPhysController* asked = nullptr;
};

TEST(CharacterFilter, AWalkingCharactersOwnFilterHasTheLastSayOnAPairTheLayersAllow) {
    CPhysicsCollisionFilter filter(nullptr);
    kit::Shape* cube = Box(0.5f);
    kit::Body* bodies[2];
    for (kit::Body*& body : bodies) {
        kit::BodyInfo info;
        info.shape = cube;
        info.filterInfo = 3;
        body = kit::Body::Create(info);
    }
    RefusingCharacter character;
    CountingController other;
    // The property is a plain integer, so the pointer is turned into the base type first. Whoever
    // reads it back as that type then gets the right address, even if the base part does not sit
    // at the start of the derived object.
    bodies[0]->SetProperty(kPhysPropertyController,
                           reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&character)));
    bodies[1]->SetProperty(kPhysPropertyController,
                           reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&other)));
    EXPECT_TRUE(filter.IsCollidablePairEnabled(*bodies[0], *bodies[1]));
    EXPECT_EQ(character.asked, &other);
    character.refuse = true;
    EXPECT_FALSE(filter.IsCollidablePairEnabled(*bodies[0], *bodies[1]));
    EXPECT_FALSE(filter.IsCollidablePairEnabled(*bodies[1], *bodies[0])) << "whichever object comes first";
    // Layers that do not collide decide before the character is asked.
    character.refuse = false;
    character.asked = nullptr;
    // Layer 1 collides with 17 alone, so layer 3 against 1 is refused by the table and the
    // character's record stays empty.
    bodies[1]->SetFilterInfo(1);
    EXPECT_FALSE(filter.IsCollidablePairEnabled(*bodies[0], *bodies[1]));
    EXPECT_EQ(character.asked, nullptr);
    for (kit::Body* body : bodies)
        body->RemoveReference();
    cube->RemoveReference();
}

// ---- Phases and ropes ---------------------------------------------------------------------------------

TEST(RopeJobs, RopesAreSharedOutByDescendingWorkToTheLeastLoadedJob) {
    // Costs are negative work, so the smallest number is the heaviest rope. By work the ropes go
    // 10, 8, 6, 4 to the four jobs, and the last, 2, joins the least loaded, the one with 4, whose
    // total becomes -6.
    const int32_t costs[] = {-4, -10, -2, -8, -6};
    CPhysicsRopeJob jobs[4];
    AssignRopeJobs(costs, 5, 4, jobs);
    auto workOf = [&](const CPhysicsRopeJob& job) {
        std::vector<int32_t> work;
        for (int32_t rope : job.entries)
            work.push_back(-costs[rope]);
        return work;
    };
    EXPECT_EQ(workOf(jobs[0]), std::vector<int32_t>{10});
    EXPECT_EQ(workOf(jobs[1]), std::vector<int32_t>{8});
    EXPECT_EQ(workOf(jobs[2]), std::vector<int32_t>{6});
    EXPECT_EQ(workOf(jobs[3]), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(jobs[3].total, -6);
    // 128 equal ropes: 32 a job, and a job has room for them all.
    std::vector<int32_t> equal(128, -3);
    // The same job array is used again without clearing, so the function has to empty the old
    // entries itself for the sizes to come out at 32.
    AssignRopeJobs(equal.data(), 128, 4, jobs);
    for (const CPhysicsRopeJob& job : jobs)
        EXPECT_EQ(job.entries.size(), 32u);
    // Fewer ropes than jobs: a job each.
    AssignRopeJobs(costs, 2, 2, jobs);
    // With a job for each rope nothing is sorted: rope 0 goes to job 0 although rope 1 has more
    // work, 10 against 4.
    EXPECT_EQ(jobs[0].entries, std::vector<int32_t>{0});
    EXPECT_EQ(jobs[1].entries, std::vector<int32_t>{1});
}

class TestRope : public oxPhysControllerPureDyn, public IPhysicsRopeStep {
  public:
    explicit TestRope(std::vector<std::string>& log, uint32_t work) : log_(log), work_(work) {}
    uint32_t GetType() const override { return 4; }
    void AddToWorld(kit::World*) override {}
    bool IsInWorld(const kit::World* world) const override { return world != nullptr; }
    void PrepareStep(const oxPhysStepInfo&) override { log_.push_back("prepare"); }
    bool IsCulled() const override { return false; }
    void PrepareSolver(uint32_t& first, uint32_t& second) override {
        first = work_;
        second = 1;
    }
    void Solve() override { log_.push_back("solve " + std::to_string(work_)); }
    void* SolverBlock() override { return nullptr; }
    void TakeResults() override { log_.push_back("results"); }
    void FinishStep() override { log_.push_back("finish"); }

  private:
    std::vector<std::string>& log_;
    uint32_t work_;
};

TEST(RopeJobs, OneRopeIsSolvedOnTheCallingThreadAndPhasesRunKindByKind) {
    kit::World* world = kit::World::Create({});
    CPhysicsControllerRegistry registry;
    registry.Init(16);
    registry.SetWorld(world);
    std::vector<std::string> log;
    TestRope rope(log, 5);
    registry.RegisterObject(rope);
    // The last argument permits jobs, but a single rope gets none. It is prepared, solved and
    // finished in turn, and TakeResults, which would log a line of its own, is not called.
    registry.RunControllers(0, oxPhysStepInfo{}, 0, true);
    EXPECT_EQ(registry.lastRopeJobCount, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"prepare", "solve 5", "finish"}));
    TestRope second(log, 9);
    registry.RegisterObject(second);
    log.clear();
    registry.RunControllers(0, oxPhysStepInfo{}, 0, true);
    // Two ropes with jobs permitted make a job each; with the argument false the same two make
    // none, so the count is set afresh on each run.
    EXPECT_EQ(registry.lastRopeJobCount, 2);
    registry.RunControllers(0, oxPhysStepInfo{}, 0, false);
    EXPECT_EQ(registry.lastRopeJobCount, 0);
    registry.UnregisterObject(rope);
    registry.UnregisterObject(second);
    registry.Term();
    world->RemoveReference();
}

// A constraint controller without a body: it answers with the hash and instance flag it was given
// and counts the calls, so a test can see which controllers the registry picked.
class TestExternal : public oxPhysControllerPureDyn, public IPhysicsExternalConstraint {
  public:
    TestExternal(uint64_t hash, bool instance) : hash_(hash), instance_(instance) {}
    uint32_t GetType() const override { return kPhysKindConstraint; }
    void AddToWorld(kit::World*) override {}
    bool IsInWorld(const kit::World* world) const override { return world != nullptr; }
    uint64_t ConstrainedEntityHash() const override { return hash_; }
    bool HasConstraintInstance() const override { return instance_; }
    void BreakConstraint() override { ++breaks; }
    void RestoreConstraint() override { ++restores; }
    int breaks = 0, restores = 0;

  private:
    uint64_t hash_;
    bool instance_;
};

TEST(ExternalConstraints, BreakAndRestoreReachTheControllersOfTheNamedEntity) {
    kit::World* world = kit::World::Create({});
    CPhysicsControllerRegistry registry;
    registry.Init(8);
    registry.SetWorld(world);
    TestExternal named(0x1234, true), other(0x9999, true), empty(0x1234, false), inactive(0x1234, true);
    for (TestExternal* c : {&named, &other, &empty, &inactive})
        registry.RegisterObject(*c);
    // Set after registering, because registering writes the flags itself. Apart from the named
    // controller, each of the others misses one condition: the right hash, a constraint instance,
    // or being active.
    inactive.managerFlags |= kPhysStateInactive;
    registry.DestroyExternalConstraints(0x1234);
    // Hash 0 matches none of them and must not be taken to mean every entity; a second break of
    // the named one would show.
    registry.DestroyExternalConstraints(0);
    registry.RestoreExternalConstraints(0x1234);
    EXPECT_EQ(named.breaks, 1);
    EXPECT_EQ(named.restores, 1);
    EXPECT_EQ(other.breaks + empty.breaks + inactive.breaks, 0);
    registry.Term();
    world->RemoveReference();
}

// ---- System groups ------------------------------------------------------------------------------------

TEST(SystemGroups, ThirtyTwoInstancesTakeAGroupEachAndTheLastSharesThirty) {
    // Each instance: a table of one rigid-body entry bound to its own body.
    struct Instance {
        oxPhysDataInstance table;
        // The table is laid out in this buffer, so an Instance must not move once set up; the
        // vector below gets its 33 elements at once and does not grow.
        uint64_t buffer[8] = {};
        kit::Body* body = nullptr;
    };
    kit::Shape* cube = Box(0.5f);
    std::vector<Instance> instances(33);
    for (Instance& p : instances) {
        kit::BodyInfo info;
        info.shape = cube;
        info.filterInfo = 3;
        p.body = kit::Body::Create(info);
        p.body->SetProperty(kPhysPropertyEntryIndex, 0);
        ASSERT_TRUE(p.table.SetupInBuffer(p.body, {1, 0, 0}, p.buffer));
        ASSERT_TRUE(p.table.AddEntry(1, oxPhysDataInstance::kEntryRigidBody, 0));
        ASSERT_TRUE(p.table.BindEntry(p.body));
    }
    // Neither an empty table nor a null one may use up a group, which shows below in that instance
    // 0 still gets slot 0.
    oxPhysDataInstance empty;
    g_PhysicsManager.AllocSystemGroup(&empty);  // no elements: no group
    g_PhysicsManager.AllocSystemGroup(nullptr);
    for (Instance& p : instances)
        g_PhysicsManager.AllocSystemGroup(&p.table);
    for (int i = 0; i < 32; ++i) {
        const Instance& p = instances[static_cast<size_t>(i)];
        EXPECT_EQ(g_PhysicsManager.SystemGroupOwner(i), &p.table);
        // The group sits in bits 5 to 9 of the filter info, above the layer in bits 0 to 4. There
        // are 32 slots but the group numbers end at 30, so the instances in slots 30 and 31 share
        // that number.
        EXPECT_EQ((p.body->GetFilterInfo() >> 5) & 31, static_cast<uint32_t>(std::min(i, 30)));
        EXPECT_EQ(p.body->GetFilterInfo() & 31, 3u);
    }
    // The 33rd finds no slot and keeps the 0 it was created with; the filter bits alone do not
    // tell that from slot 0.
    EXPECT_EQ((instances[32].body->GetFilterInfo() >> 5) & 31, 0u);  // none left
    g_PhysicsManager.FreeSystemGroup(&instances[4].table);
    EXPECT_EQ(g_PhysicsManager.SystemGroupOwner(4), nullptr);
    EXPECT_EQ((instances[4].body->GetFilterInfo() >> 5) & 31, 4u);  // the bodies keep it
    g_PhysicsManager.AllocSystemGroup(&instances[32].table);
    EXPECT_EQ(g_PhysicsManager.SystemGroupOwner(4), &instances[32].table);
    // The manager is global, so slots left taken would carry over to later tests and point to
    // tables that no longer exist. Instance 4 is freed again although it owns nothing by now, as
    // slot 4 went to the 33rd.
    for (Instance& p : instances) {
        g_PhysicsManager.FreeSystemGroup(&p.table);
        p.table.Release();  // gives up the entry's reference: the body's creation reference, handed over
    }
    cube->RemoveReference();
}

}  // namespace
