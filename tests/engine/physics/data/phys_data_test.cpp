// The physics data tables: look-ups by name, breakable constraints broken and repaired, and the return
// to the initial state.
#include "engine/physics/data/phys_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

// Two boxes (entries 0 and 1), a breakable ball joint between them (entry 2) and a plain one (entry 3).
class PhysDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shape_ = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        for (int i = 0; i < 2; ++i) {
            kit::BodyInfo info;
            info.shape = shape_;
            info.transform = kit::Transform::Translation(static_cast<float>(3 * i), 2, 0);
            bodies_[i] = kit::Body::Create(info);
            objects_.push_back(bodies_[i]);
        }
        breakable_ = kit::Constraint::CreateBallAndSocket(bodies_[0], bodies_[1], {1.5f, 2, 0, 1});
        breakable_->MakeBreakable(100, false, 0);
        plain_ = kit::Constraint::CreateBallAndSocket(bodies_[0], bodies_[1], {1.5f, 2, 0, 1});
        objects_.push_back(breakable_);
        objects_.push_back(plain_);

        data_.objects = objects_.data();
        data_.objectCount = static_cast<uint32_t>(objects_.size());
        data_.bodies.records = {{0xA, 1, 0}, {0xB, 2, 0}};
        // 0xA twice: the first entry (record 0) wins; 0xC names child 1 of record 1.
        data_.bodies.index = {{0xA, 0, 0}, {0xB, 1, 0}, {0xA, 1, 0}, {0xC, 1, 1}};
        data_.constraints.records = {{0x10, 3, 0}, {0x11, 4, 0}};
        data_.constraints.index = {{0x10, 0, 0}, {0x11, 1, 0}};
        extra_.bodyStates.resize(2);
        extra_.bodyStates[0].transform[13] = 2;
        extra_.bodyStates[0].mass = 1;
        extra_.bodyStates[1].transform[12] = 3;
        extra_.bodyStates[1].transform[13] = 2;
        extra_.bodyStates[1].mass = 1;
        extra_.constraintParams.resize(2);
        extra_.constraintParams[0].threshold = 100;
        data_.extra = &extra_;
        data_.hasExtra = 1;
    }
    void TearDown() override {
        breakable_->RemoveReference();
        plain_->RemoveReference();
        for (kit::Body* b : bodies_)
            b->RemoveReference();
        shape_->RemoveReference();
    }

    kit::Shape* shape_ = nullptr;
    kit::Body* bodies_[2] = {};
    kit::Constraint* breakable_ = nullptr;
    kit::Constraint* plain_ = nullptr;
    std::vector<void*> objects_;
    oxPhysDataExtra extra_;
    oxPhysData data_;
};

TEST_F(PhysDataTest, LookUpsTakeTheFirstEntryOfAKey) {
    EXPECT_EQ(data_.GetObjectByHash(0xA), bodies_[0]);
    EXPECT_EQ(data_.GetObjectByHash(0xC), bodies_[1]);
    EXPECT_EQ(data_.GetObjectByHash(0xFF), nullptr);
    EXPECT_EQ(data_.GetConstraintByHash(0x11), plain_);
    EXPECT_EQ(data_.FindConstraintKeyByObject(breakable_), 0x10u);
    // A negative sub-index looks for sub-index 0.
    EXPECT_EQ(data_.FindRecord(bodies_[1], -1), 0xBu);
    EXPECT_EQ(data_.FindRecord(bodies_[1], 1), 0xCu);
    EXPECT_EQ(data_.FindByObject(bodies_[1], 2), 0xAu);  // from position 2
    EXPECT_EQ(data_.cursor, 2);
    EXPECT_EQ(data_.FindByObject(bodies_[0], 1), 0u);
    EXPECT_EQ(data_.cursor, -1);
    EXPECT_EQ(data_.GetBreakableWrapper(breakable_), breakable_);
    EXPECT_EQ(data_.GetBreakableWrapper(plain_), nullptr);
    oxPhysBodyInitState state;
    EXPECT_EQ(data_.CopyBodyInitState(0xB, state), bodies_[1]);
    EXPECT_FLOAT_EQ(state.transform[12], 3.0f);
    data_.hasExtra = 0;
    EXPECT_EQ(data_.CopyBodyInitState(0xB, state), nullptr);
    EXPECT_EQ(data_.GetExtra(), nullptr);
}

