// Render scenes: what one view renders (instances, lights, display lists and effects drawn through one
// pipeline and one camera into one viewport), the scene messages ("SMSG") and resource messages ("DIMS")
// that change them on the render thread, and the scene manager ("SCNM") that owns up to ten scenes.
//
// The game never touches a scene: it posts messages, which the render thread applies in queue order. New
// instances wait in a pending set and are streamed in within a time budget per frame, lowest address
// first.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "engine/platform/sync/lfpool.h"
#include "engine/platform/sync/mutex.h"
#include "engine/render/core/library/message.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/timer.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/frustum.h"

class oxGfxInstance;
class oxGfxScene;
class oxGfxSceneManager;
class oxGfxDebugDrawManager;
struct oxGfxDisplayListRequest;
struct oxGfxLightObject;

inline constexpr uint32_t kGfxSceneTag = MemoryOrderFourCC("SCEN");
inline constexpr uint32_t kGfxEffectSubtype = MemoryOrderFourCC("FX  ");

// Scene commands.
enum : uint32_t {
    kGfxSceneAdd = 0,
    kGfxSceneRemove = 1,
    kGfxSceneHide = 2,
    kGfxSceneShow = 3,
    kGfxSceneRenderTarget = 4,
    kGfxSceneViewport = 5,
    kGfxSceneNoCommand = 6,
};

// What a scene asks of its pipeline; the pipeline library implements it over its meta pipeline.
class oxGfxScenePipeline {
  public:
    virtual ~oxGfxScenePipeline() = default;
    virtual bool Initialised() const = 0;
    virtual uint32_t Init() = 0;
    // 0 when every primitive of the instance found a pipeline.
    virtual uint32_t AddInstanceCustom(oxGfxInstance* instance) = 0;
    virtual uint32_t RemoveInstanceCustom(oxGfxInstance* instance) = 0;
    virtual uint32_t AddDisplayList(oxGfxResource* displayList) = 0;
    // Draws the scene's frame with its camera, viewport and frustum.
    virtual uint32_t Render(oxGfxScene& scene, uint32_t options) = 0;
    virtual uint32_t End() { return 0; }
    // The two display-instance operations that "DIMS" commands 0 and 1 reach.
    virtual uint32_t DisplayInstance(oxGfxResource*) { return 0; }
    virtual uint32_t DisplayInstances(oxGfxResource*, oxGfxResource*, oxGfxResource*) { return 0; }
    virtual void AddLightObject(oxGfxLightObject*) {}
    // A light entering or leaving the scene, for the pipelines that light the frame themselves.
    virtual void AddLight(oxGfxResource*) {}
    virtual void RemoveLight(oxGfxResource*) {}
    virtual void RemoveLightObject(oxGfxLightObject*) {}
    // Drops the scene's use; the pipeline goes when nobody uses it.
    virtual void Release() = 0;
};

// Each fills the message before it hands it to the render thread. 0; 6 for a null resource or scene; 2
// when no message can be had (the ring is full: the post fails at once rather than waiting).
uint32_t PostSceneAddMessage(oxGfxScene* scene, oxGfxResource* resource);
uint32_t PostSceneRemoveMessage(oxGfxScene* scene, oxGfxResource* resource);
uint32_t PostSceneCommand(oxGfxScene* scene, uint32_t command, oxGfxResource* resource,
                          const uint32_t* parameters = nullptr, uint32_t parameterCount = 0);

// Seconds since the frame's streaming started.
class oxGfxStreamClock {
  public:
    virtual ~oxGfxStreamClock() = default;
    virtual double Elapsed() const = 0;
};

class oxGfxScene : public oxGfxMessageListener {
  public:
    static constexpr uint32_t kMaxEffectsPerGroup = 10;
    struct EffectGroup {
        uint32_t key = 0;
        oxGfxResource* effects[kMaxEffectsPerGroup] = {};
        uint32_t count = 0;
    };
    // A link of the scene's list of effect groups.
    struct EffectGroupNode {
        EffectGroup* group = nullptr;
        EffectGroupNode* next = nullptr;
    };
    struct ObjectList {
        oxGfxAlignedVector<void*> objects;
    };
    // The group key of an effect resource; effects belong to the effect library, which installs it.
    using EffectKeyFn = uint32_t (*)(oxGfxResource* effect);
    static inline EffectKeyFn effectKey = nullptr;

    oxGfxScene();
    ~oxGfxScene() override;

    // 0; 1 when command 4 cannot make the render target; 4 for null.
    uint32_t HandleMessage(oxGfxMessage* message) override;

