/*
 * Runs the hero's hand layer while he holds an object, from the take to the release. Init resolves
 * the handler record, Begin picks the object and the root record, and AttachObject ties in the
 * body, the listeners and the main layer's behaviour; End undoes this through DetachObject. Manage
 * samples the stick, advances the animation clock, runs the current state's update and then acts
 * on the drop requests that other methods leave as bits in `flags`. The main behaviour learns of
 * attachment and state changes through numbered events, so mainLayerPartner has to be valid while
 * they are sent.
 */
#include "game/hero/handled/handled_object.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/animation/player/anim_graph_sample.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/carry/carry_controller.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handled_surfaces.h"
#include "game/hero/handled/handling_records.h"
#include "game/hero/hands/constraint_surfaces.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/character/character_services.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

// The bit that this class's own nine state records share, beside the lower bits that tell the
// states apart.
constexpr uint64_t kTop = 0x8000000000000000ull;
constexpr int64_t kNone = -1;
constexpr uint64_t kVariantHigh = 0xa;

bool IsRigid(const oxPhysController* controller) {
    return controller && controller->GetType() == kPhysKindRigid;
}

// Gives null for a missing object, a missing body and a controller of another kind alike, so
// callers test one pointer.
oxPhysControllerPureDyn* PureDyn(CEntity* object) {
    return object && object->body ? dynamic_cast<oxPhysControllerPureDyn*>(object->body) : nullptr;
}
const oxPhysControllerPureDyn* PureDyn(const CEntity* object) {
    return object && object->body ? dynamic_cast<const oxPhysControllerPureDyn*>(object->body) : nullptr;
}

}  // namespace

// ---- Descriptors ---------------------------------------------------------------------------------------

const CActorBehaviorStateRecord CHeroHandledObjectBehavior::kStateRecords[kStateCount] = {
    CHeroHandBehavior::kCommonStateRecords[0],
    CHeroHandBehavior::kCommonStateRecords[1],
    CHeroHandBehavior::kCommonStateRecords[2],
    CHeroHandBehavior::kCommonStateRecords[3],
    CHeroHandBehavior::kCommonStateRecords[4],
    CHeroHandBehavior::kCommonStateRecords[5],
    CHeroHandBehavior::kCommonStateRecords[6],
    CHeroHandBehavior::kCommonStateRecords[7],
    CHeroHandBehavior::kCommonStateRecords[8],
    CHeroHandBehavior::kCommonStateRecords[9],
    {{0, kTop | 0x08000000}, 1600},
    {{0, kTop | 0x05800003}, kNone},
    {{0, kTop | 0x05800001}, kNone},
    {{0, kTop | 0x05800001}, kNone},
    {{0, kTop | 0x06000000}, kNone},
    {{0, kTop | 0x06000000}, kNone},
    {{0, kTop | 0x06000000}, kNone},
    {{0, kTop | 0x06000000}, kNone},
    {{0, kTop | 0x04000000}, kNone},
};

// The state count, the state table and the names in HeroStateName go together: a new state needs
// an entry in each. The size and the factory must name the same class.
CBehaviorClassDesc CHeroHandledObjectBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHDL"),
    .categoryMask = 0x2,
    .classFlagsHigh = kVariantHigh,
    .defaultStartState = CHeroHandledObjectBehavior::kTake,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = CHeroHandledObjectBehavior::kStateCount,
    .size = sizeof(CHeroHandledObjectBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHandledObjectBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = CHeroHandledObjectBehavior::kStateRecords,
};

// An alias differs from the base class in its code and category mask. It shares the factory and
// the state table, so code that must tell the hands apart compares classDesc->code.
#define ZORVA_HANDLED_ALIAS(NAME, CODE, LOW)                            \
    CBehaviorClassDesc NAME = {                                         \
        .stateRecordSize = sizeof(CActorBehaviorStateRecord),           \
        .code = MakeClassCode(CODE),                                    \
        .categoryMask = LOW,                                            \
        .classFlagsHigh = kVariantHigh,                                 \
        .defaultStartState = CHeroHandledObjectBehavior::kTake,         \
        .parent = &CHeroHandledObjectBehavior::s_ClassDesc,             \
        .entityClass = &VoskarEntity::s_ClassDesc,                      \
        .stateCount = CHeroHandledObjectBehavior::kStateCount,          \
        .size = sizeof(CHeroHandledObjectBehavior),                     \
        .factory = &ConstructIn<CBehavior, CHeroHandledObjectBehavior>, \
        .destroy = &DestroyIn<CBehavior>,                               \
        .stateTable = CHeroHandledObjectBehavior::kStateRecords,        \
    }

ZORVA_HANDLED_ALIAS(g_HandledClassHLHA, "HLHA", 0);
ZORVA_HANDLED_ALIAS(g_HandledClassHLHM, "HLHM", 0);
ZORVA_HANDLED_ALIAS(g_HandledClassHLHB, "HLHB", 0);
ZORVA_HANDLED_ALIAS(g_HandledClassHLHC, "HLHC", 0x2);
ZORVA_HANDLED_ALIAS(g_HandledClassHLHG, "HLHG", 0);
ZORVA_HANDLED_ALIAS(g_HandledClassHLHL, "HLHL", 0x2);
ZORVA_HANDLED_ALIAS(g_HandledClassHLHS, "HLHS", 0);
#undef ZORVA_HANDLED_ALIAS

void RegisterHeroHandledObjectBehaviors() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The base class goes in ahead of the aliases that name it as their parent.
    RegisterBehaviorClass(CHeroHandledObjectBehavior::s_ClassDesc);
    for (CBehaviorClassDesc* alias :
         {&g_HandledClassHLHA, &g_HandledClassHLHM, &g_HandledClassHLHB, &g_HandledClassHLHC,
          &g_HandledClassHLHG, &g_HandledClassHLHL, &g_HandledClassHLHS})
        RegisterBehaviorClass(*alias);
}

// Begin fills both entries. End and the destructor clear an entry only if it still names this
// behaviour, so one that began later keeps its place.
CHeroHandledObjectBehavior* CHeroHandledObjectBehavior::s_running[2] = {nullptr, nullptr};

// ---- Lookups -------------------------------------------------------------------------------------------

int32_t HandledObjectClassCode(int32_t descriptionKind, const CEntity* object) {
    // -1 means that the object has no handled class.
    if (!object) return -1;
    int32_t kind = -1;
    // A kind from 0 to 36 is taken as given; any other value means unknown, and the inventory is
    // asked about the object instead.
    if (descriptionKind >= 0 && descriptionKind <= 36) {
        kind = descriptionKind;
    } else {
        const CHeroActionServices& services = HeroActionServices();
        if (services.IsInventoryObject(object)) kind = services.ObjectKind(object);
    }
    // Being in range is not enough: kind 7 goes on to HeroHandBehaviorForKind, while kind 8 gives
    // -1.
    switch (kind) {
        case 5:
        case 7:
        case 9:
        case 11:
        case 12:
        case 13:
        case 17:
        case 18:
        case 19:
        case 20:
        case 26:
        case 29:
        case 30:
        case 36:
            return HeroHandBehaviorForKind(kind);
        default:
            return -1;
    }
}

