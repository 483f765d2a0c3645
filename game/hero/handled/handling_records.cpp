/*
 * Builds handling movements and handlers in a bank's arena, fills them from XMB nodes and links
 * them to each other. Create constructs the object, Load reads its name and then its fields, and
 * at that point references are ids only. Resolve looks the ids up in the bank's type tables and
 * stores pointers; Unresolve nulls those pointers but keeps the ids, so Resolve can run again.
 * Release empties the arrays and Destroy runs the destructor, neither giving memory back to the
 * arena. The handler also carries a cursor, through which its movements are walked one call at a
 * time.
 */
#include "game/hero/handled/handling_records.h"

#include <cmath>
#include <new>

#include "engine/platform/memory/arena.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/hero/handled/stick_gestures.h"
#include "game/objects/entities/entity.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

constexpr float kHandlingDegToRad = 0.0174533f;
// The table indices are worked out from the type names at compile time; a name missing from the
// type table gives a negative index and stops the build at the assertion below.
constexpr int32_t kMovementTable = TypeTableIndex("PureDynHandlingMovement");
constexpr int32_t kCurveTable = TypeTableIndex("Curve");
constexpr int32_t kEntityTable = TypeTableIndex("Entity");
static_assert(kMovementTable >= 0 && kCurveTable >= 0 && kEntityTable >= 0);

// The bank's arena for a loader; a record loaded without a bank has no arena to fill its arrays from.
CArena* ArenaOf(CResourceBank* bank) {
    return bank ? &bank->Arena() : nullptr;
}

// Overwrites the target on each run, so an id that is 0 or a missing bank leaves null and not a
// stale pointer.
void ResolveSwitch(const CResourceBank* bank, PureDynSwitchDesc& desc) {
    desc.target = ResolveMovementId(bank, desc.targetId);
}

template <typename T, typename F>
void ForEach(PureDynArray<T>& array, F f) {
    for (int32_t i = 0; i < array.count; ++i)
        f(array.items[i]);
}

void ResolveInputSwitches(const CResourceBank* bank, PureDynArray<PureDynInputSwitch>& switches) {
    ForEach(switches, [bank](PureDynInputSwitch& s) { ResolveSwitch(bank, s.switchDesc); });
}
void UnresolveInputSwitches(PureDynArray<PureDynInputSwitch>& switches) {
    ForEach(switches, [](PureDynInputSwitch& s) { s.switchDesc.target = nullptr; });
}

// Sets the working damage back to the value read from the data, so resolving a record again
// discards any change made to `damage` since.
void ResetHitInfos(PureDynArray<PureDynObjectHitInfo>& infos) {
    ForEach(infos, [](PureDynObjectHitInfo& info) { info.damage = info.readDamage; });
}

PureDynMovementRef ReadMovementRef(const oxXMBNode& node, const char* key) {
    PureDynMovementRef ref;
    ref.id = ReadPropertyU64(node, key);
    return ref;
}

void ReadMovementRefs(CArena& arena, const oxXMBNode& node, const char* key,
                      PureDynArray<PureDynMovementRef>& out) {
    out = ReadPureDynArray<PureDynMovementRef>(
        arena, node.GetChildByName(key), [](const oxXMBNode& item, PureDynMovementRef& ref) {
            // An element may be a wrapper whose first child holds the id, or the bare id itself;
            // both forms give the same reference.
            ref.id = item.GetChildCount() > 0 ? item.GetChild(0).GetUInt64() : item.GetUInt64();
        });
}

template <typename T>
void ReadArrayInto(CArena& arena, const oxXMBNode& node, const char* key, PureDynArray<T>& out,
                   void (*read)(const oxXMBNode&, T&)) {
    out = ReadPureDynArray<T>(arena, node.GetChildByName(key), read);
}

// For element types that hold arrays or descriptions of their own: their readers need the arena
// too, which the plain function pointer of ReadArrayInto can't pass, so a lambda carries it.
template <typename T>
void ReadArenaArray(CArena& arena, const oxXMBNode& node, const char* key, PureDynArray<T>& out,
                    void (*read)(CArena&, const oxXMBNode&, T&)) {
    out = ReadPureDynArray<T>(arena, node.GetChildByName(key),
                              [&arena, read](const oxXMBNode& item, T& value) { read(arena, item, value); });
}

}  // namespace

