// The controller base (listeners, their lock and dispatch), the collision filter, primitives and the
// library's start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/physics/breakables/phys_break_solver.h"
#include "engine/physics/breakables/phys_breakage.h"
#include "engine/physics/kit/phys_filter.h"
#include "engine/physics/kit/phys_primitive.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

// A controller with nothing behind it but a type.
class BareController : public oxPhysController {
  public:
    explicit BareController(uint32_t type = kPhysKindRigid) : type_(type) {}
    void Detach() override {}
    void Reset(const Mat44&) override {}
    void AddToWorld(kit::World*) override {}
    void RemoveFromWorld(kit::World*) override {}
    bool IsInWorld(const kit::World*) const override { return false; }
    void SetLinearVelocity(const Vec4&) override {}
    void GetLinearVelocity(Vec4& out) const override { out = {}; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = {}; }
    void SetPosition(const Vec4&) override {}
    void GetPosition(Vec4& out) const override { out = {0, 0, 0, 1}; }
    void SetTransform(const Mat44&) override {}
    void GetTransform(Mat44& out) const override { out = kMat44Identity; }
    // The lookup test tells its two controllers apart by this answer alone, since both are of this
    // same class.
    uint32_t GetType() const override { return type_; }
    void SetCollisionLayer(uint32_t) override {}
    uint32_t GetCollisionLayer() const override { return 0; }
    void UpdateCollisionFilter() override {}
    void WakeUp() override {}
    void Sleep() override {}

  private:
    uint32_t type_;
};

TEST(PhysControllerTest, ANinthListenerIsRefusedAndTheListStaysAsItWas) {
    BareController c;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    // The masks cycle through bits 0-4: listeners 0-4 have 1, 2, 4, 8 and 16, and 5-7 repeat 1, 2
    // and 4, so the eight accepted ones add up to 0x1F. The ninth wraps round to 8, which listener
    // 3 has too, so a wrong acceptance would not show in the mask; the count and HasListener have
    // to show it.
    for (int i = 0; i < 9; ++i)
        listeners.push_back(std::make_unique<RecordingListener>(1u << (i % 5)));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(c.AddListener(listeners[i].get()));
    EXPECT_FALSE(c.AddListener(listeners[8].get()));
    EXPECT_FALSE(c.AddListener(nullptr));
    EXPECT_EQ(c.listenerCount, 8);
    EXPECT_FALSE(c.HasListener(listeners[8].get()));
    EXPECT_EQ(c.listenerMask, 0x1Fu);
    // Removing one never added changes nothing; removing one frees its slot for the ninth.
    RecordingListener stranger(32);
    c.RemoveListener(&stranger);
    EXPECT_EQ(c.listenerCount, 8);
    c.RemoveListener(listeners[3].get());
    EXPECT_EQ(c.listenerCount, 7);
    EXPECT_TRUE(c.AddListener(listeners[8].get()));
    // The free slot is filled in place. Had the removal moved later listeners down, the ninth
    // would have landed at index 7 instead of 3.
    EXPECT_EQ(c.listeners[3], listeners[8].get());
}

TEST(PhysControllerTest, AContactAddedListenerHoldsALockOnlyWhileItIsThere) {
    PhysicsLibrary library(4000);
    // Counted after start-up, because the library takes locks of its own; the checks below are
    // relative to this number.
    const uint32_t before = g_oxPhys.LocksTaken();
    {
        BareController c;
        // Only bit 1 calls for a lock. The other listener has two kinds, 2 and 4, and still leaves
        // the controller without one.
        RecordingListener added(1), other(2 | 4);
        EXPECT_TRUE(c.AddListener(&other));
        EXPECT_EQ(c.listenerLock, nullptr);
        EXPECT_TRUE(c.AddListener(&added));
        ASSERT_NE(c.listenerLock, nullptr);
        EXPECT_EQ(g_oxPhys.LocksTaken(), before + 1);
        c.RemoveListener(&added);
        EXPECT_EQ(c.listenerLock, nullptr);
        EXPECT_EQ(g_oxPhys.LocksTaken(), before);
        // Added again so that the controller owns a lock when the scope ends; otherwise the last
        // check would have nothing to see returned.
        EXPECT_TRUE(c.AddListener(&added));
        EXPECT_NE(c.listenerLock, nullptr);
    }
    EXPECT_EQ(g_oxPhys.LocksTaken(), before);  // the controller gave it back when it went
}

