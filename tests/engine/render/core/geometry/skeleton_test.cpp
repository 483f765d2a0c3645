/*
 * Builds skeleton records in memory, loads them and compares what the skeleton holds with values
 * computed from bone and vector numbers. SkelFields describes a record, SkelRecord turns it into a
 * data tree, Loaded reads that tree into a skeleton and ExpectBones compares the accessors with
 * the same SkelFields. The layout tests also read the packed block by byte offset, and the export
 * tests turn it back into a record. The refusal tests damage one field at a time and load into a
 * skeleton that already has bones, so they also show that a refused load changes nothing.
 */
#include "engine/render/core/geometry/skeleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/render/core/resources/scenedata_fixture.h"

namespace {

using namespace scenetest;

// Bone i's vector k of the record has the floats (i, k, 0, 1) + (0, 0, 0.5 j, 0) for j = 0..3 as x..w
// offsets: easy to tell apart.
float SkelPoseFloat(uint32_t bone, uint32_t vector, uint32_t j) {
    // Bone 2, vector 1, component 3 gives 213. With vector below 3 and j below 4 no two floats of
    // a small skeleton are equal, so a swapped vector or bone shows up in the failed value.
    return 100.0f * bone + 10.0f * vector + j;
}
float SkelInverseFloat(uint32_t bone, uint32_t j) {
    // Bone 1, float 5 gives -2005. The sign keeps these values apart from the bind-pose floats,
    // which are zero or above.
    return -1000.0f * (bone + 1) - j;
}

// A skeleton record of n bones; edit changes the fields before the record is built.
struct SkelFields {
    uint32_t bones = 3;
    std::vector<int32_t> parents;
    std::vector<uint32_t> sorted, redirs;
    std::vector<uint64_t> hashes;
    // Both counts are kept apart from bones, so that a test can write a record whose vectors or
    // matrices do not match its NbBones.
    uint32_t poseVectors;
    uint32_t inverseMatrices;
    bool shortPoseValue = false;  // the last bind-pose vector holds three floats only
    bool withParents = true;
    bool withHashes = true;
    uint16_t flags = 0;  // with 0x2 the inverse bind poses are vectors

