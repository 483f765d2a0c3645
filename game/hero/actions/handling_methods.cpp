/*
 * Reads handling methods from XMB data into bank memory and decides whether each can be used now,
 * judging by broken constraints, fire damage and an explicit disable. Questions about the world go
 * through a replaceable CHandlingQueries, whose default asks the entity's physics controller.
 * Conditions nest as an OR over AND groups of broken constraints. A method list goes through Read,
 * Resolve, then UpdateUsable and TestNoHitZone as needed, and finally Unresolve before Clear.
 * Small helpers for body mass and capsule shape sit alongside.
 */
#include "game/hero/actions/handling_methods.h"

#include <cstring>
#include <new>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"
#include "game/world/zones/zone.h"

// ---- The world's answers --------------------------------------------------------------------------------

namespace {

// Null for a missing entity, an entity without a body or another kind of controller; the default
// queries turn that into a false answer.
const oxPhysControllerPureDyn* PureDynOf(const CEntity* entity) {
    return entity && entity->body ? dynamic_cast<const oxPhysControllerPureDyn*>(entity->body) : nullptr;
}

CHandlingQueries g_DefaultQueries;
CHandlingQueries* g_Queries = &g_DefaultQueries;

}  // namespace

bool CHandlingQueries::IsConstraintBroken(const CEntity* entity, uint64_t nameHash) const {
    const oxPhysControllerPureDyn* controller = PureDynOf(entity);
    return controller && controller->IsConstraintBroken(nameHash);
}

bool CHandlingQueries::FirePercents(const CEntity* entity, uint64_t bodyHash, float& burnt,
                                    float& burning) const {
    (void)entity, (void)bodyHash;
    // The default knows nothing about fire. FireAllows takes the false as permission, so fire
    // rules out no method until other queries are installed.
    burnt = burning = 0.0f;
    return false;
}

bool CHandlingQueries::BodyMatrix(const CEntity* entity, uint64_t bodyHash, float time, Mat44& out) const {
    const oxPhysControllerPureDyn* controller = PureDynOf(entity);
    if (!controller) return false;
    // A negative time asks for the current transform, which is what Resolve does with -1. When the
    // function returns false, out is left untouched.
    if (time >= 0.0f)
        controller->GetBodyTransformAtTime(time, bodyHash, out);
    else
        controller->GetBodyTransform(out, bodyHash);
    return true;
}

void SetHandlingQueries(CHandlingQueries* queries) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The pointer is kept, not owned, so the object has to outlive its use here. Null brings back
    // the default queries.
    g_Queries = queries ? queries : &g_DefaultQueries;
}

CHandlingQueries& HandlingQueries() {
    return *g_Queries;
}

// ---- Conditions -----------------------------------------------------------------------------------------

void CBrokenConstraintCondition::Read(CResourceBank*, const oxXMBNode& node) {
    const char* text = NodeText(node.GetChildByName("BrokenConstraintName"));
    nameHash = HashStringUpper64(text, static_cast<int32_t>(std::strlen(text)));
}

bool CBrokenConstraintCondition::Evaluate(const CEntity* entity) const {
    return HandlingQueries().IsConstraintBroken(entity, nameHash);
}

template <class T>
bool CConditionList<T>::Read(CResourceBank* owner, const oxXMBNode& array) {
    // declared holds the size the array states, while count holds the elements actually built. An
    // empty array is a success; false is returned only when the bank has no memory.
    declared = array.GetArraySize();
    const int32_t present = ArrayElementCount(array);
    count = 0;
    items = nullptr;
    if (present <= 0) return true;
    void* memory = ArenaAllocAligned(owner, sizeof(T) * static_cast<size_t>(present), alignof(T));
    if (!memory) {
        ObjectLog().Error("Handling conditions: no bank memory for %d conditions, none kept\n", present);
        declared = 0;
        return false;
    }
    items = static_cast<T*>(memory);
    for (int32_t i = 0; i < present; ++i) {
        new (&items[i]) T();
        items[i].Read(owner, array.GetArrayItem(i));
    }
    // Set only after the loop, so count never covers elements that have not been constructed and
    // read.
    count = present;
    return true;
}

