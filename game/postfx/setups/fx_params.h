// The parameter records of the thirteen post-effect types of a video setup: what each type reads from its
// "then" node (every key with its default), how two records blend during a change of setup, the debug
// text and the assignment of one named parameter. A record's references (a target entity, curve ids) go
// from "id" after Read to "resolved" after Resolve, back to "id" after Unresolve and to "empty" after
// Clear. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/platform/math/mathlib.h"
#include "game/objects/weak_ref.h"
#include "game/resources/ref_lists.h"

class CEntity;
class CResourceBank;
class oxGfxPCTexture;
class oxXMBNode;

// The effect types, which are also the entry positions in a setup; 13 means "no type".
enum class EVideoEffectType : int32_t {
    Fog = 0,
    DOF = 1,
    ToneMapping = 2,
    LinearBlur = 3,
    GlobalBlur = 4,
    RadialBlur = 5,
    Bloom = 6,
    Curves = 7,
    Colorize = 8,
    Star = 9,
    BloomColor = 10,
    Inverse = 11,
    Distortion = 12,
};
inline constexpr int32_t kVideoEffectTypes = 13;
inline constexpr int32_t kNoVideoEffectType = 13;

// The type's name in the log ("Bloom", "ToneMapping", ...), "?" outside 0 to 12.
const char* VideoEffectTypeName(int32_t type);

struct FxColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    bool operator==(const FxColor&) const = default;
};

// One named assignment: the name (the rest of an edit path once it reaches an entry), the cursor the
// setup saved, and the value (colour keys take the vector, the others the float).
struct CFxParamValue {
    const char* name = nullptr;
    const char* saved = nullptr;
    FxColor vector;
    float value = 0.0f;
};

// Colour blending through 8-bit channels: each channel of a and b is first the byte trunc(c * 255), then
// trunc(ca * (1 - t) + cb * t).
struct FxColorBytes {
    uint8_t c[4] = {};
};
FxColorBytes ColorToBytes(const FxColor& color);
FxColorBytes LerpColorBytes(const FxColorBytes& a, const FxColorBytes& b, float t);
// Each byte times 1/255 (as a float), clamped to [0, 1].
FxColor ColorBytesToFloat4(const FxColorBytes& c);

class CFxParams {
  public:
    static constexpr uint32_t kActive = 1;  // flags bit 0: the manager considers the entry

    CFxParams() = default;
    virtual ~CFxParams() = default;
    CFxParams(const CFxParams&) = default;
    CFxParams& operator=(const CFxParams&) = default;

    // Reads "flags" (an array; its first element, 0 when it is no array or empty), then the type's keys.
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Resolve(CResourceBank* owner) { (void)owner; }
    virtual void Clear() {}
    virtual void ReleaseRefs() {}
    virtual void Unresolve() {}
    // Fills this record from the two records (either may be null) at factor t (negative: no transition,
    // the source record is copied); fromSnapshot tells that `from` holds blended values already.
    virtual void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) = 0;
    // Every field, from the flags to the last, copied from a record of the same type.
    virtual void CopyFrom(const CFxParams& source) = 0;
    // The debug text of the record.
    virtual std::string DebugText() const { return "-- Effect Parameters to be displayed here --"; }
    // The main values in one line for the log ("(1.00, 0.50, 0.20, 0.90)"); empty for most types.
    virtual std::string Summary() const { return ""; }
    // Prints DebugText at (x, y) through the debug printer.
    virtual void DrawDebugText(int32_t x, int32_t y) const;
    // Assigns one field: true when a key matched.
    virtual bool SetParamByName(const CFxParamValue& value) {
        (void)value;
        return false;
    }
    // Once resolved: the key of the first id the record names that the bank chain does not hold, with the
    // id; null when every id it names was found (or it names none).
    virtual const char* MissingReference(uint64_t& id) const {
        (void)id;
        return nullptr;
    }

    bool Active() const { return (flags & kActive) != 0; }

    uint32_t flags = 0;
};

class CFxFogParams final : public CFxParams {
  public:
    std::string Summary() const override;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override { *this = static_cast<const CFxFogParams&>(source); }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    int32_t Type = 0;
    float Far = 100.0f, Near = 50.0f, Density = 0.5f, YBottom = 0.0f, YTop = 100.0f;
    FxColor Color;
};

// The depth-of-field and radial-blur records also aim at an entity: its id as read, and once resolved the
// entity itself (kept apart from the id) and a weak reference to it.
class CFxTargetedParams : public CFxParams {
  public:
    CFxTargetedParams() = default;
    ~CFxTargetedParams() override { target.Reset(); }
    CFxTargetedParams(const CFxTargetedParams& other) : CFxParams(other) { CopyTarget(other); }
    CFxTargetedParams& operator=(const CFxTargetedParams& other);