    // Fills every table consistently for n bones. For n = 3 the parents are -1, 0, 1, the sorted
    // ids 10, 11, 12 and the redirections 2, 1, 0; the tables differ, so reading one in place of
    // another is noticed. For n = 0 all of them stay empty.
    explicit SkelFields(uint32_t n) : bones(n), poseVectors(3 * n), inverseMatrices(n) {
        for (uint32_t i = 0; i < n; ++i) {
            parents.push_back(static_cast<int32_t>(i) - 1);
            sorted.push_back(10 + i);
            redirs.push_back(n - 1 - i);
            hashes.push_back(0xABCD000000000000ull + i);
        }
    }
};

XmbTree SkelRecord(const SkelFields& f) {
    std::vector<XmbTree> poses;
    for (uint32_t v = 0; v < f.poseVectors; ++v) {
        // Three vectors make one bone's pose: v = 7 is vector 1 of bone 2.
        const uint32_t bone = v / 3, k = v % 3;
        const std::initializer_list<float> floats = {SkelPoseFloat(bone, k, 0), SkelPoseFloat(bone, k, 1),
                                                     SkelPoseFloat(bone, k, 2), SkelPoseFloat(bone, k, 3)};
        // Elements share one layout: the short case stores every value as an array.
        if (!f.shortPoseValue)
            poses.push_back(Vector("", RawFloats("Value", floats), "oxGfxVec4"));
        else if (v + 1 == f.poseVectors)
            poses.push_back(Vector("", rectest::FloatArray("Value", {1, 2, 3}), "oxGfxVec4"));
        else
            poses.push_back(Vector("", rectest::FloatArray("Value", floats), "oxGfxVec4"));
    }
    std::vector<XmbTree> inverse, inverseVectors;
    // The flag bit decides which of the two inverse-pose loops runs. The other list stays empty
    // but is still written below as an empty field.
    for (uint32_t i = 0; (f.flags & 2) && i < f.inverseMatrices; ++i)
        inverseVectors.push_back(Vector("",
                                        RawFloats("Value", {SkelInverseFloat(i, 0), SkelInverseFloat(i, 1),
                                                            SkelInverseFloat(i, 2), SkelInverseFloat(i, 3)}),
                                        "oxGfxVec4"));
    for (uint32_t i = 0; !(f.flags & 2) && i < f.inverseMatrices; ++i) {
        XmbTree value = XmbTree::Array("Value", kXmbFloat);
        for (uint32_t j = 0; j < 16; ++j)
            value.Add(F32("", SkelInverseFloat(i, j)));
        inverse.push_back(Vector("", std::move(value), "oxGfxMat4"));
    }
    // Signed, because the root bone's parent is -1.
    XmbTree parents = XmbTree::Array("Parents", kXmbSInt32);
    for (int32_t p : f.parents)
        parents.Add(rectest::S32("", p));
    XmbTree sorted = XmbTree::Array("SortedIDs", kXmbUInt32);
    for (uint32_t v : f.sorted)
        sorted.Add(U32("", v));
    XmbTree redirs = XmbTree::Array("IDRedirs", kXmbUInt32);
    for (uint32_t v : f.redirs)
        redirs.Add(U32("", v));
    XmbTree hashes = XmbTree::Array("Hashcodes", kXmbUInt64);
    for (uint64_t v : f.hashes)
        hashes.Add(Scalar("", kXmbUInt64, v));
    std::vector<XmbTree> fields;
    fields.push_back(U32("FourCC", oxGfxSkeleton::kType));
    fields.push_back(U64("Name", 0x5345));
    fields.push_back(U16("NbBones", static_cast<uint16_t>(f.bones)));
    fields.push_back(U16("Flags", f.flags));
    // Without parents the name stays in the record, but as the single number 0 instead of an
    // array.
    fields.push_back(f.withParents ? std::move(parents) : U32("Parents", 0));
    fields.push_back(std::move(sorted));
    fields.push_back(std::move(redirs));
    // Here the missing table is an array of the right type with no elements, unlike the missing
    // parents above.
    fields.push_back(f.withHashes ? std::move(hashes) : XmbTree::Array("Hashcodes", kXmbUInt64));
    fields.push_back(Objects("BindPose", "oxGfxVec4", std::move(poses)));
    fields.push_back(Objects("InvertBindPoseVec4", "oxGfxVec4", std::move(inverseVectors)));
    fields.push_back(Objects("InvertBindPoseMat4", "oxGfxMat4", std::move(inverse)));
    return Record("oxGfxSkeleton", std::move(fields));
}

class SkeletonTest : public SceneDataTest {
  protected:
    // Uses EXPECT, since the fatal ASSERT macros need a function that returns void; a failed load
    // is reported and the test goes on with the skeleton. The value 0 means the record was
    // accepted, 1 that it was refused.
    oxGfxSkeleton* Loaded(const SkelFields& f, uint32_t expected = 0) {
        auto* skeleton = Held<oxGfxSkeleton>("Skeleton");
        EXPECT_EQ(skeleton->LoadFromNode(images.Root(SkelRecord(f)), *manager), expected);
        return skeleton;
    }
    static void ExpectBones(const oxGfxSkeleton& s, const SkelFields& f) {
        // The count is checked fatally first, because the loop below indexes the tables by
        // f.bones. The ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(s.BoneCount(), f.bones);
        EXPECT_EQ(s.Flags(), f.flags);
        // A compact inverse pose has four floats per bone, a full matrix sixteen.
        const uint32_t inverseFloats = (f.flags & 2) ? 4 : 16;
        for (uint32_t i = 0; i < f.bones; ++i) {
            EXPECT_EQ(s.Parents()[i], f.parents[i]);
            EXPECT_EQ(s.SortedIds()[i], f.sorted[i]);
            EXPECT_EQ(s.IdRedirections()[i], f.redirs[i]);
            EXPECT_EQ(s.NameHashes()[i], f.hashes[i]);
            for (uint32_t j = 0; j < inverseFloats; ++j)
                EXPECT_EQ(s.InverseBindPose(i)[j], SkelInverseFloat(i, j));
        }
    }
};

TEST_F(SkeletonTest, ThreeBonesPackAtTheirOffsets) {
    const SkelFields f(3);
    oxGfxSkeleton* s = Loaded(f);
    ASSERT_NE(s->Block(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->Block()) % 128, 0u);
    EXPECT_EQ(oxGfxSkeleton::PoseOffset(3), 48u);  // 4 + 36 bytes of tables, padded to 16
    // Each pose takes 48 bytes, so the inverse poses start at 48 + 3 * 48 = 192. With 64 bytes per
    // matrix the hashes follow at 192 + 3 * 64 = 384.
    EXPECT_EQ(oxGfxSkeleton::InversePoseOffset(3), 192u);
    EXPECT_EQ(oxGfxSkeleton::HashOffset(3), 384u);
    // That is 488 bytes, more than the 384 + 3 * 8 = 408 at which the last table ends.
    EXPECT_EQ(oxGfxSkeleton::BlockSize(3), 128u + 3 * 120u);
    const uint8_t* block = s->Block();
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s->BindPose(0)), block + 48);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s->InverseBindPose(0)), block + 192);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s->NameHashes()), block + 384);
    ExpectBones(*s, f);
    // Record vectors 3i, 3i + 1, 3i + 2 land at bytes 0-15, 32-47, 16-31 of bone i's pose.
    const uint32_t byteOf[3] = {0, 32, 16};
    for (uint32_t bone = 0; bone < 3; ++bone)
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t j = 0; j < 4; ++j) {
                float v;
                // Bone 1, vector 1, component 2 is read at 48 + 48 + 32 + 8 = 136 and must be 112.
                // The copy reads the float out of raw bytes without a pointer cast.
                std::memcpy(&v, block + 48 + 48 * bone + byteOf[k] + 4 * j, 4);
                EXPECT_EQ(v, SkelPoseFloat(bone, k, j)) << bone << " " << k;
            }
}

