// Camera contexts: whether the hero's situation lets a camera be current. A camera's "Context" names hero
// contexts (0 to 59) and a mode; the hero's context timers say how long he has been in or out of each, and
// the two questions below turn that into a change of the camera's mark, valid or invalid.
#pragma once

#include <cstdint>

class oxXMBNode;

inline constexpr uint32_t kHeroContextCount = 60;

// What the camera code asks of the hero. The hero installs its side; until then there is no hero.
class CCameraHero {
  public:
    virtual ~CCameraHero() = default;
    virtual bool Exists() const { return false; }
    // Dead heroes keep no CamFlags 0x100 camera; a health of exactly 0 still counts as alive.
    virtual bool IsAlive() const { return true; }
    // The hero's context timer of i: positive while in it (the time in it), negative while out of it.
    virtual float ContextTimer(uint32_t context) const {
        (void)context;
        return -1.0f;
    }
};

void SetCameraHero(CCameraHero* hero);  // null: no hero
CCameraHero& CameraHero();

// In context i for more than d seconds (false for i of 60 or more).
bool HeroInContextFor(const CCameraHero& hero, uint32_t context, float seconds);
// Out of context i for at least d seconds (true for i of 60 or more).
bool HeroOutOfContextFor(const CCameraHero& hero, uint32_t context, float seconds);

struct CCameraContextCondition {
    int32_t mode = 0;           // "ContextCondition": 0 valid except in a listed context; else only in one
    uint32_t mask[2] = {0, 0};  // "ExceptIfHero": bit i selects context i (word 0 first)
    float validDelay = 0.0f;    // "DurationTestToValidContext"
    float invalidDelay = 0.0f;  // "DurationTestToInvalidContext"

    void Read(const oxXMBNode& node);
    bool Selects(uint32_t context) const {
        return context < kHeroContextCount && (mask[context >> 5] >> (context & 31) & 1);
    }
};

// Asked while the camera is marked invalid / valid; both false without a hero.
bool CameraContextBecomesValid(const CCameraContextCondition& condition);
bool CameraContextBecomesInvalid(const CCameraContextCondition& condition);