const CPureDynHandlingHandler* FindHandlerInBanks(const CResourceBank* bank, uint64_t key) {
    // A zero key stands for no handler, so no bank is searched.
    if (key == 0) return nullptr;
    // Looked up once, on the first call with a nonzero key, and kept for the rest of the run; the
    // type table must be ready by then.
    static const size_t table = size_t(TypeTableIndex("PureDynHandlingHandler"));
    // Searches from the given bank up through its parents, so the nearest handler wins. An object
    // of another type under the same key is passed over and the search goes on.
    for (const CResourceBank* at = bank; at; at = at->Parent())
        if (const CResource* found = CResourceBank::FindTypeObject(at, table, key))
            if (const auto* handler = dynamic_cast<const CPureDynHandlingHandler*>(found)) return handler;
    return nullptr;
}

// Averages the corners that share the lowest height: a box lying flat gives the middle of its
// bottom face, one on an edge the middle of that edge, a tilted one a single corner.
Vec4 LowestPointOfBox(const Vec4& min, const Vec4& max, const Mat44& matrix) {
    const Vec4 centre = {0.5f * (min.x + max.x), 0.5f * (min.y + max.y), 0.5f * (min.z + max.z), 1.0f};
    const Vec4 size = {2.0f * (centre.x - min.x), 2.0f * (centre.y - min.y), 2.0f * (centre.z - min.z), 0.0f};
    Vec4 corners[8];
    float lowest = FLT_MAX;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i pick the side on x, y and z: i = 5 is the corner at +x, -y, +z.
        const Vec4 local = {centre.x + ((i & 1) ? 0.5f : -0.5f) * size.x,
                            centre.y + ((i & 2) ? 0.5f : -0.5f) * size.y,
                            centre.z + ((i & 4) ? 0.5f : -0.5f) * size.z, 1.0f};
        corners[i] = MatrixTransformPoint(local, matrix);
        if (corners[i].y < lowest) lowest = corners[i].y;
    }
    Vec4 sum = {0, 0, 0, 0};
    int counted = 0;
    for (const Vec4& c : corners) {
        // The tolerance keeps corners that differ by rounding together. The lowest corner itself
        // passes, so the division below has a count of at least 1.
        if (c.y > lowest + 0.0001f) continue;
        sum.x += c.x, sum.y += c.y, sum.z += c.z;
        ++counted;
    }
    const float inv = 1.0f / static_cast<float>(counted);
    return {sum.x * inv, sum.y * inv, sum.z * inv, 1.0f};
}

// Turns a signed speed into a clock factor: 1 gives 2, -1 gives 0.5 and 0 gives 1. A negative
// speed slows the clock without reversing it.
float AttachmentClockScale(float speed) {
    if (speed < 0.0f) return 1.0f / (1.0f - speed);
    if (speed > 0.0f) return speed + 1.0f;
    return 1.0f;
}

// ---- Life ----------------------------------------------------------------------------------------------

CHeroHandledObjectBehavior::~CHeroHandledObjectBehavior() {
    // The table holds plain pointers, so a behaviour destroyed without passing through End must
    // still take itself out.
    for (CHeroHandledObjectBehavior*& word : s_running)
        if (word == this) word = nullptr;
    heldObject.Reset();
}

void CHeroHandledObjectBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    // Load keeps only the ids; Init turns two of them into pointers.
    CHeroHandBehavior::Load(bank, node);
    analogicResultId = node.GetChildByName("AnalogicResult").GetUInt64();
    handlerId = node.GetChildByName("Handler").GetUInt64();
    lockVideoSetupId = node.GetChildByName("LockVideoSetup").GetUInt64();
}

void CHeroHandledObjectBehavior::Init() {
    CHeroHandBehavior::Init();
    // The handler stays the bank's property, and Term merely forgets the pointer.
    handler = FindHandlerInBanks(bank, handlerId);
    // An id of 0 is not reported here, but Begin still refuses to start without a handler.
    if (handlerId != 0 && !handler)
        ObjectLog().Error("Handled %s: no handler 0x%016llX in the banks\n", CodeTextOf(classDesc->code).text,
                          static_cast<unsigned long long>(handlerId));
    analogicResult = analogicResultId != 0 ? BehaviorWorld().FindEntity(bank, analogicResultId) : nullptr;
    // Without a handler the history falls back to a sample every 0.1 s.
    InitStickHistory(stick, handler ? handler->inputSamplingPeriod : 0.1f, "handled object");
    flags = 0;
    refusalLogged = false;
    // This and the duration pass both read the handler, so they must follow its lookup; both
    // return quietly when there is none.
    SampleConstraintSurfaces();
    ComputeActionDurations();
}

float CHeroHandledObjectBehavior::GetAnimLength(int64_t anim) const {
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    // A length of 0 stands for unknown, here and at the end.
    if (!player || !player->HasGraph()) return 0.0f;
    // The hero's variables as the graph reads them (the frame's over the requested ones), with the hand
    // layer's animation in place.
    CAnimVarList scratch;
    // The merges and the trial animation go into a scratch list, so measuring a length does not
    // change what the hero is playing. The frame list goes second so that its values win.
    scratch.Merge(player->requestList);
    scratch.Merge(player->frameList);
    // The 64-bit animation id is stored as two 32-bit words, the low one first.
    scratch.SetId("$Right", static_cast<uint32_t>(anim),
                  static_cast<uint32_t>(static_cast<uint64_t>(anim) >> 32));
    const float length = AnimGraphLongestSource(player->graph, &scratch, layerId, false);
    scratch.Clear();
    // An endless or invalid length becomes 0, so callers can test for a value above 0.
    return std::isfinite(length) && length > 0.0f ? length : 0.0f;
}

void CHeroHandledObjectBehavior::ComputeActionDurations() {
    if (!handler) return;
    // The handler's records are the bank's: filled once, every behaviour of the handler reads the same.
    auto& records = const_cast<CPureDynHandlingHandler&>(*handler);
    // The walk's position lives in the handler itself, so it has to be rewound first and two walks
    // over one handler must not overlap.
    records.cursor = 0;
    // A duration of -1 marks a record not yet filled. An animation whose length cannot be found is
    // stored as 0 and so is not measured again.
    while (CPureDynHandlingMovement* record = NextHandlerMovement(records))
        if (record->duration == -1.0f) record->duration = GetAnimLength(static_cast<int64_t>(record->anim));
}

