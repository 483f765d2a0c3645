/*
 * Turns a measurement on an entity, such as a distance, a height above ground, a place along a
 * path or a speed, into an intensity between two configured values. The holder's Read picks the
 * type from the data and builds one controller in the bank's arena; Resolve then turns the ids
 * that were read into pointers, and Update must run before Value has a fresh result. Each
 * evaluation measures a number by type and passes it through the base's Map, which uses a curve or
 * a straight ramp. Unresolve drops the pointers but keeps the ids, so Resolve can run again, while
 * Clear forgets the ids too.
 */
#include "game/postfx/intensity_controller.h"

#include <cmath>
#include <new>

#include "engine/physics/controllers/phys_character.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/scene/anim_path.h"
#include "game/world/scene/position.h"

namespace {

// The keys of a type: entity, min, max, intensity at min, intensity at max, with their defaults.
struct TypeKeys {
    const char* entity;
    const char* min;
    float minDefault;
    const char* max;
    float maxDefault;
    const char* atMin;
    float atMinDefault;
    const char* atMax;
    float atMaxDefault;
};

// Indexed directly by the controller's type, so the rows must stay in the order of the type
// values. The defaults also set the direction: distances and altitude fade from 1 to 0 as the
// value grows, path ratio and velocities rise from 0 to 1.
constexpr TypeKeys kKeys[9] = {
    {"DistanceBetweenThisEntity", "DistanceMin", 1.0f, "DistanceMax", 5.0f, "IntensityAtDistanceMin", 1.0f,
     "IntensityAtDistanceMax", 0.0f},
    {"DistanceHorizontalBetweenThisEntity", "DistanceHorizontalMin", 1.0f, "DistanceHorizontalMax", 5.0f,
     "IntensityAtDistanceHorizontalMin", 1.0f, "IntensityAtDistanceHorizontalMax", 0.0f},
    {"DistanceVerticalBetweenThisEntity", "DistanceVerticalMin", 1.0f, "DistanceVerticalMax", 5.0f,
     "IntensityAtDistanceVerticalMin", 1.0f, "IntensityAtDistanceVerticalMax", 0.0f},
    {"AltitudeOfThisEntity", "AltitudeMin", 0.0f, "AltitudeMax", 5.0f, "IntensityAtAltitudeMin", 1.0f,
     "IntensityAtAltitudeMax", 0.0f},
    {"ProjectionOfThisEntity", "RatioOnPathMin", 0.0f, "RatioOnPathMax", 1.0f, "IntensityAtRatioMin", 0.0f,
     "IntensityAtRatioMax", 1.0f},
    {"VelocityHorizontalOfThisEntity", "VelocityHorizontalMin", 1.0f, "VelocityHorizontalMax", 5.0f,
     "IntensityAtVelocityHorizontalMin", 0.0f, "IntensityAtVelocityHorizontalMax", 1.0f},
    // The vertical type reads its maximum from the horizontal type's key, as its data was written.
    {"VelocityVerticalOfThisEntity", "VelocityVerticalMin", 1.0f, "VelocityHorizontalMax", 5.0f,
     "IntensityAtVelocityVerticalMin", 0.0f, "IntensityAtVelocityVerticalMax", 1.0f},
    {"VelocityOfThisEntity", "VelocityMin", 1.0f, "VelocityMax", 5.0f, "IntensityAtVelocityMin", 0.0f,
     "IntensityAtVelocityMax", 1.0f},
    {"AngularVelocityOfThisEntity", "AngularVelocityMin", 10.0f, "AngularVelocityMax", 90.0f,
     "IntensityAtAngularVelocityMin", 0.0f, "IntensityAtAngularVelocityMax", 1.0f},
};

// The w term counts too. It vanishes for the difference of two points with equal w and for a
// vector whose w is 0.
float Length4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

// A controller of one of the nine types: the type's keys, and its measurement.
class CTypedIntensity : public CIntensityController {
  public:
    // The type must be a valid row of kKeys; nothing is checked here, the holder rejects other
    // values before constructing.
    explicit CTypedIntensity(int32_t t) : type(t) {
        const TypeKeys& k = kKeys[t];
        min = k.minDefault, max = k.maxDefault, atMin = k.atMinDefault, atMax = k.atMaxDefault;
    }
    void Read(CResourceBank* bank, const oxXMBNode& node) override {
        CIntensityController::Read(bank, node);
        const TypeKeys& k = kKeys[type];
        entityId = ReadPropertyU64(node, k.entity);
        if (IsDistance()) {
            const oxXMBNode position = node.GetChildByName("AndThisPosition");
            // Without position data, or when the arena has no room, position_ stays null and the
            // distance is measured from the world origin.
            if (position.GetChildCount() > 0) {
                position_ = NewPosition(bank);
                if (position_) position_->ReadChoice(bank, position);
            }
        }
        if (type == CIntensityControllerGeneric::kPathRatio) pathId_ = ReadPropertyU64(node, "OnThisPath");
        min = XmbReadFloat(node, k.min, k.minDefault);
        max = XmbReadFloat(node, k.max, k.maxDefault);
        atMin = XmbReadFloat(node, k.atMin, k.atMinDefault);
        atMax = XmbReadFloat(node, k.atMax, k.atMaxDefault);
    }
    void Resolve(CResourceBank* bank) override {
        CIntensityController::Resolve(bank);
        if (position_) position_->Resolve(bank);
        if (pathId_) path_ = FindAnimPath(bank, pathId_);
        // The data gives angular limits in degrees while the measured velocity is in radians, so
        // the defaults 10 and 90 become about 0.1745 and 1.5708. The flag keeps a second Resolve,
        // after an Unresolve, from scaling them again.
        if (type == CIntensityControllerGeneric::kAngularVelocity && !converted_) {
            min *= 0.0174533f;
            max *= 0.0174533f;
            converted_ = true;
        }
    }
    void Unresolve() override {
        if (position_) position_->Unresolve();
        path_ = nullptr;
        CIntensityController::Unresolve();
    }
    void Clear() override {
        if (position_) position_->Unresolve();
        pathId_ = 0;
        path_ = nullptr;
        CIntensityController::Clear();
    }
    // Runs before the destructor when the holder lets go. The position is not deleted, because its
    // block came from the arena.
    void ReleaseData() override {
        if (position_) position_->Release();
        position_ = nullptr;
    }
    void Evaluate(int32_t argument) override;

