/*
 * Packs a skeleton record into a single memory block and turns that block back into a record.
 * LoadFromNode checks the record's tables first, then has AllocateBlock replace the block and
 * copies the tables in; Export reads them through the accessors and rebuilds the record. Table
 * positions are not stored: they are recomputed from the bone count and flags in the block's first
 * four bytes, so both must be in place before the tables are read. Without a block, after Unload
 * or a failed allocation, the accessors report no bones and null tables.
 */
#include "engine/render/core/geometry/skeleton.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"

namespace {

// The order matters: LoadFromNode fetches children by their index in this table, so NbBones must
// stay at 2 and the two inverse forms at 9 and 10. Export looks fields up by name instead.
constexpr oxGfxRecordField kSkeletonFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"NbBones", kGfxTypeUInt16},
    {"Flags", kGfxTypeUInt16},
    {"Parents", kGfxTypeArrayOfSInt32},
    {"SortedIDs", kGfxTypeArrayOfUInt32},
    {"IDRedirs", kGfxTypeArrayOfUInt32},
    {"Hashcodes", kGfxTypeArrayOfUInt64},
    {"BindPose", kGfxTypeObject, "ARRAY_OF_oxGfxVec4"},
    {"InvertBindPoseVec4", kGfxTypeObject, "ARRAY_OF_oxGfxVec4"},
    {"InvertBindPoseMat4", kGfxTypeObject, "ARRAY_OF_oxGfxMat4"},
};
oxGfxRecordKind s_SkeletonKind("oxGfxSkeleton", kSkeletonFields);

// Within a bone's bind pose the record's second and third vectors trade places.
constexpr uint32_t kSkelPoseSlot[3] = {0, 32, 16};

// Rounds value up to a multiple of to, which must not be zero: 28 to 16 gives 43 / 16 * 16 = 32,
// and 32 stays 32.
uint32_t SkelAlign(uint32_t value, uint32_t to) {
    return (value + to - 1) / to * to;
}

// A value array holding at least n elements whose bytes all lie in the record.
bool SkelValueArrayHolds(const oxXMBNode& array, uint32_t n) {
    // A skeleton without bones needs no tables, so even an absent array passes.
    if (n == 0) return true;
    if (!array.IsArray() || array.GetArraySize() < static_cast<int32_t>(n)) return false;
    // Covers the whole array, not just the first n elements. An element size of 0 counts as 1, so
    // the request is never for zero bytes.
    const size_t bytes = size_t(array.GetArraySize()) * std::max<uint32_t>(array.GetValueSize(), 1);
    return array.GetDataBytes(bytes) != nullptr;
}

// Element i's "Value" of an array of vector or matrix records, or null when it lacks the bytes.
const uint8_t* SkelVectorValue(const oxXMBNode& array, uint32_t i, size_t bytes) {
    if (!array.IsArray() || static_cast<int32_t>(i) >= array.GetArraySize()) return nullptr;
    return array.GetArrayItem(static_cast<int32_t>(i)).GetChildByName("Value").GetDataBytes(bytes);
}

}  // namespace

oxGfxSkeleton::~oxGfxSkeleton() {
    FreeBlock();
}

uint32_t oxGfxSkeleton::Unload(oxGfxResourceManager&) {
    FreeBlock();
    return kGfxOk;
}

// Frees through raw_, the address the allocator returned; block_ points somewhere inside that
// memory and must not be freed itself. Clearing both is what makes the accessors report an empty
// skeleton.
void oxGfxSkeleton::FreeBlock() {
    oxGfxAllocator::Free(raw_);
    raw_ = nullptr;
    block_ = nullptr;
}

uint32_t oxGfxSkeleton::PoseOffset(uint32_t n) {
    return SkelAlign(4 + 12 * n, 16);
}

// Reserves 64 bytes a bone for the inverse poses whatever the flags, since they are written after
// allocation. Rounding the head to 128 rather than 16 can only add slack. With 10 bones the head
// is 124 bytes, rounded to 128, and the total is 128 + 120 * 10 = 1328.
uint32_t oxGfxSkeleton::BlockSize(uint32_t n) {
    return SkelAlign(4 + 12 * n, kBlockAlignment) + (kBindPoseBytes + kInverseBindPoseBytes + 8) * n;
}

bool oxGfxSkeleton::AllocateBlock(uint32_t n) {
    FreeBlock();
    // The old block is already gone here, so a refused count leaves the skeleton empty too.
    if (n > kMaxBones) return false;
    const size_t size = BlockSize(n);
    // The engine allocator hands out 16-byte aligned blocks: the 128-byte alignment is taken from a
    // larger one.
    raw_ = oxGfxAllocator::Alloc(size + kBlockAlignment);
    if (!raw_) return false;
    // Rounds up to the next multiple of 128, a move of at most 127 bytes that the extra 128
    // requested above absorb. An address ending in 0x10 moves on to the one ending in 0x80.
    const uintptr_t at =
        (reinterpret_cast<uintptr_t>(raw_) + kBlockAlignment - 1) & ~uintptr_t{kBlockAlignment - 1};
    block_ = reinterpret_cast<uint8_t*>(at);
    std::memset(block_, 0, size);
    const uint16_t count = static_cast<uint16_t>(n);
    // The count goes in at once because the accessors derive the table offsets from it.
    std::memcpy(block_, &count, 2);
    return true;
}

