// The NPC's side of the AI hand-shake: what it publishes into its AI info record and hands to its brain's
// agents, and what it reads back of the brain's perception.
#include <cmath>

#include "engine/ai/objects.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kEyeBelowTop = 0.1f;

float Small(float v) {
    return v < 0.0001f ? 0.0f : v;
}
// Unlike Small, this keeps negative values: -0.5 stays -0.5 here but becomes 0 there, while
// 0.00005 becomes 0 in both.
float SmallIntensity(float v) {
    return (v > -0.0001f && v < 0.0001f) ? 0.0f : v;
}

// Prefers an actor's own name to the entity's and falls back to an empty string, so the result is
// never null and can go straight to a %s.
const char* NameOf(const CEntity* entity) {
    if (!entity) return "";
    if (const auto* actor = dynamic_cast<const CActorEntity*>(entity); actor && actor->actorName)
        return actor->actorName;
    return entity->name ? entity->name : "";
}

// Height is left out: points 3 m apart in x, 4 m in z and 10 m in y are 5 m apart here.
float FlatDistance(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Keeps the sources of the list's records in `kept` (the capacity at most) and tells the new ones.
void TellNew(const CNpc& npc, const CAiGoalList& list, const CEntity* (&kept)[CNpc::kPerceivedCapacity],
             const char* verb) {
    // The new set is built apart from `kept`, because the test for what is new needs the previous
    // set intact until the loop ends.
    const CEntity* now[CNpc::kPerceivedCapacity] = {};
    int32_t count = 0;
    for (const CAiGoalNode* node = list.head; node && count < CNpc::kPerceivedCapacity; node = node->next) {
        const CEntity* source = node->goal.entity;
        if (!source) continue;
        bool twice = false;
        for (int32_t i = 0; i < count; ++i)
            twice = twice || now[i] == source;
        // One source may have several records in the list; only its first takes a slot, so
        // duplicates neither use up the capacity nor log twice.
        if (twice) continue;
        now[count++] = source;
        bool before = false;
        for (const CEntity* old : kept)
            before = before || old == source;
        if (before) continue;
        ObjectLog().Message("NPC %s: %s %s at %.2f m (t %.2f)\n", npc.actorName ? npc.actorName : "", verb,
                            NameOf(source),
                            static_cast<double>(FlatDistance(npc.worldMatrix.r[3], source->worldMatrix.r[3])),
                            static_cast<double>(GameAbsoluteTime()));
    }
    // Copies the unused null slots as well, which drops sources no longer perceived. One that
    // vanishes for an exchange and then returns is therefore logged as new again.
    for (int32_t i = 0; i < CNpc::kPerceivedCapacity; ++i)
        kept[i] = now[i];
}

}  // namespace

// Sight and hearing have separate memories, so a source that is both seen and heard gets a line
// for each.
void CNpc::TellPerceived(const CAiAgent& agent) {
    TellNew(*this, agent.sightCopy, seen, "sees");
    TellNew(*this, agent.hearingCopy, heard, "hears");
}

