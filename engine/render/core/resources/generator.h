// Resource generators: one per resource type, registered with the resource manager under the type's
// code. A generator owns the safe pool of the class that implements its type, builds resources there
// and takes them back, sizes the pool and reports on it.
#pragma once

#include <cstdint>

#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/resources/resource.h"

class oxGfxResourceGeneratorBase {
  public:
    static constexpr uint32_t kNameSize = 64;

    // name: the type's public class name, for identification (cut to 63 characters).
    explicit oxGfxResourceGeneratorBase(const char* name);
    virtual ~oxGfxResourceGeneratorBase() = default;
    oxGfxResourceGeneratorBase(const oxGfxResourceGeneratorBase&) = delete;
    oxGfxResourceGeneratorBase& operator=(const oxGfxResourceGeneratorBase&) = delete;

    // Builds the class in the memory given; null memory gives null.
    virtual oxGfxResource* Construct(void* memory) = 0;
    // A new resource from the pool (reference count 0, state 2, null name and context); null only when
    // no memory can be had.
    virtual oxGfxResource* Create() = 0;
    // False when the pool's storage cannot be had.
    virtual bool SetPoolSize(uint32_t count) = 0;
    // Runs the resource's destructor and gives its memory back to this pool. Null is ignored.
    virtual void Destroy(oxGfxResource* resource) = 0;
    // Writes the pool's termination line.
    virtual void ReportPool() const = 0;
    virtual void GetPoolStats(oxGfxPoolStats& stats) const = 0;

    int64_t CreationTime() const { return created_; }
    const char* Name() const { return name_; }

    // Generators live on the engine allocator.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

  protected:
    void Adopt(oxGfxResource* resource) {
        if (resource) resource->generator_ = this;
    }

  private:
    int64_t created_;  // calendar time of the construction, in seconds
    char name_[kNameSize];
};

template <class T>
class oxGfxResourceGenerator final : public oxGfxResourceGeneratorBase {
  public:
    explicit oxGfxResourceGenerator(const char* name) : oxGfxResourceGeneratorBase(name) {
        s_instance = this;
    }
    ~oxGfxResourceGenerator() override {
        if (s_instance == this) s_instance = nullptr;
    }

    oxGfxResource* Construct(void* memory) override { return memory ? new (memory) T() : nullptr; }
    oxGfxResource* Create() override {
        T* resource = pool_.Allocate();
        Adopt(resource);
        return resource;
    }
    bool SetPoolSize(uint32_t count) override { return pool_.SetCapacity(count); }
    void Destroy(oxGfxResource* resource) override {
        if (resource) pool_.Release(static_cast<T*>(resource));
    }
    void ReportPool() const override { pool_.ReportTermination(); }
    void GetPoolStats(oxGfxPoolStats& stats) const override { pool_.GetStats(stats); }

    // The generator of the class, for code that needs its pool without the manager; null when there is
    // none.
    static oxGfxResourceGenerator* Instance() { return s_instance; }
    const oxGfxPCLFPool<T>& Pool() const { return pool_; }

  private:
    oxGfxPCLFPool<T> pool_;
    static inline oxGfxResourceGenerator* s_instance = nullptr;
};

// Makes a generator of T named name (null when memory cannot be had).
template <class T>
oxGfxResourceGeneratorBase* oxGfxMakeGenerator(const char* name) {
    return new oxGfxResourceGenerator<T>(name);
}

// The library's resource types in registration order, with the public class name of each. A type
// whose class another part of the library implements gets its factory from that part (before the
// resource manager is built); the manager registers the types that have one.
struct oxGfxBuiltinResourceType {
    using Factory = oxGfxResourceGeneratorBase* (*)(const char* name);
    uint32_t code;
    const char* name;
    Factory factory;
};

inline constexpr uint32_t kGfxBuiltinResourceTypeCount = 59;
// The table, in registration order.
const oxGfxBuiltinResourceType* oxGfxBuiltinResourceTypes();
// Installs the factory of a library type. False for a code that is not one of the library's types.
bool oxGfxSetBuiltinGeneratorFactory(uint32_t code, oxGfxBuiltinResourceType::Factory factory);
