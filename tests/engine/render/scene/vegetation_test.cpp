// Vegetation: the multiple-instance record, the manager's draw list and hand-shake, the quad tree.
#include "engine/render/scene/vegetation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/frustum.h"
#include "tests/engine/render/scene/scene_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace {

using scenetest::SceneLibraryTest;

// Bits holds the raw bit pattern of the value, widened to 64 bits, so a caller has to pass the
// pattern that suits the type and not a converted number.
XmbTree VgtScalar(const char* name, uint32_t type, uint64_t bits) {
    XmbTree t;
    t.name = name;
    t.type = type;
    t.bits = bits;
    return t;
}
// The cast keeps the float's 32-bit pattern and widens it with zeros: 10.0f goes in as 0x41200000.
// Passing v straight to the integer parameter would store 10, which reads back as a quite
// different float.
XmbTree VgtF32(const char* name, float v) {
    return VgtScalar(name, kXmbFloat, std::bit_cast<uint32_t>(v));
}
// Size counts bytes, not elements. The array is the memory image of the caller's structs, so what
// is read back depends on their field layout. With size 0 the data pointer is never read, so an
// empty vector's data() will do.
XmbTree VgtBytes(const char* name, const void* data, size_t size) {
    XmbTree a = XmbTree::Array(name, kXmbUInt8);
    for (size_t i = 0; i < size; ++i)
        a.Add(VgtScalar("", kXmbUInt8, static_cast<const uint8_t*>(data)[i]));
    return a;
}

// Fixture that owns what a test must not lose midway: the instances it made and the images its
// nodes were opened on. Tests never release instances themselves, even after removing them from
// the manager.
class VegetationTest : public SceneLibraryTest {
  protected:
    // Runs even when an ASSERT has left the test body early. Slot 0 is put back first because one
    // test switches this thread to slot 1, and both the releases below and later tests should run
    // as the game thread.
    ~VegetationTest() override {
        oxGfxGenericSpecManager::SetThreadSlot(0);
        // Destroyed while the library is up: their plant tables go with them.
        for (oxGfxMultipleInstance* instance : made_)
            ReleaseGfxResource(instance);
    }

    // Writes the tree to a binary image and opens a node on it. The image stays in images_ so that
    // its bytes outlive the returned node. When images_ grows, the inner vectors are moved and
    // keep their heap blocks, so the addresses given to earlier nodes stay valid.
    oxXMBNode Root(const XmbTree& tree) {
        std::string error;
        images_.emplace_back();
        EXPECT_TRUE(WriteXmbImage(tree, false, &images_.back(), &error)) << error;
        return oxXMBNode::InitFromBuffer(images_.back().data(), images_.back().size());
    }
    oxGfxMultipleInstanceManager& Manager() {
        EXPECT_NE(g_GfxMultipleInstanceManager, nullptr);
        return *g_GfxMultipleInstanceManager;
    }
    // Distinct addresses in a known order.
    std::vector<oxGfxMultipleInstance*> Instances(int n) {
        std::vector<oxGfxMultipleInstance*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(Make<oxGfxMultipleInstance>());
        // Recorded before the caller can assert anything, so the destructor releases them however
        // the test ends. The order kept here does not matter for that.
        made_.insert(made_.end(), out.begin(), out.end());
        // The draw list orders its groups by instance address, so after this sort instances[0] is
        // known to be listed before instances[1].
        std::sort(out.begin(), out.end());
        return out;
    }
    // Gives an instance the form it has in a draw list, which is a flat run of 64-bit words: the
    // instance's address, its plant count, then that many plant indices, repeated for each
    // instance.
    static uint64_t Word(const oxGfxMultipleInstance* instance) {
        return reinterpret_cast<uintptr_t>(instance);
    }

    std::vector<std::vector<uint8_t>> images_;
    std::vector<oxGfxMultipleInstance*> made_;
};

// Closes every list, so a list with no plants is this single word and not an empty vector.
constexpr uint64_t kVgtEnd = oxGfxMultipleInstanceManager::kEnd;

// ---- Draw lists -----------------------------------------------------------------------------------------

