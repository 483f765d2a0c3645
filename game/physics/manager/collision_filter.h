// The game's collision rules: the 28-layer matrix of the world's filter plus the pair switches of the
// registered controllers, the convex-list choice, and the contact materials (friction and restitution of
// the 22 material ids, mixed for every new contact point).
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/physics/kit/phys_filter.h"

class CPhysicsControllerRegistry;

// Row r of the game's layer table: the 28 layers r collides with.
extern const uint8_t kPhysLayerRows[28][oxPhysBaseCollisionFilter::kLayerRowSize];

// The world's filter: the base filter with the game's 28 rows, and two registered controllers whose pair
// collision is off never collide.
class CPhysicsCollisionFilter : public oxPhysBaseCollisionFilter {
  public:
    explicit CPhysicsCollisionFilter(const CPhysicsControllerRegistry* registry);
    using oxPhysBaseCollisionFilter::IsCollisionEnabled;
    bool IsCollisionEnabled(const kit::WorldObject& a, const kit::WorldObject& b) const override;
    // The game's collidable-collidable test.
    bool IsCollidablePairEnabled(const kit::WorldObject& a, const kit::WorldObject& b) const;

  private:
    const CPhysicsControllerRegistry* registry_;
};

enum EConvexListCollisionType : int32_t {
    TREAT_CONVEX_LIST_AS_NORMAL = 0,
    TREAT_CONVEX_LIST_AS_LIST = 1,
};
// A convex list of boxes (plain or convex-transformed) is one convex shape; any other is a list. The world
// asks it, for each new pair of bodies, through the kit's interface.
class CPhysicsConvexListFilter : public kit::ConvexListFilter {
  public:
    static EConvexListCollisionType GetConvexListCollisionType(const kit::Shape* a, const kit::Shape* b);
    kit::ConvexListCollisionType GetConvexListCollisionType(const kit::WorldObject& a,
                                                            const kit::WorldObject& b) const override;
};

// One material entry.
struct CPhysicsMaterial {
    float friction;
    float restitution;
    float third;  // no reader
    float impactFactor;
};

constexpr uint32_t kPhysNoMaterial = 23;

// The contact material table.
class CPhysicsMaterialTable {
  public:
    static constexpr int kEntries = 12;
    CPhysicsMaterialTable();

    // The entry of a material id (entry 0 outside 1..22).
    static int EntryOf(uint32_t materialId);
    const CPhysicsMaterial& Entry(int index) const { return entries_[index]; }
    float GetFriction(uint32_t userValue) const;
    float GetRestitution(uint32_t userValue) const;
    // The low byte, with 2 and 11 reported as 3 and ids above 22 as 0.
    static int32_t GetMaterialId(uint32_t userValue);
    static uint32_t GetMaterialFlags(uint32_t userValue) { return (userValue >> 8) & 0xFFFFFF; }
    // Whether bit 10 of the flags of either shape is set.
    bool TestContactFlag(const kit::Shape* a, const kit::Shape* b) const;
    // Friction (8.8), restitution (/128) and the pair of material ids of a contact between two shapes.
    // `groundMaterial` answers for height-map sectors (false: the shape is none).
    void MixContactMaterial(const kit::Shape* a, const kit::Shape* b, kit::ContactProperties& out) const;
    static uint32_t GetContactMaterialIds(const kit::ContactProperties& p) { return p.userData; }

    bool (*groundMaterial)(const kit::Shape& shape, uint32_t& material) = nullptr;

  private:
    uint32_t MaterialOf(const kit::Shape* shape) const;
    CPhysicsMaterial entries_[kEntries];
};

// Writes the mixed material of every new contact point (a world listener added before any other).
class CPhysicsMaterialMixer : public kit::CollisionListener {
  public:
    explicit CPhysicsMaterialMixer(const CPhysicsMaterialTable& table) : table_(table) {}
    void ContactPointAdded(kit::ContactPointEvent& event) override;
    void ContactPointConfirmed(kit::ContactPointEvent&) override {}
    void ContactPointRemoved(kit::ContactRemovedEvent&) override {}
    void ContactProcess(kit::ContactProcessEvent&) override {}

  private:
    const CPhysicsMaterialTable& table_;
};