TEST_F(SkeletonTest, CompactInverseBindsKeepTheirFlagAndMoveTheHashesUp) {
    SkelFields f(3);
    f.flags = 2;
    oxGfxSkeleton* s = Loaded(f);
    ExpectBones(*s, f);
    // Four floats per bone take 16 bytes, so the hashes move from 384 to 192 + 3 * 16 = 240.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s->NameHashes()), s->Block() + 240);
    // The exported tree belongs to the caller, which deletes it below.
    oxGfxTypeInstance* exported = s->Export();
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->Field("InvertBindPoseVec4")->Children().size(), 3u);
    delete exported;
    // Without its vectors the record is refused and the skeleton keeps its bones.
    SkelFields shortOfVectors = f;
    // Two vectors for three bones; the flag and all other tables stay valid.
    shortOfVectors.inverseMatrices = 2;
    EXPECT_EQ(s->LoadFromNode(images.Root(SkelRecord(shortOfVectors)), *manager), 1u);
    ExpectBones(*s, f);
}

TEST_F(SkeletonTest, NoBonesLeaveTheHeaderOnly) {
    oxGfxSkeleton* s = Loaded(SkelFields(0));
    // A block exists even with no bones, so a null block does not stand for an empty skeleton.
    ASSERT_NE(s->Block(), nullptr);
    EXPECT_EQ(s->BoneCount(), 0u);
    EXPECT_EQ(oxGfxSkeleton::BlockSize(0), 128u);
}

