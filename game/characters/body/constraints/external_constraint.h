// Joints that level designers put between two actors: a body of the slave actor held to a body of the
// master actor, or to the world when there is no master, by one of nine joint types with its points, axis,
// friction, angle limits and an optional break resistance. Each joint is a record of the bank type
// "ExternalConstraint"; it attaches when its bank's entities are enabled, detaches when they are disabled
// or the bank goes, and its controller keeps a joint on a ragdoll idle while that ragdoll is not active.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_external_constraint.h"
#include "game/objects/resource.h"

class CActorEntity;
class CExternalConstraint;

// What a game ragdoll tells the joints that hold one of its bodies: whether it is in its active state. A
// ragdoll that does not say (the engine's plain ragdoll, always simulated) counts as active.
class IRagdollActivity {
  public:
    virtual ~IRagdollActivity() = default;
    virtual bool IsRagdollActive() const = 0;
};

// The joint's controller: the physics library's external-constraint controller, idle while an end that
// uses its ragdoll has that ragdoll off or pending.
class CExternalConstraintController final : public oxPhysControllerExternalConstraint {
  public:
    explicit CExternalConstraintController(CExternalConstraint* owner) : owner_(owner) {}

    // Each phase: RefreshEnabled, then the library's update while enabled (which makes the kit constraint
    // when it is missing and watches its break).
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    // Disabled when an end that uses its ragdoll has that ragdoll not active; enabled otherwise.
    void RefreshEnabled();

    CExternalConstraint* Owner() const { return owner_; }
    uint8_t enabled = 1;

  private:
    CExternalConstraint* owner_;
};

class CExternalConstraint : public CResource {
  public:
    // Joint types of the data ("if" of "Constraint").
    static constexpr int32_t kTypeCount = 9;
    // Degrees to radians as the data's angles are converted.
    static constexpr float kDegreesToRadians = 0.017453292f;
    // The resistance of a joint that never breaks.
    static constexpr float kNoResistance = 3.4028235e38f;

    // A new record from the bank's arena (null when it is full).
    static CResource* Create(CResourceBank* bank);

    CExternalConstraint() = default;
    ~CExternalConstraint() override;

    // Reads the ends and the "Constraint" block, then makes the controller.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Detaches and destroys the controller.
    void Clear() override;
    // The master and slave entity ids resolved through the bank and its parents (0 or unknown: none).
    void Bind() override;
    void Unbind() override;
    // The bank's entities were enabled: the joint attaches; they are about to be disabled: it detaches.
    void Activate() override { Attach(); }
    void Deactivate() override { Detach(); }

    // Joins the slave body to the master body (or the world): the ends are found on the actors, the
    // controller takes the bodies, registers with the physics manager and enters its world. A joint
    // attached already is detached first. Nothing happens without a slave end and body, or with a master
    // actor that has no usable end or body (logged).
    void Attach();
    // Out of the world, unregistered, let go of both bodies.
    void Detach();
    // The controller enabled again, its kit constraint released (the next update makes it anew) and its
    // break forgotten.
    void Restart();
    bool IsAttached() const { return attached_; }

    CExternalConstraintController* controller = nullptr;
    // The two controllers (master null for the world anchor), the bodies by id and the joint.
    oxPhysExternalConstraintDesc description;
    uint64_t descriptionId = 0;  // HashStringUpper64 of the record's name
    int32_t constraintType = -1;
    uint64_t linkVolume = 0;  // the master's body
    uint8_t worldAnchor = 0;  // set by Attach when there is no master actor
    uint64_t slaveBody = 0;
    uint64_t masterActorId = 0;
    uint64_t slaveActorId = 0;
    CActorEntity* masterActor = nullptr;
    CActorEntity* slaveActor = nullptr;
    uint8_t masterUseRagdoll = 0;
    uint8_t slaveUseRagdoll = 0;

  private:
    void ReadConstraint(const oxXMBNode& block);
    bool attached_ = false;
};

// The end of an actor a joint holds: its ragdoll with `useRagdoll`, else its physics object when that is a
// rigid-body controller; null when it has none.
oxPhysControllerPureDyn* ExternalConstraintEnd(CActorEntity& actor, bool useRagdoll);

// Registers the "ExternalConstraint" bank type, and removes it.
void InstallExternalConstraintBankType();
void RemoveExternalConstraintBankType();
