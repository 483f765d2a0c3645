// The camera manager (g_CameraManager, id 28): the one manager of every camera entity. It keeps the main
// stack of activated cameras (its head is the current camera), the queue of recent current cameras that
// the view blends from, and the stack of layer cameras added on top; each frame (pass 3) it sorts the
// stack, starts the transition to a new current camera, blends the queued views into the frame's view and
// field of view, hands them to the 3-D scene's camera and builds the view frustum from them. Main thread
// only; the nodes come from three pools of 16 made at start-up, so a frame allocates nothing.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/motions/fades.h"
#include "game/objects/registry/manager.h"

class CCamera;
struct CCameraNoiseInfluence;
class CEntity;
class CInputConfig;

// Whoever wants to hear of camera events (0, 1, 3, 4, 6, 7).
class ICameraListener {
  public:
    virtual ~ICameraListener() = default;
    virtual void OnCameraEvent(int32_t event, CCamera* previous, CCamera* current) = 0;
};

// Where the frame's view goes: the 3-D scene's camera (the game core installs it; none in tests).
class ICameraViewSink {
  public:
    virtual ~ICameraViewSink() = default;
    virtual void SetView(const Mat44& view, float fov) = 0;
    // A change of current camera, with the number of the frame it shows in and the blend duration.
    virtual void OnCurrentCameraChanged(const CCamera& camera, float duration) {
        (void)camera, (void)duration;
    }
    // A layer camera added on top of the view, fading in over the duration.
    virtual void OnLayerCameraAdded(const CCamera& camera, float duration) { (void)camera, (void)duration; }
};

class CCameraManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 28;
    static constexpr uint32_t kPoolSize = 16;
    static constexpr uint32_t kEvents = 8;
    static constexpr uint32_t kListenersPerEvent = 4;
    static constexpr float kForcedPriority = 103.0f;
    static constexpr size_t kFrustumScratchBytes = 3072;

    struct StackNode {
        CCamera* camera = nullptr;
        float priority = 0.0f;
        int32_t sequence = 0;
        uint32_t flags = 0;  // 0 context valid, 1 event 0, 2 event 3, 3 event 6 raised
        float expiry = 0.0f;
        StackNode* prev = nullptr;  // toward the head
        StackNode* next = nullptr;
    };
    struct QueueEntry {
        CCamera* camera = nullptr;
        float remaining = -1.0f;
        float total = -1.0f;
        QueueEntry* newer = nullptr;
        QueueEntry* older = nullptr;
    };
    struct LayerNode {
        CCamera* camera = nullptr;
        uint32_t flags = 0;  // 0 context valid, 1 leaving
        CFadeState fade;
        LayerNode* newer = nullptr;
        LayerNode* older = nullptr;
    };

    CCameraManager();
    ~CCameraManager() override;

    // ---- Manager operations
    void OnEngineCreate() override;   // listeners cleared, frustum scratch set up
    void OnEngineDestroy() override;  // frustum released
    void OnEngineStart() override;    // view state reset, references cleared
    void OnEngineQuit() override;     // world reset: every client leaves, then as at engine start
    void UpdatePass3() override;      // the frame update

    // ---- Pools
    void CreatePools();
    void DestroyPools();

    // ---- Operations
    // False for a refused request (scenaric cameras disabled, blocked, no activation left, hero dead,
    // already active without force, a game camera over a CamFlags 0x080 camera, no free node: logged once).
    bool ActivateCamera(CCamera* camera, bool force, float blend);
    bool DeactivateCamera(CCamera* camera, float blend);
    void ForceCamera(CCamera* camera, float blend);
    void SetCameraPriority(CCamera* camera, float priority);
    bool IsCameraQueued(const CCamera* camera) const;
    bool IsCameraActive(const CCamera* camera) const;
    bool IsCameraCurrent(const CCamera* camera) const;
    CCamera* ForcedCamera() const { return forced_; }
    // The hero's input configuration becomes the driving one (whose look actions the game camera reads):
    // both the current and the saved value take it while no cinematic overrides the current one (the two
    // equal), else only the saved one, which the cinematic restores when it ends.
    void SetDrivingInput(CInputConfig* config);
    // In every one of the 8 events or in none: false when an event has no free slot.
    bool AddCameraListener(ICameraListener* listener);
    void RemoveCameraListener(ICameraListener* listener);
    void RemoveCamera(CCamera* camera);
    void RestartCamerasTargeting(CEntity* entity);

    bool IsPointInCameraView(const Mat44* camera, const Vec4& point, float fov);
    bool IsSphereInCameraView(const Vec4& centre, float radius, const Mat44* camera, float fov);
    bool IsEntityInCameraView(const CEntity& entity, const Mat44* camera, float fov);
    // Whether a world-space box touches the current view's frustum (the one the last frame built).
    bool IsBoxInCurrentCameraView(const Aabb& box) const { return AabbIntersectsConvex(frustum_, box); }
    Vec4 Vec4ScaleByFrameStep(const Vec4& v) const;

    CCamera* CurrentCamera() const { return head_ ? head_->camera : nullptr; }
    const StackNode* StackHead() const { return head_; }
    const QueueEntry* QueueHead() const { return queueHead_; }
    uint32_t QueueLength() const;
    uint32_t StackLength() const;
    const ConvexVolume& Frustum() const { return frustum_; }
    void SetViewSink(ICameraViewSink* sink) { sink_ = sink; }
    // The frame time when none runs the engine (tests); negative: the engine's.
    void SetFrameTimeOverride(float seconds) { frameTimeOverride_ = seconds; }

    // The frame's view (rows side, up, front, position) and field of view.
    Mat44 view = kMat44Identity;
    float fov = 1.04f;
    Vec4 velocity = {0, 0, 0, -1};
    Vec4 sideAxisOverride = {0, 0, 0, -1};
    uint8_t cut = 0;
    CInputConfig* drivingInput = nullptr;
    CInputConfig* savedDrivingInput = nullptr;
    CEntity* linkedObject = nullptr;
    float linkOffsets[3] = {0, 0, 0};
    float pendingBlend = -1.0f;
    int32_t sequenceCounter = -1;

  private:
    float FrameTime() const;
    void ResetViewState();
    StackNode* FindNode(const CCamera* camera) const;
    LayerNode* FindLayer(const CCamera* camera) const;
    bool HasQueueEntry(const CCamera* camera, const QueueEntry* except = nullptr) const;
    bool ContextValidNow(CCamera& camera, bool currentlyValid) const;
    bool PassesGameCameraTest(const CCamera* camera) const;
    void RemoveNode(StackNode* node);
    void Sort();
    void RaiseEvent(int32_t event, CCamera* previous, CCamera* current);
    void ChangeCurrentCamera();
    void Expire();
    void DropQueueEntry(QueueEntry* entry);
    void DropOlderThan(QueueEntry* entry);
    void EmptyQueue();
    void RemoveLayer(LayerNode* node);
    void UpdateLayers(float dt);
    void BlendView(Mat44& out, float& outFov, CCameraNoiseInfluence& influence);
    void AddLayerNoise(Mat44& view, float& viewFov, const CCameraNoiseInfluence& influence);
    void PublishView();
    void BuildFrustum(ConvexVolume& volume, BumpBuffer& buffer, const Mat44* camera, float fov);

    CFixedPool stackPool_, queuePool_, layerPool_;
    StackNode* head_ = nullptr;
    QueueEntry* queueHead_ = nullptr;
    LayerNode* layerHead_ = nullptr;
    CCamera* forced_ = nullptr;
    CCamera* lastFrameCurrent_ = nullptr;
    CCamera* lastSortCurrent_ = nullptr;
    ICameraListener* listeners_[kEvents][kListenersPerEvent] = {};
    alignas(16) uint8_t scratch_[kFrustumScratchBytes] = {};
    BumpBuffer scratchBuffer_;
    ConvexVolume frustum_;
    ICameraViewSink* sink_ = nullptr;
    float frameTimeOverride_ = -1.0f;
    bool fullReported_ = false;
    Vec4 lastPosition_ = {0, 0, 0, 1};
};

extern CCameraManager g_CameraManager;
// The view the camera manager published last (rows side, up, front, position): what the depth of field
// measures its target's distance along.
extern Mat44 g_CurrentCameraMatrix;
