// The banks' physics service: a data block written by the content tool, bound by the bank and built into
// kit objects, tables and a world; bad blocks refused whole.
#include "game/physics/data/bank_physics.h"
#include "game/physics/effects/debris_listener.h"
#include "game/physics/entities/path_constraint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/breakables/breakable.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/anim_path.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/json.h"
#include "tools/content/physics/physics_tool.h"

namespace {

std::vector<uint8_t> PhysicsBlock(const std::string& text) {
    JsonValue description;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &description, &error)) << error;
    std::vector<uint8_t> block;
    EXPECT_TRUE(BuildPhysicsBlock(description, &block, &error)) << error;
    return block;
}

const char kTwoBoxes[] = R"({
  "shapes": [{"name": "Slab", "type": "box", "halfExtents": [10, 0.5, 10], "radius": 0},
             {"name": "Cube", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0}],
  "bodies": [{"name": "Floor", "shape": "Slab", "position": [0, -0.5, 0], "motion": 7},
             {"name": "BoxA", "shape": "Cube", "position": [0, 3, 0], "restitution": 0},
             {"name": "BoxB", "shape": "Cube", "position": [3, 3, 0], "restitution": 0}],
  "constraints": [{"name": "Hold", "bodyA": "BoxA", "bodyB": "BoxB", "kind": 6,
                   "params": [0, 3, 0, 1, 3, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
                   "threshold": 50, "breakable": true}],
  "systems": [{"name": "Pair", "bodies": ["Floor", "BoxA", "BoxB"], "constraints": ["Hold"],
               "pieces": [{"name": "BoxATop", "body": "BoxA", "sub": 0}]}]
})";

class BankPhysicsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TimerInit());
        ASSERT_TRUE(g_MemoryLib.Init());
        bank_ = std::make_unique<CResourceBank>();
        bank_->Begin("physics.bnk", 1, nullptr, false);
        bank_->Step(false, 0);
        kit::WorldInfo info;
        world_ = kit::World::Create(info);
        g_BankPhysics.SetWorld(world_);
        SetBankPhysics(&g_BankPhysics);
    }
    void TearDown() override {
        SetBankPhysics(nullptr);
        g_BankPhysics.SetWorld(nullptr);
        world_->RemoveReference();
        bank_.reset();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    void Load(std::vector<uint8_t>& block) {
        LoadPhysicsDataSet(set_, bank_.get(), block.data(), static_cast<uint32_t>(block.size()));
    }

    std::unique_ptr<CResourceBank> bank_;
    kit::World* world_ = nullptr;
    CPhysicsDataSet set_;
};

