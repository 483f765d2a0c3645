/*
 * Tests each frame whether the hero can take an action an entity offers, and if so hands him a
 * request. Read stores raw ids, angles and distances; Resolve turns them once into pointers, a
 * squared reach and a cosine, and TestHero compares against those converted values, so it needs a
 * resolved descriptor. Update runs EvaluateTests, which picks a test by action id or the nearest
 * usable handling method, then calls Perform and switches the possible-action camera by the
 * outcome. Lines of sight go through one replaceable sight object, whose default casts rays and
 * sweeps in the physics world.
 */
#include "game/hero/actions/hero_action_desc.h"

#include <cmath>
#include <new>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/cinematic/cinematic.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_views.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/finders.h"
#include "game/world/zones/zone.h"

namespace {

// Takes the place of a reach or height that is zero or negative, and of both when a test zone was
// found. The reach is squared afterwards, so it ends up as 100, while the height stays 10.
constexpr float kDefaultReach = 10.0f;
constexpr float kHeroReferenceHeight = 0.9f;
// Metres above the hero's origin, in the order they are tried; one clear line is enough.
constexpr float kRayHeights[3] = {1.0f, 1.8f, 0.2f};
constexpr float kSweepSphereRadius = 0.1f;
constexpr float kSweepSphereHeight = 1.0f;
constexpr float kSweepCapsuleHeight = 1.2f;
constexpr float kSweepCapsuleRadius = 0.3f;
constexpr float kSweepCapsuleOffset = 0.9f;
constexpr uint32_t kSightLayer = 3;
// The comparison is strict: a body of mass exactly 1 does not block.
constexpr float kBlockingMass = 1.0f;
// How many bodies that do not block a ray may look past, and how far past each one it starts again.
constexpr int32_t kSightRayHits = 8;
// Without this gap the next cast would start on the surface just hit and could report it again.
constexpr float kSightRayStep = 0.01f;
constexpr uint32_t kCameraMayActivate = 1u << 6;
// A swept contact on a surface at least this close to horizontal is a floor or a top, not a wall.
constexpr float kFloorNormalY = 0.7f;

// Raises along the world's y axis, whereas the reference point in TestHero follows the hero's own
// up axis.
Vec4 Raised(const CEntity& entity, float height) {
    Vec4 p = entity.worldMatrix.r[3];
    p.y += height;
    return p;
}

// The entities whose bodies never block a line of sight: the owner, the hero and what he holds.
struct CSightExcepts {
    // Fills at most five entries, the owner, the hero and three held objects, which is the size of
    // the list. A further kind of exception needs a longer array. The filter refers to this
    // object's own list, so the object must outlive the cast and must not be copied.
    CSightExcepts(const CEntity* owner, const CEntity* hero) {
        list[count++] = owner;
        list[count++] = hero;
        const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
        if (voskar && voskar->heldObjects)
            for (int32_t i = 0; i < 3; ++i)
                if (const CEntity* held = voskar->heldObjects->Entry(i)) list[count++] = held;
        filter.flags = kPhysFilterStatic | kPhysFilterDynamic;
        filter.excepts = list;
        filter.exceptCount = count;
    }
    const void* list[5] = {};
    int32_t count = 0;
    CPhysicsExceptListFilter filter;
};

// A hit blocks when its body is static or heavier than 1, and it lies strictly between the two ends.
bool HitBlocks(const CQueryResult& hit, const Vec4& from, const Vec4& direction, float length) {
    // Distance of the contact along the unit direction. With a length of 5, a contact at 3 can
    // block, while one at 0 or at 5 cannot, so a surface exactly at either end does not hide the
    // target. Written as a negated test, it also lets a NaN count as no block.
    const float along = Vec4DotXYZ(Vec4Sub(hit.position, from), direction);
    if (!(along > 0.0f && along < length)) return false;
    const CPhysicsHitOwner& owner = hit.owner;
    if (owner.controller) {
        // Asked before the mass, so a static body blocks whatever mass it reports.
        if (owner.controller->IsStaticKind()) return true;
        CPhysBodyRef ref;
        ref.controller = owner.controller;
        ref.bodyHash = owner.bodyHash;
        return ref.GetMass() > kBlockingMass;
    }
    if (owner.rigidBody) {
        CPhysBodyRef ref;
        ref.rigidBody = owner.rigidBody;
        return ref.GetMass() > kBlockingMass;
    }
    return !owner.phantom;  // the world's static geometry
}

// The hero's body swept down towards an object lying on the ground grazes the ground he stands on from its
// first step: floor at or below the target is not between him and it. A wall, a step or a floor above the
// target (the object lies below it) still blocks.
bool FloorUnderTarget(const CQueryResult& hit, const Vec4& to) {
    // The absolute value accepts a normal pointing up or down, within about 45 degrees of the
    // vertical. For a target at height 0.2, a floor contact at 0 is passed over; for a target at
    // -0.5 the same contact is left for HitBlocks to judge. Only the sweeps use this, not the
    // rays.
    return std::fabs(hit.normal.y) >= kFloorNormalY && hit.position.y <= to.y;
}

CHeroActionSight g_DefaultSight;
CHeroActionSight* g_Sight = &g_DefaultSight;

// The descriptor is built in place in the bank's arena, so it must not be deleted as a heap
// object. Null means the arena gave no memory.
CHeroActionOffer* MakeOffer(CResourceBank* bank) {
    void* memory = ArenaAllocAligned(bank, sizeof(CHeroActionDesc), alignof(CHeroActionDesc));
    return memory ? new (memory) CHeroActionDesc() : nullptr;
}

// Callers check first that the choice has a kind and a position.
Vec4 PositionOf(const CPositionChoice& choice) {
    Mat44 m;
    choice.GetMatrix(m);
    return m.r[3];
}

}  // namespace

