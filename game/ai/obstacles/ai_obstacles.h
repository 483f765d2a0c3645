// The obstacles the AI's navigation mesh does not know: physics bodies that can block a creature
// (dynamic obstacles) and burning regions (fire areas), handed to the AI as oriented boxes every frame.
// The main thread gathers each kind into a game-side list; the hand-shake copies it into the AI-side list;
// the AI step builds a tree of axis-aligned boxes over the AI side, which the point, segment and trace
// tests query.
//
// Threads: the gathers run on the main thread and touch only the game-side lists; the publishes run at
// the hand-shake (AI thread idle, AI lock held); transforms, tree builds and tests run on the AI thread
// inside the step (or at the hand-shake), under the AI lock. The tests are not re-entrant: each tree
// carries one query counter.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

namespace Kaim {
class CEntity;
}

// One oriented obstacle box. A fire area reads `resistance` as its power and `exemptFirst` as its one
// exemption byte, and keeps its whole flags word in `fireFlags`.
struct ObstacleRecord {
    Vec4 worldMin = {0, 0, 0, 1};
    Vec4 worldMax = {0, 0, 0, 1};
    Vec4 localMin = {0, 0, 0, 1};
    Vec4 localMax = {0, 0, 0, 1};
    Mat44 worldToLocal = kMat44Identity;
    Mat44 localToWorld = kMat44Identity;
    float resistance = 0.0f;
    void* physicsObject = nullptr;
    uint8_t exemptFirst = 0;   // a door's body (dynamic); flags bit 1 (fire area)
    uint8_t exemptSecond = 0;  // a body the hero is handling
    uint32_t fireFlags = 0;
    uint32_t stamp = 0xFFFFFFFFu;
    ObstacleRecord* next = nullptr;
    ObstacleRecord* previous = nullptr;

    float Power() const { return resistance; }
};

// A block of records allocated once, on a free list, and the doubly linked list of those in use.
class ObstacleList {
  public:
    ObstacleList() = default;
    ObstacleList(const ObstacleList&) = delete;
    ObstacleList& operator=(const ObstacleList&) = delete;
    ~ObstacleList() { Destroy(); }

    // All records threaded into the free list, first record first; false (capacity 0) without memory.
    bool Create(int32_t capacity);
    void Destroy();
    // A fresh record from the free list, or null when all are taken.
    ObstacleRecord* Take();
    void PushHead(ObstacleRecord* record);
    bool Full() const { return count_ >= capacity_; }

    int32_t Capacity() const { return capacity_; }
    int32_t Count() const { return count_; }
    ObstacleRecord* Head() const { return head_; }
    ObstacleRecord* Tail() const { return tail_; }

  private:
    friend void ClearObstacleList(ObstacleList& list);
    ObstacleRecord* block_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    ObstacleRecord* free_ = nullptr;
    ObstacleRecord* head_ = nullptr;
    ObstacleRecord* tail_ = nullptr;
};

// Unlinks every record from the head on and returns it to the free list.
void ClearObstacleList(ObstacleList& list);

class ObstacleTree;

struct ObstacleLink {
    ObstacleLink* next = nullptr;
    ObstacleLink* previous = nullptr;
    ObstacleRecord* record = nullptr;
};

struct ObstacleTreeNode {
    static constexpr int32_t kLeaf = 4;
    int32_t kind = kLeaf;  // split axis 0 (x), 1 (y), 2 (z); 4 in a leaf
    float split = 0.0f;
    int32_t itemCount = 0;
    Vec4 boxMin = {0, 0, 0, 1};
    Vec4 boxMax = {0, 0, 0, 1};
    ObstacleLink* head = nullptr;
    ObstacleLink* tail = nullptr;
    ObstacleTreeNode* low = nullptr;
    ObstacleTreeNode* high = nullptr;
    ObstacleTree* tree = nullptr;
};

class ObstacleTree {
  public:
    ObstacleTree() = default;
    ObstacleTree(const ObstacleTree&) = delete;
    ObstacleTree& operator=(const ObstacleTree&) = delete;
    ~ObstacleTree() { DestroyPools(); }

    // Sets the parameters and allocates both pools; false (logged by the caller) without memory.
    bool CreatePools(int32_t depth, int32_t minItems, int32_t nodes, int32_t links, bool flatTree);
    void DestroyPools();
    // Releases the root and its subtree, root := null, query counter := 0xFFFFFFFF.
    void Release();

    ObstacleTreeNode* TakeNode();
    void ReturnNode(ObstacleTreeNode* node);
    ObstacleLink* TakeLink();
    void ReturnLink(ObstacleLink* link);
    int32_t FreeLinks() const { return linkCapacity - linkCount; }
    int32_t FreeNodes() const { return nodeCapacity - nodeCount; }
    // Nodes of the built tree (the node pool's count).
    int32_t NodeCount() const { return nodeCount; }

