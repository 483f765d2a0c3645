/*
 * Answers queries on a skeleton block in place, converts bone matrices between local, world and
 * skinning space, cuts single chains out as new blocks, and checks blocks from outside. The
 * queries rely on table sizes, order and indices, so oxAnmValidateSkeleton has to pass first. For
 * a chain, the caller asks GetChainSize for the count and bytes, allocates, then hands the same
 * count and ids to BuildChain; both walk the bones through CollectChain, which keeps them in
 * agreement.
 */
#include "engine/anim/skeleton/anm_skeleton.h"

#include <cstring>

namespace {

const uint32_t* PairsOf(const oxAnmSkeleton& s) {
    return reinterpret_cast<const uint32_t*>(s.block + oxAnmSkeleton::PairOffset(s.BoneCount(), s.Flags()));
}

// The chain's bone indices from the end bone up to the top bone: count and, when `chain` is given,
// the indices top first. -1 for a missing end or top.
int32_t CollectChain(const oxAnmSkeleton& s, uint32_t endId, uint32_t topId, int32_t* chain) {
    const int32_t end = s.FindBoneIndex(endId);
    if (end < 0) return -1;
    const uint32_t n = s.BoneCount();
    const uint32_t* ids = s.SortedIds();
    const uint32_t* indices = s.SortedIndices();
    // The id of each bone, through the sorted tables.
    auto idOf = [&](int32_t bone) {
        for (uint32_t k = 0; k < n; ++k)
            if (indices[k] == static_cast<uint32_t>(bone)) return ids[k];
        return 0u;
    };
    int32_t count = 0;
    // A top id of 0 asks for the whole way to the root, which needs no match; otherwise the walk
    // has to meet that id, or the top is not above the end bone and the result is -1.
    bool reachedTop = topId == 0;
    for (int32_t bone = end; bone >= 0; bone = s.Parents()[bone]) {
        ++count;
        if (topId != 0 && idOf(bone) == topId) {
            reachedTop = true;
            break;
        }
    }
    if (!reachedTop) return -1;
    if (chain) {
        int32_t at = count - 1;
        for (int32_t bone = end; at >= 0; bone = s.Parents()[bone])
            chain[at--] = bone;
    }
    return count;
}

}  // namespace

int32_t oxAnmSkeleton::FindBonePair(uint32_t first, uint32_t second) const {
    const uint32_t n = BoneCount();
    const uint32_t* pairs = PairsOf(*this);
    // Pairs are stored by sorted entry rather than by bone, so the match at k is turned into a
    // bone through the index table.
    for (uint32_t k = 0; k < n; ++k)
        if (pairs[2 * k] == first && pairs[2 * k + 1] == second)
            return static_cast<int32_t>(SortedIndices()[k]);
    return -1;
}

const uint32_t* oxAnmSkeleton::GetPairTable() const {
    return PairsOf(*this);
}

void oxAnmSkeleton::GetBindMatrix(uint32_t index, Mat44* out) const {
    *out = oxAnmBoneToMatrix(BindTransforms()[index]);
}

void oxAnmSkeleton::GetBindMatrices(uint32_t count, Mat44* out) const {
    for (uint32_t i = 0; i < count; ++i)
        GetBindMatrix(i, &out[i]);
}

void oxAnmSkeleton::LocalToWorld(const Mat44* in, Mat44* out) const {
    const uint32_t n = BoneCount();
    const bool compensate = !(Flags() & kAnmSkeletonInheritScale);
    // A parent comes before its children, so out[p] is already a finished world matrix when a
    // child reads it; another order would multiply by stale data.
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = in[i];
        const int32_t p = Parents()[i];
        if (p < 0) continue;
        if (compensate) out[i] = oxAnmRemoveParentScale(out[i], out[p], nullptr);
        out[i] = Mat44Mul(out[i], out[p]);
    }
}

void oxAnmSkeleton::WorldToLocal(uint32_t first, uint32_t count, Mat44* out, const Mat44* in) const {
    for (uint32_t i = first; i < first + count; ++i) {
        const int32_t p = Parents()[i];
        if (p < 0) {
            if (out != in) out[i] = in[i];
            continue;
        }
        // Vectors are rows, so world = local * parent world, and the local matrix comes from
        // multiplying by the parent's inverse on the right.
        Mat44 inverse = kMat44Identity;
        Mat44Inverse(in[p], inverse);
        out[i] = Mat44Mul(in[i], inverse);
    }
}

void oxAnmSkeleton::ApplyInverseBind(Mat44* matrices) const {
    const uint32_t n = BoneCount();
    const uint8_t* records = InverseBinds();
    if (Flags() & kAnmSkeletonCompactInverseBind) {
        for (uint32_t i = 0; i < n; ++i) {
            Vec4 offset;
            std::memcpy(&offset, records + 16 * i, 16);
            // A compact record gives only the new translation row: the offset goes through the
            // world matrix, its old row 3 included, and the three upper rows stay as they are.
            matrices[i].r[3] = Vec4MulMat44(offset, matrices[i]);
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        Mat44 inverse;
        std::memcpy(&inverse, records + 64 * i, 64);
        matrices[i] = Mat44Mul(inverse, matrices[i]);
    }
}

bool oxAnmSkeleton::ReadBoneValues(const uint8_t* list, size_t listBytes, float* out) const {
    if (listBytes < 4) return false;
    uint32_t count;
    std::memcpy(&count, list, 4);
    // The stored count is cut to what the buffer holds: 20 bytes have room for (20 - 4) / 8 = 2
    // pairs, even if the count says 5.
    const size_t available = (listBytes - 4) / 8;
    if (count > available) count = static_cast<uint32_t>(available);
    const uint32_t n = BoneCount();
    bool bone0 = false;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t id;
        float value;
        std::memcpy(&id, list + 4 + 8 * size_t{k}, 4);
        std::memcpy(&value, list + 8 + 8 * size_t{k}, 4);
        // Id 0 is a default only in the first pair; further down it is looked up like other ids.
        // Later pairs overwrite the default, and bones with neither keep what out held before.
        if (k == 0 && id == 0) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = value;
            bone0 = n != 0;
            continue;
        }
        const int32_t bone = FindBoneIndex(id);
        if (bone < 0) continue;
        out[bone] = value;
        if (bone == 0) bone0 = true;
    }
    return bone0;
}

