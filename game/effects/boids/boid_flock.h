// Boid flocks: point creatures that steer by simple forces. Creatures (kind 0) are pulled towards their
// nearest target marker (kind 1), pushed away from each other and from repelling markers (kind 2),
// slowed by friction, limited in speed and carried along by their target's carrier velocity. Markers are
// boids too: they live in the same lists and move with their own velocity but feel no forces. A boid may
// have a lifetime after which the flock removes it.
//
// `CBoidFlock` keeps the list and runs the frame; where the boids come from is left to a derived flock.
// `CPooledBoidFlock` takes them from a growing engine pool of its own ("Boids Pool", 4096-byte chunks),
// so a flock has no fixed boid limit. Everything runs on the thread of the flock's user.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/effects/boids/boid_grid.h"

class CDynPoolBase;
class CBoidFlock;
class oxXMBNode;

// Boid kinds and states.
enum : int32_t { kBoidCreature = 0, kBoidTarget = 1, kBoidRepeller = 2 };
enum : int32_t { kBoidSpawned = 0, kBoidLive = 1, kBoidDead = 2, kBoidFree = 3 };

// A flock's configuration, fifteen floats in this order.
struct CBoidConfig {
    float maxVelocityRelative = 10.0f;  // speed limit
    float mass = 10.0f;                 // force divisor
    float drawingDistance = 0.15f;      // scale of a ShaderZ boid's draw factor
    float maxIntensity = 1.0f;          // upper bound of a ShaderZ boid's power
    float friction = 3.0f;              // velocity damping per second
    float preyForce = 25.0f;            // pull towards the target marker
    float preyDistNoBoid = 0.1f;        // rest distance of the pull
    float preyDistanceWithNoForce = 0.0f;
    float predatorForce = 10.0f;  // push between creatures
    float predatorForceDist = 0.75f;
    float predatorForceDistSq = 0.5625f;           // predatorForceDist squared
    float predatorDistanceWithNoIntensity = 0.2f;  // part of the format; drives nothing
    float repulseForce = 50.0f;
    float repulseForceDist = 1.0f;
    float factorNumberPoints = 1.0f;  // crowding weight of the ShaderZ power rule

    // Every key with the constant default when absent; the squared reach is computed.
    void Read(const oxXMBNode& node);
};

// The point that boids keep their direction to (the current camera position); the flock's user sets it
// each frame. w is ignored.
void SetBoidReferencePoint(const Vec4& point);
Vec4 BoidReferencePoint();

// A value in [a, b] from the 15-bit generator: a + r / 32767 (b - a), the ends swapped when b < a.
float BoidRandom(float a, float b);

class CBoid {
  public:
    CBoid() { CBoid::Reset(); }
    virtual ~CBoid() = default;

    // Reset, then the owner, lifetime, kind and configuration; the wall distance is drawn in
    // [0.25, 1] x the configuration's predatorForceDist.
    virtual void Init(int32_t kind, CBoidFlock* flock, CBoidConfig* config, float lifetime);
    // Only a free boid spawns: position, velocity, state 0; false (and nothing changed) otherwise.
    virtual bool Spawn(const Vec4& position, const Vec4& velocity);
    virtual CBoidFlock* GetFlock() const { return flock; }
    virtual CBoid* GetNext() const { return next; }
    virtual void SetNext(CBoid* boid) { next = boid; }
    virtual CBoid* GetPrev() const { return prev; }
    virtual void SetPrev(CBoid* boid) { prev = boid; }
    // The target choice and the other boids' forces over the flock's list (or the neighbours given)
    // added to out; only creatures gather forces.
    virtual void AccumulateForces(CBoid* neighbours, Vec4& out);
    virtual void Reset();
    virtual void IntegrateVelocity(float dt);
    virtual void ClampVelocity();
    virtual void MeasureVelocity(const Vec4& previousPosition, float dt);
    virtual void IntegratePosition(float dt);
    virtual void AdvanceAge(float dt);
    virtual bool IsExpired() const;
    // Hooks of the step, empty here.
    virtual void BeforeStep() {}
    virtual void AfterClamp() {}
    virtual void UpdatePower(float) {}
    virtual void UpdateArea() {}
    virtual void AfterStep() {}
    virtual void AddWallForces(float, Vec4&, Vec4&) {}
    virtual void CreatureForce(Vec4& out, const CBoid& other);
    virtual void RepellerForce(Vec4& out, const CBoid& other);
    virtual void TargetForce(Vec4& out, const CBoid& other);

    // One step of a live boid: velocity, clamp, position, measured velocity, age, expiry.
    void Step(float dt);
    // toReference from the current position.
    void RefreshReference();

