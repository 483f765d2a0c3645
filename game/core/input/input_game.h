// What the input configuration reads of the game around it: the player options, whether the game is
// paused, and the hero. The game installs its own with SetInputGame (the options, game flow and hero code
// are written elsewhere); without one the configuration runs with the default options, never paused and
// without a hero.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

// Player option flags the input configuration reads.
enum : uint32_t {
    kOptionInvertVertical = 1,
    kOptionInvertHorizontal = 2,
    kOptionVibration = 4,
    kOptionCameraOnMouse = 8,  // the camera actions are on the mouse
    kOptionPadInUse = 0x10,    // the active input device is a pad
    kOptionJoystickInUse = 0x20,
};

// The hero as the input configuration sees it.
class IInputHero {
  public:
    virtual ~IInputHero() = default;
    // Bit 0 set: the hero is in a state where the mouse moves the camera directly.
    virtual uint32_t StateWord() const = 0;
    // True while the hero aims.
    virtual bool IsAiming() const = 0;
    // The direction the hero's movement is measured from while it does not aim.
    virtual Vec4 ReferenceDirection() const = 0;
};

class IInputGame {
  public:
    virtual ~IInputGame() = default;
    virtual uint32_t OptionFlags() const = 0;
    virtual float Sensitivity1() const = 0;
    virtual float Sensitivity2() const = 0;
    // A pause is requested, the game flow is neither in the front end nor in play, or the game is paused.
    virtual bool IsPaused() const = 0;
    // The hero of the running game, or null.
    virtual IInputHero* Hero() const = 0;
};

void SetInputGame(IInputGame* game);
IInputGame* GetInputGame();

// The answers with or without an installed game: the defaults are the player's default controls
// (camera on the mouse, vibration as [System] DisableVibration says, sensitivities 0.5).
uint32_t InputOptionFlags();
float InputSensitivity1();
float InputSensitivity2();
bool IsInputGamePaused();
IInputHero* InputHero();
