// The ear of a character's ragdoll on its bodies: every contact point the physics kit is about to add for
// one of them passes through the contact rules, which turn a striking bone's touch into a pending hit and
// answer whether the point is kept. The rules, from the side of the ragdoll's body A touching body B:
// - B without a controller (the ground, a static wall): A's zone is marked touched, once until the next
//   dispatch;
// - B an actor with a hit receiver ("DynDamage"): A's striking zone hits it, and its moving part hits A's
//   zone; when either hit, a vehicle lifts the character (unless it is held by other means), an object
//   that is being held keeps the contact, anything else lets it pass;
// - B a character with a ragdoll: B's striking zone hits A's zone, and the contact passes when it did;
// - otherwise, and when no rule decided, the contact is kept unless either body makes no hit.
// Called inside the world's step, on the thread that steps it: the tables the rules fill are the hit
// zones', kept under their lock.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"

class CActorEntity;
class CCharacterRagDoll;
class CEntity;
struct oxPhysCollisionInfo;

// What one contact event says of its two sides.
struct CRagDollContactContext {
    oxPhysController* controllerA = nullptr;
    oxPhysController* controllerB = nullptr;
    uint64_t keyA = 0;  // the ragdoll's root key when the body gives none
    uint64_t keyB = 0;
    uint32_t filterA = 0;
    uint32_t filterB = 0;
    Vec4 velocityA = {0, 0, 0, 0};
    Vec4 velocityB = {0, 0, 0, 0};
    CEntity* ownerA = nullptr;
    CEntity* ownerB = nullptr;
    CActorEntity* characterA = nullptr;       // the ragdoll's character
    CCharacterRagDoll* characterB = nullptr;  // B's ragdoll, when B belongs to a character ("ACHR") with one
    CActorEntity* actorB = nullptr;           // B, when it is an actor ("_ACT") with a hit receiver
};

class CRagDollContactListener final : public oxPhysControllerListener {
  public:
    explicit CRagDollContactListener(CCharacterRagDoll& ragdoll) : ragdoll_(ragdoll) {}

    // The contact rules for a point between one of the ragdoll's bodies (the record's object) and another
    // body; false lets the point pass.
    bool OnContactPointAdded(oxPhysCollisionInfo& info) override;
    uint32_t GetEventMask() const override { return kPhysEventContactAdded; }

    // The two sides of the event.
    CRagDollContactContext BuildContext(const oxPhysCollisionInfo& info) const;

  private:
    // The answer after an actor rule made a hit.
    bool AnswerActorHit(const CRagDollContactContext& context, const oxPhysCollisionInfo& info);

    CCharacterRagDoll& ragdoll_;
};