uint32_t oxGfxSkeleton::BoneCount() const {
    uint16_t n = 0;
    if (block_) std::memcpy(&n, block_, 2);
    return n;
}

uint16_t oxGfxSkeleton::Flags() const {
    uint16_t f = 0;
    if (block_) std::memcpy(&f, block_ + 2, 2);
    return f;
}

const int32_t* oxGfxSkeleton::Parents() const {
    return block_ ? reinterpret_cast<const int32_t*>(block_ + 4) : nullptr;
}

// The three 4-byte tables follow the 4-byte head back to back, so with 10 bones the parents start
// at 4, the sorted ids at 44 and the redirections at 84.
const uint32_t* oxGfxSkeleton::SortedIds() const {
    return block_ ? reinterpret_cast<const uint32_t*>(block_ + 4 + 4 * BoneCount()) : nullptr;
}

const uint32_t* oxGfxSkeleton::IdRedirections() const {
    return block_ ? reinterpret_cast<const uint32_t*>(block_ + 4 + 8 * BoneCount()) : nullptr;
}

const float* oxGfxSkeleton::BindPose(uint32_t bone) const {
    if (!block_ || bone >= BoneCount()) return nullptr;
    return reinterpret_cast<const float*>(block_ + PoseOffset(BoneCount()) + kBindPoseBytes * bone);
}

// The stride comes from the flags stored in the block: 64 bytes for a matrix, 16 for the compact
// row. A caller has to check Flags() to know whether 16 or 4 floats may be read.
const float* oxGfxSkeleton::InverseBindPose(uint32_t bone) const {
    if (!block_ || bone >= BoneCount()) return nullptr;
    return reinterpret_cast<const float*>(block_ + InversePoseOffset(BoneCount()) +
                                          InversePoseBytes(Flags()) * bone);
}

// The hashes sit right behind the inverse poses, so their place depends on the flags. With 10
// bones they start at 1248 in matrix form and at 768 in compact form, a multiple of 16 either way.
const uint64_t* oxGfxSkeleton::NameHashes() const {
    return block_ ? reinterpret_cast<const uint64_t*>(block_ + HashOffset(BoneCount(), Flags())) : nullptr;
}

void oxGfxSkeleton::RegisterType() {
    s_SkeletonKind.RegisterType();
}

uint32_t oxGfxSkeleton::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager&) {
    oxGfxRecordReader record(node, s_SkeletonKind);
    const uint32_t n = record.Child(2).GetUInt16();
    const uint16_t flags = record.Child(3).GetUInt16();
    const bool compact = (flags & kFlagCompactInverse) != 0;
    const oxXMBNode parents = record.Child(4);
    const oxXMBNode sortedIds = record.Child(5);
    const oxXMBNode redirections = record.Child(6);
    const oxXMBNode hashes = record.Child(7);
    const oxXMBNode bindPose = record.Child(8);
    // Just the form selected by the flag is read and checked; the other array may be missing.
    const oxXMBNode inverse = record.Child(compact ? 9 : 10);
    const uint32_t inverseBytes = InversePoseBytes(flags);

    // Every table is checked before the old block goes: a skeleton that cannot be read keeps its bones.
    const char* missing = nullptr;
    if (!SkelValueArrayHolds(parents, n))
        missing = "Parents";
    else if (!SkelValueArrayHolds(sortedIds, n))
        missing = "SortedIDs";
    else if (!SkelValueArrayHolds(redirections, n))
        missing = "IDRedirs";
    else if (!SkelValueArrayHolds(hashes, n))
        missing = "Hashcodes";
    // Three vectors per bone, stored flat: bone i owns elements 3i to 3i + 2. Checking each one
    // here lets the copy loop below use the pointers without testing them.
    for (uint32_t i = 0; !missing && i < 3 * n; ++i)
        if (!SkelVectorValue(bindPose, i, 16)) missing = "BindPose";
    for (uint32_t i = 0; !missing && i < n; ++i)
        if (!SkelVectorValue(inverse, i, inverseBytes))
            missing = compact ? "InvertBindPoseVec4" : "InvertBindPoseMat4";
    if (missing) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxSkeleton::Load() - Skeleton %llX: %s does not hold the tables of its %u bones",
                       static_cast<unsigned long long>(Name().value), missing, n);
        return kGfxFailed;
    }

    // AllocateBlock frees the old block before asking for memory, so unlike the failure above,
    // this one leaves the skeleton without bones.
    if (!AllocateBlock(n)) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxSkeleton::Load() - No memory for the %u bones of skeleton %llX", n,
                       static_cast<unsigned long long>(Name().value));
        return kGfxOutOfMemory;
    }
    auto* parentTable = reinterpret_cast<int32_t*>(block_ + 4);
    auto* sortedTable = reinterpret_cast<uint32_t*>(block_ + 4 + 4 * n);
    auto* redirTable = reinterpret_cast<uint32_t*>(block_ + 4 + 8 * n);
    // AllocateBlock leaves the flags at zero. They must be stored, or InverseBindPose and
    // NameHashes would use matrix-sized offsets on compact data.
    std::memcpy(block_ + 2, &flags, 2);
    uint8_t* poses = block_ + PoseOffset(n);
    uint8_t* inversePoses = block_ + InversePoseOffset(n);
    auto* hashTable = reinterpret_cast<uint64_t*>(block_ + HashOffset(n, flags));
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t at = static_cast<int32_t>(i);
        parentTable[i] = parents.GetArrayItem(at).GetInt32();
        sortedTable[i] = sortedIds.GetArrayItem(at).GetUInt32();
        redirTable[i] = redirections.GetArrayItem(at).GetUInt32();
        hashTable[i] = hashes.GetArrayItem(at).GetUInt64();
        // For bone 2 the record's vectors 6, 7 and 8 land at bytes 96, 128 and 112 of the pose
        // table.
        for (uint32_t k = 0; k < 3; ++k)
            std::memcpy(poses + kBindPoseBytes * i + kSkelPoseSlot[k],
                        SkelVectorValue(bindPose, 3 * i + k, 16), 16);
        std::memcpy(inversePoses + inverseBytes * i, SkelVectorValue(inverse, i, inverseBytes), inverseBytes);
    }
    return kGfxOk;
}

