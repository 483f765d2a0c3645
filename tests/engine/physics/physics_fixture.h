// What the physics layer's tests share: a pool of re-entrant locks, a physics library started over it,
// a kit world with a ground, and a physics system made of plain tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"

namespace physics_test {

// Gives a physics test the parts it would otherwise have to build by hand. A PhysicsLibrary object
// configures and starts g_oxPhys in its constructor and stops it in its destructor, lending it
// locks from its TestLockPool when the capacity is above 0. MakeBox makes bodies that go straight
// into a world or into a TableSystem, which answers the system interface from its vectors. A
// RecordingListener copies the events it is given, so a test can count and compare them later. Kit
// objects are reference counted: MakeBox hands its caller one reference, and a TableSystem drops
// one per entry when it is destroyed.
constexpr float kStep = 1.0f / 60.0f;

class TestLock : public CAcquireRelease {
  public:
    // Blocks until the lock is free. The non-null result tells a taken lock apart from the null an
    // exhausted TestLockPool returns.
    void* Acquire(uint32_t = 0) override {
        mutex.lock();
        return this;
    }
    void Release(void* = nullptr) override { mutex.unlock(); }
    // Recursive, so a thread that already holds the lock can take it again; each Acquire then
    // needs its own Release on that thread.
    std::recursive_mutex mutex;
};

// Hands out up to `count` locks; main thread only, as the game's pool.
class TestLockPool : public CAcquireRelease {
  public:
    // The vector gets its full size here and must not be resized later, because free keeps the
    // addresses of its elements.
    explicit TestLockPool(size_t count) : locks(count) {
        for (TestLock& l : locks)
            free.push_back(&l);
    }
    // Hands out the lock returned last and never waits: with a pool of 2, a third Acquire gets
    // null.
    void* Acquire(uint32_t = 0) override {
        if (free.empty()) return nullptr;
        CAcquireRelease* lock = free.back();
        free.pop_back();
        return lock;
    }
    // The pointer must be one that Acquire returned. Acquire converts a CAcquireRelease pointer to
    // void, so the cast back has to name that same type.
    void Release(void* object) override { free.push_back(static_cast<CAcquireRelease*>(object)); }
    std::vector<TestLock> locks;
    std::vector<CAcquireRelease*> free;
};

// The library started with queues of `capacity` events (0: no additional threads, no queues).
class PhysicsLibrary {
  public:
    // The settings are written before Init, which starts the library with them. A capacity of 64
    // gives threads, this pool and 64 events; 0 gives a null pool and no threads.
    explicit PhysicsLibrary(int32_t capacity, size_t locks = 512) : pool(locks) {
        g_oxPhys.multiThreaded = capacity > 0;
        g_oxPhys.lockPool = capacity > 0 ? &pool : nullptr;
        g_oxPhys.queueCapacity = static_cast<uint32_t>(capacity);
        EXPECT_EQ(g_oxPhys.Init(), 0u);
    }
    // Term runs while the pool is still set and alive, so locks can go back to it. The pointer is
    // then cleared because g_oxPhys outlives this object and its pool.
    ~PhysicsLibrary() {
        g_oxPhys.Term();
        g_oxPhys.lockPool = nullptr;
        g_oxPhys.multiThreaded = false;
    }
    TestLockPool pool;
};

// Returns a body whose reference the caller must drop. The box measures 2 * half along each edge,
// and a null world leaves the body outside any world.
inline kit::Body* MakeBox(kit::World* world, float x, float y, float z, float half = 0.5f, float mass = 1,
                          uint32_t motion = kit::kMotionDynamic) {
    kit::Shape* shape = kit::CreateBox({half, half, half, 0}, 0);
    kit::BodyInfo info;
    info.shape = shape;
    // Relies on the numeric order of the motion constants: from kMotionKeyframed upwards the mass
    // argument is ignored and 0 is used.
    info.mass = motion >= kit::kMotionKeyframed ? 0 : mass;
    info.motionType = motion;
    info.transform = kit::Transform::Translation(x, y, z);
    kit::Body* body = kit::Body::Create(info);
    // The property is present with the value 0 rather than absent; a query test checks for its
    // presence on a fresh box.
    body->SetProperty(kPhysPropertyController, 0);
    if (world) world->AddBody(body);
    // Drops the creating reference; the body keeps the shape alive from here on.
    shape->RemoveReference();
    return body;
}

// A physics system of plain tables over kit bodies and constraints.
// A record may hold no kit body, as a loader leaves a body it could not make (one without a shape).
class TableSystem : public oxPhysSystemInstance {
  public:
    struct BodyRecord {
        kit::Body* body;
        uint64_t hash;
        uint32_t motion = kit::kMotionDynamic;
        uint16_t piece = 0;
    };
    struct ConstraintRecord {
        kit::Constraint* constraint;
        uint64_t hash;
        uint32_t flags = 0;
        uint8_t data[80] = {};
    };
    // Releases constraints before the bodies they join. A constraint entry must not be null, while
    // a body entry may be.
    ~TableSystem() override {
        for (auto& c : constraints)
            c.constraint->RemoveReference();
        for (auto& b : bodies)
            if (b.body) b.body->RemoveReference();
    }
    // Takes over the caller's reference without adding one. The order of calls fixes each body's
    // index.
    void AddBody(kit::Body* body, uint64_t hash, uint32_t motion = kit::kMotionDynamic) {
        bodies.push_back({body, hash, motion});
    }
    void AddConstraint(kit::Constraint* c, uint64_t hash, float threshold, uint32_t flags) {
        ConstraintRecord r{c, hash, flags};
        // The threshold occupies the first four bytes of data and the other 76 stay zero. Copying
        // bytes avoids reading or writing a float through a byte array.
        std::memcpy(r.data, &threshold, sizeof threshold);
        constraints.push_back(r);
    }

