// Skeletons ("SKEL"): the bones of a skinned geometry packed into one 128-byte aligned block that skinning
// and animation code index directly: bone count and flags, then per bone its parent, sorted id and id
// redirection, padding to 16 bytes, then the bind poses (48 bytes a bone), the inverse bind poses (64-byte
// matrices, or with flag 0x2 16-byte offset rows) and the name hashes.
#pragma once

#include <cstdint>

#include "engine/render/core/resources/resource.h"

class oxGfxTypeInstance;

class oxGfxSkeleton final : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("SKEL");
    static constexpr uint32_t kBlockAlignment = 128;
    static constexpr uint32_t kBindPoseBytes = 48;
    static constexpr uint32_t kInverseBindPoseBytes = 64;
    static constexpr uint32_t kCompactInverseBindPoseBytes = 16;
    // Flag 0x2: each inverse bind pose is the offset row of a translation-only matrix.
    static constexpr uint16_t kFlagCompactInverse = 0x2;
    // The records' bone count is 16 bits wide.
    static constexpr uint32_t kMaxBones = 0xFFFF;

    oxGfxSkeleton() : oxGfxResource(kType) {}
    ~oxGfxSkeleton() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // Reads an "oxGfxSkeleton" record into a new block. 0; 1 (nothing changes) for a record that does not
    // hold every table for its bone count: a parent, sorted id, redirection and name hash per bone, three
    // bind-pose vectors and one inverse bind-pose matrix per bone, or with flag 0x2 one vector (reported).
    // The record's flags are kept in the block.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    // A new "oxGfxSkeleton" record in record order, or null without record types.
    oxGfxTypeInstance* Export() const;
    static void RegisterType();

    // Frees the previous block and makes a zeroed one for n bones with the count set and the flags clear.
    // False (no block) when memory cannot be had.
    bool AllocateBlock(uint32_t n);
    // Bytes of the block for n bones (room for either form of inverse), and the offsets of its tables from
    // the block start.
    static uint32_t BlockSize(uint32_t n);
    static uint32_t PoseOffset(uint32_t n);
    static uint32_t InversePoseOffset(uint32_t n) { return PoseOffset(n) + kBindPoseBytes * n; }
    static uint32_t InversePoseBytes(uint16_t flags) {
        return (flags & kFlagCompactInverse) ? kCompactInverseBindPoseBytes : kInverseBindPoseBytes;
    }
    static uint32_t HashOffset(uint32_t n, uint16_t flags = 0) {
        return InversePoseOffset(n) + InversePoseBytes(flags) * n;
    }

    const uint8_t* Block() const { return block_; }
    uint32_t BoneCount() const;
    uint16_t Flags() const;
    const int32_t* Parents() const;
    const uint32_t* SortedIds() const;
    const uint32_t* IdRedirections() const;
    // Bone i's three bind-pose vectors as they lie in memory (the record's second and third swapped).
    const float* BindPose(uint32_t bone) const;
    const float* InverseBindPose(uint32_t bone) const;
    const uint64_t* NameHashes() const;

  private:
    void FreeBlock();

    void* raw_ = nullptr;
    uint8_t* block_ = nullptr;
};