namespace {

// The hero's graph on his right-hand layer, sampled for the grip bone at the start of its animations.
class CHeroHandPoseSampler final : public IHandPoseSampler {
  public:
    // Graph and skeleton are borrowed, so a sampler must not outlive them;
    // SampleConstraintSurfaces uses one within a single call.
    CHeroHandPoseSampler(const oxAnmGraphResource* graph, const uint8_t* skeleton, uint32_t bone)
        : graph_(graph), skeleton_(skeleton), bone_(bone) {}
    bool Resolves(const CAnimVarList& variables) override {
        struct Address final : CAnimGraphSourceFilter {
            // Mapping a source to its own address makes a nonzero answer mean that some source is
            // dominant.
            uintptr_t Map(const uint8_t* source) const override {
                return reinterpret_cast<uintptr_t>(source);
            }
        };
        return AnimGraphDominantSource(graph_, &variables, 1, Address{}) != 0;
    }
    int32_t BlendInputs(const CAnimVarList& variables) override {
        return AnimGraphSourceCount(graph_, &variables, 1);
    }
    bool GripPose(const CAnimVarList& variables, Mat44& out) override {
        CAnimGraphSample sample;
        sample.variables = &variables;
        sample.graph = graph_;
        sample.skeleton = skeleton_;
        sample.boneId = bone_;
        CAnimGraphResult result;
        // On failure `out` keeps what the caller had in it.
        if (!SampleAnimGraph(sample, result)) return false;
        out = result.bone;
        return true;
    }

  private:
    const oxAnmGraphResource* graph_;
    const uint8_t* skeleton_;
    uint32_t bone_;
};

}  // namespace

void CHeroHandledObjectBehavior::SampleConstraintSurfaces() {
    VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    // A hero without a graph or without surface storage simply gets no surfaces; this is not
    // logged as an error.
    if (!handler || !player || !player->HasGraph() || !hero->constraintSurfaces) return;
    // Without a limb rig the sampler runs with a null skeleton.
    const uint8_t* skeleton = hero->limbRig ? hero->limbRig->skeleton : nullptr;
    CHeroHandPoseSampler sampler(player->graph, skeleton, static_cast<uint32_t>(handler->boneLink));
    const uint32_t code = classDesc ? classDesc->code : 0;
    const CHandSurfaceBuild build = BuildConstraintSurfaces(*hero->constraintSurfaces, code, *handler,
                                                            sampler, analog, hero->worldMatrix.r[3]);
    const CodeText text = CodeTextOf(code);
    if (build.dropped > 0)
        ObjectLog().Message("Handled %s: %d analog pairings past the %d sampled are left out\n", text.text,
                            build.dropped, kSurfaceCombinationRoom);
    // Any result other than a refusal or a finished build passes without a log line.
    if (build.result == EHandSurfaceBuild::kRefused)
        ObjectLog().Error("Handled %s: the hero's constraint surfaces have no room for the class's group\n",
                          text.text);
    else if (build.result == EHandSurfaceBuild::kBuilt)
        ObjectLog().Message("Handled %s: %d constraint surfaces sampled\n", text.text, build.surfaces);
}

void CHeroHandledObjectBehavior::Term() {
    // Rebuilding with no shape empties the query, as End also does; a behaviour terminated without
    // an End is covered here.
    contactQuery.Rebuild(nullptr, false, false);
    handler = nullptr;
    analogicResult = nullptr;
    CHeroHandBehavior::Term();
}

void CHeroHandledObjectBehavior::Reset() {
    // Clearing `full` also stops SampleStick from classifying gestures until the history has
    // filled again.
    stick.count = 0;
    stick.writeIndex = 0;
    stick.full = false;
    CHeroHandBehavior::Reset();
}

void CHeroHandledObjectBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroHandBehavior::Begin(previous, startState, arguments);
    VoskarEntity* hero = Hero();
    // The object in the hero's right-hand record, else the one his carry took.
    CEntity* object = hero && hero->heldObjects ? hero->heldObjects->Entry(1) : nullptr;
    // The main behaviour is asked only when the record's slot 1 is empty, and only if it is a
    // carry.
    CBehavior* main = hero ? hero->GetMainBehavior() : nullptr;
    if (!object)
        if (auto* carry = dynamic_cast<ICarryBehavior*>(main)) object = carry->CarryLinkedEntity();
    const CodeText code = CodeTextOf(classDesc ? classDesc->code : 0);
    // A handler without "Root" would leave every frame's work without a record: refused.
    if (!handler || !handler->root.movement || !object) {
        // Logged once: the mark is cleared by the next Begin that succeeds, so repeated attempts
        // do not flood the log.
        if (!refusalLogged)
            ObjectLog().Error("Handled %s: %s, the hand stays empty\n", code.text,
                              !handler                  ? "no handler"
                              : !handler->root.movement ? "the handler has no \"Root\""
                                                        : "the hero holds no object");
        refusalLogged = true;
        // With the finish mark set, RequestState turns down everything but -1.
        handFlags |= kFinishMark;
        startState = -1;
        return;
    }
    refusalLogged = false;
    // Writes the object back so that slot 1 is right even when it came from the carry;
    // DetachObject later empties the same slot.
    if (hero && hero->heldObjects) hero->heldObjects->entries[1].Assign(object);
    AttachObject(object);
    stick.count = 0;
    stick.writeIndex = 0;
    stick.full = false;
    // With no word remembered, the first gesture decoded counts as a change.
    lastStickWord = 0;
    holdSecondsLogged = 0;
    previousRecord = nullptr;
    // Assigned rather than or-ed, so bits left from an earlier hold are dropped. This comes after
    // AttachObject, which sets the same carried bit.
    flags = kCarried;
    currentRecord = handler->root.movement;
    if (hero) heroMatrixAtBegin = hero->worldMatrix;
    // A hold asked for starts with the record in force's animation; the take with the state's own.
    startState = startState == kHold ? kHold : kTake;
    // Kept until the first RequestState, which uses it if the request names no animation of its
    // own.
    beginAnim = startState == kHold ? static_cast<int64_t>(currentRecord->anim) : kNoAnim;
    s_running[0] = s_running[1] = this;
}

void CHeroHandledObjectBehavior::End(CBehavior* next) {
    CHeroHandBehavior::End(next);
    VoskarEntity* hero = Hero();
    // The object is told while it is still held, since DetachObject empties the reference.
    if (CEntity* object = HeldEntity()) {
        CMsgAHPA told(1);
        told.Send(hero, object);
        CMsgActInfoHeroAction info(1);
        info.Send(hero, object);
    }
    if (HeldEntity()) DetachObject();
    take.ReleaseArms();
    // Forgotten only now, because DetachObject sends its last events through this pointer.
    mainLayerPartner = nullptr;
    contactQuery.Rebuild(nullptr, false, false);
    for (CHeroHandledObjectBehavior*& word : s_running)
        if (word == this) word = nullptr;
    // Lets the behaviour accept states again if it is begun another time.
    handFlags &= ~kFinishMark;
}

// ---- States --------------------------------------------------------------------------------------------

const char* CHeroHandledObjectBehavior::HeroStateName(int32_t s) const {
    // The order follows the state numbers from kTake on.
    static const char* const kNames[kStateCount - 10] = {
        "take", "hold", "timed hold", "analog move", "blow", "throw", "other", "settle", "use"};
    // The states shared with the base class have no name here, so LeaveState logs those by number.
    return s >= kTake && s < kStateCount ? kNames[s - kTake] : nullptr;
}

