/*
 * Keeps distinct non-null pointers packed at the front of a fixed array, so a lookup is a linear
 * scan of the used slots.
 */
#include "game/ai/requests/ai_object_list.h"

#include <new>

bool CAiObjectList::Init(int32_t capacity) {
    Release();
    if (capacity <= 0) return false;
    items_ = new (std::nothrow) void*[static_cast<size_t>(capacity)]();
    capacity_ = items_ ? capacity : 0;
    return items_ != nullptr;
}

void CAiObjectList::Release() {
    delete[] items_;
    items_ = nullptr;
    capacity_ = count_ = 0;
}

bool CAiObjectList::Add(void* object) {
    if (!object) return false;
    // Tested before the room check, so an object already in a full list still yields true.
    if (Holds(object)) return true;
    if (count_ >= capacity_) return false;
    items_[count_++] = object;
    return true;
}

bool CAiObjectList::Remove(const void* object) {
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] == object) {
            // Shifts instead of swapping: taking B out of A, B, C leaves A, C.
            for (int32_t j = i + 1; j < count_; ++j)
                items_[j - 1] = items_[j];
            --count_;
            return true;
        }
    return false;
}

bool CAiObjectList::Holds(const void* object) const {
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] == object) return true;
    return false;
}
