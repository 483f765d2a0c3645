// What the entity base's message handlers need of the entity's other parts: the behaviour and list
// lifecycle, the carried entities, zones and effect links, the physics body, the cinematic state and the
// NPC layer's hot point. The default answers the carrying, effect-link, body and cinematic questions from
// the entity itself; the others as for an entity that has none of them (nothing runs, no body part, no
// cinematic record) until their owners install their side.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CBehavior;
class CEntity;
class oxPhysController;

// What a cinematic lists for one of its entities: the behaviour to restart it in and its argument block
// (each null when the record has none).
struct CCinematicEntityRecord {
    CBehavior* behavior = nullptr;
    const void* arguments = nullptr;
};

class CEntityParts {
  public:
    virtual ~CEntityParts() = default;

    // Behaviours and lists.
    // Runs the entity's system behaviour of the class in the start state; kNoClassCode stops the running one.
    virtual void SetBehaviorByCode(CEntity& entity, uint32_t classCode, int32_t startState);
    virtual void SetBehavior(CEntity& entity, CBehavior* behavior, int32_t startState);
    virtual void SetBehaviorWithArgs(CEntity& entity, CBehavior* behavior, int32_t argument);
    // The start argument an argument block gives; -1 for none.
    virtual int32_t ReadBehaviorArgs(CEntity& entity, const void* arguments);
    // Takes every list out of the entity's permission mask, or gives it its default lists again.
    virtual void ClearListPermissions(CEntity& entity);
    virtual void AllowDefaultLists(CEntity& entity);

    // Carrying and attachments.
    virtual CEntity* GetCarrier(CEntity& entity);
    // Points the carrier reference at the carrier, anchored at its bank; null clears it.
    virtual void SetCarrier(CEntity& entity, CEntity* carrier);
    virtual uint32_t CarriedEntityCount(CEntity& entity);
    // An index of CarriedEntityCount or more is a broken contract.
    virtual CEntity* CarriedEntity(CEntity& entity, uint32_t index);
    virtual void DropCarriedEntity(CEntity& entity, uint32_t index);
    // Unlinks every effect link from last to first.
    virtual void ReleaseFxLinks(CEntity& entity);
    // Releases every carried zone from last to first.
    virtual void UncarryZones(CEntity& entity);
    virtual void StartLiquidFireIgnition(CEntity& entity, float scale);
    virtual void ReleaseHotPoint(CEntity& entity);

    // The physics body.
    virtual void RemoveBodyFromWorld(CEntity& entity);
    virtual bool IsBodyOfKind(oxPhysController* body, uint32_t kind);
    virtual bool BodyHasPart(oxPhysController* body, uint64_t partId);
    // The body's impulse operation; point null for none.
    virtual void ApplyImpulse(oxPhysController* body, const Vec4& impulse, const Vec4* point,
                              uint64_t partId);
    // The physics layer's impulse on a body of kind 7 at a point.
    virtual void ApplyPointImpulse(oxPhysController* body, const Vec4& point, float vertical, float factor);

    // Cinematics.
    // Sets the in-cinematic bit of the entity's cinematic properties.
    virtual void SetInCinematic(CEntity& entity);
    // The behaviour saved when the entity entered its cinematic.
    virtual CBehavior* CinematicSavedBehavior(CEntity& entity);
    // False when the cinematic (which may be null) does not list the entity.
    virtual bool FindCinematicRecord(CEntity* cinematic, CEntity& entity, CCinematicEntityRecord& record);
};

// Null installs the default again.
void SetEntityParts(CEntityParts* parts);
CEntityParts& EntityParts();
