/*
 * Answers who is hostile to whom from a fixed 4 by 4 table, treating unknown sides as hostile.
 */
#include "game/objects/team_relations.h"

#include "game/objects/entities/entity.h"

namespace {

// Row b, column a.
constexpr uint8_t kHostility[kTeamAlignments * kTeamAlignments] = {
    0, 1, 1, 0,  //
    1, 0, 1, 0,  //
    1, 1, 0, 0,  //
    0, 0, 1, 0,  //
};

bool IsAlignment(int32_t value) {
    return value >= 0 && value < kTeamAlignments;
}

}  // namespace

int32_t TeamRelation(int32_t a, int32_t b) {
    if (!IsAlignment(a) || !IsAlignment(b)) return 1;
    // The order of the arguments matters: (2, 3) reads index 14, which is 1, while (3, 2) reads
    // index 11, which is 0.
    return kHostility[a + kTeamAlignments * b];
}

bool EntitiesHostile(const CEntity* first, const CEntity* second) {
    if (!first || !second) return true;
    return TeamRelation(first->GetAlignment(), second->GetAlignment()) != 0;
}