  private:
    bool IsDistance() const { return type <= CIntensityControllerGeneric::kVerticalDistance; }
    // Asks for 16 spare bytes and rounds the address up to a multiple of 16: a block at 0x1008
    // puts the object at 0x1010. The shift is at most 15 bytes, so the object still fits.
    static CPositionChoice* NewPosition(CResourceBank* bank) {
        void* block = ObjectBanks().ArenaAlloc(bank, sizeof(CPositionChoice) + 16);
        if (!block) return nullptr;
        auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
        return new (reinterpret_cast<void*>(address)) CPositionChoice();
    }

    int32_t type;
    // Can be set for the three distance types only.
    CPositionChoice* position_ = nullptr;
    uint64_t pathId_ = 0;
    const CAnimPath* path_ = nullptr;
    bool converted_ = false;
};

// Measures one number for the type and leaves the mapped result in intensity. Every early return
// stores a value first, so a result from an earlier call never lingers.
void CTypedIntensity::Evaluate(int32_t argument) {
    (void)argument;
    using G = CIntensityControllerGeneric;
    if (!entity) {
        // What cannot be measured gives the intensity at the minimum.
        intensity = atMin;
        return;
    }
    // Row 3 of the world matrix is the translation, so this is the entity's position.
    const Vec4 at = entity->worldMatrix.r[3];
    switch (type) {
        case G::kDistance:
        case G::kHorizontalDistance:
        case G::kVerticalDistance: {
            // An inverted range gives the intensity at the minimum for the full and horizontal
            // distances. The vertical one goes on to Map, which can handle a falling range.
            if (type != G::kVerticalDistance && min > max) {
                intensity = atMin;
                return;
            }
            Mat44 m = kMat44Identity;
            if (position_) position_->GetMatrix(m);
            const Vec4 p = m.r[3];
            float x;
            if (type == G::kDistance)
                x = Length4(Vec4Sub(p, at));
            else if (type == G::kHorizontalDistance)
                x = HorizontalDistanceToEntity(p, *entity);
            else
                x = std::fabs(at.y - p.y);
            intensity = Map(x, min, max);
            return;
        }
        // Casts straight down for at most max units, so a miss means the ground is farther than
        // max. The hit value is a fraction of the ray: with max 5 and a hit at 0.4 the height is
        // 2, and the default keys give 0.6.
        case G::kAltitude: {
            CPhysicsRay ray;
            ray.origin = at;
            ray.direction = {0, -1, 0, 0};
            ray.length = max;
            ray.layer = 0;
            ray.filterInfo = 0;
            // The ground below: static bodies and dynamic ones of query group 8; characters (the hero
            // walking under a camera) and other dynamic bodies are looked through.
            const CPhysicsFlagFilter ground(kPhysFilterStatic | kPhysFilterDynamic, 8, 0);
            CQueryResult hit;
            if (!ray.Cast(&hit, &ground)) {
                intensity = atMax;
                return;
            }
            intensity = Map(max * std::max(hit.value, 0.0f), min, max);
            return;
        }
        case G::kPathRatio: {
            if (!path_) {
                intensity = atMin;
                return;
            }
            float along = 0.0f;
            path_->FindClosestPoint(at, nullptr, &along, nullptr, nullptr);
            float length = path_->totalLength;
            // In ping-pong mode the ratio is taken over twice the path's length: on a path of 10,
            // a distance along of 5 gives 0.25, not 0.5. A path of zero length counts as ratio 0,
            // which avoids the division.
            if (path_->wrapMode == CAnimPath::kPingPong) length *= 2.0f;
            intensity = Map(length > 0.0f ? along / length : 0.0f, min, max);
            return;
        }
        default: {
            Vec4 v;
            // Covers the four velocity types. An inverted range or an entity without a physics
            // body gives the intensity at the minimum.
            if (min > max || !EntityPhysicsVelocity(*entity, type == G::kAngularVelocity, v)) {
                intensity = atMin;
                return;
            }
            float x;
            if (type == G::kVelocity || type == G::kAngularVelocity) {
                x = Length4(v);
            } else {
                // Keeps just the wanted part of the velocity, then treats a speed of 0.001 or less
                // as standing still, so tiny residual motion does not reach Map.
                if (type == G::kHorizontalVelocity)
                    v.y = 0.0f;
                else
                    v.x = v.z = 0.0f;
                x = Length4(v);
                if (x <= 0.001f) x = 0.0f;
            }
            intensity = Map(x, min, max);
            return;
        }
    }
}

}  // namespace

