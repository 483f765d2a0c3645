// The world's private half: the library's world with the kit's step order, and the contact records.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

#include "compat/physics/internal.h"

namespace kit {

class KitDynamicsWorld;

// What the kit keeps about one contact point of a manifold (its user data points here).
struct ContactRecord : KitAllocated {
    World* world = nullptr;
    Body* bodyA = nullptr;
    Body* bodyB = nullptr;
    ContactProperties properties;
    uint16_t id = kNoContactId;
    uint32_t slot = 0;
    bool refused = false;
    bool confirmed = false;
    bool inUse = false;
};

// What a step's event pass gathers before it calls anybody (a listener may change the world).
struct EventConfirm {
    ContactRecord* record;
    ContactPointEvent event;
};
struct EventProcess {
    Body* a;
    Body* b;
    size_t firstPoint;  // into the pass's point list, which may still grow while it is gathered
    int count;
};
struct EventLists {
    std::vector<Body*> bodies;
    std::vector<EventConfirm> confirms;
    std::vector<EventProcess> processes;
    std::vector<ManifoldPoint> points;
    std::vector<Phantom*> phantoms;
};

struct World::Impl : KitAllocated {
    btDefaultCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btBroadphaseInterface* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btDiscreteDynamicsWorld* world = nullptr;  // a KitDynamicsWorld
    btOverlapFilterCallback* pairFilter = nullptr;
    btCollisionShape* fixedShape = nullptr;
    btVector3 broadPhaseMin, broadPhaseMax;
    bool deactivation = true;
    World::StepHook afterIntegration = nullptr;
    void* afterIntegrationContext = nullptr;
    World::StepHook afterDetection = nullptr;
    void* afterDetectionContext = nullptr;
    // Contact records; slot n has the id n while n < 0xFFFF.
    std::vector<ContactRecord*> records;
    std::vector<uint32_t> freeRecords;
    float lastStep = 0;
    bool tearingDown = false;
    // The event pass's lists, kept from step to step so that a step takes no memory once they have grown.
    EventLists events;
};

// Steps of the world that the kit's objects call into.
struct WorldInternals {
    static void Step(World& world, float step);
    static void RunEvents(World& world);
    static void UpdatePhantom(World& world, Phantom& phantom);
    static void FindOverlaps(World& world, const Phantom& phantom, std::vector<WorldObject*>& now);
    static void ReleaseRecord(World& world, ContactRecord* record);
    // Puts the joint into the library's world or takes it out, as it should be now: listed by the world,
    // each of its bodies in the world (a missing body is the fixed body), and not removed as broken. A joint
    // left on a body the world no longer holds corrupts the library's island search.
    static void PlaceConstraint(World& world, Constraint& constraint);
    // The same for every joint the world lists on the body.
    static void PlaceConstraintsOf(World& world, const Body& body);
    static const std::vector<CollisionListener*>& Listeners(const World& world) {
        return world.collisionListeners_;
    }
    static const std::vector<CollisionListener*>& Listeners(const Body& body) {
        return body.collisionListeners_;
    }
};

}  // namespace kit