// Fills the NPC's info record first and exchanges it with the AI objects afterwards, so that the
// exchange works on this call's values. Without a record nothing is done, and the result is still
// true.
bool CNpc::SyncAiInfo(void* aiObject) {
    CAiEntity* info = GetAiInfo(0);
    if (info) {
        const bool outOfAction = IsStateFlag4();
        // 1. Where it perceives from, and its eyes.
        info->position = WorldPosition();
        info->facing = {worldMatrix.r[2].x, worldMatrix.r[2].y, worldMatrix.r[2].z, 0.0f};
        info->headDirection = info->facing;
        // The eyes sit 0.1 below the top of the body: standing at y 2.0 with a height of 1.8 puts
        // them at 3.7.
        info->eyePosition = {info->position.x, info->position.y + height - kEyeBelowTop, info->position.z,
                             1.0f};
        // 2. Its size, none while it is out of action or thrown.
        const bool flat = outOfAction || IsSituationOn(kSituationThrown, 0.0f);
        info->sizes[0] = flat ? 0.0f : GetEntityWidth();
        info->sizes[1] = flat ? 0.0f : GetEntityHeight();
        info->sizes[2] = flat ? 0.0f : GetEntityLength();
        // 3. "Properties" bit 0.
        const CNpcPropertiesModule* properties = GetActiveProperties();
        info->status[0] = properties ? static_cast<uint8_t>(properties->m_Flags & 1u) : 0;
        // 4. What others see of it.
        CAiGoal* visual = info->goals[CAiEntity::kVisual];
        // Without a generation block only the active flag is cleared; radius and intensity keep
        // their last values, so readers must go by the flag.
        if (visual) {
            if (const CNpcVisualStimuliGenerationModule* block = GetActiveVisualStimuliGeneration()) {
                visual->flags |= CAiGoal::kActive;
                visual->radius = Small(block->m_Radius);
                visual->intensity = SmallIntensity(block->m_Intensity);
            } else {
                visual->flags &= ~CAiGoal::kActive;
            }
            visual->entity = this;
        }
        // All three senses need a running behaviour as well as their own perception block, and
        // being out of action shuts them off together. What the NPC gives off for others to
        // perceive does not depend on this.
        const bool senses = runningBehavior != nullptr && !outOfAction;
        // 5. Its sight: angles in degrees become the full apex angles in radians the AI world takes.
        const CNpcVisualStimuliPerceptionModule* sight = GetActiveVisualStimuliPerception();
        // Reset to defaults before the test, so a sense that has just been switched off leaves no
        // old distances or angles behind. Hearing and smelling follow the same pattern.
        info->vision = CAiEntity::Vision();
        if (senses && sight) {
            info->vision.enabled = 1;
            info->vision.flags[0] = static_cast<uint8_t>(sight->m_Flags & 1u);
            // Bit 2 of the block's flags lands in slot 2, and slot 1 keeps its default. Flags of 5
            // set both slot 0 and slot 2.
            info->vision.flags[2] = static_cast<uint8_t>((sight->m_Flags >> 2) & 1u);
            info->vision.nearDistance = sight->m_NearDistance;
            info->vision.farDistance = sight->m_FarDistance;
            info->vision.centralAngle = sight->m_CentralAngle * kDegreesToRadians;
            info->vision.peripheralAngle = sight->m_PeripheralAngle * kDegreesToRadians;
            info->vision.carried = sight->m_MinimumIntensity;
        }
        // 6. The sound of its moves, after its first 3 s.
        CAiGoal* audio = info->goals[CAiEntity::kAudio];
        if (audio) {
            const CNpcAudioStimuliGenerationModule* block = GetActiveAudioStimuliGeneration();
            float speed = info->speedIn;
            // Both comparisons with the minimums are strict, so moving at exactly the minimum
            // speed is silent.
            if (block && activeTime > kQuietStart && speed > block->m_MoveSoundMinimumSpeedToGenerate) {
                if (speed > block->m_MoveSoundMaximumSpeedToClamp)
                    speed = block->m_MoveSoundMaximumSpeedToClamp;
                audio->flags |= CAiGoal::kActive;
                // The radius grows with speed up to the clamp: at 2 per m/s with a maximum of 4, a
                // speed of 6 gives a radius of 8, not 12. Intensity does not depend on speed.
                audio->radius = Small(block->m_MoveSoundRadiusPerMeterSecond * speed);
                audio->intensity = SmallIntensity(block->m_Intensity);
            } else {
                audio->flags &= ~CAiGoal::kActive;
            }
            audio->entity = this;
        }
        // 7. Its hearing.
        const CNpcStimuliPerceptionModule* hearing = GetActiveAudioStimuliPerception();
        info->hearing = CAiEntity::Hearing();
        if (senses && hearing) {
            info->hearing.enabled = 1;
            info->hearing.flag1 = static_cast<uint8_t>(hearing->m_Flags & 1u);
            info->hearing.nearDistance = hearing->m_NearDistance;
            info->hearing.farDistance = hearing->m_FarDistance;
            info->hearing.carried = hearing->m_MinimumIntensity;
        }
        // 8. Its smell and trail.
        CAiGoal* odor = info->goals[CAiEntity::kOdor];
        const CNpcOdorStimuliGenerationModule* trail = GetActiveOdorStimuliGeneration();
        if (odor) {
            if (trail) {
                odor->flags |= CAiGoal::kActive;
                odor->radius = Small(trail->m_Radius);
                odor->intensity = SmallIntensity(trail->m_Intensity);
            } else {
                odor->flags &= ~CAiGoal::kActive;
            }
            odor->entity = this;
        }
        // These four are written even when there is no odor goal, and fall to zero without a
        // block, so an old trail does not linger in the record.
        info->odor[0] = trail ? trail->m_Radius : 0.0f;
        info->odor[1] = trail ? trail->m_Intensity : 0.0f;
        info->odor[2] = trail ? trail->m_LifeDuration : 0.0f;
        info->odor[3] = trail ? trail->m_Frequency : 0.0f;
        info->stimuliOut.trailFrequency = info->odor[3];
        // 9. Its smelling.
        const CNpcStimuliPerceptionModule* smelling = GetActiveOdorStimuliPerception();
        info->smelling = CAiEntity::Smelling();
        if (senses && smelling) {
            info->smelling.enabled = 1;
            info->smelling.flag1 = static_cast<uint8_t>(smelling->m_Flags & 1u);
            info->smelling.flag2 = static_cast<uint8_t>((smelling->m_Flags >> 1) & 1u);
            info->smelling.nearDistance = smelling->m_NearDistance;
            info->smelling.farDistance = smelling->m_FarDistance;
            info->smelling.carried = smelling->m_MinimumIntensity;
        }
        // The records go out where the NPC is (the AI step's perception may read them before it moves them).
        for (CAiGoal* goal : info->goals)
            if (goal) goal->position = info->position;
        // 10, 11. Doors and obstacles: their blocks keep only their state, so neither is used yet.
        info->opening[0] = info->opening[1] = 0;
        for (uint8_t& b : info->breakAbilities)
            b = 0;

        // 12. The exchange with the AI entity, then the brain's members.
        auto* object = static_cast<Kaim::CEntity*>(aiObject);
        // The class test guards the downcasts below. An object of another class gives the record a
        // null partner and leaves the brain null, which skips the rest of the step.
        const bool base = Kaim::IsAiClassOf(object, CZorvaAiBaseEntity::MetaClass());
        info->Exchange(base ? static_cast<CZorvaAiBaseEntity*>(object) : nullptr);
        Kaim::CBrain* brain = base ? static_cast<CZorvaAiBaseEntity*>(object)->brain.get() : nullptr;
        // The reset comes before the exchanges, so they deal with the brain in its reset state.
        // The request is cleared only here, so one made while there is no brain waits until there
        // is one.
        if (brain && brainResetRequested) {
            brain->Reset();
            brainResetRequested = 0;
        }
        if (brain) {
            if (auto* movement = static_cast<CAiActionResult*>(GetAiMovement(0)))
                movement->Exchange(brain->action.get());
            if (CAiAgent* actions = GetAiActions(0)) {
                moveOrder.Exchange(AiMoveRecord());
                facingRecord.Exchange(AiSecondMoveRecord());
                actions->Exchange(brain);
                actions->freshAcknowledged = 1;
                // Only a hierarchical brain has the traversal agent used below, so the cast
                // depends on this test.
                if (Kaim::IsAiClassOf(brain, CZorvaAiHierarchicalBrain::MetaClass())) {
                    auto* hierarchical = static_cast<CZorvaAiHierarchicalBrain*>(brain);
                    if (CAiTraversalCommand* traversal = AiTraversalCommand()) {
                        // The asker is set before the search is exchanged, and the search goes
                        // into the traversal command before that command is exchanged with the
                        // agent; each step uses what the one before it wrote.
                        positionSearch.asker = info;
                        positionSearch.Exchange(*traversal);
                        traversal->Exchange(hierarchical->traversalAgent);
                    }
                }
                ++aiExchanges;
                // Placed after the exchange of the actions, so it reads the perception lists as
                // that exchange left them.
                TellPerceived(*actions);
            }
        }
    }
    // No behaviour of the NPC answers the hand-over yet.
    return true;
}

