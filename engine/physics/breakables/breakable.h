// Breakable objects: rigid pieces held together by links. The controller never makes kit bodies of its
// own: it takes the bodies of its physics data as its pieces, and while links hold pieces together it
// re-uses those bodies as compound bodies whose shape lists the pieces' shapes. Impacts on a piece are
// recorded and replayed on a small model of the group in the break solver; the links it breaks split the
// group, and the next regroup builds the new bodies.
//
// The data must respect fixed limits (the shared grouping workspace, the body builder and the solver
// pools): Create refuses larger data with a logged error.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/breakables/phys_break_solver.h"
#include "engine/physics/breakables/phys_breakage.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/data/phys_data.h"

// Limits a breakable's data must respect.
constexpr int32_t kBreakableMaxPieces = 256;  // grouping nodes and buckets, builder bodies and children
constexpr int32_t kBreakableMaxLinks = 512;   // solver connections

// Bits of a constraint record that the breakable controller reads and writes.
enum EPhysBreakableRecordFlags : uint32_t {
    kBreakRecordNotCounted = 0x1,  // with bit 1: a link that is not counted
    kBreakRecordLink = 0x2,
    kBreakRecordBroken = 0x4,
    kBreakRecordWelded = 0x8,
    kBreakRecordInternal = 0x10,  // both pieces in one body
    kBreakRecordChanged = 0x20,   // to be settled after the next regroup
    kBreakRecordFinal = 0x40,     // a final progressive break, to be reported
    kBreakRecordMark = 0x80,      // broken by game code (clear: broken by an impact)
    kBreakRecordStabiliser = 0x100,
};

// State flags the breakable controller adds to the pure-dynamics state word.
enum EPhysBreakableState : uint32_t {
    kBreakStateQualityChanged = 0x4,
    kBreakStateStaticGroups = 0x8,
    kBreakStateCreation = 0x10,
    kBreakStateGroupsStale = 0x80,
    kBreakStateRegroup = 0x100,
    kBreakStateImpacts = 0x200,
    kBreakStateImpactsSolved = 0x400,
    kBreakStateMotionModes = 0x800,
    kBreakStateRegrouped = 0x1000,
    kBreakStateQualities = 0x2000,
    kBreakStateFinalBreaks = 0x4000,
    kBreakStateImpulseAtHit = 0x8000,
};

// Piece motion modes and qualities, and the kit codes they map to.
enum EPhysPieceMode : uint32_t { kPieceDynamic = 0, kPieceFixed = 1, kPieceKeyframed = 2 };
uint32_t PhysPieceModeToMotionType(uint32_t mode);
uint32_t PhysPieceQualityToKit(uint32_t quality);
// From a body's kit motion type and quality back to a piece's mode and quality.
void PhysPieceModeFromKit(uint32_t motionType, uint32_t quality, uint32_t& mode, uint32_t& pieceQuality);

struct oxPhysBreakablePiece {
    static constexpr uint32_t kConvexList = 0x1;  // the shape is a convex list wrapped child by child
    static constexpr uint32_t kPending = 0x2;     // an impulse waits for the impact solver

    uint32_t flags = 0;
    // [0] static group, [1] current group (0xFF none), [2] rank (3 root, 2 held by the anchor, 1 held by an
    // ordinary joint, 0 free), [3] unused.
    uint8_t groupBytes[4] = {0xFF, 0xFF, 0, 0};
    kit::Body* body = nullptr;    // the body of the piece's own record
    kit::Shape* shape = nullptr;  // the shape the body came with (a reference held)
    // The wrapper that places the shape in its group's compound body (a reference held), made again only
    // when the piece's place in its body changes; null while the piece is a body of its own. A convex list
    // goes into the compound child by child: one wrapper per child of the list instead (storage sized at
    // creation, so that a regroup keeping the piece's place takes no memory).
    kit::Shape* childWrapper = nullptr;
    std::vector<kit::Shape*> childWrappers;
    const oxPhysDataIndexEntry* indexRun = nullptr;
    int32_t indexRunCount = 0;
    uint32_t filterWord = 0;
    uint32_t motionMode = kPieceDynamic;
    uint32_t quality = 1;
    Vec4 savedVelocities[2] = {};   // linear (at the piece's origin), angular
    Vec4 centreOfMass{0, 0, 0, 1};  // piece space
    Vec4 inertia{1, 1, 1, 0};       // principal moments
    float mass = 0;
    const oxPhysBodyInitState* initState = nullptr;
    oxPhysBreakBody* solverBody = nullptr;
    Vec4 pendingLinear{0, 0, 0, 0};
    Vec4 pendingAngular{0, 0, 0, 0};
    // Where the piece lies in the body that carries it now (identity while it is a body of its own).
    Mat44 relative = kMat44Identity;
    int32_t currentBody = -1;   // the body record carrying the piece since the last rebuild
    uint16_t bodyPosition = 0;  // its place among that body's pieces
    uint16_t bodyChild = 0;     // its first child among the children of that body's shape
    // The children the piece gives a compound body: those of its convex list, else 1.
    int32_t ChildCount() const {
        return (flags & kConvexList) ? static_cast<int32_t>(childWrappers.size()) : 1;
    }
    // Gives up the wrappers (the piece's place in its body changed, or the piece is a body of its own).
    void ReleaseWrappers();
};