CPureDynHandlingMovement* ResolveMovementId(const CResourceBank* bank, uint64_t id) {
    // Id 0 stands for "no movement" and is never looked up. The cast below relies on the movement
    // table holding nothing but handling movements.
    if (id == 0 || !bank) return nullptr;
    return static_cast<CPureDynHandlingMovement*>(CResourceBank::FindTypeObject(bank, kMovementTable, id));
}

// ---- Movements

void CPureDynHandlingMovement::Load(CResourceBank* owner, const oxXMBNode& node) {
    // The name is read even without a bank; the fields then keep the values the constructor gave
    // them, because Read needs an arena.
    ReadNameAndHash(owner, node);
    if (CArena* arena = ArenaOf(owner)) Read(*arena, node);
}

void CPureDynHandlingMovement::Read(CArena&, const oxXMBNode& node) {
    const oxXMBNode flagNode = node.GetChildByName("Flags");
    // Only the first element of the array counts; a plain value or an empty array gives 0.
    flags = flagNode.IsArray() && flagNode.GetArraySize() > 0 ? flagNode.GetArrayItem(0).GetUInt32() : 0u;
    const oxXMBNode animNode = node.GetChildByName("Anim");
    // The id is read as 32 bits and widened, so no id in the data can equal the 64-bit all-ones
    // value that marks a missing animation.
    anim = animNode.HasValue() && !animNode.IsArray() ? static_cast<uint64_t>(animNode.GetUInt32()) : ~0ull;
    animRootIndex = XmbReadInt(node, "AnimRootIndex", 0);
    sampleStartRatio = XmbReadFloat(node, "SampleStartRatio", 0.0f);
    sampleLengthRatio = XmbReadFloat(node, "SampleLengthRatio", 1.0f);
    duration = XmbReadFloat(node, "Duration", -1.0f);
    cameraId = ReadPropertyU64(node, "Camera");
}

void CPureDynHandlingMovement::Resolve(CResourceBank* owner) {
    // The camera is an entity of the bank, not a movement, hence the other type table; id 0 or no
    // owner leaves it null.
    CResource* found =
        cameraId != 0 && owner ? CResourceBank::FindTypeObject(owner, kEntityTable, cameraId) : nullptr;
    camera = static_cast<CEntity*>(found);
}

void CPureDynHandlingMovement::Unresolve() {
    camera = nullptr;
}

void CPureDynInputMovement::Read(CArena& arena, const oxXMBNode& node) {
    // The derived reads run the base read first and then add their own fields; a kind that left
    // this call out would lose its flags, animation, sample range, duration and camera id.
    CPureDynHandlingMovement::Read(arena, node);
    ReadArrayInto(arena, node, "OnInput", onInput, ReadInputSwitch);
}
void CPureDynInputMovement::Release() {
    // The elements were read into the bank's arena, so dropping the array is enough and nothing is
    // freed here.
    onInput = {};
}
void CPureDynInputMovement::Resolve(CResourceBank* owner) {
    CPureDynHandlingMovement::Resolve(owner);
    ResolveInputSwitches(owner, onInput);
}
void CPureDynInputMovement::Unresolve() {
    CPureDynHandlingMovement::Unresolve();
    UnresolveInputSwitches(onInput);
}

void CPureDynKeepMovement::Read(CArena& arena, const oxXMBNode& node) {
    CPureDynHandlingMovement::Read(arena, node);
    keepInput = ReadInputWord(node.GetChildByName("KeepInput"));
    ReadSwitchDesc(node.GetChildByName("KeepTimeOut"), keepTimeOut);
    ReadArrayInto(arena, node, "OnInput", onInput, ReadInputSwitch);
}
void CPureDynKeepMovement::Release() {
    onInput = {};
}
void CPureDynKeepMovement::Resolve(CResourceBank* owner) {
    CPureDynHandlingMovement::Resolve(owner);
    // The time-out is a single switch outside the array, so it needs its own step here and its own
    // null in Unresolve.
    ResolveSwitch(owner, keepTimeOut);
    ResolveInputSwitches(owner, onInput);
}
void CPureDynKeepMovement::Unresolve() {
    CPureDynHandlingMovement::Unresolve();
    keepTimeOut.target = nullptr;
    UnresolveInputSwitches(onInput);
}

