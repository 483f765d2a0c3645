// A list of AI objects by pointer in a fixed array: the AI manager's entities kept out of the world and
// its teams switched off. Made once at the AI start; adding to a full list, or an object listed already,
// does nothing. The thread that steps the AI owns it (the main thread while it holds the AI lock).
#pragma once

#include <cstdint>

class CAiObjectList {
  public:
    CAiObjectList() = default;
    ~CAiObjectList() { Release(); }
    CAiObjectList(const CAiObjectList&) = delete;
    CAiObjectList& operator=(const CAiObjectList&) = delete;

    // Room for `capacity` objects, empty; false without memory (then no room at all).
    bool Init(int32_t capacity);
    void Release();
    // False when the list is full or the object null; an object listed already stays listed once.
    bool Add(void* object);
    // Takes the object off, keeping the order of the others; false when it was not listed.
    bool Remove(const void* object);
    bool Holds(const void* object) const;
    void Clear() { count_ = 0; }
    int32_t Count() const { return count_; }
    void* At(int32_t index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }

  private:
    void** items_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};
