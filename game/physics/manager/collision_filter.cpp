/*
 * Decides which objects may collide, how convex lists are handled, and what friction and
 * restitution a contact gets. The pair filter combines the registry, the layer table and the
 * characters' own rules, and a refusal by one of them is final. For a new contact, the mixer finds
 * the touched child shapes, the material table turns their user data into ids and then entries,
 * and the blended result is written into the contact before the controllers' own actions may
 * change it.
 */
#include "game/physics/manager/collision_filter.h"

#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/controller_registry.h"

// Row r lists, for layers 0 to 27, whether r collides with them; the table is symmetric.
const uint8_t kPhysLayerRows[28][oxPhysBaseCollisionFilter::kLayerRowSize] = {
    {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0},  // 0
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 1
    {1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0},  // 2
    {1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0},  // 3
    {1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0},  // 4
    {1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0},  // 5
    {1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0},  // 6
    {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 7
    {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 8
    {1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0},  // 9
    {1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0},  // 10
    {1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0},  // 11
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1},  // 12
    {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0},  // 13
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 14
    {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0},  // 15
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 16
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},  // 17
    {0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0},  // 18
    {1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0},  // 19
    {1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0},  // 20
    {1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0},  // 21
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0},  // 22
    {1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0},  // 23
    {1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0},  // 24
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},  // 25
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0},  // 26
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 27
};

// ---- Collision filter ---------------------------------------------------------------------------------

namespace {

// A walking character's own filter on the pair; other controllers have none.
bool CharacterAllows(const oxPhysController* self, const oxPhysController* other) {
    // The kind is checked before the costlier dynamic_cast. A controller that reports the
    // character kind but is of another class raises no objection.
    if (self->GetType() != kPhysKindCharacter) return true;
    const auto* character = dynamic_cast<const CCharacterPhysController*>(self);
    return !character || character->ShouldCollideWith(other);
}

}  // namespace

// The registry is not owned and may be null, in which case its test is skipped; otherwise it must
// outlive the filter.
CPhysicsCollisionFilter::CPhysicsCollisionFilter(const CPhysicsControllerRegistry* registry)
    : registry_(registry) {
    for (uint32_t row = 0; row < 28; ++row)
        SetLayerRow(row, kPhysLayerRows[row]);
}

bool CPhysicsCollisionFilter::IsCollidablePairEnabled(const kit::WorldObject& a,
                                                      const kit::WorldObject& b) const {
    const oxPhysController* ca = GetPhysControllerOfObject(&a);
    const oxPhysController* cb = GetPhysControllerOfObject(&b);
    // The registry can refuse a pair that the layers would allow, but cannot force one they
    // forbid. Layers 10 and 3 collide by the table, while 10 and 2 do not.
    if (ca && cb && registry_ && !registry_->CollisionFilterAllows(*ca, *cb)) return false;
    if (!oxPhysBaseCollisionFilter::IsCollisionEnabled(a.GetFilterInfo(), b.GetFilterInfo())) return false;
    // Both directions are asked, because each character has its own rule about the other. An
    // object without a controller is judged by the filter words alone.
    return !ca || !cb || (CharacterAllows(ca, cb) && CharacterAllows(cb, ca));
}

bool CPhysicsCollisionFilter::IsCollisionEnabled(const kit::WorldObject& a, const kit::WorldObject& b) const {
    return IsCollidablePairEnabled(a, b);
}

// ---- Convex lists -------------------------------------------------------------------------------------

namespace {

// Anything that is not a convex list counts as plain, null included, and so does an empty list. A
// list is plain only when each child is a box, either directly or inside one convex transform; a
// box wrapped twice, or a null child, makes it not plain.
bool IsPlain(const kit::Shape* shape) {
    if (!shape || shape->GetType() != kit::ShapeType::kConvexList) return true;
    for (int i = 0; i < shape->GetChildCount(); ++i) {
        const kit::Shape* child = shape->GetChild(i);
        if (child && child->GetType() == kit::ShapeType::kConvexTransform) child = child->GetWrapped();
        if (!child || child->GetType() != kit::ShapeType::kBox) return false;
    }
    return true;
}

}  // namespace

