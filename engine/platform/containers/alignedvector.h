// A growable array on the library allocator: capacity, count, data. Blocks are 16-byte aligned whatever
// the element size, the storage never shrinks, and indices are not checked.
//
// Trivially copyable elements move with one block copy when the storage grows; other elements (vertex
// blocks, which own their element list) are moved one by one, so that each keeps what it owns.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/platform/memory/gfxobject.h"

template <class T>
class oxGfxAlignedVector {
    static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

  public:
    // A vertex layout holds at most this many element words.
    static constexpr uint32_t kBoundedCount = 16;

    constexpr oxGfxAlignedVector() = default;
    ~oxGfxAlignedVector() {
        DestroyRange(0, count_);
        oxGfxAllocator::Free(data_);
    }
    oxGfxAlignedVector(const oxGfxAlignedVector&) = delete;
    oxGfxAlignedVector& operator=(const oxGfxAlignedVector&) = delete;
    oxGfxAlignedVector(oxGfxAlignedVector&& other) noexcept { Swap(other); }
    oxGfxAlignedVector& operator=(oxGfxAlignedVector&& other) noexcept {
        oxGfxAlignedVector(std::move(other)).Swap(*this);
        return *this;
    }

    // Grows the storage to exactly max(n, 1) elements when that is more than it has; never shrinks.
    // False when the allocator fails (the elements stay where they are).
    bool Reserve(uint32_t n) {
        if (n == 0) n = 1;
        if (n <= capacity_) return true;
        T* block = static_cast<T*>(oxGfxAllocator::Alloc(sizeof(T) * static_cast<size_t>(n)));
        if (!block) return false;
        if (data_) {
            if constexpr (kTrivial) {
                std::memcpy(static_cast<void*>(block), data_, sizeof(T) * count_);
            } else {
                for (uint32_t i = 0; i < count_; ++i) {
                    new (block + i) T(std::move(data_[i]));
                    data_[i].~T();
                }
            }
        }
        oxGfxAllocator::Free(data_);
        data_ = block;
        capacity_ = n;
        return true;
    }

    // Appends, doubling the storage when it is full (an empty vector grows to 1). False when it cannot
    // grow.
    bool PushBack(const T& value) {
        if (count_ == capacity_) {
            T copy(value);  // the value may live in the storage that is about to move
            if (!Reserve(count_ * 2)) return false;
            new (data_ + count_) T(std::move(copy));
        } else {
            new (data_ + count_) T(value);
        }
        ++count_;
        return true;
    }

    // PushBack for vertex layouts: a vector that holds 16 elements takes no more and answers 1. 0 when
    // added, 2 when the storage cannot grow.
    uint32_t PushBackBounded(const T& value) {
        if (count_ >= kBoundedCount) return 1;
        return PushBack(value) ? 0 : 2;
    }

    // Exactly n elements: new ones are default-constructed, dropped ones destroyed. False when the
    // storage cannot grow (nothing changes).
    bool Resize(uint32_t n) {
        if (n > count_) {
            if (n > capacity_ && !Reserve(n)) return false;
            for (uint32_t i = count_; i < n; ++i)
                new (data_ + i) T();
        } else {
            DestroyRange(n, count_);
        }
        count_ = n;
        return true;
    }

    // Inserts a copy of value before element index (index not above the count). False when the storage
    // cannot grow.
    bool InsertAt(uint32_t index, const T& value) {
        if (index >= count_) return PushBack(value);
        T copy(value);  // value may be an element that moves
        if (!Resize(count_ + 1)) return false;
        for (uint32_t i = count_ - 1; i > index; --i)
            data_[i] = std::move(data_[i - 1]);
        data_[index] = std::move(copy);
        return true;
    }

    // Removes element index (below the count); the ones after it move down one place.
    void EraseAt(uint32_t index) {
        if (index >= count_) return;
        for (uint32_t i = index; i + 1 < count_; ++i)
            data_[i] = std::move(data_[i + 1]);
        DestroyRange(count_ - 1, count_);
        --count_;
    }

    // Makes the vector an element-by-element copy of source. False when the storage cannot grow (the
    // vector is then empty).
    bool Assign(const oxGfxAlignedVector& source) {
        if (&source == this) return true;
        Clear();
        if (!Reserve(source.count_)) return false;
        for (uint32_t i = 0; i < source.count_; ++i)
            new (data_ + i) T(source.data_[i]);
        count_ = source.count_;
        return true;
    }

    void Clear() {
        DestroyRange(0, count_);
        count_ = 0;
    }
    // Empties the vector and gives its storage back; a vector that never reserved anything stays as it is.
    void Free() { oxGfxAlignedVector().Swap(*this); }

    uint32_t Capacity() const { return capacity_; }
    uint32_t Count() const { return count_; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T& operator[](uint32_t i) { return data_[i]; }
    const T& operator[](uint32_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

  private:
    void DestroyRange(uint32_t from, uint32_t to) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (uint32_t i = from; i < to; ++i)
                data_[i].~T();
        }
    }

    void Swap(oxGfxAlignedVector& other) noexcept {
        std::swap(capacity_, other.capacity_);
        std::swap(count_, other.count_);
        std::swap(data_, other.data_);
    }

    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    T* data_ = nullptr;
};

// A vertex block of a vertex buffer: where its vertices start, their stride, and the element words of
// its stream. The block owns its element list: a copy has a list of its own.
struct oxGfxVertexBlock {
    oxGfxVertexBlock() = default;
    oxGfxVertexBlock(uint32_t offset, uint32_t stride) : OffsetInBytes(offset), Stride(stride) {}
    oxGfxVertexBlock(const oxGfxVertexBlock& other)
        : OffsetInBytes(other.OffsetInBytes), Stride(other.Stride) {
        Stream.Assign(other.Stream);
    }
    oxGfxVertexBlock& operator=(const oxGfxVertexBlock& other) {
        OffsetInBytes = other.OffsetInBytes;
        Stride = other.Stride;
        Stream.Assign(other.Stream);
        return *this;
    }
    oxGfxVertexBlock(oxGfxVertexBlock&&) noexcept = default;
    oxGfxVertexBlock& operator=(oxGfxVertexBlock&&) noexcept = default;

    uint32_t OffsetInBytes = 0;
    uint32_t Stride = 0;
    oxGfxAlignedVector<uint32_t> Stream;
};
