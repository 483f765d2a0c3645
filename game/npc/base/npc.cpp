/*
 * Carries an NPC from loading, through start and reset, to its frame step. Load builds the module
 * settings in the bank's arena and draws the knowledge delays; Init and Term enter and remove the
 * NPC from the shared list and position search, while ResetRuntime restores the per-life state.
 * Each frame MidUpdate latches the situations raised since the previous tick, and Manage then
 * advances combat timers, knowledge, looking and acting, raising situations for the next latch.
 * Look requests from different sources are settled by priority. Random delays come from one
 * file-wide generator, so the order of draws affects later results.
 */
#include "game/npc/base/npc.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/stimuli/ai_goal.h"
#include "game/characters/body/ik/look_at_chain.h"
#include "game/npc/base/npc_acting_reservations.h"
#include "game/npc/base/npc_position_search.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/team_relations.h"
#include "game/resources/banks/resource_bank.h"

CEntityClassDesc CNpc::s_ClassDesc = EntityClassDescOf<CNpc>(MakeClassCode("ANPC"), &g_ActorManager,
                                                             kEntityKindActor, &CCharacter::s_ClassDesc);

PooledList g_NpcList;

// These hooks start null. UpdateKnowledge and Manage test them before calling, and without
// s_StrikingTarget an NPC simply counts as not attacking.
bool (*CNpc::s_HeroStateFlag)(const CEntity& hero, int32_t index) = nullptr;
bool (*CNpc::s_StrikingTarget)(const CNpc& npc, CEntity*& target) = nullptr;
void (*CNpc::s_OfferAttackTarget)(CNpc& npc) = nullptr;
bool (*CNpc::s_LocomotionFrontStep)(const CNpc& npc, float& frontStep) = nullptr;

// Entries come in pairs: 2 * i is the delay to know fact i and 2 * i + 1 the delay to forget it.
// The same i is passed to s_HeroStateFlag, so reordering the pairs would change which state each
// delay belongs to.
const char* const CNpc::kKnowledgeKeys[kKnowledgeCount * 2] = {
    "To_Know_Is_Handling",
    "To_Forget_Is_Handling",
    "To_Know_Is_Handling_Burning_Object",
    "To_Forget_Is_Handling_Burning_Object",
    "To_Know_Is_Handling_Gun",
    "To_Forget_Is_Handling_Gun",
    "To_Know_Attack_Level_Is_Considered_Hard",
    "To_Forget_Attack_Level_Is_Considered_Hard",
    "To_Know_Is_An_Imminent_Danger",
    "To_Forget_Is_An_Imminent_Danger",
    "To_Know_Is_Bad_Case",
    "To_Forget_Is_Bad_Case",
    "To_Know_Is_Near_Fire",
    "To_Forget_Is_Near_Fire",
};

namespace {

// Indexed by mood number, so the order matters: mood 5 is "Neutral".
const char* const kMoodNames[8] = {"Anger", "Disgust", "Fear",    "Indifference",
                                   "Joy",   "Neutral", "Sadness", "Surprise"};

// The NPCs' own 15-bit generator: an NPC added to a bank moves no other subsystem's draws.
uint32_t s_knowledgeRandom = 1;

// A linear congruential generator that relies on unsigned wrap-around. It returns bits 16 to 30 of
// the new state, so 0 to 32767; from state 1 the next state is 2745024 and the result 41.
int32_t KnowledgeRand() {
    s_knowledgeRandom = s_knowledgeRandom * 214013u + 2531011u;
    return static_cast<int32_t>((s_knowledgeRandom >> 16) & 0x7FFF);
}

// Never returns null, so the result can go straight into a %s.
const char* NpcName(const CNpc& npc) {
    return npc.actorName ? npc.actorName : (npc.name ? npc.name : "");
}

}  // namespace

// Accepts the bounds in either order. Both ends can be reached: for 2 to 4, a draw of 0 gives 2
// and a draw of 32767 gives 4. Exactly one number is drawn, even when the bounds are equal.
void DrawKnowledgeDelay(CRandomRange& range) {
    const float lo = range.minimum < range.maximum ? range.minimum : range.maximum;
    const float hi = range.minimum < range.maximum ? range.maximum : range.minimum;
    range.value = lo + static_cast<float>(KnowledgeRand()) / 32767.0f * (hi - lo);
}

// A missing node leaves the range at 0 to 1 and still costs a draw, so the generator moves on
// equally whether or not the setting was written.
void ReadKnowledgeDelay(CRandomRange& range, const oxXMBNode& node) {
    range.minimum = XmbReadFloat(node, "MinValue", 0.0f);
    range.maximum = XmbReadFloat(node, "MaxValue", 1.0f);
    if (range.minimum > range.maximum) std::swap(range.minimum, range.maximum);
    DrawKnowledgeDelay(range);
}