TEST_F(VegetationTest, PlantsOfOneInstanceAreListedNearestFirst) {
    struct Case {
        const char* what;
        std::vector<float> keys;
        std::vector<uint32_t> order;  // the plant indices expected, given plant i has key i
    };
    // In the second case the sorted keys are -7, -1, -0.5, 0, 2, 3, which belong to plants 2, 1,
    // 4, 3, 5, 0. In the third, plants 1 and 3 share key 1 and plants 0 and 2 share key 5, so each
    // pair stays in the order it was submitted.
    const Case cases[] = {
        {"two keys", {9.0f, 1.0f}, {1, 0}},
        {"negative keys ascend below positive ones",
         {3.0f, -1.0f, -7.0f, 0.0f, -0.5f, 2.0f},
         {2, 1, 4, 3, 5, 0}},
        {"equal keys keep their order", {5.0f, 1.0f, 5.0f, 1.0f}, {1, 3, 0, 2}},
        {"one plant", {42.0f}, {0}},
    };
    // One instance serves all the cases, so BeginFrame has to drop the plants of the case before;
    // otherwise the count and the indices would include them.
    oxGfxMultipleInstance* instance = Instances(1)[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Manager().BeginFrame();
        for (uint32_t i = 0; i < c.keys.size(); ++i)
            Manager().Submit(c.keys[i], i, instance);
        Manager().BuildDrawList();
        // For the first case this becomes: address, 2, 1, 0, end word.
        std::vector<uint64_t> expected = {Word(instance), c.keys.size()};
        expected.insert(expected.end(), c.order.begin(), c.order.end());
        expected.push_back(kVgtEnd);
        EXPECT_EQ(Manager().FrontList(), expected);
    }
}

TEST_F(VegetationTest, InterleavedInstancesFormGroupsInAddressOrder) {
    const auto instances = Instances(3);
    Manager().BeginFrame();
    // Submitted high address first, interleaved.
    Manager().Submit(2.0f, 10, instances[2]);
    Manager().Submit(1.0f, 20, instances[0]);
    Manager().Submit(1.0f, 11, instances[2]);
    Manager().Submit(3.0f, 21, instances[0]);
    Manager().Submit(0.5f, 12, instances[2]);
    Manager().BuildDrawList();
    // Keys sort only within a group: plant 12 has the smallest key of all (0.5) but still follows
    // the group of instances[0]. The middle instance got no plant and so has no group at all, not
    // one with count 0.
    const std::vector<uint64_t> expected = {
        Word(instances[0]), 2, 20, 21, Word(instances[2]), 3, 12, 11, 10, kVgtEnd};
    EXPECT_EQ(Manager().FrontList(), expected);
}

TEST_F(VegetationTest, SubmitCountsPlantsInTheBufferBeingPrepared) {
    oxGfxMultipleInstance* instance = Instances(1)[0];
    ASSERT_EQ(instance->Allocate(40), 0u);
    Manager().SwapBuffers();  // registered at the hand-shake
    ASSERT_TRUE(Manager().Holds(instance));
    // The index is 0 or 1 and names the buffer the game is filling; the other one, Current() ^ 1,
    // is the one being drawn. It has to be read before the next hand-shake, which flips it.
    const uint32_t current = instance->Current();
    // Submit returns the address of the live counter, not a copy of its value, which is why the
    // second Submit shows through this pointer as 2.
    uint32_t* counter = Manager().Submit(1.0f, 0, instance);
    Manager().Submit(2.0f, 1, instance);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter, &instance->Counter(current));
    EXPECT_EQ(*counter, 2u);
    // No draw list was built here, yet the hand-shake still flips the buffers, because plants were
    // submitted since the last one.
    Manager().SwapBuffers();
    EXPECT_NE(instance->Current(), current);
    EXPECT_EQ(instance->Counter(instance->Current()), 0u) << "the new current buffer starts empty";
    EXPECT_EQ(instance->Counter(current), 2u) << "the drawn buffer keeps its count";
}