// Does nothing once the record has an agent or a current entity, so repeated calls do not create a
// second one. With an empty definition name the owner is still set, but no AI entity is created.
void CNpc::RegisterAiInfo() {
    CAiEntity* info = GetAiInfo(0);
    if (!info || info->agent || info->current) return;
    // The record only points at the NPC's own name storage, so that storage must stay in place for
    // as long as the record uses it.
    info->typeName = definitionName[0] ? definitionName : nullptr;
    info->owner = this;
    if (info->typeName) g_AiManager.CreateAiEntity(info);
}

void CNpc::UnregisterAiInfo() {
    CAiEntity* info = GetAiInfo(0);
    if (!info) return;
    // The agent is destroyed while the record still points to it, and the pointer is cleared right
    // after so that a second call cannot destroy it again. The manager is told to forget the
    // record even if it never had an agent.
    if (info->agent) g_AiManager.DestroyAiEntity(info->agent);
    info->agent = nullptr;
    g_AiManager.ForgetAiEntity(info);
}

void CNpc::AttachAi() {
    CAiEntity* info = GetAiInfo(0);
    if (!info) return;
    // The flag is set before the manager is called, so the manager already finds the record
    // active; DetachAi clears it in the same order.
    info->active = 1;
    g_AiManager.ActivateAiEntity(info);
}