TEST_F(BankPhysicsTest, ABlockBecomesBodiesTablesAndAWorldThatStepsAndReleasesWhole) {
    std::vector<uint8_t> block = PhysicsBlock(kTwoBoxes);
    Load(block);
    ASSERT_TRUE(set_.bound);
    CPhysicsPackage* package = g_BankPhysics.FindPackage(set_);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(world_->GetBodies().size(), 3u);
    ASSERT_EQ(package->tables.size(), 1u);
    oxPhysData& data = *package->tables[0];
    EXPECT_EQ(data.hash, HashString("Pair"));
    EXPECT_EQ(data.hasExtra, 1u);
    ASSERT_EQ(data.GetBodyCount(), 3);
    // Each record names its object by its entry: the bodies are entries 0 to 2, the constraint entry 3.
    EXPECT_EQ(data.bodies.records[1].object, 2u);
    EXPECT_EQ(data.constraints.records[0].object, 4u);
    kit::Body* a = data.GetObjectByHash(HashString("BoxA"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, set_.EntryObject(1));
    EXPECT_EQ(data.GetObjectByHash(HashString("BoxATop")), a);  // a piece names its body
    EXPECT_EQ(a->GetFilterInfo() & 0x1F, 3u);  // the default scenery layer, moving: one of the dynamics
    EXPECT_NE(data.GetConstraintByHash(HashString("Hold")), nullptr);
    EXPECT_FALSE(data.AreAllBreakablesBroken());
    oxPhysBodyInitState state;
    EXPECT_EQ(data.CopyBodyInitState(HashString("BoxA"), state), a);
    EXPECT_FLOAT_EQ(state.transform[13], 3.0f);
    for (int i = 0; i < 240; ++i)
        world_->Step(1.0f / 60);
    EXPECT_NEAR(a->GetPosition().y, 0.5f, 0.02f);
    data.RestoreInitialState(false);
    EXPECT_FLOAT_EQ(a->GetPosition().y, 3.0f);

    ReleasePhysicsDataSet(set_);
    EXPECT_EQ(g_BankPhysics.FindPackage(set_), nullptr);
    EXPECT_TRUE(world_->GetBodies().empty());
}

// A damaged area C, or a block of another version, leaves nothing in the world.
TEST_F(BankPhysicsTest, ABadBlockIsRefusedWhole) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"version 2.1", [](std::vector<uint8_t>& b) { b[1] = 1; }},
        {"area C cut short",
         [](std::vector<uint8_t>& b) {
             uint32_t size;
             std::memcpy(&size, b.data() + 24, 4);
             size = 40;  // shorter than the area's header
             std::memcpy(b.data() + 24, &size, 4);
         }},
        {"no ZPHC",
         [](std::vector<uint8_t>& b) {
             // Area C follows the header, entries and the two areas.
             uint32_t a, bsize;
             std::memcpy(&a, b.data() + 4, 4);
             std::memcpy(&bsize, b.data() + 8, 4);
             const size_t at = 32 + 32 * size_t{b[2]} + a + bsize;
             b[at] = 'X';
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = PhysicsBlock(kTwoBoxes);
        c.damage(block);
        CPhysicsDataSet set;
        LoadPhysicsDataSet(set, bank_.get(), block.data(), static_cast<uint32_t>(block.size()));
        EXPECT_EQ(g_BankPhysics.FindPackage(set), nullptr);
        EXPECT_TRUE(world_->GetBodies().empty());
        ReleasePhysicsDataSet(set);
    }
}

// The layer of a body comes from its shape's material flags; a moving body that would be scenery is one
// of the dynamics (scenery never meets scenery).
TEST_F(BankPhysicsTest, MaterialFlagsChooseTheBodysLayer) {
    struct Case {
        uint32_t flags;
        uint32_t motion;
        uint32_t layer;
    } cases[] = {{1u << 7, 1, 14},
                 {1u << 7 | 1u << 18 | 1u << 19, 1, 14},
                 {1u << 18 | 1u << 19, 1, 26},
                 {1u << 18, 1, 22},
                 {1u << 19, 1, 25},
                 {0, 1, 3},
                 {0, 7, 2},
                 {1u << 18, 7, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " motion " << c.motion);
        std::vector<uint8_t> block =
            PhysicsBlock(R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1, "flags": )" +
                         std::to_string(c.flags) +
                         R"(}], "bodies": [{"name": "B", "shape": "S", "position": [0, 0, 0], "motion": )" +
                         std::to_string(c.motion) + "}]}");
        CPhysicsDataSet set;
        LoadPhysicsDataSet(set, bank_.get(), block.data(), static_cast<uint32_t>(block.size()));
        auto* body = static_cast<kit::Body*>(set.EntryObject(0));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetFilterInfo() & 0x1F, c.layer);
        ReleasePhysicsDataSet(set);
    }
}

