// Breakable objects: pieces regrouped into compound bodies, links broken, welded and restored, the reset,
// and the impact model the break solver is given.
#include "engine/physics/breakables/breakable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/platform/contract.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

// The tests address pieces and links by these keys rather than by record number, because Create
// reorders and merges the body records: the anchor moves to the front, and four linked pieces end
// up sharing one record.
constexpr uint64_t kPieceA = 0xA0, kPieceB = 0xB0, kPieceC = 0xC0, kPieceD = 0xD0, kAnchor = 0xF0;
constexpr uint64_t kLinkAB = 0x1AB, kLinkBC = 0x1BC, kLinkCD = 0x1CD, kLinkAnchor = 0x1FA;

// Four unit boxes in a row along x, at x = 0, 1, 2, 3 and y = 5, linked A-B-C-D by counted links; with
// `anchored`, a shapeless anchor record (placed last in the data, so that Create moves it to record 0)
// holds A.
class BreakableData {
  public:
    // With `lists`, each piece's shape is a convex list of its two halves (upper, lower).
    explicit BreakableData(bool anchored, float threshold = 100.0f, bool lists = false) {
        // The box takes half extents, so 0.5 gives a unit box, and neighbours one apart along x
        // share a face.
        shape_ = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        if (lists) {
            // One half box, 0.25 high either side of its centre, serves both halves. Shifted by
            // +0.25 and -0.25 it fills the same -0.5 to 0.5 as the plain box. The order matters to
            // the tests: child 0 is the upper half, child 1 the lower.
            kit::Shape* half = kit::CreateBox({0.5f, 0.25f, 0.5f, 0}, 0);
            kit::Shape* halves[2] = {
                kit::CreateConvexTransformShape(half, kit::Transform::Translation(0, 0.25f, 0)),
                kit::CreateConvexTransformShape(half, kit::Transform::Translation(0, -0.25f, 0))};
            // The plain box is given up here, before its only pointer is overwritten.
            shape_->RemoveReference();
            shape_ = kit::CreateConvexList(halves, nullptr, 2);
            // Only the creation references go here. The code counts on the list holding its
            // children, and on each wrapper holding the half box, from this point on.
            for (kit::Shape* h : halves)
                h->RemoveReference();
            half->RemoveReference();
        }
        const uint64_t keys[4] = {kPieceA, kPieceB, kPieceC, kPieceD};
        for (int i = 0; i < 4; ++i) {
            kit::BodyInfo info;
            info.shape = shape_;
            // Two per piece, so a body made of the whole chain weighs 8 and a piece alone has an
            // inverse mass of 0.5. Later checks depend on both numbers.
            info.mass = 2;
            info.transform = kit::Transform::Translation(static_cast<float>(i), 5, 0);
            bodies_[i] = kit::Body::Create(info);
            bodies_[i]->SetProperty(kPhysPropertyController, 0);
            objects_.push_back(bodies_[i]);
            // The object number counts from 1: piece i is objects_[i] and gets i + 1. Zero is kept
            // for a record without an object, as the anchor has.
            data.bodies.records.push_back({keys[i], static_cast<uint32_t>(i + 1), 0});
            data.bodies.index.push_back({keys[i], static_cast<uint16_t>(i), 0});
            // The initial states run parallel to the body records, state i belonging to record i,
            // so both tables must be extended together and in the same order.
            oxPhysBodyInitState state;
            state.transform[12] = static_cast<float>(i);
            state.transform[13] = 5;
            state.mass = 2;
            // The diagonal of a 4x4 matrix. A unit cube of mass 2 has 2 * (1 + 1) / 12 = 1/3 about
            // each axis.
            state.inertia[0] = state.inertia[5] = state.inertia[10] = 1.0f / 3.0f;
            extra.bodyStates.push_back(state);
        }
        const uint64_t links[3] = {kLinkAB, kLinkBC, kLinkCD};
        for (int i = 0; i < 3; ++i)
            AddLink(links[i], bodies_[i], bodies_[i + 1], threshold);
        if (anchored) {
            // The anchor has object number 0 and comes after the four pieces, as record 4. Its
            // state, pushed below, is therefore state 4 until Create moves both to the front.
            data.bodies.records.push_back({kAnchor, 0, 0});
            data.bodies.index.push_back({kAnchor, 4, 0});
            oxPhysBodyInitState state;
            state.motionType = kit::kMotionFixed;
            extra.bodyStates.push_back(state);
            // A null second body is what makes this link hold A to the anchor instead of to
            // another piece.
            AddLink(kLinkAnchor, bodies_[0], nullptr, threshold);
        }
        data.hash = 0xB4EA;
        // The data points at members of this same object, so an instance has to stay where it was
        // built and has to outlive any controller made on it. The tests get the second by
        // declaring the chain before the controller.
        data.extra = &extra;
        data.hasExtra = 1;
        data.objects = objects_.data();
        data.objectCount = static_cast<uint32_t>(objects_.size());
    }
    // Gives back the one creation reference held for each joint and body and for the shape. A
    // controller on this data has to be gone or detached by then, which holds when it was declared
    // after the chain.
    ~BreakableData() {
        for (kit::Constraint* c : constraints_)
            c->RemoveReference();
        for (kit::Body* b : bodies_)
            b->RemoveReference();
        shape_->RemoveReference();
    }
    // Adds a breakable ball joint at the centre of `a`, marked as a link. The threshold is stored
    // twice, on the joint itself and in the parameters of the extra data. Tests that change only
    // the joint's own value leave the parameter at its old value.
    void AddLink(uint64_t key, kit::Body* a, kit::Body* b, float threshold) {
        kit::Constraint* c = kit::Constraint::CreateBallAndSocket(a, b, a->GetPosition());
        c->MakeBreakable(threshold, true, 0);
        constraints_.push_back(c);
        objects_.push_back(c);
        // Taken before the record is added, so it is the new record's own index. The object number
        // two lines on is read after its push and so counts from 1.
        const uint16_t record = static_cast<uint16_t>(data.constraints.records.size());
        data.constraints.records.push_back({key, static_cast<uint32_t>(objects_.size()), kBreakRecordLink});
        data.constraints.index.push_back({key, record, 0});
        oxPhysConstraintParams params;
        params.threshold = threshold;
        // Parameters run parallel to the constraint records, so a record added without one would
        // shift the match for those that follow.
        extra.constraintParams.push_back(params);
        // The push may have moved the vector's storage, so the pointer and the count are refreshed
        // after each added object.
        data.objects = objects_.data();
        data.objectCount = static_cast<uint32_t>(objects_.size());
    }
    // An ordinary joint (no link): a fixed joint whose frame lies at the point.
    kit::Constraint* AddJoint(uint64_t key, kit::Body* a, kit::Body* b, const kit::Vector4& at) {
        kit::Constraint* c =
            kit::Constraint::CreateFixed(a, b, kit::Transform::Translation(at.x, at.y, at.z));
        constraints_.push_back(c);
        objects_.push_back(c);
        const uint16_t record = static_cast<uint16_t>(data.constraints.records.size());
        data.constraints.records.push_back({key, static_cast<uint32_t>(objects_.size()), 0});
        data.constraints.index.push_back({key, record, 0});
        extra.constraintParams.push_back(oxPhysConstraintParams{});
        data.objects = objects_.data();
        data.objectCount = static_cast<uint32_t>(objects_.size());
        return c;
    }
    // Looks the record up by key on each call and returns a reference into the record table, so a
    // caller may write flags through it but must not keep it across anything that grows the table.
    // The key has to exist: a failed lookup only records a test failure and leaves r at -1.
    uint32_t& LinkFlags(uint64_t key) {
        int32_t r = -1;
        EXPECT_TRUE(data.FindConstraintByHash(key, r));
        return data.constraints.records[static_cast<size_t>(r)].flags;
    }

    oxPhysData data;
    oxPhysDataExtra extra;
    kit::Body* bodies_[4] = {};

  private:
    kit::Shape* shape_ = nullptr;
    std::vector<kit::Constraint*> constraints_;
    std::vector<void*> objects_;
};

