// The game's AI actions: what a brain produces for its entity in one AI step, as attributes each with a
// set flag and a value. Every entity definition names its action class; the agents make actions of the
// same class so that theirs copy into the brain's attribute by attribute. The game adds two attributes:
// the object to open and the way to face.
//
// Threads: made with their brain; written and read by the AI thread's step, read by the game through the
// step's published results.
#pragma once

#include "engine/ai/objects.h"

// The object the entity must open (the door component a door path object puts there).
class CAiActionOpen final : public Kaim::CActionAttribute {
  public:
    ~CAiActionOpen() override { target = nullptr; }
    const Kaim::CMetaClass* GetMetaClass() const override;
    // Only from another open attribute: a set one gives its target and marks this set; an unset one clears
    // the target and leaves the set flag as it is.
    bool CopyFrom(const Kaim::CActionAttribute& other) override;
    void* target = nullptr;
};

// The direction and the point to face.
class CAiActionOrientation final : public Kaim::CActionAttribute {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
    // Only from another orientation attribute: direction and point copied, marked set.
    bool CopyFrom(const Kaim::CActionAttribute& other) override;
    Kaim::CVec3 direction{0.0f, 0.0f, 1.0f};
    Kaim::CVec3 point;
};

// The hero's action: no attribute, so every copy into it does nothing.
class CZorvaAiBaseAction : public Kaim::CAction {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
};

// A creature's action: rotate, speed, torso rotation and the object to open, in this order.
class CZorvaAiAction : public CZorvaAiBaseAction {
  public:
    CZorvaAiAction();
    const Kaim::CMetaClass* GetMetaClass() const override;
    Kaim::CActionRotate* rotate;
    Kaim::CActionSpeed* speed;
    Kaim::CActionTorsoRotate* torsoRotate;
    CAiActionOpen* open;
};

class CNPCHumanAiAction final : public CZorvaAiAction {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
};

class CRatZAiAction final : public CZorvaAiAction {
  public:
    const Kaim::CMetaClass* GetMetaClass() const override;
};

// The two creatures that also turn to face: the four attributes, then the orientation.
class CVampireZAiAction final : public CZorvaAiAction {
  public:
    CVampireZAiAction();
    const Kaim::CMetaClass* GetMetaClass() const override;
    CAiActionOrientation* orientation;
};

class CFissureAiAction final : public CZorvaAiAction {
  public:
    CFissureAiAction();
    const Kaim::CMetaClass* GetMetaClass() const override;
    CAiActionOrientation* orientation;
};

// A vehicle's action: steering and acceleration. Apply latches the values that are set; both latched
// values start at 0.
class CZorvaAiVehiculeAction final : public Kaim::CAction {
  public:
    CZorvaAiVehiculeAction();
    const Kaim::CMetaClass* GetMetaClass() const override;
    void Apply(float argument) override;
    Kaim::CActionSteering* steering;
    Kaim::CActionAcceleration* acceleration;
    float latchedSteering = 0.0f;
    float latchedAcceleration = 0.0f;
};

// Their factories in the action and action-attribute registries: null when memory runs out.
void* NewZorvaAiBaseAction(const Kaim::CFactoryArgs& args);
void* NewZorvaAiAction(const Kaim::CFactoryArgs& args);
void* NewZorvaAiVehiculeAction(const Kaim::CFactoryArgs& args);
void* NewVampireZAiAction(const Kaim::CFactoryArgs& args);
void* NewRatZAiAction(const Kaim::CFactoryArgs& args);
void* NewNPCHumanAiAction(const Kaim::CFactoryArgs& args);
void* NewFissureAiAction(const Kaim::CFactoryArgs& args);
void* NewAiActionOpen(const Kaim::CFactoryArgs& args);
void* NewAiActionOrientation(const Kaim::CFactoryArgs& args);
