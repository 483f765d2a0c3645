// The level designer's general camera (class "_CIK"): each frame it builds its view from two points chosen
// independently, the point it looks at ("ChooseTarget") and the point it stands at ("ChoosePosition").
// Each point comes from a fixed frame, an entity, a path motion, the projection of an entity onto a path,
// or a distance from the other point. Its views are always subject to the camera's restriction angles.
// The chooser records live in the bank's arena, as the camera's other records do.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera.h"
#include "game/world/scene/path_motion.h"

class CAnimPath;
class CEntity;

// TargetFlags.
enum ETargetChooserFlags : uint32_t {
    kTargetWorldOffsets = 0x1,  // the offsets are in world axes, not the entity's
    kTargetNoHotPoint = 0x2,    // the entity's aim offset is not added
    kTargetUpFromFrame = 0x4,   // the view's up comes from this chooser's frame
};
// PathFlags.
enum EPathChooserFlags : uint32_t {
    kPathUpFromFrame = 0x1,
    kPathEndsCamera = 0x2,  // the camera deactivates itself at the end of the path
};
// PathProjFlags.
enum EProjectionFlags : uint32_t {
    kProjUpFromFrame = 0x1,
    kProjStartAtZero = 0x2,
    kProjStartAtEnd = 0x4,
    kProjProportional = 0x8,  // the distance carries over in proportion to the path lengths, not key by key
    kProjPushBelow = 0x10,
    kProjPushAbove = 0x20,
    kProjAlwaysFollow = 0x40,
    kProjFollowAtAngleDown = 0x80,
    kProjFollowAtAngleUp = 0x100,
};

struct CFixedFrameChooser {
    Mat44 frame = kMat44Identity;
};

struct CEntityChooser {
    Vec4 lastPoint = {0, 0, 0, 1};
    uint32_t flags = 0;     // "TargetFlags"
    uint64_t entityId = 0;  // "Target"
    CEntity* entity = nullptr;
    float offsetLeft = 0.0f;  // "AdditionnalOffsetLeft"
    float offsetUp = 0.0f;    // "AdditionnalOffsetUp"
    float offsetFront = 0.0f;
    float lookingDistance = 0.0f;  // "AdditionnalDistanceLookingTarget"
};

struct CPathChooser {
    uint32_t flags = 0;  // "PathFlags"
    CPathMotion motion;  // "PathDescription"
};

struct CProjectionChooser {
    float current = 0.0f;  // the camera's distance along the used path
    float lastGoal = 0.0f;
    uint32_t flags = 0;         // "PathProjFlags"
    uint64_t projectionId = 0;  // "PathForProjection"
    uint64_t entityId = 0;      // "ProjectedEntity"
    uint64_t usedId = 0;        // "PathUsed"; 0: the projection path
    const CAnimPath* projection = nullptr;
    CEntity* entity = nullptr;
    const CAnimPath* used = nullptr;
    float offset = 0.0f;  // "OffsetDistanceOnPathUsed"
};

struct CDistanceChooser {
    Vec4 direction = {0, 0, 1, 0};
    float distance = 0.0f;  // "DistanceToPosition" (target) or "DistanceToTarget" (position)
};

// A chooser: its kind ("if") and its record (null for an unknown kind or when the arena had no room).
struct CPointChooser {
    enum EKind : int32_t { kNone = -1, kFixed = 0, kEntity = 1, kPath = 2, kProjection = 3, kDistance = 4 };
    int32_t kind = kNone;
    void* record = nullptr;

    template <class T>
    T* As(EKind k) const {
        return kind == k ? static_cast<T*>(record) : nullptr;
    }
};

class CTargetPathCamera final : public CCamera {
  public:
    static CCameraClassDesc s_ClassDesc;  // "_CIK"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void OnBecomeCurrent(CCamera* previous, bool queued, float blend) override;
    void Evaluate() override;
    // flag1: the view is computed for a transition (the projections restart).
    bool ComputeTargetFrame(Vec4& target, Vec4& eye, Vec4& up, bool flag1, bool flag2) override;
    CEntity* GetTargetEntity() const override;

    // The chooser's point of an entity (with the other point for the looking distance); false without
    // its entity. The frame is the entity's world matrix at the point.
    static bool EntityPoint(CEntityChooser& chooser, const Vec4* other, Mat44& frame);
    // The projection of the chooser's entity on its paths, moving the camera's distance along the used
    // path; false without entity or paths. `start` restarts it (a view for a transition); `other` is the
    // camera the transition starts from; `restricted` is the restriction interplay (position only).
    bool Project(CProjectionChooser& chooser, bool start, const CCamera* other, bool restricted,
                 Mat44& frame);

    uint32_t disabled = 0;  // bit 0: suspended by hand-held object code, no target frame
    CPointChooser targetChooser;
    CPointChooser positionChooser;

  private:
    bool ChooserFinished(const CPointChooser& chooser);
    void ResolveChooser(CPointChooser& chooser);

    CCamera* transitionFrom_ = nullptr;
    bool startPending_ = false;
};

// Element 0 of a flag array (flag words are authored as one-element arrays), or the plain value; 0 when
// absent.
uint32_t ReadFlagWord(const oxXMBNode& node, const char* key);
// Reads an entity chooser's keys ("TargetFlags", "Target", the "Additionnal" offsets and looking distance).
void ReadEntityChooser(const oxXMBNode& node, CEntityChooser& record);
// A zeroed entity chooser record from the bank's arena; null when it has no room.
CEntityChooser* NewEntityChooser(CResourceBank* bank);

// Reads a chooser variant ("if" kind, "then" keys); `forTarget` picks the distance key.
CPointChooser ReadPointChooser(CResourceBank* bank, const oxXMBNode& node, bool forTarget);

// The path length or duration the motion runs to: doubled for a back-and-forth path.
float PathMotionEnd(const CPathMotion& motion);