// Runs phases 0, 1 and 2 of one controller step in order, without stepping any world. Since phase
// 1 comes before phase 2, a link that becomes stressed in this call's phase 2 has not yet used up
// any of its timer when the call returns.
void RunPhase2(oxPhysController& controller) {
    oxPhysStepInfo step;
    step.stepTime = kStep;
    controller.Update(0, step, 0);
    controller.Update(1, step, 0);
    controller.Update(2, step, 0);
}

// The matrix keeps its translation in row 3.
Vec4 Position(const Mat44& m) {
    return m.r[3];
}

class BreakableTest : public ::testing::Test {
  protected:
    // A member of the fixture, so the library is up before a test body starts and goes down only
    // after the test's own controllers, bodies and worlds are destroyed.
    PhysicsLibrary library{0};
};

TEST_F(BreakableTest, IntactLinksMakeOneBodyWithAListOfEveryPiece) {
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    EXPECT_EQ(controller.BodyCount(), 1);
    // The four records have been folded into one, since a record now stands for a body and the
    // pieces share it.
    ASSERT_EQ(chain.data.bodies.records.size(), 1u);
    const kit::Body* body = controller.GetPieceBody(3);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetShape()->GetChildCount(), 4);
    // Four pieces of mass 2 add up to 8.
    EXPECT_FLOAT_EQ(body->GetMass(), 8.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(controller.GetPieceBody(i), body);
        EXPECT_NEAR(Position(controller.GetPieceTransform(i)).x, static_cast<float>(i), 1e-5f);
    }
    // Every piece's key names the one body, at its place in the list.
    int32_t record = -1;
    uint16_t sub = 0;
    ASSERT_TRUE(chain.data.FindBodyByHash(kPieceC, record, sub));
    EXPECT_EQ(record, 0);
    EXPECT_EQ(sub, 2);
}

TEST_F(BreakableTest, BreakingTheMiddleLinkGivesTwoBodiesWithTheirLeadersVelocities) {
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    kit::Body* whole = controller.GetPieceBody(0);
    whole->SetLinearVelocity({1, 0, 0, 0});
    whole->SetAngularVelocity({0, 0, 2, 0});
    // Sampled before the break, because the regroup replaces the body. A and C lie 2 apart along
    // x, so a spin of 2 about z makes their y velocities differ by 4. Two new bodies that merely
    // copied the old linear velocity would therefore fail the checks below.
    const Vec4 atC =
        PhysFromKit(whole->GetPointVelocity(PhysToKit(Position(controller.GetPieceTransform(2)))), 0);
    const Vec4 atA =
        PhysFromKit(whole->GetPointVelocity(PhysToKit(Position(controller.GetPieceTransform(0)))), 0);

    // This call only marks the link and asks for a regroup. The bodies change in phase 2, so game
    // code may break several links and pay for one rebuild.
    controller.SetLinkBrokenByKey(nullptr, kLinkBC, true);
    EXPECT_EQ(controller.BodyCount(), 1);  // nothing happens before phase 2
    RunPhase2(controller);
    EXPECT_EQ(controller.BodyCount(), 2);
    kit::Body* first = controller.GetPieceBody(0);
    kit::Body* second = controller.GetPieceBody(2);
    ASSERT_NE(first, second);
    EXPECT_EQ(controller.GetPieceBody(1), first);
    EXPECT_EQ(controller.GetPieceBody(3), second);
    EXPECT_EQ(second->GetShape()->GetChildCount(), 2);
    // Each body moves as its leader (A, the root; C, the first of its group) moved.
    const Vec4 newAtC =
        PhysFromKit(second->GetPointVelocity(PhysToKit(Position(controller.GetPieceTransform(2)))), 0);
    const Vec4 newAtA =
        PhysFromKit(first->GetPointVelocity(PhysToKit(Position(controller.GetPieceTransform(0)))), 0);
    EXPECT_NEAR(newAtC.x, atC.x, 1e-4f);
    EXPECT_NEAR(newAtC.y, atC.y, 1e-4f);
    EXPECT_NEAR(newAtA.y, atA.y, 1e-4f);
    EXPECT_NEAR(second->GetAngularVelocity().z, 2.0f, 1e-5f);
    // The pieces stay where they were.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Position(controller.GetPieceTransform(i)).x, static_cast<float>(i), 1e-4f);
}

TEST_F(BreakableTest, AWeldedBrokenLinkKeepsItsPiecesTogether) {
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    controller.SetLinkWelded(kLinkBC, true);
    controller.SetLinkBrokenByKey(nullptr, kLinkBC, true);
    RunPhase2(controller);
    EXPECT_EQ(controller.BodyCount(), 1);
    // Taking the weld off is enough to part the pieces: the link stayed broken underneath it, so
    // it is not broken a second time here.
    controller.SetLinkWelded(kLinkBC, false);
    RunPhase2(controller);
    EXPECT_EQ(controller.BodyCount(), 2);
}

TEST_F(BreakableTest, TheSameValueTwiceSetsNoFlag) {
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    controller.SetLinkBrokenByKey(nullptr, kLinkAB, true);
    EXPECT_TRUE(controller.breakState & kBreakStateRegroup);
    EXPECT_EQ(chain.LinkFlags(kLinkAB) & 0xA4u, 0xA4u);  // broken, changed, broken by game code
    RunPhase2(controller);
    EXPECT_FALSE(controller.breakState & kBreakStateRegroup);
    EXPECT_EQ(chain.LinkFlags(kLinkAB) & kBreakRecordChanged, 0u);  // settled
    // The link is already broken, so the call changes nothing and asks for no regroup. Without
    // that check, repeated calls would rebuild the bodies for no gain.
    controller.SetLinkBrokenByKey(nullptr, kLinkAB, true);
    EXPECT_FALSE(controller.breakState & kBreakStateRegroup);
    EXPECT_EQ(chain.LinkFlags(kLinkAB) & kBreakRecordChanged, 0u);
}

TEST_F(BreakableTest, ResetGivesOneBodyAtTheInitialTransformsAtRestWithoutWelds) {
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    controller.SetAllLinksBroken(nullptr, true);
    // A-B and B-C come apart, but the welded C-D still holds its two pieces, which gives the three
    // bodies A, B and C with D.
    controller.SetLinkWelded(kLinkCD, true);
    RunPhase2(controller);
    EXPECT_EQ(controller.BodyCount(), 3);
    // B is moved and set falling so that the reset has both a transform and a velocity to undo.
    controller.GetPieceBody(1)->SetTransform(kit::Transform::Translation(7, 1, 1));
    controller.GetPieceBody(1)->SetLinearVelocity({0, -3, 0, 0});

    controller.Reset(kMat44Identity);
    EXPECT_EQ(controller.BodyCount(), 1);
    EXPECT_EQ(chain.LinkFlags(kLinkCD) & kBreakRecordWelded, 0u);
    // The mask covers bits 2 to 7, which include the broken, changed and broken-by-game-code bits
    // set above. The lowest two bits and those above bit 7 are left out of the check.
    for (uint64_t link : {kLinkAB, kLinkBC, kLinkCD})
        EXPECT_EQ(chain.LinkFlags(link) & 0xFCu, 0u);
    const kit::Body* body = controller.GetPieceBody(0);
    EXPECT_NEAR(body->GetLinearVelocity().y, 0.0f, 1e-6f);
    for (int i = 0; i < 4; ++i) {
        const Vec4 p = Position(controller.GetPieceTransform(i));
        EXPECT_NEAR(p.x, static_cast<float>(i), 1e-4f);
        EXPECT_NEAR(p.y, 5.0f, 1e-4f);
    }
}

