// Shadow-casting lights and the few shadow-map slots they contest each frame: the per-light shadow record
// read from "ShadowProperties", the light's shadow settings that carry the manager's results to its render
// light, the sorted candidate table with its slot records, and the shadow manager (manager 31) that fills
// the table in update pass 3 and gives the best candidates their slots. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/platform/math/mathlib.h"
#include "game/lighting/shadows/shadow_frustum.h"
#include "game/lighting/shadows/shadow_stages.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/manager.h"

class CEntity;
class CLightEntity;
class CLightShadowSettings;
class CResourceBank;
class oxGfxLight;
class oxXMBNode;
struct oxGfxShadowUpdate;

// "ShadowProperties" of a light.
struct CShadowProperties {
    int32_t priority = 1;         // "Priority": lower comes first; below 0 before directional lights
    float nearOffset = 0.0f;      // "NearOffset"
    uint32_t techniqueFlags = 1;  // "TechniqueProps": bit 0 to the render light, bit 1 the GSM variant
    float bias = 0.0f;            // "Bias"
    float gsmClamp = 0.001f;      // "GSMClamp"
    float gsmScale = 0.1f;        // "GSMScale"
    float gsmFuzzy = 1.0f;        // "GSMFuzzy"
    float pcfSize = 1.0f;         // "PCFSize"
};
// Reads the light node's "ShadowProperties" child into the record; missing keys take their defaults
// ("TechniqueProps" the manager's default technique flags).
void ReadShadowProperties(CShadowProperties& out, const oxXMBNode& lightNode);
// "Priority" of a "ShadowProperties" node; 1 without one.
int32_t ReadShadowPriority(const oxXMBNode& node);

// One slot: the light's view (camera or world space to light space) and its projection.
struct ShadowSlot {
    Mat44 view = kMat44Identity;
    Mat44 projection = kMat44Identity;
};

// The frame's candidates, sorted by order class then key, and the slot records. Capacity and slot count
// come from CONF.INI [Video] at Allocate.
class CShadowSlotTable {
  public:
    struct Sizes {
        int32_t full = 4, half = 1, quarter = 0, safe = 0, additional = 1;
    };
    ~CShadowSlotTable() { Release(); }
    // Capacity 2 x the tiers' sum; slots the sum, plus the additional slot when the sum is not 0. A negative
    // or overflowing sum gives no table (logged).
    void Allocate(const Sizes& sizes);
    void Release();
    // No candidates, no assignments; each pointer back on its own cell.
    void Reset();
    // Sort key: 0 for a directional light, else its squared camera distance.
    bool OfferCandidate(CLightShadowSettings& settings);
    bool InsertSorted(CLightShadowSettings& settings, float key);
    void InsertAt(uint32_t position, CLightShadowSettings& settings);

    uint32_t capacity = 0;
    uint32_t slotCount = 0;
    uint32_t assignedCount = 0;
    uint32_t candidateCount = 0;
    CLightShadowSettings** cells = nullptr;
    CLightShadowSettings*** sorted = nullptr;
    ShadowSlot* slots = nullptr;

    CLightShadowSettings* Candidate(uint32_t position) const { return *sorted[position]; }
};

// What the shadow code asks of the game: the render camera and the render library's shadow posts. The
// default has no camera (the manager's pass then does nothing) and posts nothing.
class CShadowWorld {
  public:
    virtual ~CShadowWorld() = default;
    // The render camera's view and projection with its far plane at farClipping; false without one.
    virtual bool RenderCamera(float farClipping, Mat44& view, Mat44& projection) {
        (void)farClipping, (void)view, (void)projection;
        return false;
    }
    virtual void PostStartShadow(oxGfxLight& light) { (void)light; }
    virtual void PostStopShadow(oxGfxLight& light) { (void)light; }
    virtual void PostShadowUpdate(oxGfxLight& light, const oxGfxShadowUpdate& update) {
        (void)light, (void)update;
    }
    virtual void PostShadowMatrices(oxGfxLight& light, const Mat44& view, const Mat44& projection) {
        (void)light, (void)view, (void)projection;
    }
    // The light's squared camera distance below [Video] "ShadowGsmDistance" squared.
    virtual float GsmDistance();
    virtual float FarClipping();
    virtual float NearClipping();
    // The caster query of a slotted light: the objects that can cast in the region (planes facing
    // inwards, world space; none: everywhere), seen from the light's cells, each world box handed to
    // g_ShadowCasterList.AddWorldBox with the settings. How many objects were found.
    virtual uint32_t QueryShadowCasters(CLightShadowSettings& settings, const ConvexVolume& region) {
        (void)settings, (void)region;
        return 0;
    }
};
void SetShadowWorld(CShadowWorld* world);  // null installs the default again
CShadowWorld& ShadowWorld();