void CPureDynAnalogicMovement::Read(CArena& arena, const oxXMBNode& node) {
    CPureDynHandlingMovement::Read(arena, node);
    angularVelocityMax = XmbReadFloat(node, "AngularVelocityMax", 10.0f);
    linearVelocityIncrease = XmbReadFloat(node, "LinearVelocityIncrease", 2.0f);
    linearVelocityDecrease = XmbReadFloat(node, "LinearVelocityDecrease", 0.5f);
    // The octant bits of this word also give the sector that limits the blend when the hand
    // constraint surfaces are sampled.
    keepOctanZone = ReadInputWord(node.GetChildByName("KeepOctanZone"));
    ReadSwitchDesc(node.GetChildByName("KeepFailure"), keepFailure);
    inOutForbiddenOctanZone = ReadInputWord(node.GetChildByName("InOutForbiddenOctanZone"));
    ReadArrayInto(arena, node, "OnInput", onInput, ReadOctanInputSwitch);
    ReadArrayInto(arena, node, "OverloadCams", overloadCams, ReadOverloadCam);
}
void CPureDynAnalogicMovement::Release() {
    onInput = {};
    overloadCams = {};
}
void CPureDynAnalogicMovement::Resolve(CResourceBank* owner) {
    CPureDynHandlingMovement::Resolve(owner);
    ResolveSwitch(owner, keepFailure);
    ForEach(onInput, [owner](PureDynOctanInputSwitch& s) { ResolveSwitch(owner, s.switchDesc); });
    // Overload cameras are looked up in the entity table like the movement's own camera, each one
    // on its own, so one id that is 0 leaves only that camera null.
    ForEach(overloadCams, [owner](PureDynOverloadCam& cam) {
        CResource* found = cam.cameraId != 0 && owner
                               ? CResourceBank::FindTypeObject(owner, kEntityTable, cam.cameraId)
                               : nullptr;
        cam.camera = static_cast<CEntity*>(found);
    });
}
void CPureDynAnalogicMovement::Unresolve() {
    CPureDynHandlingMovement::Unresolve();
    keepFailure.target = nullptr;
    ForEach(onInput, [](PureDynOctanInputSwitch& s) { s.switchDesc.target = nullptr; });
    ForEach(overloadCams, [](PureDynOverloadCam& cam) { cam.camera = nullptr; });
}

void CPureDynThrowMovement::Read(CArena& arena, const oxXMBNode& node) {
    CPureDynHandlingMovement::Read(arena, node);
    startTimeRatio = XmbReadFloat(node, "StartTimeRatio", 0.0f);
    enableAimingHelp = ReadPropertyBool(node, "EnableAimingHelp", 0) != 0;
    float v[4] = {0, 0, 0, 0};
    ReadXmbVector3(node.GetChildByName("InitialDir"), v);
    // The fourth component is forced to 0, which keeps it out of the length taken in Resolve.
    initialDir = {v[0], v[1], v[2], 0.0f};
    dist = XmbReadFloat(node, "Dist", 10.0f);
    timeToReachDist = XmbReadFloat(node, "TimeToReachDist", 1.0f);
    ReadArrayInto(arena, node, "ObjectHitInfos", objectHitInfos, ReadObjectHitInfo);
}
void CPureDynThrowMovement::Release() {
    objectHitInfos = {};
}
void CPureDynThrowMovement::Resolve(CResourceBank* owner) {
    CPureDynHandlingMovement::Resolve(owner);
    const Vec4& d = initialDir;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    // The direction is normalised here, so (0, 3, 4) of length 5 becomes (0, 0.6, 0.8). A length
    // of 0.0001 or less is left as read, which avoids dividing by zero. Resolving twice does no
    // harm, since a unit vector stays one.
    if (length > 0.0001f) initialDir = {d.x / length, d.y / length, d.z / length, 0.0f};
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    // The flag is worked out afresh on each Resolve, and the movement itself stays loaded.
    launchRefused = !(timeToReachDist > 0.0f);
    if (launchRefused)
        ObjectLog().Error(
            "Handling movement %s: \"TimeToReachDist\" %g gives no launch speed, its throw drops "
            "the object\n",
            name, static_cast<double>(timeToReachDist));
    ResetHitInfos(objectHitInfos);
}