int32_t NpcRand15() {
    return KnowledgeRand();
}

void SeedKnowledgeDelays(uint32_t seed) {
    s_knowledgeRandom = seed;
}

namespace {
// The private stream now in force, or null while the shared sequence runs.
uint32_t* s_ownStream = nullptr;
}

// While the scope lives, every draw in this file comes from `stream`, and the previous sequence
// waits in m_Theirs. Scopes must close in the reverse order of opening, since each one restores
// what it found.
CNpcOwnRandomScope::CNpcOwnRandomScope(uint32_t& stream) {
    // A nested scope on the same stream does nothing. Loading it again would rewind to the value
    // at the outer scope's start and repeat the draws made since.
    if (s_ownStream == &stream) return;
    m_Stream = &stream;
    m_Outer = s_ownStream;
    m_Theirs = s_knowledgeRandom;
    s_knowledgeRandom = stream;
    s_ownStream = &stream;
}

// Writes the advanced state back to the stream, so its next scope goes on from there, then puts
// the outer sequence back where it stood.
CNpcOwnRandomScope::~CNpcOwnRandomScope() {
    if (!m_Stream) return;
    *m_Stream = s_knowledgeRandom;
    s_knowledgeRandom = m_Theirs;
    s_ownStream = m_Outer;
}

const char* NpcMoodName(int32_t mood) {
    return mood >= 0 && mood < 8 ? kMoodNames[mood] : "";
}

// `count` is the index of the top level in use, not a number of entries: 0 means that only the
// neutral base at level 0 is left.
void CNpcMoodStack::Reset() {
    count = 0;
    moods[0] = kNeutral;
    for (int32_t i = 1; i < kLevels; ++i)
        moods[i] = kNone;
}

bool NpcListed(const CNpc* npc) {
    for (const PooledListNode* node = g_NpcList.head; node; node = node->next)
        if (node->object == npc) return true;
    return false;
}

CNpc::CNpc() = default;

CNpc::~CNpc() {
    stimulusMemory[0].Clear();
    stimulusMemory[1].Clear();
    lastAttackTarget.Reset();
    // The modules were built with placement new in the bank's arena, so the destructor is called
    // by hand and the memory is not deleted here.
    if (modules) {
        modules->~CNpcModules();
        modules = nullptr;
    }
}

// Returns null when the arena has no room; the NPC then goes on without modules, which is why the
// users of `modules` test it.
CNpcModules* CNpc::CreateModules(CResourceBank* owner, const oxXMBNode& node) {
    void* memory = ArenaAllocAligned(owner, sizeof(CNpcModules), alignof(CNpcModules));
    if (!memory) {
        ObjectLog().Error("NPC %s: no memory for its module settings, every block is unset\n",
                          NpcName(*this));
        return nullptr;
    }
    auto* made = new (memory) CNpcModules();
    // The result is assigned to `modules` only after this returns, so code reached from here finds
    // the member still null during an NPC load.
    made->Load(this, node);
    return made;
}

void CNpc::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCharacter::Load(owner, node);
    // Emptied first, so a reload without the setting does not keep the earlier name.
    definitionName[0] = '\0';
    const oxXMBNode definition = node.GetChildByName("EntityDefinitionName");
    if (definition.HasValue() && !definition.IsArray() && definition.GetType() == kXmbString) {
        const char* text = reinterpret_cast<const char*>(definition.GetData());
        if (text) {
            std::strncpy(definitionName, text, sizeof(definitionName) - 1);
            definitionName[sizeof(definitionName) - 1] = '\0';
        }
    }
    width = XmbReadFloat(node, "EntityWidth", 0.7f);
    height = XmbReadFloat(node, "EntityHeight", 1.75f);
    length = XmbReadFloat(node, "EntityLength", 0.7f);
    team = nullptr;
    // On a reload the earlier settings are destroyed before the new ones are made.
    if (modules) {
        modules->~CNpcModules();
        modules = nullptr;
    }
    modules = CreateModules(owner, node.GetChildByName("Capacities"));
    const oxXMBNode durations = node.GetChildByName("Duration_To_Understand_Voskar_State");
    // Each fact draws its knowing delay and then its forgetting delay. Changing this order would
    // shift the values that a given seed produces.
    for (int32_t i = 0; i < kKnowledgeCount; ++i) {
        ReadKnowledgeDelay(timeToKnow[i], durations.GetChildByName(kKnowledgeKeys[2 * i]));
        ReadKnowledgeDelay(timeToForget[i], durations.GetChildByName(kKnowledgeKeys[2 * i + 1]));
    }
    stateFlags |= kLoadedFlag;
}

