// The force solver of breakable objects: pieces as solver bodies, the links between them as connections
// of two rows each (the anchors held together, the relative rotation held), solved apart from the kit by
// sequential passes over one fixed step of 1/60 s. Each connection's impulses are compared with its
// threshold; the breakage code reads which connections broke.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

// A linear part and an angular part.
struct oxPhysSpatialVector {
    Vec4 linear{0, 0, 0, 0};
    Vec4 angular{0, 0, 0, 0};

    oxPhysSpatialVector Scaled(float s) const;
    oxPhysSpatialVector operator+(const oxPhysSpatialVector& o) const;
    float Dot(const oxPhysSpatialVector& o) const;  // over both parts' x, y, z
    float LengthSquared() const;                    // over all eight components
    // Each part that is not finite, or whose w lies more than 1e-5 from 0, becomes zero.
    void Validate();
};

// Records of a pool carry their own list links.
struct oxPhysPoolLinks {
    void* prev = nullptr;
    void* next = nullptr;
};

// A fixed pool of records on two lists: free and live. Taking moves the free list's last record to the end
// of the live list (null when all are live); releasing moves a live record to the end of the free list.
template <typename T>
class oxPhysRecordPool {
  public:
    void Create(uint32_t capacity);
    void Destroy();
    T* Take();
    void Release(T* record);
    void ReleaseAll();
    T* First() const { return liveHead_; }
    static T* Next(const T* record) { return static_cast<T*>(record->links.next); }
    uint32_t Used() const { return used_; }
    uint32_t Capacity() const { return static_cast<uint32_t>(records_.size()); }
    T* Records() { return records_.data(); }

  private:
    static void Append(T*& head, T*& tail, T* record);
    static void Unlink(T*& head, T*& tail, T* record);

    std::vector<T> records_;
    uint32_t used_ = 0;
    T* liveHead_ = nullptr;
    T* liveTail_ = nullptr;
    T* freeHead_ = nullptr;
    T* freeTail_ = nullptr;
};

struct oxPhysBreakBody {
    oxPhysSpatialVector velocity;
    oxPhysSpatialVector external;      // force and torque, set by the breakage code
    oxPhysSpatialVector constraint;    // accumulated from the connections by Solve, cleared by Integrate
    Mat44 transform = kMat44Identity;  // rows 0..2: the body's axes in the world; row 3: its position
    Vec4 position{0, 0, 0, 1};
    Mat44 inverseInertia = kMat44Zero;  // world space, rows 0..2
    float inverseMass = 0;
    uint32_t index = 0;  // into the solver's per-body arrays
    oxPhysPoolLinks links;
};

class oxPhysBreakSolver;

struct oxPhysBreakConnection {
    oxPhysSpatialVector impulseA;  // on the first body, times h after a solve
    oxPhysSpatialVector impulseB;
    oxPhysBreakSolver* solver = nullptr;
    oxPhysBreakBody* a = nullptr;
    oxPhysBreakBody* b = nullptr;
    float threshold = -1.0f;  // below 0: never breaks
    uint8_t broken = 0;
    oxPhysPoolLinks links;
};

struct oxPhysBreakRow {
    enum Kind : uint32_t { kAngular = 0, kPoint = 1 };
    oxPhysBreakConnection* connection = nullptr;
    uint32_t kind = kAngular;
    oxPhysSpatialVector jacobianA, jacobianB;
    oxPhysSpatialVector premultipliedA, premultipliedB;  // by each body's inverse mass and inertia
    // Point rows: the anchor in each body's frame (the pivot where the connection was set up). Angular
    // rows: B's rotation relative to A's at set-up, rows 0..2.
    Vec4 anchorA{0, 0, 0, 1}, anchorB{0, 0, 0, 1};
    Mat44 reference = kMat44Identity;
    float positionError = 0;
    float velocityTerm = 0;
    float impulse = 0;  // accumulated over solves (warm start)
    oxPhysPoolLinks links;
};

struct oxPhysBreakSolverConfig {
    uint32_t bodyCapacity = 256;
    uint32_t connectionCapacity = 512;
    uint32_t rowCapacity = 1536;
    uint32_t iterations = 8;
    float positionFactor = 1.0f;
    float velocityFactor = 1.0f;
    float tolerance = 0.0f;
    bool noBreak = false;
};

class oxPhysBreakSolver {
  public:
    static constexpr float kStep = 1.0f / 60.0f;

    // Keeps the configuration and makes the pools and arrays; nothing when they exist already. False (and
    // nothing made) for a zero capacity.
    static bool Create(oxPhysBreakSolver& solver, const oxPhysBreakSolverConfig& config);
    static void Destroy(oxPhysBreakSolver& solver);
    bool IsCreated() const { return !effectiveMass_.empty(); }
    const oxPhysBreakSolverConfig& Config() const { return config_; }
    // The no-break mode: a solve settles the connections without breaking any.
    void SetNoBreak(bool noBreak) { config_.noBreak = noBreak; }

    // Null when the pool is full.
    oxPhysBreakBody* TakeBody();
    oxPhysBreakConnection* TakeConnection();
    oxPhysBreakRow* TakeRow();
    void ReleaseBodies();
    void ReleaseConnections();
    void ReleaseRows();
    void UnlinkRow(oxPhysBreakRow* row);

    // Joins the two bodies where they are now: threshold -1, not broken, an angular and a point row (the
    // point at the middle of the two bodies' positions). False when the row pool cannot give both rows.
    bool SetupConnection(oxPhysBreakConnection& connection, oxPhysBreakBody& a, oxPhysBreakBody& b);
    // Advances the body by the step under its external and constraint forces; the constraint forces are
    // then cleared.
    void Integrate(oxPhysBreakBody& body);
    // One solve over every live connection; the number of passes made.
    uint32_t Solve();

    // Told of a body after Integrate moved it and before Solve reads it (the kit's state follows).
    using BodyHook = void (*)(oxPhysBreakBody& body, void* context);
    void SetBodyHook(BodyHook hook, void* context) {
        hook_ = hook;
        hookContext_ = context;
    }

    uint32_t BodiesUsed() const { return bodies_.Used(); }
    uint32_t ConnectionsUsed() const { return connections_.Used(); }
    uint32_t RowsUsed() const { return rows_.Used(); }
    oxPhysBreakRow* FirstRow() const { return rows_.First(); }

  private:
    void SetupRow(oxPhysBreakRow& row) const;

    oxPhysBreakSolverConfig config_;
    oxPhysRecordPool<oxPhysBreakBody> bodies_;
    oxPhysRecordPool<oxPhysBreakConnection> connections_;
    oxPhysRecordPool<oxPhysBreakRow> rows_;
    std::vector<float> effectiveMass_;
    std::vector<oxPhysSpatialVector> velocityChange_;
    std::vector<float> rhs_;
    BodyHook hook_ = nullptr;
    void* hookContext_ = nullptr;
};
