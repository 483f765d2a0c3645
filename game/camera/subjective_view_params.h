// The parameters of a first-person (subjective) view: which bones carry and aim the view, how far and how
// fast the player may turn it, the field of view and video setup, and the view's inertia by what the hero
// holds. Embedded in the objects that offer such a view; read from their node, resolved once their bank is
// loaded, handed to the subjective camera.
#pragma once

#include <cstdint>

#include "game/camera/position_inertia.h"

class CResourceBank;
class CResource;
class oxXMBNode;

enum ESubjectiveHandling : int32_t {
    kSubjectiveHandlingNone = -1,
    kSubjectiveHandlingAngles = 0,  // left, right, up and down limits with two turning speeds
    kSubjectiveHandlingCone = 1,    // a cone around the front with one turning speed
};

struct CSubjectiveViewContext {
    int32_t baseBone = 0;
    int32_t terminalBone = 0;
    int32_t targetingBone = 0;
    int32_t cameraBone = 0;
    int32_t animatedCameraBone = 0;
    float centreOffset[4] = {0, 0, 0, 0};
    int32_t handling = kSubjectiveHandlingNone;
    float limits[4] = {0, 0, 0, 0};  // radians (limit 2 of the cone is an angular speed)
    float verticalSpeed = -1.0f;     // degrees per second as read, radians per second once resolved
    float horizontalSpeed = -1.0f;

    void Read(const oxXMBNode& node);
};

enum ESubjectiveViewFlags : uint32_t {
    kSubjectiveViewResolved = 0x1,
    kSubjectiveViewOrientOnBone = 0x2,
};

class CSubjectiveViewParams {
  public:
    CSubjectiveViewParams();
    CSubjectiveViewParams(const CSubjectiveViewParams&) = default;
    // Copies both contexts and every plain field; each inertia keeps its own kind and record and takes
    // the other's values when both have a record of the same kind (a shared record would be released
    // twice). The serial stays the record's own.
    CSubjectiveViewParams& operator=(const CSubjectiveViewParams& other);

    void ReadProperties(CResourceBank* bank, const oxXMBNode& node);
    void Resolve(CResourceBank* bank);
    // Lets go of the inertia records and the video setup.
    void Release();

    CSubjectiveViewContext handsFree;
    CSubjectiveViewContext handsFull;
    uint64_t videoSetupId = 0;
    CResource* videoSetup = nullptr;
    uint32_t flags = 0;
    float fovOverride = -1.0f;  // radians; -1: none
    CPositionInertiaGeneric inertiaNoObject;
    CPositionInertiaGeneric inertiaOneHand;
    CPositionInertiaGeneric inertiaTwoHands;
    int32_t serial = 0;
};
