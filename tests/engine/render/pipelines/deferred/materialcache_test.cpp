/*
 * Exercises a cache that hands out derived materials by key, counts their users and drops an entry
 * when its last user releases it. The fixture starts the generic library, log, message queue and
 * resource manager, and offers a stub builder whose call count and failure switch let a test see
 * when the cache derives. Tests go through Acquire and Release, then compare three counts: a
 * node's users, the materials in use in the pool, and the references on one shared display list.
 * The last two tests cover node pool overflow and the cache's creation through library
 * registration.
 */
#include "engine/render/pipelines/deferred/materialcache.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/pipelines/library.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"

namespace {

// Derives a material by noting the call; fails while `fail` is set. Hands out its display list.
class McBuilder final : public oxGfxDeferredMaterialBuilder {
  public:
    // Counts the call before the failure check, so `calls` includes failed attempts. On failure it
    // returns 1 and leaves material and params untouched. On success the owner lands in words[0],
    // which lets a test tell whose derivation it received.
    uint32_t DeriveMaterial(oxGfxPipelinePrimitive*, int32_t owner, oxGfxMaterial* material,
                            oxGfxDisplayListRef& params) override {
        ++calls;
        if (fail) return 1;
        material->flags = 0x1234;
        params.words[0] = static_cast<uint32_t>(owner);
        params.words[1] = 77;
        params.SetDisplayList(list);
        return 0;
    }
    int calls = 0;
    bool fail = false;
    oxGfxGenericDisplayList* list = nullptr;
};

class MaterialCacheTest : public testing::Test {
  protected:
    // Uses EXPECT because ASSERT returns from the enclosing function, which a constructor does not
    // allow. PreInit comes first; the last test shows that it is the call that makes the library's
    // registered globals.
    MaterialCacheTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        EXPECT_EQ(g_GfxMessageQueue->Init(64 * 1024, 4096), 0u);
        RegisterLibraryMessageGenerators(*g_GfxMessageQueue);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        list.refCount = 1;  // the test's own count: the list never falls to 0
        builder.list = &list;
    }
    // The body runs before the members are destroyed, so the list, the builder and the log
    // directory still exist while the library shuts down. Caches local to a test body are gone by
    // then.
    ~MaterialCacheTest() override { oxGfxGenericLib::Term(); }

    // A geometry primitive whose material is named in a bank.
    oxGfxPipelinePrimitiveGeometry* Primitive(const char* name, const char* bank) {
        // The cast relies on the type argument: a resource asked for as kType is taken to be an
        // oxGfxMaterial.
        auto* material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode::FromString(name), oxGfxHashcode::FromString(bank), oxGfxMaterial::kType));
        EXPECT_NE(material, nullptr);
        // A deque keeps its elements in place when it grows at the end, so pointers returned
        // earlier stay valid. A vector could move them.
        primitives.emplace_back();
        primitives.back().material = material;
        return &primitives.back();
    }
    // Tests compare this with a value read earlier in the same test, so materials already in use
    // do not matter.
    static uint32_t MaterialsInUse() { return oxGfxMaterialPool::Pool()->UseCount(); }

    zorva::test::TempDir dir;
    // Initialised from `dir`, which must therefore stay declared above it.
    std::string logPath = dir / "render.log";
    oxGfxGenericDisplayList list;
    McBuilder builder;
    std::deque<oxGfxPipelinePrimitiveGeometry> primitives;
};