    // Stores the id read and empties the target.
    void ReadTarget(const oxXMBNode& node);
    // Looks the id up in the owner bank and its parents; none for an id of 0.
    void Resolve(CResourceBank* owner) override;
    void Unresolve() override;
    void Clear() override;
    CEntity* Target() const { return static_cast<CEntity*>(target.value); }
    // The target's name for the debug text, "<NONE>" without one.
    const char* TargetName() const;
    const char* MissingReference(uint64_t& id) const override;

    CWeakRef target;
    uint64_t targetId = 0;

  protected:
    void CopyTarget(const CFxTargetedParams& other);
};

class CFxDOFParams final : public CFxTargetedParams {
  public:
    std::string Summary() const override;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override { *this = static_cast<const CFxDOFParams&>(source); }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    int32_t Settings = 0, Model = 0;
    float Focale = 2.0f, Far = 50.0f, Near = 1.0f, Alpha = 1.0f;
    int32_t NbPass = 4;
};

class CFxToneMappingParams final : public CFxParams {
  public:
    std::string Summary() const override;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override {
        *this = static_cast<const CFxToneMappingParams&>(source);
    }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    float MiddleGrey = 0.5f, MaxScale = 2.0f, MinScale = 0.1f, AdaptationSpeed = 20.0f;
    int32_t Operator = 5;
};

class CFxLinearBlurParams final : public CFxParams {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override {
        *this = static_cast<const CFxLinearBlurParams&>(source);
    }
    bool SetParamByName(const CFxParamValue& value) override;

    float Alpha = 0.0f;
    int32_t NbPass = 4;
};

class CFxGlobalBlurParams final : public CFxParams {
  public:
    std::string Summary() const override;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override {
        *this = static_cast<const CFxGlobalBlurParams&>(source);
    }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    int32_t NbPass = 2, KernelSize = 4;
    float AlphaFix = 0.0f, SampleSpread = 1.0f;
};

class CFxRadialBlurParams final : public CFxTargetedParams {
  public:
    std::string Summary() const override;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override {
        *this = static_cast<const CFxRadialBlurParams&>(source);
    }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    float Alpha = 1.0f, Spread = 0.1f;
    int32_t NbPass = 4;
    float CenterX = 0.5f, CenterY = 0.5f, InnerCutOff = 0.0f, InnerFallOff = 0.0f;
};

class CFxBloomParams final : public CFxParams {
  public:
    std::string Summary() const override;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override { *this = static_cast<const CFxBloomParams&>(source); }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    float LuminanceStartBloom = 0.8f, LuminanceFullBloom = 1.0f, AlphaFix = 0.0f, Spread = 1.0f;
    int32_t NbPass = 1, KernelSize = 5;
};

// The four curve ids (RGB, Red, Green, Blue) under "Curves"; once resolved, the curves they name (null for
// none), kept apart from the ids. The curves are sampled into a 256-entry ramp, each entry four bytes B, G,
// R, A in memory (Blue, Green, Red and the master RGB curve): the built ramp of a record read from data,
// and the record's own ramp, into which the manager blends and which the curves pass samples as its
// "RampMap".
class CCurvesRampTexture;
class CFxCurvesParams final : public CFxParams {
  public:
    static constexpr uint32_t kRampEntries = 256;
    using Ramp = std::array<uint32_t, kRampEntries>;

    CFxCurvesParams();
    ~CFxCurvesParams() override;
    CFxCurvesParams(const CFxCurvesParams& other);
    // Every value, the ramps' entries included; the texture of the own ramp stays this record's.
    CFxCurvesParams& operator=(const CFxCurvesParams& other);

    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    // Looks the curves up, then builds the ramp.
    void Resolve(CResourceBank* owner) override;
    void Unresolve() override;
    void Clear() override;
    const char* MissingReference(uint64_t& id) const override;
    // Into the own ramp: to's built ramp for a negative t, else entry by entry
    // trunc(from * (1 - t) + to * t) per byte, the identity (i, i, i, i) standing in for a missing record;
    // from's own ramp when fromSnapshot. The other fields come from the source record; the flags stay.
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override { *this = static_cast<const CFxCurvesParams&>(source); }
    std::string DebugText() const override { return "CURVE"; }
    // The own ramp's middle entry by channel: "(entry 128: red 140, green 127, blue 127, master 127)".
    std::string Summary() const override;
    // "CURVE", then the own ramp drawn with 2-D debug lines: a white frame from (0.1, 0.4) to (0.4, 0.9)
    // and each channel as 63 segments (red, green, blue, and white for the master curve).
    void DrawDebugText(int32_t x, int32_t y) const override;

    // The built ramp filled from the curves (a missing curve gives trunc(i * 255 / 256)).
    void BuildCurvesRamp();
    void FillCurvesRamp();
    // The texture object that shows the own ramp (made on first use), with the own ramp's entries handed
    // to it for the render thread's next upload.
    CCurvesRampTexture* PublishOwnRamp() const;

