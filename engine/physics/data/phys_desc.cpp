/*
 * Fills the body, breakable body and character descriptors from XMB nodes and turns the primitive
 * ids they hold into records. Loading stores the ids and leaves each record null; a later resolve
 * pass asks the installed finder for the records. Selecting a character's primitive compares
 * records, so it belongs after that pass. The finder is one pointer for the whole program, set
 * before anything is resolved.
 */
#include "engine/physics/data/phys_desc.h"

#include "compat/physics/kit.h"
#include "engine/platform/xmb/xmb_readers.h"

namespace {

PhysPrimitiveFinder s_finder = nullptr;

// The first element of an array, or the first child of a record; 0 when there is none.
int32_t FirstInt(const oxXMBNode& node) {
    // The array [7, 9] gives 7. An empty array gives 0 here and does not fall through to the child
    // test.
    if (node.IsArray()) return node.GetArraySize() > 0 ? node.GetArrayItem(0).GetInt32() : 0;
    return node.HasValue() && node.GetChildCount() > 0 ? node.GetChild(0).GetInt32() : 0;
}

}  // namespace

// Takes effect for later resolves; a reference already resolved keeps its record until it is
// resolved again or cleared.
void SetPhysPrimitiveFinder(PhysPrimitiveFinder finder) {
    s_finder = finder;
}

void ResolvePrimitiveId(CPhysPrimitiveRef& ref, CResourceBank* bank) {
    // The record is overwritten on each call, so a failed look-up drops an earlier record, while
    // the id stays and can be resolved again with another bank.
    ref.record = IsNameSet(ref.id) && s_finder ? s_finder(bank, ref.id) : nullptr;
}

void CPhysBodyDesc::Load(const CPhysDescContext& context, const oxXMBNode& node) {
    (void)context;
    primitive.id = ReadPropertyU64(node, "primitive");
    // A descriptor loaded a second time must not keep the record that belonged to its former id.
    primitive.record = nullptr;
    controlled = ReadPropertyU64(node, "controlled");
    controlledBone = ReadPropertyU64(node, "controlledBone");
    config = FirstInt(node.GetChildByName("config"));
    debrisOptimThreshold = XmbReadFloat(node, "debrisOptimThreshold", 0.0f);
    carryDamping = XmbReadFloat(node, "carryDamping", 0.0f);
    linearDamping = XmbReadFloat(node, "linearDamping", 0.0f);
    angularDamping = XmbReadFloat(node, "angularDamping", 0.05f);
    highCollisionMinLinearSpeed = XmbReadFloat(node, "highCollisionMinLinearSpeed", -1.0f);
    highCollisionMinAngularSpeed = XmbReadFloat(node, "highCollisionMinAngularSpeed", -1.0f);
    flotationCoefficient = XmbReadFloat(node, "flotationCoefficient", 1.0f);
}

void CPhysBreakableBodyDesc::Load(const CPhysDescContext& context, const oxXMBNode& node) {
    CPhysBodyDesc::Load(context, node);
    convexity = XmbReadInt(node, "convexity", 2);
    const oxXMBNode breakage = node.GetChildByName("progressiveBreakage");
    progressiveBreakage = int32_t(XmbReadFirstIntDefault(breakage.GetChildByName("if"), 0));
    // Leaves maxDeformation and resistance untouched, so a fresh descriptor holds 0 in both; the
    // defaults 0.05 and 0.5 apply once breakage is on and a key is absent.
    if (progressiveBreakage == 0) return;
    const oxXMBNode then = breakage.GetChildByName("then");
    maxDeformation = XmbReadFloat(then, "maxDeformation", 0.05f);
    resistance = XmbReadFloat(then, "resistance", 0.5f);
}

void ReadCharacterDesc(CPhysCharacterDesc& desc, const CPhysDescContext& context, const oxXMBNode& node) {
    (void)context;
    const oxXMBNode list = node.GetChildByName("Primitives");
    const int32_t count = list.GetArraySize();
    // Replaces the whole list, so no entry of an earlier read survives, and each record starts
    // null. Testing the count first keeps a negative one from becoming a huge size_t.
    desc.primitives.assign(count > 0 ? size_t(count) : 0, CPhysCharacterPrimitive{});
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CPhysCharacterPrimitive& entry = desc.primitives[size_t(i)];
        entry.primitive.id = ReadPropertyU64(item, "Primitive");
        // Stores the pointer and not a copy of the bytes, so the node's data has to stay loaded
        // for as long as stringId is used.
        entry.stringId = item.GetChildByName("StringId").GetValue();
    }
    desc.defaultPrimitive = {ReadPropertyU64(node, "DefaultPrimitive"), nullptr};
    desc.mass = XmbReadFloat(node, "mass", 80.0f);
    desc.maxClimbSlope = XmbReadFloat(node, "maxClimbSlope", 50.0f);
    desc.ratioVelocityOnGroundUp = XmbReadFloat(node, "RatioVelocityOnGroundUp", 0.7f);
    desc.ratioVelocityOnGroundDown = XmbReadFloat(node, "RatioVelocityOnGroundDown", 1.3f);
    desc.gravityTotalDistanceOfTheMoving = XmbReadFloat(node, "GravityTotalDistanceOfTheMoving", 5.0f);
    desc.gravityTotalDurationOfTheMoving = XmbReadFloat(node, "GravityTotalDurationOfTheMoving", 0.0f);
    desc.gravityVelocityAtStart = XmbReadFloat(node, "GravityVelocityAtStart", 0.0f);
    desc.gravityVelocityAtEnd = XmbReadFloat(node, "GravityVelocityAtEnd", 15.0f);
    desc.pureDynPushedWithKeepDistance = ReadPropertyBool(node, "PureDynPushedWithKeepDistance", 0);
    desc.extraFlag = 0;
}

void ResolvePrimitiveList(CPhysCharacterDesc& desc, CResourceBank* bank) {
    ResolvePrimitiveId(desc.defaultPrimitive, bank);
    for (CPhysCharacterPrimitive& entry : desc.primitives)
        ResolvePrimitiveId(entry.primitive, bank);
}

oxPhysPrimitive* SelectCharacterPrimitive(const CPhysCharacterDesc& desc, int32_t* index) {
    int32_t found = -1;
    oxPhysPrimitive* record = nullptr;
    if (desc.primitives.size() == 1) {
        found = 0;
        record = desc.primitives[0].primitive.record;
    } else {
        for (size_t i = 0; i < desc.primitives.size(); ++i) {
            // Compares records, not ids. With records A, B, B and default B the answer is index 1.
            // An unresolved default is null and matches the first entry whose record is null too,
            // which gives that entry's index with a null record.
            if (desc.primitives[i].primitive.record != desc.defaultPrimitive.record) continue;
            found = int32_t(i);
            record = desc.primitives[i].primitive.record;
            break;
        }
    }
    if (index) *index = found;
    return record;
}

void ClearCharacterPrimitives(CPhysCharacterDesc& desc) {
    // The ids go as well as the records, so resolving again yields null until the descriptor is
    // read anew. The list keeps its length and its string ids.
    desc.defaultPrimitive.Clear();
    for (CPhysCharacterPrimitive& entry : desc.primitives)
        entry.primitive.Clear();
}

float RigidBodyMass(const kit::Body& body) {
    if (body.IsFixedOrKeyframed()) return body.GetMass();
    const float inverse = body.GetInverseMass();
    // An inverse mass of 0.25 gives 4; the test keeps an inverse of 0 from dividing by zero.
    return inverse != 0.0f ? 1.0f / inverse : 0.0f;
}
