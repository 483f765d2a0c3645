// The effect entries of a video setup: one object per effect type, holding the type's live record (the
// values in use, which scripts, edits and the manager's blending work on) and its stored record (the values
// read from the data), and the post-effect instances of the type in the instance table. The manager hands
// an entry a blended record each frame (Drive) or switches its instances off (Disable). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/postfx/setups/fx_params.h"

class CResourceBank;
class oxGfxPostFxShader;
class oxXMBNode;

class CFxEntry {
  public:
    static constexpr int32_t kMaxInstances = 2;

    CFxEntry(int32_t type, CFxParams& live, CFxParams& stored);
    virtual ~CFxEntry();
    CFxEntry(const CFxEntry&) = delete;
    CFxEntry& operator=(const CFxEntry&) = delete;

    // Stores the owner, reads the stored record, copies it into the live record and creates the type's
    // instances in the 3-D scene (an index stays -1 when the table refuses).
    virtual void Load(CResourceBank* owner, const oxXMBNode& node);
    // Destroys the instances (the last created first), releases the records and clears the owner.
    virtual void Unload();
    // Once the bank has loaded: the records' references are looked up.
    virtual void Resolve(CResourceBank* owner) { (void)owner; }
    virtual void ReleaseParams() {
        live->Unresolve();
        stored->Clear();
    }
    virtual void UnresolveParams() {
        live->Unresolve();
        stored->Unresolve();
    }
    // Applies the record (normally the manager's blended one) to the instances.
    virtual void Drive(const CFxParams& params) { (void)params; }
    // Tears every enabled instance down (the last created first).
    virtual void Disable();
    virtual void StoreParams() { stored->CopyFrom(*live); }
    virtual void RestoreParams() { live->CopyFrom(*stored); }
    virtual void OnActivated() {}
    virtual void OnFadedOut() {}
    // Assigns one field of the live record; true when a key matched.
    virtual bool SetParamByName(const CFxParamValue& value) { return live->SetParamByName(value); }

    // The kinds of the type's instances, in creation order (0: none).
    virtual void InstanceKinds(int32_t (&kinds)[kMaxInstances]) const;

    CResourceBank* owner = nullptr;   // weak references to the entry anchor at this bank
    const char* setupName = "";       // the setup that holds the entry, for the log
    const char* drivenAs = "driven";  // where the last drive went, for the log
    int32_t type;
    CFxParams* stored;
    CFxParams* live;
    int32_t instances[kMaxInstances] = {-1, -1};
};

// An entry class with its two records (the live one first).
template <class Params, EVideoEffectType kType>
class CFxEntryOf : public CFxEntry {
  public:
    CFxEntryOf() : CFxEntry(static_cast<int32_t>(kType), liveRecord, storedRecord) {}
    Params& Live() { return liveRecord; }
    Params& Stored() { return storedRecord; }

  protected:
    Params liveRecord;
    Params storedRecord;
};