TEST_F(BreakableTest, APieceHeldByTheAnchorAloneHasRankTwoAndTheAnchorMovesToRecordZeroOnce) {
    BreakableData chain(true);
    // Broken before Create, so the very first grouping already has to separate A from the rest.
    // Only the anchor link is left to hold A.
    chain.LinkFlags(kLinkAB) |= kBreakRecordBroken;
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, kPieceB, oxPhysBreakableDesc{}));
    // The anchor went from record 4 to record 0, so each piece moved up by one and A is now piece
    // 1.
    EXPECT_EQ(controller.FindPieceIndex(kAnchor), 0);
    EXPECT_EQ(controller.FindPieceIndex(kPieceA), 1);
    // This bit records that the initial states have been moved along with the anchor. State 0 is
    // now the fixed one, matching record 0.
    EXPECT_EQ(chain.extra.flags & 1, 1);
    EXPECT_EQ(chain.extra.bodyStates[0].motionType, kit::kMotionFixed);
    const oxPhysBreakablePiece& a = controller.Piece(1);
    EXPECT_EQ(a.groupBytes[2], 2);
    // The anchor counts as a body of its own although it has no shape.
    EXPECT_NE(a.groupBytes[1], 0xFF);
    // Anchor, root B's group (B, C, D), A alone.
    EXPECT_EQ(controller.BodyCount(), 3);

    // A second controller on data whose anchor is in place moves no initial state.
    BreakableData again(true);
    oxPhysControllerBreakable first, second;
    ASSERT_TRUE(first.Create(&again.data, 0, oxPhysBreakableDesc{}));
    const float x = again.extra.bodyStates[1].transform[12];
    // Detach brings back a record for each piece but leaves the anchor in front. The second Create
    // thus meets states that were already moved. Moving them again would take the fixed state out
    // of slot 0 and A's state, with the x compared here, out of slot 1.
    first.Detach();
    EXPECT_EQ(again.data.bodies.records[0].name, kAnchor);
    ASSERT_TRUE(second.Create(&again.data, 0, oxPhysBreakableDesc{}));
    EXPECT_EQ(again.extra.bodyStates[0].motionType, kit::kMotionFixed);
    EXPECT_EQ(again.extra.bodyStates[1].transform[12], x);
}

TEST_F(BreakableTest, CreateRefusesDataItCannotHold) {
    struct Case {
        const char* what;
        // Each case changes valid data in one way, just before Create. The lambdas capture
        // nothing, which is what lets them convert to this plain function pointer.
        void (*spoil)(BreakableData&, uint64_t& root, oxPhysBreakableDesc& desc);
    };
    const Case cases[] = {
        {"a fixed body with a shape",
         [](BreakableData& d, uint64_t&, oxPhysBreakableDesc&) {
             // State 2 belongs to C, which has a shape. A fixed state is accepted for the
             // shapeless anchor, as the anchored tests show, but not for a piece like this.
             d.extra.bodyStates[2].motionType = kit::kMotionFixed;
         }},
        {"a root naming no piece",
         [](BreakableData&, uint64_t& root, oxPhysBreakableDesc&) { root = 0x999; }},
        {"provider kind 3",
         [](BreakableData&, uint64_t&, oxPhysBreakableDesc& desc) { desc.providerKind = 3; }},
        {"no initial states", [](BreakableData& d, uint64_t&, oxPhysBreakableDesc&) { d.data.hasExtra = 0; }},
        {"more pieces than the limit",
         [](BreakableData& d, uint64_t&, oxPhysBreakableDesc&) {
             // With <= the loop ends at one record over the limit. The states grow with the
             // records, so a shortage of states cannot be the reason for the refusal.
             while (d.data.bodies.records.size() <= static_cast<size_t>(kBreakableMaxPieces)) {
                 d.data.bodies.records.push_back(d.data.bodies.records[0]);
                 d.extra.bodyStates.push_back(d.extra.bodyStates[0]);
             }
         }},
        {"more children than the limit",
         [](BreakableData& d, uint64_t&, oxPhysBreakableDesc&) {
             kit::Shape* box = kit::CreateBox({0.1f, 0.1f, 0.1f, 0}, 0);
             // The limit counts children, not just pieces: D brings limit - 2 of them and A, B and
             // C one each, which is limit + 1 in all. The same box stands in every slot of the
             // list.
             const std::vector<kit::Shape*> boxes(static_cast<size_t>(kBreakableMaxPieces - 2), box);
             kit::Shape* list = kit::CreateConvexList(boxes.data(), nullptr, static_cast<int>(boxes.size()));
             d.bodies_[3]->SetShape(list, {0, 0, 0, 1});
             list->RemoveReference();
             box->RemoveReference();
         }},
        {"a link that is not counted",
         [](BreakableData& d, uint64_t&, oxPhysBreakableDesc&) {
             d.LinkFlags(kLinkBC) |= kBreakRecordNotCounted;
         }},
        {"an ordinary joint without its joint",
         [](BreakableData& d, uint64_t&, oxPhysBreakableDesc&) {
             d.AddJoint(0x2AD, d.bodies_[0], d.bodies_[3], {1.5f, 5, 0, 1});
             // Object number 0 means no object, so the record describes a joint that is not there.
             d.data.constraints.records.back().object = 0;
         }},
        {"an ordinary joint holding a body of other data",
         [](BreakableData& d, uint64_t&, oxPhysBreakableDesc&) {
             kit::Shape* shape = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
             kit::BodyInfo info;
             info.shape = shape;
             // This body appears in no record of the data, so the controller has no piece to match
             // it to when it moves joints between bodies.
             kit::Body* stranger = kit::Body::Create(info);
             d.AddJoint(0x2AD, d.bodies_[0], stranger, {1.5f, 5, 0, 1});
             stranger->RemoveReference();  // the joint holds it
             shape->RemoveReference();
         }},
        {"progressive breakage without a counted link",
         [](BreakableData& d, uint64_t&, oxPhysBreakableDesc& desc) {
             desc.progressive = 1;
             d.data.constraints.records.clear();
             d.data.constraints.index.clear();
         }},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, so one spoiled chain cannot influence the next. A root key of
        // 0 is the ordinary setting that other tests create with.
        BreakableData chain(false);
        uint64_t root = 0;
        oxPhysBreakableDesc desc;
        c.spoil(chain, root, desc);
        oxPhysControllerBreakable controller;
        EXPECT_FALSE(controller.Create(&chain.data, root, desc)) << c.what;
        // A refused Create has to leave the controller holding no data.
        EXPECT_EQ(controller.Data(), nullptr) << c.what;
    }
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    // The refusal of null data leaves the controller usable, as the next line shows. The last line
    // then checks that a controller which already holds data refuses another Create.
    EXPECT_FALSE(controller.Create(nullptr, 0, oxPhysBreakableDesc{}));
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    EXPECT_FALSE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
}