EConvexListCollisionType CPhysicsConvexListFilter::GetConvexListCollisionType(const kit::Shape* a,
                                                                              const kit::Shape* b) {
    // One list that is not plain is enough to have the pair treated as a list: a sphere against a
    // list of two boxes is normal, but against a list holding a box and another kind of shape it
    // is not.
    return IsPlain(a) && IsPlain(b) ? TREAT_CONVEX_LIST_AS_NORMAL : TREAT_CONVEX_LIST_AS_LIST;
}

kit::ConvexListCollisionType CPhysicsConvexListFilter::GetConvexListCollisionType(
    const kit::WorldObject& a, const kit::WorldObject& b) const {
    return GetConvexListCollisionType(a.GetShape(), b.GetShape()) == TREAT_CONVEX_LIST_AS_NORMAL
               ? kit::ConvexListCollisionType::kTreatAsNormal
               : kit::ConvexListCollisionType::kTreatAsList;
}

// ---- Materials ----------------------------------------------------------------------------------------

namespace {

// The entry of each material id 0..22.
constexpr int kEntryOfMaterial[23] = {0, 1,  2, 2, 6, 3, 10, 9,  8,  8, 4, 2,
                                      5, 11, 3, 6, 7, 9, 10, 11, 11, 7, 7};

// Rounds to nearest, with halves away from zero, so 204.8 becomes 205 where a plain cast would
// give 204.
int32_t RoundToInt(float f) {
    return static_cast<int32_t>(std::lround(f));
}

}  // namespace

// Twelve entries, indices 0 to 11. kEntryOfMaterial names indices up to 11, so removing an entry
// or changing the order means changing that map too.
CPhysicsMaterialTable::CPhysicsMaterialTable()
    : entries_{{0.7f, 0.4f, 1.0f, 0.4f}, {0.5f, 0.4f, 1.0f, 0.4f}, {0.8f, 0.6f, 1.0f, 0.6f},
               {0.3f, 0.5f, 1.0f, 0.5f}, {0.2f, 0.8f, 1.0f, 0.8f}, {1.0f, 0.0f, 0.0f, 0.0f},
               {0.2f, 0.8f, 0.5f, 0.8f}, {1.0f, 0.0f, 0.5f, 0.0f}, {0.9f, 0.1f, 0.2f, 0.1f},
               {0.7f, 0.3f, 0.3f, 0.3f}, {0.8f, 0.2f, 0.3f, 0.2f}, {0.9f, 0.1f, 0.5f, 0.1f}} {}

// The range check keeps the map from being read past its end; id 0 and ids above 22 use entry 0.
// Id 6, for example, gives entry 10.
int CPhysicsMaterialTable::EntryOf(uint32_t materialId) {
    return materialId >= 1 && materialId <= 22 ? kEntryOfMaterial[materialId] : 0;
}

// Only the low byte holds the id, so 0x050B gives 11, which is reported as 3. Ids 2, 3 and 11
// share entry 2, so the folding changes the reported id but not the surface values. Ids above 22
// become 0.
int32_t CPhysicsMaterialTable::GetMaterialId(uint32_t userValue) {
    const uint32_t id = userValue & 0xFF;
    if (id == 2 || id == 11) return 3;
    return id > 22 ? 0 : static_cast<int32_t>(id);
}

// Goes by the user value alone; the groundMaterial callback that MaterialOf consults plays no part
// here.
float CPhysicsMaterialTable::GetFriction(uint32_t userValue) const {
    return entries_[EntryOf(static_cast<uint32_t>(GetMaterialId(userValue)))].friction;
}

float CPhysicsMaterialTable::GetRestitution(uint32_t userValue) const {
    return entries_[EntryOf(static_cast<uint32_t>(GetMaterialId(userValue)))].restitution;
}

// Bit 10 (0x400) on either shape is enough, and a null shape contributes no flags.
bool CPhysicsMaterialTable::TestContactFlag(const kit::Shape* a, const kit::Shape* b) const {
    const uint32_t fa = a ? GetMaterialFlags(static_cast<uint32_t>(a->userData)) : 0;
    const uint32_t fb = b ? GetMaterialFlags(static_cast<uint32_t>(b->userData)) : 0;
    return ((fa | fb) >> 10) & 1u;
}

