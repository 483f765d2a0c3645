// The physics data instance table: its layout, the binding rules, the kit loader's objects taken over,
// system groups and layers, and the release that takes everything out of the world.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/data/phys_data_instance.h"
#include "engine/platform/memory/memallocator.h"

namespace {

kit::Body* MakeBody(uint32_t entry, float x = 0, uint32_t filter = 0) {
    kit::Shape* shape = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.transform = kit::Transform::Translation(x, 0, 0);
    info.filterInfo = filter;
    kit::Body* body = kit::Body::Create(info);
    body->SetProperty(kPhysPropertyEntryIndex, entry);
    shape->RemoveReference();
    return body;
}

// Counts what the table takes from and gives back to its pool.
class CountingPool : public CAllocator {
  public:
    uint32_t GetType() const override { return 0; }
    void* Alloc(uint32_t size, uint32_t, const char*, int) override {
        ++allocs;
        lastSize = size;
        return new uint64_t[(size + 7) / 8];
    }
    bool Free(void* p) override {
        ++frees;
        delete[] static_cast<uint64_t*>(p);
        return true;
    }
    bool Owns(const void*) override { return true; }
    uint64_t GetBytes(uint32_t) override { return 0; }
    bool Init(const char*, const CAllocatorParams&) override { return true; }
    bool Term() override { return true; }
    int allocs = 0, frees = 0;
    uint32_t lastSize = 0;
};

// Records the named entries it is told of.
class NamingInstance : public oxPhysDataInstance {
  public:
    ~NamingInstance() override { Release(); }
    bool RegisterNamed(Entry& entry) override {
        named.push_back(entry.name);
        return entry.name != kRefused;
    }
    static constexpr uint64_t kRefused = 0xBAD;
    std::vector<uint64_t> named;
};

const int kSource = 1;  // any non-null source

TEST(DataInstance, SizesAndSetUpFollowTheTableLayout) {
    oxPhysDataInstance instance;
    EXPECT_EQ(instance.GetSize(), 32u);  // capacity 0, no blocks: the header alone
    uint64_t buffer[32];
    std::memset(buffer, 0xCD, sizeof(buffer));
    EXPECT_FALSE(instance.SetupInBuffer(nullptr, {3, 16, 8}, buffer));
    EXPECT_FALSE(instance.SetupInBuffer(&kSource, {3, 16, 8}, nullptr));
    ASSERT_TRUE(instance.SetupInBuffer(&kSource, {3, 16, 8}, buffer));
    EXPECT_EQ(instance.GetSize(), 4u * 32 + 16 + 8);
    const auto* header = instance.GetHeader();
    EXPECT_EQ(static_cast<const void*>(header), buffer);
    EXPECT_EQ(header->major, 2);
    EXPECT_EQ(header->minor, 2);
    EXPECT_EQ(header->count, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(instance.Entries()), reinterpret_cast<uint8_t*>(buffer) + 32);
    EXPECT_EQ(instance.BlockB(), reinterpret_cast<uint8_t*>(buffer) + 128);
    EXPECT_EQ(instance.BlockC(), reinterpret_cast<uint8_t*>(buffer) + 144);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(instance.BlockB()[i] | instance.BlockC()[i], 0) << i;
    EXPECT_FALSE(instance.OwnsMemory());
    // Set up once: a second set-up changes nothing.
    uint64_t other[8];
    EXPECT_FALSE(instance.SetupInBuffer(&kSource, {1, 0, 0}, other));
    EXPECT_EQ(instance.Capacity(), 3u);
    instance.Release();
    EXPECT_FALSE(instance.IsSetUp());
}

TEST(DataInstance, APoolTableIsOwnedAndFreedByRelease) {
    CountingPool pool;
    oxPhysDataInstance instance;
    EXPECT_FALSE(instance.SetupInPool(&kSource, {2, 0, 0}, nullptr));
    ASSERT_TRUE(instance.SetupInPool(&kSource, {2, 40, 24}, &pool));
    EXPECT_TRUE(instance.OwnsMemory());
    EXPECT_EQ(pool.allocs, 1);
    EXPECT_EQ(pool.lastSize, 3u * 32);  // header and entries; blocks B and C from the engine's memory
    ASSERT_NE(instance.BlockB(), nullptr);
    ASSERT_NE(instance.BlockC(), nullptr);
    instance.Release();
    EXPECT_EQ(pool.frees, 1);
    EXPECT_FALSE(instance.OwnsMemory());
    EXPECT_FALSE(instance.IsSetUp());
}

TEST(DataInstance, BindingChecksIndexTypeAndIndexFieldAndRegistersNames) {
    NamingInstance instance;
    uint64_t buffer[32] = {};
    ASSERT_TRUE(instance.SetupInBuffer(&kSource, {4, 0, 0}, buffer));
    EXPECT_EQ(instance.FindEntry(0x10), nullptr);
    ASSERT_TRUE(instance.AddEntry(0x10, oxPhysDataInstance::kEntryRigidBody, 0));
    ASSERT_TRUE(instance.AddEntry(0x11, oxPhysDataInstance::kEntryConstraint, 0));
    ASSERT_TRUE(instance.AddEntry(0x12, oxPhysDataInstance::kEntryRigidBody, 0x1234));
    ASSERT_TRUE(instance.AddEntry(0x13, oxPhysDataInstance::kEntryRigidBody, NamingInstance::kRefused));
    EXPECT_FALSE(instance.AddEntry(0x14, oxPhysDataInstance::kEntryRigidBody, 0));  // full

    kit::Body* wrongType = MakeBody(1);  // entry 1 is a constraint
    kit::Body* beyond = MakeBody(4);
    kit::Body* plain = MakeBody(0);
    kit::Body* named = MakeBody(2);
    kit::Body* refused = MakeBody(3);
    EXPECT_FALSE(instance.BindEntry(wrongType));
    EXPECT_EQ(instance.GetEntry(1)->object, nullptr);
    EXPECT_FALSE(wrongType->HasProperty(kPhysPropertyDataInstance));
    EXPECT_FALSE(instance.BindEntry(beyond));
    EXPECT_TRUE(instance.BindEntry(plain));
    EXPECT_EQ(PhysGetDataInstance(*plain), &instance);
    EXPECT_TRUE(instance.BindEntry(named));
    EXPECT_FALSE(instance.BindEntry(refused));  // its name was refused
    EXPECT_EQ(instance.named, (std::vector<uint64_t>{0x1234, NamingInstance::kRefused}));
    EXPECT_EQ(instance.FindEntry(0x12)->object, named);
    // An entry whose index field differs from its position refuses the object.
    instance.GetEntry(0)->index = 7;
    EXPECT_FALSE(instance.BindEntry(plain));
    // Constraints bind by their data index; -1 names none.
    kit::Constraint* link = kit::Constraint::CreateBallAndSocket(plain, named, {0, 0, 0, 1});
    EXPECT_FALSE(instance.BindEntry(link));
    link->dataIndex = 1;
    EXPECT_TRUE(instance.BindEntry(link));
    // Bound by hand, the entries hold no references of their own: clear them before the release.
    for (uint32_t i = 0; i < instance.EntryCount(); ++i)
        instance.GetEntry(i)->object = nullptr;
    link->RemoveReference();
    for (kit::Body* b : {wrongType, beyond, plain, named, refused})
        b->RemoveReference();
}

// A loader that makes `count` bodies in a row, one constraint between the first two and one without an
// entry.
struct LoaderSpec {
    int bodies = 0;
    kit::Body* firstBody = nullptr;
};
oxPhysKitSystem* LoadRow(const void*, void* context) {
    auto& spec = *static_cast<LoaderSpec*>(context);
    auto* system = new oxPhysKitSystem;
    for (int i = 0; i < spec.bodies; ++i)
        system->bodies.push_back(MakeBody(static_cast<uint32_t>(i), 2.0f * static_cast<float>(i), 2));
    system->bodies.push_back(nullptr);  // a body that could not be made
    kit::Constraint* link =
        kit::Constraint::CreateBallAndSocket(system->bodies[0], system->bodies[1], {1, 0, 0, 1});
    link->dataIndex = spec.bodies;
    system->constraints.push_back(link);
    system->constraints.push_back(
        kit::Constraint::CreateStiffSpring(system->bodies[0], system->bodies[1], {0, 0, 0, 1}, {2, 0, 0, 1}));
    spec.firstBody = system->bodies[0];
    return system;
}

class DataInstanceWorld : public ::testing::TestWithParam<int> {};

TEST_P(DataInstanceWorld, InstantiateBindsEveryObjectAndReleaseTakesThemOut) {
    const int bodies = GetParam();  // below and at the batch size
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    LoaderSpec spec{bodies};
    oxPhysDataInstance instance;
    EXPECT_FALSE(instance.Instantiate(LoadRow, &spec));  // not set up: no source
    std::vector<uint64_t> buffer(64);
    ASSERT_TRUE(instance.SetupInBuffer(&kSource, {static_cast<uint32_t>(bodies + 1), 0, 0}, buffer.data()));
    for (int i = 0; i < bodies; ++i)
        instance.AddEntry(0x100 + static_cast<uint64_t>(i), oxPhysDataInstance::kEntryRigidBody, 0);
    instance.AddEntry(0x200, oxPhysDataInstance::kEntryConstraint, 0);
    ASSERT_TRUE(instance.Instantiate(LoadRow, &spec));
    ASSERT_NE(instance.GetRoot(), nullptr);
    for (int i = 0; i < bodies; ++i) {
        auto* body = static_cast<kit::Body*>(instance.GetEntry(static_cast<uint32_t>(i))->object);
        ASSERT_NE(body, nullptr);
        // The root's and the entry's, and one per constraint on the first two.
        EXPECT_EQ(body->GetReferenceCount(), i < 2 ? 4 : 2) << i;
        world->AddBody(body);
    }
    auto* link = static_cast<kit::Constraint*>(instance.FindEntry(0x200)->object);
    ASSERT_NE(link, nullptr);
    world->AddConstraint(link);

    instance.SetSubsystemGroup(40);
    EXPECT_EQ(instance.GetSubsystemGroup(), 30u);
    instance.SetDefaultLayer();
    EXPECT_EQ(instance.GetLayer(), 3u);
    EXPECT_EQ(spec.firstBody->GetFilterInfo(), (30u << 5) | 3u);

    spec.firstBody->AddReference();  // both kept to look at after the release
    link->AddReference();
    instance.Release();
    EXPECT_FALSE(instance.IsSetUp());
    EXPECT_TRUE(world->GetBodies().empty());
    EXPECT_EQ(link->GetWorld(), nullptr);
    EXPECT_EQ(link->GetReferenceCount(), 1);  // ours alone
    link->RemoveReference();
    EXPECT_EQ(spec.firstBody->GetWorld(), nullptr);
    // Ours alone: the entry's, the root's and the constraints' are gone.
    EXPECT_EQ(spec.firstBody->GetReferenceCount(), 1);
    spec.firstBody->RemoveReference();
    world->RemoveReference();
}

INSTANTIATE_TEST_SUITE_P(BodyCounts, DataInstanceWorld, ::testing::Values(2, 5));

TEST(DataInstance, ReleaseGivesUpOtherObjectsOnlyWhenAsked) {
    struct Counted : kit::ReferencedObject {};
    for (bool extra : {false, true}) {
        oxPhysDataInstance instance;
        uint64_t buffer[8] = {};
        ASSERT_TRUE(instance.SetupInBuffer(&kSource, {1, 0, 0}, buffer));
        instance.AddEntry(1, oxPhysDataInstance::kEntryOther, 0);
        auto* object = new Counted;
        object->AddReference();  // the entry's, handed over with the binding
        EXPECT_TRUE(instance.BindEntry(oxPhysDataInstance::kEntryOther, 0, object));
        EXPECT_FALSE(instance.BindEntry(oxPhysDataInstance::kEntryRigidBody, 0, object));
        instance.releaseExtraEntries = extra;
        instance.Release();
        EXPECT_EQ(object->GetReferenceCount(), extra ? 1 : 2);
        object->RemoveReference();
        if (!extra) object->RemoveReference();
    }
}

}  // namespace
