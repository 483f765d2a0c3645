// The objects the AI world makes by class from its definition tree: its services, entities with their
// attributes, teams, brains with their brain service and agents, and the actions a brain produces with
// their attributes. Each answers its metaclass, so the world can test its class along the parent links.
// A factory of a kind returns the new object as that kind's base class (converted to void*); the world
// owns what it makes and deletes it through the base.
//
// Threads: made on the main thread while the world is made or by a request applied under the AI lock;
// then used by the thread that steps the world.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ai/class_registry.h"

namespace Kaim {

class CWorld;
class CWorldDefinition;
class CBrain;
class CEntity;

struct CVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A leaf every reader accepts and ignores.
bool IsIgnoredParameter(const CWorldDefinition& leaf);

// A service of the whole world, made from its definition: made by class, initialised, then given each of
// its definition's leaves but its class.
class CWorldService : public CObject {
  public:
    const CMetaClass* GetMetaClass() const override { return metaClass; }
    virtual bool Initialize(CWorld& world) {
        (void)world;
        return true;
    }
    // True when the service takes the leaf; the base takes "_" only.
    virtual bool ReadParameter(const CWorldDefinition& leaf);
    virtual void Update(float duration) { (void)duration; }
    // An entity left the world (taken out of it or destroyed): a service that keeps it forgets it, as the
    // entity may be freed before the service's next update.
    virtual void OnEntityLeft(const CEntity* entity) { (void)entity; }
    // The world was reset: every entity it held is gone.
    virtual void OnWorldReset() {}

    const CMetaClass* metaClass = nullptr;
    TString name;
};

// A value of an entity, found by class.
class CEntityAttribute : public CObject {};

#define KAIM_OWN_CLASS(kind, className)                                               \
    static const CMetaClass* MetaClass() {                                            \
        static const CMetaClass meta(EClassKind::kind, #className, nullptr, nullptr); \
        return &meta;                                                                 \
    }                                                                                 \
    const CMetaClass* GetMetaClass() const override {                                 \
        return MetaClass();                                                           \
    }

class CEntityWidth : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityWidth)
    float value = 0.0f;
};
class CEntityHeight : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityHeight)
    float value = 0.0f;
};
class CEntityLength : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityLength)
    float value = 0.0f;
};
class CEntityMaxSpeed : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityMaxSpeed)
    float value = 5.0f;
};
class CEntityEyePosition : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityEyePosition)
    CVec3 value;
};
class CEntityHeadDirection : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityHeadDirection)
    CVec3 value{0.0f, 0.0f, 1.0f};
};
class CEntityTorsoOrientation : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityTorsoOrientation)
    float pitch = 0.0f, yaw = 0.0f;  // degrees
};
class CEntityCanFly : public CEntityAttribute {
  public:
    KAIM_OWN_CLASS(kEntityAttribute, CEntityCanFly)
    bool value = false;
};

// An object of the world's entity list. The game's classes answer the two hand-shake calls; the
// middleware's own ignore them.
class CEntity : public CObject {
  public:
    CEntity();
    ~CEntity() override;
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;

    const CMetaClass* GetMetaClass() const override { return metaClass; }
    virtual const char* Name() const { return entityName.c_str(); }
    // A game entity was removed during the frame (the game's entity, opaque to the world).
    virtual void OnGameEntityRemoved(void* gameEntity) { (void)gameEntity; }
    // The hand-shake's exchange with the game object the entity mirrors.
    virtual void SyncWithGame() {}
    // One leaf of the entity's definition: "_" and "Profile" are taken; the world reads "Class",
    // "ActionClass" and "Brain" itself, so they are skipped; any other is refused.
    virtual bool ReadParameter(const CWorldDefinition& leaf);
    // Once per world step, before its brain thinks.
    virtual void Update(float duration) { (void)duration; }

    // Angles in degrees; the front looks along +z at yaw 0 and along +x at yaw 90.
    void SetAngles(float yawDegrees, float pitchDegrees);
    float Yaw() const { return yaw_; }
    float Pitch() const { return pitch_; }
    CVec3 Front() const;