    uint32_t AddInstance(oxGfxInstance* instance);
    uint32_t RemoveInstance(oxGfxInstance* instance);
    uint32_t AddLight(oxGfxResource* light);
    uint32_t RemoveLight(oxGfxResource* light);
    uint32_t AddDisplayList(oxGfxResource* displayList);
    uint32_t RemoveDisplayList(oxGfxResource* displayList);
    // Holds the effect for the frame in the group of its key. A group holds ten effects: a further one is
    // refused (kGfxOutOfMemory), counted and reported once per scene.
    uint32_t AddEffect(oxGfxResource* effect);
    // The effects refused so far because their group was full.
    uint32_t RefusedEffects() const { return refusedEffects_; }
    void ClearEffects();
    void Clear();
    // Adds pending instances, lowest address first, while the clock stays below the budget. 0.
    uint32_t StreamInstances(const oxGfxStreamClock& clock);
    // Render thread: the scene through its pipeline. 0; 1 without pipeline or camera.
    uint32_t Render(uint32_t flag);
    // Hand-shake: the values set during the game's frame become the render side's.
    void SwapFrame();
    // Render thread: the camera the scene draws through: the camera table's substitute for its camera when
    // there is one, else its camera.
    oxGfxCamera* ViewCamera() const;

    // Takes over the pipeline (the scene holds one use of it).
    void SetPipeline(oxGfxScenePipeline* newPipeline);
    oxGfxScenePipeline* Pipeline() const { return pipeline_; }

    // Frames the scene has drawn (its pipeline ran through its camera); any thread may read it.
    uint32_t FramesDrawn() const { return framesDrawn_.load(std::memory_order_acquire); }

    bool HoldsInstance(oxGfxInstance* instance) const { return instances_.count(instance) != 0; }
    bool IsPending(oxGfxInstance* instance) const { return pending_.count(instance) != 0; }
    uint32_t InstanceCount() const { return static_cast<uint32_t>(instances_.size()); }
    uint32_t PendingCount() const { return static_cast<uint32_t>(pending_.size()); }
    uint32_t LightCount() const { return static_cast<uint32_t>(lights_.size()); }
    const std::set<oxGfxResource*>& DisplayLists() const { return displayLists_; }
    // The effect groups in the order their keys first came; null at the end.
    const EffectGroupNode* EffectGroups() const { return effectGroups_; }
    uint32_t EffectGroupCount() const;
    const EffectGroup* FindEffectGroup(uint32_t key) const;
    ObjectList& BackObjects() { return objectLists_[1]; }
    ObjectList& FrontObjects() { return objectLists_[0]; }

    oxGfxId id;
    double streamingBudget[2] = {};  // seconds: in game, out of game
    oxGfxCamera* camera = nullptr;
    oxGfxCamera ownCamera;
    oxGfxResource* renderTarget = nullptr;
    // Surfaces the scene's pipeline draws with (slot 0: its depth surface); each held with one reference.
    oxGfxResource* surfaces[4] = {};
    compat::gfx::Viewport viewport{0, 0, 640, 480, 0.0f, 1.0f};  // x, y, width, height, depths
    // What the scene's frame clears before it draws (engine clear flags: 1 colour, 2 depth and stencil) and
    // the colour it clears to (ARGB). A scene drawn over another's frame clears nothing.
    uint32_t clearFlags = 3;
    uint32_t clearColour = 0xFF808000u;
    oxGfxFrustum frustum;
    // Two flags the game sets in its frame and the render side takes at the hand-shake: whether the scene
    // is drawn at all, and job mode. Job mode asks for the display lists to be handed to the pipeline by a
    // framework job; they are handed over on the render thread all the same, because the pipelines build
    // shaders on first use and the device takes those from the render thread only.
    uint8_t active = 1;
    // Drawn over the finished frame, after the post-effect chain, instead of with the other scenes.
    uint8_t overFrame = 0;
    uint8_t pendingActive = 1;
    uint8_t jobMode = 0;
    uint8_t pendingJobMode = 0;
    // Set on the game's 3-D scene only: its debug lines are drawn at the end of its render.
    oxGfxDebugDrawManager* debugDraw = nullptr;
    oxGfxScene* next = nullptr;
    // The scene's entry of the render framework's view table (-1: none) and, for the scenes drawn to the
    // screen, the link object attached to that view, which points back to the scene.
    int32_t viewSlot = -1;
    struct ViewLink {
        oxGfxScene* scene = nullptr;
    };
    ViewLink* viewLink = nullptr;

  private:
    void Pend(oxGfxInstance* instance);
    void Unpend(oxGfxInstance* instance);
    void ApplyToInstance(uint32_t command, oxGfxInstance* instance);

    std::set<oxGfxInstance*> instances_;
    std::set<oxGfxResource*> lights_;
    std::set<oxGfxLightObject*> lightObjects_;
    std::set<oxGfxResource*> displayLists_;
    std::set<oxGfxInstance*> pending_;  // each holds a reference while it waits
    oxGfxScenePipeline* pipeline_ = nullptr;
    // Frees the groups and their links (after ClearEffects).
    void FreeEffectGroups();
    // Back to the pools they came from (the heap without a manager); either may be null.
    void GiveBackEffectGroup(EffectGroup* group, EffectGroupNode* node);

    EffectGroupNode* effectGroups_ = nullptr;
    uint32_t refusedEffects_ = 0;  // render thread
    std::atomic<uint32_t> framesDrawn_{0};
    oxGfxSceneManager* effectPools_ = nullptr;  // whose pools the groups came from; null: the heap
    ObjectList objectLists_[2];
};

