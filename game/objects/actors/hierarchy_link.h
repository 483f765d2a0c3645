// The link between an actor's physics bodies and the nodes of its model: a body's node is the node of the
// sub-instance that one of the body's keys names, found in the actor's sub-instance table (sorted by the
// node's name) or, with no table, among the display's "INST" and "ROPI" sub-instances. The flag and matrix
// operations touch a node only while it has a place in its game-side hierarchy. Main thread.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/hierarchy_link.h"
#include "game/objects/entities/subobjects.h"

class CEntity;
class oxGfxNode;
struct oxGfxDisplayInstance;

class CHierarchyNodeLink final : public CHierarchyLink {
  public:
    CHierarchyNodeLink(const oxGfxDisplayInstance* owner, const CSubInstanceTable* keyTable)
        : owner(owner), keyTable(keyTable) {}

    bool ResolveByKey(const uint64_t* key) override;
    bool ResolveByObject(const kit::Body* body) override;
    Mat44& GetWorldMatrix(Mat44& out) const override;
    void ClearNodeFlag() override;
    void SetNodeFlag() override;
    void SetLocalMatrix(const Mat44& matrix) override;
    void ResetLocalMatrix() override;

    // The node of the body: each key the data lists it under, in index order, until one names a node.
    oxGfxNode* FindNodeForObject(const kit::Body* body) const;

    const oxGfxDisplayInstance* owner;
    const CSubInstanceTable* keyTable;
    oxGfxNode* node = nullptr;

  private:
    oxGfxNode* NodeOfKey(uint64_t key) const;
    // The node's slot in its game-side hierarchy; false when it has none.
    bool InHierarchy() const;
};

// The world matrix of the entity's hierarchy node (by the node's 64-bit name), through the link over its
// model; the entity's own world matrix when it has no model or the name names no node.
void GetHierarchyNodeWorldMatrix(const CEntity& entity, uint64_t nodeId, Mat44& out);
