/*
 * Checks small helpers and records that game objects share, mostly one test to each. The array
 * test needs two things in place first: an ArrayBanks, which registers itself as the global source
 * of bank memory, and a log behind a global pointer, into which the elements write their calls.
 * The last test works on the global options stream, which it creates and releases itself.
 */
#include "game/objects/shared_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/objects/resource.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

std::string Strip(const char* name) {
    char out[32];
    // Filled with X first, so an empty result or an end of string must have been written by the
    // call and was not there by chance.
    std::memset(out, 'X', sizeof out);
    StripActionPrefix(name, out);
    return out;
}

TEST(StripActionPrefix, SkipsThePrefixAndBoundsTheCopy) {
    EXPECT_EQ(Strip("PL_ACTION_JUMP"), "JUMP");
    EXPECT_EQ(Strip("PL_ACTION_"), "");
    const std::string tail(40, 'A');
    // Of the 40 letters 31 are kept, which with the terminator fill the 32 bytes.
    EXPECT_EQ(Strip(("PL_ACTION_" + tail).c_str()), std::string(31, 'A'));
}

TEST(StripActionPrefix, ShortNameIsNotReadPastItsEnd) {
    // Under ASan a read past the heap block of "JUMP" would fail the test.
    const std::string shortName = "JUMP";
    // A name shorter than the ten-character prefix gives an empty string, even though it holds
    // text.
    EXPECT_EQ(Strip(shortName.c_str()), "");
    EXPECT_EQ(Strip(""), "");
}

TEST(LookupModeTable, BothColumnsAndUnlistedTypes) {
    const struct {
        int32_t type;
        int32_t first, second;
    } cases[] = {{kMotionInvalid, 3, 3},
                 {kMotionSphereInertia, 5, 5},
                 {kMotionStabilizedBoxInertia, 3, 1},
                 {kMotionFixed, 13, 1},
                 {kMotionKeyframed, 1, 1},
                 {kMotionThinBoxInertia, 1, 1},
                 {42, 1, 1},
                 {-1, 1, 1}};
    for (const auto& c : cases) {
        // The flag picks the column: kMotionFixed gives 13 with false and 1 with true. Types 42
        // and -1 give 1 either way.
        EXPECT_EQ(LookupModeTable(c.type, false), c.first) << c.type;
        EXPECT_EQ(LookupModeTable(c.type, true), c.second) << c.type;
    }
}

TEST(GetPointVelocity, AddsTheSpinAroundTheCentreOfMass) {
    // The third argument is the centre and the fourth the point, so the offset is (2, 1, 0) - (1,
    // 1, 0) = (1, 0, 0). The w of the linear velocity comes through unchanged.
    const Vec4 v = GetPointVelocity({1, 0, 0, 7}, {0, 0, 2, 0}, {1, 1, 0, 1}, {2, 1, 0, 1});
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);  // (0, 0, 2) x (1, 0, 0)
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_FLOAT_EQ(v.w, 7.0f);
}

TEST(SharedRecords, ResetsSetTheirStartValues) {
    CSelectionRecord selection{};
    int target = 0;
    selection.target.Set(nullptr, &target);
    selection.ids[2] = 5;
    selection.flagB = selection.word = 1;
    ResetSelectionRecord(selection);
    for (int32_t id : selection.ids)
        EXPECT_EQ(id, -1);
    EXPECT_EQ(selection.target.value, nullptr);
    EXPECT_EQ(selection.flagB, 0);
    EXPECT_EQ(selection.word, 0u);

    CHeroProbeResult probe;
    // All bits set make every float a NaN, which equals nothing, so a float the reset passed over
    // would fail its check.
    std::memset(&probe, 0xFF, sizeof probe);
    probe.word1 = 77;
    ResetHeroProbeResult(probe);
    EXPECT_EQ(probe.start[2], 0.0f);
    EXPECT_EQ(probe.distance, -1.0f);
    EXPECT_EQ(probe.values[11], 0.0f);
    // The reset leaves this word as it was.
    EXPECT_EQ(probe.word1, 77u);
    EXPECT_EQ(probe.word3, 0u);
    EXPECT_EQ(probe.flagB, 0);
}