// An ordinary fixed joint between the chain's ends: inside the one body while the links hold (out of the
// world), then between the two halves' bodies once B-C breaks, its frames where they were in the world
// although both bodies are new; A keeps rank 3 (the root), D takes rank 1 and leads its half; the teardown
// gives the joint back to the pieces' own bodies.
TEST_F(BreakableTest, AnOrdinaryJointFollowsItsPiecesFromBodyToBodyWithItsFrames) {
    BreakableData chain(false);
    // The joint's frame lies at x = 1.5, the middle of the chain, and it ties the two end pieces
    // directly, bypassing the links.
    kit::Constraint* joint = chain.AddJoint(0x2AD, chain.bodies_[0], chain.bodies_[3], {1.5f, 5, 0, 1});
    kit::Transform start[2];
    // The frames are read while the joint still ties the pieces' own bodies. They are the
    // reference for the comparisons after the break and after the reset.
    ASSERT_TRUE(joint->GetWorldFrames(start[0], start[1]));
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    {
        // The inner block destroys the controller before the world it was added to is released.
        oxPhysControllerBreakable controller;
        ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
        controller.AddToWorld(world);
        int32_t record = -1;
        ASSERT_TRUE(chain.data.FindConstraintByHash(0x2AD, record));
        // Bound once and read until the detach, so the checks below follow the live record. This
        // relies on the constraint table staying in place in between.
        const uint32_t& flags = chain.data.constraints.records[static_cast<size_t>(record)].flags;
        EXPECT_TRUE(flags & kBreakRecordInternal);
        EXPECT_EQ(joint->GetWorld(), nullptr);
        // Rank 3 marks the root and rank 1 the far end of an ordinary joint. B, which has only
        // links, stays at 0.
        EXPECT_EQ(controller.Piece(0).groupBytes[2], 3);
        EXPECT_EQ(controller.Piece(3).groupBytes[2], 1);
        EXPECT_EQ(controller.Piece(1).groupBytes[2], 0);

        controller.SetLinkBrokenByKey(world, kLinkBC, true);
        RunPhase2(controller);
        ASSERT_EQ(controller.BodyCount(), 2);
        EXPECT_FALSE(flags & kBreakRecordInternal);
        EXPECT_EQ(joint->GetWorld(), world);
        EXPECT_EQ(joint->GetBodyA(), controller.GetPieceBody(0));
        EXPECT_EQ(joint->GetBodyB(), controller.GetPieceBody(3));
        // D leads its half: the body is placed at D.
        EXPECT_NEAR(controller.GetPieceBody(3)->GetPosition().x, 3.0f, 1e-4f);
        kit::Transform now[2];
        ASSERT_TRUE(joint->GetWorldFrames(now[0], now[1]));
        for (int side = 0; side < 2; ++side)
            for (int r = 0; r < 4; ++r) {
                EXPECT_NEAR(now[side].rows[r].x, start[side].rows[r].x, 1e-4f) << side << r;
                EXPECT_NEAR(now[side].rows[r].y, start[side].rows[r].y, 1e-4f) << side << r;
            }
        // Falling, the two halves stay as the joint holds them: D three metres from A.
        for (int step = 0; step < 30; ++step)
            world->Step(kStep);
        const Vec4 a = Position(controller.GetPieceTransform(0));
        const Vec4 d = Position(controller.GetPieceTransform(3));
        EXPECT_LT(a.y, 4.5f);
        EXPECT_NEAR(d.x - a.x, 3.0f, 0.02f);
        EXPECT_NEAR(d.y - a.y, 0.0f, 0.02f);

        // The reset puts the pieces back where they started, the joint inside the one body again with
        // the frames it started with.
        controller.Reset(kMat44Identity);
        EXPECT_TRUE(flags & kBreakRecordInternal);
        EXPECT_EQ(joint->GetWorld(), nullptr);
        ASSERT_TRUE(joint->GetWorldFrames(now[0], now[1]));
        for (int side = 0; side < 2; ++side)
            EXPECT_NEAR(now[side].rows[3].x, start[side].rows[3].x, 1e-3f) << side;

        controller.Detach();
        EXPECT_EQ(joint->GetBodyA(), chain.bodies_[0]);
        EXPECT_EQ(joint->GetBodyB(), chain.bodies_[3]);
        ASSERT_TRUE(joint->GetWorldFrames(now[0], now[1]));
        // The pieces' own bodies hold the joint again, so the check compares its two frames with
        // each other and not with the starting place.
        EXPECT_NEAR(now[1].rows[3].x - now[0].rows[3].x, 0.0f, 0.02f);
    }
    world->RemoveReference();
}

// Pieces whose shapes are convex lists go into the compound bodies child by child, with every provider
// kind: the children place each half where it lies, a hit on a half names its piece, a piece keeping its
// place in its body keeps its wrappers through a regroup, and a piece alone is a body with its own list.
TEST_F(BreakableTest, ConvexListPiecesGoIntoTheirBodiesChildByChild) {
    for (uint32_t kind : {0u, 1u, 2u}) {
        SCOPED_TRACE(kind);
        BreakableData chain(false, 100.0f, true);
        oxPhysBreakableDesc desc;
        desc.providerKind = kind;
        oxPhysControllerBreakable controller;
        ASSERT_TRUE(controller.Create(&chain.data, 0, desc));
        ASSERT_EQ(controller.BodyCount(), 1);
        kit::Body* body = controller.GetPieceBody(0);
        const kit::Shape* shape = body->GetShape();
        // Some provider kinds wrap the list of children in a tree shape, so the list has to be
        // unwrapped before its children can be counted.
        if (shape->GetType() == kit::ShapeType::kBvTree) shape = shape->GetWrapped();
        // Four pieces with two halves each.
        ASSERT_EQ(shape->GetChildCount(), 8);
        EXPECT_TRUE(controller.Piece(2).flags & oxPhysBreakablePiece::kConvexList);
        // A piece remembers the number of its first child. A and B take children 0 to 3, so C
        // starts at 4 and its lower half is 4 + 1 = 5.
        EXPECT_EQ(controller.Piece(2).bodyChild, 4);
        // Child 5 is C's lower half: it lies a quarter below C's centre (x = 2, y = 5).
        kit::Vector4 min, max;
        shape->GetChild(5)->GetAabb(body->GetTransform(), min, max);
        EXPECT_NEAR((min.x + max.x) / 2, 2.0f, 1e-4f);
        EXPECT_NEAR((min.y + max.y) / 2, 4.75f, 1e-4f);
        EXPECT_EQ(controller.FindPieceHit(body, 5, {2, 4.75f, 0, 1}), kPieceC);
        // With child -1 no child is named and the position has to decide: x = 3, y = 5.2 lies
        // inside D.
        EXPECT_EQ(controller.FindPieceHit(body, -1, {3, 5.2f, 0, 1}), kPieceD);
        int32_t record = -1;
        uint16_t sub = 0;
        ASSERT_TRUE(chain.data.FindBodyByHash(kPieceC, record, sub));
        // The index entry holds the first child's number too, so it is 4 here where single-shape
        // pieces gave C a 2.
        EXPECT_EQ(sub, 4);

        // Remembered by address: after the break A still occupies children 0 and 1, and the same
        // wrapper has to be reused rather than built again.
        const kit::Shape* wrapperOfA = controller.Piece(0).childWrappers[1];
        ASSERT_NE(wrapperOfA, nullptr);
        controller.SetLinkBrokenByKey(nullptr, kLinkCD, true);
        RunPhase2(controller);
        ASSERT_EQ(controller.BodyCount(), 2);
        EXPECT_EQ(controller.Piece(0).childWrappers[1], wrapperOfA);
        const oxPhysBreakablePiece& d = controller.Piece(3);
        // D is alone now, so its body uses D's own list directly and needs no wrappers. Child
        // numbers in hits then count within that list, which is why child 1 below is D's lower
        // half.
        EXPECT_EQ(d.childWrappers[0], nullptr);
        EXPECT_EQ(controller.GetPieceBody(3)->GetShape(), d.shape);
        EXPECT_EQ(controller.FindPieceHit(controller.GetPieceBody(3), 1, {3, 4.75f, 0, 1}), kPieceD);
        EXPECT_NEAR(Position(controller.GetPieceTransform(3)).x, 3.0f, 1e-4f);

        controller.Detach();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(chain.bodies_[i]->GetShape()->GetType(), kit::ShapeType::kConvexList);
    }
}

// Keeps the model each recorded impulse is solved on.
class ModelRecordingBreakable : public oxPhysControllerBreakable {
  public:
    // Copies the model and then hands the call on unchanged, so the controller behaves as it would
    // without the recording.
    void AddPendingImpulse(oxPhysBreakablePiece& piece, const oxPhysImpulseBody& model, const Vec4& point,
                           const Vec4& impulse) override {
        models.push_back(model);
        oxPhysControllerBreakable::AddPendingImpulse(piece, model, point, impulse);
    }
    std::vector<oxPhysImpulseBody> models;
};