    uint64_t GetHash() const override { return 0x5151; }
    int32_t GetBodyCount() const override { return static_cast<int32_t>(bodies.size()); }
    // Null means either an index out of range or a record without a body; GetBodyCount counts such
    // records too.
    kit::Body* GetBody(int32_t i) const override {
        return i >= 0 && i < GetBodyCount() ? bodies[i].body : nullptr;
    }
    // A hash that names child `subShape` (1-based) of a body's collection.
    void AddChildHash(uint64_t hash, int32_t body, uint16_t subShape) {
        children.push_back({hash, body, subShape});
    }
    // Bodies are searched before children, so a hash present in both names the whole body with
    // subShape 0. On false the outputs are left untouched.
    bool FindBodyByHash(uint64_t hash, int32_t& body, uint16_t& subShape) const override {
        for (size_t i = 0; i < bodies.size(); ++i) {
            if (bodies[i].hash == hash) {
                body = static_cast<int32_t>(i);
                subShape = 0;
                return true;
            }
        }
        for (const ChildRecord& c : children) {
            if (c.hash == hash) {
                body = c.body;
                subShape = c.subShape;
                return true;
            }
        }
        return false;
    }
    uint64_t GetBodyHash(int32_t i) const override {
        return i >= 0 && i < GetBodyCount() ? bodies[i].hash : 0;
    }
    uint64_t GetFirstBodyHash() const override { return bodies.empty() ? 0 : bodies[0].hash; }
    Mat44 GetBodyRestTransform(int32_t) const override { return kMat44Identity; }
    // Comes from the record, not from the kit body, so it also works for a record without one. The
    // index is not checked.
    uint32_t GetBodyInitialMotionType(int32_t i) const override { return bodies[i].motion; }
    float GetTotalMass() const override {
        float m = 0;
        for (auto& b : bodies)
            if (b.body) m += b.body->GetMass();
        return m;
    }
    int32_t GetConstraintCount() const override { return static_cast<int32_t>(constraints.size()); }
    kit::Constraint* GetConstraint(int32_t i) const override { return constraints[i].constraint; }
    bool FindConstraintByHash(uint64_t hash, int32_t& index) const override {
        for (size_t i = 0; i < constraints.size(); ++i) {
            if (constraints[i].hash == hash) {
                index = static_cast<int32_t>(i);
                return true;
            }
        }
        return false;
    }
    uint64_t GetConstraintHash(int32_t i) const override { return constraints[i].hash; }
    // The reference points into the vector, so a later AddConstraint may invalidate it; the
    // pointer from GetConstraintData has the same limit.
    uint32_t& ConstraintFlags(int32_t i) override { return constraints[i].flags; }
    const uint8_t* GetConstraintData(int32_t i) const override { return constraints[i].data; }
    // Bodies go in first so that both ends of a constraint are in the world when it is added;
    // RemoveFromWorld runs the other way round.
    void AddToWorld(kit::World* world) override {
        for (auto& b : bodies)
            if (b.body) world->AddBody(b.body);
        for (auto& c : constraints)
            world->AddConstraint(c.constraint);
    }
    void RemoveFromWorld(kit::World* world) override {
        for (auto& c : constraints)
            world->RemoveConstraint(c.constraint);
        for (auto& b : bodies)
            if (b.body) world->RemoveBody(b.body);
    }
    void ResetPose() override {}
    // Keeps the kit constraint and both flag bits in step, leaving the other flag bits as they
    // were.
    void SetConstraintBroken(int32_t i, bool broken) override {
        constraints[i].constraint->SetBroken(broken);
        if (broken) {
            constraints[i].flags |= kPhysConstraintBroken | kPhysConstraintBrokenMark;
        } else {
            constraints[i].flags &= ~(kPhysConstraintBroken | kPhysConstraintBrokenMark);
        }
    }
    uint16_t GetPieceNumber(int32_t i) const override {
        return i >= 0 && i < GetBodyCount() ? bodies[i].piece : 0;
    }