void CNpc::ClearRuntime() {
    if (modules) {
        // Clear runs the blocks' own reset while they are still whole; the destructor follows, and
        // the base class clears last.
        modules->Clear();
        modules->~CNpcModules();
        modules = nullptr;
    }
    CCharacter::ClearRuntime();
}

void CNpc::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CCharacter::Init();
    moods.Reset();
    if (modules) {
        // The owner is set before the modules' Init, and both come before ResetRuntime puts the
        // NPC's own state in order.
        modules->SetOwner(this);
        modules->Init(this);
    }
    resumeBehavior = nullptr;
    resumeFlag = 0;
    ResetRuntime();
    // The first NPC of a start finds the shared search cleared.
    if (!g_NpcList.head) g_NpcPositionSearch.Clear();
    // Init may run again on an NPC already listed, and the test prevents a second node for it.
    if (!NpcListed(this)) g_NpcList.Add(this);
}

// Takes the NPC out of the shared structures before the base class shuts down, so the list, the
// position search and the reservations no longer refer to it by then.
void CNpc::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    LeaveHeroFightLock();
    g_NpcList.Remove(this);
    g_NpcPositionSearch.Remove(this);
    if (modules) modules->Term();
    g_ActingReservations.Forget(this);
    CCharacter::Term();
}

// Returns the NPC to its starting state without taking it off the NPC list; only its entry in the
// position search is removed.
void CNpc::Reset() {
    resumeBehavior = nullptr;
    resumeFlag = 0;
    if (modules) modules->Start();
    // What the NPC's AI objects held of the last start goes, so that nothing it saw or aimed at before
    // survives the reset. Its brain steps on the AI thread: the reset is asked for here and done at the
    // next hand-shake, where the brain may be touched (SyncAiInfo).
    if (CAiEntity* info = GetAiInfo(0)) {
        info->Reset();
        brainResetRequested = 1;
    }
    if (auto* movement = static_cast<CAiActionResult*>(GetAiMovement(0))) movement->Reset();
    if (CAiAgent* actions = GetAiActions(0)) actions->Reset();
    CCharacter::Reset();
    // Runs after the base reset because it reads worldMatrix for the directions and positions it
    // stores.
    ResetRuntime();
    g_NpcPositionSearch.Remove(this);
}

// Shared by Init and Reset. The world matrix must already be in place: row 2 is taken as forward
// and row 3 as position, so the NPC starts out facing as it stands, with its own position as move
// target and a wanted speed of 0.
void CNpc::ResetRuntime() {
    const Vec4 forward = {worldMatrix.r[2].x, worldMatrix.r[2].y, worldMatrix.r[2].z, 0.0f};
    wantedMoveDirection = wantedFaceDirection = forward;
    wantedSpeed = 0.0f;
    moveTarget = worldMatrix.r[3];
    aiWalkSpeed = 0.0f;
    knockOutLevel = 0;
    animRequest = CNpcAnimRequest{};
    lookActive = 0;
    lookPriority = 0;
    lookParameter = 0.2f;
    lookPoint = {0, 0, 0, 1};
    bodyLargeTimer = bodyLargePeriod = bodySmallTimer = bodySmallPeriod = headTimer = headPeriod = 0.0f;
    // Yaw is measured from +z towards +x, so facing +x is a quarter turn. The look point functions
    // reverse this with sin for x and cos for z.
    lookYaw = WrapAngle16(std::atan2(forward.x, forward.z));
    headYawOffset = 0.0f;
    ClearActing();
    acting.owner = this;
    moveOrder.Reset();
    facingRecord.Reset();
    positionSearch.Reset();
    targetSelectionTimer = forbiddenToAttackTime = 0.0f;
    currentSwitch = nullptr;
    comboPlayer.Reset();
    m_Fight.Reset();
    moods.Reset();
    lastZonePosition = firstZonePosition = WorldPosition();
    insideZone = wasInsideZone = firstZonePositionSet = 0;
    attackTime = idleTime = 0.0f;
    lastAttackTarget.Reset();
    // Nothing is known after a reset, and each fact must last its full delay again.
    for (int32_t i = 0; i < kKnowledgeCount; ++i) {
        knowledgeTimer[i] = 0.0f;
        known[i] = 0;
    }
    fightTicketRefusalTime = 0.0f;
    refusalReference = -1.0f;
    stimulusMemory[0].Clear();
    stimulusMemory[1].Clear();
    recentBlowCount = 0;
    hitMemory = HitMemory{};
    // A negative kind means not dead; Manage treats 0 and above as out of action.
    deathKind = -1;
    activeTime = 0.0f;
}

