/*
 * Turns XMB data nodes into the records that drive held-object movements. Most readers end in the
 * switch reader, which picks its keys by the variant number under "if" and takes the values from
 * "then". Arrays and the optional impact switch live in the caller's arena, so the records hold
 * pointers they do not free. Reading stores movement ids only; the hit reactions turn them into
 * pointers in a separate resolve pass, which must follow the read and can be undone without losing
 * the ids.
 */
#include "game/hero/handled/pure_dyn_records.h"

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"

namespace {

constexpr float kSwitchAngleToRad = kPi / 180.0f;

// A variant node: its number ("if") and its fields ("then").
int32_t VariantNumber(const oxXMBNode& node) {
    return static_cast<int32_t>(XmbReadFirstIntDefault(node.GetChildByName("if"), 0));
}

float PlainDuration(const oxXMBNode& transition) {
    return XmbReadFloat(transition, "Duration", 0.0f);
}

// Variant 0 is a plain duration, stored as bestDuration, and leaves the angle fields at the
// defaults set by ReadSwitchDesc. Any other number takes the form with a cardinal and an angle
// range.
void ReadVariantTransition(const oxXMBNode& transition, PureDynSwitchDesc& desc) {
    const oxXMBNode fields = transition.GetChildByName("then");
    if (VariantNumber(transition) == 0) {
        desc.bestDuration = PlainDuration(fields);
        return;
    }
    desc.refCardinal = XmbReadInt(fields, "RefCardinal", 0);
    // Data holds degrees and the record radians: a MinAngle of 90 is stored as about 1.571.
    desc.minAngle = XmbReadFloat(fields, "MinAngle", 0.0f) * kSwitchAngleToRad;
    desc.maxAngle = XmbReadFloat(fields, "MaxAngle", 0.0f) * kSwitchAngleToRad;
    desc.bestDuration = XmbReadFloat(fields, "BestDuration", 0.0f);
    desc.worstDuration = XmbReadFloat(fields, "WorstDuration", 0.0f);
}

}  // namespace

uint32_t ReadInputWord(const oxXMBNode& node) {
    // The mask also tames negative data: -1 becomes a word with all of bits 0-24 set and nothing
    // above them.
    return XmbReadFirstIntDefault(node, 0) & kInputWordMask;
}

void ReadSwitchDesc(const oxXMBNode& node, PureDynSwitchDesc& desc) {
    // Starts from the defaults, since each kind reads only some keys. A record filled twice would
    // otherwise keep values of its former kind.
    desc = PureDynSwitchDesc();
    const oxXMBNode variant = node.GetChildByName("SwitchDesc");
    desc.kind = VariantNumber(variant);
    const oxXMBNode fields = variant.GetChildByName("then");
    const oxXMBNode transition = fields.GetChildByName("SwitchTransition");
    switch (desc.kind) {
        case 0:
            desc.bestDuration = PlainDuration(transition);
            break;
        case 1:
            // A missing speed reads as 0 here but as 1 for kind 2.
            desc.nextSpeed = XmbReadFloat(fields, "SwitchNextSpeed", 0.0f);
            break;
        case 2:
            desc.targetId = ReadPropertyU64(fields, "SwitchTo");
            desc.start = XmbReadFloat(fields, "SwitchStart", 0.0f);
            // Only this kind nests a second variant inside the transition; the other kinds that
            // use it read "Duration" straight from the node.
            ReadVariantTransition(transition, desc);
            desc.nextSpeed = XmbReadFloat(fields, "SwitchNextSpeed", 1.0f);
            break;
        // These three share one layout, so only the stored kind tells them apart afterwards.
        case 3:
        case 5:
        case 6:
            desc.targetId = ReadPropertyU64(fields, "SwitchTo");
            desc.bestDuration = PlainDuration(transition);
            break;
        case 4:
            desc.targetId = ReadPropertyU64(fields, "SwitchTo");
            desc.bestDuration = PlainDuration(transition);
            desc.cardinal = XmbReadInt(fields, "SwitchCardinal", 0);
            // A missing length reads as 1, unlike the cardinal and the guarantee, which fall back
            // to 0 and false.
            desc.cardinalLength = XmbReadFloat(fields, "SwitchCardinalLength", 1.0f);
            desc.cardinalGuarantee = ReadPropertyBool(fields, "SwitchCardinalGuarantee", 0) != 0;
            break;
        default:  // the kind alone
            break;
    }
}