// Entries whose records hold references resolve their live record and copy it into the stored one; fog
// resolves both records and distortion only its stored record.
class CFxFogEntry final : public CFxEntryOf<CFxFogParams, EVideoEffectType::Fog> {
  public:
    void Resolve(CResourceBank* owner) override {
        live->Resolve(owner);
        stored->Resolve(owner);
    }
    // Fogs by the record's distances, heights, colour and density; the attenuation is the live record's.
    void Drive(const CFxParams& params) override;
};
class CFxDOFEntry final : public CFxEntryOf<CFxDOFParams, EVideoEffectType::DOF> {
  public:
    void Resolve(CResourceBank* owner) override;
    // Settings bit 0 picks the full pass, else the cheap one; the other is torn down, both at no alpha.
    void Drive(const CFxParams& params) override;
};
class CFxToneMappingEntry final : public CFxEntryOf<CFxToneMappingParams, EVideoEffectType::ToneMapping> {
  public:
    // Into the tone mapper of the tone-mapped bloom while bloom runs in that mode, else its own pass.
    void Drive(const CFxParams& params) override;
    // A tone mapping that takes over from none restarts the luminance adaptation.
    void OnActivated() override;
};
class CFxLinearBlurEntry final : public CFxEntryOf<CFxLinearBlurParams, EVideoEffectType::LinearBlur> {
  public:
    void Drive(const CFxParams& params) override;
};
class CFxGlobalBlurEntry final : public CFxEntryOf<CFxGlobalBlurParams, EVideoEffectType::GlobalBlur> {
  public:
    // The blurred frame replaces the sharp one in the proportion AlphaFix x k (k: 0 to 1 over the spread).
    void Drive(const CFxParams& params) override;
};
class CFxRadialBlurEntry final : public CFxEntryOf<CFxRadialBlurParams, EVideoEffectType::RadialBlur> {
  public:
    void Resolve(CResourceBank* owner) override;
    void Drive(const CFxParams& params) override;
};
class CFxBloomEntry final : public CFxEntryOf<CFxBloomParams, EVideoEffectType::Bloom> {
  public:
    // The tone-mapped pass while tone mapping is active, else the plain pass.
    void Drive(const CFxParams& params) override;
};
class CFxCurvesEntry final : public CFxEntryOf<CFxCurvesParams, EVideoEffectType::Curves> {
  public:
    void Resolve(CResourceBank* owner) override;
    // Enables the pass and points its "RampMap" at the record's own ramp.
    void Drive(const CFxParams& params) override;
    bool SetParamByName(const CFxParamValue&) override { return false; }
};
class CFxColorizeEntry final : public CFxEntryOf<CFxColorizeParams, EVideoEffectType::Colorize> {
  public:
    void Resolve(CResourceBank* owner) override;
    // Merged into the frame's tone mapper, else into the plain bloom's output, else its own pass.
    void Drive(const CFxParams& params) override;
};
class CFxStarEntry final : public CFxEntryOf<CFxStarParams, EVideoEffectType::Star> {
  public:
    void Drive(const CFxParams& params) override;
};
class CFxBloomColorEntry final : public CFxEntryOf<CFxBloomColorParams, EVideoEffectType::BloomColor> {
  public:
    void Drive(const CFxParams& params) override;
};
class CFxInverseEntry final : public CFxEntryOf<CFxInverseParams, EVideoEffectType::Inverse> {
  public:
    void Drive(const CFxParams& params) override;
};
class CFxDistortionEntry final : public CFxEntryOf<CFxDistortionParams, EVideoEffectType::Distortion> {
  public:
    // Resolves the stored record, which takes the maps, and copies it into the live record at once: the
    // setup's first frame in charge drives the maps too, before any reset of its records.
    void Resolve(CResourceBank* owner) override {
        stored->Resolve(owner);
        CFxEntry::RestoreParams();
    }
    // The stored record takes the maps it still lacks (its material may have loaded since), then the live
    // record becomes its copy.
    void RestoreParams() override {
        Stored().RetakeMaps();
        CFxEntry::RestoreParams();
    }
    // The instance destroyed, the stored record unresolved, the live record's list released.
    void Unload() override;
    // Binds the maps and writes the factors into the pass; a record without maps or factors leaves the
    // pass as it is.
    void Drive(const CFxParams& params) override;
};

// The distortion drive's node writes, given the pass's main and detail inputs and its distortion node.
// False when the record is unusable (no marker, no map, both factors at or below 0.00001).
bool DriveDistortionNodes(const CFxDistortionParams& record, oxGfxPostFxShader* mainInput,
                          oxGfxPostFxShader* detailInput, oxGfxPostFxShader* node);

// The bloom blur's kernel size and pass count for a record's KernelSize, NbPass and Spread. Negative
// sizes and pass counts read as 0 and a Spread of -4 or less as -3 (each reported once).
struct FxBloomKernel {
    uint32_t kernelSize, passes;
};
FxBloomKernel BloomBlurKernel(int32_t kernelSize, int32_t nbPass, float spread);

// The cheap depth of field's blur kernel for a pass count: 2 x NbPass + 2 as an unsigned number, at most 16
// (so -1 gives 0 and -2 or less 16).
uint32_t CheapDofKernelSize(int32_t nbPass);

// A new entry of the type, not loaded yet; null for a code outside 0 to 12 or when memory is short.
std::unique_ptr<CFxEntry> CFxEntryFactory(int32_t type);

// Where the entries put their instances (the game's 3-D scene unless replaced, e.g. by tests).
class oxGfxScene;
extern oxGfxScene* (*g_FxEntryScene)();

// The frame's links between effect types, cleared by the manager at the start of each drive pass: the
// output node of the plain bloom pass and the tone-mapping node driven this frame (null when none), and
// the tone-mapped bloom instance when bloom ran in that mode (-1 otherwise; written by every bloom drive).
class oxGfxPostFxShader;
extern oxGfxPostFxShader* g_CurrentBloomOutput;
extern oxGfxPostFxShader* g_CurrentToneMapper;
extern int32_t g_HdrBloomInstance;
