// An entity's physical make-up as its data gives it: the records that the "then" node of its
// "CollisionNew" block fills (a body, a breakable body or a character), read with their keys and
// defaults, and the selection of a character's primitive. The primitives these records name are ids in
// the data; the game resolves them through its banks (game/physics/data/phys_desc.h) with the finder it
// installs here at start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/kit/phys_primitive.h"
#include "engine/platform/xmb/xmb_node.h"

class CResourceBank;
namespace kit {
class Body;
}

// The collision kinds of "CollisionNew" / "if" that make a descriptor.
enum EPhysDescKind : uint32_t {
    kPhysDescBody = 0,
    kPhysDescBreakableBody = 1,
    kPhysDescCharacter = 2,
    kPhysDescNone = 9,  // the kind when "if" is absent
};

// A primitive named by the data: the 64-bit id as read and, once resolved, the record it names (null when
// no bank of the chain holds it). The id is kept beside the record rather than overwritten by it.
struct CPhysPrimitiveRef {
    uint64_t id = 0;
    oxPhysPrimitive* record = nullptr;

    void Clear() {
        id = 0;
        record = nullptr;
    }
};

// Equality of both halves of two 64-bit names, and whether either half is set.
inline bool IsSameName64(uint64_t a, uint64_t b) {
    return uint32_t(a) == uint32_t(b) && uint32_t(a >> 32) == uint32_t(b >> 32);
}
inline bool IsNameSet(uint64_t name) {
    return uint32_t(name) != 0 || uint32_t(name >> 32) != 0;
}

// How an id becomes a record: the game installs its bank-chain look-up at start-up (null: nothing
// resolves). An id of 0 resolves to null without asking.
using PhysPrimitiveFinder = oxPhysPrimitive* (*)(CResourceBank* bank, uint64_t id);
void SetPhysPrimitiveFinder(PhysPrimitiveFinder finder);
// Resolves one reference in place: its record becomes what the finder answers for its id.
void ResolvePrimitiveId(CPhysPrimitiveRef& ref, CResourceBank* bank);

// The reading context: the bank whose data is read (for the readers that allocate or resolve).
struct CPhysDescContext {
    CResourceBank* bank = nullptr;
};

// A body over the bank's physics data ("CollisionNew" kind 0).
class CPhysBodyDesc {
  public:
    CPhysBodyDesc() = default;
    virtual ~CPhysBodyDesc() = default;
    CPhysBodyDesc(const CPhysBodyDesc&) = default;
    CPhysBodyDesc& operator=(const CPhysBodyDesc&) = default;

    // Reads every key with its default; an Empty node (no "then") leaves every default.
    virtual void Load(const CPhysDescContext& context, const oxXMBNode& node);
    virtual void Reserved() {}
    virtual void ResolvePrimitive(CResourceBank* bank) { ResolvePrimitiveId(primitive, bank); }
    virtual void ClearPrimitive() { primitive.Clear(); }

    CPhysPrimitiveRef primitive;              // "primitive"
    uint64_t controlled = 0;                  // "controlled": the body that becomes the root piece
    uint64_t controlledBone = 0;              // "controlledBone": the root piece when "controlled" names none
    int32_t config = 0;                       // "config": its first element
    float debrisOptimThreshold = 0.0f;        // "debrisOptimThreshold" (0: off)
    float carryDamping = 0.0f;                // "carryDamping", a fraction
    float linearDamping = 0.0f;               // "linearDamping"
    float angularDamping = 0.05f;             // "angularDamping"
    float highCollisionMinLinearSpeed = -1;   // "highCollisionMinLinearSpeed"
    float highCollisionMinAngularSpeed = -1;  // "highCollisionMinAngularSpeed"
    float flotationCoefficient = 1.0f;        // "flotationCoefficient"
};

// A body that breaks ("CollisionNew" kind 1).
class CPhysBreakableBodyDesc : public CPhysBodyDesc {
  public:
    // The base keys first, then "convexity" and, only when "progressiveBreakage" / "if" is not 0, the
    // deformation and resistance under its "then".
    void Load(const CPhysDescContext& context, const oxXMBNode& node) override;

    int32_t convexity = 2;            // "convexity"
    int32_t progressiveBreakage = 0;  // "progressiveBreakage" / "if" (0: off)
    float maxDeformation = 0.0f;      // "progressiveBreakage" / "then" / "maxDeformation" (read default 0.05)
    float resistance = 0.0f;          // "progressiveBreakage" / "then" / "resistance" (read default 0.5)
};

// One element of a character's "Primitives" array.
struct CPhysCharacterPrimitive {
    CPhysPrimitiveRef primitive;        // "Primitive"
    const uint8_t* stringId = nullptr;  // the value data of "StringId", null when absent
};

// A walking character ("CollisionNew" kind 2).
struct CPhysCharacterDesc {
    std::vector<CPhysCharacterPrimitive> primitives;  // "Primitives"
    CPhysPrimitiveRef defaultPrimitive;               // "DefaultPrimitive"
    float mass = 80.0f;                               // "mass"
    float maxClimbSlope = 50.0f;                      // "maxClimbSlope", degrees
    float ratioVelocityOnGroundUp = 0.7f;             // "RatioVelocityOnGroundUp"
    float ratioVelocityOnGroundDown = 1.3f;           // "RatioVelocityOnGroundDown"
    float gravityTotalDistanceOfTheMoving = 5.0f;     // "GravityTotalDistanceOfTheMoving"
    float gravityTotalDurationOfTheMoving = 0.0f;     // "GravityTotalDurationOfTheMoving"
    float gravityVelocityAtStart = 0.0f;              // "GravityVelocityAtStart"
    float gravityVelocityAtEnd = 15.0f;               // "GravityVelocityAtEnd"
    uint8_t pureDynPushedWithKeepDistance = 0;        // "PureDynPushedWithKeepDistance"
    uint8_t extraFlag = 0;                            // no key sets it
};

// Reads a character record (the defaults above stand for absent keys).
void ReadCharacterDesc(CPhysCharacterDesc& desc, const CPhysDescContext& context, const oxXMBNode& node);
// Resolves the default primitive and every entry of the list.
void ResolvePrimitiveList(CPhysCharacterDesc& desc, CResourceBank* bank);
// The character's primitive: the only entry of a one-entry list (whatever "DefaultPrimitive" says), else
// the first entry whose resolved record is the resolved default; null and index -1 when none matches.
oxPhysPrimitive* SelectCharacterPrimitive(const CPhysCharacterDesc& desc, int32_t* index);
// Sets the default primitive and every entry's primitive to 0.
void ClearCharacterPrimitives(CPhysCharacterDesc& desc);

// The mass of a body's motion (1 / inverse mass, 0 when that is 0); a fixed or keyframed body answers for
// the dynamic motion it keeps.
float RigidBodyMass(const kit::Body& body);