struct oxPhysBreakableDesc {
    float linearDamping = 0;
    float angularDamping = 0.05f;
    float highCollisionMinLinearSpeed = -1;
    float highCollisionMinAngularSpeed = -1;
    float flotationCoefficient = 1;
    uint32_t providerKind = 2;  // 0 convex lists, 1 concave lists (trees), 2 concave lists
    float stiffness = 0.5f;
    float tolerance = 0.05f;
    uint32_t progressive = 0;  // 0 off, 1 on, 2 with stabilisers
};

// One counted link as progressive breakage follows it: the keys of its two pieces, where the second piece
// lay in the first one's frame at the start, its constraint's key, and the stress timer while it is listed.
struct oxPhysBreakableLink {
    uint64_t keyA = 0;
    uint64_t keyB = 0;
    Vec4 restOffset{0, 0, 0, 0};
    uint64_t constraintKey = 0;
    float stressTimer = 0;
    oxPhysBreakableLink* next = nullptr;
    oxPhysBreakableLink* prev = nullptr;
};

class oxPhysControllerBreakable;

// Walks the pieces: each index entry the visitor accepts gets the piece's world transform, then the visit
// and its end.
class oxPhysPieceVisitor {
  public:
    virtual ~oxPhysPieceVisitor() = default;
    virtual bool Accept(const oxPhysDataIndexEntry& entry) = 0;
    virtual void SetTransform(const Mat44& world) = 0;
    virtual void Visit(const oxPhysDataIndexEntry& entry) = 0;
    virtual void Done(const oxPhysDataIndexEntry& entry) { (void)entry; }
};

// The listener that puts a link the impact solver broke under stress instead of breaking it for good.
class oxPhysProgressiveBreakageListener : public oxPhysControllerListener {
  public:
    explicit oxPhysProgressiveBreakageListener(oxPhysControllerBreakable* owner) : owner_(owner) {}
    void OnLinkBrokenByImpact(const oxPhysLinkEvent& event) override;
    uint32_t GetEventMask() const override { return kPhysLinkBrokenByImpact; }
    uint32_t spare = 0;

  private:
    oxPhysControllerBreakable* owner_;
};

// The break threshold of a stabiliser: the square root of the largest float, a joint that never gives.
constexpr float kStabiliserThreshold = 1.8446744e19f;
// The name of stabiliser j: the eight characters "STAB%4d" as they lie in memory.
uint64_t PhysStabiliserKey(int32_t j);

// What a hit hands the breakable: the piece hit (0: the root piece) and the point.
struct oxPhysBreakableHit {
    uint64_t pieceKey = 0;
    Vec4 point{0, 0, 0, 1};
};

class oxPhysControllerBreakable : public oxPhysControllerPureDyn {
  public:
    oxPhysControllerBreakable();
    ~oxPhysControllerBreakable() override;

    // ---- Creation and teardown ----
    // Takes the data's bodies as pieces. False (logged, nothing changed) for a second Create, null or
    // incompatible data, a provider kind above 2, a root key naming no piece, data over the limits, links
    // that are not counted, or an ordinary joint whose frames cannot follow its pieces (a path joint, a
    // record without its joint, a body that is no piece of the data).
    virtual bool Create(oxPhysData* data, uint64_t rootKey, const oxPhysBreakableDesc& desc);
    // Create from the first five words of the parameters, concave lists, stiffness 0.5, tolerance 0.05, no
    // progressive breakage.
    virtual bool CreateDefault(oxPhysData* data, uint64_t rootKey, const float parameters[5]);
    void Detach() override;
    static bool IsDataCompatible(const oxPhysData* data);

