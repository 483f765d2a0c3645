// What every player copies from the library when it is created, and the pointer input all players share.
#pragma once

#include <cstdint>

namespace flash {

// Twenty 32-bit words, in this order.
struct PlayerConfig {
    uint32_t variableRecords = 64;  // the table of movie variables ("numActionVar")
    uint32_t valueStackBytes = 2048;
    uint32_t morphVertices = 2048;
    uint32_t clipOutputPoints = 128;
    uint32_t maskEntries = 1024;
    uint32_t pendingActions = 64;  // action streams queued per clip instance
    uint32_t buttonInstances = 32;
    float scale = 1.0f;
    uint32_t soundsOff = 0;  // nonzero: StartSound tags do nothing
    uint8_t drawBackground = 0;
    uint8_t padding0[3] = {};
    uint32_t renderMode = 0;  // 2: no calls to the host renderer
    uint8_t simpleRendering = 0;
    uint8_t utf8Text = 0;
    uint8_t wideText = 0;  // set by the host
    uint8_t masksOff = 0;
    uint32_t traceLevel = 0;
    uint8_t catchUp = 1;  // up to 4 frames per update instead of 1
    uint8_t spare0 = 0;
    uint8_t spare1 = 0;
    uint8_t buttonsTakeInput = 0;
    uint8_t drawButtonHitAreas = 0;
    uint8_t padding1[3] = {};
    int32_t underlineThickness = 100;
    int32_t underlineAscent = 100;
    int32_t cursorThickness = 100;
    int32_t tabulationLength = 4;
    float spareScale = 1.0f;
};
static_assert(sizeof(PlayerConfig) == 80, "twenty words");

class Button;

// The pointer as the game writes it before each update: position in the units of the viewport given to
// the player's draw, the three buttons, and what the buttons of all players make of it.
struct PointerState {
    float x = 0.0f;
    float y = 0.0f;
    uint8_t left = 0;
    uint8_t second = 0;
    uint8_t third = 0;
    Button* captured = nullptr;   // the push button pressed and still held
    uint32_t lastState = 0;       // the last non-idle state a button entered; the game clears it
    uint8_t noHitYet = 0;         // set by the game before each update
    Button* hitButton = nullptr;  // cleared by the game before each update
};

}  // namespace flash