// Keeps one entry per combo. A repeated combo only has its lifetime set anew, a new one takes a
// free slot, and when the list is full the entry closest to expiring is replaced: with 3, 0.5 and
// 2 seconds left, the one at 0.5.
void CNpc::RememberBlow(const ComboDef* combo, float lifetime) {
    if (!combo) return;
    int32_t slot = -1;
    for (int32_t i = 0; i < recentBlowCount; ++i)
        if (recentBlows[i].link.combo == combo) slot = i;
    if (slot < 0 && recentBlowCount < kRecentBlowCapacity) slot = recentBlowCount++;
    if (slot < 0) {
        slot = 0;
        for (int32_t i = 1; i < recentBlowCount; ++i)
            if (recentBlows[i].timeLeft < recentBlows[slot].timeLeft) slot = i;
    }
    recentBlows[slot].link.combo = combo;
    recentBlows[slot].timeLeft = lifetime;
    // The links point into the array itself, so they are rebuilt in slot order whenever the
    // contents change; the last one ends in null.
    for (int32_t i = 0; i < recentBlowCount; ++i)
        recentBlows[i].link.next = i + 1 < recentBlowCount ? &recentBlows[i + 1].link : nullptr;
}

// Ages the entries and closes the gaps in place. With dt 0.2, entries at 0.1 and 0.5 become a
// single one at 0.3 in slot 0. A moved entry brings its old link along, so the chain is rebuilt at
// the end.
void CNpc::ExpireRecentBlows(float dt) {
    int32_t kept = 0;
    for (int32_t i = 0; i < recentBlowCount; ++i) {
        recentBlows[i].timeLeft -= dt;
        if (recentBlows[i].timeLeft > 0.0f) recentBlows[kept++] = recentBlows[i];
    }
    recentBlowCount = kept;
    for (int32_t i = 0; i < recentBlowCount; ++i)
        recentBlows[i].link.next = i + 1 < recentBlowCount ? &recentBlows[i + 1].link : nullptr;
}

// Drops the references to an entity held in both stimulus memories, the last attack target and the
// team.
void CNpc::ForgetEntity(CEntity* entity) {
    if (!entity) return;
    stimulusMemory[0].RemoveEntity(entity);
    stimulusMemory[1].RemoveEntity(entity);
    if (lastAttackTarget.value == entity) lastAttackTarget.Reset();
    if (team == entity) team = nullptr;
}

// ---- Situations

void CNpc::TickSituations(float dt) {
    // `value` gathers raises since the last tick, `latched` is what queries see, and `timer` is
    // how long that has held. A situation must be raised again before each tick to stay on. With
    // dt 0.1, the tick that first sees it sets the timer to 0, and three more raised ticks bring
    // it to about 0.3.
    for (CNpcSituation& s : situations) {
        s.timer += dt;
        if (s.value != s.latched) s.timer = 0.0f;
        s.latched = s.value;
        s.value = 0;
    }
}

void CNpc::RaiseSituation(int32_t id) {
    if (id >= 0 && id < kSituationCount) RaiseNpcFlag(situations[id]);
}

void CNpc::LowerSituation(int32_t id) {
    if (id >= 0 && id < kSituationCount) LowerNpcFlag(situations[id]);
}

// Answers from the latched value, so a raise shows only after the next tick. An id out of range is
// neither on nor off: both queries return false.
bool CNpc::IsSituationOn(int32_t id, float minTime) const {
    return id >= 0 && id < kSituationCount && situations[id].latched == 1 && situations[id].timer >= minTime;
}

bool CNpc::IsSituationOff(int32_t id, float minTime) const {
    return id >= 0 && id < kSituationCount && situations[id].latched == 0 && situations[id].timer >= minTime;
}

void CNpc::ClearSituations() {
    for (CNpcSituation& s : situations)
        s = CNpcSituation();
}

CNpcFlagRecord* CNpc::NpcFlagRecord(int32_t index) {
    return index >= 0 && index < kSituationCount ? &situations[index] : nullptr;
}

// ---- Knowledge