void CHeroHandledObjectBehavior::SetStateWithAnim(int32_t s, int64_t id, int64_t overrideId) {
    (void)overrideId;
    RequestState(s, id, 0);
}

void CHeroHandledObjectBehavior::RequestState(int32_t s, int64_t anim, int32_t rootIndex) {
    (void)rootIndex;
    // The partner hears event 2 for a holding state and 3 for another, and the carry flag follows
    // whether the object is in the hand. Leaving the layer with -1 sends neither.
    if (s != -1) {
        if (auto* main = dynamic_cast<CHeroMainBehavior*>(mainLayerPartner)) {
            CCarryHandEvent mode;
            main->OnHandObjectEvent(IsHoldingState(s) ? 2 : 3, &mode);
        }
        SetCarryFlag(IsObjectInHandState(s));
    }
    // Once the layer is finishing, the one state still accepted is -1.
    if ((handFlags & kFinishMark) && s != -1) return;
    // Only the first state after Begin takes the stored animation. It is cleared on the next line,
    // so a later request cannot pick it up.
    if (anim == kNoAnim && s != -1 && state == -1) anim = beginAnim;
    beginAnim = kNoAnim;
    CHeroHandBehavior::SetStateWithAnim(s, anim, kNoAnim);
}

bool CHeroHandledObjectBehavior::IsHoldingState(int32_t s) const {
    // -1 asks about the current state, here and in the two queries below.
    if (s == -1) s = state;
    const auto* record =
        classDesc ? static_cast<const CActorBehaviorStateRecord*>(classDesc->GetStateRecord(s)) : nullptr;
    if (!record) return false;
    // A record in force with "Flags" bit 5 holds nothing, whatever the state.
    if (currentRecord && (currentRecord->flags & 0x20)) return false;
    return (record->flags & kHoldingState) != 0;
}

bool CHeroHandledObjectBehavior::IsActionState(int32_t s) const {
    if (s == -1) s = state;
    return StateHasFlags(s, kActionState);
}

bool CHeroHandledObjectBehavior::IsObjectInHandState(int32_t s) const {
    if (s == -1) s = state;
    return StateHasFlags(s, kObjectInHandState);
}

bool CHeroHandledObjectBehavior::WantsGripIk() const {
    return CurrentStateHasFlags(kGripIkState);
}

bool CHeroHandledObjectBehavior::MayMoveWhileHolding() const {
    if (!CurrentStateHasFlags(kMoveWhileHolding)) return false;
    // Bit 5 or bit 6 of the record in force forbids the movement, whatever the state allows; no
    // record means no objection.
    return !currentRecord || (currentRecord->flags & 0x60) == 0;
}

bool CHeroHandledObjectBehavior::IsLightHandling() const {
    // Without a handler the answer is no, which also keeps AttachObject from adding the listeners.
    return handler && handler->moving.movingDynType != 1;
}

void CHeroHandledObjectBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CHeroHandBehavior::OnStateChanged(previous, current);
    // The variant is chosen on the change into the take, so the graph finds its id in the frame
    // list.
    if (current != kTake) return;
    take.Choose(*this);
    // The graph plays the chosen variant: "DEFAULT", INDEX_nn, or INDEX_00 when none was chosen.
    const uint64_t chosen = take.chosenIndex == CHandTakeCandidate::kDefaultIndex ? HashTakeDefaultName()
                            : take.chosenIndex >= 0 ? HashTakeIndexName(take.chosenIndex)
                                                    : HashTakeIndexName(0);
    if (VoskarEntity* hero = Hero())
        if (CAnimPlayer* player = hero->Player())
            player->frameList.SetId64("$_ChosenTake", static_cast<uint32_t>(chosen),
                                      static_cast<uint32_t>(chosen >> 32));
}

void CHeroHandledObjectBehavior::EnterState(int32_t next, int32_t old) {
    CHeroHandBehavior::EnterState(next, old);
    // Requests to end belong to the state that raised them, so a new state starts without them.
    flags &= ~(kMayEnd | kCleared8);
    handPosesLogged = false;
    hasPendingAction = false;
    pendingActionRatio = 0.0f;
    if (VoskarEntity* hero = Hero()) hero->m_Fight.ResetCombat();
    if (next == kHold) holdSecondsLogged = 0;
    // The blends start again from their first weight: the heavy walk on the hold, the stick on the move.
    if (VoskarEntity* hero = Hero())
        if (CAnimPlayer* player = hero->Player()) {
            if (next == kHold) ResetHeavyWalkBlend(player->frameList);
            if (next == kAnalogMove) {
                // The listed weights and the stored blend are reset together, both to a centre of
                // 1. Otherwise the first evaluation would jump from one to the other.
                ResetAnalogBlend(player->frameList);
                analog = CAnalogBlend{};
            }
        }
    if (next == kBlow) EnterBlow(next, old);
    if (next == kThrow) {
        // The timer reaches its 0.2 at the end of the throw's animation (its record's duration when the
        // hand layer plays none).
        throwTimer = 0.0f;
        const float length = currentAnim && currentAnim->duration > 0.0f ? currentAnim->duration : 0.0f;
        // With an animation of 0.8 s the rate is 0.25 a second, so the timer reaches 0.2 after 0.8
        // s. Without a length the rate is 0.
        throwTimerRate = length > 0.0f ? 0.2f / length : 0.0f;
        throwStarted = false;
    }
}

void CHeroHandledObjectBehavior::LeaveState(int32_t old, int32_t next) {
    CHeroHandBehavior::LeaveState(old, next);
    // OnMsgHit swallows a second melee hit while this bit is set, so clearing it here limits that
    // rule to one state.
    flags &= ~kHitTaken;
    // A take left before its animation ended is called off; one that ran to the end is not.
    if (old == kTake && !HandLayerEnded()) take.Cancel();
    if (old == kThrow) {
        flags &= ~(kHandPoses | kRootStopped);
        throwTimer = 0.0f;
        // Strikes of the thrown object are no longer watched once the throw state is over.
        HeldImpactListener().Deactivate();
    }
    if (old == kBlow) LeaveBlow(old, next);
    // The state log names the way out of the layer, which no state's entry tells.
    if (next == -1 && g_GameConfig.Debug.LogHeroStates) {
        const char* name = HeroStateName(old);
        if (name)
            ObjectLog().Message("Hero %s: state %s -> -1\n", CodeTextOf(classDesc ? classDesc->code : 0).text,
                                name);
        else
            ObjectLog().Message("Hero %s: state %d -> -1\n", CodeTextOf(classDesc ? classDesc->code : 0).text,
                                old);
    }
}

// ---- Frame work ----------------------------------------------------------------------------------------

void CHeroHandledObjectBehavior::Update() {
    CHeroHandBehavior::Update();
    // An object that vanished ends the layer. The throw is exempt because its hand may be empty
    // while the state goes on, and -1 has no layer work left.
    if (!HeldEntity() && state != kThrow && state != -1) {
        ReleaseObject(-1);
        return;
    }
    if (HeldEntity() && (flags & kHandPoses)) SampleHandPoses();
}