TEST(PhysControllerTest, AListenerWantingContactsIsRefusedWhenNoLockIsLeft) {
    PhysicsLibrary library(4000, 4);  // the two queues and the two grouping workspaces take every lock
    BareController c;
    RecordingListener added(1);
    // The refusal is complete: neither the count nor the mask keeps a trace of the listener.
    EXPECT_FALSE(c.AddListener(&added));
    EXPECT_EQ(c.listenerCount, 0);
    EXPECT_EQ(c.listenerMask, 0u);
}

// A listener is called when its mask has the bit of the event, and the result is false as soon as
// one of those called refuses. The refusing listener is added first, so a dispatch that stopped at
// the first refusal would leave the second one uncalled.
TEST(PhysControllerTest, DispatchCallsEveryListenerOfTheKindAndAnyRefusalWins) {
    BareController c;
    RecordingListener first(1 | 2), second(1), third(4);
    first.refuse = true;
    c.AddListener(&first);
    c.AddListener(&second);
    c.AddListener(&third);
    oxPhysCollisionInfo info;
    EXPECT_FALSE(c.DispatchEvent(1, &info));
    EXPECT_EQ(first.Count(1), 1);
    EXPECT_EQ(second.Count(1), 1);  // still called after the refusal
    EXPECT_EQ(third.calls.size(), 0u);
    EXPECT_TRUE(c.DispatchEvent(4, &info));
    EXPECT_EQ(third.Count(4), 1);
    // A kind that is not a single listened-to bit reaches nobody and counts as accepted: 3
    // combines two bits and is not delivered even to the listener that has both, nobody has 64,
    // and 0 has no bit at all.
    for (uint32_t kind : {3u, 64u, 0u}) {
        EXPECT_TRUE(c.DispatchEvent(kind, &info));
    }
    // One call each from the two dispatches above; the three kinds in the loop added none.
    EXPECT_EQ(first.calls.size() + second.calls.size() + third.calls.size(), 3u);
    // Asking for no kind at all is answered with true, while 8 is in no listener's mask.
    EXPECT_TRUE(c.WantsEvents(0));
    EXPECT_TRUE(c.WantsEvents(1 | 2));
    EXPECT_FALSE(c.WantsEvents(8));
}

// Listeners subscribe to 16, but the kind they receive is refined from the velocity of the two
// bodies at the contact point: 17 for an impact, 18 for a slide, and 16 itself when neither
// applies.
TEST(PhysControllerTest, CollisionRecordsAreClassifiedAsImpactSlideOrContact) {
    BareController c;
    RecordingListener listener(16);
    c.AddListener(&listener);
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    kit::Body* a = MakeBox(world, 0, 0.5f, 0);
    // This body is fixed, so the velocity given to the other one is also the relative velocity.
    // With the normal along +y, {1, -2, 0} splits into 2 towards the surface and 1 along it, and
    // {0.15, 0, 0} is purely along it.
    kit::Body* b = MakeBox(world, 0, -0.5f, 0, 0.5f, 1, kit::kMotionFixed);
    oxPhysCollisionInfo info;
    info.object = a;
    info.other = b;
    info.position = {0, 0, 0, 1};
    info.normal = {0, 1, 0, 0};
    struct Case {
        kit::Vector4 velocity;
        uint32_t expected;
    } cases[] = {
        {{1, -2, 0, 0}, 17},     // approaching and moving along: impact
        {{0.15f, 0, 0, 0}, 18},  // sliding slowly
        {{0, 0, 0, 0}, 16},      // at rest: contact
    };
    for (const Case& k : cases) {
        a->SetLinearVelocity(k.velocity);
        // Cleared for each case, so that the size of one below means exactly one call for this
        // record.
        listener.calls.clear();
        // The same record serves all the cases; the reset keeps a value from an earlier dispatch
        // out of the next classification.
        info.projectedVelocity = 0;
        c.DispatchEvent(16, &info);
        ASSERT_EQ(listener.calls.size(), 1u);
        EXPECT_EQ(listener.calls[0].kind, k.expected);
    }
    a->RemoveReference();
    b->RemoveReference();
    world->RemoveReference();
}