// ---- The game's sight -----------------------------------------------------------------------------------

bool CHeroActionSight::RayBlocked(const Vec4& from, const Vec4& to, const CEntity* owner,
                                  const CEntity* hero) {
    const Vec4 d = Vec4Sub(to, from);
    const float length = std::sqrt(Vec4DotXYZ(d, d));
    // Coinciding points have nothing between them, and returning here also avoids a division by
    // zero below.
    if (length <= 0.0f) return false;
    CPhysicsRay ray;
    ray.direction = {d.x / length, d.y / length, d.z / length, 0.0f};
    ray.layer = kSightLayer;
    CSightExcepts excepts(owner, hero);
    // The cast gives the nearest hit only: a light body there must not hide a wall behind it, so the ray
    // goes on from just past each hit that does not block.
    float start = 0.0f;
    // For a segment of length 5 with a light body at 2, the second cast starts at 2.01 and covers
    // the remaining 2.99. HitBlocks still measures from the original start, so its range test
    // stays that of the whole segment. After eight hits that do not block, the line counts as
    // clear.
    for (int32_t hit = 0; hit < kSightRayHits; ++hit) {
        ray.origin = Vec4Add(from, Vec4Scale(ray.direction, start));
        ray.origin.w = 1.0f;
        ray.length = length - start;
        CQueryResult result;
        if (!ray.Cast(&result, &excepts.filter)) return false;
        if (HitBlocks(result, from, ray.direction, length)) return true;
        start = Vec4DotXYZ(Vec4Sub(result.position, from), ray.direction) + kSightRayStep;
        if (start >= length) return false;
    }
    return false;
}

