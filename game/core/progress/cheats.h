// The cheat list: the player switches cheats on and off in play by entering a fixed sequence of input
// actions, each within half a second of the one before. A cheat toggles a flag of g_GameConfig's Cheat
// section, which game code reads, or runs actions of its own; with [Cheat] DisplayCommandCheats each
// change is shown for two seconds as a line of debug text.
//
// Main thread: the manager is updated in the fourth update pass while the game runs.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"

// What the cheats reach of the game around them. The game installs its own with SetCheatWorld; until
// then no hero exists and no sequence is followed.
class ICheatWorld {
  public:
    virtual ~ICheatWorld() = default;
    virtual float FrameTime() const = 0;  // seconds of game time in this frame
    virtual bool HeroExists() const = 0;
    // The hero's look-at component (its component of kind 2): present and not disabled.
    virtual bool HeroLookAtUsable() const = 0;
    virtual int32_t HeroLookAtRequestedMode() const = 0;
    virtual void SetHeroLookAtRequestedMode(int32_t mode) = 0;
    virtual int32_t HeroLookAtState() const = 0;
    // Applies the requested mode at once.
    virtual void UpdateHeroLookAt() = 0;
    // One new item of the kind in the hero's inventory; false when it was refused.
    virtual bool AddHeroItem(int16_t kind, int16_t subKind) = 0;
    // An enabled cloth of the model of that name, or null.
    virtual void* FindEnabledCloth(const char* modelName) const = 0;
    virtual float ClothAirValue(const void* cloth) const = 0;
    // Stores the air value and shifts the cloth's points by the change.
    virtual void SetClothAirValue(void* cloth, float value) = 0;
};

// A world without a hero: no frame time, no look-at, no items, no cloth. What the cheats see until a
// world is installed; a world that has only some of these derives from it.
class CNoHeroCheatWorld : public ICheatWorld {
  public:
    float FrameTime() const override { return 0.0f; }
    bool HeroExists() const override { return false; }
    bool HeroLookAtUsable() const override { return false; }
    int32_t HeroLookAtRequestedMode() const override { return 0; }
    void SetHeroLookAtRequestedMode(int32_t) override {}
    int32_t HeroLookAtState() const override { return 0; }
    void UpdateHeroLookAt() override {}
    bool AddHeroItem(int16_t, int16_t) override { return false; }
    void* FindEnabledCloth(const char*) const override { return nullptr; }
    float ClothAirValue(const void*) const override { return 0.0f; }
    void SetClothAirValue(void*, float) override {}
};

// Null restores the world without a hero.
void SetCheatWorld(ICheatWorld* world);
ICheatWorld& GetCheatWorld();

struct CCheat {
    static constexpr int32_t kSequenceCapacity = 16;

    // Copies every field of the source but the capacity of the key sequence; the sequence itself (its
    // length and actions) only when it fits the destination's capacity, else the destination keeps its
    // own.
    static void Assign(CCheat& destination, const CCheat& source);

    int32_t id = 0;
    char name[256] = {};
    int32_t sequenceCapacity = kSequenceCapacity;
    int32_t sequenceLength = 0;
    int32_t sequence[kSequenceCapacity] = {};  // player actions
    bool (*condition)() = nullptr;             // asked when the sequence is complete; none: always
    void (*switchOn)(bool state) = nullptr;
    void (*switchOff)(bool state) = nullptr;
    bool oneShot = false;    // an action: always switches on
    float stepTimer = 0.0f;  // seconds left to press the next action
    int32_t progress = 0;    // the next action expected
    bool state = false;
    bool* flag = nullptr;  // the g_GameConfig flag the state mirrors
    float messageTimer = 0.0f;
};

class CheatManager : public CManager {
  public:
    static constexpr uint32_t kManagerId = 57;
    static constexpr int32_t kCapacity = 16;
    static constexpr float kStepTime = 0.5f;
    static constexpr float kMessageTime = 2.0f;
    enum CheatId : int32_t {
        kGodMode,
        kInfiniteAmmo,
        kInfiniteBatteries,
        kNoHandicap,
        kExplosive,
        kWindyWeather,
        kFlyEyes,
        kDrunk,
        kGimmeAKnife,
    };

    CheatManager();

    void OnEngineStart() override { Reset(); }
    void OnEngineQuit() override { Reset(); }
    void UpdatePass3() override { Update(); }

    // Every cheat back to its first action, its state from its flag, no message.
    void Reset();
    void Update();
    bool IsNoHandicapOn() const;

    int32_t Count() const { return count_; }
    CCheat& Cheat(int32_t index) { return cheats_[index]; }

  private:
    void Add(int32_t id, const char* name, const int32_t* sequence, int32_t length, bool* flag);
    void Switch(CCheat& cheat);

    CCheat cheats_[kCapacity];
    int32_t count_ = 0;
    char message_[300] = {};
};

extern CheatManager g_CheatManager;