int32_t WalkPoseSamples(CPoseSamplingWalk& walk, float start,
                        const std::function<void(float, float)>& sample) {
    // A step that does not move the cursor back would never reach the end.
    const bool steps = std::isfinite(walk.step) && walk.step > 0.0f;
    // Walks backwards from `start` to `walk.end`, both included. From 0.4 to 0.1 with a step of
    // 0.1 it samples 0.4, 0.3, 0.2 and 0.1 and returns 4.
    float cursor = start;
    for (;;) {
        // Written as a negation so that a NaN cursor also ends the loop.
        if (!(cursor >= walk.end)) break;
        // The second value is the distance from the end, scaled and offset by the walk's own
        // settings.
        sample(cursor, (cursor - walk.end) * walk.scale + walk.offset);
        ++walk.count;
        // Without a usable step the start is sampled once and the walk is over.
        if (!steps) break;
        const bool more = !(walk.finishing && (walk.maximum == -1 || walk.count >= walk.maximum));
        const float t = cursor - walk.step;
        // Repeated subtraction can land a hair below the end and lose the last sample, so a cursor
        // this close is set exactly on it.
        if (std::fabs(t - walk.end) < 0.000001f) {
            walk.finishing = true;
            cursor = walk.end;
        } else {
            cursor = t;
        }
        if (!more) break;
    }
    return walk.count;
}

// Samples the hand bone once per physics sub-step over the part of the animation this frame
// covered. The poses go into handMatrices with the latest first.
void CHeroHandledObjectBehavior::SampleHandPoses() {
    VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    if (!player || !player->HasGraph() || !handler) return;
    const float duration = currentAnim && currentAnim->duration > 0.0f ? currentAnim->duration : 0.0f;
    float a = 0.0f, b = 0.0f;
    // In animMode 1, or without a duration, both times stay 0 and the one pose is taken at the
    // animation's start.
    if (animMode != 1 && duration > 0.0f) {
        b = animTime / duration;
        // Before the clock's first step there is no earlier time: the frame samples its one pose.
        a = previousAnimTime >= 0.0f ? previousAnimTime / duration : b;
    }
    const int32_t n = static_cast<int32_t>(g_PhysicsManager.subStepCount);
    if (n <= 0) return;
    CAnimVarList variables;
    variables.Merge(player->requestList);
    variables.Merge(player->frameList);
    CPoseSamplingWalk walk;
    walk.maximum = n;
    // With a = 0.2, b = 0.4 and two sub-steps, the step is 0.1 and the walk ends at 0.3. The pose
    // at `a` is left out because the previous frame already ended there. Equal times give a step
    // of 0 and a single sample.
    walk.step = (b - a) / static_cast<float>(n);
    walk.end = a + walk.step;
    int32_t stored = 0;
    WalkPoseSamples(walk, b, [&](float time, float) {
        // Keeps the writes inside handMatrices when there are more sub-steps than room.
        if (stored >= kHandPoseRoom) return;
        CAnimGraphSample sample;
        sample.variables = &variables;
        sample.graph = player->graph;
        sample.skeleton = hero->limbRig ? hero->limbRig->skeleton : nullptr;
        sample.boneId = static_cast<uint32_t>(handler->activeBoneLink);
        sample.time = time;
        sample.normalised = 1;
        CAnimGraphResult result;
        // A failed sample takes no slot, so the stored poses have no gaps, though there may be
        // fewer than sub-steps.
        if (SampleAnimGraph(sample, result)) handMatrices[stored++] = result.bone;
    });
    handPoseCount = stored;
    variables.Clear();
    // Logged once per state, since EnterState clears the mark.
    if (stored > 0 && !handPosesLogged && g_GameConfig.Debug.LogHeroStates) {
        handPosesLogged = true;
        // The sampled pose is relative to the hero, so the log needs his world matrix to give a
        // place.
        const Vec4 at = MatrixTransformPoint(
            {handMatrices[0].r[3].x, handMatrices[0].r[3].y, handMatrices[0].r[3].z, 1.0f},
            hero->worldMatrix);
        const CEntity* object = HeldEntity();
        ObjectLog().Message(
            "Handled %s: %d hand poses sampled over %d sub-steps, the latest at (%.2f, %.2f, %.2f)\n",
            object ? object->name : "(gone)", stored, n, at.x, at.y, at.z);
    }
}

void CHeroHandledObjectBehavior::Manage() {
    CHeroHandBehavior::Manage();
    // A negative slot means the behaviour is no longer on a layer, so the rest of the frame's work
    // is skipped.
    if (layerSlot < 0) return;
    // The stick comes before the state updates so that MatchInputCondition sees this frame's
    // gesture.
    SampleStick();
    AdvanceAnimClock(GameFrameTime());
    switch (state) {
        case kTake:
            UpdateTake();
            break;
        case kHold:
            UpdateHeavyWalkBlendNow();
            UpdateHold();
            break;
        case kTimedHold:
            UpdateTimedHold();
            break;
        case kAnalogMove:
            UpdateAnalogMove();
            break;
        case kBlow:
            UpdateBlow();
            break;
        case kThrow:
            UpdateThrow();
            break;
        case kAnalogSettle:
            UpdateAnalogSettle();
            break;
        case kUse:
            UpdateUse();
            break;
        default:
            UpdateOtherState();
            break;
    }
    // Tested again because a state's update can itself end the layer.
    if (layerSlot < 0) return;
    if (!IsHoldingState(-1)) ApplyRootMotion();
    UpdateContactListeners(GameFrameTime());
    // The check raises its request just before the requests are read, so a lost body is dealt with
    // in the same frame.
    CheckAutoDrop();
    ApplyDropRequests();
}

void CHeroHandledObjectBehavior::UpdateTake() {
    take.Update(*this);
    // The take hands over to the root action when its animation has run out.
    if (HandLayerEnded()) StartRootAction(0.0f);
}

void CHeroHandledObjectBehavior::ApplyRootMotion() {
    // Root displacement needs the hand layer's root motion, which no layer animation gives yet: the hero
    // keeps the velocity his main layer sets.
}

void CHeroHandledObjectBehavior::CheckAutoDrop() {
    const CEntity* object = HeldEntity();
    const kit::World* world = oxPhysController::ManagerWorld();
    // The rest applies to a body that is no longer in the physics world; one still in it asks for
    // no drop.
    if (!object || !object->body || !world || object->body->IsInWorld(world)) return;
    flags |= kMayEnd;
    // Bit 3 of the record postpones the drop: kMayEnd stays set, but ApplyDropRequests then waits
    // for the hero to fall.
    if (currentRecord && (currentRecord->flags & 0x8))
        flags &= ~kReleaseAtOnce;
    else
        flags |= kReleaseAtOnce;
}

bool FallDropsObject(bool airborne, float verticalVelocity) {
    // Vertical speed is negative downwards: -2.5 in the air drops the object, while exactly -2
    // does not.
    return airborne && verticalVelocity < -2.0f;
}

