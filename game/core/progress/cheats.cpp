/*
 * Follows the registered key sequences side by side, at most one step per frame, and runs what a
 * finished one is tied to. The constructor fills a fixed table; Update reads pressed actions
 * through the active input config, advances or drops each sequence, and hands a finished one to
 * Switch, which turns the cheat over and starts its message. Cheats with a flag share their state
 * with g_GameConfig in both directions, while the callbacks act on the game through the current
 * ICheatWorld.
 */
#include "game/core/progress/cheats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/platform/debug.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/chunk_stream.h"

CheatManager g_CheatManager;

namespace {

CNoHeroCheatWorld g_noWorld;
// Not null at any time: SetCheatWorld turns null into g_noWorld, so the cheat actions call through
// this pointer unchecked.
ICheatWorld* g_world = &g_noWorld;

ICheatWorld& CheatWorld() {
    return *g_world;
}

constexpr int32_t kMessageColour = kDebugWhite;
constexpr int32_t kMessageTop = 50;
constexpr int32_t kMessageSpacing = 20;
constexpr int32_t kMessageCharWidth = 6;  // per half a character count

// ---- Sequences: a digit of the keypad twice, different for each cheat, then the arrows.

constexpr int32_t U = PL_ACTION_FLASH_UP;
constexpr int32_t D = PL_ACTION_FLASH_DOWN;
constexpr int32_t L = PL_ACTION_FLASH_LEFT;
constexpr int32_t R = PL_ACTION_FLASH_RIGHT;

// Relies on the ten digit actions being numbered in a row: Digit(3) is PL_ACTION_FLASH_0 + 3.
constexpr int32_t Digit(int32_t n) {
    return PL_ACTION_FLASH_0 + n;
}

// A sequence may hold at most CCheat::kSequenceCapacity (16) entries, because Add copies it whole
// into the cheat's own array. Several of these use all 16. The leading digit must differ between
// cheats, as it alone decides which one starts to follow the arrows.
constexpr int32_t kGodModeKeys[] = {Digit(1), Digit(1), U, U, D, D, L, R, L, R, U, D};
constexpr int32_t kInfiniteAmmoKeys[] = {Digit(2), Digit(2), U, U, D, D, L, R, L, R, U, D, U, D, L, R};
constexpr int32_t kInfiniteBatteriesKeys[] = {Digit(3), Digit(3), U, U, D, D, L, R, L, R, U, D, U, D, R, L};
constexpr int32_t kNoHandicapKeys[] = {Digit(4), Digit(4), D, D, U, U, R, L, R, L, D, U, D, U, L, R};
constexpr int32_t kExplosiveKeys[] = {Digit(5), Digit(5), L, R, L, R, U, U, D, D, L, R, L, R, U, D};
constexpr int32_t kWindyWeatherKeys[] = {Digit(6), Digit(6), L, L, R, R, U, U, D, D, L, R};
constexpr int32_t kFlyEyesKeys[] = {Digit(7), Digit(7), U, D, U, D, L, L, R, R, U, D, U, D, L, R};
constexpr int32_t kDrunkKeys[] = {Digit(8), Digit(8), R, L, R, L, D, D, U, U, R, L, R, L};
constexpr int32_t kGimmeAKnifeKeys[] = {Digit(9), Digit(9), D, U, D, U, R, R, L, L, D, U, D, U, R, L};

// ---- Cheat actions

constexpr const char* kClothModel = "Mirel";
constexpr float kWindStep = 0.15f;
constexpr int32_t kDrunkLookAtMode = 4;
constexpr int32_t kSoberLookAtMode = 6;
constexpr int32_t kLookAtActive = 1;

// Adds items until the world refuses one, so an ICheatWorld has to return false at some point for
// this loop to end.
void GiveExplosives(bool) {
    while (CheatWorld().AddHeroItem(2, 3)) {
    }
}

void GiveKnife(bool) {
    CheatWorld().AddHeroItem(6, 4);
}

bool HasClothToBlow() {
    return CheatWorld().FindEnabledCloth(kClothModel) != nullptr;
}

// The change is relative to the cloth's present air value, so WindDown takes back the step that
// WindUp added and leaves other changes to the value in place. The cloth is looked up on each call
// and may be gone by then; nothing happens in that case.
void BlowCloth(float change) {
    ICheatWorld& world = CheatWorld();
    if (void* cloth = world.FindEnabledCloth(kClothModel))
        world.SetClothAirValue(cloth, world.ClothAirValue(cloth) + change);
}

void WindUp(bool) {
    BlowCloth(kWindStep);
}

void WindDown(bool) {
    BlowCloth(-kWindStep);
}

bool HeroCanLookAround() {
    return CheatWorld().HeroExists() && CheatWorld().HeroLookAtUsable();
}

// Stores the request even when the look-at is not active, but applies it at once only when it is.
// An equal mode returns early and causes no update.
void SetLookAtMode(int32_t mode) {
    ICheatWorld& world = CheatWorld();
    if (world.HeroLookAtRequestedMode() == mode) return;
    world.SetHeroLookAtRequestedMode(mode);
    if (world.HeroLookAtState() == kLookAtActive) world.UpdateHeroLookAt();
}

void GetDrunk(bool) {
    SetLookAtMode(kDrunkLookAtMode);
}

void SoberUp(bool) {
    SetLookAtMode(kSoberLookAtMode);
}

// A key pressed in this frame on the first pad, or else on the first keyboard.
bool AnyKeyPressed() {
    for (int32_t type : {kDevController, kDevKeyboard})
        if (const oxDevice* device = oxDevFindDeviceByType(type); device && device->firstPressed >= 0)
            return true;
    return false;
}

}  // namespace

