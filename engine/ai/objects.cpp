/*
 * Implements the basic behaviour of the AI world's objects: entities with their attributes, teams,
 * actions, agents and brains. Each ReadParameter answers true for a definition leaf it recognises,
 * whether or not it stores anything, and false for the rest. A brain starts its agents and drops
 * those that fail, and brain and agent may share one action, which decides who resets it.
 */
#include "engine/ai/objects.h"

#include <cmath>

#include "engine/ai/ai_log.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

// The do/while makes the macro a single statement, usable under an unbraced if. Its arguments are
// not evaluated when there is no log channel.
#define AI_ERROR(...)                                                  \
    do {                                                               \
        if (oxLogChannel* log = LogChannel()) log->Error(__VA_ARGS__); \
    } while (0)

bool IsIgnoredParameter(const CWorldDefinition& leaf) {
    return leaf.Tag() == "_";
}

bool CWorldService::ReadParameter(const CWorldDefinition& leaf) {
    return IsIgnoredParameter(leaf);
}

CEntity::CEntity() = default;
CEntity::~CEntity() = default;

bool CEntity::ReadParameter(const CWorldDefinition& leaf) {
    if (IsIgnoredParameter(leaf)) return true;
    const std::string& tag = leaf.Tag();
    // Accepted here without being stored, so that these tags do not count as unknown.
    if (tag == "Class" || tag == "ActionClass" || tag == "Brain") return true;
    if (tag == "Profile") {
        profile = MakeString(leaf.Text());
        return true;
    }
    return false;
}

void CEntity::SetAngles(float yawDegrees, float pitchDegrees) {
    yaw_ = yawDegrees;
    pitch_ = pitchDegrees;
}

// Yaw turns about the y axis from +z towards +x: 0 degrees gives (0, 0, 1) and 90 gives about (1,
// 0, 0). Pitch plays no part, so the result stays level and of unit length.
CVec3 CEntity::Front() const {
    const float yaw = yaw_ * 3.14159265358979f / 180.0f;
    return {std::sin(yaw), 0.0f, std::cos(yaw)};
}

// Takes ownership. The returned pointer outlasts growth of the list, since the vector moves the
// owning pointers and not the attributes.
CEntityAttribute* CEntity::AddAttribute(std::unique_ptr<CEntityAttribute> attribute) {
    if (!attribute) return nullptr;
    attributes_.push_back(std::move(attribute));
    return attributes_.back().get();
}

// With several matches, the one added first wins.
CEntityAttribute* CEntity::FindAttribute(const CMetaClass* meta) const {
    for (const auto& attribute : attributes_)
        if (IsAiClassOf(attribute.get(), meta)) return attribute.get();
    return nullptr;
}

// Refuses a null entity, a full team, a team without a world, an entity of another world or
// missing from the world's list, and a repeated member. The entity is dereferenced before the list
// is searched, so the pointer must be valid.
bool CTeam::AddMember(CEntity* entity) {
    if (!entity || members_.size() >= capacity || !world || entity->world != world) return false;
    bool inWorld = false;
    for (CEntity* e : world->Entities())
        if (e == entity) inWorld = true;
    if (!inWorld) return false;
    for (CEntity* member : members_)
        if (member == entity) return false;
    members_.push_back(entity);
    return true;
}

bool CTeam::RemoveMember(CEntity* entity) {
    for (auto it = members_.begin(); it != members_.end(); ++it)
        if (*it == entity) {
            members_.erase(it);
            return true;
        }
    return false;
}

// Pairs attributes by position up to the shorter list: with 3 here and 5 there, the first 3 are
// considered. Those not set in `other` keep their present value here.
void CAction::CopyFrom(const CAction& other) {
    const int32_t count =
        AttributeCount() < other.AttributeCount() ? AttributeCount() : other.AttributeCount();
    for (int32_t i = 0; i < count; ++i) {
        const CActionAttribute* from = other.Attribute(i);
        if (from->set) attributes_[static_cast<size_t>(i)]->CopyFrom(*from);
    }
}

void CAction::Reset() {
    for (auto& attribute : attributes_)
        attribute->Reset();
}

bool CBrainService::ReadParameter(const CWorldDefinition& leaf) {
    return IsIgnoredParameter(leaf);
}

bool CAgent::ReadParameter(const CWorldDefinition& leaf) {
    return IsIgnoredParameter(leaf);
}

// An action shared with the brain is left alone, because CBrain::Reset clears that one; resetting
// it here would wipe what the brain holds.
void CAgent::ResetOwnAction() {
    if (action && (!brain || brain->action.get() != action.get())) action->Reset();
}

CBrain::~CBrain() = default;

bool CBrain::Initialize(const CWorldDefinition& definition) {
    (void)definition;
    // The iterator advances only past agents that stay, as erase already returns the next one. An
    // agent's Initialize must not add to or remove from this list, which would invalidate the
    // iterator.
    for (auto it = agents.begin(); it != agents.end();) {
        CAgent& agent = **it;
        static const CWorldDefinition kEmpty;
        if (agent.Initialize(agent.definition ? *agent.definition : kEmpty)) {
            ++it;
            continue;
        }
        // Logged before the erase, since the message still reads the agent.
        AI_ERROR("AI world: the agent %s of a brain of %s fails to initialise\n",
                 agent.metaClass ? agent.metaClass->name : "?", entity ? entity->Name() : "?");
        it = agents.erase(it);
    }
    // Failed agents do not fail the brain: it succeeds even when none is left.
    return true;
}

void CBrain::Reset() {
    if (action) action->Reset();
}

bool CBrain::ReadParameter(const CWorldDefinition& leaf) {
    if (IsIgnoredParameter(leaf)) return true;
    const std::string& tag = leaf.Tag();
    if (tag == "Class" || tag == "Service" || tag == "Agent") return true;
    if (tag == "PathDataFamily") {
        pathDataFamily = MakeString(leaf.Text());
        return true;
    }
    return false;
}

}  // namespace Kaim