    Vec4 toReference = {0, 0, 0, 0};
    CBoid* target = nullptr;
    CBoidFlock* flock = nullptr;
    Vec4 carrierVelocity = {0, 0, 0, 0};
    Vec4 velocity = {0, 0, 0, 0};
    Vec4 measuredVelocity = {0, 0, 0, 0};
    Vec4 position = {0, 0, 0, 0};
    float wallDistance = 0.0f;
    float age = 0.0f;
    float lifetime = -1.0f;  // 0 or less: unlimited
    int32_t kind = kBoidCreature;
    int32_t state = kBoidFree;
    Vec4 previousVelocity = {0, 0, 0, 0};
    Vec4 force = {0, 0, 0, 0};
    CBoid* next = nullptr;
    CBoid* prev = nullptr;
    CBoidConfig* config = nullptr;

  protected:
    // The forces of the boids of one list, from first on, with the target choice among them. Inside the
    // flock's force pass the list's neighbour grid gives the boids to visit; else the list is walked.
    void AccumulateFromList(CBoid* first, Vec4& out);
    // The force of one boid of the list, as the walk applies it.
    void ApplyForceOf(CBoid* other, Vec4& out);
};

class CBoidFlock {
  public:
    CBoidFlock() = default;
    virtual ~CBoidFlock() = default;
    CBoidFlock(const CBoidFlock&) = delete;
    CBoidFlock& operator=(const CBoidFlock&) = delete;

    // Once per frame: the dead are removed, the others prepared (forces), the live stepped.
    virtual void Update(float dt);
    // A new boid linked at the head of the list and spawned; null when none can be had or it does not
    // spawn (then it is removed again at once).
    virtual CBoid* Spawn(const Vec4& position, const Vec4& velocity, int32_t kind, CBoidConfig* config,
                         float lifetime, float power);
    virtual void Remove(CBoid* boid);
    // The boid forgets its configuration; a target marker's followers lose their target.
    virtual void OnRemove(CBoid* boid);
    virtual CBoid* AllocBoid(int32_t kind, CBoidConfig* config, float lifetime, float power) = 0;
    virtual bool CreatePool() = 0;
    virtual void DestroyPool() = 0;
    virtual void FreeBoid(CBoid* boid) = 0;

    // Removes every boid (from the tail), sets the first value to 100 and the counts to 0, creates the
    // pool.
    void Clear();
    int32_t& CountOf(int32_t kind);
    // During the force pass, the neighbour grid of the list that starts at first, built at its first use
    // in the pass (the boids do not move within it); null outside the pass, when the grid is off or when
    // the list cannot be gridded.
    CBoidGrid* GridFor(CBoid* first);
    // The boids a query of the grid gave, reused from creature to creature.
    std::vector<CBoid*>& Neighbours() { return neighbours_; }

    float firstValue = 100.0f;  // not read by the flock
    CBoid* head = nullptr;      // newest first
    CBoid* tail = nullptr;
    int32_t creatureCount = 0;
    int32_t repellerCount = 0;
    int32_t targetCount = 0;
    // Forces through the neighbour grid; off, every creature walks the whole list (the same results,
    // kept as the reference the grid is measured and tested against).
    bool neighbourGrid = true;

  protected:
    // The three passes of Update over one list, each from the list's head as it then is.
    void RemoveDead(CBoid* first);
    void Prepare(CBoid* first, float dt);
    void StepLive(CBoid* first, float dt);
    void LinkAtHead(CBoid* boid, CBoid*& first, CBoid*& last);
    void Unlink(CBoid* boid, CBoid*& first, CBoid*& last);

  private:
    int32_t noCount_ = 0;  // the count of an unknown kind
    bool inForcePass_ = false;
    CBoidGrid grids_[2];  // the lists of one pass (a flock may gather from two)
    int32_t nextGrid_ = 0;
    std::vector<CBoid*> neighbours_;
};

// The flock of plain boids taken from its own growing pool.
class CPooledBoidFlock : public CBoidFlock {
  public:
    ~CPooledBoidFlock() override;
    CBoid* AllocBoid(int32_t kind, CBoidConfig* config, float lifetime, float power) override;
    // "Boids Pool" through the memory library: chunk class 1 (4096 bytes), nothing in advance. False
    // (logged) when the library cannot make it.
    bool CreatePool() override;
    void DestroyPool() override;
    void FreeBoid(CBoid* boid) override;

    CDynPoolBase* pool = nullptr;
};

// Makes a named pool of boid records for a flock; null (logged) when the memory library cannot.
CDynPoolBase* CreateBoidPool(const char* name, uint32_t elementSize);
void DestroyBoidPool(CDynPoolBase*& pool);