TEST_F(BreakableTest, TheImpactModelRaisesSmallInertiasToTheirFloors) {
    struct Case {
        Vec4 inertia;
        Vec4 used;
    };
    // In the first case the largest value is 10 and the smaller two are raised to 0.15 * 10 = 1.5.
    // In the second, 0.15 of 0.0001 would be only 0.000015, yet all three end at 0.00015, so a
    // fixed floor applies below the relative one.
    const Case cases[] = {
        {{10, 1, 0.0001f, 0}, {10, 1.5f, 1.5f, 0}},
        {{0.0001f, 0.0001f, 0.0001f, 0}, {0.00015f, 0.00015f, 0.00015f, 0}},
    };
    for (const Case& c : cases) {
        BreakableData chain(false);
        // State 3 is D's. It is changed before Create so that the controller reads the altered
        // inertia.
        float* inertia = chain.extra.bodyStates[3].inertia;
        inertia[0] = c.inertia.x;
        inertia[5] = c.inertia.y;
        inertia[10] = c.inertia.z;
        ModelRecordingBreakable controller;
        ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
        controller.ApplyImpulseAtHit({0, 0, 1, 0}, {kPieceD, {3, 5, 0, 1}});
        ASSERT_EQ(controller.models.size(), 1u);
        const oxPhysImpulseBody& model = controller.models[0];
        // The model stores inverses, so the expected value is 1 over the raised inertia, with a
        // tolerance of one percent of it.
        EXPECT_NEAR(model.inverseInertia[0].x, 1.0f / c.used.x, 1e-2f / c.used.x);
        EXPECT_NEAR(model.inverseInertia[1].y, 1.0f / c.used.y, 1e-2f / c.used.y);
        EXPECT_NEAR(model.inverseInertia[2].z, 1.0f / c.used.z, 1e-2f / c.used.z);
        // 1/2 for D's own mass of 2. The solve works on the single piece, not on the body of 8
        // that it currently belongs to.
        EXPECT_FLOAT_EQ(model.inverseMass, 0.5f);
    }
}

#if ZORVA_ASSERTS
// The impact solve indexes the pieces with numbers it computed itself: one out of range would read past
// the piece table.
class BreakableDeathTest : public BreakableTest {
  protected:
    // The threadsafe style runs the test binary again for each death check, so the child process
    // builds its own chain and controller from the start of the test.
    BreakableDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Makes PieceModel callable from the test without changing what it does.
class PieceModelBreakable : public oxPhysControllerBreakable {
  public:
    using oxPhysControllerBreakable::PieceModel;
};

TEST_F(BreakableDeathTest, APieceModelOutOfRangeIsABrokenContract) {
    BreakableData chain(false);
    PieceModelBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    ASSERT_EQ(controller.PieceCount(), 4);
    // Piece 3 is the last valid one of four. The two calls below step just outside the range on
    // either side, and the expected message has to name the index and the count.
    EXPECT_FLOAT_EQ(controller.PieceModel(3).inverseMass, 0.5f);
    EXPECT_DEATH(controller.PieceModel(4), "contract broken: .*piece 4 of 4");
    EXPECT_DEATH(controller.PieceModel(-1), "contract broken: .*piece -1 of 4");
}
#endif

TEST_F(BreakableTest, TinyImpulsesAreNotRecordedAndModeOneAppliesWithoutRecording) {
    BreakableData chain(false);
    ModelRecordingBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    // Below the recording limit the impulse leaves no trace: neither the at-hit bit nor the
    // impacts bit is set, so phase 2 has nothing to solve.
    controller.ApplyImpulseAtHit({0.0001f, 0, 0, 0}, {kPieceD, {3, 5, 0, 1}});
    EXPECT_TRUE(controller.models.empty());
    EXPECT_FALSE(controller.breakState & kBreakStateImpulseAtHit);
    EXPECT_FALSE(controller.breakState & kBreakStateImpacts);

    // In this mode the impulse goes straight into the body's velocity, within the call and without
    // a phase 2. It is not recorded, so it cannot break a link.
    controller.motionModeWord = 1;
    controller.ApplyImpulseAtHit({0, 8, 0, 0}, {kPieceD, {3, 5, 0, 1}});
    EXPECT_TRUE(controller.models.empty());
    EXPECT_FALSE(controller.breakState & kBreakStateImpacts);
    EXPECT_NEAR(controller.GetPieceBody(3)->GetLinearVelocity().y, 1.0f, 1e-4f);  // 8 on 8 kg
}

class BrokenLinkListener : public oxPhysControllerListener {
  public:
    // Asks for ordinary breaks only.
    uint32_t GetEventMask() const override { return kPhysLinkBroken; }
    void OnLinkBroken(const oxPhysLinkEvent& event) override { broken.push_back(event.constraint); }
    std::vector<kit::Constraint*> broken;
};

TEST_F(BreakableTest, AThresholdZeroLinkBreaksAtAnyPushAndIsReportedAsBroken) {
    BreakableData chain(false, 100.0f);
    int32_t r = -1;
    ASSERT_TRUE(chain.data.FindConstraintByHash(kLinkCD, r));
    // Sets the threshold on the joint itself and leaves the data's parameter at 100. The break
    // below shows that the solver goes by the joint's current value.
    static_cast<kit::Constraint*>(
        chain.data.RecordObject(chain.data.constraints.records[static_cast<size_t>(r)]))
        ->SetBreakThreshold(0);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    BrokenLinkListener listener;
    ASSERT_TRUE(controller.AddListener(&listener));
    // A push of 0.5 gets past the recording limit and is far below the 100 of the other links, so
    // C-D alone gives way.
    controller.ApplyImpulseAtHit({0, 0.5f, 0, 0}, {kPieceD, {3, 5, 0, 1}});
    EXPECT_TRUE(controller.breakState & kBreakStateImpacts);
    RunPhase2(controller);
    // Broken must be set and the mark cleared again, hence one comparison over both bits.
    EXPECT_EQ(chain.LinkFlags(kLinkCD) & (kBreakRecordBroken | kBreakRecordMark), kBreakRecordBroken);
    EXPECT_EQ(chain.LinkFlags(kLinkBC) & kBreakRecordBroken, 0u);
    EXPECT_EQ(controller.BodyCount(), 2);
    ASSERT_EQ(listener.broken.size(), 1u);
    // Impacts are ignored until the next phase 0.
    EXPECT_TRUE(controller.breakState & kBreakStateImpactsSolved);
    // The listener was declared after the controller and is destroyed before it, so it has to be
    // taken off first.
    controller.RemoveListener(&listener);
}

TEST_F(BreakableTest, AnAcceptedContactOfAnApproachingBodyIsRecordedOnThePieceItTouches) {
    BreakableData chain(false, 100.0f);
    int32_t r = -1;
    ASSERT_TRUE(chain.data.FindConstraintByHash(kLinkCD, r));
    static_cast<kit::Constraint*>(
        chain.data.RecordObject(chain.data.constraints.records[static_cast<size_t>(r)]))
        ->SetBreakThreshold(0);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    kit::Body* falling = MakeBox(nullptr, 3, 6.5f, 0, 0.5f, 40);
    // The contact is written by hand and dispatched directly, so no world is needed. It lies on
    // D's top face, y = 5.5, with the normal pointing up towards the other body.
    oxPhysCollisionInfo info;
    info.object = controller.GetPieceBody(3);
    info.other = falling;
    info.position = {3, 5.5f, 0, 1};
    info.normal = {0, 1, 0, 0};
    // Moving apart: nothing.
    falling->SetLinearVelocity({0, 5, 0, 0});
    controller.DispatchEvent(kPhysEventContactAccepted, &info);
    EXPECT_FALSE(controller.breakState & kBreakStateImpacts);
    // Against the upward normal a velocity of -5 means closing in, where the +5 above meant
    // parting.
    falling->SetLinearVelocity({0, -5, 0, 0});
    controller.DispatchEvent(kPhysEventContactConfirmed, &info);  // only accepted contacts count
    EXPECT_FALSE(controller.breakState & kBreakStateImpacts);
    controller.DispatchEvent(kPhysEventContactAccepted, &info);
    EXPECT_TRUE(controller.breakState & kBreakStateImpacts);
    // The impact is stored on D, the piece under the contact point, though the body reported in
    // the contact is the whole chain's. It pushes down, as the falling box does, and waits there
    // for phase 2.
    EXPECT_TRUE(controller.Piece(3).flags & oxPhysBreakablePiece::kPending);
    EXPECT_LT(controller.Piece(3).pendingLinear.y, 0.0f);
    RunPhase2(controller);
    EXPECT_NE(chain.LinkFlags(kLinkCD) & kBreakRecordBroken, 0u);
    EXPECT_EQ(controller.BodyCount(), 2);
    falling->RemoveReference();
}

TEST_F(BreakableTest, MotionModesApplyInPhaseTwo) {
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    controller.SetPieceMotionMode(kPieceFixed, 0, 0);
    EXPECT_TRUE(controller.breakState & kBreakStateMotionModes);
    // The request only sets a state bit. The body stays dynamic until phase 2 applies it.
    EXPECT_EQ(controller.GetPieceBody(0)->GetMotionType(), kit::kMotionDynamic);
    RunPhase2(controller);
    EXPECT_EQ(controller.GetPieceBody(0)->GetMotionType(), kit::kMotionFixed);
    EXPECT_EQ(controller.GetPieceMotionMode(kPieceA), kPieceFixed);
    // Scope 3 on a piece without a current group acts on that piece only.
    controller.SetAllLinksBroken(nullptr, true);
    RunPhase2(controller);
    controller.SetPieceQuality(2, kPieceC, 3);
    EXPECT_EQ(controller.GetPieceQuality(kPieceC), 2u);
    // D was C's neighbour in the chain, but with the links broken the change no longer reaches it.
    EXPECT_EQ(controller.GetPieceQuality(kPieceD), 1u);
}

// Bodies rebuilt for pieces whose links broke take their lead piece's motion: a keyframed lead gives a
// keyframed body of keyframed quality, a fixed lead a fixed body that keeps a dynamic body's quality.
TEST_F(BreakableTest, RebuiltBodiesTakeTheQualityOfTheirLeadsMotionMode) {
    BreakableData chain(false);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    controller.SetAllLinksBroken(nullptr, true);
    // The break and both modes are requested before any phase runs, so the new bodies have to be
    // built with modes that are still pending.
    controller.SetPieceMotionMode(kPieceKeyframed, kPieceA, 3);
    controller.SetPieceMotionMode(kPieceFixed, kPieceB, 3);
    RunPhase2(controller);
    RunPhase2(controller);
    const kit::Body* keyframed = controller.GetPieceBody(0);
    const kit::Body* fixed = controller.GetPieceBody(1);
    ASSERT_NE(keyframed, nullptr);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(keyframed, fixed);
    EXPECT_EQ(keyframed->GetMotionType(), kit::kMotionKeyframed);
    EXPECT_EQ(keyframed->GetQuality(), kit::kQualityKeyframed);
    EXPECT_EQ(fixed->GetMotionType(), kit::kMotionFixed);
    // The check only rules the keyframed quality out. It does not name the quality a fixed body
    // keeps.
    EXPECT_NE(fixed->GetQuality(), kit::kQualityKeyframed);
}

// ---- Progressive breakage ----

class FinalBreakListener : public oxPhysControllerListener {
  public:
    // Takes both reports and keeps them in separate lists, so a test can tell a link that is
    // merely stressed from one that is broken for good.
    uint32_t GetEventMask() const override { return kPhysLinkBroken | kPhysLinkBrokenByImpact; }
    void OnLinkBroken(const oxPhysLinkEvent& event) override { broken.push_back(event.constraint); }
    void OnLinkBrokenByImpact(const oxPhysLinkEvent& event) override { stressed.push_back(event.constraint); }
    std::vector<kit::Constraint*> broken, stressed;
};

// A chain in a world without gravity whose link C-D gives at any push, with progressive breakage on.
class ProgressiveChain {
  public:
    // Lowers the threshold of C-D and fills in the settings, but makes no controller yet, so a
    // test can still alter the chain before Create. Without gravity the pieces drift only as far
    // as a test moves or pushes them.
    ProgressiveChain(float stiffness, float tolerance, uint32_t progressive = 1) {
        world = kit::World::Create(kit::WorldInfo{{0, 0, 0, 0}});
        int32_t r = -1;
        EXPECT_TRUE(chain.data.FindConstraintByHash(kLinkCD, r));
        LinkCD()->SetBreakThreshold(0);
        desc.stiffness = stiffness;
        desc.tolerance = tolerance;
        desc.progressive = progressive;
    }
    ~ProgressiveChain() {
        // The controller must go first: it is in the world and still refers to the listener, which
        // as a later member would otherwise be destroyed before it.
        controller.reset();
        world->RemoveReference();
    }
    kit::Constraint* LinkCD() {
        int32_t r = -1;
        chain.data.FindConstraintByHash(kLinkCD, r);
        return static_cast<kit::Constraint*>(
            chain.data.RecordObject(chain.data.constraints.records[static_cast<size_t>(r)]));
    }
    // The controller joins the world only once Create has accepted the data, and the listener is
    // added last, so true means that all is ready for a push.
    bool Create() {
        controller = std::make_unique<oxPhysControllerBreakable>();
        if (!controller->Create(&chain.data, 0, desc)) return false;
        controller->AddToWorld(world);
        return controller->AddListener(&listener);
    }
    // A push on D breaks C-D in the impact solver; the next phase 2 regroups and stresses it.
    void PushD() {
        controller->ApplyImpulseAtHit({0, 0.5f, 0, 0}, {kPieceD, {3, 5, 0, 1}});
        RunPhase2(*controller);
    }
    // Runs phase 1 alone, so a test can count timer steps and look at the verdict before phase 2
    // acts on it.
    void PhaseOne() {
        oxPhysStepInfo step;
        step.stepTime = kStep;
        controller->Update(1, step, 0);
    }
    // Counts by walking the list, so a link entered twice would show up as 2 or as a walk that
    // does not end.
    int ListedLinks() const {
        int n = 0;
        for (const oxPhysBreakableLink* l = controller->StressedHead(); l; l = l->next)
            ++n;
        return n;
    }

