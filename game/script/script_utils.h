// General-purpose script functions: game time and slow motion, random choice, the arithmetic that the
// script language's number type lacks, and values interpolated by the game clock. Script numbers are
// single-precision floats; an argument that is missing or does not read as a number counts as 0. Every
// function clears its arguments before pushing its results. Main thread only.
#pragma once

// The interpolations, for native callers as well.
float InterpolateValueWithSpeed(float value, float from, float to, float speed, float dt);
float InterpolateValueWithTime(float startTime, float from, float to, float duration, float now);

// The frame timer's time scale, which slow motion moves. The game installs its frame timer at start-up;
// without one the slow-motion functions log an error and change nothing.
class IScriptTimeScale {
  public:
    virtual ~IScriptTimeScale() = default;
    // Towards the factor over the duration of real time (at once when the duration is not positive).
    virtual void SetTimeScale(float factor, float duration) = 0;
    virtual void ResetTimeScale(float duration) = 0;
};
void SetScriptTimeScale(IScriptTimeScale* scale);

// Registers the functions above as script globals (defined when the script modules open).
void RegisterScriptUtilityFunctions();