// Height is ignored: with equal w, an entity at the origin and a point at (3, 7, 4) are 5 apart.
float HorizontalDistanceToEntity(const Vec4& point, const CEntity& entity) {
    const Vec4& e = entity.worldMatrix.r[3];
    const float dx = point.x - e.x, dz = point.z - e.z, dw = point.w - e.w;
    return std::sqrt(dx * dx + dz * dz + dw * dw);
}

// Returns false and leaves out untouched when the entity has no body, so callers must test the
// result before using the vector.
bool EntityPhysicsVelocity(const CEntity& entity, bool angular, Vec4& out) {
    if (!entity.body) return false;
    // A character controller keeps the velocities of its last step: those are measured, not what its
    // velocity operations report (which add what it stands on).
    if (entity.body->IsType(kPhysKindCharacter))
        if (const auto* character = dynamic_cast<const oxPhysControllerCharacter*>(entity.body)) {
            // The qualified names bypass virtual dispatch, so an override in a derived class is
            // not called. A body that fails the cast falls through to the ordinary getters below.
            if (angular)
                character->oxPhysControllerCharacter::GetAngularVelocity(out);
            else
                character->oxPhysControllerCharacter::GetLinearVelocity(out);
            return true;
        }
    if (angular)
        entity.body->GetAngularVelocity(out);
    else
        entity.body->GetLinearVelocity(out);
    return true;
}