// Equal identifiers cancel out, so the first case leaves the owner alone: -1 widened to 64 bits is
// all ones. In the second, 0xF0 ^ 0x0F is 0xFF, and ^ 0x100 gives 0x1FF. The last owner is
// positive, so its upper half is zero and the identifier's top bit survives.
TEST_F(MaterialCacheTest, KeysXorBothIdentifiersWithTheSignExtendedOwner) {
    struct Case {
        uint64_t id1, id2;
        int32_t owner;
        uint64_t key;
    } cases[] = {
        {0x1234, 0x1234, -1, 0xFFFFFFFFFFFFFFFFull},
        {0xF0, 0x0F, 0x100, 0x1FF},
        {0, 0, -2, 0xFFFFFFFFFFFFFFFEull},
        {0x8000000000000000ull, 0, 0x7FFFFFFF, 0x800000007FFFFFFFull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oxGfxDeferredMaterialCache::Key(c.id1, c.id2, c.owner), c.key) << c.owner;

    oxGfxDeferredMaterialCache cache;
    cache.SetBuilder(&builder);
    oxGfxPipelinePrimitiveGeometry* rock = Primitive("Rock", "Bank");
    uint64_t key = 0;
    oxGfxMaterial* material = nullptr;
    oxGfxDisplayListRef params;
    ASSERT_EQ(cache.Acquire(key, rock, -1, material, params), 0u);
    // ~0ull is owner -1 after sign extension, so this repeats the table's formula with identifiers
    // taken from a real descriptor.
    EXPECT_EQ(key, oxGfxHashcode::FromString("Rock").value ^ oxGfxHashcode::FromString("Bank").value ^ ~0ull);
    EXPECT_EQ(cache.Release(key), 0u);
}

// A reference to a display list copies the two words and moves its count to the list it is given: the new
// list is counted before the old one is let go, so a reference assigned to itself keeps its list.
TEST_F(MaterialCacheTest, ADisplayListReferenceCountsTheListItHolds) {
    oxGfxGenericDisplayList other;
    other.refCount = 1;
    {
        oxGfxDisplayListRef first;
        first.words[0] = 7;
        first.words[1] = 9;
        first.SetDisplayList(&list);
        oxGfxDisplayListRef second;
        second.SetDisplayList(&other);
        // One count belongs to the test and one to the reference, for both lists.
        EXPECT_EQ(list.refCount.load(), 2);
        EXPECT_EQ(other.refCount.load(), 2);
        EXPECT_EQ(&second.Assign(first), &second);
        EXPECT_EQ(second.DisplayList(), &list);
        EXPECT_EQ(second.words[0], 7u);
        EXPECT_EQ(second.words[1], 9u);
        EXPECT_EQ(list.refCount.load(), 3);
        EXPECT_EQ(other.refCount.load(), 1);
        // With the old list let go first, a sole holder would drop it to 0 before counting it
        // again.
        second.Assign(second);
        EXPECT_EQ(second.DisplayList(), &list);
        EXPECT_EQ(list.refCount.load(), 3);
        const oxGfxDisplayListRef copy(second);
        EXPECT_EQ(list.refCount.load(), 4);
    }
    // Three references held the list at the end of the block, so the count falls from 4 back to
    // the test's own.
    EXPECT_EQ(list.refCount.load(), 1);
    EXPECT_EQ(other.refCount.load(), 1);
}

// Acquire refuses a null primitive, owner 0, a primitive without a material, and the display list
// and plain kinds. Those two carry the same material as the accepted geometry, so their kind alone
// decides. The heightmap is the one case here that succeeds.
TEST_F(MaterialCacheTest, UnsupportedRequestsAnswerOneWithTheEmptyKey) {
    oxGfxDeferredMaterialCache cache;
    cache.SetBuilder(&builder);
    oxGfxPipelinePrimitiveGeometry* rock = Primitive("Rock", "Bank");
    oxGfxPipelinePrimitiveGeometry bare;  // no material: no descriptor
    oxGfxPipelinePrimitiveDisplayList displayList;
    displayList.material = rock->material;
    oxGfxPipelinePrimitive plain;
    plain.material = rock->material;
    oxGfxPipelinePrimitiveHeightmap heightmap;
    heightmap.material = rock->material;
    struct Case {
        oxGfxPipelinePrimitive* primitive;
        int32_t owner;
        uint32_t result;
    } cases[] = {
        {nullptr, 1, 1},      {rock, 0, 1},   {&bare, 1, 1},
        {&displayList, 1, 1}, {&plain, 1, 1}, {&heightmap, 1, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value other than the expected one, so the check below proves that a refused
        // request overwrites the key.
        uint64_t key = 5;
        oxGfxMaterial* material = nullptr;
        oxGfxDisplayListRef params;
        EXPECT_EQ(cache.Acquire(key, c.primitive, c.owner, material, params), c.result);
        if (c.result == 1) {
            EXPECT_EQ(key, kGfxNullNameHash);
        } else {
            EXPECT_EQ(cache.Release(key), 0u);
        }
    }
    // Refused requests left no node behind, and the heightmap's went with its release.
    EXPECT_EQ(cache.Count(), 0u);
}

// Two primitives share one descriptor and one owner, so the second Acquire finds the first one's
// node and the builder runs once. Both receive the same material and equal params.
TEST_F(MaterialCacheTest, OneDescriptorAndOwnerShareAMaterialUntilBothReleaseIt) {
    oxGfxDeferredMaterialCache cache;
    cache.SetBuilder(&builder);
    oxGfxPipelinePrimitiveGeometry* first = Primitive("Rock", "Bank");
    primitives.emplace_back();
    oxGfxPipelinePrimitiveGeometry* second = &primitives.back();
    second->material = first->material;  // the same descriptor
    const uint32_t before = MaterialsInUse();
    uint64_t key1 = 0, key2 = 0;
    oxGfxMaterial *material1 = nullptr, *material2 = nullptr;
    {
        oxGfxDisplayListRef params1, params2;
        ASSERT_EQ(cache.Acquire(key1, first, 7, material1, params1), 0u);
        ASSERT_EQ(cache.Acquire(key2, second, 7, material2, params2), 0u);
        EXPECT_EQ(key1, key2);
        ASSERT_NE(material1, nullptr);
        EXPECT_EQ(material1, material2);
        EXPECT_EQ(material1->flags, 0x1234u);
        EXPECT_EQ(builder.calls, 1);
        EXPECT_EQ(MaterialsInUse(), before + 1);
        EXPECT_EQ(params2.words[0], 7u);
        EXPECT_EQ(params2.words[1], 77u);
        EXPECT_EQ(params2.DisplayList(), &list);
        EXPECT_EQ(list.refCount.load(), 4);  // the test, the node and both copies
        // Another owner is another key and another material.
        uint64_t key3 = 0;
        oxGfxMaterial* material3 = nullptr;
        oxGfxDisplayListRef params3;
        ASSERT_EQ(cache.Acquire(key3, first, 8, material3, params3), 0u);
        EXPECT_NE(key3, key1);
        EXPECT_NE(material3, material1);
        // The single user of this key leaves, so its node and that node's list count go at once.
        // This is why the count after the block is 2: the test and the remaining node.
        EXPECT_EQ(cache.Release(key3), 0u);
    }
    EXPECT_EQ(list.refCount.load(), 2);
    EXPECT_EQ(cache.Release(key1), 0u);
    // Must stop the test on null, since the next line reads through the result.
    ASSERT_NE(cache.Find(key1), nullptr);
    EXPECT_EQ(cache.Find(key1)->value.useCount, 1u);
    EXPECT_EQ(MaterialsInUse(), before + 1);  // still held by the second user
    EXPECT_EQ(cache.Release(key2), 0u);
    EXPECT_EQ(cache.Find(key1), nullptr);
    EXPECT_EQ(MaterialsInUse(), before);
    EXPECT_EQ(list.refCount.load(), 1);  // the node's count went with it
    // The node is already gone, so the answer is 8, the same as for a key that was not acquired.
    EXPECT_EQ(cache.Release(key2), 8u);  // released more often than acquired
    EXPECT_EQ(cache.Release(0x1234), 8u);
}

// A failed derivation still answers 0 and counts a user; the null material is the sign of failure.
// Two failing calls leave useCount at 2, and after two releases the node remains without users.
// The next Acquire with a working builder fills in the material, and one release then removes the
// node.
TEST_F(MaterialCacheTest, AFailedDerivationKeepsTheNodeAndIsTriedAgain) {
    oxGfxDeferredMaterialCache cache;
    cache.SetBuilder(&builder);
    builder.fail = true;
    oxGfxPipelinePrimitiveGeometry* rock = Primitive("Rock", "Bank");
    const uint32_t before = MaterialsInUse();
    uint64_t key = 0;
    // A non-null start value, so the null seen below must have been written by Acquire. It is not
    // dereferenced.
    oxGfxMaterial* material = reinterpret_cast<oxGfxMaterial*>(1);
    oxGfxDisplayListRef params;
    EXPECT_EQ(cache.Acquire(key, rock, 3, material, params), 0u);
    EXPECT_EQ(material, nullptr);
    EXPECT_EQ(MaterialsInUse(), before);  // given back
    EXPECT_EQ(cache.Acquire(key, rock, 3, material, params), 0u);
    // With no material stored, the second Acquire asks the builder again instead of reusing the
    // node's result.
    EXPECT_EQ(builder.calls, 2);
    EXPECT_EQ(cache.Find(key)->value.useCount, 2u);
    EXPECT_EQ(cache.Release(key), 0u);
    EXPECT_EQ(cache.Release(key), 0u);
    ASSERT_NE(cache.Find(key), nullptr);  // no material: the node stays
    builder.fail = false;
    EXPECT_EQ(cache.Acquire(key, rock, 3, material, params), 0u);
    EXPECT_NE(material, nullptr);
    EXPECT_EQ(cache.Release(key), 0u);
    EXPECT_EQ(cache.Find(key), nullptr);
    // Without a builder nothing can be derived.
    oxGfxDeferredMaterialCache bare;
    EXPECT_EQ(bare.Acquire(key, rock, 3, material, params), 0u);
    EXPECT_EQ(material, nullptr);
}

TEST_F(MaterialCacheTest, The1025thNodeComesFromTheOverflowPoolAndTheReportSaysSo) {
    // Declared outside the block because the pool reports when the cache is destroyed, and the
    // capture must still be listening then.
    ChannelCapture capture;
    {
        oxGfxDeferredMaterialCache cache;
        cache.SetBuilder(&builder);
        builder.fail = true;  // nodes without material stay in the tree
        oxGfxPipelinePrimitiveGeometry* rock = Primitive("Rock", "Bank");
        uint64_t key = 0;
        oxGfxMaterial* material = nullptr;
        oxGfxDisplayListRef params;
        // Owners start at 1 because 0 is refused. The descriptor stays the same, so different
        // owners give different keys, and 1025 rounds make 1025 nodes.
        for (int32_t owner = 1; owner <= 1025; ++owner) {
            ASSERT_EQ(cache.Acquire(key, rock, owner, material, params), 0u);
            const bool inOverflow = cache.NodePool()->Overflow() && cache.NodePool()->Overflow()->Taken() > 0;
            // Owner 1024 is left unchecked: the test does not settle whether overflow begins while
            // the last regular node is taken or just after.
            if (owner < 1024) {
                EXPECT_FALSE(inOverflow) << owner;
            }
        }
        ASSERT_NE(cache.NodePool()->Overflow(), nullptr);
        EXPECT_EQ(cache.NodePool()->Overflow()->Capacity(), 2048u);
        const oxGfxDeferredMaterialCache::Node* last = cache.Find(key);
        const auto* overflow = cache.NodePool()->Overflow();
        // `key` still belongs to owner 1025, so this is the newest node. Slot(2048) serves as the
        // end bound, one past the last slot.
        EXPECT_TRUE(last >= overflow->Slot(0) && last < overflow->Slot(2048));
        EXPECT_EQ(cache.Count(), 1025u);
    }
    // 1024 regular plus 2048 overflow nodes make 3072, and 144 kb over 3072 nodes is 48 bytes a
    // node.
    const std::string tail = "): 1025/3072 (used/max) with 1 overflow for 144 kb";
    bool reported = false;
    for (const std::string& line : capture.Lines()) {
        // rfind with position 0 matches at the start of the line only, so it acts as a prefix
        // test.
        if (line.rfind("Terminating safe pool( ", 0) != 0 || line.find(tail) == std::string::npos) continue;
        reported = true;
        EXPECT_NE(line.find("oxGfxDeferredMaterialEntry"), std::string::npos) << line;
    }
    EXPECT_TRUE(reported);
}

TEST_F(MaterialCacheTest, TheLibraryMakesItsCacheWhenThePipelineLibraryIsRegistered) {
    EXPECT_EQ(g_GfxDeferredMaterialCache, nullptr);  // the placeholder holds the slot
    // Registration has to happen between Term and the next PreInit, as PreInit is what creates the
    // registered cache.
    oxGfxGenericLib::Term();
    oxGfxRegisterPipelineLibrary();
    ASSERT_EQ(oxGfxGenericLib::PreInit(), 0u);
    ASSERT_NE(g_GfxDeferredMaterialCache, nullptr);
    EXPECT_EQ(g_GfxDeferredMaterialCache->Tag(), MemoryOrderFourCC("MLIB"));
    EXPECT_NE(g_GfxDeferredMaterialCache->NodePool(), nullptr);
    oxGfxGenericLib::Term();
    EXPECT_EQ(g_GfxDeferredMaterialCache, nullptr);
    oxGfxUnregisterPipelineLibrary();
    // Starts the library again after unregistering, which shows the slot is empty once more and
    // gives the fixture's closing Term a running library.
    ASSERT_EQ(oxGfxGenericLib::PreInit(), 0u);
    EXPECT_EQ(g_GfxDeferredMaterialCache, nullptr);
}

}  // namespace
