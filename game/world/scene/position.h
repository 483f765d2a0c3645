// Positions: placement rules that data records hold in place of a plain matrix. A rule is a fixed world
// transform, or one that follows an entity, one of its bones or one of its hierarchy nodes, or one given in
// another reference's frame. Most rules keep the offset the designer gave while the reference object stood
// at its own data placement ("FromRM"), so the position follows the object.
//
// CPosition is the rule, one class per kind; CPositionChoice reads the kind from data, creates the rule in
// the bank's arena and forwards to it (it is what records embed for a "Position" field); CPositionResource
// is a record of the bank table "Position" wrapping one choice, which scripts receive as a proxy.
// Read at bank load, resolved at link (entity ids become entities), evaluated on demand, unresolved at
// unlink, released at unload. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/resource.h"
#include "game/script/script_proxies.h"

class CEntity;
class CResourceBank;
class oxXMBNode;

class CPosition {
  public:
    virtual ~CPosition() = default;
    virtual void Read(CResourceBank* bank, const oxXMBNode& node) = 0;
    virtual void Release() {}
    virtual void Resolve(CResourceBank* bank) { (void)bank; }
    virtual void Unresolve() {}
    virtual void GetMatrix(Mat44& out) const = 0;
    // The translation row of the matrix.
    virtual void GetPosition(Vec4& out) const;
};

// A rotation and a point: "Rot" (missing: identity) and "Pos" (missing: the origin).
struct CPositionRotPos {
    Quat rot = kQuatIdentity;
    Vec4 pos = {0, 0, 0, 1};
    void Read(const oxXMBNode& node);
    Mat44 Matrix() const;
};

// An entity reference: the 64-bit id as read, the entity once resolved, 0 after Unresolve.
union CPositionEntityRef {
    uint64_t id;
    CEntity* entity;
};

// Kind 0: the identity, one shared instance.
class CPositionNone final : public CPosition {
  public:
    void Read(CResourceBank*, const oxXMBNode&) override {}
    void GetMatrix(Mat44& out) const override { out = kMat44Identity; }
    static CPositionNone s_Instance;
};

// Kinds 1 and 2: M(FromRM).
class CPositionAbsolute final : public CPosition {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    CPositionRotPos fromRM;
};

// Kind 3: M(FromRM) x M(RelativeToRM)^-1.
class CPositionFromReference final : public CPosition {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    CPositionRotPos fromRM;
    CPositionRotPos relativeToRM;
};

// The kinds that name an entity ("RelativeTo").
class CPositionWithEntity : public CPosition {
  public:
    // Looks the id up in the bank and its parents (id 0: none) and keeps what it found.
    void Resolve(CResourceBank* bank) override;
    void Unresolve() override {
        relativeTo.id = 0;
        resolved_ = false;
    }
    // Keeps the entity found for the id (null for none).
    void SetResolved(CEntity* entity) {
        relativeTo.entity = entity;
        resolved_ = true;
    }
    CEntity* Entity() const { return resolved_ ? relativeTo.entity : nullptr; }

    CPositionEntityRef relativeTo = {0};

  protected:
    void ReadEntity(const oxXMBNode& node);
    bool resolved_ = false;
};

// Kind 4: M(FromRM) x RM^-1 x Ref_b.
class CPositionInBoneSpace final : public CPositionWithEntity {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    int32_t boneId = 0;
    CPositionRotPos fromRM;
};

// Kind 5: M(FromRM) x RM^-1 x W.
class CPositionRelativeToEntity final : public CPositionWithEntity {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    CPositionRotPos fromRM;
};

// Kind 6: norm(Bone_b x S x W).
class CPositionAtBone final : public CPositionWithEntity {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    int32_t boneId = 0;
};

// Kind 7: M(FromRM) x RM^-1 x Ref_b x norm(Bone_b x S x W).
class CPositionRelativeToBone final : public CPositionWithEntity {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    int32_t boneId = 0;
    CPositionRotPos fromRM;
};

// Kind 8: the world matrix of the entity's hierarchy node.
class CPositionAtHierarchyNode final : public CPositionWithEntity {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    uint64_t nodeId = 0;
};

// Kind 9: M(FromRM) x M(RelativeToHierarchyRM)^-1 x the node's world matrix.
class CPositionRelativeToHierarchyNode final : public CPositionWithEntity {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void GetMatrix(Mat44& out) const override;
    uint64_t nodeId = 0;
    CPositionRotPos fromRM;
    CPositionRotPos relativeToHierarchyRM;
};

class CPositionChoice final : public CPosition {
  public:
    // node["Position"] = {"if": kind, "then": record}.
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    // The choice node itself ({"if": kind, "then": record}), under whatever key it stands.
    void ReadChoice(CResourceBank* bank, const oxXMBNode& record);
    void Release() override;
    void Resolve(CResourceBank* bank) override;
    void Unresolve() override;
    void GetMatrix(Mat44& out) const override;

    int32_t kind = 0;
    CPosition* position = &CPositionNone::s_Instance;
};

class CPositionResource final : public CResource, public IScriptPosition {
  public:
    ~CPositionResource() override;
    // Scripts' position arguments: the chosen position's matrix.
    void WriteTransform(Mat44& out) const override { choice.GetMatrix(out); }
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { choice.Release(); }
    void Bind() override { choice.Resolve(bank); }
    void Unbind() override;

    // The script proxy's payload (a block holding this resource's address), made on first request; null
    // when the script heap has no room.
    void* GetScriptHandle();
    void ReleaseScriptHandle();
    static uint32_t LiveScriptHandles();

    void* scriptHandle = nullptr;
    CPositionChoice choice;
};

// The "Position" bank table.
void InstallPositionBankType();
void RemovePositionBankType();
CPositionResource* FindPositionResource(CResourceBank* bank, uint64_t id);