void SetCheatWorld(ICheatWorld* world) {
    g_world = world ? world : &g_noWorld;
}

ICheatWorld& GetCheatWorld() {
    return *g_world;
}

// Only the addresses of the config flags are stored here; their values are first read by Reset or
// Update. The Add calls must follow the order of CheatId, because the lines between them use the
// enumerator as the table index: kExplosive is 4, so it must be the fifth cheat added.
CheatManager::CheatManager() : CManager(kManagerId, "g_CheatManager") {
    CGameConfig::SCheat& cheat = g_GameConfig.Cheat;
    Add(kGodMode, "God Mode", kGodModeKeys, std::size(kGodModeKeys), &cheat.HeroInvincible);
    Add(kInfiniteAmmo, "Infinite Ammo", kInfiniteAmmoKeys, std::size(kInfiniteAmmoKeys), &cheat.InfiniteAmmo);
    Add(kInfiniteBatteries, "Infinite batteries", kInfiniteBatteriesKeys, std::size(kInfiniteBatteriesKeys),
        &cheat.InfiniteBatteries);
    Add(kNoHandicap, "No handicap", kNoHandicapKeys, std::size(kNoHandicapKeys), nullptr);
    Add(kExplosive, "Explosive", kExplosiveKeys, std::size(kExplosiveKeys), nullptr);
    cheats_[kExplosive].switchOn = GiveExplosives;
    cheats_[kExplosive].oneShot = true;
    Add(kWindyWeather, "Windy weather", kWindyWeatherKeys, std::size(kWindyWeatherKeys), nullptr);
    cheats_[kWindyWeather].condition = HasClothToBlow;
    cheats_[kWindyWeather].switchOn = WindUp;
    cheats_[kWindyWeather].switchOff = WindDown;
    Add(kFlyEyes, "Fly eyes", kFlyEyesKeys, std::size(kFlyEyesKeys), &cheat.FlyEyes);
    Add(kDrunk, "Drunk ?", kDrunkKeys, std::size(kDrunkKeys), nullptr);
    cheats_[kDrunk].condition = HeroCanLookAround;
    cheats_[kDrunk].switchOn = GetDrunk;
    cheats_[kDrunk].switchOff = SoberUp;
    Add(kGimmeAKnife, "Gimme a Knife", kGimmeAKnifeKeys, std::size(kGimmeAKnifeKeys), nullptr);
    cheats_[kGimmeAKnife].switchOn = GiveKnife;
    cheats_[kGimmeAKnife].oneShot = true;
}

void CheatManager::Add(int32_t id, const char* name, const int32_t* sequence, int32_t length, bool* flag) {
    CCheat& cheat = cheats_[count_++];
    cheat.id = id;
    std::snprintf(cheat.name, sizeof(cheat.name), "%s", name);
    cheat.sequenceLength = length;
    std::copy(sequence, sequence + length, cheat.sequence);
    cheat.flag = flag;
}

// Changes the bookkeeping alone and runs no switchOn or switchOff. A cheat without a flag ends up
// off.
void CheatManager::Reset() {
    for (int32_t i = 0; i < count_; ++i) {
        CCheat& cheat = cheats_[i];
        cheat.stepTimer = 0.0f;
        cheat.progress = 0;
        cheat.state = cheat.flag && *cheat.flag;
        cheat.messageTimer = 0.0f;
    }
}

