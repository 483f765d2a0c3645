// Effect instances as callers hold them: a handle of serial and node. The effect library gives every
// instance a serial from 2 to 2147483647 when it creates it; a released node carries 1 and an empty
// handle 0, so a handle stops designating a node that was destroyed, even when its pool slot has been
// reused. Every operation through a handle checks that first and does nothing (queries answer false)
// when the handle designates nothing. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/effects/fx_node.h"

class CFxResource;

// The state bits callers test and hold with, as the node flags name them.
enum EFxState : uint32_t {
    kFxStateDisabled = kFxEnded,
    kFxStatePlaying = kFxDrawing,
    kFxStateHoldA = kFxUpdatePaused,
    kFxStateHoldB = kFxHidden,
    kFxStateFading = kFxStopping,
};

// The serial word of a node slot, read as memory: a handle may name a slot whose node was destroyed (its
// serial is 1 then, and stays 1 until the slot holds a new node), which is no object to read a member of.
uint32_t FxSlotSerial(const oxFxFx* node);

struct oxFxHandle {
    uint32_t serial = 0;
    oxFxFx* instance = nullptr;

    bool IsValid() const { return instance && serial && FxSlotSerial(instance) == serial; }
    // Parents compare the low 31 bits of the serial they keep.
    bool IsValidChild() const {
        return instance && serial && ((FxSlotSerial(instance) ^ serial) & 0x7FFFFFFF) == 0;
    }
    oxFxFx* Get() const { return IsValid() ? instance : nullptr; }
    // The node's state flags; 0 when the handle designates nothing.
    uint32_t GetFlags() const {
        const oxFxFx* fx = Get();
        return fx ? fx->flags : 0u;
    }
    // Writes the node's state flags when the handle designates it: the node, or null (nothing written).
    oxFxFx* SetFlags(uint32_t flags) {
        oxFxFx* fx = Get();
        if (fx) fx->flags = flags;
        return fx;
    }

    // Valid and the ended flag clear.
    bool IsActive() const;
    bool IsEnabled() const { return IsActive(); }
    // Valid and stopping.
    bool IsStopping() const;
    bool IsFading() const { return IsStopping(); }
    void Start(float time);
    void Restart(float time) { Start(time); }
    // Stop with the node's fade.
    void Stop();
    void StopWithFade() { Stop(); }
    // Ends the node at once.
    void Finish();
    void SetLevel(float level);
    void SetFadeTime(float time);
    void PauseUpdate();
    void ResumeUpdate();
    void Hide();
    void Show();
    void SetHoldA(bool on) { on ? PauseUpdate() : ResumeUpdate(); }
    void SetHoldB(bool on) { on ? Hide() : Show(); }
    void SetWorldMatrix(const float (&matrix)[16]);
    void SetMatrix(const float (&matrix)[16]) { SetWorldMatrix(matrix); }
    void SetLocalMatrix(const float (&matrix)[16]);
    void SetSecondMatrix(const float (&matrix)[16]) { SetLocalMatrix(matrix); }
    // Copies the node's local matrix; false for an invalid handle.
    bool GetLocalMatrix(float (&matrix)[16]) const;
    // Parameter i of every node of the tree gets values[i] as its modulation (messages by index).
    void SetParameters(const float* values, uint32_t count);
    // Destroys a valid node (through the effects manager when one is installed), then clears the handle
    // in every case.
    void Release();
};

// What creates instances of the game's effect resources and destroys them.
class oxFxManager {
  public:
    virtual ~oxFxManager() = default;
    // Fills the handle with a new instance of the effect the resource designates; false when the resource
    // designates none.
    virtual bool CreateInstance(const CFxResource& resource, oxFxHandle& handle) = 0;
    virtual void DestroyInstance(oxFxFx* instance) = 0;
};

// Null: no effects manager; handles then destroy their nodes through the library itself.
void SetFxManager(oxFxManager* manager);
oxFxManager* FxManager();
