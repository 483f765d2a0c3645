// A growable array of trivially copyable elements on the library allocator: capacity, count, data.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/render/core/gfxobject.h"

template <class T>
class oxGfxAlignedVector {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

  public:
    constexpr oxGfxAlignedVector() = default;
    ~oxGfxAlignedVector() { oxGfxAllocator::Free(data_); }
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
        if (data_) std::memcpy(static_cast<void*>(block), data_, sizeof(T) * count_);
        oxGfxAllocator::Free(data_);
        data_ = block;
        capacity_ = n;
        return true;
    }

    // Appends, doubling the storage when it is full. False when it cannot grow.
    bool PushBack(const T& value) {
        if (count_ == capacity_ && !Reserve(count_ * 2)) return false;
        data_[count_++] = value;
        return true;
    }

    void Clear() { count_ = 0; }
    // Empties the vector and gives its storage back.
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
    void Swap(oxGfxAlignedVector& other) noexcept {
        std::swap(capacity_, other.capacity_);
        std::swap(count_, other.count_);
        std::swap(data_, other.data_);
    }

    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    T* data_ = nullptr;
};
