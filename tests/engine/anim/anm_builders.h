// Builders of the animation library's blocks for its tests: skeletons and animations laid out byte by
// byte from the format's tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/anim/skeleton/anm_skeleton.h"

namespace zorva::test {

class ByteWriter {
  public:
    template <class T>
    ByteWriter& Put(T value) {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        return *this;
    }
    ByteWriter& PadTo4() {
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    // Patches a 32-bit word written earlier.
    void Set32(size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
    size_t Size() const { return bytes.size(); }
    std::vector<uint8_t> bytes;
};

// A 16-byte aligned copy of bytes.
class AlignedBlock {
  public:
    explicit AlignedBlock(const std::vector<uint8_t>& bytes) : storage_((bytes.size() + 31) / 16 + 1) {
        std::memcpy(storage_.data(), bytes.data(), bytes.size());
        size = bytes.size();
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(storage_.data()); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage_.data()); }
    size_t size = 0;

  private:
    struct alignas(16) Chunk {
        uint8_t b[16];
    };
    std::vector<Chunk> storage_;
};

struct BoneSpec {
    int32_t parent;
    uint32_t id;
    oxAnmTransform bind;
};

// A skeleton block: bones in index order (parents first), ids sorted by the builder.
inline AlignedBlock MakeSkeleton(const std::vector<BoneSpec>& bones, uint16_t flags = 0) {
    const uint32_t n = static_cast<uint32_t>(bones.size());
    std::vector<uint8_t> bytes(oxAnmSkeleton::BlockSize(n, flags), 0);
    const uint16_t count = static_cast<uint16_t>(n);
    std::memcpy(bytes.data(), &count, 2);
    std::memcpy(bytes.data() + 2, &flags, 2);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && bones[order[j - 1]].id > bones[order[j]].id; --j)
            std::swap(order[j], order[j - 1]);
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(bytes.data() + 4 + 4 * i, &bones[i].parent, 4);
        std::memcpy(bytes.data() + 4 + 4 * n + 4 * i, &bones[order[i]].id, 4);
        std::memcpy(bytes.data() + 4 + 8 * n + 4 * i, &order[i], 4);
        const uint32_t pair[2] = {bones[order[i]].id, 0x1000u + order[i]};
        std::memcpy(bytes.data() + oxAnmSkeleton::PairOffset(n, flags) + 8 * i, pair, 8);
        std::memcpy(bytes.data() + oxAnmSkeleton::TransformOffset(n) + 48 * i, &bones[i].bind, 48);
        if (!(flags & kAnmSkeletonCompactInverseBind)) {
            const Mat44 identity = kMat44Identity;
            std::memcpy(bytes.data() + oxAnmSkeleton::InverseBindOffset(n) + 64 * i, &identity, 64);
        }
    }
    return AlignedBlock(bytes);
}

// Track writers: key count, flags, duration, then times and values as given.
inline void TrackHeader(ByteWriter& w, uint16_t keys, uint16_t flags, float duration) {
    w.Put<uint16_t>(keys).Put<uint16_t>(flags).Put<float>(duration);
}

inline void FloatTimes(ByteWriter& w, std::initializer_list<float> times) {
    for (float t : times)
        w.Put<float>(t);
}

// 16-bit times of keys 1..n-1, padded as stored.
inline void ShortTimes(ByteWriter& w, std::initializer_list<uint16_t> times) {
    for (uint16_t t : times)
        w.Put<uint16_t>(t);
    w.PadTo4();
}

// A float-quaternion linear rotation track with float times.
inline void RotationTrack(ByteWriter& w, float duration, std::initializer_list<float> times,
                          std::initializer_list<Quat> keys, uint16_t flags = 0) {
    TrackHeader(w, static_cast<uint16_t>(keys.size()), flags, duration);
    FloatTimes(w, times);
    for (const Quat& q : keys)
        w.Put<float>(q.x).Put<float>(q.y).Put<float>(q.z).Put<float>(q.w);
}

// A float vector linear track with float times.
inline void VectorTrack(ByteWriter& w, float duration, std::initializer_list<float> times,
                        std::initializer_list<Vec4> keys, uint16_t flags = 0) {
    TrackHeader(w, static_cast<uint16_t>(keys.size()), flags, duration);
    FloatTimes(w, times);
    for (const Vec4& v : keys)
        w.Put<float>(v.x).Put<float>(v.y).Put<float>(v.z);
}

// An animation block: header and channels written by the callers, the count and sizes patched.
class AnimationWriter {
  public:
    AnimationWriter(float once, float loop) {
        w.Put<uint32_t>(0).Put<float>(once).Put<float>(loop).Put<uint32_t>(0).Put<uint32_t>(0);
    }
    // Starts a channel; its tracks follow through `w`.
    void BeginChannel(uint16_t flags, uint32_t boneId, uint16_t level = 0) {
        channelStart_ = w.Size();
        w.Put<uint16_t>(flags).Put<uint16_t>(level).Put<uint32_t>(0).Put<uint32_t>(boneId);
    }
    void EndChannel() {
        w.Set32(channelStart_ + 4, static_cast<uint32_t>(w.Size() - channelStart_));
        ++channels_;
        w.Set32(0, channels_);
    }
    AlignedBlock Block() const { return AlignedBlock(w.bytes); }
    ByteWriter w;

  private:
    size_t channelStart_ = 0;
    uint32_t channels_ = 0;
};

}  // namespace zorva::test