// Fields that the created record lacks are skipped, so the result may be partial. An empty
// skeleton gives a bone count of 0 and empty tables. The caller receives the new record.
oxGfxTypeInstance* oxGfxSkeleton::Export() const {
    oxGfxTypeInstance* record = s_SkeletonKind.CreateInstance();
    if (!record) return nullptr;
    const uint32_t n = BoneCount();
    if (oxGfxTypeInstance* field = record->Field("NbBones"))
        if (oxGfxValue* value = field->Value()) value->SetUInt16(static_cast<uint16_t>(n));
    if (oxGfxTypeInstance* field = record->Field("Flags"))
        if (oxGfxValue* value = field->Value()) value->SetUInt16(Flags());
    std::vector<int32_t> parents(Parents(), Parents() + n);
    std::vector<uint32_t> sorted(SortedIds(), SortedIds() + n);
    std::vector<uint32_t> redirections(IdRedirections(), IdRedirections() + n);
    std::vector<uint64_t> hashes(n);
    // NameHashes is null without a block, so the copy is skipped for zero bones.
    if (n) std::memcpy(hashes.data(), NameHashes(), 8 * size_t{n});
    if (oxGfxTypeInstance* field = record->Field("Parents"))
        if (oxGfxValue* value = field->Value()) value->SetSInt32Array(std::move(parents));
    if (oxGfxTypeInstance* field = record->Field("SortedIDs"))
        if (oxGfxValue* value = field->Value()) value->SetUInt32Array(std::move(sorted));
    if (oxGfxTypeInstance* field = record->Field("IDRedirs"))
        if (oxGfxValue* value = field->Value()) value->SetUInt32Array(std::move(redirections));
    if (oxGfxTypeInstance* field = record->Field("Hashcodes"))
        if (oxGfxValue* value = field->Value()) value->SetUInt64Array(std::move(hashes));
    oxGfxTypeInstance* poses = record->Field("BindPose");
    oxGfxTypeInstance* inverseMat = record->Field("InvertBindPoseMat4");
    oxGfxTypeInstance* inverseVec = record->Field("InvertBindPoseVec4");
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* pose = reinterpret_cast<const uint8_t*>(BindPose(i));
        for (uint32_t k = 0; poses && k < 3; ++k) {
            float v[4];
            // Reading through the same slot table undoes the swap made on loading, so the vectors
            // come out in record order.
            std::memcpy(v, pose + kSkelPoseSlot[k], 16);
            if (oxGfxTypeInstance* element = oxGfxVec4::ToInstance(v))
                if (!poses->AppendElement(element)) delete element;
        }
        // The flag decides which inverse array is filled; the other gets no elements. An element
        // that finds no array, or is refused by it, still belongs to this function and is deleted.
        if (!(Flags() & kFlagCompactInverse)) {
            if (oxGfxTypeInstance* element = oxGfxMat4::ToInstance(InverseBindPose(i)))
                if (!inverseMat || !inverseMat->AppendElement(element)) delete element;
        } else if (oxGfxTypeInstance* element = oxGfxVec4::ToInstance(InverseBindPose(i))) {
            if (!inverseVec || !inverseVec->AppendElement(element)) delete element;
        }
    }
    return record;
}

oxGfxResourceDescription* oxGfxSkeleton::CreateDescription(oxGfxResourceManager&) {
    return Export();
}
