// The breakable-glass record a glass pane (and a vehicle window) reads from its data: how impulses wear the
// pane, how its debris is sorted and removed or faded, the push bounds at shattering and its effects; with
// the fade that runs after shattering in fade mode.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CEntity;
class oxXMBNode;

// What the glass reads of the game's global data: whether it is ready, and its two curves from [0, 1].
// A missing curve reads as the straight line y = x. Until one is installed the data is never ready.
class IGlassCurves {
  public:
    virtual ~IGlassCurves() = default;
    virtual bool Ready() const = 0;
    virtual float FadeCurve(float x) const = 0;
    virtual float PushCurve(float x) const = 0;
};
void SetGlassCurves(const IGlassCurves* curves);
const IGlassCurves* GlassCurves();

// The opacity a glass pane gives one display instance ("ALFP"): the target set by the fade, copied into
// the applied opacity by each update.
struct CGlassFadeModifier {
    static constexpr uint32_t kType = 0x50464C41;  // "ALFP" as it lies in memory
    uint32_t refCount = 1;
    float targetOpacity = 1.0f;
    float opacity = 1.0f;
    void Update() { opacity = targetOpacity; }
};

struct CGlassParams {
    bool debrisCollideWithDyn = false;
    float bigDebrisThresholdSq = 0.0025f;
    float resistance = 0.3f;
    float minImpulseSq = 100.0f;
    bool removeBigDebris = false;
    bool removeSmallDebris = true;
    bool fadeOut = false;
    float fadeDelay = 0.0f;
    float fadeOutTime = 0.5f;
    float killDelay = 5.0f;
    float totalLife = 50.0f;
    float effectorMinPower = 1.0f;
    float effectorMaxPower = 10.0f;
    // The effects' resource ids (0: none).
    uint64_t fxVisualHit = 0, fxVisualBreak = 0, fxSoundHit = 0, fxSoundBreak = 0, fxSoundFall = 0;

    CEntity* owner = nullptr;
    bool fading = false;
    float fadeStart = 0.0f;
    float fadeEnd = 1.0f;
    std::vector<CGlassFadeModifier> fadeModifiers;

    // "Resistance", "MinImpulse" (kept squared), "_GlassTotalLife", "EffectorMinPower", "EffectorMaxPower",
    // "BreakMode", then the effects; without "FxVisualHit" and "FxSoundFall" when skipHitFx is set.
    void Read(const oxXMBNode& node, bool skipHitFx);
    // "BreakMode": the first value under "if" picks the mode (2 when absent); mode 0 fades, mode 1 keeps
    // debris; the mode's keys are read from "then". Any other mode changes nothing.
    void ReadBreakMode(const oxXMBNode& node);
    // Fade state back to rest and one modifier per display instance (count given by the owner).
    void Init(int32_t instanceCount);
    void Term();
    void Reset();
    // Starts the fade at game time t (fade mode only).
    void StartFade(float t);
    // One frame of the fade at game time t with the frame's step.
    void UpdateFade(float t, float frameTime);
    // The fade fraction at game time t, 0 while the global data is not ready.
    float FadeFraction(float t) const;
};