    int32_t maxDepth = 8;
    int32_t minItems = 4;
    int32_t nodeCapacity = 512;
    int32_t linkCapacity = 1024;
    uint8_t flat = 0;
    Vec4 boundsMin = {0, 0, 0, 1};
    Vec4 boundsMax = {0, 0, 0, 1};
    ObstacleTreeNode* root = nullptr;

    ObstacleTreeNode* nodeBlock = nullptr;
    int32_t nodeCount = 0;
    ObstacleTreeNode* nodeFree = nullptr;
    ObstacleLink* linkBlock = nullptr;
    int32_t linkCount = 0;
    ObstacleLink* linkFree = nullptr;

    // The current query (the tests' scratch fields).
    Vec4 queryMin = {0, 0, 0, 1};
    Vec4 queryMax = {0, 0, 0, 1};
    Vec4 queryDirection = {0, 0, 1, 0};
    uint32_t queryCounter = 0xFFFFFFFFu;
    float queryLength = 0.0f;
};

// Returns the node's links to the link pool, releases both children recursively and returns them to the
// node pool; item count := 0, tree := null.
void ReleaseTreeNode(ObstacleTreeNode* node);
// Builds the tree over the list's world boxes; the tree must have been released.
void BuildObstacleTree(ObstacleTree& tree, const ObstacleList& list);
void SplitTreeNode(ObstacleTreeNode* node, int32_t depth);
// The step's rebuild: release, query counter := 0xFFFFFFFF, build.
void RebuildObstacleTree(ObstacleTree& tree, const ObstacleList& list);

// ---- The dynamic-obstacle exchange -------------------------------------------------------------------

struct DynamicObstacles {
    static constexpr int32_t kRecords = 2048;
    static constexpr float kNotDynamicResistance = 100000.0f;
    float minVolume = 0.1f;
    float minThickness = 0.1f;
    float minMass = 2.0f;
    ObstacleList aiSide;
    ObstacleList gameSide;
    ObstacleRecord* lastBlocker = nullptr;
    ObstacleTree tree;
};

// What the gather reads of one physics object's owner entity.
struct CObstacleOwnerView {
    bool exists = false;
    uint32_t flags = 0;        // 0x80 destruction in progress, 0x1000 refused; 0x200 set on acceptance
    uint32_t secondFlags = 0;  // 0x40 refused
    bool npc = false;          // "ANPC"
    bool hero = false;         // "AHRO"
    bool door = false;         // "ADOR"
    bool deformable = false;   // "DDOR"
    bool deformableReady = false;
    bool actor = false;  // "_ACT"
    Vec4 sphereCentre = {0, 0, 0, 1};
    float sphereRadius = 0.0f;
};

// The physics layer as the gather reads it: its physics objects by type and, per body of an object's
// table, what the obstacle needs. An object is an opaque handle of the physics layer.
class CObstaclePhysics {
  public:
    virtual ~CObstaclePhysics() = default;
    // The physics objects of a type (0, 1), in list order; null ends the list.
    virtual void* First(uint32_t type) = 0;
    virtual void* Next(void* object) = 0;
    virtual uint32_t Type(void* object) = 0;
    virtual bool InCurrentWorld(void* object) = 0;
    virtual CObstacleOwnerView Owner(void* object) = 0;
    // Sets bit 0x200 of the owner's flags word.
    virtual void MarkOwnerAccepted(void* object) = 0;
    // Entries of the object's body table; an entry without a body or without a collision shape is null.
    virtual int32_t BodyCount(void* object) = 0;
    virtual void* Body(void* object, int32_t index) = 0;
    virtual uint64_t BodyKey(void* object, void* body) = 0;
    virtual uint32_t BodyLayer(void* object, uint64_t key) = 0;
    virtual void RefreshPoses(void* object, int32_t argument) = 0;
    // The body's local bounding box (mode 3) and its local matrix.
    virtual void LocalBox(void* object, uint64_t key, Vec4& min, Vec4& max, Mat44& local) = 0;
    virtual Mat44 WorldMatrix(void* object, uint64_t key) = 0;
    // 0 for a body of infinite mass.
    virtual float BodyMass(void* body) = 0;
    // The motion class of the object's main body: 0 dynamic, 1 fixed, 2 keyframed, 3 other.
    virtual uint32_t MainMotionClass(void* object) = 0;
    // Whether the hero is handling that body of the object (false without a hero).
    virtual bool HeroHandling(void* object, uint64_t key) = 0;
    // The current camera position (false: none, the origin is used).
    virtual bool CameraPosition(Vec4& out) = 0;
};

// Accepted collision layers of bodies that can become obstacles.
inline bool IsObstacleLayer(uint32_t layer) {
    return layer == 3 || layer == 23 || layer == 24;
}