void ReadInputSwitch(const oxXMBNode& node, PureDynInputSwitch& out) {
    out.input = ReadInputWord(node.GetChildByName("Input"));
    ReadSwitchDesc(node.GetChildByName("Switch"), out.switchDesc);
}

void ReadOctanInputSwitch(const oxXMBNode& node, PureDynOctanInputSwitch& out) {
    out.conditionOctan = ReadInputWord(node.GetChildByName("ConditionOctan"));
    out.input = ReadInputWord(node.GetChildByName("Input"));
    ReadSwitchDesc(node.GetChildByName("Switch"), out.switchDesc);
}

// Fills only the data part of the window. The pending switch and its value belong to the running
// blow and are not touched here.
void ReadBlowTransition(CArena& arena, const oxXMBNode& node, PureDynBlowTransition& out) {
    out.startRecRatio = XmbReadFloat(node, "StartRecRatio", 0.0f);
    out.startExeRatio = XmbReadFloat(node, "StartExeRatio", 0.0f);
    out.endRatio = XmbReadFloat(node, "EndRatio", 0.0f);
    ReadSwitchDesc(node.GetChildByName("Default"), out.defaultSwitch);
    out.onInput =
        ReadPureDynArray<PureDynInputSwitch>(arena, node.GetChildByName("OnInput"), ReadInputSwitch);
}

void ReadTimedEvent(const oxXMBNode& node, PureDynTimedEvent& out) {
    out.timeRatio = XmbReadFloat(node, "TimeRatio", 0.0f);
    // The child "Event" has the shape of an input switch, with its own "Input" and "Switch".
    ReadInputSwitch(node.GetChildByName("Event"), out.event);
}

void ReadOverloadCam(const oxXMBNode& node, PureDynOverloadCam& out) {
    out.octanZone = ReadInputWord(node.GetChildByName("OctanZone"));
    out.cameraId = ReadPropertyU64(node, "OverloadCamera");
    // Only the id comes from data; the pointer starts empty.
    out.camera = nullptr;
}

uint64_t ReadTypeNameHash(const oxXMBNode& node, const char* key) {
    const oxXMBNode text = node.GetChildByName(key);
    // The type and array checks come first because the value is then read as a C string.
    if (text.GetType() != kXmbString || text.IsArray() || !text.HasValue()) return 0;
    return HashString(reinterpret_cast<const char*>(text.GetValue()));
}

void ReadHitReaction(const oxXMBNode& node, PureDynHitReaction& out) {
    out.relatedHitDirection = ReadInputWord(node.GetChildByName("RelatedHitDirection"));
    // A reaction without an adversary type stores 0, as ReadTypeNameHash gives for a missing text.
    out.relatedAdversaryType = ReadTypeNameHash(node, "RelatedAdversaryType");
    out.relatedHitType = XmbReadInt(node, "RelatedHitType", 0);
    ReadSwitchDesc(node.GetChildByName("OnHit"), out.onHit);
    out.logicalBreakageImpulse = XmbReadFloat(node, "LogicalBreakageImpulse", 0.0f);
}

// Defaults are stored in the object itself and the lists in the arena, so the lists must not be
// used once that arena is released.
void CPureDynHitReactions::Read(CArena& arena, const oxXMBNode& node) {
    ReadHitReaction(node.GetChildByName("DefaultHit"), defaultHit);
    onHits = ReadPureDynArray<PureDynHitReaction>(arena, node.GetChildByName("OnHits"), ReadHitReaction);
    ReadHitReaction(node.GetChildByName("DefaultGuardImpact"), defaultGuardImpact);
    onGuardImpacts =
        ReadPureDynArray<PureDynHitReaction>(arena, node.GetChildByName("OnGuardImpacts"), ReadHitReaction);
}