    CEntityAttribute* AddAttribute(std::unique_ptr<CEntityAttribute> attribute);
    // The first attribute of that class or derived from it; null for none.
    CEntityAttribute* FindAttribute(const CMetaClass* metaClass) const;
    template <class T>
    T* Find() const {
        return static_cast<T*>(FindAttribute(T::MetaClass()));
    }

    CBrain* Brain() const { return brain.get(); }

    const CMetaClass* metaClass = nullptr;
    const CMetaClass* actionClass = nullptr;
    TString entityName;
    TString profile;
    CWorld* world = nullptr;
    void* user = nullptr;
    CVec3 position;
    std::unique_ptr<CBrain> brain;

  private:
    float yaw_ = 0.0f, pitch_ = 0.0f;
    TVector<std::unique_ptr<CEntityAttribute>> attributes_;
};

// A team of the world's team list; only an active team takes part in the hand-shake.
class CTeam : public CObject {
  public:
    const CMetaClass* GetMetaClass() const override { return metaClass; }
    virtual const char* Name() const { return teamName.c_str(); }
    virtual void OnGameEntityRemoved(void* gameEntity) { (void)gameEntity; }
    virtual void SyncWithGame() {}
    // False when the team is full, the entity is null or not in the team's world, or already a member.
    bool AddMember(CEntity* entity);
    bool RemoveMember(CEntity* entity);
    const TVector<CEntity*>& Members() const { return members_; }

    const CMetaClass* metaClass = nullptr;
    TString teamName;
    uint32_t capacity = 0;
    CWorld* world = nullptr;
    void* owner = nullptr;  // the game's object the team serves
    uint8_t active = 0;

  private:
    TVector<CEntity*> members_;
};

// An attribute of an action: a set flag and a value. Copying from an attribute of another class does
// nothing.
class CActionAttribute : public CObject {
  public:
    // True when the classes matched and the value was copied.
    virtual bool CopyFrom(const CActionAttribute& other) = 0;
    virtual void Reset() { set = 0; }
    uint8_t set = 0;

  protected:
    bool SameClass(const CActionAttribute& other) const { return GetMetaClass() == other.GetMetaClass(); }
};

// The numeric attributes copy the value and mark themselves set whenever the classes match.
#define KAIM_NUMERIC_COPY(Type, ...)                        \
    bool CopyFrom(const CActionAttribute& other) override { \
        if (!SameClass(other)) return false;                \
        const Type& from = static_cast<const Type&>(other); \
        __VA_ARGS__;                                        \
        set = 1;                                            \
        return true;                                        \
    }

class CActionSpeed : public CActionAttribute {
  public:
    KAIM_OWN_CLASS(kActionAttribute, CActionSpeed)
    KAIM_NUMERIC_COPY(CActionSpeed, speed = from.speed)
    void Set(float value) {
        speed = value;
        set = 1;
    }
    float speed = 0.0f;
};
class CActionRotate : public CActionAttribute {
  public:
    KAIM_OWN_CLASS(kActionAttribute, CActionRotate)
    KAIM_NUMERIC_COPY(CActionRotate, heading = from.heading)
    void Set(float value) {
        heading = value;
        set = 1;
    }
    float heading = 0.0f;
};
class CActionTorsoRotate : public CActionAttribute {
  public:
    KAIM_OWN_CLASS(kActionAttribute, CActionTorsoRotate)
    KAIM_NUMERIC_COPY(CActionTorsoRotate, pitch = from.pitch; heading = from.heading)
    void Set(float p, float h) {
        pitch = p;
        heading = h;
        set = 1;
    }
    float pitch = 0.0f, heading = 0.0f;
};
class CActionSteering : public CActionAttribute {
  public:
    KAIM_OWN_CLASS(kActionAttribute, CActionSteering)
    KAIM_NUMERIC_COPY(CActionSteering, value = from.value)
    void Set(float v) {
        value = v;
        set = 1;
    }
    float value = 0.0f;
};
// Meant for [-1, 1]; a value outside is kept as given (not clamped) and marks the attribute set all the
// same, so the reader sees what the writer asked for.
class CActionAcceleration : public CActionAttribute {
  public:
    KAIM_OWN_CLASS(kActionAttribute, CActionAcceleration)
    KAIM_NUMERIC_COPY(CActionAcceleration, value = from.value)
    void Set(float v) {
        value = v;
        set = 1;
    }
    bool InRange() const { return value >= -1.0f && value <= 1.0f; }
    float value = 0.0f;
};