bool CHeroActionSight::SweepBlocked(const CCapsuleDesc& shape, const Vec4& from, const Vec4& to,
                                    const CEntity* owner, const CEntity* hero) {
    // With no physics world there is nothing to hit, so the way counts as clear.
    if (!oxPhysController::ManagerWorld()) return false;
    const Vec4 d = Vec4Sub(to, from);
    const float length = std::sqrt(Vec4DotXYZ(d, d));
    if (length <= 0.0f) return false;
    kit::Shape* kitShape = shape.kind == 0
                               ? kit::CreateSphere(shape.radius)
                               : kit::CreateCapsule({shape.a.x, shape.a.y, shape.a.z, 0.0f},
                                                    {shape.b.x, shape.b.y, shape.b.z, 0.0f}, shape.radius);
    if (!kitShape) return false;
    CPhysicsCastQuery query;
    query.SetShape(kitShape);
    kitShape->RemoveReference();  // the query holds it
    Mat44 at = kMat44Identity;
    at.r[3] = {from.x, from.y, from.z, 1.0f};
    query.SetTransform(at);
    query.direction = {d.x / length, d.y / length, d.z / length, 0.0f};
    query.length = length;
    query.layer = kSightLayer;
    CSightExcepts excepts(owner, hero);
    if (!query.Run(&excepts.filter, CPhysicsCastQuery::kCastOnly)) return false;
    // The sweep can report several hits, so all are looked at until one blocks; no restart past
    // light bodies is needed as with the ray.
    for (int32_t i = 0; i < query.HitCount(); ++i)
        if (const CQueryResult* hit = query.GetHit(i);
            hit && !FloorUnderTarget(*hit, to) && HitBlocks(*hit, from, query.direction, length))
            return true;
    return false;
}

// Walks the contact list of the hero's character controller. A contact counts when its controller
// is the owner's body or names the owner as its entity. A hero without a character controller or
// listener touches nothing.
bool CHeroActionSight::HeroTouches(const CEntity* hero, const CEntity* owner) {
    const auto* controller =
        hero && hero->body ? dynamic_cast<const CCharacterPhysController*>(hero->body) : nullptr;
    const CCharacterPhysListener* listener = controller ? controller->ownedListener : nullptr;
    if (!listener || !owner) return false;
    for (const CCharacterContactNode* node = listener->Contacts(); node; node = node->next) {
        const oxPhysController* touched = GetPhysControllerOfObject(node->object);
        if (touched && (touched == owner->body || touched->ownerEntity == owner)) return true;
    }
    return false;
}

void SetHeroActionSight(CHeroActionSight* sight) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Only the pointer is kept: an installed sight must live until another, or null, replaces it.
    // The fallback keeps the pointer from ever being null.
    g_Sight = sight ? sight : &g_DefaultSight;
}

CHeroActionSight& HeroActionSight() {
    return *g_Sight;
}

void RegisterHeroActionDescriptors() {
    ZORVA_ASSERT_MAIN_THREAD();
    SetHeroActionOfferMaker(&MakeOffer);
}

// ---- Reading and resolving ------------------------------------------------------------------------------

void CHeroActionDesc::Read(CResourceBank* bank, CEntity* newOwner, const oxXMBNode& node) {
    owner = newOwner;
    idHeroAction = XmbReadInt(node, "IdHeroAction", -1);
    testZoneId = ReadPropertyU64(node, "TestZone");
    testDistance2D = XmbReadFloat(node, "TestDistance2D", 2.0f);
    testHeightFromPivot = XmbReadFloat(node, "TestHeightFromPivot", 1.4f);
    testAngle = XmbReadFloat(node, "TestAngle", 60.0f);
    heroSubjViewPitchTest = ReadPropertyBool(node, "HeroSubjViewPitchTest", 0);
    radiusWithoutAngleTest = XmbReadFloat(node, "RadiusWithoutAngleTest", 0.3f);
    viewTarget.Read(bank, node.GetChildByName("ViewTarget"));
    openablePartIndex = XmbReadInt(node, "OpenablePartIndex", 0);
    cameraPossibleActionId = ReadPropertyU64(node, "CameraPossibleAction");
    cameraDuringActionId = ReadPropertyU64(node, "CameraDuringAction");
    cinematicToLaunchId = ReadPropertyU64(node, "CinematicToLaunch");
    const oxXMBNode position = node.GetChildByName("PositionForPlayer");
    positionForPlayer.velocity = XmbReadFloat(position, "VelocityIntpl", 2.0f);
    positionForPlayer.position.Read(bank, position);
    const oxXMBNode orientation = node.GetChildByName("OrientationForPlayer");
    // Degrees become radians here: the default of 240 is stored as about 4.19.
    orientationForPlayer.velocity = XmbReadFloat(orientation, "RotVelocityIntpl", 240.0f) * (kPi / 180.0f);
    orientationForPlayer.position.Read(bank, orientation);
    const oxXMBNode helperNode = node.GetChildByName("Helpers");
    helpers.owner = newOwner;
    helpers.actionIcon = XmbReadInt(helperNode, "ActionIcon", 0);
    const oxXMBNode icons = helperNode.GetChildByName("AdditionalIcons");
    helpers.additionalIcons =
        icons.IsArray() && icons.GetArraySize() > 0 ? icons.GetArrayItem(0).GetUInt32() : 0u;
    helpers.objectName = helperNode.GetChildByName("ObjectName").GetUInt64();
    helpers.helper3DTargetPos.Read(bank, helperNode.GetChildByName("Helper3DTargetPos"));
    methodsToHandle.Read(bank, node.GetChildByName("MethodsToHandle"));
    // The unions now hold ids and the reach and angle are raw again, so the next Resolve must both
    // look up and convert.
    resolved = converted = false;
}