void CNpc::UpdateKnowledge(float dt) {
    // Stays null when no strike is under way; a fact counts as present only while the NPC is
    // striking at the hero.
    CEntity* target = nullptr;
    const bool attacking = s_StrikingTarget && s_StrikingTarget(*this, target);
    for (int32_t i = 0; i < kKnowledgeCount; ++i) {
        const bool present =
            attacking && g_Hero && target == g_Hero && s_HeroStateFlag && s_HeroStateFlag(*g_Hero, i);
        float& timer = knowledgeTimer[i];
        if (present) {
            // A change of direction starts again from zero, so time spent absent does not delay
            // learning, and the reverse.
            if (timer < 0.0f) timer = 0.0f;
            timer += dt;
        } else {
            if (timer > 0.0f) timer = 0.0f;
            timer -= dt;
        }
        // With a delay of 1.5 the fact becomes known once it has been present for more than 1.5
        // seconds without a break. After that it must be absent for longer than timeToForget
        // before it is dropped, so a short gap changes nothing.
        if (!known[i] && timer > timeToKnow[i].value)
            known[i] = 1;
        else if (known[i] && timer < -timeToForget[i].value)
            known[i] = 0;
    }
}

// Draws new values within the loaded bounds, in the same order as Load.
void CNpc::RedrawKnowledgeDelays() {
    for (int32_t i = 0; i < kKnowledgeCount; ++i) {
        DrawKnowledgeDelay(timeToKnow[i]);
        DrawKnowledgeDelay(timeToForget[i]);
    }
}

// ---- Moods

bool CNpc::FaceFreeToChangeMood() const {
    // Without a facial component the answer is false, so the mood functions leave the face alone.
    return facialFx && !facialFx->IsPlaying();
}

void CNpc::ApplyMood(int32_t mood, bool onlyWhenChanged) {
    if (!facialFx || mood < 0 || mood > 7) return;
    if (onlyWhenChanged && facialFx->Mood() == mood) return;
    facialFx->SetMood(mood);
}

// A level at or above the current top becomes the top. A mood set lower down is only stored, and
// shows once the levels above are popped: with the top at 2, setting level 1 leaves the face on
// level 2's mood.
void CNpc::SetMood(int32_t level, int32_t mood) {
    if (!facialFx || level < 0 || level >= CNpcMoodStack::kLevels) return;
    moods.moods[level] = mood;
    if (level >= moods.count) moods.count = level;
    if (FaceFreeToChangeMood()) ApplyMood(moods.moods[moods.count], false);
}

void CNpc::PopMoodLevel() {
    // The clamp keeps the index inside the array whatever `count` holds.
    const int32_t top =
        moods.count < 0 ? 0
                        : (moods.count >= CNpcMoodStack::kLevels ? CNpcMoodStack::kLevels - 1 : moods.count);
    moods.moods[top] = moods.count <= 0 ? CNpcMoodStack::kNeutral : CNpcMoodStack::kNone;
    int32_t next = 0;
    // Unset levels are skipped: with levels 0, 1 and 3 set, popping 3 passes over 2 and makes 1
    // the top. If nothing is found, level 0 is the answer.
    for (int32_t level = top - 1; level > 0; --level)
        if (moods.moods[level] != CNpcMoodStack::kNone) {
            next = level;
            break;
        }
    moods.count = next;
}

void CNpc::ReleaseMood() {
    PopMoodLevel();
    // Applied only if it differs, so uncovering the same mood does not set it again.
    if (FaceFreeToChangeMood()) ApplyMood(moods.moods[moods.count], true);
}

// ---- Blocks in force

CBehavior* CNpc::GetRunningNpcBehavior() const {
    // Only behaviours of the "NPCB" class or derived from it count; others, or one without a class
    // descriptor, give null.
    return runningBehavior && runningBehavior->classDesc &&
                   runningBehavior->classDesc->IsKindOf(MakeClassCode("NPCB"))
               ? runningBehavior
               : nullptr;
}

CNpcModule* CNpc::GetActiveModule(int32_t block) const {
    return ActiveModuleBlock(modules, runningBehavior, block);
}

// Each use defines a GetActive function for one block. The static_cast takes the pairing of type
// and block index on faith, so a new line must name the type actually stored under that index.
#define ZORVA_NPC_GETTER(Name, Type, Block)                             \
    Type* CNpc::GetActive##Name() const {                               \
        return static_cast<Type*>(GetActiveModule(CNpcModules::Block)); \
    }
ZORVA_NPC_GETTER(VisualStimuliGeneration, CNpcVisualStimuliGenerationModule, kVisualStimuliGeneration)
ZORVA_NPC_GETTER(AudioStimuliGeneration, CNpcAudioStimuliGenerationModule, kAudioStimuliGeneration)
ZORVA_NPC_GETTER(OdorStimuliGeneration, CNpcOdorStimuliGenerationModule, kOdorStimuliGeneration)
ZORVA_NPC_GETTER(VisualStimuliPerception, CNpcVisualStimuliPerceptionModule, kVisualStimuliPerception)
ZORVA_NPC_GETTER(AudioStimuliPerception, CNpcStimuliPerceptionModule, kAudioStimuliPerception)
ZORVA_NPC_GETTER(OdorStimuliPerception, CNpcStimuliPerceptionModule, kOdorStimuliPerception)
ZORVA_NPC_GETTER(VisualStimuliInspection, CNpcStimuliInspectionModule, kVisualStimuliInspection)
ZORVA_NPC_GETTER(AudioStimuliInspection, CNpcStimuliInspectionModule, kAudioStimuliInspection)
ZORVA_NPC_GETTER(OdorStimuliInspection, CNpcStimuliInspectionModule, kOdorStimuliInspection)
ZORVA_NPC_GETTER(Properties, CNpcPropertiesModule, kProperties)
#undef ZORVA_NPC_GETTER