#undef KAIM_NUMERIC_COPY

// What a brain produces for its entity in one step: attributes added by class at construction.
class CAction : public CObject {
  public:
    // For each index whose attribute in `other` is set, the attribute of the same index copies it.
    virtual void CopyFrom(const CAction& other);
    // The middleware's moment to act on the result; the argument is the middleware's.
    virtual void Apply(float argument) { (void)argument; }
    virtual void Reset();

    int32_t AttributeCount() const { return static_cast<int32_t>(attributes_.size()); }
    CActionAttribute* Attribute(int32_t index) const {
        return index >= 0 && index < AttributeCount() ? attributes_[static_cast<size_t>(index)].get()
                                                      : nullptr;
    }

  protected:
    template <class T>
    T* Add() {
        attributes_.push_back(std::make_unique<T>());
        return static_cast<T*>(attributes_.back().get());
    }

  private:
    TVector<std::unique_ptr<CActionAttribute>> attributes_;
};

class CBrainService : public CObject {
  public:
    const CMetaClass* GetMetaClass() const override { return metaClass; }
    // True when the service takes the leaf; the base takes "_" only.
    virtual bool ReadParameter(const CWorldDefinition& leaf);
    // Once made, given its leaves and joined to its brain: the service reads its whole definition (a
    // path finder makes its modules there). False: the brain goes without the service.
    virtual bool Initialize(const CWorldDefinition& definition) {
        (void)definition;
        return true;
    }
    const CMetaClass* metaClass = nullptr;
    CBrain* brain = nullptr;
};

// A small behaviour a brain runs to fill in its action for one step. The world gives it its brain (also
// as the factory's owner), an action of the entity's action class and its definition.
class CAgent : public CObject {
  public:
    const CMetaClass* GetMetaClass() const override { return metaClass; }
    // True when the agent takes the leaf; the base takes "_" only.
    virtual bool ReadParameter(const CWorldDefinition& leaf);
    // Once, when the brain initialises, after every part of the brain is made; false: the brain drops
    // the agent.
    virtual bool Initialize(const CWorldDefinition& definition) {
        (void)definition;
        return true;
    }
    virtual void Reset() {}
    virtual bool IsRunnable() const { return true; }
    // Fills the agent's action for this step; true when the brain is to take it.
    virtual bool Think(float duration) {
        (void)duration;
        return false;
    }
    // Ends what the agent holds; the base holds nothing.
    virtual void Release() {}
    // The agent's action is reset at the start of its Think unless it is the brain's own.
    void ResetOwnAction();

    const CMetaClass* metaClass = nullptr;
    CBrain* brain = nullptr;
    const CWorldDefinition* definition = nullptr;
    std::unique_ptr<CAction> action;
};

// What decides an entity's action each step, with its service and agents.
class CBrain : public CObject {
  public:
    ~CBrain() override;
    const CMetaClass* GetMetaClass() const override { return metaClass; }
    // One leaf of the brain's definition: "_" and "PathDataFamily" are taken; "Class", "Service" and
    // "Agent", read by the world, are skipped; any other is refused.
    virtual bool ReadParameter(const CWorldDefinition& leaf);
    // Once, after its service and agents are made and have read their parameters: the base initialises
    // each agent with its definition and drops (logged) those that refuse. False: the world discards the
    // brain.
    virtual bool Initialize(const CWorldDefinition& definition);
    // The action back to nothing set.
    virtual void Reset();
    // Once per world step, after its entity's update; true when the step's action is valid.
    virtual bool Think(float duration) {
        (void)duration;
        return false;
    }

    const CMetaClass* metaClass = nullptr;
    CEntity* entity = nullptr;
    TString pathDataFamily;
    std::unique_ptr<CAction> action;
    std::unique_ptr<CBrainService> service;
    TVector<std::unique_ptr<CAgent>> agents;
};

#undef KAIM_OWN_CLASS

}  // namespace Kaim