void CheatManager::Switch(CCheat& cheat) {
    bool wasOff = !cheat.state;
    // A one-shot cheat stays on after its first use, so a plain toggle would turn it off the
    // second time. With oneShot set, state is true again and switchOn runs on each completion.
    bool state = wasOff || cheat.oneShot;
    if (wasOff || cheat.oneShot) {
        if (cheat.switchOn) cheat.switchOn(state);
    } else if (cheat.switchOff) {
        cheat.switchOff(state);
    }
    cheat.state = state;
    if (cheat.flag) *cheat.flag = state;
    cheat.messageTimer = kMessageTime;
    cheat.progress = 0;
    cheat.stepTimer = 0.0f;
    // Shown for a while as debug text; the log keeps it.
    if (oxLogChannel* log = ProgressLogChannel())
        log->Message(state ? "%s Enabled !\n" : "%s Disabled !\n", cheat.name);
}

void CheatManager::Update() {
    const CGameConfig::SCheat& settings = g_GameConfig.Cheat;
    ICheatWorld& world = CheatWorld();
    CInputConfig* input = GetActiveInputConfig();
    // Leaving here also stops the timers: a half-entered sequence or a message stays as it was
    // until updates go on.
    if (!settings.UseCommandCheats || !world.HeroExists() || !input) return;
    float dt = world.FrameTime();
    bool anyKey = AnyKeyPressed();
    int32_t messages = 0;
    for (int32_t i = 0; i < count_; ++i) {
        CCheat& cheat = cheats_[i];
        // Must come before the keys are looked at, since Switch toggles from this state. If game
        // code has cleared the flag, the next complete sequence enables the cheat instead of
        // disabling it.
        if (cheat.flag) cheat.state = *cheat.flag;  // a change made elsewhere is seen
        if (cheat.sequenceLength > 0) {
            if (cheat.progress >= 1) cheat.stepTimer -= dt;
            // The time-out is tested before the key, so a right key in the frame that uses up the
            // time is not counted. With 0.2 s frames the 0.5 s left after a press go to 0.3, 0.1
            // and then -0.1, which drops the sequence.
            if (cheat.progress >= 1 && cheat.stepTimer <= 0.0f) {
                cheat.progress = 0;
                cheat.stepTimer = 0.0f;
            } else if (input->IsActionPressed(cheat.sequence[cheat.progress])) {
                if (cheat.progress < cheat.sequenceLength - 1) {
                    ++cheat.progress;
                    cheat.stepTimer = kStepTime;
                } else if (!cheat.condition || cheat.condition()) {
                    Switch(cheat);
                }
            } else if (anyKey) {
                cheat.progress = 0;
                cheat.stepTimer = 0.0f;
            }
        }
        cheat.messageTimer = std::max(cheat.messageTimer - dt, 0.0f);
        if (!settings.DisplayCommandCheats || !(cheat.messageTimer > 0.0f)) continue;
        int32_t length = std::snprintf(message_, sizeof(message_),
                                       cheat.state ? "%s Enabled !" : "%s Disabled !", cheat.name);
        // Centres the line roughly: "God Mode Enabled !" has 18 characters, so at a width of 1280
        // it starts at 640 - 6 * 9 = 586. Messages shown together are stacked 20 apart, at 50, 70
        // and so on.
        int32_t x = g_GameConfig.Video.ResolutionWidth / 2 - kMessageCharWidth * (length / 2);
        g_oxDebug.SetColourIndex(kMessageColour);
        g_oxDebug.PrintfAt(x, kMessageTop + kMessageSpacing * messages++, "%s", message_);
    }
}

bool CheatManager::IsNoHandicapOn() const {
    for (int32_t i = 0; i < count_; ++i)
        if (cheats_[i].id == kNoHandicap) return cheats_[i].state;
    return false;
}

// The whole-struct assignment overwrites the sequence too, so the destination's own is set aside
// first and put back if the source's does not fit. The flag pointer is copied as well, after which
// both cheats mirror the same flag.
void CCheat::Assign(CCheat& destination, const CCheat& source) {
    const int32_t capacity = destination.sequenceCapacity;
    const int32_t keptLength = destination.sequenceLength;
    int32_t keptSequence[kSequenceCapacity];
    std::memcpy(keptSequence, destination.sequence, sizeof keptSequence);
    destination = source;
    destination.sequenceCapacity = capacity;
    // The capacity is an ordinary field that can be changed, so the length is also held against
    // the real size of the array.
    const bool fits = source.sequenceLength >= 0 && source.sequenceLength <= capacity &&
                      source.sequenceLength <= kSequenceCapacity;
    if (!fits) {
        destination.sequenceLength = keptLength;
        std::memcpy(destination.sequence, keptSequence, sizeof keptSequence);
    }
}