uint32_t oxAnmSkeleton::GetChainSize(uint32_t endId, uint32_t topId, uint32_t* count) const {
    const int32_t c = CollectChain(*this, endId, topId, nullptr);
    *count = c > 0 ? static_cast<uint32_t>(c) : 0;
    if (c <= 0) return 0;
    const uint32_t record = (Flags() & kAnmSkeletonCompactInverseBind) ? 16u : 64u;
    // Three bones with full records need 48 + 144 + 192 + 32 = 416 bytes, with compact ones 48 +
    // 144 + 48 + 32 = 272.
    return oxAnmAlign16(4 + 12 * *count) + 48 * *count + record * *count + oxAnmAlign16(8 * *count);
}

void oxAnmSkeleton::BuildChain(uint32_t count, uint32_t endId, uint32_t topId, uint8_t* out) const {
    int32_t chain[256];
    const int32_t c = count <= 256 ? CollectChain(*this, endId, topId, chain) : -1;
    // A count that differs from the chain's real length leaves out untouched, since the buffer was
    // sized for that count.
    if (c != static_cast<int32_t>(count) || count == 0) return;
    const uint16_t flags = Flags();
    const uint32_t record = (flags & kAnmSkeletonCompactInverseBind) ? 16u : 64u;
    const uint32_t n = BoneCount();
    std::memset(out, 0, oxAnmAlign16(4 + 12 * count));
    const uint16_t n16 = static_cast<uint16_t>(count);
    std::memcpy(out, &n16, 2);
    std::memcpy(out + 2, &flags, 2);
    // Each chain bone's id and its source pair, through the sorted tables.
    uint32_t ids[256], pairs[512];
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < n; ++k)
            if (SortedIndices()[k] == static_cast<uint32_t>(chain[i])) {
                ids[i] = SortedIds()[k];
                pairs[2 * i] = PairsOf(*this)[2 * k];
                pairs[2 * i + 1] = PairsOf(*this)[2 * k + 1];
            }
    auto* parents = reinterpret_cast<int32_t*>(out + 4);
    // The chain is one line of bones, so the parent of each is the entry before it, and the top
    // gets -1.
    for (uint32_t i = 0; i < count; ++i)
        parents[i] = static_cast<int32_t>(i) - 1;
    // Insertion sort of the (id, index) entries by id: chains are short.
    uint32_t order[256];
    for (uint32_t i = 0; i < count; ++i) {
        // Ids 9, 4, 7 give the order 1, 2, 0: entry i moves left past each larger id, and order
        // keeps the chain index that the sorted tables need.
        uint32_t j = i;
        while (j > 0 && CompareIds(ids[order[j - 1]], ids[i]) > 0) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    auto* sortedIds = reinterpret_cast<uint32_t*>(out + 4 + 4 * count);
    auto* sortedIndices = reinterpret_cast<uint32_t*>(out + 4 + 8 * count);
    const uint32_t transforms = oxAnmAlign16(4 + 12 * count);
    const uint32_t inverse = transforms + 48 * count;
    const uint32_t pairTable = inverse + record * count;
    for (uint32_t k = 0; k < count; ++k) {
        sortedIds[k] = ids[order[k]];
        sortedIndices[k] = order[k];
        std::memcpy(out + pairTable + 8 * k, &pairs[2 * order[k]], 8);
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(out + transforms + 48 * i, &BindTransforms()[chain[i]], 48);
        std::memcpy(out + inverse + record * i, InverseBinds() + record * static_cast<uint32_t>(chain[i]),
                    record);
    }
}

const char* oxAnmValidateSkeleton(const uint8_t* block, size_t size) {
    if (!block || size < 4) return "shorter than its header";
    if (reinterpret_cast<uintptr_t>(block) % 16 != 0) return "not 16-byte aligned";
    const oxAnmSkeleton s{block};
    const uint32_t n = s.BoneCount();
    const uint16_t flags = s.Flags();
    // Flags are checked before the size, as they decide the inverse-bind record size that
    // BlockSize counts.
    if (flags & ~(kAnmSkeletonCompactInverseBind | kAnmSkeletonInheritScale)) return "unknown flags";
    if (n > 255) return "more than 255 bones";
    if (size < oxAnmSkeleton::BlockSize(n, flags)) return "shorter than the tables of its bones";
    for (uint32_t i = 0; i < n; ++i) {
        int32_t parent;
        std::memcpy(&parent, block + 4 + 4 * i, 4);
        // The parent has to lie strictly below i, so bone 0 can only be a root and walks up the
        // parents come to an end.
        if (parent < -1 || parent >= static_cast<int32_t>(i)) return "a parent does not precede its child";
    }
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0 && s.SortedIds()[k - 1] >= s.SortedIds()[k]) return "bone ids not sorted ascending";
        if (s.SortedIndices()[k] >= n) return "a bone index out of range";
    }
    return nullptr;
}