TEST(PhysControllerTest, ControllersAreFoundFromTheirObjects) {
    BareController pure(kPhysKindRigid), effector(kPhysKindEffector);
    kit::Body* body = MakeBox(nullptr, 0, 0, 0);
    kit::Body* bare = MakeBox(nullptr, 0, 0, 0);
    // With the property gone, the lookup has to cope with an object that has no entry for a
    // controller, and answers null as it does for a null object.
    bare->RemoveProperty(kPhysPropertyController);
    EXPECT_EQ(GetPhysControllerOfObject(nullptr), nullptr);
    EXPECT_EQ(GetPhysControllerOfObject(bare), nullptr);
    // The property stores a plain integer, so the pointer is converted to the base class first.
    // The value is read back as that base pointer, and a derived pointer may have a different
    // address.
    body->SetProperty(kPhysPropertyController,
                      reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&effector)));
    EXPECT_EQ(GetPhysControllerOfObject(body), &effector);
    // The object has a controller, but its type is not the rigid one, so the narrower lookup
    // answers null.
    EXPECT_EQ(GetPureDynControllerOfObject(body), nullptr);
    // The first object of the pair has no controller, so the answer must come from the second.
    const kit::WorldObject* pair[2] = {bare, body};
    EXPECT_EQ(GetPhysControllerOfPair(pair), &effector);
    // Setting the same key again replaces the effector, and the narrower lookup now accepts what
    // it finds.
    body->SetProperty(kPhysPropertyController,
                      reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&pure)));
    EXPECT_EQ(GetPureDynControllerOfObject(body), &pure);
    body->RemoveReference();
    bare->RemoveReference();
}

// ---- Filter ----

constexpr uint32_t Word(uint32_t layer, uint32_t group = 0, uint32_t rest = 0) {
    // The layer sits in bits 0-4 and the group code starts at bit 19; the last argument is merged
    // in unshifted, so callers place its bits themselves. Word(3, 7) is 3 | 7 << 19 = 0x380003.
    return layer | (group << 19) | rest;
}

TEST(PhysFilterTest, TheDecisionRule) {
    oxPhysBaseCollisionFilter filter;
    // The last three cases use group codes that would refuse the pair if the other fields agreed:
    // 3 against 3, and 7 against 7. They collide because a difference in bits 5-9, in bits 10-18
    // or in the primary group from bit 22 up is enough to leave the codes out of the decision.
    // Layer 0 on both sides keeps the matrix from interfering.
    struct Case {
        uint32_t a, b;
        bool collide;
        const char* what;
    } cases[] = {
        {Word(0) | (1u << 31), Word(0), false, "bit 31, even on layer 0"},
        {Word(31), Word(0), false, "layer 31"},
        {Word(3), Word(4), false, "matrix entry 0"},
        {Word(3), Word(3), true, "same layer"},
        {Word(0), Word(9), true, "layer 0 with any"},
        {Word(0, 3, 1u << 5), Word(0, 3), true, "bits 5-9 differ"},
        {Word(0, 3, 1u << 12), Word(0, 3), true, "bits 10-18 differ"},
        {Word(0, 7, 5u << 22), Word(0, 7, 6u << 22), true, "primary groups differ"},
    };
    for (const Case& c : cases) {
        // Each pair is asked in both orders, since the answer must not depend on which object
        // comes first.
        EXPECT_EQ(filter.IsCollisionEnabled(c.a, c.b), c.collide) << c.what;
        EXPECT_EQ(filter.IsCollisionEnabled(c.b, c.a), c.collide) << c.what;
    }
    // The default matrix has ones on the diagonal and in row and column 0. Entry (31, 0) is
    // therefore 1, although layer 31 against layer 0 was refused above: that refusal does not come
    // from the matrix.
    for (uint32_t i = 0; i < 32; ++i) {
        for (uint32_t j = 0; j < 32; ++j)
            EXPECT_EQ(filter.Entry(i, j), (i == j || i == 0 || j == 0) ? 1 : 0);
    }
}

