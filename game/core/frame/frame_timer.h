// The engine's frame timer: advanced once per advancing frame, it caps the frame rate at [Video] MaxFPS
// (sleeping for most of the wait and spinning for its last moment, and ending it early on a quit
// request), measures the real frame time, lets one frame count for at most 1/[Video] MinFPS of
// game time, and derives the game's times under the game speed (0 while paused) and a time scale that
// game code moves smoothly. Tick sums are kept in 64 bits and the float times derived from them on
// every tick, so the totals do not drift. Main thread only.
//
// Under the stepped clock ([Debug] EnableSteppedClock, for tests that need game time only) the timer's
// clock advances by exactly one frame of MaxFPS per frame and the cap does not wait, so that a run goes at
// the processor's speed and counts the same game time, frame by frame, as one at the cap. Only while work
// that real-time threads do for the game is in flight (file reads, banks loading) does a frame still wait,
// up to one frame of real time, so that what the game waits for arrives in the same frame as at the cap.
#pragma once

#include <cstdint>

// Where the timer reads time. The engine's clock is the system library's high-resolution counter and
// the audio library's clock; tests give their own.
class CTimerClock {
  public:
    virtual ~CTimerClock() = default;
    virtual uint64_t Ticks() = 0;  // counter value since start-up
    virtual uint64_t Frequency() = 0;
    virtual float AudioSeconds() = 0;
    // Lets about `ticks` pass without using the processor.
    virtual void Sleep(uint64_t ticks) = 0;
    // Whether the game is asked to quit: a frame that waits for the cap then ends at once.
    virtual bool QuitRequested() = 0;
    // Whether real-time threads still work on something the game waits for (file reads, banks loading):
    // a frame of the stepped clock waits for it.
    virtual bool RealTimeWorkInFlight() { return false; }
};

class CFrameTimer {
  public:
    explicit CFrameTimer(CTimerClock& clock) : clock_(&clock) {}

    // Before the first frame and at every quit of the current game; a full reset also clears every
    // total. Logs a warning for a MaxFPS below 1 or a MinFPS that is not positive: such a value means no
    // cap (a frame would last more than a second), or no limit to the game time of one frame.
    void Start(bool fullReset);
    void Tick();
    // Seconds since the last tick.
    float Seconds() const;
    // Whether the frames run on the stepped clock (set by Start).
    bool Stepped() const { return stepped_; }

    // Moves the scale to value over duration seconds of real time (at once when the duration is not
    // positive). A request made while the scale moves down is ignored.
    void SetTimeScale(float value, float duration);
    void ResetTimeScale(float duration);

    // While the game is paused its speed is 0; the speed it had is saved once and restored.
    void StopGameSpeed();
    void RestoreGameSpeed();
    // While something holds game time (streaming not ready, loading screens) the time scale counts as 0
    // and stands still; it goes on from where it was when the hold ends.
    void FreezeGameTime() { frozen = true; }
    void UnfreezeGameTime() { frozen = false; }

    float savedGameSpeed = 1.0f;
    float gameSpeed = 1.0f;
    float scale = 1.0f;
    float scaleTarget = 1.0f;
    float scaleRate = 0.0f;
    float realTime = 0.0f;
    float realFrameTime = 0.0f;  // unlimited
    float audioClock = 0.0f;
    float audioFrameTime = 0.0f;
    float gameTime = 0.0f;
    float gameFrameTime = 0.0f;
    float frameRate = 0.0f;  // 0 when the game frame time is 0.001 s or less
    float speedTime = 0.0f;
    float speedFrameTime = 0.0f;
    uint64_t lastTick = 0;
    uint64_t frameTicks = 0;
    uint64_t realTicks = 0;
    uint64_t gameTicks = 0;
    uint64_t speedTicks = 0;
    uint32_t frameCount = 0;
    bool paused = false;
    bool frozen = false;

  private:
    // Until minTicks of the clock have passed since `since`, or a quit is requested; while `onlyFor`
    // answers true, when given.
    void WaitForFrameCap(uint64_t since, uint64_t minTicks, bool (CTimerClock::*onlyFor)() = nullptr);
    // The clock's value: the stepped count under the stepped clock.
    uint64_t Now() { return stepped_ ? steppedTicks_ : clock_->Ticks(); }

    CTimerClock* clock_;
    uint64_t frequency_ = 1;
    // The settings the warnings of Start were given for: a restart with the same settings warns no more.
    bool warned_ = false;
    float warnedMaxFps_ = 0.0f;
    float warnedMinFps_ = 0.0f;
    bool stepped_ = false;
    bool toldStepped_ = false;
    uint64_t steppedTicks_ = 0;    // the stepped clock: frames of MaxFPS counted since start-up
    uint64_t startStepTicks_ = 0;  // one frame of the MaxFPS the timer was started with
    uint64_t realLastTick_ = 0;    // the real clock at the last tick, for the waits of the stepped clock
};

extern CFrameTimer g_FrameTimer;