void CPureDynBlowMovement::Read(CArena& arena, const oxXMBNode& node) {
    CPureDynHandlingMovement::Read(arena, node);
    ReadArenaArray(arena, node, "Transitions", transitions, ReadBlowTransition);
    ReadArrayInto(arena, node, "Events", events, ReadTimedEvent);
    minPlayRatioBeforeImpact = XmbReadFloat(node, "MinPlayRatioBeforeImpact", 0.0f);
    ReadImpactDesc(arena, node.GetChildByName("OnImpactOnStatic"), onImpactOnStatic);
    ReadImpactDesc(arena, node.GetChildByName("OnImpactOnDynamic"), onImpactOnDynamic);
    ReadArenaArray(arena, node, "OnImpactOverloads", onImpactOverloads, ReadImpactDesc);
    ReadArrayInto(arena, node, "ObjectHitInfos", objectHitInfos, ReadObjectHitInfo);
    const oxXMBNode specialization = node.GetChildByName("Specialization");
    // Only the value 1 clears the flag; the default of 0 sets it. The two ratios below are read
    // from "then" whatever the flag says, and their defaults of 0 and 1 span the whole playback.
    specialised = XmbReadFirstIntDefault(specialization.GetChildByName("if"), 0) != 1;
    const oxXMBNode fields = specialization.GetChildByName("then");
    blowExecutionStartRatio = XmbReadFloat(fields, "BlowExecutionStartRatio", 0.0f);
    blowExecutionEndRatio = XmbReadFloat(fields, "BlowExecutionEndRatio", 1.0f);
    blowType = XmbReadInt(node, "BlowType", 0);
    // -1 means that no transition or event has been entered yet, so the search for the next one,
    // which looks after the cursor, begins at index 0.
    currentTransition = -1;
    currentEvent = -1;
}
void CPureDynBlowMovement::Release() {
    transitions = {};
    events = {};
    onImpactOverloads = {};
    objectHitInfos = {};
    // The two single impact descriptions are not array elements, so emptying the arrays doesn't
    // reach them and their switch pointers are cleared by hand.
    onImpactOnStatic.onImpact = nullptr;
    onImpactOnDynamic.onImpact = nullptr;
}
void CPureDynBlowMovement::Resolve(CResourceBank* owner) {
    CPureDynHandlingMovement::Resolve(owner);
    // A transition holds two sorts of switch, the default one and those tied to an input, and both
    // must be linked before the blow can follow them.
    ForEach(transitions, [owner](PureDynBlowTransition& t) {
        ResolveSwitch(owner, t.defaultSwitch);
        ResolveInputSwitches(owner, t.onInput);
    });
    ForEach(events, [owner](PureDynTimedEvent& e) { ResolveSwitch(owner, e.event.switchDesc); });
    // The switch of an impact description is optional: a null `onImpact` means there is none, and
    // it has to be tested before the dereference.
    if (onImpactOnStatic.onImpact) ResolveSwitch(owner, *onImpactOnStatic.onImpact);
    if (onImpactOnDynamic.onImpact) ResolveSwitch(owner, *onImpactOnDynamic.onImpact);
    ForEach(onImpactOverloads, [owner](PureDynImpactDesc& d) {
        if (d.onImpact) ResolveSwitch(owner, *d.onImpact);
    });
    ResetHitInfos(objectHitInfos);
}
void CPureDynBlowMovement::Unresolve() {
    CPureDynHandlingMovement::Unresolve();
    // Mirrors Resolve switch by switch. A target added there has to be cleared here as well, or it
    // would outlive the movement it points to. The hit infos hold no pointer set by Resolve and
    // are left alone.
    ForEach(transitions, [](PureDynBlowTransition& t) {
        t.defaultSwitch.target = nullptr;
        UnresolveInputSwitches(t.onInput);
    });
    ForEach(events, [](PureDynTimedEvent& e) { e.event.switchDesc.target = nullptr; });
    if (onImpactOnStatic.onImpact) onImpactOnStatic.onImpact->target = nullptr;
    if (onImpactOnDynamic.onImpact) onImpactOnDynamic.onImpact->target = nullptr;
    ForEach(onImpactOverloads, [](PureDynImpactDesc& d) {
        if (d.onImpact) d.onImpact->target = nullptr;
    });
}

void CPureDynActionMovement::Read(CArena& arena, const oxXMBNode& node) {
    CPureDynHandlingMovement::Read(arena, node);
    autoApplyOnHandled = ReadPropertyBool(node, "AutoApplyOnHandled", 0) != 0;
    actionTimeRatio = XmbReadFloat(node, "ActionTimeRatio", 0.0f);
}

namespace {

template <typename Movement>
CPureDynHandlingMovement* BuildMovement(CArena& arena) {
    // The arena hands out raw memory, so the object is constructed in place; a failed allocation
    // returns null instead of running the constructor.
    void* block = arena.Alloc(sizeof(Movement));
    return block ? new (block) Movement() : nullptr;
}

}  // namespace

