// Effect instances as game code sees them: through a handle of serial and instance. The effect library
// gives every instance a serial when it creates it; an instance that is destroyed and reused gets
// another one, so a handle stops designating it by itself. Every operation through a handle checks that
// first and does nothing (queries answer false) when the handle designates nothing.
//
// Until the effect library is linked in, an instance is whatever object implements oxFxFx and the
// effects manager is whatever the game installs with SetFxManager. Main thread only.
#pragma once

#include <cstdint>

class CFxResource;
struct oxFxHandle;

// The state bits of an instance.
enum EFxState : uint32_t {
    kFxStateDisabled = 0x1,  // finished or disabled
    kFxStatePlaying = 0x4,
    kFxStateHoldA = 0x8,
    kFxStateHoldB = 0x10,
    kFxStateFading = 0x20,  // stopping with a fade
};

class oxFxFx {
  public:
    virtual ~oxFxFx() = default;
    virtual void Stop() = 0;
    virtual void Restart(float time) = 0;
    // Fades out over fadeTime.
    virtual void StopWithFade() = 0;
    virtual void SetSecondMatrix(const float (&matrix)[16]) = 0;
    virtual void SetParameters(const float* values, uint32_t count) = 0;

    uint32_t serial = 0;
    uint32_t state = 0;
    float fadeTime = 0.0f;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Creates and destroys instances.
class oxFxManager {
  public:
    virtual ~oxFxManager() = default;
    // Fills the handle with a new instance of the effect template the resource designates; false when
    // the resource designates none or the creation hook refuses it.
    virtual bool CreateInstance(const CFxResource& resource, oxFxHandle& handle) = 0;
    virtual void DestroyInstance(oxFxFx* instance) = 0;
};

// Null: no effects manager, so nothing is created and handles are never released.
void SetFxManager(oxFxManager* manager);
oxFxManager* FxManager();

struct oxFxHandle {
    uint32_t serial = 0;
    oxFxFx* instance = nullptr;

    bool IsValid() const { return instance && serial && instance->serial == serial; }
    // The instance when the handle is valid, else null.
    oxFxFx* Get() const { return IsValid() ? instance : nullptr; }

    bool IsEnabled() const;
    bool IsFading() const;
    void Stop();
    void Restart(float time);
    void StopWithFade();
    void SetFadeTime(float time);
    void SetHoldA(bool on);
    void SetHoldB(bool on);
    void SetMatrix(const float (&matrix)[16]);
    void SetSecondMatrix(const float (&matrix)[16]);
    // Has the effects manager destroy a valid instance, then clears the handle; an invalid handle is only
    // cleared. Without an effects manager a valid handle stays as it is.
    void Release();
};