    BreakableData chain{false, 100.0f};
    kit::World* world = nullptr;
    oxPhysBreakableDesc desc;
    std::unique_ptr<oxPhysControllerBreakable> controller;
    FinalBreakListener listener;
};

// A stressed link is judged once its timer has run out: the pieces that drifted no further than the
// tolerance heal it, the others break it for good (reported then, once, as an ordinary broken link).
TEST_F(BreakableTest, AStressedLinkHealsOrBreaksByTheDriftWhenItsTimerRunsOut) {
    struct Case {
        float stiffness, tolerance, moveD;
        bool heals;
        int judgedAt;  // the phase-1 update that judges the link
    };
    // An update judges a link whose timer is already below zero, otherwise it counts down. From 0
    // the first update goes below and the second judges. From 0.1 six updates reach zero, the
    // seventh goes below and the eighth judges.
    const Case cases[] = {
        {1.0f, 0.05f, 0.0f, true, 2},  // delay 0: judged one update after the timer went below zero
        {1.0f, 0.05f, 0.5f, false, 2},
        {0.0f, 10.0f, 9.0f, true, 8},  // delay 0.1 s: six steps of 1/60 s run it down to zero
        {0.0f, 10.0f, 11.0f, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stiffness " << c.stiffness << " move " << c.moveD);
        ProgressiveChain p(c.stiffness, c.tolerance);
        ASSERT_TRUE(p.Create());
        // Stiffness 1 gives a delay of 0 and stiffness 0 the full 0.1 s.
        EXPECT_FLOAT_EQ(p.controller->StressDelay(), (1.0f - c.stiffness) * 0.1f);
        EXPECT_FLOAT_EQ(p.controller->ToleranceSquared(), c.tolerance * c.tolerance);
        p.PushD();
        // Only stressed: parted into two bodies, listed, told through the impact road and not as broken.
        EXPECT_EQ(p.controller->BodyCount(), 2);
        ASSERT_EQ(p.ListedLinks(), 1);
        EXPECT_EQ(p.controller->StressedHead()->constraintKey, kLinkCD);
        EXPECT_EQ(p.listener.stressed.size(), 1u);
        EXPECT_TRUE(p.listener.broken.empty());
        kit::Body* d = p.controller->GetPieceBody(3);
        const float speed = std::fabs(d->GetLinearVelocity().y);
        // While the link is stressed, the body may go at most 0.1 faster than it already does,
        // which limits the drift before the verdict. The limit returns to 200 once the link is
        // judged.
        EXPECT_NEAR(d->GetMaxLinearSpeed(), speed + 0.1f, 1e-4f);
        // The piece drifts away from C along z.
        kit::Transform t = d->GetTransform();
        // The moves straddle the tolerance: 0 and 0.5 against 0.05, then 9 and 11 against 10.
        t.rows[3].z += c.moveD;
        d->SetTransform(t);
        int judged = 0;
        for (int update = 1; update <= 20 && !judged; ++update) {
            p.PhaseOne();
            // A verdict shows in one of two ways: the list is empty, or the link stays listed with
            // a huge timer that will not run out again. The bound of 20 ends the loop should
            // neither happen.
            if (p.ListedLinks() == 0 || p.controller->StressedHead()->stressTimer > 1e30f) judged = update;
        }
        EXPECT_EQ(judged, c.judgedAt);
        EXPECT_FLOAT_EQ(d->GetMaxLinearSpeed(), 200.0f);
        EXPECT_FLOAT_EQ(d->GetMaxAngularSpeed(), 200.0f);
        if (c.heals) {
            // Healing clears the broken flag in phase 1, but the pieces are still two bodies. The
            // phase 2 that follows joins them again.
            EXPECT_EQ(p.chain.LinkFlags(kLinkCD) & (kBreakRecordBroken | kBreakRecordChanged), 0u);
            EXPECT_EQ(p.ListedLinks(), 1);  // a healed link stays listed until a reset
            RunPhase2(*p.controller);
            EXPECT_EQ(p.controller->BodyCount(), 1);
            EXPECT_TRUE(p.listener.broken.empty());
            p.controller->Reset(kMat44Identity);
            EXPECT_EQ(p.ListedLinks(), 0);
        } else {
            // Phase 1 only marks the final break. Phase 2 then reports it and clears the mark,
            // leaving an ordinary broken link, and the body count stays at 2 because the pieces
            // had parted already.
            EXPECT_TRUE(p.chain.LinkFlags(kLinkCD) & kBreakRecordFinal);
            EXPECT_TRUE(p.controller->breakState & kBreakStateFinalBreaks);
            RunPhase2(*p.controller);
            ASSERT_EQ(p.listener.broken.size(), 1u);
            EXPECT_EQ(p.listener.broken[0], p.LinkCD());
            EXPECT_EQ(p.chain.LinkFlags(kLinkCD) & (kBreakRecordFinal | kBreakRecordBroken),
                      kBreakRecordBroken);
            EXPECT_EQ(p.controller->BodyCount(), 2);
        }
        p.controller->RemoveListener(&p.listener);
    }
}

// Phase 2 reports final breaks before the motion modes change (a regroup in the same phase would apply
// them with the new bodies).
TEST_F(BreakableTest, FinalBreaksAreReportedBeforeMotionModesChange) {
    class OrderListener : public oxPhysControllerListener {
      public:
        uint32_t GetEventMask() const override { return kPhysLinkBroken; }
        void OnLinkBroken(const oxPhysLinkEvent&) override {
            // Samples the controller from inside the report, which shows what phase 2 had and had
            // not yet done at that moment.
            bodies = controller->BodyCount();
            motion = controller->GetPieceBody(3)->GetMotionType();
        }
        oxPhysControllerBreakable* controller = nullptr;
        int32_t bodies = 0;
        uint32_t motion = 0;
    } order;
    ProgressiveChain p(1.0f, 0.05f);
    ASSERT_TRUE(p.Create());
    order.controller = p.controller.get();
    ASSERT_TRUE(p.controller->AddListener(&order));
    p.PushD();
    kit::Body* d = p.controller->GetPieceBody(3);
    kit::Transform t = d->GetTransform();
    t.rows[3].z += 0.5f;
    d->SetTransform(t);
    // Stiffness 1 means a delay of 0, so two updates are enough to judge the link. D was moved by
    // 0.5 against a tolerance of 0.05, so the verdict is a break.
    p.PhaseOne();
    p.PhaseOne();
    ASSERT_TRUE(p.controller->breakState & kBreakStateFinalBreaks);
    // Requested while the final break is still unreported, so both wait for the same phase 2. The
    // listener must see D dynamic, and only afterwards does it become fixed.
    p.controller->SetPieceMotionMode(kPieceFixed, kPieceD, 0);
    RunPhase2(*p.controller);
    EXPECT_EQ(order.bodies, 2);
    EXPECT_EQ(order.motion, kit::kMotionDynamic);
    EXPECT_EQ(p.controller->GetPieceBody(3)->GetMotionType(), kit::kMotionFixed);
    p.controller->RemoveListener(&order);
    p.controller->RemoveListener(&p.listener);
}

TEST_F(BreakableTest, ALinkBrokenAgainWhileStressedRestartsItsTimerAndIsListedOnce) {
    ProgressiveChain p(0.0f, 0.05f);
    ASSERT_TRUE(p.Create());
    p.PushD();
    ASSERT_EQ(p.ListedLinks(), 1);
    // Two steps of 1/60 s leave about 0.067 of the 0.1, enough to tell a restarted timer from one
    // that kept running.
    p.PhaseOne();
    p.PhaseOne();
    EXPECT_LT(p.controller->StressedHead()->stressTimer, 0.1f);
    p.controller->StressLink(p.LinkCD());
    EXPECT_EQ(p.ListedLinks(), 1);
    EXPECT_FLOAT_EQ(p.controller->StressedHead()->stressTimer, 0.1f);
    p.controller->RemoveListener(&p.listener);
}

TEST_F(BreakableTest, WithoutProgressiveBreakageTheBreakIsFinalAtOnce) {
    ProgressiveChain p(0.5f, 0.05f, 0);
    ASSERT_TRUE(p.Create());
    // With the setting at 0 there is no breakage listener to catch the break, so it goes straight
    // to the ordinary report and the link is never listed, whatever the stiffness.
    EXPECT_EQ(p.controller->BreakageListener(), nullptr);
    p.PushD();
    EXPECT_EQ(p.ListedLinks(), 0);
    EXPECT_EQ(p.listener.broken.size(), 1u);
    EXPECT_TRUE(p.listener.stressed.empty());
    p.controller->RemoveListener(&p.listener);
}

TEST_F(BreakableTest, ProgressiveBreakageWithoutACountedLinkIsRefused) {
    BreakableData chain(false);
    // Empties the records and the index together, since entries left in the index would point at
    // records that are gone.
    chain.data.constraints = {};
    oxPhysBreakableDesc desc;
    desc.progressive = 1;
    oxPhysControllerBreakable refused;
    EXPECT_FALSE(refused.Create(&chain.data, 0, desc));
    desc.progressive = 0;
    oxPhysControllerBreakable made;
    // The refusal left the data as it was, so a second controller can take it. With no links to
    // hold them together, the four pieces become four bodies.
    EXPECT_TRUE(made.Create(&chain.data, 0, desc));
    EXPECT_EQ(made.BodyCount(), 4);
}

// The stabilised variant: one hidden ball joint per counted link after the data's own records, found by
// the link's key as its second index entry, and the data's own tables back after the teardown.
TEST_F(BreakableTest, StabilisersFollowTheDataRecordsAndLeaveWithTheController) {
    BreakableData chain(true);
    kit::World* world = kit::World::Create(kit::WorldInfo{{0, 0, 0, 0}});
    {
        oxPhysBreakableDesc desc;
        desc.progressive = 2;
        oxPhysControllerBreakable controller;
        ASSERT_TRUE(controller.Create(&chain.data, 0, desc));
        controller.AddToWorld(world);
        // Four links, the anchor's included, and one stabiliser for each. Link j has its
        // stabiliser in record 4 + j.
        ASSERT_EQ(chain.data.constraints.records.size(), 8u);
        const char* names[4] = {"STAB   0", "STAB   1", "STAB   2", "STAB   3"};
        const uint64_t links[4] = {kLinkAB, kLinkBC, kLinkCD, kLinkAnchor};
        for (int j = 0; j < 4; ++j) {
            const oxPhysDataRecord& record = chain.data.constraints.records[4 + static_cast<size_t>(j)];
            uint64_t key = 0;
            // Each name is exactly eight characters, so its bytes fill the 64-bit key and the
            // terminator is left out.
            std::memcpy(&key, names[j], 8);
            EXPECT_EQ(record.name, key);
            EXPECT_EQ(record.flags & 0x1FF & ~kBreakRecordInternal, kBreakRecordStabiliser);
            EXPECT_EQ(chain.extra.constraintParams[4 + static_cast<size_t>(j)].kind, 10u);
            EXPECT_FLOAT_EQ(chain.extra.constraintParams[4 + static_cast<size_t>(j)].threshold,
                            1.8446744e19f);
            int found = 0;
            for (const oxPhysDataIndexEntry& e : chain.data.constraints.index)
                if (e.name == links[j]) {
                    // The link's own entry has to come before the stabiliser's. A search that
                    // takes the first match then still finds the link.
                    EXPECT_EQ(e.record, found == 0 ? j : 4 + j);
                    ++found;
                }
            EXPECT_EQ(found, 2);
        }
        // Links whole: the stabilisers inside the one body hold nothing; the anchor's holds A to the world.
        EXPECT_EQ(controller.StabiliserInstance(4), nullptr);
        EXPECT_EQ(controller.StabiliserInstance(6), nullptr);
        kit::Constraint* anchor = controller.StabiliserInstance(7);
        ASSERT_NE(anchor, nullptr);
        EXPECT_EQ(anchor->GetWorld(), world);
        EXPECT_EQ(anchor->GetPriority(), 1);
        // Breaking B-C parts the chain: its stabiliser now holds the two bodies, at the middle of the face
        // the two boxes share.
        controller.SetLinkBrokenByKey(world, kLinkBC, true);
        RunPhase2(controller);
        kit::Constraint* bc = controller.StabiliserInstance(5);
        ASSERT_NE(bc, nullptr);
        EXPECT_EQ(bc->GetWorld(), world);
        kit::Vector4 pa, pb;
        ASSERT_TRUE(bc->GetWorldPivots(pa, pb));
        // B at x = 1 and C at x = 2 meet at 1.5. The link's own pivot would be at 1, since AddLink
        // puts it at the first body's centre.
        EXPECT_NEAR(pa.x, 1.5f, 1e-4f);
        EXPECT_NEAR(pa.y, 5.0f, 1e-4f);
        // The final break of B-C breaks its stabiliser too.
        controller.SetStabiliserBroken(kLinkBC, world, true);
        EXPECT_TRUE(chain.data.constraints.records[5].flags & kBreakRecordBroken);
        EXPECT_FALSE(chain.data.constraints.records[5].flags & kBreakRecordChanged);
        EXPECT_EQ(bc->GetWorld(), nullptr);
        controller.Detach();
        // The tables shrink back to the four original records, so references and indices to
        // stabiliser records end with the detach.
        EXPECT_EQ(chain.data.constraints.records.size(), 4u);
        EXPECT_EQ(chain.data.constraints.index.size(), 4u);
        EXPECT_EQ(chain.extra.constraintParams.size(), 4u);
    }
    world->RemoveReference();
}

// At most two joints stay active between two bodies: three links between A and B broken at once leave the
// third one's stabiliser broken.
TEST_F(BreakableTest, TheThirdJointBetweenTwoBodiesLosesItsStabiliser) {
    BreakableData chain(false);
    // These become records 3 and 4, right after the chain's three links. With five links in all,
    // the stabilisers start at record 5.
    chain.AddLink(0x2AB, chain.bodies_[0], chain.bodies_[1], 100.0f);
    chain.AddLink(0x3AB, chain.bodies_[0], chain.bodies_[1], 100.0f);
    kit::World* world = kit::World::Create(kit::WorldInfo{{0, 0, 0, 0}});
    {
        oxPhysBreakableDesc desc;
        desc.progressive = 2;
        oxPhysControllerBreakable controller;
        ASSERT_TRUE(controller.Create(&chain.data, 0, desc));
        controller.AddToWorld(world);
        // Records: AB, BC, CD, AB2, AB3, then their stabilisers 5 to 9.
        for (uint64_t key : {kLinkAB, uint64_t{0x2AB}, uint64_t{0x3AB}})
            controller.SetLinkBrokenByKey(world, key, true);
        RunPhase2(controller);
        // A on one side, and B, C and D, whose links are whole, on the other.
        EXPECT_EQ(controller.BodyCount(), 2);
        EXPECT_NE(controller.StabiliserInstance(5), nullptr);
        EXPECT_NE(controller.StabiliserInstance(8), nullptr);
        // Records 5 and 8 serve the first two links between A and B. Record 9, for the third, is
        // the one over the limit of two.
        EXPECT_EQ(controller.StabiliserInstance(9), nullptr);
        EXPECT_TRUE(chain.data.constraints.records[9].flags & kBreakRecordBroken);
        EXPECT_FALSE(chain.data.constraints.records[8].flags & kBreakRecordBroken);
    }
    world->RemoveReference();
}

TEST_F(BreakableTest, RealJointsThresholdScalesLinkBodiesAndPieceVisits) {
    struct Case {
        uint32_t flags;
        bool real;
    };
    // A counted link is not real, but one marked as not counted is. Being welded or internal rules
    // a joint out, while a stabiliser passes even when it is broken.
    const Case cases[] = {{0, true},
                          {kBreakRecordLink, false},
                          {kBreakRecordLink | kBreakRecordNotCounted, true},
                          {kBreakRecordWelded, false},
                          {kBreakRecordInternal, false},
                          {kBreakRecordStabiliser | kBreakRecordBroken, true}};
    for (const Case& c : cases)
        EXPECT_EQ(oxPhysControllerBreakable::IsRealJoint({1, 0, c.flags}), c.real) << c.flags;

    BreakableData chain(false, 100.0f);
    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&chain.data, 0, oxPhysBreakableDesc{}));
    // B's two links take their data threshold times the scale; C-D keeps its own.
    controller.ScalePieceBreakThresholds(kPieceB, 0.5f);
    for (uint64_t key : {kLinkAB, kLinkBC, kLinkCD})
        EXPECT_FLOAT_EQ(chain.data.GetConstraintByHash(key)->GetBreakThreshold(),
                        key == kLinkCD ? 100.0f : 50.0f);
    // A link is no real joint: its pieces' current bodies answer.
    controller.SetLinkBrokenByKey(nullptr, kLinkBC, true);
    RunPhase2(controller);
    kit::Body *a = nullptr, *b = nullptr;
    // Called after the regroup, so the answer has to be the new bodies and not the single one that
    // held both pieces at creation.
    controller.GetLinkBodies(kLinkBC, a, b);
    EXPECT_EQ(a, controller.GetPieceBody(1));
    EXPECT_EQ(b, controller.GetPieceBody(2));
    EXPECT_NE(a, b);

    class Visitor : public oxPhysPieceVisitor {
      public:
        // Refusing A must also hold back its transform, so that the transforms and the visits stay
        // paired. The three entries of x below confirm it, and the last is D at x = 3.
        bool Accept(const oxPhysDataIndexEntry& e) override { return e.name != kPieceA; }
        void SetTransform(const Mat44& world) override { x.push_back(world.r[3].x); }
        void Visit(const oxPhysDataIndexEntry& e) override { keys.push_back(e.name); }
        std::vector<float> x;
        std::vector<uint64_t> keys;
    } visitor;
    controller.VisitPieces(visitor);
    EXPECT_EQ(visitor.keys, (std::vector<uint64_t>{kPieceB, kPieceC, kPieceD}));
    ASSERT_EQ(visitor.x.size(), 3u);
    EXPECT_NEAR(visitor.x[2], 3.0f, 1e-4f);
}

}  // namespace
}  // namespace physics_test