TEST_F(VegetationTest, AnimationValuesWrittenInAGameFrameAreWhatTheRenderSideReadsAfterTheHandShake) {
    oxGfxMultipleInstance* instance = Instances(1)[0];
    ASSERT_EQ(instance->Allocate(4), 0u);
    Manager().SwapBuffers();  // registered at the hand-shake
    ASSERT_TRUE(Manager().Holds(instance));
    // Three game frames in a row, each writing other values, as the game's vegetation pass does: the
    // values of the frame being prepared go to the current buffer; the render side reads the other one.
    for (float frame = 1.0f; frame <= 3.0f; frame += 1.0f) {
        Manager().BeginFrame();
        // This reference is fetched again in each frame because the hand-shake flips Current();
        // one kept from the frame before would point at the buffer now being drawn.
        auto& written = instance->Animation(instance->Current());
        written[2] = {frame, 0.5f * frame, 0.25f, 1.0f};
        ASSERT_NE(Manager().Submit(frame, 2, instance), nullptr);
        Manager().BuildDrawList();
        // The list must be built before this call, which hands it over together with the counters
        // and values it refers to. CopyBits comes after, once the buffers have changed places.
        Manager().SwapBuffers();
        Manager().CopyBits();
        const auto& drawn = instance->Animation(instance->Current() ^ 1);
        EXPECT_EQ(drawn[2], (std::array<float, 4>{frame, 0.5f * frame, 0.25f, 1.0f})) << "frame " << frame;
        // One plant is submitted per frame, so the count has to be 1 each time. A buffer that was
        // not cleared on becoming current again would show 2 in the third frame.
        EXPECT_EQ(instance->Counter(instance->Current() ^ 1), 1u) << "frame " << frame;
    }
}

// The game skips its vegetation pass in frames where it does not update (paused, unloading) while the
// hand-shakes go on: the render side keeps drawing the last list with the last values the game wrote, never a
// buffer the game did not write in that frame, until the game prepares a frame again.
TEST_F(VegetationTest, HandShakesWithoutAGameFrameKeepTheLastListCountsAndValues) {
    const auto instances = Instances(2);
    for (oxGfxMultipleInstance* instance : instances)
        ASSERT_EQ(instance->Allocate(4), 0u);
    Manager().SwapBuffers();  // registered at the hand-shake
    // A whole game frame: both instances show plant 1 only, with the given value as animation data
    // and as sort key, so a drawn buffer can be traced back to the frame that wrote it.
    auto gameFrame = [&](float value) {
        Manager().BeginFrame();
        for (oxGfxMultipleInstance* instance : instances) {
            instance->Animation(instance->Current())[1] = {value, value, 0.5f, 1.0f};
            ASSERT_NE(Manager().Submit(value, 1, instance), nullptr);
        }
        Manager().BuildDrawList();
    };
    auto handShake = [&] {
        Manager().SwapBuffers();
        Manager().CopyBits();
    };
    // Looks at the render side only. The count and the animation value are checked together
    // because both live in the buffer that a wrong flip would exchange.
    auto expectDrawn = [&](oxGfxMultipleInstance* instance, float value, const char* when) {
        EXPECT_EQ(instance->Counter(instance->Current() ^ 1), 1u) << when;
        EXPECT_EQ(instance->Animation(instance->Current() ^ 1)[1],
                  (std::array<float, 4>{value, value, 0.5f, 1.0f}))
            << when;
    };
    // In each group the first 1 is the plant count and the second is the plant index.
    const std::vector<uint64_t> both = {Word(instances[0]), 1, 1, Word(instances[1]), 1, 1, kVgtEnd};

    gameFrame(7.0f);
    handShake();
    ASSERT_EQ(Manager().BackList(), both);
    // If a hand-shake flipped the buffers without a prepared frame, the first skip would already
    // show the buffer that never received 7. Going on to three makes sure that neither an odd nor
    // an even number of skips changes anything.
    for (const char* when : {"first skipped frame", "second skipped frame", "third skipped frame"}) {
        handShake();
        EXPECT_EQ(Manager().BackList(), both) << when;
        for (oxGfxMultipleInstance* instance : instances)
            expectDrawn(instance, 7.0f, when);
    }

    // An instance removed while the game does not update leaves the kept list at its hand-shake.
    Manager().Remove(instances[1]);
    // The removal was asked for on the game thread, so it takes effect here. The group's three
    // words are cut out of the list already handed over, while the other group and the end word
    // stay.
    handShake();
    EXPECT_EQ(Manager().BackList(), (std::vector<uint64_t>{Word(instances[0]), 1, 1, kVgtEnd}));
    expectDrawn(instances[0], 7.0f, "after the removal");

    // The next frame the game prepares is handed over as usual, and so is an empty one.
    Manager().BeginFrame();
    // Written out by hand because gameFrame would also submit instances[1], which the manager no
    // longer holds.
    instances[0]->Animation(instances[0]->Current())[1] = {9.0f, 9.0f, 0.5f, 1.0f};
    ASSERT_NE(Manager().Submit(9.0f, 1, instances[0]), nullptr);
    Manager().BuildDrawList();
    handShake();
    EXPECT_EQ(Manager().BackList(), (std::vector<uint64_t>{Word(instances[0]), 1, 1, kVgtEnd}));
    expectDrawn(instances[0], 9.0f, "the next game frame");
    // An empty frame is not a skipped one: BeginFrame and BuildDrawList did run, so the hand-shake
    // replaces the kept list and flips to a buffer whose count is 0.
    Manager().BeginFrame();
    Manager().BuildDrawList();
    handShake();
    EXPECT_EQ(Manager().BackList(), std::vector<uint64_t>{kVgtEnd});
    EXPECT_EQ(instances[0]->Counter(instances[0]->Current() ^ 1), 0u) << "an empty game frame draws nothing";
}