bool InitDynamicObstacles(DynamicObstacles& exchange);
void TermDynamicObstacles(DynamicObstacles& exchange);
void GatherDynamicObstacles(DynamicObstacles& exchange, CObstaclePhysics& physics);
bool AcceptObstacleOwner(const CObstacleOwnerView& owner, const Vec4& camera, uint8_t& forced);
void AddPhysicsObstacle(DynamicObstacles& exchange, CObstaclePhysics& physics, void* body, void* object,
                        uint8_t forced, const CObstacleOwnerView& owner);
void PublishDynamicObstacles(DynamicObstacles& exchange);
void UpdateObstacleTransforms(DynamicObstacles& exchange);

// ---- The fire-area exchange --------------------------------------------------------------------------

// A published fire area as the fire system keeps it.
struct CFireArea {
    float power = 0.0f;
    uint32_t word = 0;
    uint32_t flags = 0;  // bit 1: exempt from queries with 0x100000; bit 2: kept away from the AI
    Vec4 worldMin = {0, 0, 0, 1};
    Vec4 worldMax = {0, 0, 0, 1};
    Vec4 localMin = {0, 0, 0, 1};
    Vec4 localMax = {0, 0, 0, 1};
    Mat44 localToWorld = kMat44Identity;
    Mat44 worldToLocal = kMat44Identity;
};

struct FireAreas {
    static constexpr int32_t kRecords = 4096;
    float minVolume = 0.0f;
    float minThickness = 0.0f;
    float minPower = 0.0f;
    ObstacleList aiSide;
    ObstacleList gameSide;
    ObstacleRecord* lastBlocker = nullptr;
    ObstacleTree tree;
};

bool InitFireAreas(FireAreas& exchange);
void TermFireAreas(FireAreas& exchange);
void GatherFireAreas(FireAreas& exchange, const CFireArea* areas, int32_t count);
void AddFireArea(FireAreas& exchange, const CFireArea& area);
void PublishFireAreas(FireAreas& exchange);

// ---- Point, segment and trace tests ------------------------------------------------------------------

// Query flags the tree tests read.
enum : uint32_t {
    kQuerySkipDoors = 0x1000,       // skip obstacles with the first exemption byte
    kQueryIgnoreBreaking = 0x2000,  // the entity's breaking strength does not count
    kQueryNoFireHint = 0x8000,      // the entity's hint is not added to the fire radius
    kQuerySkipExempt = 0x100000,    // skip obstacles and areas with the (second) exemption byte
};

// The entity's breaking strength for a query (-1.0 for none) and its fire hint (0 for none).
float BreakingStrength(const Kaim::CEntity* entity, uint32_t flags);
float FireHint(const Kaim::CEntity* entity, uint32_t flags);

bool TreePointClear(DynamicObstacles& exchange, const Vec4& point, float radius, uint32_t flags,
                    const Kaim::CEntity* entity, ObstacleRecord** blocker);
bool TreeSegmentClear(DynamicObstacles& exchange, const Vec4& start, const Vec4& end, float radius,
                      const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker);
bool TreeTrace(DynamicObstacles& exchange, const Vec4& start, const Vec4& end, float radius, Vec4& reach,
               const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker);

bool TreePointClear(FireAreas& exchange, const Vec4& point, float radius, uint32_t flags,
                    const Kaim::CEntity* entity, ObstacleRecord** blocker);
bool TreeSegmentClear(FireAreas& exchange, const Vec4& start, const Vec4& end, float radius,
                      const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker);
bool TreeTrace(FireAreas& exchange, const Vec4& start, const Vec4& end, float radius, Vec4& reach,
               const Kaim::CEntity* entity, uint32_t flags, ObstacleRecord** blocker);

// The tests with the entity's values already taken: a breaking strength (-1.0 for none) for the dynamic
// tree, the radius already holding the hint for the fire tree. `fire` selects the fire tree's rules.
struct CObstacleQuery {
    float radius = 0.0f;
    uint32_t flags = 0;
    float breaking = -1.0f;
    bool fire = false;
};
bool TreePointClear(ObstacleTree& tree, const Vec4& point, const CObstacleQuery& query,
                    ObstacleRecord** blocker);
bool TreeSegmentClear(ObstacleTree& tree, const Vec4& start, const Vec4& end, const CObstacleQuery& query,
                      ObstacleRecord** blocker);
bool TreeTrace(ObstacleTree& tree, const Vec4& start, const Vec4& end, const CObstacleQuery& query,
               Vec4& reach, ObstacleRecord** blocker);

// The entry distance along a ray (origin, unit direction) into the closed box min-max (x, y, z), within
// [0, length]: 0 when the origin is inside; false when the ray misses it there.
bool RayBoxEntry(const Vec4& origin, const Vec4& direction, float length, const Vec4& min, const Vec4& max,
                 float& t);
