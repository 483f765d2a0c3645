// Animation sets and clips read in place.
#include "game/resources/banks/anim_set.h"
#include "game/objects/hashes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/resources/banks/bank_ids.h"
#include "tests/game/resources/banks/bank_fixture.h"

namespace banktest {
namespace {

// A clip as a "DATA" block: word 0 the block count, then its blocks from byte 20; the first block
// carries the format (in its first word) and the root bone id (as its third word).
Bytes ClipBlock(uint32_t blocks, uint16_t format, uint32_t rootBone, const Bytes& moreBlocks = {}) {
    Bytes clip(20);
    Put32(clip, 0, blocks);
    Bytes header(16);
    Put32(header, 0, format);
    Put32(header, 4, 16);
    Put32(header, 8, rootBone);
    return Block("DATA", Concat({clip, header, moreBlocks}));
}

uint32_t RootId(const char* name) {
    return static_cast<uint32_t>(HashName64(name));
}

// A "MSG!" block with events (time, id).
Bytes MessageBlock(const std::vector<std::pair<float, uint32_t>>& events) {
    const uint32_t m = static_cast<uint32_t>(events.size());
    Bytes block(20 + 12 * m);
    Put32(block, 4, static_cast<uint32_t>(block.size()));
    std::memcpy(block.data() + 8, "MSG!", 4);
    block[12] = static_cast<uint8_t>(m);
    for (uint32_t e = 0; e < m; ++e) {
        std::memcpy(block.data() + 20 + 4 * e, &events[e].first, 4);
        Put32(block, 20 + 4 * m + 8 * e, events[e].second);
    }
    return block;
}

Bytes OtherBlock() {
    Bytes block(16);
    Put32(block, 4, 16);
    std::memcpy(block.data() + 8, "KEYS", 4);
    return block;
}

// An animation set whose current element is of a type with values (link slots for clips).
struct AnimSet {
    AnimSet(uint32_t type, std::vector<uint32_t> values, std::vector<const uint8_t*> clips = {})
        : data(40 + 4 * values.size() + 16) {
        for (const uint8_t* clip : clips)
            links.push_back(const_cast<uint8_t*>(clip));
        Put32(data, 0, 16);     // the root
        Put32(data, 20, 0xAB);  // root word 1
        Put32(data, 24, 0);     // current element
        Put32(data, 28, 0x6);   // flags
        Put32(data, 32, type);
        Put32(data, 36, type == 0 ? values[0] : static_cast<uint32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            Put32(data, 40 + 4 * i, values[i]);
        record.linked.data = data.data();
        record.linked.dataSize = static_cast<uint32_t>(data.size());
        record.linked.links = links.data();
        record.linked.linkCount = static_cast<uint32_t>(links.size());
        record.root = data.data() + 16;
        if (type != 0) {
            record.keyCount = static_cast<uint32_t>(values.size());
            record.keyTable = data.data() + 40;
        }
    }
    Bytes data;
    std::vector<void*> links;
    CAnimSetRecord record;
};

class RecordingLibrary : public IAnimLibrary {
  public:
    void SampleRoot(const uint8_t* clip, float, BoneTransform* out) override {
        out->position[0] = static_cast<float>(clip[-8]);  // the clip's tag byte names it in these tests
        sampled.push_back(clip);
    }
    void Blend(BoneTransform*, const BoneTransform& transform, float factor) override {
        blends.push_back({transform.position[0], factor});
    }
    Mat44 BoneToMatrix(const BoneTransform&) override { return kMat44Zero; }
    void TakeTrackView(const AnimTrackView& view, float, uint32_t) override { views.push_back(view); }

