// Transition players: the simpler way to animate. A player plays one macro instance at a time and, asked
// to play something else, cross-fades from what plays now to the new request, with the transition chosen
// from a small table carried by each request. Hosts keep players in a list, one per animation layer, keyed;
// each update writes into the default player's current pose, directly or combined with what is there.
#pragma once

#include <cstdint>

#include "engine/anim/graph/anm_macro.h"

// A transition: target animation id (-2 any), and A, B, C whose negative values are codes.
struct oxAnmTransitionEntry {
    int32_t target = -2;
    float a = 0, b = 0, c = 0;
};

// Codes of A, B and C.
inline constexpr float kAnmTransKeepRunning = -1.0f;  // A: runs; B: starts at 0 and runs; C: the new duration
inline constexpr float kAnmTransFollowBlend = -3.0f;  // A: speed follows both durations; B: follows ratio
inline constexpr float kAnmTransWaitForEnd = -4.0f;   // A: waits for the current animation's end
inline constexpr float kAnmTransFromShown = -5.0f;    // A: from the last shown pose, incrementally
inline constexpr float kAnmTransFromSnapshot = -6.0f;  // A: from a snapshot of the last shown pose
inline constexpr float kAnmTransFollowRatio = -10.0f;  // B: starts at 0 and follows the current ratio

struct oxAnmPlayRequest {
    int32_t layerKey = 0;
    int32_t animationId = -1;  // compared to decide whether a request is new
    int32_t macroType = 0;
    const uint8_t* macroData = nullptr;
    uint32_t macroFlags = 0;
    uint32_t transitionCount = 0;
    const oxAnmTransitionEntry* transitions = nullptr;
    uintptr_t callerWords[2] = {};
};

struct oxAnmTransitionPlayer {
    enum : uint32_t { kIdle = 0, kPlaying = 1, kInTransition = 2 };
    enum : uint32_t { kEventEnded = 2, kEventInWrapSpan = 4, kEventEnteredWrapSpan = 8 };

    int32_t key = 0;
    oxAnmTransitionPlayer* nextPlayer = nullptr;
    uint32_t combineMode = 0;  // 0 write; 1 copy; 2 blend in at 0.5; 3 at the weight; 4 add as a difference
    float combineWeight = 1.0f;
    uint32_t state = kIdle;
    oxAnmPlayRequest current;
    oxAnmMacroInstance currentInstance;
    float currentTime = 0;
    float transitionDuration = 0;
    oxAnmPlayRequest pending;
    oxAnmMacroInstance nextInstance;
    float nextTime = 0;
    float elapsed = 0;
    float a = 0, b = 0, c = 0;
    uint32_t events = 0;
    float speed = 1.0f;
    float level = 0;  // the default player's start level during updates is trunc(level × 65535)

    void Reset();
    void Play(const oxAnmPlayRequest& request);
    void Update(float seconds);

  private:
    void StartRequest(const oxAnmPlayRequest& request, float startTime);
    void RequestTransition(const oxAnmPlayRequest& request);
    void StartTransition();
    void EndTransition();
    // The state's update; false when the frame is not done (the state it led to runs too).
    bool UpdatePlaying(float step);
    bool UpdateTransition(float step);
    void ApplyLevel() const;
};

// The host's list, linked by nextPlayer.
void oxAnmResetAll(oxAnmTransitionPlayer* first);
// Play on the first player whose key is the request's layer key; nothing when none is.
void oxAnmPlayOnLayer(oxAnmTransitionPlayer* first, const oxAnmPlayRequest& request);
void oxAnmUpdateAll(oxAnmTransitionPlayer* first, float seconds);