TEST(CompareKeyedLists, IgnoresTheFirstWordOfEachEntry) {
    const uint32_t a[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const uint32_t b[2][3] = {{9, 2, 3}, {9, 5, 6}};
    const uint32_t c[2][3] = {{1, 2, 3}, {4, 5, 7}};
    EXPECT_TRUE(CompareKeyedLists({1, 2, a}, {1, 2, b}));
    EXPECT_FALSE(CompareKeyedLists({1, 2, a}, {1, 2, c}));
    // The two leading numbers must match as well, even where the entries would compare equal.
    EXPECT_FALSE(CompareKeyedLists({1, 2, a}, {2, 2, b}));
    EXPECT_FALSE(CompareKeyedLists({1, 2, a}, {1, 1, b}));
}

TEST(AssignWeakRefMember, AnchorsAtTheObjectsBankOrResets) {
    CResourceBank bank;
    CResource object;
    object.bank = &bank;
    CWeakRef member;
    AssignWeakRefMember(member, &object);
    EXPECT_EQ(member.value, &object);
    // The anchor is the bank's CWeakRefAnchor part, hence the cast before comparing addresses.
    EXPECT_EQ(member.anchor, static_cast<CWeakRefAnchor*>(&bank));
    ResetAnchoredRefs(bank);  // the bank goes: the member refers to nothing
    EXPECT_EQ(member.value, nullptr);
    // A member cleared by the bank's unload can be assigned again; assigning null then also takes
    // it off the bank's list.
    AssignWeakRefMember(member, &object);
    AssignWeakRefMember(member, nullptr);
    EXPECT_EQ(member.value, nullptr);
    EXPECT_EQ(member.anchor, nullptr);
    EXPECT_EQ(bank.plain.newest, nullptr);
}

TEST(IsKind12Object, AsksTheHeldObjectsKind) {
    zorva::test::FakeController twelve(12), rigid(kPhysKindRigid);
    EXPECT_TRUE(IsKind12Object(&twelve));
    EXPECT_FALSE(IsKind12Object(&rigid));
    EXPECT_FALSE(IsKind12Object(nullptr));
}

// Elements note their calls in one shared log.
std::vector<std::string>* g_resolveCalls = nullptr;
// The log pointer is used without a check, so g_resolveCalls must be set before an array of these
// is resolved or unresolved.
struct NotingElement : CRefElement {
    void Read(CResourceBank*, const oxXMBNode& item) override { id = item.GetUInt64(); }
    void Resolve(CResourceBank*) override { g_resolveCalls->push_back("resolve " + std::to_string(id)); }
    void Unresolve() override { g_resolveCalls->push_back("unresolve " + std::to_string(id)); }
    uint64_t id = 0;
};
struct NotingProp : CPropElement {
    void Resolve(CResourceBank*) override { g_resolveCalls->push_back("resolve " + std::to_string(id)); }
    void Unresolve() override { g_resolveCalls->push_back("unresolve " + std::to_string(id)); }
    uint64_t id = 0;
};

// Registered for as long as it lives, so it has to exist before an array is read.
class ArrayBanks : public CObjectBanks {
  public:
    ArrayBanks() { SetObjectBanks(this); }
    ~ArrayBanks() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // Storage comes in whole matrices, which suits elements with a matrix's alignment, and the
        // added one covers the remainder: with a 64-byte Mat44, 100 bytes give 100 / 64 + 1 = 2.
        // Growth of the outer vector moves the blocks but not their contents, so pointers handed
        // out earlier stay valid.
        return refuse ? nullptr : blocks.emplace_back(bytes / sizeof(Mat44) + 1).data();
    }
    std::vector<std::vector<Mat44>> blocks;
    bool refuse = false;
};

TEST(RefArrays, ReadEveryItemResolveForwardsUnresolveBackwards) {
    std::vector<std::string> calls;
    g_resolveCalls = &calls;
    ArrayBanks banks;
    auto image =
        zorva::test::ItemTree(R"({"name": "Refs", "type": "UINT64", "array": true, "values": [7, 8, 9]})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size()).GetChildByName("Refs");
    TRefArray<NotingElement> array;
    array.Read(nullptr, node);
    ASSERT_EQ(array.count, 3u);
    EXPECT_EQ(array.capacity, 3u);
    EXPECT_EQ(array.elements[2].id, 9u);
    array.ResolveAll(nullptr);
    array.UnresolveAll();
    // Unresolving runs from the last element to the first, the reverse of resolving.
    EXPECT_EQ(calls, (std::vector<std::string>{"resolve 7", "resolve 8", "resolve 9", "unresolve 9",
                                               "unresolve 8", "unresolve 7"}));

    banks.refuse = true;  // without bank memory the array stays empty
    // Read into the array that is already filled, so the failed allocation must also clear the old
    // count and pointer.
    array.Read(nullptr, node);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(array.elements, nullptr);

    calls.clear();
    NotingProp props[2];
    props[0].id = 1;
    props[1].id = 2;
    // This array points at local elements with ids set by hand, so it needs no bank memory.
    TPropArray<NotingProp> propArray{2, 2, props};
    propArray.ResolveAll(nullptr);
    propArray.UnresolveAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"resolve 1", "resolve 2", "unresolve 2", "unresolve 1"}));
    // The log is a local of this test, and the global must not keep pointing at it.
    g_resolveCalls = nullptr;
}

TEST(GstRecord, APendingWriteGoesIntoTheOptionsStreamOnce) {
    ASSERT_TRUE(g_OptionsStream.Create(4096));
    g_OptionsStream.Clear();
    FlushPendingGstRecord();  // nothing asked: nothing written
    EXPECT_EQ(g_OptionsStream.FindChunk(nullptr, Options::kOptionsTag, g_OptionsStream.CurrentChunk()),
              nullptr);
    RequestGstRecordWrite();
    EXPECT_TRUE(IsGstRecordWritePending());
    FlushPendingGstRecord();
    // The flush clears the request, and a flush with no request writes nothing, as the first one
    // showed; so one request gives one write.
    EXPECT_FALSE(IsGstRecordWritePending());
    EXPECT_NE(g_OptionsStream.FindChunk(nullptr, Options::kOptionsTag, g_OptionsStream.CurrentChunk()),
              nullptr);
    g_OptionsStream.Release();
}

}  // namespace