void CNpc::DetachAi() {
    CAiEntity* info = GetAiInfo(0);
    if (!info) return;
    info->active = 0;
    g_AiManager.DeactivateAiEntity(info);
}

// Picks the strongest stimulus not yet dealt with, over the senses that have an active inspection
// block. The result points into the agent's own lists, so it should be used before they change;
// null means nothing is worth inspecting.
const CAiGoal* CNpc::ChooseStimulusToInspect() const {
    const CAiAgent* agent = GetAiActions(0);
    if (!agent) return nullptr;
    // The order matches the sense index given to GetActiveInspection: 0 sight, 1 hearing, 2 smell.
    const CAiGoalList* lists[3] = {&agent->sightCopy, &agent->hearingCopy, &agent->smellCopy};
    const CAiGoal* best = nullptr;
    float bestIntensity = 0.0f;
    for (int32_t sense = 0; sense < 3; ++sense) {
        if (!GetActiveInspection(sense)) continue;
        for (const CAiGoalNode* node = lists[sense]->head; node; node = node->next) {
            const CAiGoal& goal = node->goal;
            // What it has dealt with already is skipped.
            if (stimulusMemory[0].Find(goal)) continue;
            float intensity = goal.intensity;
            // A decaying stimulus weakens linearly with age: intensity 10 with 6 of 8 seconds
            // elapsed counts as 10 * 2 / 8 = 2.5, and so loses to a steady 3. The duration test
            // also prevents a division by zero.
            if ((goal.flags & CAiGoal::kDecaying) && goal.duration > 0.0f)
                intensity *= (goal.duration - goal.elapsed) / goal.duration;
            // The first candidate is taken whatever its intensity, even zero. After that only a
            // strictly stronger one replaces it, so on a tie sight wins over hearing and hearing
            // over smell.
            if (!best || intensity > bestIntensity) {
                best = &goal;
                bestIntensity = intensity;
            }
        }
    }
    return best;
}