TEST_F(VegetationTest, HandShakeHandsTheListOverAndAnEmptyFrameGivesOnlyTheEnd) {
    oxGfxMultipleInstance* instance = Instances(1)[0];
    Manager().BeginFrame();
    Manager().Submit(1.0f, 3, instance);
    Manager().BuildDrawList();
    Manager().SwapBuffers();
    Manager().CopyBits();
    EXPECT_EQ(Manager().BackList(), (std::vector<uint64_t>{Word(instance), 1, 3, kVgtEnd}));
    // The hand-over leaves nothing on the game side, so the list cannot be handed over a second
    // time by accident.
    EXPECT_TRUE(Manager().FrontList().empty());

    Manager().BeginFrame();
    Manager().BuildDrawList();
    Manager().SwapBuffers();
    // Plant 3 of the frame before must be gone: a prepared frame replaces the drawn list even when
    // it has nothing to show.
    EXPECT_EQ(Manager().BackList(), std::vector<uint64_t>{kVgtEnd});
    // A frame that built no list at all hands over the end word too.
    Manager().CopyBits();
    Manager().SwapBuffers();
    EXPECT_EQ(Manager().BackList(), std::vector<uint64_t>{kVgtEnd});
}

TEST_F(VegetationTest, BitArraysSwapAndCopyAtTheHandShake) {
    oxGfxMultipleInstance* instance = Instances(1)[0];
    ASSERT_EQ(instance->Allocate(40), 0u);
    EXPECT_TRUE(instance->IsLoaded());
    EXPECT_EQ(instance->PlantCount(), 40u);
    EXPECT_EQ(instance->Bits(0), std::vector<bool>(40, false));
    EXPECT_EQ(instance->Bits(1), std::vector<bool>(40, true));
    EXPECT_EQ(instance->Bits(2), std::vector<bool>(40, true));
    Manager().SwapBuffers();
    instance->Bits(0)[7] = true;  // the frame being prepared
    // Overwrites the whole array, whatever the first hand-shake left in it, so that plant 7 is the
    // only bit set and the checks below can tell the two arrays apart.
    instance->Bits(0).assign(40, false);
    instance->Bits(0)[7] = true;
    Manager().SwapBuffers();
    // Array 0 is the frame being prepared and array 1 the one handed over. The swap has moved bit
    // 7 from the first to the second, and until CopyBits runs the two differ.
    EXPECT_TRUE(instance->Bits(1)[7]);
    EXPECT_FALSE(instance->Bits(0)[7]);
    // Makes the two arrays equal again, so the next frame starts from the same bits as the one
    // being drawn. It has to follow the swap, since the checks above rely on the arrays still
    // being different.
    Manager().CopyBits();
    EXPECT_EQ(instance->Bits(1), instance->Bits(0));
}