void CHeroHandledObjectBehavior::ApplyDropRequests() {
    // The leave button's request comes first and needs no kMayEnd. The bit is cleared before the
    // release so that it cannot fire twice.
    if (flags & kReleaseNow) {
        flags &= ~kReleaseNow;
        ReleaseObject(-1);
        return;
    }
    if (!(flags & kMayEnd)) return;
    if (flags & kReleaseAtOnce) {
        ReleaseObject(-1);
        return;
    }
    // A hero who falls lets the object go once he drops faster than 2 m/s.
    const VoskarEntity* hero = Hero();
    const auto* character = hero ? dynamic_cast<const CCharacterPhysController*>(hero->body) : nullptr;
    // A hero whose body is not a character controller has no fall to judge, so he keeps the
    // object.
    if (!character) return;
    Vec4 velocity = kVec4Zero;
    character->GetLinearVelocity(velocity);
    if (FallDropsObject(!character->OnGround(), velocity.y)) ReleaseObject(-1);
}

void CHeroHandledObjectBehavior::ReleaseObject(int32_t next) {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    hero->m_Fight.ResetCombat();
    // A hand already empty (the throw let go) has no place to tell.
    if (const CEntity* object = HeldEntity()) {
        // The place is read before the layer is cleared, while the object is still in the hand.
        Mat44 at;
        GetHeldObjectMatrix(at);
        ObjectLog().Message("Handled %s: released at (%.2f, %.2f, %.2f), hero at (%.2f, %.2f, %.2f)\n",
                            object->name, at.r[3].x, at.r[3].y, at.r[3].z, hero->worldMatrix.r[3].x,
                            hero->worldMatrix.r[3].y, hero->worldMatrix.r[3].z);
    }
    // The layer is emptied before the main behaviour is replaced.
    if (layerSlot >= 0) hero->SetLayerBehavior(layerSlot, nullptr, -1, nullptr);
    // `next` is a behaviour class code, with -1 standing for the default "HMOV".
    if (next == -1)
        hero->SetBehaviorByCode(MakeClassCode("HMOV"), -1);
    else
        hero->SetBehaviorByCode(static_cast<uint32_t>(next), -1);
}

// ---- The object ----------------------------------------------------------------------------------------

void CHeroHandledObjectBehavior::AttachObject(CEntity* object) {
    VoskarEntity* hero = Hero();
    CBehavior* main = hero ? hero->GetMainBehavior() : nullptr;
    // Stored before anything else because SetCarryFlag below reaches the main behaviour through
    // it.
    mainLayerPartner = main;
    if (auto* partner = dynamic_cast<CHeroMainBehavior*>(main)) {
        // Event 0 gives the partner this behaviour's link interface; DetachObject answers it with
        // event 1.
        CCarryHandEvent link;
        link.pointer = static_cast<ICarryHandLink*>(this);
        partner->OnHandObjectEvent(0, &link);
    }
    heldObject.Assign(object);
    SetCarryFlag(true);
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->heldHandling) : nullptr;
    scale = 1.0f;
    wokeObject = false;
    if (oxPhysControllerPureDyn* dynamic = PureDyn(object)) {
        // A body the world let fall asleep is woken to follow the hand and put back to sleep after.
        wokeObject = dynamic->rootBody && !dynamic->rootBody->IsActive();
        // Must follow the sleep test above, which would otherwise find the body already awake.
        dynamic->Activate();
        dynamic->WakeUp();
        if (IsRigid(dynamic)) {
            // The rigid body is held in motion mode 1, and DetachObject puts it back to 0.
            dynamic->SetMotionMode(1);
            if (IsLightHandling()) {
                // The contact budget and the strikes of blows and throws watch the held body.
                CHeldObjectContactListener& contacts = HeldContactListener();
                CHeldObjectImpactListener& impacts = HeldImpactListener();
                // Strikes are switched off while the listener is pointed at a new body; its owner,
                // controller and body are filled in before it is added.
                impacts.Deactivate();
                contacts.held = dynamic;
                contacts.active = true;
                contacts.armed = false;
                impacts.owner = this;
                impacts.heldController = dynamic;
                impacts.heldBody = dynamic->BodyOf(method ? method->heldBody : 0);
                // The second listener is tried only if the first found a slot. If either fails,
                // both are removed, so the body has the pair or neither, and listenersAttached
                // stays false.
                const bool added = dynamic->AddListener(&contacts) && dynamic->AddListener(&impacts);
                if (!added) {
                    ObjectLog().Error(
                        "Handled %s: no listener slot left on %s, its strikes are not watched\n",
                        CodeTextOf(classDesc ? classDesc->code : 0).text, object->name);
                    dynamic->RemoveListener(&contacts);
                    dynamic->RemoveListener(&impacts);
                } else {
                    listenersAttached = true;
                    contacts.Configure(4.0f, 1.0f, 1.0f, 0.1f, 0.75f);
                }
            }
            // The contact query the carry's controller borrows: a box of the held body's bounds.
            Vec4 min, max;
            Mat44 bounds;
            dynamic->GetBodyBounds(method ? method->heldBody : 0, 0, min, max, bounds);
            // Bounds with a minimum above the maximum describe no box, and the query is then left
            // as it was.
            if (min.x <= max.x && min.y <= max.y && min.z <= max.z) {
                // The box takes half sizes: bounds from 0 to 0.4 m give 0.2.
                const kit::Vector4 half = {0.5f * (max.x - min.x), 0.5f * (max.y - min.y),
                                           0.5f * (max.z - min.z), 0};
                if (kit::Shape* box = kit::CreateBox(half, 0.0f)) {
                    contactQuery.Rebuild(box, false, false);
                    contactQuery.length = 0.0f;
                    // Gives back the reference that came with creating the box, once the query has
                    // been built with it.
                    box->RemoveReference();
                }
            }
        }
    }
    // A light carry's controller gets a pointer to this behaviour's own query, so DetachObject has
    // to take it back.
    if (auto* carry = dynamic_cast<CHeroCarryBehavior*>(main))
        if (auto* light = dynamic_cast<CCarryPhysControllerL*>(carry->GetController()))
            light->offeredQuery = ContactQuery();
    if (object) {
        // Sent once the object is attached; code 5 is its counterpart on the way out.
        CMsgAHPA told(4);
        told.Send(hero, object);
    }
    if (object && hero && g_GameConfig.Debug.LogHeroStates) {
        Mat44 at;
        GetHeldObjectMatrix(at);
        ObjectLog().Message("Handled %s: taken at (%.2f, %.2f, %.2f), hero at (%.2f, %.2f, %.2f)\n",
                            object->name, at.r[3].x, at.r[3].y, at.r[3].z, hero->worldMatrix.r[3].x,
                            hero->worldMatrix.r[3].y, hero->worldMatrix.r[3].z);
    }
}

