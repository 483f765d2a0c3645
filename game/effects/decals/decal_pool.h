// A fixed pool of decal objects: one array made at engine start, every element constructed in place and
// chained into a free list through its own link field; taking and giving back never allocate.
#pragma once

#include <cstdint>
#include <new>

template <class T>
struct DecalPool {
    T* array = nullptr;
    int32_t capacity = 0;
    int32_t used = 0;
    T* freeHead = nullptr;

    DecalPool() = default;
    DecalPool(const DecalPool&) = delete;
    DecalPool& operator=(const DecalPool&) = delete;
    ~DecalPool() { Destroy(); }

    // A capacity that cannot be had (negative, or no memory) leaves an empty pool: false.
    bool Create(int32_t count) {
        Destroy();
        if (count <= 0) return count == 0;
        array = new (std::nothrow) T[size_t(count)];
        if (!array) return false;
        capacity = count;
        for (int32_t i = count - 1; i >= 0; --i) {
            array[i].poolNext = freeHead;
            freeHead = &array[i];
        }
        return true;
    }
    // Null when every element is in use.
    T* Take() {
        if (used >= capacity || !freeHead) return nullptr;
        T* element = freeHead;
        freeHead = static_cast<T*>(element->poolNext);
        element->poolNext = nullptr;
        ++used;
        return element;
    }
    void Give(T* element) {
        if (!element) return;
        element->poolNext = freeHead;
        freeHead = element;
        --used;
    }
    bool Full() const { return used >= capacity; }
    bool Owns(const T* element) const { return array && element >= array && element < array + capacity; }
    void Destroy() {
        delete[] array;
        array = nullptr;
        capacity = used = 0;
        freeHead = nullptr;
    }
};