// Passes the call on to the elements but keeps items and count; the memory came from the bank and
// is not freed here.
template <class T>
void CConditionList<T>::Clear() {
    for (int32_t i = 0; i < count; ++i)
        items[i].Clear();
}

template <class T>
void CConditionList<T>::Resolve(CResourceBank* bank) {
    for (int32_t i = 0; i < count; ++i)
        items[i].Resolve(bank);
}

template struct CConditionList<CBrokenConstraintCondition>;
template struct CConditionList<CConditionsAND>;

void CConditionsAND::Read(CResourceBank* owner, const oxXMBNode& node) {
    list.Read(owner, node.GetChildByName("ConditionsAND"));
}

// An empty group holds, so one AND group without constraints is enough to make the OR around it
// true.
bool CConditionsAND::Evaluate(const CEntity* entity) const {
    for (int32_t i = 0; i < list.count; ++i)
        if (!list.items[i].Evaluate(entity)) return false;
    return true;
}

void CConditionsOR::Read(CResourceBank* owner, const oxXMBNode& node) {
    list.Read(owner, node.GetChildByName("ConditionsOR"));
}

bool CConditionsOR::Evaluate(const CEntity* entity) const {
    // An empty list counts as true, so a method without activation conditions may activate. For
    // deactivation that would mean always off, which is why UpdateUsable asks HasConditions first.
    if (list.count == 0) return true;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.items[i].Evaluate(entity)) return true;
    return false;
}

// ---- Bodies and shapes ----------------------------------------------------------------------------------

float CPhysBodyRef::GetMass() const {
    // The controller takes precedence, and rigidBody is consulted only without one. An inverse
    // mass of 0.02 gives a mass of 50, and with neither pointer set the mass is 0.
    if (!controller) {
        if (!rigidBody) return 0.0f;
        const float inverse = rigidBody->GetInverseMass();
        // A fixed or keyframed body has no inverse mass: it weighs as much as anything can.
        return inverse > 0.0f ? 1.0f / inverse : kLargestFloat;
    }
    // For this kind the mass is that of the single body named by bodyHash; if the cast fails, the
    // controller's own mass is used.
    if (controller->IsType(kPhysKindRigid))
        if (const auto* dynamic = dynamic_cast<const oxPhysControllerPureDyn*>(controller))
            return dynamic->GetBodyMass(bodyHash, 0);
    return controller->GetMass();
}

void CCapsuleDesc::SetFromHeightRadius(float height, float r) {
    radius = r;
    // h is the length between the cap centres: height 1.8 and radius 0.3 give 1.2, so the centres
    // sit at y 0.6 and -0.6. A height of 0.5 gives -0.1, and both points fall together at the
    // origin as kind 0.
    const float h = height - 2.0f * r;
    if (h <= 0.0f) {
        kind = 0;
        a = b = {0, 0, 0, 1};
        return;
    }
    kind = 1;
    a = {0, h * 0.5f, 0, 1};
    b = {0, h * -0.5f, 0, 1};
}

// ---- Handling methods -----------------------------------------------------------------------------------