// Undoes AttachObject. The object may already be gone: the parts that need its body are then
// skipped, and the partner and the hero's record are still brought up to date.
void CHeroHandledObjectBehavior::DetachObject() {
    VoskarEntity* hero = Hero();
    CEntity* object = HeldEntity();
    if (object) {
        CMsgAHPA told(5);
        told.Send(hero, object);
    }
    SetCarryFlag(false);
    if (oxPhysControllerPureDyn* dynamic = PureDyn(object)) {
        // Only a successful registration is undone here, so listeners that were never added are
        // left alone.
        if (listenersAttached) {
            CHeldObjectContactListener& contacts = HeldContactListener();
            CHeldObjectImpactListener& impacts = HeldImpactListener();
            // Deactivated before it is removed, and the pointers are cleared after, so neither
            // listener keeps a link to the body let go.
            impacts.Deactivate();
            dynamic->RemoveListener(&contacts);
            dynamic->RemoveListener(&impacts);
            contacts.held = nullptr;
            contacts.active = false;
            impacts.owner = nullptr;
            impacts.heldController = nullptr;
            impacts.heldBody = nullptr;
        }
        // Free motion is restored before the body may be put back to sleep.
        if (IsRigid(dynamic)) dynamic->SetMotionMode(0);
        // Only a body that was asleep when taken goes back to sleep; one found awake stays awake.
        if (wokeObject) dynamic->Deactivate();
        // Where it comes to rest once let go is logged again.
        for (kit::Body* body : dynamic->Bodies())
            if (body) BankPhysicsReportNextRest(*body);
    }
    wokeObject = false;
    listenersAttached = false;
    // The offered query is withdrawn only if it is still this behaviour's own, so one offered by
    // somebody else survives.
    if (auto* carry = dynamic_cast<CHeroCarryBehavior*>(mainLayerPartner))
        if (auto* light = dynamic_cast<CCarryPhysControllerL*>(carry->GetController()))
            if (light->offeredQuery == &contactQuery) light->offeredQuery = nullptr;
    heldObject.Reset();
    // Sent after the reference is emptied, so a partner that asks about the held object at this
    // point finds none.
    if (auto* partner = dynamic_cast<CHeroMainBehavior*>(mainLayerPartner)) {
        CCarryHandEvent detached;
        partner->OnHandObjectEvent(1, &detached);
    }
    if (hero && hero->heldObjects) {
        CHeroHeldObjects& record = *hero->heldObjects;
        // Whatever is still in slot 1 is told, then moved to `further`, and only then is the slot
        // emptied.
        if (CEntity* inHand = record.Entry(1)) {
            CMsgAHPA gone(36);
            gone.Send(hero, inHand);
        }
        record.further[1].Assign(record.Entry(1));
        record.entries[1].Reset();
    }
}

void CHeroHandledObjectBehavior::SetCarryFlag(bool flag) {
    // The flag is kept here and mirrored to the partner as event 6, so it should be changed
    // through this method and not in `flags` alone.
    flags = flag ? flags | kCarried : flags & ~kCarried;
    if (auto* partner = dynamic_cast<CHeroMainBehavior*>(mainLayerPartner)) {
        CCarryHandEvent event;
        event.flag = flag ? 1 : 0;
        partner->OnHandObjectEvent(6, &event);
    }
}

void CHeroHandledObjectBehavior::SetPartnerFlag4(bool flag) {
    // Passed on as event 4 without keeping a copy here.
    if (auto* partner = dynamic_cast<CHeroMainBehavior*>(mainLayerPartner)) {
        CCarryHandEvent event;
        event.flag = flag ? 1 : 0;
        partner->OnHandObjectEvent(4, &event);
    }
}

void CHeroHandledObjectBehavior::SetHandOverFlag(bool flag) {
    if (auto* partner = dynamic_cast<CHeroMainBehavior*>(mainLayerPartner)) {
        CCarryHandEvent event;
        event.flag = flag ? 1 : 0;
        partner->OnHandObjectEvent(5, &event);
    }
    // Unlike the setter above, this one also records the flag in this behaviour's `flags`.
    flags = flag ? flags | kHandOver : flags & ~kHandOver;
}

void CHeroHandledObjectBehavior::GetHeldObjectMatrix(Mat44& out) const {
    const CEntity* object = HeldEntity();
    // With nothing held the caller gets the identity matrix, not an unset one.
    out = kMat44Identity;
    if (!object) return;
    const VoskarEntity* hero = Hero();
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->heldHandling) : nullptr;
    // The attachment's body when the method names one, else the controller's, else the object's own.
    if (HandlingQueries().BodyMatrix(object, method ? method->heldBody : 0, -1.0f, out)) return;
    out = object->worldMatrix;
}

void CHeroHandledObjectBehavior::GetHeldObjectLowestPoint(Vec4& out) const {
    const CEntity* object = HeldEntity();
    const VoskarEntity* hero = Hero();
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->heldHandling) : nullptr;
    // Without a dynamics controller there are no bounds to search, so the object's origin serves
    // as its lowest point.
    if (const oxPhysControllerPureDyn* dynamic = PureDyn(object)) {
        Vec4 min, max;
        Mat44 at;
        dynamic->GetBodyBounds(method ? method->heldBody : 0, 3, min, max, at);
        out = LowestPointOfBox(min, max, at);
        return;
    }
    Mat44 at;
    GetHeldObjectMatrix(at);
    out = at.r[3];
}

// Rises from 0 to 1 up to the use ratio, then falls back to 0 at the end. With a ratio of 0.25, t
// = 0.125 gives 0.5, t = 0.25 gives 1 and t = 0.625 gives 0.5 again.
float UseReachWeight(float t, float useRatio) {
    // A use ratio of 1 would divide the way back by zero: it ends just short of the animation's end.
    const float p = useRatio > 0.999f ? 0.999f : (useRatio < 0.0f ? 0.0f : useRatio);
    if (t < p) return p > 0.0f ? t / p : 1.0f;
    const float w = (1.0f - t) / (1.0f - p);
    // A time past the end would go negative, so the hand then stays at no reach.
    return w < 0.0f ? 0.0f : w;
}

float UseGripWeight(float reach) {
    // The grip fades out over the first tenth of the reach: 0 gives 1, 0.05 gives 0.5, and from
    // 0.1 on it is 0.
    return reach > 0.1f ? 0.0f : 1.0f - 10.0f * reach;
}

bool CHeroHandledObjectBehavior::GetGripMatrices(int32_t forState, Mat44* first, Mat44* second) const {
    (void)forState;
    const CEntity* object = HeldEntity();
    if (!object || !object->body) return false;
    // Without the attachment's two link points both hands grip the held body where it is.
    Mat44 at;
    GetHeldObjectMatrix(at);
    // Either pointer may be null when only one hand is wanted.
    if (first) *first = at;
    if (second) *second = at;
    return true;
}

bool CHeroHandledObjectBehavior::IsGripBodyBurning() const {
    const auto* actor = dynamic_cast<const CActorEntity*>(HeldEntity());
    const VoskarEntity* hero = Hero();
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->heldHandling) : nullptr;
    // Without a body named by the handling method the answer is no, even if the object burns
    // elsewhere.
    if (!actor || !actor->burner || !method || method->heldBody == 0) return false;
    return actor->burner->IsBodyPartBurning(method->heldBody);
}

