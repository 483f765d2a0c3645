// What a pure-dynamics controller moves its owner's render nodes through: the owner builds a link that
// finds the node of a body (by the body's keys in the controller's physics data) and reads and writes that
// node; the controller hands it its data, resolves each body and places the node or the body. The link owns
// nothing and lives on the stack of the call that uses it. Main thread.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class oxPhysData;
namespace kit {
class Body;
}

class CHierarchyLink {
  public:
    virtual ~CHierarchyLink() = default;

    // The node of a key, or of a body (tried key by key under which the data lists it); false leaves none.
    virtual bool ResolveByKey(const uint64_t* key) = 0;
    virtual bool ResolveByObject(const kit::Body* body) = 0;
    // The resolved node's world matrix: its local matrix times each ancestor's, up to the root.
    virtual Mat44& GetWorldMatrix(Mat44& out) const = 0;
    // The resolved node in its hierarchy: moved on its own (flag set) or with its parents again (cleared);
    // its local matrix set, or put back to the one it was loaded with.
    virtual void ClearNodeFlag() = 0;
    virtual void SetNodeFlag() = 0;
    virtual void SetLocalMatrix(const Mat44& matrix) = 0;
    virtual void ResetLocalMatrix() = 0;

    // Written by the controller before it resolves.
    oxPhysData* physData = nullptr;
};