// Group codes of two words that agree everywhere else: 7 meets nothing (not even 0), 0 meets 1-6, and
// 1-6 meet every code but their own.
TEST(PhysFilterTest, GroupCodes) {
    oxPhysBaseCollisionFilter filter;
    for (uint32_t a = 0; a < 8; ++a) {
        for (uint32_t b = 0; b < 8; ++b) {
            const bool expected = a != 7 && b != 7 && (a == 0 || b == 0 || a != b);
            // Both words share layer 3, which meets itself, and primary group 9, so the codes
            // alone decide. Codes 3 and 3 are refused, 3 and 4 collide, 0 and 0 collide, 0 and 7
            // are refused.
            EXPECT_EQ(filter.IsCollisionEnabled(Word(3, a, 9u << 22), Word(3, b, 9u << 22)), expected)
                << "codes " << a << " and " << b;
        }
    }
}

TEST(PhysFilterTest, ALayerRowKeepsTheMatrixSymmetric) {
    oxPhysBaseCollisionFilter filter;
    uint8_t row[oxPhysBaseCollisionFilter::kLayerRowSize];
    for (uint8_t& b : row)
        b = 1;
    row[9] = 0;
    // Setting one row also writes the matching column, so the 0 for layer 9 appears at (5, 9) and
    // (9, 5) alike. Were only the row written, the decision would depend on the order of the two
    // objects.
    filter.SetLayerRow(5, row);
    EXPECT_EQ(filter.Entry(5, 9), 0);
    EXPECT_EQ(filter.Entry(9, 5), 0);
    EXPECT_EQ(filter.Entry(7, 5), 1);
    EXPECT_FALSE(filter.IsCollisionEnabled(Word(5), Word(9)));
    EXPECT_TRUE(filter.IsCollisionEnabled(Word(5), Word(7)));
    // A row covers layers 0-27: the entries of layers 28-31 keep the defaults.
    for (uint32_t j = 28; j < 32; ++j) {
        // The row was all ones apart from layer 9, so a 0 here proves that these entries were not
        // written.
        EXPECT_EQ(filter.Entry(5, j), 0) << j;
        EXPECT_EQ(filter.Entry(j, 5), 0) << j;
    }
    // The opposite check, on the layer whose defaults are all ones: an empty row clears (0, 27)
    // but must leave (0, 28) and (30, 0) at 1.
    uint8_t none[oxPhysBaseCollisionFilter::kLayerRowSize] = {};
    filter.SetLayerRow(0, none);
    EXPECT_EQ(filter.Entry(0, 27), 0);
    EXPECT_EQ(filter.Entry(0, 28), 1);
    EXPECT_EQ(filter.Entry(30, 0), 1);
    EXPECT_EQ(filter.Entry(29, 29), 1);
}

