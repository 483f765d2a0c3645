// "HLLA" (`CHeroLampBehavior`): the left hand holding a lamp. Taken into the hand, the lamp lights as the
// hand becomes ready; in its look state the player steers where the lamp points, the hero's two look values
// blending the left arm between nine poses (a 3 x 3 grid: down, centre, up by left, centre, right); in its
// filter state the lamp's light takes the colour of a filter held in the other hand. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/hands/hero_hand.h"

class CLampObject;

// The nine look variables' weights for the hero's look values (v: 0 down, 1 up; h: 0 left, 1 right), in
// the order of CHeroLampBehavior::kLookVariables: the quadrant holding (h, v) takes the bilinear weights of
// its local coordinates, every other entry 0. The values are clamped to [0, 1].
void LampLookWeights(float v, float h, float (&weights)[9]);

class CHeroLampBehavior : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLLA"
    static constexpr int32_t kStateCount = 12;
    static constexpr int32_t kReady = 2;
    static constexpr int32_t kLook = 10;
    static constexpr int32_t kFilter = 11;
    static constexpr int32_t kToggleAction = 63;
    static constexpr int32_t kLookVariableCount = 9;
    static const char* const kLookVariables[kLookVariableCount];
    // The hero's state flag set while the lamp takes a filter's colour outside the subjective view.
    static constexpr uint32_t kFilterFlag = 1u << 3;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void End(CBehavior* next) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Manage() override;
    bool AcceptsHandEvent(int32_t event, uint8_t* flag) override;
    void OnHandEvent(int32_t event) override;

    CLampObject* Lamp() const;
    // Both look values back to the centre and the grid's weights with them.
    void CentreLook();
    // The look values' step towards the player's request; the grid follows them.
    void UpdateLook(float dt);
    // The lamp light's colour from the filter in the other hand (with the flag), else its own.
    void ApplyFilterColour(bool allowed);

    // ---- What the behaviour reads of the hero and the game (tests replace them)
    virtual bool InSubjectiveView() const;
    // The player's look request, each in [0, 1] (0.5: none).
    virtual void LookRequest(float& v, float& h) const;
    virtual bool TogglePressed() const;
    // The other hand holds an object with a colour filter (no such component exists yet: never).
    virtual bool OtherHandHasFilter() const;
    virtual float FrameTime() const;
    virtual void SetAnimVariable(const char* name, float value);

    float lookRate = 2.0f;        // "DurationFromUpToDown", then 2 / that
    float stickDeadZone = 0.6f;   // "StickDeadZone" (kept)
    float stickMaxValue = 0.75f;  // "StickMaxValue" (kept)
    // The hero's look values: vertical (0 down, 1 up), horizontal (0 left, 1 right).
    float lookVertical = 0.5f, lookHorizontal = 0.5f;
    struct CBlend {
        const char* name = nullptr;
        float weight = 0.0f;
    };
    static constexpr int32_t kBlendCapacity = 32;
    CBlend blendList[kBlendCapacity];
    int32_t blendCount = 0;

  private:
    void WriteBlends(float v, float h);
};

// Registers "HLLA".
void RegisterHeroLampBehavior();