CPureDynHandlingMovement* CreatePureDynHandlingMovement(CArena& arena, const oxXMBNode& node) {
    // Only "Type" is read here, to choose the class and its size; the other fields wait for Load.
    // A number that matches no kind gives null, which the caller has to expect.
    switch (XmbReadInt(node, "Type", 0)) {
        case CPureDynHandlingMovement::kInput:
            return BuildMovement<CPureDynInputMovement>(arena);
        case CPureDynHandlingMovement::kKeep:
            return BuildMovement<CPureDynKeepMovement>(arena);
        case CPureDynHandlingMovement::kAnalogic:
            return BuildMovement<CPureDynAnalogicMovement>(arena);
        case CPureDynHandlingMovement::kThrow:
            return BuildMovement<CPureDynThrowMovement>(arena);
        case CPureDynHandlingMovement::kBlow:
            return BuildMovement<CPureDynBlowMovement>(arena);
        case CPureDynHandlingMovement::kAction:
            return BuildMovement<CPureDynActionMovement>(arena);
        default:
            return nullptr;
    }
}

void DestroyPureDynHandlingMovement(CResource* object) {
    auto* movement = static_cast<CPureDynHandlingMovement*>(object);
    // The destructor runs only for a type number within the known kinds; an object with any other
    // number is left as it is. The memory stays with the arena.
    if (movement && movement->type >= 0 && movement->type < CPureDynHandlingMovement::kKindCount)
        movement->~CPureDynHandlingMovement();
}

// ---- Handler

CPureDynHandlingHandler* CreatePureDynHandlingHandler(CArena& arena) {
    void* block = arena.Alloc(sizeof(CPureDynHandlingHandler));
    return block ? new (block) CPureDynHandlingHandler() : nullptr;
}

void DestroyPureDynHandlingHandler(CResource* handler) {
    if (handler) static_cast<CPureDynHandlingHandler*>(handler)->~CPureDynHandlingHandler();
}

void CPureDynHandlingHandler::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    if (CArena* arena = ArenaOf(owner)) Read(*arena, node);
}

void CPureDynHandlingHandler::Read(CArena& arena, const oxXMBNode& node) {
    const oxXMBNode m = node.GetChildByName("Moving");
    moving.movingDynType = XmbReadInt(m, "MovingDynType", 0);
    moving.linVelocityFwd = XmbReadFloat(m, "LinVelocityFWD", 1.5f);
    // Angular speeds are written in degrees and kept in radians: the default 360 becomes about
    // 6.28 and the 180 of running about 3.14. The linear speeds are kept as read.
    moving.angVelocityFwd = XmbReadFloat(m, "AngVelocityFWD", 360.0f) * kHandlingDegToRad;
    moving.linVelocityBck = XmbReadFloat(m, "LinVelocityBCK", 1.0f);
    moving.angVelocityBck = XmbReadFloat(m, "AngVelocityBCK", 360.0f) * kHandlingDegToRad;
    moving.linVelocityRun = XmbReadFloat(m, "LinVelocityRUN", 2.5f);
    moving.angVelocityRun = XmbReadFloat(m, "AngVelocityRUN", 180.0f) * kHandlingDegToRad;
    moving.linVelocityLock = XmbReadFloat(m, "LinVelocityLOCK", 3.0f);
    moving.angVelocityLock = XmbReadFloat(m, "AngVelocityLOCK", 540.0f) * kHandlingDegToRad;
    hitReactions.Read(arena, node.GetChildByName("HitReactions"));
    boneLink = XmbReadInt(node, "BoneLink", 0);
    boneLinkAlt = XmbReadInt(node, "BoneLinkAlt", 0);
    // Reading a handler puts it on its main bone link; the alternative is stored beside it but not
    // chosen here.
    activeBoneLink = boneLink;
    root = ReadMovementRef(node, "Root");
    action = ReadMovementRef(node, "Action");
    autoDrop = ReadMovementRef(node, "AutoDrop");
    fireDrop = ReadMovementRef(node, "FireDrop");
    ReadMovementRefs(arena, node, "Supports", supports);
    ReadMovementRefs(arena, node, "Analogics", analogics);
    ReadMovementRefs(arena, node, "Transitions", transitions);
    ReadMovementRefs(arena, node, "Throws", throws);
    inertiaId = ReadPropertyU64(node, "Inertia");
    inputSamplingPeriod = XmbReadFloat(node, "InputSamplingPeriod", 0.15f);
    // -1 means no walk is under way. Whoever wants to walk the movements sets the cursor to 0
    // first.
    cursor = -1;
}