    // ---- Look-ups ----
    int32_t FindPieceIndex(uint64_t key) const;
    oxPhysBreakablePiece* FindPiece(uint64_t key);
    const oxPhysDataIndexEntry* FindPieceEntry(uint64_t key) const;
    uint64_t PieceKey(int32_t piece) const;
    Mat44 GetPieceTransform(int32_t piece) const;
    Mat44 GetPieceInitialTransform(int32_t piece) const;
    // The velocity of the piece's body at the piece's origin (the saved one while impulses at hits wait).
    Vec4 GetPiecePointVelocity(int32_t piece) const;
    kit::Body* GetPieceBody(int32_t piece) const;
    int32_t RootPiece() const { return rootPiece_; }
    int32_t PieceCount() const { return static_cast<int32_t>(pieces_.size()); }
    const oxPhysBreakablePiece& Piece(int32_t i) const { return pieces_[static_cast<size_t>(i)]; }
    int32_t BodyCount() const { return builtBodies_; }
    oxPhysData* Data() const { return data_; }

    // ---- Place ----
    // A root piece without a body, the shapeless anchor, holds the object's place: the controller answers
    // the anchor's initial transform and is not moved through it. Otherwise the root body's.
    void GetTransform(Mat44& out) const override;
    void GetPosition(Vec4& out) const override;
    void SetTransform(const Mat44& transform) override;
    void SetPosition(const Vec4& position) override;
    bool RootIsAnchor() const;

    // ---- Operations ----
    void Reset(const Mat44& transform) override;
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    void SetRootPiece(uint64_t key);
    // Scope: 0 the named piece, 1 every piece, 2 the named piece's static group, 3 its current group.
    void SetPieceMotionMode(uint32_t mode, uint64_t key, uint32_t scope);
    uint32_t GetPieceMotionMode(uint64_t key) const;
    void MakePiecesDynamic(uint64_t key, uint32_t scope) { SetPieceMotionMode(kPieceDynamic, key, scope); }
    void SetPieceQuality(uint32_t quality, uint64_t key, uint32_t scope);
    uint32_t GetPieceQuality(uint64_t key) const;
    void SetPieceLayer(uint32_t layer, uint64_t key, uint32_t scope);
    uint32_t GetPieceLayer(uint64_t key) const;
    // Moves the object: kind 0 or 3 so that the named piece lies at T, kind 1 every body to T × its pieces'
    // initial transforms, kind 2 the same for the named piece's static group.
    void SetPieceTransform(const Mat44& transform, uint64_t key, uint32_t kind);
    void SetLinkBrokenByKey(kit::World* world, uint64_t key, bool broken);
    void SetAllLinksBroken(kit::World* world, bool broken);
    void SetPieceLinksBroken(kit::World* world, uint64_t pieceKey, bool broken);
    void SetLinkWelded(uint64_t key, bool welded);
    void SetAllLinksWelded(bool welded);
    void SetPieceLinksWelded(uint64_t pieceKey, bool welded);
    void ClearCreationFlag(bool force);
    void ComputeStaticGroups(bool force);
    void GetLinkPieceKeys(uint64_t key, uint64_t& a, uint64_t& b) const;
    // The key of the piece a hit names: a list's child by the shape key, or (shape key -1) the child whose
    // box holds the point and lies closest to it.
    uint64_t FindPieceHit(const kit::Body* body, int32_t shapeKey, const Vec4& point) const;
    // The common step of the link setters.
    void SetLinkBroken(oxPhysDataRecord& record, kit::World* world, bool broken);

