// "ADIG" (`CDigicode`): a code keypad mounted in the level. The hero's keypad use ("HDIG") reads its buttons
// and its expected code, types the code and tells it the result (`CMsgDigicodeSuccess`,
// `CMsgDigicodeFailure`), which the level scripts hear through the keypad's script handlers. A keypad may be
// wired ("WiresUser"): once its wires are exposed (a hit when it allows it, a Ratz bite, the script's
// "AccessWires") it plays its exposure animation and is worked through the wires from then on. Its
// behaviour "DIGS" (`CDigicodeBehavior`, family "_DIG") offers the hero "Action_Use_Digicode" while the
// keypad is usable (state 0) and drives the wired path once the wires are exposed (state 1). Each result is
// logged ("Keypad %s: %s"). Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/core/progress/chunk_stream.h"
#include "game/hero/base/hero_digicode.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/resources/decal_records.h"

class CHeroActionOffer;

// One of the keypad's lights. The keypad shows a lit light by the emissive colour of its model's materials
// (the right code's glow green, the wrong code's red); without a model the state is kept and logged only.
struct CDigicodeLight {
    uint8_t enabled = 0;
    uint8_t active = 0;  // running toward its value
    float value = 0.0f;
};

class CDigicode final : public CActorEntity, public IDigicodePuzzle, public IScriptDigicode {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ADIG"
    // The bytes "DIG" in file order.
    static constexpr uint32_t kSaveTag = ChunkTag("GID");
    static constexpr uint8_t kSaveVersion = 1;
    // "DigicodeFlags" bits.
    enum Flag : uint32_t {
        kSingleKey = 0x1,
        kActive = 0x2,
        kUsable = 0x4,
        kExposeOnHit = 0x8,
        kWiresFirst = 0x10,
        kKept = 0x20,
    };
    // The most buttons a keypad has (the twelve-key layout).
    static constexpr int32_t kMaxButtons = 12;

    // The actor's keys, then "ButtonsPositions", "ReactivationTime", "LightingTime", "ExpectedCode",
    // "DigicodeFlags" and "WiresUser".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The actor's Init, the lights, the wires user found in the bank, then ResetState.
    void Init() override;
    // The wires user forgotten, then the actor's Term.
    void Term() override;
    // ResetState, then the entity's Reset.
    void Reset() override;
    // The actor's state, then one DIG chunk: one word, 1 when the wires are exposed.
    void SaveContext(CChunkWriter& stream) override;
    // The actor's state; a DIG chunk whose word is not 0 exposes the wires (without the animation).
    void RestoreContext(CChunkWriter& stream) override;
    // A hit exposes the wires when the keypad allows it; answered either way.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgDigicodeSuccess(CEntity* sender, CMsgDigicodeSuccess& message) override;
    int32_t OnMsgDigicodeWiresSuccess(CEntity* sender, CMsgDigicodeWiresSuccess& message) override;
    int32_t OnMsgDigicodeFailure(CEntity* sender, CMsgDigicodeFailure& message) override;

    // The run-time flags back to the data's, the wires hidden, the error light out, the key light at 0.
    void ResetState();
    // The error light on (1) or out (0).
    void SwitchErrorLight(float value);
    // Once: the wires exposed and the exposure animation (10) played on the keypad's layer 0.
    void ExposeWires();
    // "ExpectedCode" into the bank's memory: one digit an element.
    void ReadCode(CResourceBank* owner, const oxXMBNode& node);
    // The data's flags into the run-time copies (Load and tests).
    void SetFlags(uint32_t flags);

    // ---- What the hero's keypad use reads.
    bool KeyMatrix(int32_t key, Mat44& out) const override;
    int32_t CodeLength() const override { return expectedCode.count; }
    int32_t CodeDigit(int32_t index) const override;
    float ResultDuration() const override { return reactivationTime; }
    bool SingleKeyMode() const override { return flagBit0 != 0; }
    int32_t Layout() const override { return 0; }
    void SetLastKey(int32_t key) override { lastButton = key; }
    void ApplyRightGlow(float weight) override;
    void RemoveRightGlow() override;
    void RunWrongFeedback() override { SwitchErrorLight(1.0f); }
    void StopWrongFeedback() override { SwitchErrorLight(0.0f); }

    // ---- What scripts ask of it.
    int32_t LastPressedButton() const override { return lastButton; }
    uint8_t& DigicodeUsableByte() override { return usable; }
    uint8_t& WiresAccessedByte() override { return wiresExposed; }
    uint8_t SecondCableByte() const override { return wiresFirst; }
    bool HasCableDevice() const override { return wiresUser != nullptr; }
    // The cable device ("WiresUser", a wiring panel): its pair is the right one; its active byte.
    bool CableCombination() override;
    bool CableDeviceEnabled() const override;
    void AccessWires() override { ExposeWires(); }

    uint32_t digicodeFlags = 0;  // "DigicodeFlags"
    // "ButtonsPositions": each button's frame in the keypad's ("FromRM"), by button number.
    int32_t buttonCount = 0;
    Mat44* buttons = nullptr;
    UintSpan expectedCode;         // "ExpectedCode"
    uint64_t wiresUserId = 0;      // "WiresUser"
    CEntity* wiresUser = nullptr;  // after Init
    CDigicodeLight keyLight;
    CDigicodeLight errorLight;
    float reactivationTime = 0.0f;  // "ReactivationTime", seconds
    float lightingTime = 0.0f;      // "LightingTime", seconds
    uint8_t active = 0;
    uint8_t flagBit1 = 0;
    uint8_t flagBit0 = 0;
    uint8_t wiresExposed = 0;
    uint8_t usable = 0;
    uint8_t flagBit2 = 0;
    uint8_t flagBit3 = 0;
    uint8_t exposeOnHit = 0;
    uint8_t wiresFirst = 0;
    uint8_t flagBit5 = 0;
    int32_t lastButton = 0;

  private:
    void ShowLights();
};

class CDigicodeBehavior final : public CAnimGraphComponent {
  public:
    enum State : int32_t { kClosed = 0, kWired = 1 };
    static CBehaviorClassDesc s_FamilyDesc;  // "_DIG"
    static CBehaviorClassDesc s_ClassDesc;   // "DIGS"

    // The actor behaviour's keys, then "Action_Use_Digicode".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The base's Manage, then, while the keypad is active, the handler of its state.
    void Manage() override;

    CDigicode* Keypad() const;
    // State 0: the keypad's action offered while it is usable (the wires' path when they come first);
    // exposed wires move it to state 1 once the exposure animation has ended.
    void ManageClosed(CDigicode& keypad);
    // The wires device's behaviour to its state 1 while it rests in 0; its action offered while it waits in
    // 2 (and in 0 for a plain wiring panel), available and not used up.
    void DriveWires(CDigicode& keypad);
    // State 1: worked through its wires; without a wires device nothing is offered.
    void ManageWired(CDigicode& keypad);

    CHeroActionOffer* useAction = nullptr;  // "Action_Use_Digicode"
};

// Registers "ADIG", "_DIG" and "DIGS".
void RegisterDigicodeClasses();