uint32_t CPhysicsMaterialTable::MaterialOf(const kit::Shape* shape) const {
    if (!shape) return kPhysNoMaterial;
    uint32_t ground = 0;
    // The callback is optional and takes precedence over the shape's user value. Its id is
    // returned as given, without the folding and range limit of GetMaterialId.
    if (groundMaterial && groundMaterial(*shape, ground)) return ground;
    return static_cast<uint32_t>(GetMaterialId(static_cast<uint32_t>(shape->userData)));
}

void CPhysicsMaterialTable::MixContactMaterial(const kit::Shape* a, const kit::Shape* b,
                                               kit::ContactProperties& out) const {
    uint32_t ma = MaterialOf(a), mb = MaterialOf(b);
    // If one side has no material, both are treated as having none, so the contact never blends a
    // real material with a missing one.
    if (ma == kPhysNoMaterial || mb == kPhysNoMaterial) ma = mb = kPhysNoMaterial;
    const CPhysicsMaterial& ea = entries_[EntryOf(ma)];
    const CPhysicsMaterial& eb = entries_[EntryOf(mb)];
    // The geometric mean lets a zero on either side win: 0.4 against 0.9 gives 0.6, and 0 against
    // anything gives 0.
    const float friction = std::sqrt(ea.friction * eb.friction);
    const float restitution = std::sqrt(ea.restitution * eb.restitution);
    // A's id sits in the low half and B's in the high half, so ids 3 and 7 give 0x00070003; a
    // reader must keep to that order.
    out.userData = (mb << 16) | ma;
    // The contact stores fixed-point numbers, with 256 standing for a friction of 1 and 128 for a
    // restitution of 1. A friction of 0.6 becomes 154 (from 153.6) and a restitution of 0.5
    // becomes 64.
    out.friction = static_cast<uint16_t>(RoundToInt(friction * 256.0f));
    out.restitution = static_cast<uint8_t>(RoundToInt(restitution * 128.0f));
}

// ---- Mixing -------------------------------------------------------------------------------------------

namespace {

// The shape a contact touched: the child a key names in a collection, else the body's shape.
const kit::Shape* TouchedShape(const kit::Body* body, uint32_t key) {
    const kit::Shape* shape = body ? body->GetShape() : nullptr;
    // The tree wrapper comes off first, because the key is matched against the children of the
    // list inside it. A key beyond the child count falls back to the whole shape, and a null body
    // yields null, which the table treats as no material.
    if (shape && shape->GetType() == kit::ShapeType::kBvTree) shape = shape->GetWrapped();
    if (shape &&
        (shape->GetType() == kit::ShapeType::kList || shape->GetType() == kit::ShapeType::kConvexList) &&
        key < static_cast<uint32_t>(shape->GetChildCount()))
        return shape->GetChild(static_cast<int>(key));
    return shape;
}

}  // namespace

void CPhysicsMaterialMixer::ContactPointAdded(kit::ContactPointEvent& event) {
    // Without properties there is nowhere to write the result, and events that carry a
    // callbackBody are left untouched.
    if (!event.properties || event.callbackBody) return;
    table_.MixContactMaterial(TouchedShape(event.bodyA, event.shapeKeyA),
                              TouchedShape(event.bodyB, event.shapeKeyB), *event.properties);
    // A controller's own contact action then has its say, once for a pair of bodies of one controller.
    oxPhysController* a = GetPhysControllerOfObject(event.bodyA);
    oxPhysController* b = GetPhysControllerOfObject(event.bodyB);
    // The mix must come first, since it overwrites user data, friction and restitution and would
    // erase an override made earlier. B's action runs after A's, so where both set the same value,
    // B's stands.
    if (a && a->contactAction) a->contactAction->OverrideContactProperties(a, *event.properties);
    if (b && b != a && b->contactAction) b->contactAction->OverrideContactProperties(b, *event.properties);
}
