/*
 * Decides whom an NPC attacks. Load reads the weights and character lists, Init turns the listed
 * ids into entities, and Term forgets those entities again. CNpc::SelectTarget drives the choice:
 * it asks ChooseTarget to filter what the NPC perceives, ChooseBestTarget scores the remaining
 * candidates, and the winner's attack is started through the CNpc::s_Attacks hooks. With no attack
 * running and nobody to attack, the NPC turns to a stimulus instead. The minimum duration drawn
 * for a new target keeps SelectTarget from choosing another while the current one can still be
 * attacked.
 */
#include "game/npc/base/reactions/npc_target_selection.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/characters/body/life/actor_life.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"

namespace {

// Sizes the parallel arrays in ChooseTarget. The scan of the sight list stops once this many
// candidates have been accepted, so later entries are not scored.
constexpr int32_t kMaxCandidates = 16;
constexpr int32_t kSituationThrownAway = 26;
constexpr int32_t kSelectionSituationAfraid = 63;
constexpr int32_t kSelectionSituationScripted = 71;

// One reader serves the three entry types: a field is read only if Entry has it, so favour entries
// get a weight, forced ones get flags and forbid ones just the id. m_Character stays null until
// Init.
template <typename Entry>
void ReadSelectionCharacters(std::vector<Entry>& list, const oxXMBNode& node, const char* key) {
    list.clear();
    const oxXMBNode items = node.GetChildByName(key);
    const int32_t count = items.IsArray() ? items.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = items.GetArrayItem(i);
        Entry entry;
        entry.m_Id = ReadPropertyU64(item, "Character");
        if constexpr (requires { entry.m_Weight; })
            entry.m_Weight = XmbReadFloat(item, "Unfavor-----Favor", 0.0f);
        if constexpr (requires { entry.m_Flags; }) entry.m_Flags = ReadXmbInt(item, "Flags", 0);
        list.push_back(entry);
    }
}

template <typename Entry>
void ResolveSelection(std::vector<Entry>& list, CResourceBank* bank) {
    for (Entry& entry : list)
        entry.m_Character = entry.m_Id && bank ? BehaviorWorld().FindEntity(bank, entry.m_Id) : nullptr;
}

template <typename Entry>
void ForgetSelection(std::vector<Entry>& list) {
    for (Entry& entry : list)
        entry.m_Character = nullptr;
}

const CCharacter* SelectionCharacter(const CEntity* entity) {
    return entity && entity->IsKindOf(CCharacter::s_ClassDesc.code) ? static_cast<const CCharacter*>(entity)
                                                                    : nullptr;
}

// The relation is read from the victim's side: the candidate counts as attacking when the victim's
// own fight lists it as an attacker.
bool SelectionAttacks(const CEntity* victim, const CEntity* candidate) {
    const CCharacter* character = SelectionCharacter(victim);
    if (!character || !candidate) return false;
    const std::vector<CCharacter*>& attackers = character->m_Fight.m_Attackers;
    return std::find(attackers.begin(), attackers.end(), candidate) != attackers.end();
}

bool SelectionIsGone(const CEntity* entity) {
    return (entity->stateFlags & kEntityDead) != 0;
}

// An entity that is not a character is never out of action here, and a character without a life
// object is judged by IsStateFlag4 alone.
bool SelectionOutOfAction(const CEntity* entity) {
    const CCharacter* character = SelectionCharacter(entity);
    if (!character) return false;
    if (character->IsStateFlag4()) return true;
    return character->life && !character->life->IsAlive();
}

const char* SelectionNameOf(const CEntity* entity) {
    return entity && entity->name && entity->name[0] ? entity->name : "?";
}

// A normalised measure: -1 at the minimum, +1 at the maximum, 0 when all are equal.
float SelectionNormalise(float x, float lo, float hi) {
    // The test also avoids dividing zero by zero when the range is empty. A 15 between 10 and 30
    // gives 2 * 5 / 20 - 1 = -0.5.
    return hi > lo ? 2.0f * (x - lo) / (hi - lo) - 1.0f : 0.0f;
}

int32_t s_InspectNesting = 0;

}  // namespace

