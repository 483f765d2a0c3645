// Carried links: the record that keeps a carried entity, zone, path or running effect on its carrier.
// A link remembers its anchor (the carrier's whole body, one skeleton bone, one hierarchy sub-object, or
// its animated transform at a value) and how the carried thing follows it (position, rotation or both,
// absolutely or relative to where the anchor stood when the link was made). The carrier owns the lists
// and the pools; this is the record, its placement maths and each kind's start, update, show, hide and
// stop. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/weak_ref.h"

class CEntity;
class CActorEntity;
class CCarriedPlacement;
class CFxResource;
class oxPhysControllerPureDyn;

// How a carried thing follows its anchor.
enum ECarryFlags : uint32_t {
    kCarryRelative = 0x1,  // keep the placement found at link time
    kCarryFollowPosition = 0x2,
    kCarryFollowRotation = 0x4,
    kCarryKeepOwnPosition = 0x8,  // the carried entity keeps its own position
    kCarryKeepOwnOrientation = 0x10,
    kCarryKeepCollisions = 0x20,  // collisions between carrier and carried are left as they are
    kCarryPartAsRoot = 0x80,      // a carried part becomes the reference body of its physics object
    kCarryKeepBodyMode = 0x100,   // the carried entity's physics mode is left as it is
    kCarryFromCarrier = 0x200,    // the placement is given relative to the carrier's position
    kCarryDefault = kCarryFollowPosition | kCarryFollowRotation,
};

// Link state bits.
enum ECarryState : uint32_t {
    kCarryHidden = 0x1,
    kCarryWorldDriven = 0x2,      // an effect link drives its instance's world matrix
    kCarryReleaseWhenDone = 0x4,  // an effect link goes when its instance has finished
};

inline constexpr float kCarryNoAnchorValue = -1.0f;

// The common head of every link.
struct CCarryLink {
    Mat44 Local = kMat44Identity;      // the carried thing's placement relative to the anchor
    Mat44 Reference = kMat44Identity;  // the anchor's world matrix when the link was made
    uint64_t SubObjectId = 0;          // hierarchy sub-object, 0 when none
    uint32_t BoneId = 0;               // skeleton bone, 0 when none
    float AnchorValue = kCarryNoAnchorValue;
    uint32_t CarryFlags = kCarryDefault;
    uint32_t State = 0;
    CWeakRef Carrier;

    CEntity* CarrierEntity() const { return static_cast<CEntity*>(Carrier.value); }
    bool IsHidden() const { return (State & kCarryHidden) != 0; }

    // Fills the head. The anchor ids count only on an actor carrier (a bone only with a skeleton, a
    // sub-object only without a bone, a value only without both). Local is the explicit local matrix when
    // given; else identity without kCarryRelative; else the child's world matrix in the Reference frame
    // (just the Reference's inverse without a child matrix).
    static void Attach(CEntity* carrier, CCarryLink& link, uint32_t flags, const Mat44* childWorld,
                       const Mat44* local, uint32_t boneId, uint64_t subObjectId, float anchorValue);
    // The world matrix of the carried thing now; the actor matrix is handed to the carrier's animated
    // transform. A link whose carrier has gone answers its Local.
    static void Evaluate(const CCarryLink& link, Mat44& outWorld, const Mat44* actorMatrix);
};

// A carried entity, optionally one part (a body of its physics object) of it.
struct CEntityCarryLink : CCarryLink {
    CEntityCarryLink* prev = nullptr;
    CEntityCarryLink* next = nullptr;
    CWeakRef carried;
    uint64_t subPartId = 0;  // a body of the carried entity's physics object; 0: the whole entity

    CEntity* CarriedEntity() const { return static_cast<CEntity*>(carried.value); }

    static void Start(CEntityCarryLink& link, CEntity* carrier, CEntity* carried, uint32_t flags,
                      const Mat44* childWorld, const Mat44* local, uint32_t boneId, uint64_t subObjectId,
                      float anchorValue, uint64_t subPartId, bool placeNow);
    static void Stop(CEntityCarryLink& link);
    static void Hide(CEntityCarryLink& link);
    static void Show(CEntityCarryLink& link);
    static void Update(CEntityCarryLink& link);
};

// A carried zone or path: the world matrix it is given lives in the record.
struct CPlacementCarryLink : CCarryLink {
    Mat44 World = kMat44Identity;
    CPlacementCarryLink* prev = nullptr;
    CPlacementCarryLink* next = nullptr;
    CCarriedPlacement* Object = nullptr;

    static void Start(CPlacementCarryLink& link, CEntity* carrier, CCarriedPlacement* object, uint32_t flags,
                      const Mat44* childWorld, const Mat44* local, uint32_t boneId, uint64_t subObjectId,
                      float anchorValue);
    // Evaluates the link into World and hands it to the object, unless hidden.
    static void Update(CPlacementCarryLink& link);
    static void Stop(CPlacementCarryLink& link);
};
struct CZoneCarryLink : CPlacementCarryLink {};
struct CPathCarryLink : CPlacementCarryLink {};

// A running effect instance carried by an entity.
struct CLinkedFxInstance : CCarryLink {
    CLinkedFxInstance* prev = nullptr;
    CLinkedFxInstance* next = nullptr;
    oxFxHandle Handle;
    float Scale = 1.0f;

    struct StartArgs {
        const CFxResource* effect = nullptr;
        bool placeNow = true;
        bool worldDriven = true;
        bool releaseWhenDone = true;
        const Mat44* childWorld = nullptr;
        const Mat44* local = nullptr;
        uint32_t flags = kCarryDefault;
        uint32_t boneId = 0;
        uint64_t subObjectId = 0;
        float anchorValue = kCarryNoAnchorValue;
        float scale = 1.0f;
        float paramA = 0.0f;  // the instance's two parameter floats
        float paramB = 0.0f;
    };
    // Creates the instance, places and plays it; false when no instance was made (the link goes).
    static bool Start(CLinkedFxInstance& link, CEntity* carrier, const StartArgs& args);
    // False: the link is to be released (its instance has finished and it was made to go then).
    static bool Update(CLinkedFxInstance& link);
    static void Hide(CLinkedFxInstance& link);
    static void Show(CLinkedFxInstance& link);
    static void Stop(CLinkedFxInstance& link);
};

// Offers the message to the nodes of a valid instance.
void SendFxMessage(const oxFxHandle& handle, oxFxMessageBase& message);

// Skeleton and hierarchy helpers of actors.
// The bone's world matrix: the bone (index from the id, an unknown id is bone 0) times the matrix of the
// actor's character controller, or of the actor itself when it has none.
void GetActorBoneWorldMatrix(const CActorEntity& actor, uint32_t boneId, Mat44& out);
// Shows or hides the sub-object's render instance.
void SetSubObjectVisible(const CActorEntity& actor, bool show, uint64_t id);
// The sub-object's current world matrix; the actor's world matrix when it is not found.
void GetSubObjectMatrix(const CActorEntity& actor, Mat44& out, uint64_t id);
// The sub-object's matrix relative to the hierarchy root; identity when it is not found.
void GetSubObjectRootRelativeMatrix(const CActorEntity& actor, Mat44& out, uint64_t id);
// The sub-object's index in the actor's hierarchy table, -1 when absent.
int32_t FindSubObjectIndex(const CActorEntity& actor, uint64_t id);

// The carry messages in flight (raised around the begin and end messages).
uint32_t CarryMessageDepth();