TEST(PhysFilterTest, ListChildrenAndTheLayerOfACollidable) {
    oxPhysBaseCollisionFilter filter;
    kit::Shape* box = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    // One box is used for both children, so only their filter words tell them apart.
    kit::Shape* children[] = {box, box};
    // The first child carries a layer of its own; the second holds the marker that sends the
    // filter to the word of the body that owns the list.
    const uint32_t words[] = {Word(4), kPhysFilterUseOwner};
    kit::Shape* list = kit::CreateList(children, words, 2);
    kit::BodyInfo info;
    info.shape = list;
    info.filterInfo = Word(3);
    kit::Body* body = kit::Body::Create(info);
    kit::Body* other = MakeBox(nullptr, 0, 0, 0);
    other->SetFilterInfo(Word(3));
    EXPECT_FALSE(filter.IsCollisionEnabled(*body, *list, 0, *other));  // layer 4 against 3
    EXPECT_TRUE(filter.IsCollisionEnabled(*body, *list, 1, *other));   // the owner's layer 3
    // The ray has layer 3 and the child layer 4, the same matrix entry that refused the body
    // above.
    EXPECT_FALSE(filter.IsRayEnabled(Word(3), *list, 0));
    // The child with its own word takes the layer; the owner's word changes since a child uses it.
    SetCollidableLayer(6, *body);
    EXPECT_EQ(list->GetChildFilterInfo(0) & 31, 6u);
    // The marker must survive a layer change. With a layer written into it, the child would stop
    // following its owner.
    EXPECT_EQ(list->GetChildFilterInfo(1), kPhysFilterUseOwner);
    EXPECT_EQ(body->GetFilterInfo() & 31, 6u);
    EXPECT_EQ(std::string(kPhysLayerNames[26]), "COLL_SYS_COLLIDE_ONLY_VHC_AND_HERO");
    body->RemoveReference();
    other->RemoveReference();
    list->RemoveReference();
    box->RemoveReference();
}

// ---- Primitives ----

TEST(PhysPrimitiveTest, ShapesFromPrimitives) {
    oxPhysPrimitive p;
    // Type 3 succeeds without making a shape, whereas type 5 is a failure, so a true result does
    // not promise a shape.
    p.type = 3;
    EXPECT_TRUE(p.CreateShape());
    EXPECT_EQ(p.shape, nullptr);
    p.type = 5;
    EXPECT_FALSE(p.CreateShape());

    p.type = oxPhysPrimitive::kSphere;
    p.radius = 0.5f;
    p.mass = 0;
    ASSERT_TRUE(p.CreateShape());
    kit::Shape* first = p.shape;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p.massProperties.mass, 0);  // no mass, no mass properties
    // A second reference keeps the sphere alive past the next CreateShape, so that its count can
    // still be read: two now, one after the primitive drops its own.
    first->AddReference();
    p.type = oxPhysPrimitive::kBox;
    p.halfExtents = {1, 2, 3, 0};
    p.radius = 0.05f;
    p.mass = 6;
    p.setUserData = 1;
    p.userData = 77;
    ASSERT_TRUE(p.CreateShape());
    EXPECT_EQ(first->GetReferenceCount(), 1);  // the primitive let go of the first
    first->RemoveReference();
    ASSERT_NE(p.shape, nullptr);
    EXPECT_EQ(p.shape->GetType(), kit::ShapeType::kBox);
    EXPECT_EQ(p.shape->userData, 77u);
    // For a solid box of half extents 1, 2, 3 and mass 6, the inertia about x is mass / 3 * (2² +
    // 3²) = 2 * 13 = 26. The radius of 0.05 does not enter into it.
    EXPECT_FLOAT_EQ(p.massProperties.inertia[0].x, 2 * (4 + 9));
    kit::Shape* box = p.shape;
    // A negative mass fails, and the shape made before has to stay in place; a caller that gets
    // false still has its old shape.
    p.mass = -1;
    EXPECT_FALSE(p.CreateShape());
    EXPECT_EQ(p.shape, box);  // kept
    p.ReleaseShape();
    EXPECT_EQ(p.shape, nullptr);
}