void CNpcTargetSelectionModule::Load(CNpc*, const oxXMBNode& node) {
    ReadKnowledgeDelay(m_MinimumDuration, node.GetChildByName("Minimum_Duration"));
    // Since the measures are scaled to -1 to +1, a negative weight turns the preference round, and
    // 0 leaves the measure out.
    m_DangerWeight = XmbReadFloat(node, "The_Less_Dangerous-----The_Most_Dangerous", 0.0f);
    m_AliveWeight = XmbReadFloat(node, "The_Less_Alive-----The_Most_Alive", 0.0f);
    m_VisibleWeight = XmbReadFloat(node, "The_Less_Visible-----The_Most_Visible", 0.0f);
    m_NearWeight = XmbReadFloat(node, "The_Farest-----The_Nearest", 0.0f);
    m_FavorTeamTargets = XmbReadFloat(node, "Favor_Team_Targets", 0.0f);
    m_FavorFeared = XmbReadFloat(node, "Favor_Feared", 0.0f);
    ReadSelectionCharacters(m_FavorTargetsOf, node, "Favor_Targets_Of");
    ReadSelectionCharacters(m_FavorAttackersOf, node, "Favor_Attackers_Of");
    ReadSelectionCharacters(m_Favor, node, "Favor");
    ReadSelectionCharacters(m_Forbid, node, "Forbid");
    ReadSelectionCharacters(m_Forced, node, "Forced");
    m_Flags = ReadXmbInt(node, "Flags", 0);
}

void CNpcTargetSelectionModule::Init(CNpc* owner) {
    CResourceBank* bank = owner ? owner->bank : nullptr;
    ResolveSelection(m_FavorTargetsOf, bank);
    ResolveSelection(m_FavorAttackersOf, bank);
    ResolveSelection(m_Favor, bank);
    ResolveSelection(m_Forbid, bank);
    ResolveSelection(m_Forced, bank);
}

void CNpcTargetSelectionModule::Term() {
    ForgetSelection(m_FavorTargetsOf);
    ForgetSelection(m_FavorAttackersOf);
    ForgetSelection(m_Favor);
    ForgetSelection(m_Forbid);
    ForgetSelection(m_Forced);
}

// Weights add up over the list: two listed characters of weight 0.5 that both target the candidate
// give it 1.0.
float CNpcTargetSelectionModule::FavorTargetsOfScore(const CEntity* candidate) const {
    float sum = 0.0f;
    if (!candidate) return sum;
    for (const CNpcFavorEntry& entry : m_FavorTargetsOf) {
        const CCharacter* character = SelectionCharacter(entry.m_Character);
        if (character && character->m_Fight.Target() == candidate) sum += entry.m_Weight;
    }
    return sum;
}

float CNpcTargetSelectionModule::FavorAttackersOfScore(const CEntity* candidate) const {
    float sum = 0.0f;
    if (!candidate) return sum;
    for (const CNpcFavorEntry& entry : m_FavorAttackersOf)
        if (SelectionAttacks(entry.m_Character, candidate)) sum += entry.m_Weight;
    return sum;
}

float CNpcTargetSelectionModule::FavorScore(const CEntity* candidate) const {
    float sum = 0.0f;
    // Without this test a null candidate would match entries whose id was not resolved and collect
    // their weights.
    if (!candidate) return sum;
    for (const CNpcFavorEntry& entry : m_Favor)
        if (entry.m_Character == candidate) sum += entry.m_Weight;
    return sum;
}

bool CNpcTargetSelectionModule::IsForbidden(const CEntity* candidate) const {
    if (!candidate) return true;
    for (const CNpcForbidEntry& entry : m_Forbid)
        if (entry.m_Character == candidate) return true;
    return false;
}

const CNpcForcedTarget* CNpcTargetSelectionModule::GetForced(const CEntity* candidate) const {
    if (!candidate) return nullptr;
    for (const CNpcForcedTarget& entry : m_Forced)
        if (entry.m_Character == candidate) return &entry;
    return nullptr;
}

// List order is the priority here. The entry returned may have zero flags, which ChooseTarget
// treats differently from a flagged one.
const CNpcForcedTarget* CNpcTargetSelectionModule::FirstForced() const {
    for (const CNpcForcedTarget& entry : m_Forced) {
        const CEntity* character = entry.m_Character;
        if (!character || SelectionIsGone(character) || SelectionOutOfAction(character) ||
            character->IsHeldByCinematic())
            continue;
        return &entry;
    }
    return nullptr;
}

