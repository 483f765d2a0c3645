// Camera contexts: whether the hero's situation lets a camera be current. A camera's "Context" names hero
// contexts (0 to 59) and a mode; the hero's context timers say how long he has been in or out of each, and
// the two questions below turn that into a change of the camera's mark, valid or invalid.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;
class oxXMBNode;

inline constexpr uint32_t kHeroContextCount = 60;

// The hero's fissure ride (his main-layer behaviour "HMFI") as the fissure camera reads it.
class CHeroFissureRide {
  public:
    virtual ~CHeroFissureRide() = default;
    virtual int32_t State() const = 0;
    virtual int32_t LayerAnimation() const = 0;  // the animation id of the ride's layer
    virtual float Lateral() const = 0;           // above 0.5 leaning left, below -0.5 right
    virtual int32_t Phase() const = 0;           // 0 riding, 1 changing plane, 2 jumping
    virtual int32_t Side() const = 0;
    // The progress of the hero's active animation layer, 0 to 1.
    virtual float ActiveLayerProgress() const = 0;
    // The ride's point `distance` ahead along the fissure; false when the ride gives none.
    virtual bool PointAlong(float distance, Vec4& point) const = 0;
    // The ride frame: rows side, up, front, position.
    virtual Mat44 Frame() const = 0;
    // The fissure entity ridden; null between fissures.
    virtual CEntity* Fissure() const = 0;
    // An attacker's blow lands after `time` seconds at the frame. The ride keeps no reaction to it yet: it
    // comes only from a fissure's own ride behaviour, which no fissure runs.
    virtual void AnnounceBlow(float time, const Mat44& frame) {
        (void)time;
        (void)frame;
    }
};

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
    virtual bool IsHero(const CEntity* entity) const {
        (void)entity;
        return false;
    }
    // The translation of the hero's camera reference frame.
    virtual Vec4 CameraReferencePoint() const { return {0, 0, 0, 1}; }
    // The fissure ride while the hero runs it; null otherwise.
    virtual const CHeroFissureRide* FissureRide() const { return nullptr; }
    // The hero's running behaviour: its class carries the flag / its current state has the flag.
    virtual bool RunningBehaviorClassHas(uint32_t flag) const {
        (void)flag;
        return false;
    }
    virtual bool RunningStateHas(uint64_t flag) const {
        (void)flag;
        return false;
    }
    // The hero's state-flags word; null without a hero.
    virtual uint32_t* StateFlags() { return nullptr; }
    // Hands first-person view parameters to the hero's aim layer (null: its own defaults); false without
    // an aim layer.
    virtual bool SetSubjectiveViewContext(const class CSubjectiveViewParams* params) {
        (void)params;
        return false;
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
