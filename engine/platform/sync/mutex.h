// The library's named lock: a tag, a name of up to 31 characters and a re-entrant critical section.
#pragma once

#include "compat/sys/sync.h"
#include "engine/platform/memory/gfxobject.h"

class oxGfxMutex : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("MUTX");
    static constexpr size_t kNameSize = 32;

    explicit oxGfxMutex(const char* name);  // names of more than 31 characters are cut

    void Enter() { section_.Enter(); }
    void Leave() { section_.Leave(); }
    void lock() { Enter(); }
    void unlock() { Leave(); }
    const char* Name() const { return name_; }

  private:
    char name_[kNameSize];
    compat::CriticalSection section_;
};