TEST_F(PhysDataTest, OnlyBreakableConstraintsBreakAndRepair) {
    EXPECT_FALSE(data_.AreAllBreakablesBroken());
    // Another type: false, nothing changed.
    EXPECT_FALSE(data_.SetConstraintBroken(data_.constraints.records[1], true, true));
    EXPECT_EQ(data_.constraints.records[1].flags, 0u);
    EXPECT_FALSE(data_.IsConstraintBroken(0x11));

    EXPECT_TRUE(data_.SetConstraintBroken(data_.constraints.records[0], true, true));
    EXPECT_EQ(data_.constraints.records[0].flags, 0x84u);
    EXPECT_TRUE(data_.IsConstraintBroken(0x10));
    EXPECT_TRUE(data_.AreAllBreakablesBroken());
    EXPECT_TRUE(data_.SetConstraintBroken(data_.constraints.records[0], true, true));  // already broken
    EXPECT_TRUE(data_.SetConstraintBroken(data_.constraints.records[0], true, false));
    EXPECT_EQ(data_.constraints.records[0].flags, 0u);

    // Without breakables every breakable is broken.
    data_.constraints.records.resize(1);
    data_.constraints.records[0].object = 4;
    EXPECT_TRUE(data_.AreAllBreakablesBroken());
}

// Look-ups by position stay inside their tables, and a constraint's name is that of its own record.
TEST_F(PhysDataTest, LookUpsByPositionStayInsideTheirTables) {
    EXPECT_EQ(data_.GetBody(0), bodies_[0]);
    EXPECT_EQ(data_.GetBody(1), bodies_[1]);
    EXPECT_EQ(data_.GetBody(-1), nullptr);
    EXPECT_EQ(data_.GetBody(2), nullptr);
    EXPECT_EQ(data_.GetConstraintHash(0), 0x10u);
    EXPECT_EQ(data_.GetConstraintHash(1), 0x11u);
    EXPECT_EQ(data_.GetConstraintHash(2), 0u);
}

// A link repaired while it is in a world is whole again there; one repaired out of a world goes back into
// its bodies' world.
TEST_F(PhysDataTest, ARepairedLinkIsWholeAgainInItsWorld) {
    kit::WorldInfo info;
    kit::World* world = kit::World::Create(info);
    oxPhysController::SetManagerWorld(world);
    data_.AddAllToWorld(world);
    ASSERT_TRUE(data_.SetConstraintBroken(data_.constraints.records[0], true, true));
    EXPECT_TRUE(breakable_->IsBroken());
    ASSERT_TRUE(data_.SetConstraintBroken(data_.constraints.records[0], true, false));
    EXPECT_FALSE(breakable_->IsBroken());
    EXPECT_EQ(breakable_->GetWorld(), world);
    data_.RemoveAllFromWorld(world);
    oxPhysController::SetManagerWorld(nullptr);
    world->RemoveReference();
}

// A breakable link without a parameter record of its own keeps its threshold through the restore.
TEST_F(PhysDataTest, ALinkWithoutParametersKeepsItsThresholdThroughTheRestore) {
    plain_->MakeBreakable(7, false, 0);
    data_.constraints.records[1].object = 4;
    extra_.constraintParams.resize(1);
    data_.RestoreInitialState(false);
    EXPECT_FLOAT_EQ(plain_->GetBreakThreshold(), 7.0f);
    EXPECT_FLOAT_EQ(breakable_->GetBreakThreshold(), 100.0f);
}

// Group bytes 0 to 3 of a body: clearing byte 3 makes it 0xFF; a byte past 3 reads 0xFF and clears nothing.
TEST_F(PhysDataTest, GroupBytesZeroToThreeClearAndLaterOnesAreRefused) {
    bodies_[0]->SetProperty(kPhysPropertyGroupByte, 0x01020304u);
    EXPECT_EQ(PhysGetGroupByte(*bodies_[0], 3), 0x01);
    PhysClearGroupByte(*bodies_[0], 3);
    EXPECT_EQ(PhysGetGroupByte(*bodies_[0], 3), 0xFF);
    EXPECT_EQ(PhysGetGroupByte(*bodies_[0], 4), 0xFF);
    const uint64_t before = bodies_[0]->GetProperty(kPhysPropertyGroupByte);
    PhysClearGroupByte(*bodies_[0], 4);
    EXPECT_EQ(bodies_[0]->GetProperty(kPhysPropertyGroupByte), before);
}

