#include "game/core/frame/frame_timer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compat/sys/thread.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxsys.h"
#include "game/core/bridges/libraries/audio_bridge.h"
#include "game/core/bridges/world/banks_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/movie_player.h"
#include "game/core/frame/window_events.h"
#include "game/core/startup/log_channels.h"

namespace {

// The system library's counter and the audio library's clock.
class CEngineClock : public CTimerClock {
  public:
    uint64_t Ticks() override { return TimerReadTicks(); }
    uint64_t Frequency() override { return TimerFrequency(); }
    float AudioSeconds() override { return AudioClockSeconds(); }
    void Sleep(uint64_t ticks) override {
        uint64_t frequency = std::max<uint64_t>(Frequency(), 1);
        compat::SleepMs(static_cast<uint32_t>(std::min<uint64_t>(ticks * 1000 / frequency, UINT32_MAX)));
    }
    bool QuitRequested() override { return g_QuitRequest.load() != 0 || g_GameFlow.quitRequested; }
    // A full-screen movie's pictures come by the wall clock: stepped frames under it would only spin
    // (tens of thousands of frames over a one-second boot movie, counting minutes of game time in the front
    // end), so they go at the cap as a player's do.
    bool RealTimeWorkInFlight() override {
        return GameWaitsForRealTimeWork() || MoviePlayer().PlaysFullScreen();
    }
};

CEngineClock g_engineClock;

constexpr uint64_t kNoLimit = UINT64_MAX;
constexpr double kTwoPow64 = 18446744073709551616.0;

// A tick count from a product of ticks and a factor, truncated; a negative or NaN product counts 0.
uint64_t TruncatedTicks(double ticks) {
    if (!(ticks > 0.0)) return 0;
    return ticks >= kTwoPow64 ? kNoLimit : static_cast<uint64_t>(ticks);
}

uint64_t ScaledTicks(uint64_t ticks, float factor) {
    return factor == 1.0f ? ticks : TruncatedTicks(static_cast<double>(ticks) * factor);
}

// The slowest cap: a frame never waits for more than a second.
constexpr float kLowestMaxFps = 1.0f;

// The shortest frame at MaxFPS; 0 (no wait) for a MaxFPS below 1.
uint64_t MinFrameTicks(uint64_t frequency, float maxFps) {
    return maxFps >= kLowestMaxFps ? TruncatedTicks(static_cast<double>(frequency) / maxFps) : 0;
}

// The most a frame counts for: the frequency divided by MinFPS taken as an integer; no limit when that
// integer is not positive.
uint64_t MaxFrameTicks(uint64_t frequency, float minFps) {
    if (!(minFps >= 1.0f)) return kNoLimit;
    return minFps >= kTwoPow64 ? 0 : frequency / static_cast<uint64_t>(minFps);
}

float TicksToSeconds(double ticks, uint64_t frequency) {
    return static_cast<float>(ticks / static_cast<double>(frequency));
}

}  // namespace

CFrameTimer g_FrameTimer(g_engineClock);

void CFrameTimer::Start(bool fullReset) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CGameConfig::SVideo& video = g_GameConfig.Video;
    // Start runs again with each new game: the same settings are warned about once.
    const bool warn = !warned_ || std::memcmp(&warnedMaxFps_, &video.MaxFPS, sizeof(float)) != 0 ||
                      std::memcmp(&warnedMinFps_, &video.MinFPS, sizeof(float)) != 0;
    warned_ = true;
    warnedMaxFps_ = video.MaxFPS;
    warnedMinFps_ = video.MinFPS;
    if (warn) {
        if (!(video.MaxFPS > 0.0f))
            OX_LOG_AT(g_GameLogChannel, kLogWarning,
                      "MaxFPS %g is not positive: the frame rate is not capped", video.MaxFPS);
        else if (video.MaxFPS < kLowestMaxFps)
            OX_LOG_AT(g_GameLogChannel, kLogWarning, "MaxFPS %g is below 1: the frame rate is not capped",
                      video.MaxFPS);
        if (!(video.MinFPS >= 1.0f))
            OX_LOG_AT(g_GameLogChannel, kLogWarning,
                      "MinFPS %g is below 1: the game time of one frame is not limited", video.MinFPS);
    }
    frequency_ = std::max<uint64_t>(clock_->Frequency(), 1);
    const bool stepped = g_GameConfig.Debug.EnableSteppedClock;
    const bool canStep = MinFrameTicks(frequency_, video.MaxFPS) > 0;
    if (stepped && !canStep && warn)
        OX_LOG_AT(g_GameLogChannel, kLogWarning,
                  "EnableSteppedClock needs a MaxFPS of 1 or more (MaxFPS %g): the real clock is used",
                  video.MaxFPS);
    if (stepped && canStep && !toldStepped_) {
        toldStepped_ = true;
        g_GameLogChannel.Message(
            "Stepped clock: each frame counts 1/MaxFPS s and the frame cap does not wait; audio mixing and "
            "output, the file queues, full-screen movies, the render hand-shake's time-outs and the "
            "per-frame work budgets keep real time; the AI steps' work budgets count no time\n");
    }
    stepped_ = stepped && canStep;
    startStepTicks_ = MinFrameTicks(frequency_, video.MaxFPS);
    realLastTick_ = clock_->Ticks();
    if (fullReset) {
        lastTick = Now();
        frameTicks = realTicks = gameTicks = speedTicks = 0;
        realTime = realFrameTime = audioClock = audioFrameTime = 0.0f;
        gameTime = gameFrameTime = frameRate = speedTime = speedFrameTime = 0.0f;
        frameCount = 0;
    }
    gameSpeed = savedGameSpeed = video.DefaultGameSpeed;
    scale = scaleTarget = 1.0f;
    scaleRate = 0.0f;
}