TEST(PhysPrimitiveTest, SmallHelpers) {
    oxPhysGroupBuilder builder;
    EXPECT_EQ(PhysGroupBuilderNewGroup(builder), 0);
    EXPECT_EQ(PhysGroupBuilderNewGroup(builder), 1);
    // A group marked unused is handed out again before a new index is made. The flag is cleared
    // directly, which leaves the counter alone, so after three requests it reads 3.
    builder.groups[0].used = false;
    EXPECT_EQ(PhysGroupBuilderNewGroup(builder), 0);
    EXPECT_EQ(builder.live, 3);
    // The grid is 4 cells wide and 2 high with one bit per cell, row by row: cell (2, 1) is bit 1
    // * 4 + 2 = 6. Coordinates beyond either side answer false.
    oxPhysGrid grid{4, 2, {1u << 6}};
    EXPECT_TRUE(PhysGridIsCellFixed(grid, 2, 1));
    EXPECT_FALSE(PhysGridIsCellFixed(grid, 1, 2));
    EXPECT_FALSE(PhysGridIsCellFixed(grid, 9, 0));
    std::vector<oxPhysPairGroup> groups(2);
    // The first group stays empty, so the search has to go on to the second. The pair is matched
    // in order: 5, 6 is found and 6, 5 is not.
    groups[1].entries.push_back({{0, 0, 5, 6}});
    EXPECT_TRUE(PhysFindPairInGroups(groups, 5, 6));
    EXPECT_FALSE(PhysFindPairInGroups(groups, 6, 5));
    float length = 0;
    // The translation moves both ends by 5 along x, so the length is that of (3, 4, 0), which is
    // 5.
    PhysSetPathLength(length, Mat44SetTranslation({5, 0, 0, 1}), {0, 0, 0, 1}, {3, 4, 0, 1});
    EXPECT_FLOAT_EQ(length, 5);
    Mat44 frame = kMat44Identity;
    PhysClearPathFrame(frame);
    EXPECT_EQ(frame.r[2].x, 0.0f);
    // A comparison cannot tell -0 from 0, so the sign bit is checked instead.
    EXPECT_TRUE(std::signbit(frame.r[3].w));
}

// ---- Library start-up ----

TEST(OxPhysTest, InitMakesQueuesWithLocksOnlyWithAdditionalThreads) {
    const size_t before = kit::MemoryInUse();
    {
        PhysicsLibrary library(4000);
        EXPECT_EQ(g_oxPhys.collisionListener->capacity, 4000);
        EXPECT_EQ(g_oxPhys.constraintListener->capacity, 4000);
        EXPECT_EQ(g_oxPhys.LocksTaken(), 4u);  // the two queues and the two grouping workspaces
        // The 4 locks taken and the 508 left add up to the 512 the fixture's pool holds by
        // default.
        EXPECT_EQ(library.pool.free.size(), 508u);
        ASSERT_NE(g_oxPhys.unitSphere, nullptr);
        EXPECT_EQ(g_oxPhys.synchronizer->listener, g_oxPhys.collisionListener);
    }
    EXPECT_EQ(kit::MemoryInUse(), before);
    {
        // Without additional threads the queues still exist, but with capacity 0 and no lock.
        PhysicsLibrary library(0);
        EXPECT_EQ(g_oxPhys.collisionListener->capacity, 0);
        EXPECT_EQ(g_oxPhys.collisionListener->lock, nullptr);
        EXPECT_EQ(g_oxPhys.LocksTaken(), 0u);
    }
    EXPECT_EQ(g_oxPhys.collisionListener, nullptr);
}