// Both defaults keep their values, resolved targets included; Unresolve is what clears those.
void CPureDynHitReactions::Clear() {
    onHits = {};
    onGuardImpacts = {};
}

void CPureDynHitReactions::Resolve(const CResourceBank* bank) {
    auto resolve = [bank](PureDynHitReaction& r) {
        // The id is kept beside the pointer, so the same records can be resolved again after
        // Unresolve or against another bank.
        r.onHit.target = ResolveMovementId(bank, r.onHit.targetId);
    };
    resolve(defaultHit);
    resolve(defaultGuardImpact);
    for (int32_t i = 0; i < onHits.count; ++i)
        resolve(onHits.items[i]);
    for (int32_t i = 0; i < onGuardImpacts.count; ++i)
        resolve(onGuardImpacts.items[i]);
}

// Covers the same four places as Resolve. A place added to one must be added to the other, or it
// keeps a pointer after unresolving.
void CPureDynHitReactions::Unresolve() {
    defaultHit.onHit.target = nullptr;
    defaultGuardImpact.onHit.target = nullptr;
    for (int32_t i = 0; i < onHits.count; ++i)
        onHits.items[i].onHit.target = nullptr;
    for (int32_t i = 0; i < onGuardImpacts.count; ++i)
        onGuardImpacts.items[i].onHit.target = nullptr;
}

void ReadImpactDesc(CArena& arena, const oxXMBNode& node, PureDynImpactDesc& out) {
    // The reset matters for the early returns below: they leave zero impulses and a null onImpact.
    out = PureDynImpactDesc();
    out.handledObjectType = ReadTypeNameHash(node, "HandledObjectType");
    out.relatedObjectType = ReadTypeNameHash(node, "RelatedObjectType");
    const oxXMBNode desc = node.GetChildByName("Desc");
    out.impactKind = VariantNumber(desc);
    // Kinds other than 1 and 2 keep just the two type hashes and the kind.
    if (out.impactKind != 1 && out.impactKind != 2) return;
    const oxXMBNode fields = desc.GetChildByName("then");
    out.impulseForHandled = XmbReadFloat(fields, "LogicalImpulseForHandled", 0.0f);
    out.impulseForHitObjects = XmbReadFloat(fields, "LogicalImpulseForHitObjects", 0.0f);
    const oxXMBNode onImpact = fields.GetChildByName("OnImpact");
    // A missing or empty list leaves onImpact null, as does a failed allocation, so users must
    // test the pointer.
    if (!onImpact.IsArray() || onImpact.GetArraySize() <= 0) return;
    // Only the first element counts.
    void* memory = arena.Alloc(sizeof(PureDynSwitchDesc));
    if (!memory) return;
    // The arena hands out raw memory, so the record is constructed in place before it is filled.
    out.onImpact = new (memory) PureDynSwitchDesc();
    ReadSwitchDesc(onImpact.GetArrayItem(0), *out.onImpact);
}

void ReadObjectHitInfo(const oxXMBNode& node, PureDynObjectHitInfo& out) {
    out.objectName = ReadTypeNameHash(node, "ObjectName");
    out.readDamage.Read(node.GetChildByName("Damage"));
    // damage is the working copy and readDamage the untouched source, so later changes to the
    // first can be undone.
    out.damage = out.readDamage;
}

// With duplicate names the first entry wins. The pointer leads into the array itself, so writing
// through it changes the stored damage. Entries without a name carry 0, so searching for 0 finds
// the first of them.
CDamageDesc* FindObjectHitInfo(const PureDynArray<PureDynObjectHitInfo>& infos, uint64_t name) {
    for (int32_t i = 0; i < infos.count; ++i)
        if (infos.items[i].objectName == name) return &infos.items[i].damage;
    return nullptr;
}
