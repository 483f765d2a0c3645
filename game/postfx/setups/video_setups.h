// Video setups and the video-setup manager. A setup is a bank resource ("VideoSetup") holding at most one
// effect entry per effect type. Each frame the manager picks, per type, the entry in charge from a stack
// of sources (lowest first: the default setup, layers 0 to 7, the current camera's setup, layers 8 to
// 24; a source overrides only the types it defines), blends the parameters over the blend time when the
// choice changes, and drives the entry with the blended record. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/objects/weak_ref.h"
#include "game/postfx/setups/fx_entries.h"

class oxLogChannel;

class CVideoSetup final : public CResource {
  public:
    ~CVideoSetup() override;

    // Reads the header and one entry per "FxEntries" element that names a type; a later element of a
    // type replaces the earlier entry, which is unloaded and destroyed first.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The bank's unload step: every entry unloaded and destroyed, 12 down to 0.
    void Clear() override { DestroyEntries(); }
    // The bank's resolve step: clears the edited byte and resolves the entries, 0 to 12.
    void Bind() override { Resolve(); }
    // The bank's release step: each entry disabled and its records released, 12 down to 0; every entry
    // index becomes -1.
    void Unbind() override { Release(); }

    void DestroyEntries();
    void Resolve();
    void Release();
    // The live editor's revert: clears the lock, then resets the parameters.
    void Revert();
    // The live editor's clear: the lock and the edited byte.
    void ClearEditState() { editLock = edited = 0; }
    // The live editor's field edit: "FxEntries", the element index as "[n]" or "_n_" (0 <= n < 60000),
    // "EffectType", "then", then the field name. False while locked or when the path does not match.
    bool SetFieldByPath(CFxParamValue& request);
    // Unless edited: every entry's live record back to its stored values.
    void ResetParams();

    CFxEntry* Entry(int32_t type) const {
        return type >= 0 && type < kVideoEffectTypes ? entries[type].get() : nullptr;
    }

    std::unique_ptr<CFxEntry> entries[kVideoEffectTypes];
    int32_t entryIndices[kVideoEffectTypes] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    uint8_t editLock = 0;
    uint8_t edited = 0;
};

struct SVideoSetupLayer {
    CWeakRef setup;       // a CVideoSetup; null when the layer is empty
    float blend = -1.0f;  // seconds; -1: no blend time given this frame
    uintptr_t tag = 0;    // the caller's own mark, never read by the manager
    CVideoSetup* Setup() const { return static_cast<CVideoSetup*>(setup.value); }
};

struct SFxTypeTransition {
    std::unique_ptr<CFxEntry> own;  // its stored record receives the blended values
    CWeakRef previous;              // the entry fading out
    CWeakRef current;               // the entry fading in or in charge
    float time = -1.0f;
    float duration = 0.0f;
    uint8_t fromSnapshot = 0;
    CFxEntry* Previous() const { return static_cast<CFxEntry*>(previous.value); }
    CFxEntry* Current() const { return static_cast<CFxEntry*>(current.value); }
    bool Running() const { return duration > 1e-5f && time >= 0.0f && (previous.value || current.value); }
};

struct SFxTypeCandidate {
    CWeakRef entry;
    float blend = 0.0f;
    CFxEntry* Entry() const { return static_cast<CFxEntry*>(entry.value); }
};

class CVideoSetupManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 41;
    static constexpr int32_t kLayers = 25;
    static constexpr int32_t kCameraLayer = 8;  // the camera's source sits below this layer
    static constexpr int32_t kPauseLayer = 24;
    static constexpr int32_t kDriveOrder[kVideoEffectTypes] = {0, 1, 6, 9, 2, 8, 3, 4, 5, 7, 10, 11, 12};

    CVideoSetupManager();
    ~CVideoSetupManager() override;

    void OnEngineCreate() override { CreateTypeEntries(); }
    void OnEngineDestroy() override { DestroyTypeEntries(); }
    void OnEngineStart() override { Start(); }
    void UpdatePass2() override { ResetPass(); }
    void UpdatePass3() override { DrivePass(); }
    void OnEngineTerm() override { LogDrivenTypes(); }

    void CreateTypeEntries();
    void DestroyTypeEntries();
    void Start();
    // Every setup in use back to its stored values, unless pause bits 0 to 3 are set.
    void ResetPass();
    // Chooses, blends and drives every effect type for the frame.
    void DrivePass();
    void ResolveCandidates();
    void ApplyLayer(CVideoSetup* previous, CVideoSetup* current, float blend);
    void DriveType(int32_t type);
    bool IsEffectActive(int32_t type) const;
    // The layer (0 to 24, tested by the caller) shows the setup (null empties it) with the tag and the
    // blend time; a setup put in is reset to its stored values.
    void SetActiveSetup(int32_t layer, CVideoSetup* setup, uintptr_t tag, float blend);
    void ResetLayers();
    void SnapshotLayers();
    // The camera system's source: its setup and blend time.
    void SetCameraSetup(CVideoSetup* setup, float blend);
    CVideoSetup* CameraSetup() const { return static_cast<CVideoSetup*>(cameraSetup.setup.value); }
    CVideoSetup* LayerSetup(int32_t layer) const {
        return layer >= 0 && layer < kLayers ? layers[layer].Setup() : nullptr;
    }
    // At the end of the run: each type driven in the last drive pass, with its values and where it went.
    void LogDrivenTypes();

    uint8_t drive = 0;
    uint32_t hardCut = 0;
    SFxTypeTransition transitions[kVideoEffectTypes];
    SFxTypeCandidate candidates[kVideoEffectTypes];
    uint8_t typeMask[kVideoEffectTypes] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    SVideoSetupLayer previousCameraSetup;
    SVideoSetupLayer cameraSetup;
    SVideoSetupLayer previousLayers[kLayers];
    SVideoSetupLayer layers[kLayers];
    uint8_t colorizeMerge = 1;

    // What the frame gives: its game frame time and the pause-reason mask (installed by the game).
    float (*frameTime)() = nullptr;
    uint32_t (*pauseWord)() = nullptr;
    // The setup layer 24 holds while pause bits 0 or 1 are set, and its fade-out time once they clear.
    CVideoSetup* (*pauseSetup)() = nullptr;
    float (*pauseFadeOut)() = nullptr;
    oxLogChannel* log = nullptr;

    // What the passes did: drive passes run, types driven in the last pass (one bit per type).
    uint32_t drivePasses = 0;
    uint32_t drivenMask = 0;
    const char* drivenAs[kVideoEffectTypes] = {};
    oxLogChannel& Log() const;

  private:
    void UpdateTransitions();
    void AdvanceTransitions(float dt);
    void UpdatePauseLayer();
    void LogTypeChange(int32_t type, const CFxEntry* entry, float blend);
    bool pauseLayerHeld_ = false;
};

extern CVideoSetupManager g_VideoSetupManager;
extern CVideoSetup* g_pDefaultVideoSetup;

// The video-setup bank type ("VideoSetup"): its table makes CVideoSetup objects.
void InstallVideoSetupBankType();
void RemoveVideoSetupBankType();