// With additional threads every queue and grouping workspace needs a lock; a pool too small for them is
// said, and Init answers that it failed.
TEST(OxPhysTest, QueuesAndWorkspacesLeftWithoutALockFailInit) {
    struct Errors : oxLogSink {
        uint32_t Output(int level, const char*, const char*, int, const char* text) override {
            // Only errors are kept, so messages of other levels cannot upset the count below.
            if (level == kLogError) texts.push_back(text);
            return 0;
        }
        std::vector<std::string> texts;
    } errors;
    g_oxPhys.SetSink(&errors);
    for (size_t locks : {size_t{0}, size_t{1}, size_t{3}, size_t{4}}) {
        SCOPED_TRACE(locks);
        errors.texts.clear();
        // The globals are set by hand here, because the test needs the result of Init itself.
        TestLockPool pool(locks);
        g_oxPhys.multiThreaded = true;
        g_oxPhys.lockPool = &pool;
        g_oxPhys.queueCapacity = 4000;
        const uint32_t result = g_oxPhys.Init();
        // A failed Init keeps the locks it did get: with 3 in the pool, 3 are taken.
        EXPECT_EQ(g_oxPhys.LocksTaken(), std::min<uint32_t>(static_cast<uint32_t>(locks), 4u));
        // Needed after a failed Init as well, since this is what returns the locks of a partial
        // start-up.
        g_oxPhys.Term();
        // The pool dies at the end of this pass, so the global pointer to it must not outlive it.
        g_oxPhys.lockPool = nullptr;
        EXPECT_EQ(pool.free.size(), locks);  // every lock given back
        if (locks < 4) {
            EXPECT_NE(result, 0u);
            // One message covers all the missing locks: with an empty pool four are lacking, and
            // still a single error is logged.
            ASSERT_EQ(errors.texts.size(), 1u);
            EXPECT_NE(errors.texts[0].find("without a lock"), std::string::npos) << errors.texts[0];
        } else {
            EXPECT_EQ(result, 0u);
            EXPECT_TRUE(errors.texts.empty());
        }
    }
    // The sink is a local object; the global must let go of it before the test returns.
    g_oxPhys.SetSink(nullptr);
}

// Init makes only what is absent and Term undoes it once: a second call of either changes nothing.
TEST(OxPhysTest, ASecondInitOrTermChangesNothing) {
    PhysicsLibrary library(4000);
    oxPhysCollisionListener* listener = g_oxPhys.collisionListener;
    oxPhysPieceGrouping* grouping = g_oxPhys.groupingA;
    const uint32_t locks = g_oxPhys.LocksTaken();
    EXPECT_EQ(locks, 4u);
    EXPECT_EQ(g_oxPhys.Init(), 0u);
    EXPECT_EQ(g_oxPhys.collisionListener, listener);
    EXPECT_EQ(g_oxPhys.groupingA, grouping);
    EXPECT_EQ(g_oxPhys.LocksTaken(), locks);
    ASSERT_NE(g_oxPhys.groupingB, nullptr);
    EXPECT_EQ(g_oxPhys.groupingB->nodes.size(), 256u * 12);
    EXPECT_EQ(g_oxPhys.groupingB->buckets.size(), 256u * 8);
    EXPECT_EQ(g_oxPhys.groupingB->kind, 2u);
}

// The library's start-up makes the breakage pools and the force solver with their configured sizes (three
// rows per link, 8 passes, no tolerance, breaks allowed); Term frees them.
TEST(OxPhysTest, InitMakesTheBreakagePoolsAndSolver) {
    {
        PhysicsLibrary library(0);
        ASSERT_NE(g_oxPhys.breakagePools, nullptr);
        EXPECT_TRUE(g_oxPhys.breakagePools->IsCreated());
        ASSERT_NE(g_oxPhys.breakSolver, nullptr);
        const oxPhysBreakSolverConfig& config = g_oxPhys.breakSolver->Config();
        EXPECT_EQ(config.bodyCapacity, 256u);
        EXPECT_EQ(config.connectionCapacity, 512u);
        EXPECT_EQ(config.rowCapacity, 1536u);
        EXPECT_EQ(config.iterations, 8u);
        EXPECT_FLOAT_EQ(config.positionFactor, 1.0f);
        EXPECT_FLOAT_EQ(config.velocityFactor, 1.0f);
        EXPECT_FLOAT_EQ(config.tolerance, 0.0f);
        EXPECT_FALSE(config.noBreak);
        // None of these is given back, so the 256 bodies of the configured capacity run out and
        // the next request gets null.
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_NE(g_oxPhys.breakSolver->TakeBody(), nullptr);
        EXPECT_EQ(g_oxPhys.breakSolver->TakeBody(), nullptr);
    }
    EXPECT_EQ(g_oxPhys.breakagePools, nullptr);
    EXPECT_EQ(g_oxPhys.breakSolver, nullptr);
}

}  // namespace
}  // namespace physics_test