TEST_F(SkeletonTest, ExportRestoresRecordOrderAndReloadsTheSame) {
    const SkelFields f(3);
    oxGfxSkeleton* s = Loaded(f);
    oxGfxTypeInstance* exported = s->Export();
    ASSERT_NE(exported, nullptr);
    // The exported bind poses are in record order again.
    const oxGfxTypeInstance* poses = exported->Field("BindPose");
    ASSERT_NE(poses, nullptr);
    ASSERT_EQ(poses->Children().size(), 9u);
    for (uint32_t v = 0; v < 9; ++v) {
        const oxGfxValue* value = poses->Children()[v]->Field("Value")->Value();
        ASSERT_NE(value, nullptr);
        // Packing swaps the second and third vector of each bone. If Export copied them in block
        // order, v = 1 would start with 20 instead of 10.
        EXPECT_EQ(static_cast<const float*>(value->GetData())[0], SkelPoseFloat(v / 3, v % 3, 0)) << v;
    }
    EXPECT_EQ(exported->Field("InvertBindPoseMat4")->Children().size(), 3u);
    // The form that the flag does not select is exported as an empty field.
    EXPECT_EQ(exported->Field("InvertBindPoseVec4")->Children().size(), 0u);

    auto* again = Held<oxGfxSkeleton>("Again");
    ASSERT_EQ(again->LoadFromNode(images.Root(exported), *manager), 0u);
    ExpectBones(*again, f);
    // Compares 384 + 24 = 408 bytes, up to the end of the three hashes. The padding between the
    // tables is included, so it has to come out the same on both loads.
    EXPECT_EQ(std::memcmp(again->Block(), s->Block(), oxGfxSkeleton::HashOffset(3) + 24), 0);
}

TEST_F(SkeletonTest, ReloadReplacesTheBlock) {
    oxGfxSkeleton* s = Loaded(SkelFields(3));
    const SkelFields two(2);
    // The table offsets depend on the bone count, so going from three bones to two also shows up
    // any offset left from the first load.
    ASSERT_EQ(s->LoadFromNode(images.Root(SkelRecord(two)), *manager), 0u);
    ExpectBones(*s, two);  // the old block is freed (the sanitizer builds catch a leak)
}

TEST_F(SkeletonTest, RecordsWithoutEveryTableAreRefused) {
    // Each edit breaks one table and leaves NbBones at 3, which is why the expected message can
    // name 3 bones in every case.
    const struct {
        const char* what;
        const char* field;
        std::function<void(SkelFields&)> edit;
    } cases[] = {
        {"Parents absent", "Parents", [](SkelFields& f) { f.withParents = false; }},
        {"SortedIDs short", "SortedIDs", [](SkelFields& f) { f.sorted.pop_back(); }},
        {"IDRedirs empty", "IDRedirs", [](SkelFields& f) { f.redirs.clear(); }},
        {"Hashcodes empty", "Hashcodes", [](SkelFields& f) { f.withHashes = false; }},
        {"one bind-pose vector short", "BindPose", [](SkelFields& f) { --f.poseVectors; }},
        {"a bind-pose value of three floats", "BindPose", [](SkelFields& f) { f.shortPoseValue = true; }},
        {"one inverse matrix short", "InvertBindPoseMat4", [](SkelFields& f) { --f.inverseMatrices; }},
    };
    const SkelFields good(3);
    oxGfxSkeleton* s = Loaded(good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh description for each case, so that the damage of one does not carry over into
        // the next.
        SkelFields f(3);
        c.edit(f);
        EXPECT_EQ(s->LoadFromNode(images.Root(SkelRecord(f)), *manager), 1u);
        EXPECT_TRUE(LogHas(std::string(c.field) + " does not hold the tables of its 3 bones"));
        ExpectBones(*s, good);  // the skeleton keeps what it had
    }
}

TEST_F(SkeletonTest, BanksMakeSkeletonsThroughTheResourceManager) {
    XmbTree record = SkelRecord(SkelFields(2));
    oxGfxResource* loaded =
        manager->GetOrLoadResource(oxGfxSkeleton::kType, images.Root(record), kGfxDefaultContext);
    ASSERT_NE(loaded, nullptr);
    // Confirms the type before the static_cast below relies on it.
    ASSERT_TRUE(loaded->IsA(oxGfxSkeleton::kType));
    EXPECT_EQ(static_cast<oxGfxSkeleton*>(loaded)->BoneCount(), 2u);
    // The added reference goes with the entry in held, apart from the one the load gave.
    loaded->AddRef();
    held.push_back(loaded);
}

}  // namespace
