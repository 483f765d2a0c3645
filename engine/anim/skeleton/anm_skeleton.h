// The skeleton data block, used in place (it is the render library's skeleton block): bone count and
// flags, parents (a parent before its children), ids sorted ascending with the bone index of each, the
// bind transforms, the inverse-bind records and an id pair per sorted entry. A skeleton reference is a
// record whose first field points to the block; the block is 16-byte aligned. Blocks from outside are
// checked once with oxAnmValidateSkeleton; the queries then trust them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/anim/clip/anm_transform.h"

enum : uint16_t {
    kAnmSkeletonCompactInverseBind = 0x2,  // inverse binds are four-float offset rows
    kAnmSkeletonInheritScale = 0x4,        // children take their parent's scale (no compensation)
};

struct oxAnmSkeleton {
    const uint8_t* block = nullptr;

    // Offsets of the tables for n bones and the flags; the size of the whole block.
    static uint32_t TransformOffset(uint32_t n) { return (12u * n + 19u) & ~15u; }
    static uint32_t InverseBindOffset(uint32_t n) { return TransformOffset(n) + 48u * n; }
    static uint32_t PairOffset(uint32_t n, uint16_t flags) {
        return InverseBindOffset(n) + ((flags & kAnmSkeletonCompactInverseBind) ? 16u : 64u) * n;
    }
    static uint32_t BlockSize(uint32_t n, uint16_t flags) { return PairOffset(n, flags) + 8u * n; }

    uint32_t BoneCount() const {
        uint16_t n;
        std::memcpy(&n, block, 2);
        return n;
    }
    uint16_t Flags() const {
        uint16_t f;
        std::memcpy(&f, block + 2, 2);
        return f;
    }
    const int32_t* Parents() const { return reinterpret_cast<const int32_t*>(block + 4); }
    const uint32_t* SortedIds() const {
        return reinterpret_cast<const uint32_t*>(block + 4 + 4 * BoneCount());
    }
    const uint32_t* SortedIndices() const {
        return reinterpret_cast<const uint32_t*>(block + 4 + 8 * BoneCount());
    }
    const oxAnmTransform* BindTransforms() const {
        return reinterpret_cast<const oxAnmTransform*>(block + TransformOffset(BoneCount()));
    }
    const uint8_t* InverseBinds() const { return block + InverseBindOffset(BoneCount()); }

    // The bone index of an id, or -1 (also for an empty skeleton): a binary search whose first probe is
    // the middle id. Inline, as callers look bones up in their loops; an id past the last one (a clip's
    // channel for a bone this skeleton lacks) is answered without the search.
    int32_t FindBoneIndex(uint32_t id) const {
        const uint32_t n = BoneCount();
        const uint32_t* ids = SortedIds();
        if (n == 0 || id > ids[n - 1]) return -1;
        const uint32_t* first = ids;
        for (uint32_t span = n; span > 0;) {
            const uint32_t half = span / 2;
            if (first[half] < id) {
                first += half + 1;
                span -= half + 1;
            } else {
                span = half;
            }
        }
        return *first == id ? static_cast<int32_t>(SortedIndices()[first - ids]) : -1;
    }
    // The bone index of the first sorted entry whose pair is (first, second), or -1.
    int32_t FindBonePair(uint32_t first, uint32_t second) const;
    const uint32_t* GetPairTable() const;
    void GetBindMatrix(uint32_t index, Mat44* out) const;
    void GetBindMatrices(uint32_t count, Mat44* out) const;
    // World matrices of all bones from local ones; in and out are distinct arrays of n matrices.
    void LocalToWorld(const Mat44* in, Mat44* out) const;
    // Local matrices of bones first .. first + count - 1 from world matrices.
    void WorldToLocal(uint32_t first, uint32_t count, Mat44* out, const Mat44* in) const;
    // World matrices become skinning matrices, in place.
    void ApplyInverseBind(Mat44* matrices) const;
    // Fills out[0..n-1] from a list: a count, then (id, float) pairs; a first id of 0 is a default for every
    // bone. True when bone 0 received a value. `listBytes` bounds the pairs read.
    bool ReadBoneValues(const uint8_t* list, size_t listBytes, float* out) const;
    // The bones from the end bone up to the top bone (0: up to the root), and the block size a chain
    // skeleton of them needs; 0 with a count of 0 when the end bone is unknown or the top is not above it.
    uint32_t GetChainSize(uint32_t endId, uint32_t topId, uint32_t* count) const;
    // Writes the chain's skeleton block (of GetChainSize's size, 16-byte aligned) into out.
    void BuildChain(uint32_t count, uint32_t endId, uint32_t topId, uint8_t* out) const;
    static int CompareIds(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

// Checks a block from outside against its size: a 16-bit bone count the buffer holds with every table,
// parents before children, ids sorted strictly ascending, indices in range, flags known. Null on success,
// else why not.
const char* oxAnmValidateSkeleton(const uint8_t* block, size_t size);