bool CHeroHandledObjectBehavior::IsPartnerInMode(int32_t mode) const {
    const auto* partner = dynamic_cast<const CHeroMainBehavior*>(mainLayerPartner);
    return partner && partner->CanHandleEvent(mode) == 1;
}

bool CHeroHandledObjectBehavior::HandBoneWorldMatrix(Mat44& out) const {
    // A carry in the main layer decides the bone, and its failure is passed on. The handler's bone
    // serves the other cases.
    if (const auto* carry = dynamic_cast<const CHeroCarryBehavior*>(mainLayerPartner))
        return GetCarryBoneWorldMatrix(*carry, out);
    const VoskarEntity* hero = Hero();
    if (!hero) return false;
    const uint32_t bone = handler ? static_cast<uint32_t>(handler->activeBoneLink) : 0u;
    // The bone's matrix is relative to the hero, so his world matrix is applied after it.
    out = Mat44Mul(hero->GetBoneMatrix(hero->BoneIndexOfId(bone)), hero->worldMatrix);
    return true;
}

// ---- The carry's link ----------------------------------------------------------------------------------

bool CHeroHandledObjectBehavior::PlaceHero(float dt, uint32_t k) {
    (void)dt, (void)k;
    return false;
}

void CHeroHandledObjectBehavior::BeforeMainManage() {
    const VoskarEntity* hero = Hero();
    // Pressing the button only leaves a request; ApplyDropRequests does the release at the end of
    // Manage.
    if (hero && hero->inputConfig && hero->inputConfig->IsActionPressed(PL_ACTION_ACTION_LEAVE))
        flags |= kReleaseNow;
}

void CHeroHandledObjectBehavior::AfterMainManage() {}

void CHeroHandledObjectBehavior::SampleStick() {
    const VoskarEntity* hero = Hero();
    if (!hero) return;
    const Vec4 direction = hero->GetPrimaryMoveDirection();
    const float magnitude = hero->GetPrimaryMoveMagnitude();
    // The sample is the direction scaled by the magnitude, so a half-pressed stick gives a vector
    // half as long.
    AddStickSample(stick, {direction.x * magnitude, 0.0f, direction.z * magnitude, 0.0f}, GameFrameTime());
    ComputeStickStatistics(stick);
    // A gesture is judged over a whole history, so nothing is decoded until it has filled.
    if (!stick.full) return;
    // The drag, heavy and rope-end hands read the stick as an analog control under the default scheme;
    // every other hand reads it as a direction (a flick, or the hit action with the keyboard).
    const uint32_t code = classDesc ? classDesc->code : 0u;
    const bool alternative = (g_Options.flags & (kOptionFlagPad | kOptionFlagJoystick)) != 0;
    const bool analog = !alternative && (code == MakeClassCode("HLHR") || code == MakeClassCode("HLHH") ||
                                         code == MakeClassCode("HLHF"));
    const uint32_t word = ClassifyStick(stick, state, analog, CurrentStickDevice(hero->inputConfig));
    // Only a change of word is stored and logged; a held stick repeats the same one.
    if (word == lastStickWord) return;
    lastStickWord = word;
    if (!g_GameConfig.Debug.LogHandledStick) return;
    const CEntity* object = HeldEntity();
    ObjectLog().Message("Handled %s: stick word 0x%08X\n", object ? object->name : "(gone)", word);
}

bool InputConditionHolds(uint32_t mask, uint32_t condition, uint32_t current) {
    // A word packs a 5-bit kind at bit 0, eight button bits at 5, two 2-bit fields at 13 and 15,
    // and an 8-bit id at 17. A field of 0 in the condition or the mask asks for nothing, so two
    // zero words match any input.
    const auto field = [](uint32_t word, int shift, uint32_t bits) { return (word >> shift) & bits; };
    const uint32_t id = field(condition, 17, 0xFF);
    if (id != 0 && id != field(current, 17, 0xFF)) return false;
    // The buttons come from the mask, not the condition, and one in common is enough: a mask of
    // 0x60 accepts a current word of 0x20.
    const uint32_t buttons = field(mask, 5, 0xFF);
    if (buttons != 0 && (buttons & field(current, 5, 0xFF)) == 0) return false;
    const uint32_t kind = field(condition, 0, 0x1F);
    if (kind != 0 && kind != field(current, 0, 0x1F)) return false;
    // The two small fields are compared separately, so a condition can ask for one and leave the
    // other open.
    for (const int shift : {13, 15}) {
        const uint32_t sub = field(condition, shift, 0x3);
        if (sub != 0 && sub != field(current, shift, 0x3)) return false;
    }
    return true;
}

bool CHeroHandledObjectBehavior::MatchInputCondition(uint32_t mask, uint32_t condition) const {
    // The input the stick history decodes for the current state; the pad's own actions set no input id
    // yet (the hero's pad record keeps no action record).
    return InputConditionHolds(mask, condition, stick.full ? lastStickWord : 0u);
}

void CHeroHandledObjectBehavior::CarryHandStep(float dt, uint32_t k) {
    (void)k;
    CEntity* object = HeldEntity();
    // The take is let through as well, so the object already follows the hand before it counts as
    // held.
    if (!object || !object->body || (!IsObjectInHandState(-1) && state != kTake)) return;
    const auto* carry = dynamic_cast<const CHeroCarryBehavior*>(mainLayerPartner);
    // The heavy, drag and rope carries hold their object by constraints of their own.
    if (!carry || !carry->classDesc || carry->classDesc->code != MakeClassCode("HHML")) return;
    Mat44 bone;
    if (!HandBoneWorldMatrix(bone)) return;
    const VoskarEntity* hero = Hero();
    const auto* method = hero ? static_cast<const CHandlingMethod*>(hero->heldHandling) : nullptr;
    // The blow shifts only the target position; the orientation stays the hand's.
    if (state == kBlow && hero) {
        // No blow animation moves the hand: the object swings ahead of it along his forward axis.
        const float reach = BlowSwingReach(RunningClockRatio());
        const Vec4& forward = hero->worldMatrix.r[2];
        bone.r[3] = {bone.r[3].x + forward.x * reach, bone.r[3].y + forward.y * reach,
                     bone.r[3].z + forward.z * reach, 1.0f};
    }
    // The body is driven towards the hand over `dt`, by the part the handling method names, or
    // part 0 without a method.
    DriveControllerToTransform(*object->body, bone, dt, false, method ? method->heldBody : 0);
}

// ---- Messages ------------------------------------------------------------------------------------------

int32_t CHeroHandledObjectBehavior::OnMsgEntDie(CEntity* sender, CMsgEntDie& message) {
    (void)sender, (void)message;
    VoskarEntity* hero = Hero();
    // Clears the layer without choosing a new main behaviour, unlike ReleaseObject, which would
    // send the hero back to "HMOV".
    if (hero && layerSlot >= 0) hero->SetLayerBehavior(layerSlot, nullptr, -1, nullptr);
    return 0;
}

int32_t CHeroHandledObjectBehavior::OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) {
    (void)sender, (void)message;
    // A cinematic ends the hold through Abort, whatever state it is in.
    Abort();
    return 0;
}
