// The post-effect instance table (`g_SceneFXManager`, manager 46): every post-effect pass of the game is
// an instance of one of fourteen kinds that, once built, holds a chain of render-library post-effect nodes
// ending in one root node. Owners address an instance by its slot index only, request ("enable") it in
// every frame in which it shows, and the frame's render submission (`SubmitFrame`) tears down what was
// requested last frame but not in this one and posts each requested root to its scene. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"

class oxGfxPostFxShader;
class oxGfxScene;
class oxLogChannel;

enum ESceneFxKind : int32_t {
    kSceneFxFog = 1,
    kSceneFxDof = 2,
    kSceneFxDofCheap = 3,
    kSceneFxLinearBlur = 4,  // no class: creation always fails
    kSceneFxRadialBlur = 5,
    kSceneFxGlobalBlur = 6,
    kSceneFxToneMapping = 7,
    kSceneFxStar = 8,
    kSceneFxBloom = 9,
    kSceneFxHdrBloom = 10,
    kSceneFxBloomColor = 11,
    kSceneFxCurves = 12,
    kSceneFxInverse = 13,
    kSceneFxUnused = 14,  // no class
    kSceneFxColorize = 15,
    kSceneFxDistortion = 16,
};

// The base of the instances. A kind's node references follow the base's fields; they are null while the
// instance is not built.
class CSceneFx {
  public:
    CSceneFx();
    virtual ~CSceneFx();
    CSceneFx(const CSceneFx&) = delete;
    CSceneFx& operator=(const CSceneFx&) = delete;

    // Keeps the surface format of the main colour target (kinds that want 0 call InitDefaultFormat).
    virtual void Init(uint32_t surfaceFormat) { SurfaceFormat = surfaceFormat; }
    // Tears an enabled instance down and clears Enabled.
    virtual void Release();
    virtual void Spare() {}
    virtual void OnTerm() {}
    virtual void OnSettingsLoaded() {}
    virtual int32_t GetKind() const = 0;
    virtual oxGfxPostFxShader* GetRoot() const { return Root; }
    // Creates, binds and configures the kind's nodes and sets Root.
    virtual void Build() = 0;
    // Releases the kind's nodes and clears their references.
    virtual void Teardown() = 0;
    // How many of the kind's node references are set.
    virtual uint32_t NodeCount() const = 0;

    void InitDefaultFormat(uint32_t) { SurfaceFormat = 0; }

    // Instances alive in the process (for the table's checks and the tests).
    static uint32_t LiveObjects();

    uint8_t Enabled = 0;
    oxGfxPostFxShader* Root = nullptr;
    oxGfxScene* Scene = nullptr;
    uint32_t SurfaceFormat = 0;
};

// Makes the instance of a kind, or null for a kind without a class or when memory is short.
using SceneFxFactory = CSceneFx* (*)(int32_t kind);

class CSceneFXManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 46;
    static constexpr int32_t kSlots = 1024;
    static constexpr int32_t kListSize = 128;

    CSceneFXManager();
    ~CSceneFXManager() override;

    // The new slot index, or -1 when the kind has no class or no slot is free.
    int32_t CreateInstance(oxGfxScene* scene, const int32_t& kind);
    // Releases and deletes an occupied slot's instance; an invalid or free index is ignored.
    void DestroyInstance(const int32_t& index);
    // Requests the instance for this frame, building it first when activation is allowed.
    void EnableInstance(const int32_t& index);
    // Tears an enabled instance down at once; the request list is not touched.
    void DisableInstance(const int32_t& index);
    void DisableAll();
    // Once a frame, at the render submission: tears down what is no longer requested and posts the rest.
    void SubmitFrame();
    void NotifySettingsLoaded();

    void Init();
    void Term();
    void Start();
    void Stop();

    // The engine's walks over the manager table.
    void OnEngineCreate() override { Init(); }
    void OnEngineDestroy() override { Term(); }
    void OnEngineStart() override { Start(); }
    void OnEngineTermDone() override { Stop(); }

    // The instance in a slot, or null for an invalid or free index.
    CSceneFx* Instance(int32_t index) const;

    CSceneFx* Instances[kSlots] = {};
    int32_t LiveCount = 0;
    int32_t FreeStack[kSlots] = {};
    int32_t FreeCount = 0;
    int32_t Requests[kListSize] = {};
    int32_t RequestCount = 0;
    int32_t PreviousRequests[kListSize] = {};
    int32_t PreviousCount = 0;
    int32_t DrawList[kListSize] = {};
    uint8_t ActivationAllowed = 0;

    // Posts one root to its scene for the frame: true when the message went. The render message queue's
    // scene message unless replaced (tests).
    using Poster = bool (*)(oxGfxScene* scene, oxGfxPostFxShader* root);
    Poster poster = nullptr;
    // Makes the instances; the game's kinds unless replaced (tests).
    SceneFxFactory factory = nullptr;
    // The surface format of the main colour target's texture, read at each create.
    uint32_t (*surfaceFormat)() = nullptr;
    oxLogChannel* log = nullptr;

    // What the run did: chains posted, frames submitted, requests or posts refused.
    uint32_t chainsPosted = 0;
    uint32_t framesSubmitted = 0;
    uint32_t refused = 0;

  private:
    oxLogChannel& Log() const;
    void Post(CSceneFx& instance);
    bool IsRequested(int32_t index) const;
    // Counts a refusal and reports its cause once.
    void Refuse(uint32_t cause, const char* what);
    // Logs how many passes are built and how many nodes they hold, when either changed.
    void ReportBuilt();

    bool firstPostReported_ = false;
    uint32_t refusalsReported_ = 0;  // the causes already reported, one bit each
    int32_t reportedPasses_ = 0;     // the built passes and their nodes last logged
    uint32_t reportedNodes_ = 0;
};

extern CSceneFXManager g_SceneFXManager;

// Posts a root to a scene as a scene message ("SMSG", command 0, word 0, resource kind "FX  ").
bool PostSceneFxChain(oxGfxScene* scene, oxGfxPostFxShader* root);
// The surface format of the main colour target's texture (0 without one).
uint32_t MainColourSurfaceFormat();
