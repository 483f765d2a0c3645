// The pose snapshot list: the order in which a source is asked and records are made and freed, the
// whole-pose record's index, the 32-record limit and a full allocator.
#include "game/characters/body/ik/pose_snapshot_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/skeleton/anm_pose.h"
#include "tests/engine/anim/anm_builders.h"

namespace pose_snapshot_list_test {

class Allocator : public IPoseSnapshotAllocator {
  public:
    CPoseSnapshotRecord* Allocate() override {
        if (room == 0 || calls++ == failAt) return nullptr;
        --room;
        owned.push_back(std::make_unique<CPoseSnapshotRecord>());
        owned.back()->index = -5;
        owned.back()->flag = 7;
        return owned.back().get();
    }
    void Free(CPoseSnapshotRecord* record) override { freed.push_back(record->index); }
    int32_t room = 100;
    int32_t failAt = -1;  // the allocation (counted from 0) that finds no room
    int32_t calls = 0;
    std::vector<std::unique_ptr<CPoseSnapshotRecord>> owned;
    std::vector<int32_t> freed;
};

class Source : public IPoseSnapshotSource {
  public:
    int32_t RecordCount() const override { return records; }
    bool HasWholePose() const override { return whole; }
    void Begin(void* context) override { calls += context == this ? "begin " : "begin? "; }
    void End(void*) override { calls += "end"; }
    void FillWholePose(CPoseSnapshotRecord& r, void*) override {
        calls += "whole" + std::to_string(r.flag) + " ";
    }
    void FillRecord(CPoseSnapshotRecord& r, void*) override { calls += std::to_string(r.index) + " "; }
    int32_t records = 3;
    bool whole = true;
    std::string calls;
};

TEST(PoseSnapshotList, FillsTheWholePoseThenTheNumberedRecordsAndClearsThemLastToFirst) {
    Allocator allocator;
    Source source;
    {
        CPoseSnapshotList list(allocator);
        ASSERT_TRUE(list.Fill(source, &source));
        EXPECT_EQ(source.calls, "begin whole0 0 1 2 end");
        ASSERT_NE(list.wholePose, nullptr);
        EXPECT_EQ(list.wholePose->index, 0x7FFFFFFF);
        EXPECT_EQ(list.count, 3);
        EXPECT_EQ(list.records[2]->index, 2);
        EXPECT_EQ(list.records[2]->flag, 0u);
        // A second fill clears the first.
        source.whole = false;
        source.records = 1;
        ASSERT_TRUE(list.Fill(source, &source));
        EXPECT_EQ(allocator.freed, (std::vector<int32_t>{2, 1, 0, 0x7FFFFFFF}));
        EXPECT_EQ(list.wholePose, nullptr);  // a source without one leaves it empty
        EXPECT_EQ(list.count, 1);
    }
    EXPECT_EQ(allocator.freed.back(), 0);  // the list's end frees what it holds
}

TEST(PoseSnapshotList, MoreThanThirtyTwoRecordsAreRefusedAndAFullAllocatorStopsTheFill) {
    struct Case {
        int32_t records, room, failAt;
        bool filled;
        int32_t count;
        bool whole;
    };
    // The whole-pose record's failed allocation stops the fill before the numbered records.
    for (const Case c : {Case{32, 100, -1, true, 32, true}, Case{0, 100, -1, true, 0, true},
                         Case{33, 100, -1, false, 0, false}, Case{-1, 100, -1, false, 0, false},
                         Case{3, 2, -1, false, 1, true}, Case{3, 0, -1, false, 0, false},
                         Case{3, 100, 0, false, 0, false}}) {
        Allocator allocator;
        allocator.room = c.room;
        allocator.failAt = c.failAt;
        Source source;
        source.records = c.records;
        CPoseSnapshotList list(allocator);
        EXPECT_EQ(list.Fill(source, &source), c.filled) << c.records << " " << c.room;
        EXPECT_EQ(list.count, c.count) << c.records << " " << c.room;
        EXPECT_EQ(list.wholePose != nullptr, c.whole) << c.records << " " << c.room;
        list.Clear();
        EXPECT_EQ(allocator.freed.size(), allocator.owned.size());  // everything made is given back
    }
}

// A chain of n bones, bone i at height i.
zorva::test::AlignedBlock Bones(int32_t n) {
    std::vector<zorva::test::BoneSpec> bones;
    for (int32_t i = 0; i < n; ++i) {
        oxAnmTransform t;
        t.translation = {0, i ? 1.0f : 0.0f, 0, 0};
        bones.push_back({i - 1, static_cast<uint32_t>(10 + i), t});
    }
    return zorva::test::AlignedBlock(zorva::test::MakeSkeleton(bones));
}

TEST(PoseSnapshotList, AFillFromAPoseCopiesConsecutiveBonesAndGivesItsPoseBufferBack) {
    const zorva::test::AlignedBlock skeleton = Bones(5);
    oxAnmTransform pose[5];
    for (int32_t i = 0; i < 5; ++i)
        pose[i].translation = {static_cast<float>(i), 0, 0, 0};
    const uint32_t freeBefore = oxAnmCountFreePoses();
    Allocator allocator;
    CPoseSnapshotList list(allocator);
    ASSERT_TRUE(list.FillFromPose(skeleton.data(), 3, pose, 2));
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.wholePose, nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.records[i]->index, i);
        EXPECT_EQ(list.records[i]->flag, 0u);
        EXPECT_EQ(list.records[i]->bone, 2 + i);
        EXPECT_FLOAT_EQ(list.records[i]->transform.translation.x, static_cast<float>(2 + i));
    }
    EXPECT_EQ(oxAnmCountFreePoses(), freeBefore);
    // A range past the skeleton, too many records or no pose: refused, the earlier records freed.
    struct Case {
        int32_t count, first;
        const oxAnmTransform* pose;
    };
    for (const Case c :
         {Case{3, 3, pose}, Case{1, -1, pose}, Case{33, 0, pose}, Case{-1, 0, pose}, Case{1, 0, nullptr}}) {
        EXPECT_FALSE(list.FillFromPose(skeleton.data(), c.count, c.pose, c.first))
            << c.count << " " << c.first;
        EXPECT_EQ(list.count, 0);
    }
    EXPECT_EQ(allocator.freed.size(), 3u);
    EXPECT_FALSE(list.FillFromPose(nullptr, 1, pose, 0));
    // No free pose buffer: refused, nothing made.
    std::vector<oxAnmPose*> taken;
    while (oxAnmPose* buffer = oxAnmAllocPose(5, nullptr))
        taken.push_back(buffer);
    EXPECT_FALSE(list.FillFromPose(skeleton.data(), 1, pose, 0));
    EXPECT_EQ(list.count, 0);
    for (oxAnmPose* buffer : taken)
        oxAnmFreePose(buffer);
    // All five bones fit; a full allocator stops the fill with the records made.
    EXPECT_TRUE(list.FillFromPose(skeleton.data(), 5, pose, 0));
    allocator.room = 2;
    EXPECT_FALSE(list.FillFromPose(skeleton.data(), 4, pose, 0));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(oxAnmCountFreePoses(), freeBefore);
    // The list's 32 records, from a skeleton of 40 bones.
    const zorva::test::AlignedBlock large = Bones(40);
    std::vector<oxAnmTransform> many(40);
    many[39].translation.x = 39.0f;
    allocator.room = 100;
    ASSERT_TRUE(list.FillFromPose(large.data(), 32, many.data(), 8));
    EXPECT_EQ(list.records[31]->bone, 39);
    EXPECT_FLOAT_EQ(list.records[31]->transform.translation.x, 39.0f);
    // A pose buffer holds 255 bones.
    const zorva::test::AlignedBlock largest = Bones(255);
    std::vector<oxAnmTransform> all(255);
    EXPECT_TRUE(list.FillFromPose(largest.data(), 1, all.data(), 254));
}

}  // namespace pose_snapshot_list_test