TEST_F(PhysDataTest, RestoringTheInitialStateResetsBodiesAndRepairsLinks) {
    kit::WorldInfo info;
    kit::World* world = kit::World::Create(info);
    oxPhysController::SetManagerWorld(world);
    data_.AddAllToWorld(world);
    EXPECT_EQ(world->GetBodies().size(), 2u);
    EXPECT_EQ(breakable_->GetWorld(), world);
    bodies_[1]->SetFilterInfo(0x3FC00000 | 0x45);
    bodies_[1]->SetLinearVelocity({0, 5, 0, 0});
    bodies_[0]->SetAngularVelocity({3, 0, 0, 0});  // a spin about x alone is stopped as well
    for (int i = 0; i < 30; ++i)
        world->Step(kStep);
    data_.constraints.records[0].flags = 0x84;
    breakable_->SetBreakThreshold(1);
    data_.RestoreInitialState(false);
    EXPECT_FLOAT_EQ(bodies_[1]->GetPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(bodies_[1]->GetLinearVelocity().y, 0.0f);
    EXPECT_FLOAT_EQ(bodies_[0]->GetAngularVelocity().x, 0.0f);
    EXPECT_EQ(bodies_[1]->GetFilterInfo(), 0x45u);  // the primary group bits cleared
    EXPECT_EQ(data_.constraints.records[0].flags, 0u);
    EXPECT_FLOAT_EQ(breakable_->GetBreakThreshold(), 100.0f);
    data_.RemoveAllFromWorld(world);
    EXPECT_TRUE(world->GetBodies().empty());
    EXPECT_EQ(breakable_->GetWorld(), nullptr);
    oxPhysController::SetManagerWorld(nullptr);
    world->RemoveReference();
}

class LinkController : public oxPhysController {
  public:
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
    uint32_t GetType() const override { return kPhysKindRigid; }
    void SetCollisionLayer(uint32_t) override {}
    uint32_t GetCollisionLayer() const override { return 0; }
    void UpdateCollisionFilter() override {}
    void WakeUp() override {}
    void Sleep() override {}
};

class LinkListener : public RecordingListener {
  public:
    using RecordingListener::RecordingListener;
    void OnLinkBrokenByImpact(const oxPhysLinkEvent& event) override { byImpact.push_back(event.constraint); }
    void OnLinkBroken(const oxPhysLinkEvent& event) override { broken.push_back(event.constraint); }
    std::vector<kit::Constraint*> byImpact, broken;
};

// A broken link goes to the impact listeners when the impact solver broke it under progressive breakage,
// else to the link-broken listeners; a restored link calls nobody.
TEST_F(PhysDataTest, LinkEventsReachTheListenersOfTheirMask) {
    LinkController controller;
    LinkListener impact(kPhysLinkBrokenByImpact), linkBroken(kPhysLinkBroken), restored(kPhysLinkRestored);
    ASSERT_TRUE(controller.AddListener(&impact));
    ASSERT_TRUE(controller.AddListener(&linkBroken));
    ASSERT_TRUE(controller.AddListener(&restored));
    struct Case {
        uint32_t flags;
        bool progressive;
        size_t impactCalls, brokenCalls;
    } cases[] = {
        {0x06, true, 1, 0},   // broken by the impact solver while progressive breakage is on
        {0x86, true, 0, 1},   // broken by game code (bits 2 and 7)
        {0x06, false, 0, 1},  // no progressive breakage
        {0x02, true, 0, 0},   // restored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        impact.byImpact.clear();
        linkBroken.broken.clear();
        oxPhysDataRecord record{0x10, 3, c.flags};
        PhysDispatchLinkEvent(controller, record, breakable_, c.progressive);
        EXPECT_EQ(impact.byImpact.size(), c.impactCalls);
        EXPECT_EQ(linkBroken.broken.size(), c.brokenCalls);
        EXPECT_TRUE(restored.byImpact.empty() && restored.broken.empty());
    }
    controller.RemoveListener(&impact);
    controller.RemoveListener(&linkBroken);
    controller.RemoveListener(&restored);
}

// A listener whose slot lies behind a freed one still hears a broken link: slots are not kept contiguous.
TEST_F(PhysDataTest, LinkEventsReachAListenerBehindAFreedSlot) {
    LinkController controller;
    LinkListener first(kPhysLinkBroken), second(kPhysLinkBroken), last(kPhysLinkBroken);
    ASSERT_TRUE(controller.AddListener(&first));
    ASSERT_TRUE(controller.AddListener(&second));
    ASSERT_TRUE(controller.AddListener(&last));
    controller.RemoveListener(&first);
    controller.RemoveListener(&second);
    ASSERT_EQ(controller.listenerCount, 1);
    ASSERT_EQ(controller.listeners[2], &last) << "the listener keeps its slot behind the freed ones";
    oxPhysDataRecord record{0x10, 3, 0x86};
    PhysDispatchLinkEvent(controller, record, breakable_, false);
    EXPECT_EQ(last.broken.size(), 1u);
    controller.RemoveListener(&last);
}

}  // namespace
}  // namespace physics_test