void CPureDynHandlingHandler::Release() {
    hitReactions.Clear();
    supports = {};
    analogics = {};
    transitions = {};
    throws = {};
}

void CPureDynHandlingHandler::Resolve(CResourceBank* owner) {
    hitReactions.Resolve(owner);
    // The same four single references and four arrays are named here, in Unresolve and in
    // NextHandlerMovement. A new reference has to be added in all three, or it would stay null,
    // keep a stale pointer or be missed by the walk.
    for (PureDynMovementRef* ref : {&root, &action, &autoDrop, &fireDrop})
        ref->movement = ResolveMovementId(owner, ref->id);
    for (PureDynArray<PureDynMovementRef>* array : {&supports, &analogics, &transitions, &throws})
        ForEach(*array,
                [owner](PureDynMovementRef& ref) { ref.movement = ResolveMovementId(owner, ref.id); });
    CResource* curve =
        inertiaId != 0 && owner ? CResourceBank::FindTypeObject(owner, kCurveTable, inertiaId) : nullptr;
    inertia = static_cast<const CCurve*>(curve);
    // Logged last because the walk counts resolved pointers; before the loops above it would not
    // see the movements this call links.
    if (g_GameConfig.Debug.LogHandlingRecords) LogResolved();
}

void CPureDynHandlingHandler::LogResolved() {
    // The walk uses the handler's own cursor; a behaviour may be walking it already.
    const int32_t saved = cursor;
    // Counts references, not distinct movements: one that is both the root and a support counts
    // twice, and a null one doesn't count.
    int32_t movements = 0;
    cursor = 0;
    while (NextHandlerMovement(*this))
        ++movements;
    cursor = saved;
    const PureDynMovingParams& m = moving;
    ObjectLog().Message(
        "Handler %s: %d movements, moving %.2f/%.2f %.2f/%.2f %.2f/%.2f %.2f/%.2f, history %d samples\n",
        name, movements, static_cast<double>(m.linVelocityFwd), static_cast<double>(m.angVelocityFwd),
        static_cast<double>(m.linVelocityBck), static_cast<double>(m.angVelocityBck),
        static_cast<double>(m.linVelocityRun), static_cast<double>(m.angVelocityRun),
        static_cast<double>(m.linVelocityLock), static_cast<double>(m.angVelocityLock),
        StickHistoryCapacity(inputSamplingPeriod));
}

void CPureDynHandlingHandler::Unresolve() {
    // The hit reactions hold links of their own and clear them themselves.
    hitReactions.Unresolve();
    for (PureDynMovementRef* ref : {&root, &action, &autoDrop, &fireDrop})
        ref->movement = nullptr;
    for (PureDynArray<PureDynMovementRef>* array : {&supports, &analogics, &transitions, &throws})
        ForEach(*array, [](PureDynMovementRef& ref) { ref.movement = nullptr; });
    inertia = nullptr;
}

// Returns one movement per call and keeps its place in the handler's cursor, so two walks over the
// same handler would disturb each other unless the cursor is saved, as LogResolved does. After the
// last movement the cursor is -1, and further calls return null until it is set to 0 again.
CPureDynHandlingMovement* NextHandlerMovement(CPureDynHandlingHandler& h) {
    if (h.cursor < 0) return nullptr;
    const PureDynMovementRef* singles[] = {&h.root, &h.action, &h.autoDrop, &h.fireDrop};
    const PureDynArray<PureDynMovementRef>* arrays[] = {&h.supports, &h.analogics, &h.transitions, &h.throws};
    // The cursor counts positions over the four singles, then the arrays' elements in order; a null
    // at any position is passed over.
    for (;;) {
        // The cursor moves on before anything is returned, so the next call resumes after this
        // position. With 2 supports and 3 analogics, position 7 becomes 3 once the singles are
        // taken off, then 1 past the supports, and so names the second analogic.
        int32_t position = h.cursor++;
        if (position < 4) {
            if (singles[position]->movement) return singles[position]->movement;
            continue;
        }
        position -= 4;
        bool found = false;
        for (const PureDynArray<PureDynMovementRef>* array : arrays) {
            if (position < array->count) {
                found = true;
                if (CPureDynHandlingMovement* m = array->items[position].movement) return m;
                // Leaves the array loop with `found` set, so a null element sends the walk on to
                // the next position; only a position past all four arrays ends it.
                break;
            }
            position -= array->count;
        }
        if (!found) {
            h.cursor = -1;
            return nullptr;
        }
    }
}
