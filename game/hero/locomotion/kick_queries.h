// What the kick's target search asks of the creatures around the hero. Their owners answer: the actor
// manager lists the actors, the NPC base keeps the teams and their relations and says who is dying.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

class CEntity;

class IKickCreatureQueries {
  public:
    virtual ~IKickCreatureQueries() = default;
    // Every actor in the actor manager's order.
    virtual void Actors(std::vector<CEntity*>& out) const = 0;
    // The entity's bounding sphere: its centre, its radius in w.
    virtual Vec4 BoundingSphere(const CEntity& entity) const = 0;
    // The entity's team index, -1 when it has none.
    virtual int32_t TeamIndex(const CEntity& entity) const = 0;
    // The relation table's entry (row: the entity's team, column: the hero's); 0 is not hostile.
    virtual int32_t Relation(int32_t row, int32_t column) const = 0;
    virtual bool IsDying(const CEntity& entity) const = 0;
};

// The game's answers: the actor manager's actors, the teams' sides (alignments) and relation table, and a
// character is dying while its running behaviour's state says so.
const IKickCreatureQueries& GameKickCreatures();