class oxGfxSceneManager : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SCNM");
    static constexpr uint32_t kMaxScenes = 10;

    oxGfxSceneManager();
    ~oxGfxSceneManager() override;

    // The scene of the id: found, or new. Null once ten scenes exist (even for a known id) or when none
    // can be made.
    oxGfxScene* AddScene(const oxGfxId& id);
    oxGfxScene* FindScene(const oxGfxId& id);
    oxGfxScene* FindScene(const char* name);
    // The scene after the given one (the first for null); null after the last and for a scene not held.
    oxGfxScene* GetNextScene(oxGfxScene* scene);
    // Render thread: the frame's streaming, every scene measured from one start. 1 when a scene failed.
    uint32_t UpdateScenes();
    // The same with a clock of the caller's (tests).
    uint32_t UpdateScenes(const oxGfxStreamClock& clock);
    void SwapSceneBuffers();
    void ClearSceneLists();
    void BroadcastMessage(oxGfxMessage* message);
    uint32_t RemoveAllScenes();
    uint32_t SceneCount() const { return count_; }
    // Instances held and waiting, over every scene (render thread, or while it waits).
    uint32_t InstanceCount();
    uint32_t PendingCount();
    // The same as the last hand-shake saw them, for the game thread.
    uint32_t HeldAtHandshake() const { return heldAtHandshake_.load(std::memory_order_acquire); }
    uint32_t PendingAtHandshake() const { return pendingAtHandshake_.load(std::memory_order_acquire); }
    oxGfxMutex* Mutex() const { return mutex_; }
    // Render thread, once the device exists: the pools of effect groups (1000) and of their list links
    // (1001) that every scene draws from.
    static constexpr uint32_t kEffectGroupRecords = 1000;
    static constexpr uint32_t kEffectGroupNodes = 1001;
    void InitPools();
    oxGfxPCLFPool<oxGfxScene::EffectGroup>& EffectGroupPool() { return effectGroupPool_; }
    oxGfxPCLFPool<oxGfxScene::EffectGroupNode>& EffectNodePool() { return effectNodePool_; }
    const oxGfxTimer& FrameTimer() const { return timer_; }

    // ---- The frame's values that the game sets and the render thread reads through their copies.
    // The full-screen fade: an ARGB colour drawn over the scenes in the frames where it is switched on.
    struct FrameValues {
        uint32_t fadeColour = 0;
        uint8_t fadeOn = 0;
    };
    static constexpr uint32_t kMaxDisplayListRequests = 10;
    // Game thread: the fade colour for this frame, switched on until the next hand-over.
    void SetFade(uint32_t argb);
    // Game thread, while the render thread waits at the hand-shake: the frame's values become the render
    // side's and the game side's fade is switched off again (a fade lasts while the game keeps setting it).
    void HandOverFrame();
    // The same for the frame counter: the number of frames handed over so far.
    void HandOverCounter();
    const FrameValues& GameFrame() const { return gameFrame_; }
    // Render thread: what the last hand-over gave (the 2-D overlay draws the fade from it).
    const FrameValues& RenderFrame() const { return renderFrame_; }
    uint32_t GameCounter() const { return gameCounter_; }
    uint32_t RenderCounter() const { return renderCounter_.load(std::memory_order_acquire); }
    // Frames whose render side had the fade switched on.
    uint32_t FadedFrames() const { return fadedFrames_.load(std::memory_order_acquire); }
    // Game thread: a display list asked of the render thread for a scene; its reply adds it there. 0; 1
    // when all entries are taken or an argument is null.
    uint32_t ExpectDisplayList(oxGfxScene* scene, oxGfxDisplayListRequest* request);
    // Game thread, for a "DLRM" reply: posts the new display list to the scene that asked for it and frees
    // the entry. 0; 1 when the request is not expected or has no display list; 2 when the post fails (the
    // entry stays, so that a later reply may try again).
    uint32_t ForwardDisplayListReply(oxGfxDisplayListRequest* request);

  private:
    oxGfxScene* scenes_[kMaxScenes] = {};
    uint32_t count_ = 0;
    oxGfxMutex* mutex_ = nullptr;
    oxGfxPCLFPool<oxGfxScene::EffectGroup> effectGroupPool_;
    oxGfxPCLFPool<oxGfxScene::EffectGroupNode> effectNodePool_;
    oxGfxTimer timer_;
    FrameValues gameFrame_;
    FrameValues renderFrame_;
    uint32_t gameCounter_ = 0;
    std::atomic<uint32_t> renderCounter_{0};
    std::atomic<uint32_t> fadedFrames_{0};
    struct DisplayListExpectation {
        oxGfxScene* scene = nullptr;
        oxGfxDisplayListRequest* request = nullptr;
    };
    DisplayListExpectation expected_[kMaxDisplayListRequests];
    std::atomic<uint32_t> heldAtHandshake_{0};
    std::atomic<uint32_t> pendingAtHandshake_{0};
};

extern oxGfxSceneManager* g_GfxSceneManager;

// What the render loop and the frame hand-shake run of the scene library, installed by its registration.
void oxGfxRegisterSceneLibrary();