void CHeroActionDesc::Clear() {
    viewTarget.Release();
    positionForPlayer.position.Release();
    orientationForPlayer.position.Release();
    helpers.helper3DTargetPos.Release();
    helpers.owner = nullptr;
    methodsToHandle.Clear();
    // With no owner set, the next UpdateOffer adopts the entity it is given.
    owner = nullptr;
}

void CHeroActionDesc::Resolve(CResourceBank* bank) {
    if (!resolved) {
        // The ids are copied out first because each pointer shares its storage with an id, and
        // writing the pointer overwrites it. The resolved flag guards the same thing: a second
        // pass would look up pointers as if they were ids.
        const uint64_t zone = testZoneId, possible = cameraPossibleActionId, during = cameraDuringActionId,
                       cinematic = cinematicToLaunchId;
        testZone = FindZone(bank, zone);
        auto entity = [bank](uint64_t id) {
            return id ? static_cast<CEntity*>(FindEntity(bank, id)) : nullptr;
        };
        cameraPossibleAction = entity(possible);
        cameraDuringAction = entity(during);
        cinematicToLaunch = entity(cinematic);
        resolved = true;
    }
    // Once per reading: a bank linked again after an unlink must not square the reach twice.
    if (!converted) {
        // Must follow the zone lookup, since a found zone selects the default reach. With the
        // defaults and no zone, a reach of 2 becomes 4 and an angle of 60 degrees becomes a cosine
        // of 0.5.
        converted = true;
        if (testDistance2D <= 0.0f || testZone) testDistance2D = kDefaultReach;
        if (testHeightFromPivot <= 0.0f || testZone) testHeightFromPivot = kDefaultReach;
        testDistance2D *= testDistance2D;
        testAngle = std::cos((testAngle < 360.0f ? testAngle : 360.0f) * (kPi / 180.0f));
    }
    viewTarget.Resolve(bank);
    positionForPlayer.position.Resolve(bank);
    orientationForPlayer.position.Resolve(bank);
    helpers.helper3DTargetPos.Resolve(bank);
    methodsToHandle.Resolve(bank);
    // Each Resolve drops the owner's visibility test and enables the offer again, so an owner that
    // sets either must do so afterwards.
    customVisibilityTest = nullptr;
    enabled = 1;
    info.promptId = helpers.actionIcon;
    // Points into this object, which is one reason the descriptor must stay where it was built.
    info.promptAnchor = &helpers.helper3DTargetPos;
    // Null when the entity is not a camera.
    info.cameraDuringAction = dynamic_cast<CCamera*>(cameraDuringAction);
    info.openablePartIndex = openablePartIndex;
}