void CHandlingMethod::Read(CResourceBank* owner, const oxXMBNode& node) {
    const char* text = NodeText(node.GetChildByName("Name"));
    name = HashStringUpper64(text, static_cast<int32_t>(std::strlen(text)));
    velocityFactor = XmbReadFloat(node, "VelocityFactor", 0.0f);
    impactMinMassStatic = XmbReadFloat(node, "ImpactMinMassStatic", 100.0f);
    impactSelfImpulseOffset = XmbReadFloat(node, "ImpactSelfImpulseOffset", 0.0f);
    impactHitImpulseOffset = XmbReadFloat(node, "ImpactHitImpulseOffset", 0.0f);
    const oxXMBNode conditional = node.GetChildByName("ConditionalActivation");
    // A method without conditions in its data has kind 0, whatever the constructor set.
    activationKind = XmbReadInt(conditional, "if", 0);
    const oxXMBNode then = conditional.GetChildByName("then");
    // The kind decides which condition sets are read, and Resolve, Unresolve and Clear repeat the
    // same tests, so a new kind has to be added in all four. Kind 1 starts unusable until
    // UpdateUsable finds its activation conditions met.
    if (activationKind == 1) {
        conditionForActivation.Read(owner, then.GetChildByName("ConditionForActivation"));
        usable = 0;
    }
    if (activationKind == 0 || activationKind == 1)
        conditionForDeactivation.Read(owner, then.GetChildByName("ConditionForDeactivation"));
    if (activationKind == 0) usable = 1;
    const oxXMBNode fire = node.GetChildByName("FireDeactivation").GetChildByName("then");
    // Ratios become percentages for the comparison in FireAllows: 0.5 is stored as 50. The default
    // of 1000 becomes 100000, far above any percentage, so fire sets no limit unless the data
    // does.
    burningRatio = XmbReadFloat(fire, "BurningRatio", 1000.0f) * 100.0f;
    burntRatio = XmbReadFloat(fire, "BurntRatio", 1000.0f) * 100.0f;
    ownerEntityId = ReadPropertyU64(node, "_Owner");
    overloadedType = XmbReadInt(node, "OverloadedType", -1);
    heldBody = ReadPropertyU64(node, "HeldBody");
    heldBody2 = ReadPropertyU64(node, "HeldBody2");
    leftHandPos.Read(owner, node.GetChildByName("LeftHandPos"));
    rightHandPos.Read(owner, node.GetChildByName("RightHandPos"));
    noHitZoneId = ReadPropertyU64(node, "NoHitZone");
    shieldSize = XmbReadFloat(node, "ShieldSize", 4.0f);
    shieldRefillTime = XmbReadFloat(node, "ShieldRefillTime", 1.0f);
    shieldLagTimeBeforeRefill = XmbReadFloat(node, "ShieldLagTimeBeforeRefill", 1.0f);
    minMassSlowingDown = XmbReadFloat(node, "MinMassSlowingDown", 15.0f);
    maxMassPushed = XmbReadFloat(node, "MaxMassPushed", 100.0f);
    collisionAvatarExtraRadius = XmbReadFloat(node, "CollisionAvatarExtraRadius", 0.05f);
    collisionAvatarExtraLengthUp = XmbReadFloat(node, "CollisionAvatarExtraLengthUp", 0.0f);
    collisionAvatarExtraLengthDown = XmbReadFloat(node, "CollisionAvatarExtraLengthDown", 0.0f);
    isThrowable = ReadPropertyBool(node, "IsThrowable", 1);
}

void CHandlingMethod::Resolve(CResourceBank* bank) {
    if (activationKind == 1) conditionForActivation.Resolve(bank);
    if (activationKind == 0 || activationKind == 1) conditionForDeactivation.Resolve(bank);
    leftHandPos.Resolve(bank);
    rightHandPos.Resolve(bank);
    // The lookups run once per resolve, while the frame below is refreshed on each call. An owner
    // id of 0 means no owner.
    if (!resolved) {
        const uint64_t zoneId = noHitZoneId;
        const uint64_t entityId = ownerEntityId;
        noHitZone = FindZone(bank, zoneId);
        ownerEntity = entityId ? static_cast<CEntity*>(FindEntity(bank, entityId)) : nullptr;
        resolved = true;
    }
    if (noHitZone && ownerEntity) {
        // When the held body cannot be found through the queries, the owner's own matrix stands in
        // for it.
        if (!HandlingQueries().BodyMatrix(ownerEntity, heldBody, -1.0f, bodyFrame))
            bodyFrame = ownerEntity->worldMatrix;
        bodyFrameInverse = Mat44InverseRigid(bodyFrame);
        noHitZone->SetAttachedTransform(&bodyFrameInverse);
    }
}

void CHandlingMethod::Unresolve() {
    if (activationKind == 1) conditionForActivation.Unresolve();
    if (activationKind == 0 || activationKind == 1) conditionForDeactivation.Unresolve();
    leftHandPos.Unresolve();
    rightHandPos.Unresolve();
    // The zone has to be alive still, because its frame is detached here. noHitZone and
    // ownerEntity keep their old values; clearing resolved is what makes UpdateUsable and
    // TestNoHitZone ignore them.
    if (resolved && noHitZone) noHitZone->SetAttachedTransform(nullptr);
    noHitZoneId = 0;
    ownerEntityId = 0;
    resolved = false;
}