// ---- The base ----------------------------------------------------------------------------------------

void CIntensityController::Read(CResourceBank* bank, const oxXMBNode& node) {
    (void)bank;
    curveId = ReadPropertyU64(node, "OptionnalCurveIntensityUnit");
}

// An id of 0 gives a null pointer. An object found under the curve id that is not a CCurve also
// ends up null, and Map then uses the straight ramp.
void CIntensityController::Resolve(CResourceBank* bank) {
    entity = entityId ? BehaviorWorld().FindEntity(bank, entityId) : nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    curve = curveId ? dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, curveId))
                    : nullptr;
}

void CIntensityController::Unresolve() {
    entity = nullptr;
    curve = nullptr;
}

void CIntensityController::Clear() {
    entityId = curveId = 0;
    entity = nullptr;
    curve = nullptr;
}

// Maps x from lo..hi to atMin..atMax, holding the end values outside the range. With 1..5 mapped
// to 1..0, x = 2 gives 1 + 1 * (-1) / 4 = 0.75. A curve, when present, takes over completely,
// including what happens outside the range.
float CIntensityController::Map(float x, float lo, float hi) const {
    if (curve) return curve->MapValue(x, lo, hi, atMin, atMax);
    if (hi > lo) {
        if (x <= lo) return atMin;
        if (x >= hi) return atMax;
    } else {
        // A falling range, lo above hi, has its tests mirrored: with lo 5, hi 1 and intensities 0
        // to 1, x = 2 gives 0 + (-3) * 1 / (-4) = 0.75.
        if (x >= lo) return atMin;
        if (x <= hi) return atMax;
    }
    // Keeps a zero range away from the division below.
    if (atMin == atMax || hi == lo) return atMax;
    return atMin + (x - lo) * (atMax - atMin) / (hi - lo);
}

// ---- The holder --------------------------------------------------------------------------------------

void CIntensityControllerGeneric::Read(CResourceBank* bank, const oxXMBNode& node) {
    oxXMBNode generic = node.GetChildByName("IntensityControllerGeneric");
    // The data may wrap the controller in its own child node or place "if" and "then" directly in
    // the given node; both layouts are accepted. "if" selects the type and "then" holds that
    // type's keys.
    if (generic.GetChildCount() <= 0 && node.GetChildByName("if").GetChildCount() > 0) generic = node;
    const oxXMBNode kind = generic.GetChildByName("if");
    type = kind.GetChildCount() > 0 ? int32_t(XmbReadFirstIntDefault(kind, 0)) : int32_t(kNone);
    // A controller that already exists is kept and not read again; Release must come first to
    // build another.
    if (controller || type < kDistance || type > kAngularVelocity) return;
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(CTypedIntensity) + 16);
    if (!block) return;
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    controller = new (reinterpret_cast<void*>(address)) CTypedIntensity(type);
    controller->Read(bank, generic.GetChildByName("then"));
}

void CIntensityControllerGeneric::Resolve(CResourceBank* bank) {
    if (controller) controller->Resolve(bank);
}

void CIntensityControllerGeneric::Unresolve() {
    if (controller) controller->Unresolve();
}

// The controller object itself survives with its ids forgotten; Release is what destroys it.
void CIntensityControllerGeneric::Clear() {
    if (controller) controller->Clear();
}

// The controller's data must go before its destructor runs. Resetting the pointer makes a second
// Release do nothing and lets Read build anew.
void CIntensityControllerGeneric::Release() {
    if (!controller) return;
    controller->ReleaseData();
    controller->~CIntensityController();  // the memory belongs to the arena
    controller = nullptr;
}

// The start flag is passed on as 1 or 0, but the typed controllers here ignore it and measure
// afresh on each call.
bool CIntensityControllerGeneric::Update(bool start) {
    if (controller) controller->Evaluate(start ? 1 : 0);
    return true;
}

// With no controller, because the type was absent or out of range or the allocation failed, the
// intensity is a full 1.
float CIntensityControllerGeneric::Value() const {
    return controller ? controller->GetIntensity() : 1.0f;
}
