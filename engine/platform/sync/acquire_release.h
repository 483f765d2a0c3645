// A provider of shared objects (locks, pooled instances) that its users acquire and release. What an
// acquire hands out and what the key means belong to each implementation.
#pragma once

#include <cstdint>

class CAcquireRelease {
  public:
    virtual ~CAcquireRelease() = default;
    virtual void* Acquire(uint32_t key = 0) = 0;
    virtual void Release(void* object = nullptr) = 0;
};
