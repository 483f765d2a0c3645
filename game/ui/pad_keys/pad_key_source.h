// Pad key sources: turn the player's menu actions into the key codes the movies' buttons know (1 left,
// 2 right, 3 home, 6 delete, 8 backspace, 13 enter, 14 up, 15 down, 18 tab, 32 and up the characters).
// Three sources are polled every frame in this order: the stick (the analog menu directions), the buttons
// (held menu buttons with key repeat) and the shortcuts (one-shot actions). A new stick direction or button
// fires on the second frame it is held, a change between two fires at once, and a held input repeats after
// 0.3 s and then every 0.1 s. Main thread only.
#pragma once

#include <cstdint>

// What the sources read of the input configuration; the default reads the active one.
class IPadKeyInput {
  public:
    virtual ~IPadKeyInput() = default;
    // An input configuration is active: without one no source polls.
    virtual bool Active() const = 0;
    // The configuration is live: while it is not the buttons count as released.
    virtual bool Enabled() const = 0;
    virtual bool IsHeld(int32_t action) const = 0;
    virtual bool IsPressed(int32_t action) const = 0;  // pressed in this frame
    virtual float Analog(int32_t action) const = 0;    // the binding's sampled value
};
IPadKeyInput& ActivePadKeyInput();

class CPadKeySource {
  public:
    virtual ~CPadKeySource() = default;
    CPadKeySource(const CPadKeySource&) = delete;
    CPadKeySource& operator=(const CPadKeySource&) = delete;

    // Called every frame with the frame time.
    virtual void Poll(float dt) = 0;
    // Sets the key code from an input (0 for an unknown one).
    virtual void Fire(int32_t input) = 0;

    bool repeatEnabled = false;
    float holdTimer = 0.0f;
    int32_t repeatCount = 0;
    uint32_t keyCode = 0;
    int32_t currentInput;

  protected:
    CPadKeySource(const IPadKeyInput& input, int32_t none) : currentInput(none), input_(input) {}
    // The held-input rule shared by the stick and the buttons, with `next` the input held this frame.
    void Track(int32_t next, int32_t none, float dt);
    // True when a held input repeats in this frame (the timer and count advance).
    bool RepeatDue(float dt);

    const IPadKeyInput& input_;
};

// The four stick directions: 1 up, 2 down, 3 left, 4 right (0 none).
class CPadStickKeySource final : public CPadKeySource {
  public:
    explicit CPadStickKeySource(const IPadKeyInput& input) : CPadKeySource(input, 0) {}
    void Poll(float dt) override;
    void Fire(int32_t input) override;
    // The direction of the stick actions' values: inner dead zone 0.35, full at 0.9, four 90-degree
    // sectors around the axes.
    int32_t Direction() const;
};

// FLASH_UP, FLASH_LEFT, FLASH_DOWN, FLASH_RIGHT, FLASH_4, FLASH_6, FLASH_X, FLASH_Y: the first held.
class CPadButtonKeySource final : public CPadKeySource {
  public:
    explicit CPadButtonKeySource(const IPadKeyInput& input) : CPadKeySource(input, -1) {}
    void Poll(float dt) override;
    void Fire(int32_t input) override;
};

// FLASH_ENTER, FLASH_BACKSPACE, FLASH_SPACE, FLASH_TAB, CELLPHONE_TOGGLE, PAUSE_TOGGLE, FLASH_0 to FLASH_3,
// FLASH_5, FLASH_7 to FLASH_9: the first pressed in this frame. Never repeats.
class CPadShortcutKeySource final : public CPadKeySource {
  public:
    explicit CPadShortcutKeySource(const IPadKeyInput& input) : CPadKeySource(input, -1) {}
    void Poll(float dt) override;
    void Fire(int32_t input) override;
};

// The three sources in polling order, and the key a movie gets from them.
class CPadKeySources {
  public:
    explicit CPadKeySources(const IPadKeyInput& input = ActivePadKeyInput());
    // Clears the three key codes, then polls the sources in order.
    void Update(float dt);
    // The stick's key for a movie that takes primary keys when it has one; else the buttons' key while
    // the stick has not repeated; else the shortcuts' key.
    uint32_t KeyFor(bool takesPrimaryKeys) const;

    CPadStickKeySource stick;
    CPadButtonKeySource buttons;
    CPadShortcutKeySource shortcuts;
};