// Kind 7 is no joint: it is refused and logged, and the bank's other joints, of every kind, load.
TEST_F(BankPhysicsTest, AJointKindThatIsNoJointIsRefusedAndTheRestLoads) {
    std::vector<uint8_t> block = PhysicsBlock(R"({
      "shapes": [{"name": "S", "type": "sphere", "radius": 0.5}],
      "bodies": [{"name": "A", "shape": "S", "position": [0, 0, 0]}, {"name": "B", "shape": "S", "position": [2, 0, 0]}],
      "constraints": [{"name": "None", "bodyA": "A", "bodyB": "B", "kind": 7},
                      {"name": "Cone", "bodyA": "A", "bodyB": "B", "kind": 5,
                       "params": [1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
                      {"name": "Hinge", "bodyA": "A", "bodyB": "B", "kind": 2,
                       "params": [1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]})");
    Load(block);
    EXPECT_EQ(set_.EntryObject(2), nullptr);
    ASSERT_NE(set_.EntryObject(3), nullptr);
    EXPECT_EQ(static_cast<kit::Constraint*>(set_.EntryObject(3))->GetType(), kit::ConstraintType::kRagdoll);
    ASSERT_NE(set_.EntryObject(4), nullptr);
    EXPECT_EQ(static_cast<kit::Constraint*>(set_.EntryObject(4))->GetType(),
              kit::ConstraintType::kLimitedHinge);
    EXPECT_EQ(world_->GetBodies().size(), 2u);
    ReleasePhysicsDataSet(set_);
}

// A controller owned by an entity (any non-zero owner).
class OwnedController : public oxPhysControllerPureDyn {
  public:
    uintptr_t GetOwner() const override { return 1; }
};

float s_debrisThreshold = 0;
float DebrisThreshold(const oxPhysController&) {
    return s_debrisThreshold;
}

// The two pieces of a broken link become debris when their bounds are smaller than the owner's threshold.
TEST_F(BankPhysicsTest, ABrokenLinksSmallPiecesBecomeDebris) {
    std::vector<uint8_t> block = PhysicsBlock(kTwoBoxes);
    Load(block);
    CPhysicsPackage* package = g_BankPhysics.FindPackage(set_);
    ASSERT_NE(package, nullptr);
    oxPhysData& data = *package->tables[0];
    OwnedController controller;
    const uint64_t root = HashString("BoxA");
    ASSERT_TRUE(controller.AttachToSystem(&data, &root, oxPhysAttachParams{}));
    kit::Constraint* link = data.GetConstraintByHash(HashString("Hold"));
    ASSERT_NE(link, nullptr);
    CPhysicsDebrisListener listener;
    listener.SetThresholdSource(&DebrisThreshold);
    const oxPhysLinkEvent event{&controller, link, link, 50};
    kit::Body* a = data.GetObjectByHash(HashString("BoxA"));
    kit::Body* b = data.GetObjectByHash(HashString("BoxB"));
    s_debrisThreshold = 2.0f;  // a unit box's bounds: 3 squared
    listener.OnLinkBroken(event);
    EXPECT_EQ(a->GetFilterInfo() & 0x1F, 3u);
    s_debrisThreshold = 4.0f;
    listener.OnLinkBroken(event);
    EXPECT_EQ(a->GetFilterInfo() & 0x1F, CPhysicsDebrisListener::kDebrisLayer);
    EXPECT_EQ(b->GetFilterInfo() & 0x1F, CPhysicsDebrisListener::kDebrisLayer);
    controller.Detach();
    ReleasePhysicsDataSet(set_);
}

// A ragdoll's system: two bodies named by the id pairs of a two-bone skeleton's bones (ids 100 and 101,
// second words 0x1000 and 0x1001) and a hand whose record names no bone but hangs from the forearm's.
const char kArm[] = R"({
  "shapes": [{"name": "Ball", "type": "sphere", "radius": 0.1}],
  "bodies": [{"name": "0x0000100000000064", "shape": "Ball", "position": [0, 2, 0]},
             {"name": "0x0000100100000065", "shape": "Ball", "position": [1, 2, 0]},
             {"name": "Hand", "shape": "Ball", "position": [1.5, 2, 0]}],
  "systems": [{"name": "Arm", "bodies": ["0x0000100000000064", "0x0000100100000065", "Hand"],
               "parents": [{"body": "Hand", "parent": "0x0000100100000065"},
                           {"body": "0x0000100100000065", "parent": "0x0000100000000064"}]}]
})";

// The place of a body record's parent word in a block: the record follows area C and the entries, and
// holds the name's eight bytes; the index names it again after the records.
size_t ParentWordOf(const std::vector<uint8_t>& block, uint64_t name) {
    std::vector<size_t> hits;
    for (size_t at = 0; at + 8 <= block.size(); ++at)
        if (std::memcmp(block.data() + at, &name, 8) == 0) hits.push_back(at);
    EXPECT_GE(hits.size(), 2u);
    return hits.size() >= 2 ? hits[hits.size() - 2] + 12 : 0;
}

TEST_F(BankPhysicsTest, ARecordsParentLinkLeadsARagdollToTheBoneAboveIt) {
    std::vector<uint8_t> block = PhysicsBlock(kArm);
    Load(block);
    CPhysicsPackage* package = g_BankPhysics.FindPackage(set_);
    ASSERT_NE(package, nullptr);
    oxPhysData& data = *package->tables[0];
    ASSERT_EQ(data.GetBodyCount(), 3);
    EXPECT_EQ(data.GetBodyParent(0), -1);
    EXPECT_EQ(data.GetBodyParent(1), 0);
    EXPECT_EQ(data.GetBodyParent(2), 1);
    EXPECT_EQ(data.GetBodyParent(3), -1);

    oxAnmTransform forearm;
    forearm.translation = {1, 0, 0, 0};
    zorva::test::AlignedBlock bones =
        zorva::test::MakeSkeleton({{-1, 100, oxAnmTransform{}}, {0, 101, forearm}});
    oxAnmSkeleton skeleton;
    skeleton.block = bones.data();
    oxPhysControllerRagDoll ragdoll;
    oxPhysRagDollDesc desc;
    desc.skeleton = &skeleton;
    for (int32_t i = 0; i < 3; ++i)
        data.GetBody(i)->SetProperty(kPhysPropertyBoneRecord, 0);
    ASSERT_TRUE(ragdoll.CreateRagDoll(&data, nullptr, desc));
    ASSERT_EQ(ragdoll.bones.size(), 3u);
    EXPECT_EQ(ragdoll.bones[0].bone, 0);
    EXPECT_EQ(ragdoll.bones[1].bone, 1);
    // The hand takes the forearm's bone and hash through its record's parent.
    EXPECT_EQ(ragdoll.bones[2].bone, 1);
    EXPECT_EQ(ragdoll.bones[2].bodyHash, 0x0000100100000065ull);
    ragdoll.Detach();
    ReleasePhysicsDataSet(set_);
}

// Data written before records had parents holds 0 in the word: no parent. A parent word past the records or
// naming its own record refuses the table.
TEST_F(BankPhysicsTest, ParentWordsOfZeroMeanNoParentAndBadOnesAreRefused) {
    struct Case {
        uint32_t word;
        bool loads;
        int32_t parent;
    } cases[] = {{0, true, -1}, {1, true, 0}, {3, false, -1}, {4, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<uint8_t> block = PhysicsBlock(kArm);
        const size_t at = ParentWordOf(block, HashString("Hand"));
        ASSERT_NE(at, 0u);
        uint32_t written = 0;
        std::memcpy(&written, block.data() + at, 4);
        ASSERT_EQ(written, 2u);  // the forearm's record + 1
        std::memcpy(block.data() + at, &c.word, 4);
        CPhysicsDataSet set;
        LoadPhysicsDataSet(set, bank_.get(), block.data(), static_cast<uint32_t>(block.size()));
        CPhysicsPackage* package = g_BankPhysics.FindPackage(set);
        ASSERT_NE(package, nullptr);
        ASSERT_EQ(package->tables.size(), c.loads ? 1u : 0u);
        if (c.loads) {
            EXPECT_EQ(package->tables[0]->GetBodyParent(2), c.parent);
        }
        ReleasePhysicsDataSet(set);
    }
}

// A path set: its loose body enters the world at once, the body its point-to-path constraint holds only
// with the constraint once the constraint is bound to a path; bound, the box slides down the path to its
// end and stays there.
TEST_F(BankPhysicsTest, APathSetsHeldBodyEntersTheWorldWithItsBoundConstraint) {
    std::vector<uint8_t> block = PhysicsBlock(R"({
      "shapes": [{"name": "Cube", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0}],
      "bodies": [{"name": "Loose", "shape": "Cube", "position": [20, 3, 0]},
                 {"name": "Slider", "shape": "Cube", "position": [0, 3, 0], "mass": 20}],
      "constraints": [{"name": "Hold", "bodyB": "Slider", "path": "0x5041544800000007", "kind": 9,
                       "params": [0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]
    })");
    LoadPhysicsPathSet(set_, bank_.get(), block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_TRUE(set_.bound);
    ASSERT_EQ(set_.pathConstraintCount, 1u);
    EXPECT_EQ(set_.EntryId(2), 0x5041544800000007ull);
    auto* loose = static_cast<kit::Body*>(set_.EntryObject(0));
    auto* slider = static_cast<kit::Body*>(set_.EntryObject(1));
    auto* hold = static_cast<kit::Constraint*>(set_.EntryObject(2));
    ASSERT_TRUE(loose && slider && hold);
    EXPECT_EQ(g_BankPhysics.ConstraintKind(hold), CPhysicsDataSet::kPathConstraintKind);
    EXPECT_EQ(loose->GetWorld(), world_);
    EXPECT_EQ(slider->GetWorld(), nullptr);
    EXPECT_EQ(hold->GetWorld(), nullptr);

    // 4 m down a 1-in-2 slope.
    std::vector<float> times = {0, 2}, distances = {0, 4.4721f}, points = {0, 3, 0, 1, 4, 1, 0, 1};
    CAnimPath path;
    path.positionTimes = {2, 2, reinterpret_cast<uint8_t*>(times.data())};
    path.positionDistances = {2, 2, reinterpret_cast<uint8_t*>(distances.data())};
    path.positions = {2, 2, reinterpret_cast<uint8_t*>(points.data())};
    path.totalDuration = 2;
    set_.pathSlots[0].constraint = hold;
    g_BankPhysics.BindPathConstraint(set_, hold, &path, set_.pathSlots[0]);
    EXPECT_EQ(set_.pathSlots[0].transform[0], 1.0f);  // the default transform, the identity
    EXPECT_EQ(set_.pathSlots[0].transform[13], 0.0f);
    ASSERT_NE(CPhysicsPathConstraintData::RuntimeOf(*hold), nullptr);
    EXPECT_EQ(slider->GetWorld(), world_);
    EXPECT_EQ(hold->GetWorld(), world_);
    for (int i = 0; i < 240; ++i)
        world_->Step(1.0f / 60);
    const kit::Vector4 at = slider->GetPosition();
    EXPECT_NEAR(at.x, 4, 0.05f);
    EXPECT_NEAR(at.y, 1, 0.05f);
    EXPECT_NEAR(at.z, 0, 0.01f);
    EXPECT_NEAR(CPhysicsPathConstraintData::RuntimeOf(*hold)->parameter, 1.0f, 1e-3f);
    ReleasePhysicsDataSet(set_);
    EXPECT_TRUE(world_->GetBodies().empty());
}

// A breakable object of two quarters on a shapeless anchor standing apart from them.
const char kAnchoredPair[] = R"({
  "shapes": [{"name": "Q", "type": "box", "halfExtents": [0.25, 0.25, 0.25]}],
  "bodies": [{"name": "Pin", "motion": 7, "position": [2, 0, 3], "mass": 0},
             {"name": "A", "shape": "Q", "position": [0, 1, 0]}, {"name": "B", "shape": "Q", "position": [0.5, 1, 0]}],
  "constraints": [{"name": "AB", "bodyA": "A", "bodyB": "B", "kind": 4, "breakable": true, "threshold": 2}],
  "systems": [{"name": "Two", "bodies": ["Pin", "A", "B"], "constraints": ["AB"], "links": ["AB"]}]
})";

// The bank makes no body for the anchor: its record names its entry, which has no object. The breakable
// controller takes it as its anchor and root, which holds the object's place: the controller answers the
// anchor's transform and moving it moves no piece.
TEST_F(BankPhysicsTest, BreakableDataTakesAShapelessAnchorThatHoldsTheObjectsPlace) {
    std::vector<uint8_t> block = PhysicsBlock(kAnchoredPair);
    Load(block);
    CPhysicsPackage* package = g_BankPhysics.FindPackage(set_);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(set_.EntryObject(0), nullptr);
    EXPECT_EQ(world_->GetBodies().size(), 2u);
    ASSERT_EQ(package->tables.size(), 1u);
    oxPhysData& data = *package->tables[0];
    EXPECT_EQ(data.bodies.records[0].object, 1u);
    EXPECT_EQ(data.GetObjectByHash(HashString("Pin")), nullptr);
    kit::Body* a = data.GetObjectByHash(HashString("A"));
    ASSERT_NE(a, nullptr);

    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&data, 0, oxPhysBreakableDesc{}));
    EXPECT_EQ(controller.FindPieceIndex(HashString("Pin")), 0);
    EXPECT_TRUE(controller.RootIsAnchor());
    Mat44 place;
    controller.GetTransform(place);
    EXPECT_FLOAT_EQ(place.r[3].x, 2.0f);
    EXPECT_FLOAT_EQ(place.r[3].z, 3.0f);
    Vec4 position;
    controller.GetPosition(position);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    const kit::Vector4 before = a->GetPosition();
    controller.SetTransform(kMat44Identity);
    controller.SetPosition({5, 5, 5, 1});
    EXPECT_EQ(a->GetPosition().x, before.x);
    EXPECT_EQ(a->GetPosition().y, before.y);
    controller.GetTransform(place);
    EXPECT_FLOAT_EQ(place.r[3].x, 2.0f);
    controller.Detach();
    ReleasePhysicsDataSet(set_);
}