CNpcStimuliInspectionModule* CNpc::GetActiveInspection(int32_t sense) const {
    // Senses are numbered 0 for sight, 1 for hearing and 2 for smell; another number gives null.
    switch (sense) {
        case 0:
            return GetActiveVisualStimuliInspection();
        case 1:
            return GetActiveAudioStimuliInspection();
        case 2:
            return GetActiveOdorStimuliInspection();
        default:
            return nullptr;
    }
}

const CPropertiesBlock* CNpc::PropertiesBlock() const {
    return modules ? &modules->m_PropertiesView : nullptr;
}

int32_t CNpc::GetAlignment() const {
    return team ? team->GetAlignment() : 0;
}

int32_t CNpc::GetAttitude(const CEntity* other) const {
    return EntitiesHostile(this, other) ? 1 : 0;
}

void CNpc::NpcLookAt(int32_t kind, CEntity& target, float value) {
    SetTargetEntity(&target, kind, value);
}

// ---- Looking

void CNpc::SetTargetPoint(int32_t priority, float parameter, const Vec4& point) {
    // An equal priority replaces the running request, and only a lower one is refused: while a
    // look of priority 5 is held, the acting code's priority 1 has no effect.
    if (priority < lookPriority) return;
    lookActive = 1;
    lookParameter = parameter;
    lookPriority = priority;
    lookPoint = point;
    // The character's look-at follows the request's point from now on.
    lookAtRequests[kLookAtSlot] = {
        1, 1, {point.x, point.y, point.z, 1.0f}, parameter > 0.0f ? parameter : 0.2f, 0.4f};
}

void CNpc::SetTargetEntity(CEntity* entity, int32_t priority, float parameter) {
    // A null entity or one disabled by its bank leaves the current look as it is.
    if (!entity || (entity->stateFlags & kEntityBankDisabled)) return;
    Mat44 at;
    entity->GetWorldMatrix(at, 0);
    Vec4 point = {at.r[3].x, at.r[3].y, at.r[3].z, 1.0f};
    if (entity->IsKindOf(CCharacter::s_ClassDesc.code)) {
        const auto* character = static_cast<const CCharacter*>(entity);
        // For a character the look goes to the bone named by this NPC's look-at chain. Without the
        // chain, the bone id or an animated skeleton, the target's origin from above is used.
        if (lookAtChain && lookAtChain->boneToTargetId != 0 && character->GetSkeletonIfAnimated() &&
            character->skeletonBlock) {
            Vec4 bone;
            character->GetBonePositionById(lookAtChain->boneToTargetId, bone);
            point = {bone.x, bone.y, bone.z, 1.0f};
        }
        parameter = 0.2f;
    }
    SetTargetPoint(priority, parameter, point);
}

void CNpc::ReleaseLook(int32_t priority) {
    // A look can be released only with its own priority or a higher one, so a weaker source cannot
    // end a stronger one's look.
    if (!lookActive || priority < lookPriority) return;
    lookPriority = 0;
    lookActive = 0;
    // The last point is handed over again, not a zeroed one, with the second field now 0.
    lookAtRequests[kLookAtSlot] = {1, 0, lookPoint, 0.4f, 0.3f};
}

void CNpc::UpdateLookAround(float dt) {
    (void)dt;
    // The "LookAround" block carries no durations yet: the look yaw follows the body.
    const Vec4& forward = worldMatrix.r[2];
    lookYaw = WrapAngle16(std::atan2(forward.x, forward.z));
    // A look of priority 5 lasts only as long as a facial animation plays, and is dropped at once
    // when there is no facial component.
    if (lookActive && lookPriority == 5 && (!facialFx || !facialFx->IsPlaying())) ReleaseLook(5);
    if (!lookActive) return;
    // The look turns the body too: the face direction of the move request points at the look point.
    const Vec4 position = WorldPosition();
    const Vec4 to = {lookPoint.x - position.x, 0.0f, lookPoint.z - position.z, 0.0f};
    const float length = std::sqrt(to.x * to.x + to.z * to.z);
    // A point straight above or below gives no horizontal direction; the earlier face direction is
    // then kept and a division by zero avoided.
    if (length > 0.001f) wantedFaceDirection = {to.x / length, 0.0f, to.z / length, 0.0f};
}

