// The sides of the NPC teams. Every entity answers an alignment (CEntity::GetAlignment: an NPC team its
// "Alignment", an NPC its team's, -1 for none); alignment a is hostile to alignment b when the byte
// [a + 4 × b] of the relation table is set. The table is not symmetric. An entity without a side, or with a
// side outside 0 to 3, counts as hostile to everyone.
#pragma once

#include <cstdint>

class CEntity;

inline constexpr int32_t kTeamAlignments = 4;

// 1 when a is hostile to b, else 0; 1 when either is not an alignment (-1 or outside 0 to 3).
int32_t TeamRelation(int32_t a, int32_t b);
// Whether the first entity is hostile to the second: true when either is missing.
bool EntitiesHostile(const CEntity* first, const CEntity* second);