TEST_F(VegetationTest, RemovalIsImmediateOnTheRenderThreadAndWaitsOnTheGameThread) {
    const auto instances = Instances(2);
    for (oxGfxMultipleInstance* instance : instances)
        ASSERT_EQ(instance->Allocate(4), 0u);
    // Allocate only queues the instance for the manager; Holds turns true at the next SwapBuffers.
    EXPECT_FALSE(Manager().Holds(instances[0])) << "additions wait for the hand-shake";
    Manager().SwapBuffers();
    ASSERT_TRUE(Manager().Holds(instances[0]));
    ASSERT_TRUE(Manager().Holds(instances[1]));

    Manager().Remove(instances[0]);  // game thread
    // The render side may still be drawing from this instance, so a removal from the game thread
    // leaves it held until the hand-shake.
    EXPECT_TRUE(Manager().Holds(instances[0]));
    Manager().SwapBuffers();
    EXPECT_FALSE(Manager().Holds(instances[0]));

    // From here on this thread counts as the render thread, so the removal needs no hand-shake.
    // The fixture's destructor sets the slot back to 0.
    oxGfxGenericSpecManager::SetThreadSlot(1);  // render thread
    Manager().Remove(instances[1]);
    EXPECT_FALSE(Manager().Holds(instances[1]));
}

TEST_F(VegetationTest, SortMatchesAStableSortOverRandomKeys) {
    // A fixed seed gives the same keys on every run, so a failing size can be reproduced.
    SeedRand15(7);
    for (uint32_t n : {0u, 1u, 2u, 255u, 257u, 5000u}) {
        std::vector<float> keys(n);
        for (float& k : keys)
            k = float(Rand15() - 16384) / float(1 + Rand15() % 64);  // repeats, signs, both zeros
        std::vector<uint32_t> order;
        // The result is a list of indices and the keys stay where they are, which lets the
        // comparison below read the same keys. For n = 0 the order has to come out empty.
        oxGfxSortFloatKeys(keys.data(), n, order);
        std::vector<uint32_t> expected(n);
        for (uint32_t i = 0; i < n; ++i)
            expected[i] = i;
        // Plain < treats -0 and +0 as equal and would leave them in input order; the second
        // condition puts -0 first. Other equal keys fall to the stable sort, which keeps the lower
        // index in front.
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            return keys[a] < keys[b] ||
                   (keys[a] == keys[b] && std::signbit(keys[a]) && !std::signbit(keys[b]));
        });
        EXPECT_EQ(order, expected) << n;
    }
}

// ---- The record -----------------------------------------------------------------------------------------

XmbTree VgtRecord(bool withOrigin, uint32_t declared, uint32_t stored) {
    // Declared goes into the header and stored sets the real length of the array, so a test can
    // make the two disagree.
    XmbTree r = XmbTree::Object("Record", "oxGfxMultipleInstance");
    r.Add(VgtScalar("FourCC", kXmbUInt32, kGfxMultipleInstanceType));
    r.Add(VgtScalar("NbDatas", kXmbUInt32, declared));
    if (withOrigin) {
        r.Add(VgtF32("OriginX", 10));
        r.Add(VgtF32("OriginY", 20));
        r.Add(VgtF32("OriginZ", 30));
    }
    std::vector<oxGfxMultipleInstanceData> plants(stored);
    for (uint32_t i = 0; i < stored; ++i) {
        // The struct is written out as raw bytes, so all of it is cleared first, including fields
        // not set below and any padding.
        std::memset(&plants[i], 0, sizeof(plants[i]));
        plants[i].upY = 1.0f;
        // The position and scale differ from plant to plant, so a reader that takes the wrong
        // stride or offset is noticed: plant 1 has to come back with posX 0x3C01 and scale 1.
        plants[i].posX = uint16_t(0x3C00 + i);
        plants[i].scale = uint8_t(i);
    }
    r.Add(VgtBytes("Datas", plants.data(), plants.size() * sizeof(oxGfxMultipleInstanceData)));
    return r;
}

