// A place on an entity given by data: "RelativeTo" names the entity (its 64-bit id in the owning bank),
// "RelativeToBone" one of its bones. A firearm finds its muzzle by two of them. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;
class CResourceBank;
class oxXMBNode;

class CRelativeBoneRef {
  public:
    virtual ~CRelativeBoneRef() = default;
    // Reads the reference from its own node; an absent or unreadable node leaves no reference.
    virtual void Read(const oxXMBNode& node);
    virtual void Clear();
    // Finds the named entity in the bank; an id the bank does not hold leaves the reference unresolved.
    virtual void Resolve(CResourceBank* bank);
    virtual void Unresolve();

    bool IsResolved() const { return entity != nullptr; }
    // The bone's world matrix (unit axes), or the entity's own frame for a negative bone or an entity that
    // is no actor; false while unresolved.
    bool Evaluate(Mat44& out) const;

    uint64_t relativeTo = 0;  // "RelativeTo"
    int32_t bone = -1;        // "RelativeToBone"
    CEntity* entity = nullptr;
};