void CFrameTimer::Tick() {
    ZORVA_ASSERT_MAIN_THREAD();
    ++frameCount;
    const CGameConfig::SVideo& video = g_GameConfig.Video;

    const uint64_t minTicks = MinFrameTicks(frequency_, video.MaxFPS);
    uint64_t now = 0;
    float audioNow = 0.0f;
    if (stepped_) {
        // A frame waits only for what real-time threads bring the game, and never longer than at the cap.
        WaitForFrameCap(realLastTick_, minTicks, &CTimerClock::RealTimeWorkInFlight);
        realLastTick_ = clock_->Ticks();
        // A MaxFPS changed in play to no cap keeps the step the game started with: game time goes on.
        steppedTicks_ += minTicks > 0 ? minTicks : startStepTicks_;
        now = steppedTicks_;
        audioNow = TicksToSeconds(static_cast<double>(steppedTicks_), frequency_);
    } else {
        WaitForFrameCap(lastTick, minTicks);
        now = clock_->Ticks();
        audioNow = clock_->AudioSeconds();
    }

    if (scale != scaleTarget && !frozen) {
        float step = scaleRate * realFrameTime;
        scale =
            scale < scaleTarget ? std::min(scale + step, scaleTarget) : std::max(scale - step, scaleTarget);
    }

    frameTicks = now - lastTick;
    lastTick = now;
    realTicks += frameTicks;

    audioFrameTime = audioNow - audioClock;
    audioClock = audioNow;

    realTime = TicksToSeconds(static_cast<double>(realTicks), frequency_);
    realFrameTime = TicksToSeconds(static_cast<double>(frameTicks), frequency_);

    uint64_t limited = std::min(frameTicks, MaxFrameTicks(frequency_, video.MinFPS));
    speedTicks += ScaledTicks(limited, gameSpeed);
    speedTime = TicksToSeconds(static_cast<double>(speedTicks), frequency_);
    speedFrameTime = TicksToSeconds(static_cast<double>(limited) * gameSpeed, frequency_);

    float effectiveScale = frozen ? 0.0f : gameSpeed * scale;
    gameTicks += ScaledTicks(limited, effectiveScale);
    gameFrameTime = TicksToSeconds(static_cast<double>(limited) * effectiveScale, frequency_);
    gameTime = TicksToSeconds(static_cast<double>(gameTicks), frequency_);
    frameRate = gameFrameTime > 0.001f ? 1.0f / gameFrameTime : 0.0f;
}

void CFrameTimer::WaitForFrameCap(uint64_t since, uint64_t minTicks, bool (CTimerClock::*onlyFor)()) {
    // A sleep may overshoot by about a millisecond: the last ones are spun for a precise cap. Sleeps are
    // short, so that a quit request is seen soon.
    const uint64_t spinTicks = frequency_ / 500;
    // Waits for real-time work look again every millisecond, so that the frame goes on once it is done.
    const uint64_t longestSleep = onlyFor ? std::max<uint64_t>(frequency_ / 1000, 1) : frequency_ / 100;
    for (;;) {
        uint64_t waited = clock_->Ticks() - since;
        if (waited >= minTicks || clock_->QuitRequested()) return;
        if (onlyFor && !(clock_->*onlyFor)()) return;
        uint64_t left = minTicks - waited;
        if (left > spinTicks) clock_->Sleep(std::min(left - spinTicks, longestSleep));
    }
}

float CFrameTimer::Seconds() const {
    // The stepped clock stands still between two ticks.
    if (stepped_) return 0.0f;
    return TicksToSeconds(static_cast<double>(clock_->Ticks() - lastTick), frequency_);
}

void CFrameTimer::SetTimeScale(float value, float duration) {
    if (!(duration > 0.0f)) {
        scale = scaleTarget = value;
        scaleRate = 0.0f;
    } else if (scaleTarget >= scale) {
        scaleTarget = value;
        scaleRate = std::fabs(scale - value) / duration;
    }
}

void CFrameTimer::ResetTimeScale(float duration) {
    if (!(duration > 0.0f)) {
        scale = scaleTarget = 1.0f;
        scaleRate = 0.0f;
    } else if (scaleTarget != 1.0f) {
        scaleTarget = 1.0f;
        scaleRate = std::fabs(1.0f - scale) / duration;
    }
}

void CFrameTimer::StopGameSpeed() {
    if (paused) return;
    savedGameSpeed = gameSpeed;
    gameSpeed = 0.0f;
    paused = true;
}

void CFrameTimer::RestoreGameSpeed() {
    if (!paused) return;
    gameSpeed = savedGameSpeed;
    paused = false;
}