// The display settings' shadow option: 0 keeps every light's shadow parameters from its render light.
extern int32_t g_ShadowDisplayOption;

// Each of the four floats x 255, truncated to a byte (out of range: clamped to 0 and 255).
void ColorToRGBA8(const Vec4& colour, uint8_t out[4]);

// What a shadow-casting light owns ("LightProps" bit 1).
class CLightShadowSettings {
  public:
    virtual ~CLightShadowSettings() = default;
    // Both records from the owner's arena, the data record read, the light registered with the manager.
    virtual void Load(CLightEntity* light, CResourceBank* owner, const oxXMBNode& node);
    virtual void Destroy();
    virtual void Bind() {}
    virtual void Unbind() { slot = nullptr; }
    // The manager's per-frame step for this light: GSM flag, candidacy, shadow off without a slot.
    virtual void Update();

    void ResetFromData();
    void CopyFrom(const CLightShadowSettings& other);
    // 2 without a light, render light or current record; 0 for a directional light; else the Priority.
    int32_t GetPriority() const;
    bool Prepare();
    void Apply();
    CLightEntity* GetLight() const;
    // Told when the light loses its render light.
    void OnRenderLightDestroyed(oxGfxLight& light);

    CShadowProperties* dataRecord = nullptr;
    CShadowProperties* currentRecord = nullptr;
    uint32_t slotIndex = 0;
    ShadowCasterList* casterList = nullptr;
    Box worldBound = g_EmptyBox;
    Box lightBound = g_EmptyBox;
    uint8_t shadowStarted = 0;
    uint8_t gsmNear = 1;
    PooledListNode* light = nullptr;
    ShadowSlot* slot = nullptr;
};

// Manager 31: no client lists; the lights that registered.
class CShadowManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 31;
    CShadowManager() : CManagerInterface(kManagerId, "g_ShadowManager") {}
    ~CShadowManager() override;

    void OnEngineCreate() override { Init(); }
    void OnEngineDestroy() override { Term(); }
    void OnEngineStart() override { Start(); }
    void OnEngineTermDone() override { Stop(); }
    void UpdatePass2() override { BeginFrame(); }
    void UpdatePass3() override { UpdateShadows(); }

    // The table sized from CONF.INI [Video].
    void Init();
    void Init(const CShadowSlotTable::Sizes& sizes);
    void Term();
    void Start();
    void Stop();
    void BeginFrame();
    void UpdateShadows();
    void AssignSlots();
    // Each slotted light's parameters to its render light; logs "Shadow slots: NAME SLOT, ..." on a change.
    void ApplySlots();
    // Null unless the entity is a light ("_LGT" on its class chain), or when no list node is left.
    PooledListNode* RegisterLight(CEntity* entity);
    void UnregisterLight(PooledListNode* node);
    const PooledList& GetLights() const { return lights_; }
    CShadowSlotTable* Table() { return table_; }

    Mat44 cameraView = kMat44Identity;
    Mat44 cameraProjection = kMat44Identity;
    uint32_t defaultTechniqueFlags = 1;
    CShadowLightFrameStage lightFrameStage;
    CShadowCasterStage casterStage;
    CShadowFocusStage focusStage;
    CShadowCropStage cropStage;

  private:
    PooledList lights_;
    CShadowSlotTable* table_ = nullptr;
    std::string lastHolders_;
};

extern CShadowManager g_ShadowManager;  // 31
