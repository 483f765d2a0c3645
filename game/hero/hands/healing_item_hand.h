// "HLBD" (`CHeroHealingItemHandBehavior`): the hand holding a bandage. It stays in its hold state; while
// the hero treats his wounds and the selected zone holds an open wound that nothing treats yet, the use
// press plays the bandaging animation (node 5401) over the hold, whose track tells the healing behaviour
// when the bandage goes on ("Apply_Bandage"). Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/hands/hero_hand.h"

class CHeroHealingItemHandBehavior : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLBD"
    static constexpr int32_t kStateCount = 13;
    static constexpr int32_t kHold = 2;
    static constexpr int64_t kHoldNode = 5400;
    static constexpr int64_t kUseNode = 5401;

    void Manage() override;
    bool AcceptsHandEvent(int32_t event, uint8_t* flag) override;
    void OnHandEvent(int32_t event) override;
    void ResetHandState() override;

    // ---- What the behaviour reads of the hero (tests replace them)
    // The hero's running behaviour is the healing ("HHEL") and his selected zone holds an open wound that
    // is not bandaged.
    virtual bool SelectedWoundTakesBandage() const;

    // Seconds of the current use request.
    float UseTime = 0.0f;
    int32_t unused = 0;
};

// Registers "HLBD".
void RegisterHeroHealingItemHandBehavior();