void CHeroActionDesc::Unresolve() {
    // Zeroing the ids also clears the pointers in the same storage, so no zone, camera or
    // cinematic of the bank stays referenced there. The copy in info is a separate pointer and is
    // cleared on its own.
    testZoneId = 0;
    cameraPossibleActionId = cameraDuringActionId = cinematicToLaunchId = 0;
    info.cameraDuringAction = nullptr;
    viewTarget.Unresolve();
    positionForPlayer.position.Unresolve();
    orientationForPlayer.position.Unresolve();
    helpers.helper3DTargetPos.Unresolve();
    methodsToHandle.Unresolve();
    resolved = false;
    enabled = 0;
}

CCamera* CHeroActionDesc::PossibleActionCamera() const {
    // Before resolving, the union holds an id, which must not be cast as a pointer.
    return resolved ? dynamic_cast<CCamera*>(cameraPossibleAction) : nullptr;
}

void CHeroActionDesc::EnableMethods() {
    for (int32_t i = 0; i < methodsToHandle.count; ++i)
        methodsToHandle.items[i].disabled = 0;
}

// Sets only the flag; EvaluateTests looks at usable, which UpdateUsable refreshes for each
// candidate.
void CHeroActionDesc::DisableMethods() {
    for (int32_t i = 0; i < methodsToHandle.count; ++i)
        methodsToHandle.items[i].disabled = 1;
}

bool CHeroActionDesc::GetTargetPoint(Vec4& out) const {
    if (viewTarget.kind != 0 && viewTarget.position) {
        out = PositionOf(viewTarget);
        return true;
    }
    if (helpers.helper3DTargetPos.kind != 0 && helpers.helper3DTargetPos.position) {
        out = PositionOf(helpers.helper3DTargetPos);
        return true;
    }
    // TestHero answers a false result by using the origin of its target frame, and Perform by
    // leaving the request's target point as it was.
    out = {0, 0, 0, 0};
    return false;
}

// ---- The frame ------------------------------------------------------------------------------------------

void CHeroActionDesc::Update(CEntity* entity, const CHeroActionDesc* descriptor) {
    ZORVA_ASSERT_MAIN_THREAD();
    bool ok = false;
    float squaredDistance = 0.0f;
    CHandlingMethod* method = nullptr;
    // TestHero as written here sets ok only when it returns true. An override may set ok and still
    // return false, and then, outside the handling methods, the request goes out marked as
    // refused.
    const bool answer = EvaluateTests(entity, ok, squaredDistance, method);
    const bool performed = ok && Perform(entity, descriptor, method, squaredDistance, !answer);
    CCamera* camera = PossibleActionCamera();
    if (!camera) return;
    if (performed) {
        if ((camera->runtimeFlags & kCameraMayActivate) && !g_CameraManager.IsCameraActive(camera))
            static_cast<void>(g_CameraManager.ActivateCamera(camera, false, -1.0f));  // a refusal: no camera
    } else {
        // This method only ever sets the bit, on a frame where the action was not performed. While
        // the bit is clear, a performed action does not activate the camera.
        camera->runtimeFlags |= kCameraMayActivate;
        if (g_CameraManager.IsCameraActive(camera))
            static_cast<void>(g_CameraManager.DeactivateCamera(camera, -1.0f));
    }
}

