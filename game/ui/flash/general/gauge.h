// The slider of the option pages and the phone: a value between a minimum and a maximum shown as a level
// (0 to steps) of a gauge clip, changed by its arrows (held while their buttons are down), the mouse
// wheel and dragging. The page that owns a gauge sets its range, steps, rate, orientation and paths,
// binds its movie and updates it each frame. Main thread only.
#pragma once

#include <cstdint>

class CFlashMovie;

class CFlashGauge {
  public:
    enum Orientation : uint32_t { kHorizontal = 0, kVertical = 1 };

    // The value held in [minimum, maximum]; with a movie the level variable gets floor(steps * ratio) + 1
    // (the movies count from 1) and the shown gauge clip goes to that frame.
    void SetGaugeValue(float x);
    // The arrows, the wheel and the drag over the frame time.
    void UpdateGauge(float seconds);
    // "arwl"/"arwd" hold the decrease arrow, "arwr"/"arwu" the increase arrow, "prga" starts dragging;
    // false for any other command. A gauge that is not shown ignores them.
    bool OnGaugeCommand(const char* command);
    // A gauge shown takes its clip's screen rectangle for dragging.
    void ShowGauge(bool shown);

    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float arrowRate = 1.0f;     // value units a second while an arrow is held
    bool proportional = false;  // the rate is the whole range instead
    float steps = 18.0f;
    bool shown = false;
    bool edited = false;
    bool unchanged = false;
    uint32_t orientation = kHorizontal;
    float rect[4] = {};  // x, y, width, height in pointer units
    CFlashMovie* movie = nullptr;
    const char* levelVariable = nullptr;  // "/options/audio:level"
    const char* gaugeClip = nullptr;      // "/options/audio/gauge"
    bool dragging = false;
    bool decreasing = false;
    bool increasing = false;
};
