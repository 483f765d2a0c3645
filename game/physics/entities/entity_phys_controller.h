// The physics controller of an entity whose "CollisionNew" names a body or a breakable body: a breakable
// controller over the bank's breakable data, the pure-dynamics drive over other physics data, or one kit
// body made from a plain primitive. Body names address the breakage pieces.
#pragma once

#include <cstdint>

#include "engine/physics/breakables/breakable.h"
#include "engine/physics/data/phys_desc.h"

class CEntityPhysController : public oxPhysControllerBreakable {
  public:
    ~CEntityPhysController() override;

    // The controller's bodies from the entity's descriptor: breakable data through Create (layer and
    // damping word as the descriptor says), other data driven as a system, or a primitive as one body at
    // the start matrix. False (logged with the entity's name) when none of them can be made.
    bool SetUp(const CPhysBodyDesc& desc, oxPhysData* data, oxPhysPrimitive* primitive, const Mat44& start,
               const char* entityName);

    bool IsType(uint32_t type) const override { return type == kPhysKindRigid || type == kPhysKindPartial; }
    bool WantsEvents(uint32_t mask) const override;
    void Detach() override;

    // Body names address the breakage pieces. Selector 0: the mass (value) or the centre of mass (position,
    // in the piece's own frame) the piece keeps; selector 3: the mass or position of the kit body the data
    // names; other selectors as for any pure-dynamics body. A name that is no piece reads 0.0 and
    // (0, 0, 0, 1).
    float GetBodyValue(uint64_t name, uint32_t selector) const override;
    void GetBodyPosition(Vec4& out, uint64_t name, uint32_t selector) const override;
    // The state record of the body carrying the piece (name 0: the root piece); nothing for an unknown name.
    void ApplyToBody(uint64_t name, oxPhysRigidBodyState& out) const override;
    // The piece's initial state (name 0: the root piece); false and untouched for an unknown name.
    bool GetBodyInitialState(uint64_t name, oxPhysBodyInitState& out) const override;

    // Where each piece with a body lies at game end, and the ground under it (logged; breakable data only).
    void ReportGameEnd() const;

    // The low half of the damping word, as a share.
    float CarryDamping() const override { return static_cast<float>(dampingWord & 0xFFFF) / 65535.0f; }

    // carryDamping x 65535 in the low half, config in the high half.
    uint32_t dampingWord = 0;
    kit::Body* ownBody = nullptr;  // the body made from a primitive (a reference held)

  protected:
    void OnLinkSettled(const oxPhysDataRecord& record) override;
    void OnLinkStressed(const oxPhysDataRecord& record) override;
    void OnLinkHealed(const oxPhysDataRecord& record) override;

  private:
    const char* name_ = "";
};

// Breakable data: compatible with the breakable controller, with counted links (its other constraints
// ordinary joints) and no link that is not counted.
bool IsBreakableData(const oxPhysData& data);
// The creation descriptor of the breakable controller from a body descriptor (a breakable body's
// convexity and progressive breakage; a plain body's defaults).
oxPhysBreakableDesc MakeBreakableDesc(const CPhysBodyDesc& desc);
// The root piece: "controlled" when the data holds a body of that name, else "controlledBone" when it
// holds that one, else 0.
uint64_t SelectRootPiece(const CPhysBodyDesc& desc, const oxPhysData& data);