bool CHeroActionDesc::EvaluateTests(CEntity* entity, bool& ok, float& squaredDistance,
                                    CHandlingMethod*& method) {
    ok = false;
    method = nullptr;
    CEntity* hero = g_Hero;
    if (!enabled || idHeroAction == -1 || !hero || !entity) return false;
    // The id chooses the visibility test: 30 to 32 sweep the hero's shape, 1 and 6 go on to the
    // handling methods, and the rest use rays.
    if (idHeroAction >= 30 && idHeroAction <= 32)
        return TestHero(entity->worldMatrix, entity, hero, ok, squaredDistance, true, true);
    if (idHeroAction != 1 && idHeroAction != 6)
        return TestHero(entity->worldMatrix, entity, hero, ok, squaredDistance, true, false);
    if (!entity->body && !entity->IsKindOf(MakeClassCode("EPOR"))) return false;
    // A body the hero is already in contact with is not offered.
    if (HeroActionSight().HeroTouches(hero, entity)) return false;
    if (methodsToHandle.count == 0)
        return TestHero(entity->worldMatrix, entity, hero, ok, squaredDistance, true, false);
    CHandlingMethod* best = nullptr;
    bool bestOk = false;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < methodsToHandle.count; ++i) {
        CHandlingMethod& candidate = methodsToHandle.items[i];
        // Refreshes usable, so it must come before the flag is read.
        candidate.UpdateUsable(entity);
        if (!candidate.usable) continue;
        // The entity's own matrix is the fallback when the query answers false without writing a
        // frame, which is why its result can be ignored. The negative time asks for the present
        // matrix, not a predicted one.
        Mat44 frame = entity->worldMatrix;
        static_cast<void>(HandlingQueries().BodyMatrix(entity, candidate.heldBody, -1.0f, frame));
        bool candidateOk = false;
        float distance = 0.0f;
        if (!TestHero(frame, entity, hero, candidateOk, distance, true, true)) continue;
        // The strict comparison keeps the earlier method on a tie: squared distances of 1.5, 0.8
        // and 0.8 select the second.
        if (!best || distance < bestDistance) {
            best = &candidate;
            bestOk = candidateOk;
            bestDistance = distance;
        }
    }
    if (!best) return false;
    ok = bestOk;
    squaredDistance = bestDistance;
    method = best;
    return true;
}

bool CHeroActionDesc::TestHero(const Mat44& target, CEntity* entity, CEntity* hero, bool& ok,
                               float& squaredDistance, bool withVisibility, bool withSweep) {
    ok = false;
    if (!enabled || !hero) return false;
    const Vec4 up = hero->worldMatrix.r[1];
    Vec4 p = hero->worldMatrix.r[3];
    p = {p.x + kHeroReferenceHeight * up.x, p.y + kHeroReferenceHeight * up.y,
         p.z + kHeroReferenceHeight * up.z, 1.0f};
    Vec4 t;
    // A view target replaces only the point measured to. The axes, and the position used for
    // visibility, still come from the target frame.
    if (!GetTargetPoint(t)) t = target.r[3];
    const Vec4 w = Vec4Sub(t, p);
    // The target frame is rigid: its inverse rotation is the dot product with each axis.
    const Vec4 d = {Vec4DotXYZ(w, target.r[0]), Vec4DotXYZ(w, target.r[1]), Vec4DotXYZ(w, target.r[2]), 0.0f};
    // Squared distance in the target's own horizontal plane, compared with the squared reach: a
    // hero 1.5 away gives 2.25, within a default reach of 4. The negated tests below also refuse a
    // NaN.
    const float h = d.x * d.x + d.z * d.z;
    if (!(h < testDistance2D) || !(std::fabs(d.y) < testHeightFromPivot)) return false;
    if (resolved && testZone) {
        // The zone is tested with the hero's origin, not the raised reference point.
        if (!testZone->IsActive() || !testZone->ContainsPoint(hero->worldMatrix.r[3])) return false;
    }
    // Close to the target the direction is unreliable, so inside this radius both the angle and
    // the view tests are skipped.
    if (h > radiusWithoutAngleTest * radiusWithoutAngleTest) {
        const float length = std::sqrt(Vec4DotXYZ(d, d));
        // The vector runs from hero to target, so a positive value means he stands on the frame's
        // negative z side. With the default cosine of 0.5, an offset of (0.5, 0, 1) gives 0.89 and
        // passes, while (1, 0, 0.5) gives 0.45 and fails. The length includes the height
        // difference, which therefore narrows the angle.
        const float uz = length > 0.0f ? d.z / length : 0.0f;
        if (uz < testAngle) return false;
        if (heroSubjViewPitchTest) {
            const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
            // Without the hero view switched on, the action is refused outright; otherwise the
            // camera must face the target within the same angle.
            if (!voskar || !(voskar->heroFlags & kHeroViewOn)) return false;
            const Vec4 forward = g_CameraManager.view.r[2];
            const Vec4 toTarget = Vec4Sub(t, g_CameraManager.view.r[3]);
            const float toLength = std::sqrt(Vec4DotXYZ(toTarget, toTarget));
            if (toLength <= 0.0f || Vec4DotXYZ(forward, toTarget) / toLength < testAngle) return false;
        }
    }
    // A resolved zone stands in for the line of sight. Otherwise an owner's own test takes
    // precedence over the default and does not learn whether a sweep was asked for.
    if (!(resolved && testZone) && withVisibility) {
        const bool visible = customVisibilityTest ? customVisibilityTest->IsVisible(hero, target)
                                                  : DefaultVisibility(hero, target, withSweep);
        if (!visible) return false;
    }
    (void)entity;
    ok = true;
    squaredDistance = h;
    return true;
}