void CHandlingMethod::Clear() {
    if (activationKind == 1) conditionForActivation.Clear();
    if (activationKind == 0 || activationKind == 1) conditionForDeactivation.Clear();
    leftHandPos.Release();
    rightHandPos.Release();
}

bool CHandlingMethod::FireAllows(const CEntity* entity) const {
    float burnt = 0.0f, burning = 0.0f;
    if (!entity || !HandlingQueries().FirePercents(entity, heldBody, burnt, burning)) return true;
    // Both values must be strictly below their limits: with burntRatio at 50, a burnt value of 50
    // already refuses.
    return burnt < burntRatio && burning < burningRatio;
}

void CHandlingMethod::UpdateUsable(const CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Conditions are evaluated on the resolved owner, while fire is judged on the entity passed
    // in. Before Resolve the conditions see a null owner.
    const CEntity* owner = resolved ? ownerEntity : nullptr;
    if (disabled) {
        usable = 0;
    } else if (activationKind == 0) {
        usable = !conditionForDeactivation.HasConditions() || !conditionForDeactivation.Evaluate(owner);
    } else if (activationKind == 1) {
        // Deactivation wins: the activation conditions are evaluated only when no deactivation
        // applies.
        if (!conditionForDeactivation.HasConditions() || !conditionForDeactivation.Evaluate(owner))
            usable = conditionForActivation.Evaluate(owner);
        else
            usable = 0;
    }
    // Fire can only take usability away, so it is checked last and cannot revive a method the
    // conditions ruled out.
    if (usable && !FireAllows(entity)) usable = 0;
}

bool CHandlingMethod::IsBurnt(const CEntity* entity) const {
    return !FireAllows(entity);
}

bool CHandlingMethod::TestNoHitZone(const CEntity* entity, const Vec4& point, float time) {
    CZone* zone = resolved ? noHitZone : nullptr;
    // True means the point is acceptable, so a method without a resolved zone accepts every point.
    if (!zone) return true;
    // The frame is moved to the given time before the test; if no body matrix is available, the
    // zone is tested with the frame it already has.
    if (HandlingQueries().BodyMatrix(entity, heldBody, time, bodyFrame)) {
        bodyFrameInverse = Mat44InverseRigid(bodyFrame);
        // The zone keeps a copy of its frame.
        zone->SetAttachedTransform(&bodyFrameInverse);
    }
    return zone->ContainsPoint(point) == nullptr;
}

// ---- The list -------------------------------------------------------------------------------------------

void CHandlingMethodList::Read(CResourceBank* owner, const oxXMBNode& array) {
    declared = array.GetArraySize();
    const int32_t present = ArrayElementCount(array);
    count = 0;
    items = nullptr;
    if (present <= 0) return;
    void* memory = ArenaAllocAligned(owner, sizeof(CHandlingMethod) * static_cast<size_t>(present),
                                     alignof(CHandlingMethod));
    if (!memory) {
        ObjectLog().Error("Hero action: no bank memory for %d handling methods, none kept\n", present);
        declared = 0;
        return;
    }
    items = static_cast<CHandlingMethod*>(memory);
    for (int32_t i = 0; i < present; ++i) {
        // Built in place in bank memory, so Clear has to call each destructor by hand.
        new (&items[i]) CHandlingMethod();
        items[i].Read(owner, array.GetArrayItem(i));
    }
    count = present;
}

void CHandlingMethodList::Resolve(CResourceBank* bank) {
    for (int32_t i = 0; i < count; ++i)
        items[i].Resolve(bank);
}

void CHandlingMethodList::Unresolve() {
    // Runs backwards, undoing the methods in the reverse of the order in which Resolve handled
    // them.
    for (int32_t i = count - 1; i >= 0; --i)
        items[i].Unresolve();
}

// Unresolve has to come first, because count is 0 afterwards and the zones would no longer be
// reached. The memory is left to the bank, and a second call finds nothing to do.
void CHandlingMethodList::Clear() {
    for (int32_t i = count - 1; i >= 0; --i) {
        items[i].Clear();
        items[i].~CHandlingMethod();
    }
    items = nullptr;
    declared = count = 0;
}