    // ---- Impacts ----
    // Applies the impulse to the kit body of the hit piece and, unless the motion mode word is 1 or impacts
    // were solved this step, records it on that piece.
    virtual void ApplyImpulseAtHit(const Vec4& impulse, const oxPhysBreakableHit& hit);
    // The velocity change the impulse makes on the piece's body model, added to the piece's pending change.
    // Told of each impulse a hit gives a piece (ApplyImpulseAtHit), with the point; a controller that wants
    // contacts too reports them itself from DispatchEvent (with the other body).
    virtual void OnPieceImpact(int32_t piece, const Vec4& impulse, const Vec4* point,
                               const kit::Body* other) {
        (void)piece, (void)impulse, (void)point, (void)other;
    }
    virtual void AddPendingImpulse(oxPhysBreakablePiece& piece, const oxPhysImpulseBody& model,
                                   const Vec4& point, const Vec4& impulse);
    // A contact the kit accepted on a piece is recorded as the impulse that stops the approach along the
    // normal (effective mass x approach speed), when the two bodies approach.
    bool DispatchEvent(uint32_t kind, void* data) override;
    void SetMotionModeWord(uint32_t value);
    uint32_t motionModeWord = 0;  // 1: impulses on pieces are not recorded

    float flotationCoefficient = 1;
    uint32_t breakState = kBreakStateCreation | kBreakStateStaticGroups;

    // Runs the regroup (current groups, then the bodies); public for the controller's own tests.
    void Rebuild();

    // ---- Progressive breakage ----
    // Lists the link of the constraint (when it is a counted link) as stressed, its timer at the delay;
    // without stabilisers its pieces' bodies may go only a little faster than they go now.
    void StressLink(const kit::Constraint* constraint);
    // Phase 1: each stressed link's timer runs down; once it has run out the link is judged: pieces that
    // drifted no further than the tolerance heal it, else the break becomes final.
    void UpdateStressedLinks(float step);
    // Breaks (or restores) the stabiliser of the link with the key, when there are stabilisers.
    void SetStabiliserBroken(uint64_t key, kit::World* world, bool broken);
    // Makes every stressed link's break final (through SetLinkBroken).
    void BreakStressedLinks(kit::World* world);
    void ClearStressedLinks();
    const oxPhysBreakableLink* StressedHead() const { return activeHead_; }
    int32_t LinkCount() const { return static_cast<int32_t>(breakLinks_.size()); }
    const oxPhysBreakableLink& Link(int32_t i) const { return breakLinks_[static_cast<size_t>(i)]; }
    const oxPhysProgressiveBreakageListener* BreakageListener() const { return breakageListener_.get(); }
    float StressDelay() const { return delay_; }
    float ToleranceSquared() const { return toleranceSq_; }
    // The kit joint of a stabiliser record while it holds two bodies (null otherwise or for other records).
    kit::Constraint* StabiliserInstance(int32_t record) const;

    // ---- Other operations ----
    // Refilters every body of the data that is in a world.
    void RefreshCollisionFilter();
    // Each intact link of the piece: threshold = its constraint parameters' threshold x scale.
    void ScalePieceBreakThresholds(uint64_t pieceKey, float scale);
    // The two bodies a joint holds (the kit joint's own while it is real and whole), else the current
    // bodies of its two pieces.
    void GetLinkBodies(uint64_t key, kit::Body*& a, kit::Body*& b) const;
    // Not a link, neither welded nor inside one body.
    static bool IsRealJoint(const oxPhysDataRecord& record);
    // An ordinary joint of the data: a constraint record that is no link (and no stabiliser).
    static bool IsOrdinaryJoint(const oxPhysDataRecord& record);
    // The shape of a piece and where it lies in its body, for a shape query (false when the key names no
    // piece with a shape).
    bool GetPieceShape(uint64_t key, kit::Shape*& shape, Mat44& relative) const;
    void VisitPieces(oxPhysPieceVisitor& visitor) const;