    std::vector<const uint8_t*> sampled;
    std::vector<std::pair<float, float>> blends;
    std::vector<AnimTrackView> views;
};

class AnimSets : public ::testing::Test {
  protected:
    AnimSets() { SetAnimLibrary(&library_); }
    ~AnimSets() override { SetAnimLibrary(nullptr); }
    RecordingLibrary library_;
};

TEST_F(AnimSets, IntTracksGiveValueZeroOutsideTheList) {
    AnimSet list(1, {7, 8, 9});
    struct Case {
        int32_t index;
        uint32_t value;
    } cases[] = {{0, 7}, {1, 8}, {2, 9}, {3, 7}, {5, 7}, {-2, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateIntTrack(list.record, c.index), c.value) << c.index;
    AnimSet single(0, {42});
    EXPECT_EQ(EvaluateIntTrack(single.record, 3), 42u);
}

// Only clips of format 16 (its low three bits aside) whose root bone is "Root" or "ROOT" are sampled.
TEST_F(AnimSets, OnlyRootBonesNamedRootOrROOTAreSampled) {
    struct Case {
        uint32_t blocks;
        uint16_t format;
        const char* root;
        bool sampled;
    } cases[] = {{1, 16, "Root", true},  {1, 23, "ROOT", true},  {1, 16, "root", false},
                 {1, 24, "Root", false}, {0, 16, "Root", false}, {1, 16, "Bone", false}};
    for (const Case& c : cases) {
        Bytes clip = ClipBlock(c.blocks, c.format, RootId(c.root));
        BoneTransform out;
        EXPECT_EQ(SampleRootOfClip(clip.data() + 8, &out, 0.5f), c.sampled) << c.root << " " << c.format;
    }
    EXPECT_FALSE(SampleRootOfClip(nullptr, nullptr, 0.0f));
    EXPECT_EQ(library_.sampled.size(), 2u);
}

// Evenly blended clips enter with factors 1, 1/2, 1/3; weighted ones with w / (sum so far), skipping
// weights of 0; with nothing sampled the output stays the identity.
TEST_F(AnimSets, ClipsAreBlendedByTheirShareOfTheWeights) {
    std::vector<Bytes> clips;
    std::vector<const uint8_t*> pointers;
    for (uint8_t tag : {'A', 'B', 'C'}) {
        clips.push_back(ClipBlock(1, 16, RootId("Root")));
        clips.back()[0] = tag;
    }
    for (const Bytes& clip : clips)
        pointers.push_back(clip.data() + 8);

    AnimSet even(3, {1, 2, 3}, pointers);
    BoneTransform out;
    EXPECT_TRUE(EvaluateTransformTrack(even.record, nullptr, &out));
    EXPECT_EQ(out.position[0], 'A');  // the first clip enters whole
    EXPECT_EQ(library_.blends, (std::vector<std::pair<float, float>>{{'B', 1.0f / 2}, {'C', 1.0f / 3}}));

    library_.blends.clear();
    AnimSet weighted(1, {1, 2, 3}, pointers);
    const float weights[] = {0.0f, 2.0f, 1.0f};
    EXPECT_TRUE(EvaluateTransformTrack(weighted.record, weights, &out));
    EXPECT_EQ(out.position[0], 'B');
    EXPECT_EQ(library_.blends, (std::vector<std::pair<float, float>>{{'C', 1.0f / 3}}));

    const float none[] = {0.0f, 0.0f, 0.0f};
    out.position[1] = 5.0f;
    EXPECT_FALSE(EvaluateTransformTrack(weighted.record, none, &out));
    EXPECT_EQ(out.position[1], 0.0f);
    EXPECT_EQ(out.rotation[3], 1.0f);
}

TEST_F(AnimSets, TheCurrentElementIsHandedOnWithTheCallersFlag) {
    AnimSet set(2, {1, 2});
    ProcessTrackHeader(set.record, true);
    ProcessTrackHeader(set.record, false);
    ASSERT_EQ(library_.views.size(), 2u);
    EXPECT_EQ(library_.views[0].flags, 0x7u);
    EXPECT_EQ(library_.views[1].flags, 0x6u);
    EXPECT_EQ(library_.views[0].rootValue, 0xABu);
    EXPECT_EQ(library_.views[0].type, 2u);
    EXPECT_EQ(library_.views[0].element, set.data.data() + 28);
    EXPECT_EQ(library_.views[0].listStart, set.data.data() + 40);
    AnimTrackIterator iterator;
    InitTrackIterator(&iterator, set.record, 77);
    EXPECT_EQ(iterator.argument, 77u);
    EXPECT_EQ(iterator.flags, 0x6u);
}

// The events of two "MSG!" blocks, with another block between them, in order; then no more.
TEST_F(AnimSets, MessageEventsAreWalkedAcrossBlocks) {
    Bytes clip = ClipBlock(
        4, 16, RootId("Root"),
        Concat({MessageBlock({{0.25f, 11}, {0.5f, 12}}), OtherBlock(), MessageBlock({{0.75f, 13}})}));
    const uint8_t* data = clip.data() + 8;
    uint32_t cursor = 0, id = 0;
    float time = 0;
    std::vector<std::pair<uint32_t, float>> events;
    while (ReadNextAnimMessageEvent(data, &cursor, &id, &time))
        events.push_back({id, time});
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, float>>{{11, 0.25f}, {12, 0.5f}, {13, 0.75f}}));
    EXPECT_EQ(cursor, 4u << 16);  // left where the last event put it

    cursor = 1u << 16 | 1;  // the second event of block 1
    ASSERT_TRUE(ReadNextAnimMessageEvent(data, &cursor, &id, &time));
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(cursor, 2u << 16);
}

}  // namespace
}  // namespace banktest