int32_t ChooseBestTarget(const CNpcTargetSelectionModule& block, const CNpcTargetMeasures* measures,
                         const float* extra, int32_t count, float* outScore) {
    // Returning early also protects the read of measures[0] below. outScore is left alone here;
    // ChooseTarget has set it to 0 beforehand.
    if (count <= 0) return -1;
    CNpcTargetMeasures lo = measures[0], hi = measures[0];
    for (int32_t i = 1; i < count; ++i) {
        const CNpcTargetMeasures& m = measures[i];
        lo.distance = std::min(lo.distance, m.distance), hi.distance = std::max(hi.distance, m.distance);
        lo.danger = std::min(lo.danger, m.danger), hi.danger = std::max(hi.danger, m.danger);
        lo.life = std::min(lo.life, m.life), hi.life = std::max(hi.life, m.life);
        lo.visibility = std::min(lo.visibility, m.visibility);
        hi.visibility = std::max(hi.visibility, m.visibility);
    }
    int32_t best = -1;
    // A score has to beat -1, not merely reach it. A lone candidate has all four measures
    // normalised to 0, so its extra decides: 0 is chosen, -1.5 gives no target. With a danger
    // weight of 1 alone, dangers of 10 and 30 score -1 and +1, and the second wins.
    float bestScore = -1.0f;
    for (int32_t i = 0; i < count; ++i) {
        const CNpcTargetMeasures& m = measures[i];
        // The nearest gets +1: distance counts the other way round.
        const float score =
            block.m_DangerWeight * SelectionNormalise(m.danger, lo.danger, hi.danger) +
            block.m_AliveWeight * SelectionNormalise(m.life, lo.life, hi.life) +
            block.m_VisibleWeight * SelectionNormalise(m.visibility, lo.visibility, hi.visibility) -
            block.m_NearWeight * SelectionNormalise(m.distance, lo.distance, hi.distance) + extra[i];
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (outScore) *outScore = best >= 0 ? bestScore : 0.0f;
    return best;
}

// Each hook is tested before it is called. SelectTarget does nothing without find, running,
// targetOf and start, while locked and canAttackTarget may be missing; without canAttackTarget the
// timer cannot hold a target.
CNpc::AttackHooks CNpc::s_Attacks;

// Tries a flagged forced target first, then walks the sight list, where a forced target without
// flags wins as soon as it is reached and accepted, and scores the rest. The result points into
// the agent's sight list, so callers copy what they need to keep. Only the first step sets
// forcedFlags, and outScore stays 0 for a forced target.
const CAiGoal* CNpc::ChooseTarget(const PooledList* group, INpcTeamLink* teamLink, uint32_t& forcedFlags,
                                  float* outScore) {
    forcedFlags = 0;
    if (outScore) *outScore = 0.0f;
    const auto* block =
        static_cast<const CNpcTargetSelectionModule*>(GetActiveModule(CNpcModules::kTargetSelection));
    if (!block || !s_Attacks.find) return nullptr;
    const CAiAgent* agent = GetAiActions(0);
    if (!agent) return nullptr;
    auto perceived = [&](const CEntity* entity) -> const CAiGoal* {
        for (const CAiGoalNode* node = agent->sightCopy.head; node; node = node->next)
            if (node->goal.entity == entity) return &node->goal;
        return nullptr;
    };
    auto accepted = [&](CEntity* candidate) {
        if (teamLink && !teamLink->CanTarget(*this, candidate)) return false;
        return s_Attacks.find(*this, candidate, nullptr) != nullptr;
    };
    // 1. A forced target that is there to be attacked.
    if (const CNpcForcedTarget* forced = block->FirstForced(); forced && forced->m_Flags != 0) {
        // Being forced is not enough: the target has to be perceived and accepted as well. If it
        // is not, the scan below treats it like the other candidates, since its flags are not 0.
        const CAiGoal* entry = perceived(forced->m_Character);
        if (entry && accepted(forced->m_Character)) {
            forcedFlags = forced->m_Flags;
            return entry;
        }
    }
    // 2. The candidates from what the NPC sees, in its list order.
    const CAiGoal* candidates[kMaxCandidates] = {};
    CNpcTargetMeasures measures[kMaxCandidates];
    float extra[kMaxCandidates] = {};
    int32_t count = 0;
    const uint32_t flags = block->m_Flags;
    const Vec4 at = worldMatrix.r[3];
    for (const CAiGoalNode* node = agent->sightCopy.head; node && count < kMaxCandidates; node = node->next) {
        const CAiGoal& goal = node->goal;
        CEntity* entity = goal.entity;
        if (!entity || entity == this || SelectionIsGone(entity) || entity->IsHeldByCinematic()) continue;
        const CCharacter* character = SelectionCharacter(entity);
        // The forbid list, forced entries and restriction flags apply to characters; other
        // entities need only pass accepted from here on.
        if (character) {
            if (SelectionOutOfAction(entity) || character->IsSituationOn(kSituationThrown, 0.0f) ||
                character->IsSituationOn(kSituationThrownAway, 0.0f) || block->IsForbidden(entity))
                continue;
            if (const CNpcForcedTarget* forced = block->GetForced(entity); forced && forced->m_Flags == 0) {
                if (!accepted(entity)) continue;
                return &goal;
            }
            // The restrictions rank: own attackers before group attackers before the favoured
            // ones. Flags 0x3 test only the NPC's own attackers, and 0x5 ignores the 0x4. With 0x2
            // and no group, no character passes.
            if (flags & (CNpcTargetSelectionModule::kOwnAttackersOnly |
                         CNpcTargetSelectionModule::kGroupAttackersOnly)) {
                bool allowed = false;
                if (flags & CNpcTargetSelectionModule::kOwnAttackersOnly) {
                    allowed = SelectionAttacks(this, entity);
                } else if (group) {
                    for (const PooledListNode* member = group->head; member && !allowed;
                         member = member->next)
                        allowed = SelectionAttacks(static_cast<const CEntity*>(member->object), entity);
                }
                if (!allowed) continue;
            } else if (flags & (CNpcTargetSelectionModule::kTargetsOfFavoredOnly |
                                CNpcTargetSelectionModule::kAttackersOfFavoredOnly |
                                CNpcTargetSelectionModule::kEitherFavoredOnly)) {
                bool targetOf = false, attackerOf = false;
                for (const CNpcFavorEntry& entry : block->m_FavorTargetsOf) {
                    const CCharacter* favored = SelectionCharacter(entry.m_Character);
                    targetOf = targetOf || (favored && favored->m_Fight.Target() == entity);
                }
                for (const CNpcFavorEntry& entry : block->m_FavorAttackersOf)
                    attackerOf = attackerOf || SelectionAttacks(entry.m_Character, entity);
                // 0x10 accepts either relation whatever the other two bits say, and 0xC comes to
                // the same result. With 0x8 alone, an entity that a favoured character targets but
                // that attacks nobody in the list is dropped.
                const bool allowed =
                    (flags & CNpcTargetSelectionModule::kEitherFavoredOnly)
                        ? targetOf || attackerOf
                        : ((flags & CNpcTargetSelectionModule::kTargetsOfFavoredOnly) && targetOf) ||
                              ((flags & CNpcTargetSelectionModule::kAttackersOfFavoredOnly) && attackerOf);
                if (!allowed) continue;
            }
        }
        if (!accepted(entity)) continue;
        CNpcTargetMeasures& m = measures[count];
        // Measured to the position stored in the goal, not to where the entity's own matrix puts
        // it.
        const Vec4 d = Vec4Sub(goal.position, at);
        m.distance = std::sqrt(Vec4DotXYZ(d, d));
        m.danger = character ? character->m_Dangerosity : 0.0f;
        const auto* actor = entity->IsKindOf(CActorEntity::s_ClassDesc.code)
                                ? static_cast<const CActorEntity*>(entity)
                                : nullptr;
        // Health is taken as a raw amount, not as a share of the maximum. An entity without life
        // counts as 0, which can widen the range the others are normalised against.
        m.life = actor && actor->life ? actor->life->health : 0.0f;
        m.visibility = goal.GetEffectiveIntensity();
        float bonus = 0.0f;
        if (teamLink && block->m_FavorTeamTargets != 0.0f) {
            // The NPC's own running attack is taken out of the count, so that it does not favour
            // its present target by itself: a count of 1 drops to 0 and earns nothing, while 3
            // drops to 2 and earns the bonus once.
            int32_t targeting = teamLink->TargetCount(entity);
            if (s_Attacks.running && s_Attacks.targetOf) {
                const CBehavior* running = s_Attacks.running(*this);
                if (running && s_Attacks.targetOf(*running) == entity) --targeting;
            }
            if (targeting > 0) bonus += block->m_FavorTeamTargets;
        }
        if (character)
            bonus += block->FavorTargetsOfScore(entity) + block->FavorAttackersOfScore(entity) +
                     block->FavorScore(entity);
        if (entity->IsKindOf(CNpc::s_ClassDesc.code) &&
            character->IsSituationOn(kSelectionSituationAfraid, 0.0f))
            bonus += block->m_FavorFeared;
        extra[count] = bonus;
        candidates[count++] = &goal;
    }
    const int32_t best = ChooseBestTarget(*block, measures, extra, count, outScore);
    return best >= 0 ? candidates[best] : nullptr;
}

// Without a block the timer is 0, which leaves SelectTarget free to choose again on its next run.
void CNpc::RedrawTargetTimer() {
    auto* block = static_cast<CNpcTargetSelectionModule*>(GetActiveModule(CNpcModules::kTargetSelection));
    if (!block) {
        targetSelectionTimer = 0.0f;
        return;
    }
    DrawKnowledgeDelay(block->m_MinimumDuration);
    targetSelectionTimer = block->m_MinimumDuration.value;
}

void CNpc::SelectTarget(const PooledList* group, INpcTeamLink* teamLink) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (IsStateFlag4() || deathKind >= 0 || IsSituationOn(kSelectionSituationScripted, 0.0f) ||
        IsHeldByCinematic())
        return;
    if (!s_Attacks.find || !s_Attacks.running || !s_Attacks.targetOf || !s_Attacks.start) return;
    CBehavior* running = s_Attacks.running(*this);
    uint32_t forcedFlags = 0;
    float score = 0.0f;
    if (running) {
        if (s_Attacks.locked && s_Attacks.locked(*running)) return;
        CEntity* current = s_Attacks.targetOf(*running);
        const bool stillAttackable = s_Attacks.canAttackTarget && s_Attacks.canAttackTarget(*running);
        const CAiGoal* chosen = nullptr;
        CBehavior* chosenAttack = nullptr;
        // A timer other than 0 holds the target only while it can still be attacked; once either
        // fails, ChooseTarget runs. If that returns the current target, chosenAttack stays null
        // and the target is kept.
        if (!(targetSelectionTimer != 0.0f && stillAttackable)) {
            chosen = ChooseTarget(group, teamLink, forcedFlags, &score);
            if (chosen && chosen->entity != current)
                chosenAttack = s_Attacks.find(*this, chosen->entity, nullptr);
        }
        if (!chosenAttack) {
            // The target stays, attacked by its own cheapest attack.
            if (!current) return;
            float cost = 0.0f;
            CBehavior* attack = s_Attacks.find(*this, current, &cost);
            if (!attack || attack == running) return;
            // The flags are looked up again because forcedFlags belongs to what ChooseTarget
            // returned, if it ran at all. The timer is not redrawn on this path, so changing
            // attack does not prolong the hold on the target.
            uint32_t keptFlags = 0;
            if (const auto* block = static_cast<const CNpcTargetSelectionModule*>(
                    GetActiveModule(CNpcModules::kTargetSelection)))
                if (const CNpcForcedTarget* forced = block->GetForced(current)) keptFlags = forced->m_Flags;
            s_Attacks.start(*this, *attack, current, nullptr, keptFlags, cost);
            return;
        }
        CEntity* target = chosen->entity;
        // Copied because chosen points into the sight list, and the start call should not depend
        // on that list staying unchanged.
        const CAiGoal seen = *chosen;
        RedrawTargetTimer();
        ObjectLog().Message("NPC %s: target %s (score %.3f)\n", SelectionNameOf(this),
                            SelectionNameOf(target), score);
        float cost = 0.0f;
        s_Attacks.find(*this, target, &cost);
        s_Attacks.start(*this, *chosenAttack, target, &seen, forcedFlags, cost);
        return;
    }
    // With no attack running the timer is not consulted. It is drawn only after an attack has been
    // found, so a failed search leaves it as it was.
    if (const CAiGoal* chosen = ChooseTarget(group, teamLink, forcedFlags, &score)) {
        CEntity* target = chosen->entity;
        const CAiGoal seen = *chosen;
        float cost = 0.0f;
        CBehavior* attack = s_Attacks.find(*this, target, &cost);
        if (!attack) return;
        RedrawTargetTimer();
        ObjectLog().Message("NPC %s: target %s (score %.3f)\n", SelectionNameOf(this),
                            SelectionNameOf(target), score);
        s_Attacks.start(*this, *attack, target, &seen, forcedFlags, cost);
        return;
    }
    // Nobody to attack: the most interesting stimulus, when the team lets the NPC look at it.
    const CAiGoal* stimulus = ChooseStimulusToInspect();
    if (!stimulus || (teamLink && !teamLink->CanInspect(*this, stimulus->entity))) return;
    // No attack starts on this path: the NPC sends the request to itself and the target timer
    // stays as it is.
    CMsgNPCInspect inspect;
    inspect.objectToInspect = stimulus->entity;
    inspect.stimulus = stimulus;
    ++s_InspectNesting;
    inspect.Dispatch(this, this);
    --s_InspectNesting;
}