bool CHeroActionDesc::DefaultVisibility(CEntity* hero, const Mat44& target, bool withSweep) {
    CHeroActionSight& sight = HeroActionSight();
    const Vec4 at = target.r[3];
    if (!withSweep) {
        // Cast from the target towards the hero, unlike the sweeps below.
        for (float height : kRayHeights)
            if (!sight.RayBlocked(at, Raised(*hero, height), owner, hero)) return true;
        return false;
    }
    CCapsuleDesc sphere;
    // A height of 0 leaves no axis, so this becomes a sphere.
    sphere.SetFromHeightRadius(0.0f, kSweepSphereRadius);
    // Both sweeps must be clear, and both must end at the target, because FloorUnderTarget
    // compares contacts with the end point's height.
    if (sight.SweepBlocked(sphere, Raised(*hero, kSweepSphereHeight), at, owner, hero)) return false;
    CCapsuleDesc capsule;
    // The axis ends lie 0.3 above and below the centre (0.6 less the radius of 0.3). Raised by
    // 0.9, the capsule spans 0.3 to 1.5 above the hero's origin, which leaves low obstacles out.
    capsule.SetFromHeightRadius(kSweepCapsuleHeight, kSweepCapsuleRadius);
    return !sight.SweepBlocked(capsule, Raised(*hero, kSweepCapsuleOffset), at, owner, hero);
}

bool CHeroActionDesc::Perform(CEntity* entity, const CHeroActionDesc* descriptor, CHandlingMethod* method,
                              float squaredDistance, bool refused) {
    (void)squaredDistance;  // the request carries no distance
    // A descriptor passed in supplies the action id, the owner and the prompt info; the positions,
    // target point and cinematic still come from this one.
    const CHeroActionDesc& from = descriptor ? *descriptor : *this;
    auto* hero = dynamic_cast<VoskarEntity*>(g_Hero);
    if (!hero) return false;
    CHeroActionRequest request;
    request.kind = from.idHeroAction;
    request.SetTarget(entity);
    request.SetDescriptor(from.owner, &from.info);
    request.handling = method;
    // Without a position the request keeps its own defaults, and likewise for the orientation
    // below.
    if (positionForPlayer.position.kind != 0 && positionForPlayer.position.position) {
        request.param0 = positionForPlayer.velocity;
        const Vec4 at = PositionOf(positionForPlayer.position);
        request.playerPosition = {at.x, at.y, at.z, 1.0f};
    }
    if (orientationForPlayer.position.kind != 0 && orientationForPlayer.position.position) {
        request.param1 = orientationForPlayer.velocity;
        Mat44 m;
        orientationForPlayer.position.GetMatrix(m);
        // The third axis of the matrix, passed as a direction with w at 0.
        request.playerOrientation = {m.r[2].x, m.r[2].y, m.r[2].z, 0.0f};
    }
    Vec4 point;
    if (GetTargetPoint(point)) request.targetPoint = {point.x, point.y, point.z, 1.0f};
    request.cinematic = resolved ? dynamic_cast<CCinematic*>(cinematicToLaunch) : nullptr;
    const bool answer = hero->StartHeroAction(request, refused);
    request.target.Reset();
    request.descriptor.Reset();
    return answer;
}