  protected:
    // Told of each broken link whose break is final, after its listeners.
    virtual void OnLinkSettled(const oxPhysDataRecord& record) { (void)record; }
    // Told when a link goes under stress (again) and when a stressed link heals.
    virtual void OnLinkStressed(const oxPhysDataRecord& record) { (void)record; }
    virtual void OnLinkHealed(const oxPhysDataRecord& record) { (void)record; }
    // The groups written into byte 1 (current) or 0 (static) of the pieces' group bytes. False when a pass
    // runs out of the workspace's nodes or buckets (logged; the pass stops taking records).
    bool ComputeGroups(uint32_t groupByte);
    void SolveImpacts();
    void SettleChangedRecords();
    void ApplyMotionModes();
    void ApplyQualities();
    int32_t ConstraintPiece(int32_t record, bool second) const;
    std::vector<int32_t> PiecesInScope(uint64_t key, uint32_t scope);
    // The impact model of a piece; a piece out of range is a broken contract.
    oxPhysImpulseBody PieceModel(int32_t piece) const;
    void RecordImpactFromEvent(const oxPhysCollisionInfo& info);
    // Takes out of the world what the data's owner may have put there but the controller does not
    // simulate: the links (grouping holds their pieces), the bodies no group uses now and the ordinary
    // joints inside one body.
    void RemoveStrays();
    // The ordinary joints' frames in the world as their bodies lie now (before the bodies change), then
    // each joint moved onto the bodies its pieces have now, its frames where they were (bit 4 set when
    // both pieces are in one body). With `own`, onto each piece's own body (the teardown).
    void JointFramesToWorld();
    void JointFramesToBodies(bool own);
    // Each ordinary joint in the world when it holds two bodies there and is neither welded nor inside
    // one body; out of it otherwise.
    void PlaceJoints(kit::World* world);

    oxPhysData* data_ = nullptr;
    std::vector<oxPhysBreakablePiece> pieces_;
    std::vector<oxPhysDataIndexEntry> pieceIndex_;
    std::vector<oxPhysDataRecord> pieceRecords_;  // the body records as Create found them (anchor first)
    std::unique_ptr<oxPhysInPlaceListShapesProvider> provider_;
    uint32_t providerKind_ = 2;
    int32_t rootPiece_ = 0;
    int32_t builtBodies_ = 0;
    bool hasAnchor_ = false;
    bool detached_ = false;
    // Grouping lists: member pieces per group, in order (bounded by the piece limit).
    std::vector<int32_t> groupHeads_, groupNext_, groupTails_, groupSize_;
    std::vector<uint8_t> groupUsed_;
    int32_t groupCount_ = 0;
    // The solver's connections of the group being solved and the link records they stand for.
    struct SolverLink {
        oxPhysBreakConnection* connection;
        oxPhysDataRecord* record;
    };
    std::vector<SolverLink> solverLinks_;
    // The rebuild's scratch arrays, sized at creation: the pieces' places and velocities, the groups, and
    // the bodies to build as runs of member pieces.
    std::vector<Mat44> scratchWorld_;
    std::vector<Vec4> scratchLinear_, scratchAngular_;
    std::vector<int32_t> scratchGroups_, scratchWeights_, builtMembers_, builtStart_;
    // Per constraint record: an ordinary joint's two frames in the world while the bodies change.
    struct JointFrames {
        kit::Transform a, b;
        bool held = false;
    };
    std::vector<JointFrames> scratchJoints_;
    // Per current group while modes and qualities are applied.
    std::vector<int32_t> scratchGroupModes_;
    std::vector<uint32_t> scratchGroupQualities_;

    // Progressive breakage.
    bool SetUpProgressive(const oxPhysBreakableDesc& desc);
    void TearDownProgressive();
    void ReportFinalBreaks();
    void ReleaseStabiliserInstances();
    // After a rebuild: each stabiliser between two bodies holds them, the others leave the world; a third
    // active joint between the same two bodies loses its stabiliser.
    void SyncStabilisers();
    kit::World* RootWorld() const;
    void Unlist(oxPhysBreakableLink& link);
    std::vector<oxPhysBreakableLink> breakLinks_;
    oxPhysBreakableLink* activeHead_ = nullptr;
    oxPhysBreakableLink* activeTail_ = nullptr;
    std::unique_ptr<oxPhysProgressiveBreakageListener> breakageListener_;
    float delay_ = 0;
    float toleranceSq_ = 0.0025f;
    // The stabilised variant: the data's own constraint table and parameters while the substitute (the own
    // records, then one stabiliser per counted link) stands in their place.
    struct Stabiliser {
        kit::Constraint* instance = nullptr;  // a reference held while it holds two bodies
        int32_t pieceA = -1, pieceB = -1;
        Vec4 pivot{0, 0, 0, 1};  // in piece A's frame (in B's when A has no shape)
        bool pivotInB = false;
    };
    bool stabilised_ = false;
    int32_t ownConstraintCount_ = 0;
    oxPhysDataTable savedConstraints_;
    std::vector<oxPhysConstraintParams> savedParams_;
    std::vector<Stabiliser> stabilisers_;
};