Vec4 CNpc::GetLookAroundPoint() const {
    const Vec4 p = WorldPosition();
    // Ten units out along the look yaw, at the NPC's own height: a yaw of a quarter turn gives x +
    // 10 and the same z.
    return {p.x + 10.0f * std::sin(lookYaw), p.y, p.z + 10.0f * std::cos(lookYaw), 1.0f};
}

Vec4 CNpc::GetHeadLookPoint() const {
    const Vec4 p = WorldPosition();
    const float yaw = WrapAngle16(lookYaw + headYawOffset);
    return {p.x + 10.0f * std::sin(yaw), p.y, p.z + 10.0f * std::cos(yaw), 1.0f};
}

// Follows the body's forward axis and ignores lookYaw and the head offset.
Vec4 CNpc::GetPointAhead() const {
    const Vec4 p = WorldPosition();
    const Vec4& forward = worldMatrix.r[2];
    const float yaw = std::atan2(forward.x, forward.z);
    return {p.x + 10.0f * std::sin(yaw), p.y, p.z + 10.0f * std::cos(yaw), 1.0f};
}

Vec4 CNpc::GetLookPointAhead() const {
    // His eyes as the AI sees from them: a tenth of a metre below the top of his height.
    const Vec4 p = WorldPosition();
    // A height of 1.75 puts the eyes 1.65 above the position. With a height of 0.1 or less the
    // position's own height is used.
    const float eye = height > 0.1f ? p.y + height - 0.1f : p.y;
    const Vec4& forward = worldMatrix.r[2];
    const float yaw = WrapAngle16(std::atan2(forward.x, forward.z) + headYawOffset);
    return {p.x + 10.0f * std::sin(yaw), eye, p.z + 10.0f * std::cos(yaw), 1.0f};
}

// ---- Acting

uint32_t (*CNpc::s_AllowedActingParts)(const CNpc& npc) = nullptr;

// Empties both the waiting act and the running one, but leaves acting.owner as it is.
void CNpc::ClearActing() {
    ActingDesc::Reset(acting.pending);
    ActingDesc::Reset(acting.current);
    acting.module = nullptr;
    acting.lookTimer = acting.facialTimer = 0.0f;
}

void CNpc::UpdateActing(float dt) {
    constexpr uint32_t kLookParts = ActingDesc::kLook | ActingDesc::kOrient;
    ActingDesc& current = acting.current;
    // 2, 3. The pending act starts when the running behaviour allows a part of it.
    const uint32_t allowed = s_AllowedActingParts ? s_AllowedActingParts(*this) : 0;
    // One allowed part is enough to start the act. Parts not allowed at that moment are dropped,
    // not kept for later: a pending look and facial with only the look allowed starts just the
    // look.
    if (acting.pending.flags && (allowed & acting.pending.flags)) {
        ActingDesc::Reset(current);
        ActingDesc::Merge(current, acting.pending);
        current.flags = acting.pending.flags & allowed;
        ActingDesc::Reset(acting.pending);
        acting.lookTimer = acting.facialTimer = 0.0f;
        RaiseSituation(kSituationActing);
        // The new act replaces the old one whole, so a look left by the old act is released here
        // if the new one has no look parts.
        if (!(current.flags & kLookParts)) ReleaseLook(1);
    }
    if (!current.flags) return;
    // 4, 5. The parts run; each ends in its own way.
    RaiseSituation(kSituationActing);
    if (current.flags & kLookParts) {
        acting.lookTimer += dt;
        CEntity* entity = static_cast<CEntity*>(current.targetEntity.value);
        Vec4 target = current.targetPoint;
        // The entity's position is read anew each frame, so the look follows a moving target; the
        // stored point serves when there is no entity.
        if (entity) {
            Mat44 at;
            entity->GetWorldMatrix(at, 0);
            target = {at.r[3].x, at.r[3].y, at.r[3].z, 1.0f};
        }
        // Looking and orienting share one timer and end together when the duration runs out,
        // though orienting may finish sooner.
        if (acting.lookTimer >= current.lookDuration) {
            if (current.flags & ActingDesc::kLook) ReleaseLook(1);
            current.flags &= ~kLookParts;
            acting.lookTimer = 0.0f;
        } else {
            if (current.flags & ActingDesc::kLook) {
                if (entity)
                    SetTargetEntity(entity, 1, 0.2f);
                else
                    SetTargetPoint(1, 0.2f, target);
            }
            if (current.flags & ActingDesc::kOrient) {
                facingRecord.SetPoint(target, 1);
                if (!facingRecord.busy && facingRecord.done) {
                    current.flags &= ~ActingDesc::kOrient;
                    facingRecord.busy = 1;
                }
            }
        }
    }
    if (current.flags & ActingDesc::kFacial) {
        acting.facialTimer += dt;
        const bool playing = facialFx && facialFx->IsPlaying();
        // Both conditions must hold: with a duration of 2 seconds and an animation of 3, the part
        // ends with the animation.
        if (!playing && acting.facialTimer >= current.facialDuration) {
            current.flags &= ~ActingDesc::kFacial;
            acting.facialTimer = 0.0f;
        }
    }
    // The behaviour part ends at once: no acting definition keeps its behaviour.
    current.flags &= ~ActingDesc::kAnimation;
    // 6. Nothing left: the act ends.
    if (!current.flags) {
        // Takes back the raise made earlier in this same call.
        LowerSituation(kSituationActing);
        ClearActing();
    }
}

