// The ragdoll as a character's hit reactions see it: its state, its bodies and its bone chains, all named
// by their 64-bit name hashes, and the few operations a reaction applies to them. The character's ragdoll
// answers through `CCharacterReactionBody`; a test gives a recording one.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"

class oxPhysController;
class CCharacterRagDoll;

class CReactionBody {
  public:
    virtual ~CReactionBody() = default;
    // 0 off, 1 active.
    virtual int32_t State() const = 0;
    // The hit body is this ragdoll (or one of its bodies).
    virtual bool Owns(const oxPhysController* body) const = 0;
    virtual int32_t BodyCount() const = 0;
    // Above 0 while the ragdoll blends back to the animation.
    virtual float BlendWeight() const = 0;
    virtual int32_t Mode() const = 0;
    // Into the partial mode 2 (updated at once when active).
    virtual void EnterPartialMode() = 0;
    virtual bool HasBody(uint64_t bone) const = 0;
    // A body with a parent link.
    virtual bool HasPhysBone(uint64_t bone) const = 0;
    virtual Mat44 BodyMatrix(uint64_t bone) const = 0;
    virtual int32_t ChainCount() const = 0;
    virtual uint64_t ChainName(int32_t chain) const = 0;
    virtual bool ChainHolds(int32_t chain, uint64_t bone) const = 0;
    // The chain of that name; -1 when the ragdoll has none.
    virtual int32_t FindChain(uint64_t name) const = 0;
    // The collision flag of every bone of the chain.
    virtual void SetChainCollision(int32_t chain, bool on) = 0;
    // The physics layer's chain operation: the chain goes limp for the reaction.
    virtual void ReleaseChain(int32_t chain) = 0;
    // A free reaction entry, whose collision the character turns back on when the reaction ends.
    virtual int32_t TakeReactionEntry() = 0;
    virtual void RestoreEntryCollision(int32_t entry) = 0;
    virtual void SetAnchorBone(uint64_t bone) = 0;
    // Both velocities of every body zero.
    virtual void StopBodies() = 0;
    virtual void StopBody(uint64_t bone) = 0;
    virtual void SetBodyMode(uint64_t bone, int32_t mode) = 0;
    virtual void ApplyImpulse(uint64_t bone, const Vec4& impulse, const Vec4& point) = 0;
    // The world positions (w 1) of the bodies that have a hit zone, in the ragdoll's order, at most
    // `capacity`; their number.
    virtual int32_t HitZonePoints(Vec4* out, int32_t capacity) const = 0;
};

// The character's ragdoll behind the interface.
class CCharacterReactionBody final : public CReactionBody {
  public:
    // Reads the character's ragdoll pointer, which may change.
    explicit CCharacterReactionBody(CCharacterRagDoll* const& ragDoll) : ragDoll_(ragDoll) {}
    int32_t State() const override;
    bool Owns(const oxPhysController* body) const override;
    int32_t BodyCount() const override;
    float BlendWeight() const override;
    int32_t Mode() const override;
    void EnterPartialMode() override;
    bool HasBody(uint64_t bone) const override;
    bool HasPhysBone(uint64_t bone) const override;
    Mat44 BodyMatrix(uint64_t bone) const override;
    int32_t ChainCount() const override;
    uint64_t ChainName(int32_t chain) const override;
    bool ChainHolds(int32_t chain, uint64_t bone) const override;
    int32_t FindChain(uint64_t name) const override;
    void SetChainCollision(int32_t chain, bool on) override;
    void ReleaseChain(int32_t chain) override;
    int32_t TakeReactionEntry() override;
    void RestoreEntryCollision(int32_t entry) override;
    void SetAnchorBone(uint64_t bone) override;
    void StopBodies() override;
    void StopBody(uint64_t bone) override;
    void SetBodyMode(uint64_t bone, int32_t mode) override;
    void ApplyImpulse(uint64_t bone, const Vec4& impulse, const Vec4& point) override;
    int32_t HitZonePoints(Vec4* out, int32_t capacity) const override;

  private:
    CCharacterRagDoll* const& ragDoll_;
};