// Breakable data may hold ordinary joints between its pieces: the bank builds them between the pieces'
// bodies and takes the table with its anchor; the controller moves the joint onto the bodies its pieces
// have (A and B one body by their link, C its own), its frame where the data put it.
TEST_F(BankPhysicsTest, BreakableDataTakesOrdinaryJointsBetweenItsPieces) {
    std::vector<uint8_t> block = PhysicsBlock(R"({
      "shapes": [{"name": "Q", "type": "box", "halfExtents": [0.25, 0.25, 0.25]}],
      "bodies": [{"name": "Pin", "motion": 7, "position": [2, 0, 3], "mass": 0},
                 {"name": "A", "shape": "Q", "position": [0, 1, 0]}, {"name": "B", "shape": "Q", "position": [0.5, 1, 0]},
                 {"name": "C", "shape": "Q", "position": [1, 1, 0]}],
      "constraints": [{"name": "AB", "bodyA": "A", "bodyB": "B", "kind": 4, "breakable": true, "threshold": 2},
                      {"name": "BC", "bodyA": "B", "bodyB": "C", "kind": 0}],
      "systems": [{"name": "Three", "bodies": ["Pin", "A", "B", "C"], "constraints": ["AB", "BC"],
                   "links": ["AB"]}]
    })");
    Load(block);
    CPhysicsPackage* package = g_BankPhysics.FindPackage(set_);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package->tables.size(), 1u);
    oxPhysData& data = *package->tables[0];
    kit::Constraint* joint = data.GetConstraintByHash(HashString("BC"));
    ASSERT_NE(joint, nullptr);
    int32_t record = -1;
    ASSERT_TRUE(data.FindConstraintByHash(HashString("BC"), record));
    EXPECT_EQ(data.constraints.records[static_cast<size_t>(record)].flags, 0u);
    kit::Transform start[2];
    ASSERT_TRUE(joint->GetWorldFrames(start[0], start[1]));

    oxPhysControllerBreakable controller;
    ASSERT_TRUE(controller.Create(&data, 0, oxPhysBreakableDesc{}));
    const int32_t b = controller.FindPieceIndex(HashString("B"));
    const int32_t c = controller.FindPieceIndex(HashString("C"));
    EXPECT_EQ(controller.GetPieceBody(b),
              controller.GetPieceBody(controller.FindPieceIndex(HashString("A"))));
    EXPECT_EQ(joint->GetBodyA(), controller.GetPieceBody(b));
    EXPECT_EQ(joint->GetBodyB(), controller.GetPieceBody(c));
    EXPECT_EQ(controller.Piece(c).groupBytes[2], 1);
    kit::Transform now[2];
    ASSERT_TRUE(joint->GetWorldFrames(now[0], now[1]));
    EXPECT_NEAR(now[0].rows[3].x, start[0].rows[3].x, 1e-4f);
    EXPECT_NEAR(now[1].rows[3].y, start[1].rows[3].y, 1e-4f);
    controller.Detach();
    ReleasePhysicsDataSet(set_);
}

// Data that holds no breakable object (its constraint no counted link) does not take a shapeless body: the
// table is refused, the bodies with shapes still load.
TEST_F(BankPhysicsTest, AShapelessBodyOutsideBreakableDataIsRefused) {
    std::vector<uint8_t> block = PhysicsBlock(kAnchoredPair);
    const size_t at = ParentWordOf(block, HashString("AB"));
    ASSERT_NE(at, 0u);
    uint32_t flags = 0;
    std::memcpy(&flags, block.data() + at, 4);
    ASSERT_EQ(flags, 2u);  // a counted link
    flags = 0;
    std::memcpy(block.data() + at, &flags, 4);
    Load(block);
    CPhysicsPackage* package = g_BankPhysics.FindPackage(set_);
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->tables.empty());
    EXPECT_EQ(world_->GetBodies().size(), 2u);
    ReleasePhysicsDataSet(set_);
}

}  // namespace