// Wraps into 0 to 2pi, in steps of 1/65536 of a turn. Negative angles work because the conversion
// to unsigned wraps: minus a quarter turn is -16384 steps, which masks to 49152, three quarters of
// a turn.
float WrapAngle16(float angle) {
    constexpr float kTwoPi = 6.28318530718f;
    const auto steps = static_cast<int64_t>(angle * 65536.0f / kTwoPi);
    return static_cast<float>(static_cast<uint32_t>(steps) & 0xFFFFu) * kTwoPi / 65536.0f;
}

// ---- The frame

void CNpc::MidUpdate() {
    // Latching comes before the base update. Situations raised later, in Manage, are seen by the
    // queries only after the next MidUpdate.
    TickSituations(GameFrameTime());
    CCharacter::MidUpdate();
}

// The steps run in a fixed order, and each reports to ManageStep when done. A dead or disabled NPC
// skips the in-action step, looking and acting, but its attack timers and the character's own step
// still run.
void CNpc::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    activeTime += dt;
    // 1. The spray emitter.
    UpdateSpray(dt);
    ManageStep(kStepSpray);
    // 2. Someone fights it.
    if (!m_Fight.m_Attackers.empty()) RaiseSituation(kSituationTargeted);
    ManageStep(kStepAttackers);
    // 3. The shared position search.
    g_NpcPositionSearch.Update();
    ManageStep(kStepPositionSearch);
    // 4. Attack state.
    CEntity* target = nullptr;
    if (s_StrikingTarget && s_StrikingTarget(*this, target)) {
        // One of attackTime and idleTime is always 0 after this step, the other counting the
        // current state's length. lastAttackTarget is kept once the attack is over.
        attackTime += dt;
        idleTime = 0.0f;
        RaiseSituation(kSituationAttackEngaged);
        if (target) lastAttackTarget.Assign(target);
    } else {
        attackTime = 0.0f;
        idleTime += dt;
    }
    ManageStep(kStepAttackState);
    // 5. In action (a dead NPC is out of action).
    const bool outOfAction = IsStateFlag4() || deathKind >= 0;
    if (!outOfAction) {
        // 5.2: the combo player plays while a combo list is in force.
        if (comboPlayer.GetComboList()) comboPlayer.Update(dt);
        if (modules) modules->Update();
        UpdateSwitchDynamic(dt);
        // Counts down and stops at exactly 0, never below.
        targetSelectionTimer = targetSelectionTimer > dt ? targetSelectionTimer - dt : 0.0f;
        forbiddenToAttackTime = forbiddenToAttackTime > dt ? forbiddenToAttackTime - dt : 0.0f;
        CheckFalling();
        UpdateUnblockWay();
        stimulusMemory[0].Expire();
        stimulusMemory[1].Expire();
        ExpireRecentBlows(dt);
        UpdateHitMemory(dt);
        UpdateKnowledge(dt);
        // By now the timers, memories and knowledge have all moved on by dt for this frame.
        if (s_OfferAttackTarget) s_OfferAttackTarget(*this);
        ManageStep(kStepInAction);
    }
    // 6. The character's own.
    CCharacter::Manage();
    ManageStep(kStepCharacter);
    // 7, 8.
    if (outOfAction) {
        RaiseSituation(kSituationOutOfAction);
        ManageStep(kStepOutOfAction);
    } else {
        // Runs before UpdateActing, so a look point set by an act turns the body only from the
        // next frame on.
        UpdateLookAround(dt);
        UpdateActing(dt);
        ManageStep(kStepLookAround);
    }
}