    uint64_t curveIds[4] = {};
    const void* curves[4] = {};
    uint8_t ownAllocated = 0;  // the own ramp has been blended into
    Ramp ownRamp{};
    Ramp builtRamp{};
    bool rampBuilt = false;

  private:
    mutable CCurvesRampTexture* ownTexture_ = nullptr;  // this record's alone: never copied
};

// Draws one 2-D debug line, screen coordinates in [0, 1], colour bytes B, G, R, A (the game's debug lines
// unless replaced, e.g. by tests).
extern void (*g_FxDebugLine2D)(float x0, float y0, float x1, float y1, uint32_t colour);

class CFxColorizeParams final : public CFxParams {
  public:
    std::string Summary() const override;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override { *this = static_cast<const CFxColorizeParams&>(source); }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    FxColor Color;
    float Intensity = 1.0f;
};

class CFxStarParams final : public CFxParams {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override { *this = static_cast<const CFxStarParams&>(source); }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    float BrightPassLow = 0.9f, BrightPassHigh = 5.0f, Attenuation = 0.9f;
    int32_t NbPass = 2, BranchCount = 2;
    float SampleSpread = 1.0f, Angle = 0.0f, Opacity = 1.0f;
};

class CFxBloomColorParams final : public CFxParams {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override {
        *this = static_cast<const CFxBloomColorParams&>(source);
    }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    FxColor FilterColor;
    float FilterOffset = 1.0f, AlphaFix = 0.0f;
    int32_t NbPass = 1;
};

class CFxInverseParams final : public CFxParams {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override { *this = static_cast<const CFxInverseParams&>(source); }
    std::string DebugText() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    float Alpha = 1.0f;
};

// The distortion names a material (the child "DistortionMaterial", a resource reference list); once
// resolved, the material's "MainDistortionMap" and "DetailDistortionMap" textures when its shader is
// "VEXO_PostFx_Distortion". The record resolved from data holds one reference on each map; copies (the live
// record, the manager's blend) share the pointers without references of their own.
class CFxDistortionParams final : public CFxParams {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    // Resolves the list and takes the maps of its first material (one reference each).
    void Resolve(CResourceBank* owner) override;
    // The marker set to `marker`; the maps of the material (a render material, or null) when it has loaded
    // and its shader is the distortion shader, one reference each.
    void TakeMaps(const void* marker, const void* material);
    // Resolved but without a map: binds the list again when it found no material, and takes the maps of its
    // first material again, for a material that was not listed or not loaded yet when the bank bound its
    // video setups.
    void RetakeMaps();
    // With the marker set, hands each map's reference back (through the render thread, which may still be
    // sampling it) and clears the maps and the marker; in every case unbinds the list.
    void Clear() override;
    // Forgets the list's owner and empties the list.
    void ReleaseRefs() override;
    // Clears the marker and the list.
    void Unresolve() override;
    void Blend(const CFxParams* from, const CFxParams* to, float t, bool fromSnapshot) override;
    void CopyFrom(const CFxParams& source) override {
        *this = static_cast<const CFxDistortionParams&>(source);
    }
    std::string DebugText() const override;
    // The factors and how many maps the material gave ("(main 0.020, detail 0.010, maps 2)").
    std::string Summary() const override;
    bool SetParamByName(const CFxParamValue& value) override;

    float MainDistortionFactor = 1.0f, DetailDistortionFactor = 1.0f;
    float DetailTranslate0_U = 0.0f, DetailTranslate0_V = 0.0f, DetailTranslate1_U = 0.0f,
          DetailTranslate1_V = 0.0f;
    float DetailScale0_U = 1.0f, DetailScale0_V = 1.0f, DetailScale1_U = 1.0f, DetailScale1_V = 1.0f;
    const void* resolved = nullptr;  // the marker: the resolved list, null before Resolve
    oxGfxPCTexture* mainMap = nullptr;
    oxGfxPCTexture* detailMap = nullptr;
    ResourceRefList materials;
    CResourceBank* listOwner = nullptr;
};

// (Focale, Near, Far) of a depth-of-field record as the pass wants them. With a target (after the engine-id
// rows' replacement): the focus is the target's distance along the current camera's view axis (0 behind
// it), and Near and Far are spans before and after it. Without: the stored distances, pushed out of reach
// by Model 1 (near -200), 2 (far 1000) or 3 (both).
void ComputeDofFocus(const CFxDOFParams& record, float& focus, float& near, float& far);
// The radial blur's screen centre: its target projected to the screen (clamped to it) when it has one,
// else (CenterX, CenterY).
void ComputeRadialBlurCenter(const CFxRadialBlurParams& record, float& x, float& y);
// Releases one texture reference on the render thread (directly when there is no render thread to post
// to). Counted for tests.
void ReleaseTextureOnRenderThread(oxGfxPCTexture* texture);

// The point the depth of field and the radial blur aim at on an entity: a character's "NECK_1" bone, else
// its "PELVIS", else (and for any other entity) the entity's position.
Vec4 GetFocusPoint(const CEntity& entity);