TEST_F(VegetationTest, RecordWithoutOriginIsTheOldFormat) {
    oxGfxMultipleInstance* instance = Instances(1)[0];
    // The plant count and the array agree here, so the missing origin is the only thing wrong with
    // the record. Both the result 1 and the logged text are expected.
    EXPECT_EQ(instance->LoadFromNode(Root(VgtRecord(false, 2, 2)), *g_GfxResourceManager), 1u);
    EXPECT_NE(Log().find(
                  "ERROR - Invalid vegetation data format (old bank ?, try re-exporting it). This error will "
                  "not be handled, your game may probably become unstable."),
              std::string::npos)
        << Log();
}

TEST_F(VegetationTest, RecordTakesThePlantModelItNamesAndRefusesAnotherKindOrAMissingOne) {
    const oxGfxHashcode lodName = oxGfxHashcode::FromString("VgtPlantLod");
    const oxGfxHashcode nodeName = oxGfxHashcode::FromString("VgtPlantNode");
    oxGfxResource* lod =
        g_GfxResourceManager->CreateNamedResource(lodName, kGfxDefaultContext, oxGfxGenericLod::kType);
    oxGfxResource* node =
        g_GfxResourceManager->CreateNamedResource(nodeName, kGfxDefaultContext, oxGfxNode::kType);
    ASSERT_NE(lod, nullptr);
    ASSERT_NE(node, nullptr);
    // A null logged means that the log is not looked at; the two pointers are checked only when
    // result is 0.
    struct Case {
        const char* what;
        uint64_t nodeField, geomField;
        uint32_t result;
        const char* logged;
    };
    // The missing model 0x1234 is logged padded to 16 hex digits. The last two cases name
    // resources that do exist but are of the other kind, so finding the name is not enough and the
    // type has to match as well.
    const Case cases[] = {
        {"both found", nodeName.value, lodName.value, 0, nullptr},
        {"no model named", 0, 0, 0, nullptr},
        {"the null name", kGfxNullHashcode.value, kGfxNullHashcode.value, 0, nullptr},
        {"a missing model", 0, 0x1234, 1, "Geom 0000000000001234 is not in the bank or not a geometry"},
        {"a node given as the model", 0, nodeName.value, 1, "is not in the bank or not a geometry"},
        {"a model given as the node", lodName.value, 0, 1, "is not in the bank or not a node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmbTree record = VgtRecord(true, 1, 1);
        record.Add(VgtScalar("Node", kXmbUInt64, c.nodeField));
        record.Add(VgtScalar("Geom", kXmbUInt64, c.geomField));
        // A new instance per case, so a model or node set by an earlier case cannot pass for the
        // result of this one.
        oxGfxMultipleInstance* instance = Instances(1)[0];
        EXPECT_EQ(instance->LoadFromNode(Root(record), *g_GfxResourceManager), c.result);
        if (c.logged) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
        if (c.result == 0) {
            // A case that names no model must load and leave the pointer null; the record does not
            // fall back to a default.
            EXPECT_EQ(instance->geometry, c.geomField == lodName.value ? lod : nullptr);
            EXPECT_EQ(instance->node, c.nodeField == nodeName.value ? node : nullptr);
        }
    }
}

TEST_F(VegetationTest, RecordGivesTheOriginAndThePlantsItHolds) {
    struct Case {
        uint32_t declared, stored, kept;
    };
    // The second record promises 5 plants but stores 2. It still loads, keeps the 2 it really has,
    // and DeclaredCount then gives 2 as well, so code that loops up to the declared count stays
    // inside the array.
    const Case cases[] = {{3, 3, 3}, {5, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.declared << " declared, " << c.stored << " stored");
        oxGfxMultipleInstance* instance = Instances(1)[0];
        ASSERT_EQ(instance->LoadFromNode(Root(VgtRecord(true, c.declared, c.stored)), *g_GfxResourceManager),
                  0u);
        EXPECT_EQ(instance->Origin()[0], 10.0f);
        EXPECT_EQ(instance->Origin()[2], 30.0f);
        ASSERT_EQ(instance->Plants().size(), c.kept);
        EXPECT_EQ(instance->DeclaredCount(), c.kept);
        if (c.kept > 1) {
            EXPECT_EQ(instance->Plants()[1].posX, 0x3C01);
            EXPECT_EQ(instance->Plants()[1].scale, 1);
            EXPECT_EQ(instance->Plants()[1].upY, 1.0f);
        }
    }
}

// A record that declares no plants is damaged: it is refused, whatever its array holds.
TEST_F(VegetationTest, RecordDeclaringNoPlantsIsRefused) {
    oxGfxMultipleInstance* instance = Instances(1)[0];
    // Too large a count is cut down to what is stored, but a count of zero fails the load, even
    // though two plants are present here.
    EXPECT_EQ(instance->LoadFromNode(Root(VgtRecord(true, 0, 2)), *g_GfxResourceManager), kGfxFailed);
    EXPECT_TRUE(instance->Plants().empty());
}

// ---- The quad tree --------------------------------------------------------------------------------------

struct VgtTree {
    std::vector<VegetationQuadTree::Node> nodes;
    std::vector<VegetationQuadTree::Leaf> leaves;
};

XmbTree VgtTreeRecord(const VgtTree& tree, float xMin, float zMin, float size) {
    XmbTree r = XmbTree::Object("quadTree", "VegetationQuadTree");
    r.Add(VgtScalar("FourCC", kXmbUInt32, 0x54515645));
    r.Add(VgtF32("XMin", xMin));
    r.Add(VgtF32("ZMin", zMin));
    r.Add(VgtF32("Size", size));
    // Nodes and leaves are taken as 16 bytes each. If the size of either struct changes, these two
    // lines have to change with it, or the array would end too early or run past the vector.
    r.Add(VgtBytes("Nodes", tree.nodes.data(), tree.nodes.size() * 16));
    r.Add(VgtBytes("Leaves", tree.leaves.data(), tree.leaves.size() * 16));
    return r;
}

// An axis-aligned box [lo, hi] as six inward planes.
oxGfxFrustum VgtBoxFrustum(Vec4 lo, Vec4 hi) {
    oxGfxFrustum f;
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // A point p is inside a plane when dot(normal, p) + d is not negative. For x from -1 to 200
    // the first two planes give x + 1 >= 0 and 200 - x >= 0.
    const float d[6] = {-lo.x, hi.x, -lo.y, hi.y, -lo.z, hi.z};
    for (int i = 0; i < 6; ++i) {
        f.planes[i].normal = {n[i][0], n[i][1], n[i][2], 0};
        f.planes[i].d = d[i];
    }
    return f;
}

// Root 0 over [0, 100]: quadrant 0 (low x, high z) a node 1, quadrant 1 a leaf chain 0 -> 2, quadrant 2
// none, quadrant 3 (high x, low z) node 2. Node 1 holds leaf 1 in slot 2 (low x, low z of [0,50]x[50,100]);
// node 2 holds leaves 3 -> 4 in slot 0 and 5 in slot 3.
VgtTree VgtSample() {
    // N is the number of nodes and has to match the list below, because child values share one
    // range: values under N name a node, N + i names leaf i, and kNoChild marks an empty quadrant.
    // In the root, 1 is node 1 while N + 0 = 3 is leaf 0.
    constexpr uint16_t N = 3, X = VegetationQuadTree::kNoChild;
    VgtTree t;
    t.nodes = {{10, 0, {1, N + 0, X, 2}}, {10, 0, {X, X, N + 1, X}}, {10, 0, {N + 3, X, X, N + 5}}};
    const uint32_t E = VegetationQuadTree::kEndOfChain;
    // The last field is the index of the next leaf in the chain: leaf 0 goes on to 2 and leaf 3 to
    // 4, and the others end their chain.
    t.leaves = {{0, 0, 4, 2}, {0, 4, 4, E}, {1, 0, 2, E}, {0, 8, 1, 4}, {1, 2, 3, E}, {0, 9, 1, E}};
    return t;
}

TEST_F(VegetationTest, QuadTreeQueryFollowsTheFrustum) {
    struct Case {
        const char* what;
        Vec4 lo, hi;
        std::vector<uint32_t> leaves;
    };
    // With the root inside, the walk takes slot 0 first, which is node 1 with leaf 1, then the
    // chain 0, 2 in slot 1, then node 2 with 3, 4 and 5. A node that is only cut by the frustum
    // lists its own leaves before going down, hence 0, 2, 1.
    const Case cases[] = {
        {"root inside: every leaf, depth first, slots 0 to 3",
         {-1, -1, -1, 0},
         {200, 20, 200, 0},
         {1, 0, 2, 3, 4, 5}},
        {"outside", {300, -1, 300, 0}, {400, 20, 400, 0}, {}},
        // x below 30: the root intersects; its direct leaves come first, then node 1's visible part; node 2
        // (x from 50) is outside.
        {"partly inside", {-1, -1, -1, 0}, {30, 20, 200, 0}, {0, 2, 1}},
    };
    VegetationQuadTree tree;
    ASSERT_EQ(tree.Read(Root(VgtTreeRecord(VgtSample(), 0, 0, 100))), 0u);
    EXPECT_EQ(tree.NodeCount(), 3u);
    EXPECT_EQ(tree.LeafCount(), 6u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same tree is queried for each case, so a query has to start its result afresh: the
        // case outside comes right after one that found all six leaves.
        tree.Query(VgtBoxFrustum(c.lo, c.hi));
        EXPECT_EQ(tree.Result(), c.leaves);
    }
}

TEST_F(VegetationTest, QuadTreeSurvivesLoopsAndMissingArrays) {
    constexpr uint16_t X = VegetationQuadTree::kNoChild;
    VgtTree looping;
    // There is one node, so child value 0 is this node itself and value 1 is leaf 1 - 1 = 0.
    looping.nodes = {{10, 0, {0, 1, X, X}}};  // node 0 names itself; leaf 0 via 1
    looping.leaves = {{0, 0, 1, 0}};          // leaf 0 -> leaf 0
    VegetationQuadTree tree;
    ASSERT_EQ(tree.Read(Root(VgtTreeRecord(looping, 0, 0, 100))), 0u);
    // The first thing checked is that this call returns at all, since both the node and the leaf
    // chain lead back to themselves.
    tree.Query(VgtBoxFrustum({-1, -1, -1, 0}, {200, 20, 200, 0}));
    EXPECT_EQ(tree.Result(), std::vector<uint32_t>{0}) << "each leaf at most once";

    VgtTree noLeaves;
    noLeaves.nodes = {{10, 0, {X, X, X, X}}};
    VegetationQuadTree empty;
    // A tree without leaves is valid: Read succeeds, and the query walks the one node and finds
    // nothing.
    ASSERT_EQ(empty.Read(Root(VgtTreeRecord(noLeaves, 0, 0, 100))), 0u);
    EXPECT_EQ(empty.NodeCount(), 1u);
    EXPECT_EQ(empty.LeafCount(), 0u);
    empty.Query(VgtBoxFrustum({-1, -1, -1, 0}, {200, 20, 200, 0}));
    EXPECT_TRUE(empty.Result().empty());
}

// A header that gives the zone no extent or no place is refused, and the tree then holds nothing to walk.
TEST_F(VegetationTest, QuadTreeWithADamagedHeaderIsRefused) {
    // NaN needs a case of its own because every ordered comparison with it is false, so a check
    // such as size <= 0 would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float xMin, zMin, size;
    };
    const Case cases[] = {
        {"size 0", 0, 0, 0},       {"negative size", 0, 0, -2},
        {"size NaN", 0, 0, nan},   {"XMin infinite", inf, 0, 100},
        {"ZMin NaN", 0, nan, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VegetationQuadTree tree;
        // The nodes and leaves are the valid sample in every case, so only the header can cause
        // the refusal. Any non-zero result will do.
        EXPECT_NE(tree.Read(Root(VgtTreeRecord(VgtSample(), c.xMin, c.zMin, c.size))), 0u);
        // A refused tree must not keep arrays it has already read, so a caller that queries it all
        // the same has nothing to walk.
        EXPECT_EQ(tree.NodeCount(), 0u);
        EXPECT_EQ(tree.LeafCount(), 0u);
    }
}

}  // namespace