    struct ChildRecord {
        uint64_t hash;
        int32_t body;
        uint16_t subShape;
    };
    std::vector<BodyRecord> bodies;
    std::vector<ConstraintRecord> constraints;
    std::vector<ChildRecord> children;
};

// Records what reaches it; kind 1 may be refused.
class RecordingListener : public oxPhysControllerListener {
  public:
    // The mask is only reported through GetEventMask. The callbacks do not test it, so whatever
    // arrives is recorded.
    explicit RecordingListener(uint32_t mask) : mask_(mask) {}
    struct Call {
        // 1, 2, 4 and 8 are the contact point stages, 16 to 18 the contact, impact and slide
        // events. Compare for equality: 17 also contains bits 16 and 1.
        uint32_t kind;
        oxPhysCollisionInfo info;
    };
    void OnControllerEvent(oxPhysController*, uint32_t event) override { controllerEvents.push_back(event); }
    void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) override { broken.push_back(info); }
    // The call is recorded before the answer is given, so a refused point still counts as kind 1.
    bool OnContactPointAdded(oxPhysCollisionInfo& info) override {
        calls.push_back({1, info});
        return !refuse;
    }
    void OnContactPointAccepted(oxPhysCollisionInfo& info) override { calls.push_back({2, info}); }
    void OnContactPointConfirmed(oxPhysCollisionInfo& info) override { calls.push_back({4, info}); }
    void OnContactPointRemoved(oxPhysCollisionInfo& info) override { calls.push_back({8, info}); }
    void OnContact(oxPhysCollisionInfo& info) override { calls.push_back({16, info}); }
    void OnImpact(oxPhysCollisionInfo& info) override { calls.push_back({17, info}); }
    void OnSlide(oxPhysCollisionInfo& info) override { calls.push_back({18, info}); }
    uint32_t GetEventMask() const override { return mask_; }

    int Count(uint32_t kind) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }
    std::vector<Call> calls;
    std::vector<uint32_t> controllerEvents;
    std::vector<oxPhysConstraintBreakInfo> broken;
    bool refuse = false;

  private:
    uint32_t mask_;
};

}  // namespace physics_test
