// The wound counts and the healing selection over the five injury lists: the upper group (right arm,
// torso, left arm) and the lower group (right leg, left leg), each list's position being its row.
#include <algorithm>

#include "game/hero/life/hero_life_system.h"

namespace {

// These values index the first dimension of kFallbacks through GroupOf, so they must stay 0 and 1.
constexpr int32_t kUpperGroup = 0;
constexpr int32_t kLowerGroup = 1;

int32_t GroupOf(int32_t list) {
    return list <= 2 ? kUpperGroup : kLowerGroup;
}

// Unlike GroupOf, which puts any number into a group, this refuses lists past either end: -1 and 5
// belong to neither group. The loops in GroupRows and MoveVertical stop on that.
bool InGroup(int32_t list, int32_t group) {
    return group == kUpperGroup ? list >= 0 && list <= 2 : list >= 3 && list <= 4;
}

// The list beside another one, toward the body's left (1) or right (3); -1 at the edge.
int32_t SideList(int32_t list, int32_t direction) {
    if (direction == 1) {
        switch (list) {
            case 0:
                return 1;
            case 1:
                return 2;
            case 3:
                return 4;
            default:
                return -1;
        }
    }
    switch (list) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 3;
        default:
            return -1;
    }
}

// The three directions tried after a failed one, by group.
constexpr int32_t kFallbacks[2][4][3] = {
    {{3, 1, 2}, {0, 2, 3}, {3, 1, 0}, {0, 2, 1}},
    {{1, 3, 2}, {2, 0, 3}, {1, 3, 0}, {2, 0, 1}},
};

}  // namespace

// Each pair is given both ways, so mirroring twice returns the same zone. One id of a pair is
// below 9 and the other is 9 or above, which MoveSideways uses to tell the sides apart. Ids
// without a partner, such as 0, 3, 4 and 10, give kNoBodyZone.
int32_t CHeroLifeSystem::MirrorOf(int32_t zoneId) {
    switch (zoneId) {
        case 1:
            return 9;
        case 9:
            return 1;
        case 2:
            return 11;
        case 11:
            return 2;
        case 5:
            return 12;
        case 12:
            return 5;
        case 6:
            return 13;
        case 13:
            return 6;
        case 7:
            return 14;
        case 14:
            return 7;
        case 8:
            return 15;
        case 15:
            return 8;
        default:
            return kNoBodyZone;
    }
}

bool CHeroLifeSystem::NeedsCare(int32_t zoneId) const {
    const CBodyZone* zone = FindWoundInZone(zoneId);
    return zone && zone->NeedsCare();
}

bool CHeroLifeSystem::IsOpenUntreated(int32_t zoneId) const {
    const CBodyZone* zone = FindWoundInZone(zoneId);
    return zone && !zone->healed && zone->kind > kWoundSerious;
}

int32_t CHeroLifeSystem::CountUntreatedWounds() const {
    int32_t count = 0;
    for (const CBodyZone& zone : zones)
        if (zone.kind != kWoundNone && !zone.healed) ++count;
    return count;
}

// With unhealed wounds of kinds 2, 3 and 4, asking for kind 3 gives 1 exactly and 2 with atLeast.
// Healed wounds keep their kind but are left out.
int32_t CHeroLifeSystem::CountWounds(int32_t kind, bool atLeast) const {
    int32_t count = 0;
    for (const CBodyZone& zone : zones)
        if (zone.kind != kWoundNone && !zone.healed && (atLeast ? zone.kind >= kind : zone.kind == kind))
            ++count;
    return count;
}

bool CHeroLifeSystem::EntryExists(int32_t list, int32_t row) const {
    return list >= 0 && list < kInjuryLists && row >= 0 &&
           row < static_cast<int32_t>(injuryLists[list].size());
}

int32_t CHeroLifeSystem::ListedZone(int32_t list, int32_t row) const {
    return EntryExists(list, row) ? static_cast<int32_t>(injuryLists[list][static_cast<size_t>(row)])
                                  : kNoBodyZone;
}

namespace {

// The longest list sets the row count: sizes 2, 4 and 3 give 4. A row below it can therefore be
// missing from a shorter list, and callers check EntryExists.
int32_t GroupRows(const std::vector<uint32_t>* lists, int32_t group) {
    size_t rows = 0;
    for (int32_t list = group == kUpperGroup ? 0 : 3; InGroup(list, group); ++list)
        rows = std::max(rows, lists[list].size());
    return static_cast<int32_t>(rows);
}

}  // namespace

bool CHeroLifeSystem::SelectMostUrgentWound() {
    int32_t bestKind = kWoundNone, bestList = 0, bestRow = 0;
    bool bestMirror = false;
    auto consider = [&](int32_t list, int32_t row) {
        const int32_t listed = ListedZone(list, row);
        const int32_t candidates[2] = {listed, MirrorOf(listed)};
        for (int32_t i = 0; i < 2; ++i) {
            const CBodyZone* zone = FindWoundInZone(candidates[i]);
            // Only a strictly worse kind replaces the best one, so the visiting order settles
            // ties: upper group before lower, low rows first, torso before the arms, the listed
            // zone before its mirror. A serious leg wound still beats a flesh wound on the torso.
            if (!zone || !zone->NeedsCare() || zone->kind <= bestKind) continue;
            bestKind = zone->kind;
            bestList = list;
            bestRow = row;
            bestMirror = i == 1;
        }
    };
    static constexpr int32_t kUpperOrder[3] = {1, 0, 2};
    static constexpr int32_t kLowerOrder[2] = {3, 4};
    for (int32_t row = 0; row < GroupRows(injuryLists, kUpperGroup); ++row)
        for (int32_t list : kUpperOrder)
            if (EntryExists(list, row)) consider(list, row);
    for (int32_t row = 0; row < GroupRows(injuryLists, kLowerGroup); ++row)
        for (int32_t list : kLowerOrder)
            if (EntryExists(list, row)) consider(list, row);
    // Finding nothing leaves the previous selection and its list position as they were.
    if (bestKind == kWoundNone) return false;
    currentList = bestList;
    currentRow = bestRow;
    const int32_t listed = ListedZone(bestList, bestRow);
    selectedZone = bestMirror ? MirrorOf(listed) : listed;
    return true;
}

// Selects the entry's listed zone if it needs care, otherwise its mirror. List, row and zone
// change together and only on success, so the move searches can probe many entries without
// disturbing the selection.
bool CHeroLifeSystem::TakeEntry(int32_t list, int32_t row) {
    if (!EntryExists(list, row)) return false;
    const int32_t listed = ListedZone(list, row);
    const int32_t mirror = MirrorOf(listed);
    if (NeedsCare(listed))
        selectedZone = listed;
    else if (mirror != kNoBodyZone && NeedsCare(mirror))
        selectedZone = mirror;
    else
        return false;
    currentList = list;
    currentRow = row;
    return true;
}

bool CHeroLifeSystem::MoveVertical(int32_t direction) {
    int32_t list = currentList, row = currentRow;
    // Each pass steps one row (changing group at a group's end) and searches it outward from the list.
    for (;;) {
        const int32_t group = GroupOf(list);
        const int32_t last = GroupRows(injuryLists, group) - 1;
        // Direction 0 raises the row and passes from the upper group to row 0 of list 3; direction
        // 2 lowers it and passes from the lower group to the last row of list 1. An empty upper
        // group gives row -1 there, which EntryExists refuses, and the next pass ends the search.
        if (direction == 0) {
            if (row < last)
                ++row;
            else if (group == kUpperGroup)
                list = 3, row = 0;
            else
                return false;
        } else {
            if (row > 0)
                --row;
            else if (group == kLowerGroup)
                list = 1, row = GroupRows(injuryLists, kUpperGroup) - 1;
            else
                return false;
        }
        const int32_t searched = GroupOf(list);
        if (TakeEntry(list, row)) return true;
        // From list 1 the order is 1, 2, 0. The search stops only when both sides have left the
        // group, so from list 2 it still reaches 1 and then 0.
        for (int32_t k = 1;; ++k) {
            const bool right = InGroup(list + k, searched), left = InGroup(list - k, searched);
            if (!right && !left) break;
            if (right && TakeEntry(list + k, row)) return true;
            if (left && TakeEntry(list - k, row)) return true;
        }
    }
}

bool CHeroLifeSystem::MoveSideways(int32_t direction) {
    const int32_t list = currentList, row = currentRow;
    int32_t target = SideList(list, direction);
    if (target < 0) {
        // At the body's edge the selection goes between the listed zone and its mirror.
        const int32_t listed = ListedZone(list, row);
        // Where the entry lists zone 2 and zone 2 is selected, the mirror 11 is tried; with 11
        // selected, the choice goes back to 2. The list position stays the same because one entry
        // stands for both zones.
        const int32_t other = selectedZone < 9 ? MirrorOf(listed) : listed;
        if (other == kNoBodyZone || !NeedsCare(other)) return false;
        selectedZone = other;
        return true;
    }
    // A list without a wound in need of care is passed over and the next one in the same direction
    // is tried.
    for (; target >= 0; target = SideList(target, direction)) {
        if (TakeEntry(target, row)) return true;
        const int32_t size = static_cast<int32_t>(injuryLists[target].size());
        // Rows are tried by distance from the current one, the higher first: from row 1 in a list
        // of four the order is 1, 2, 0, 3. When the list is shorter than the current row,
        // TakeEntry refuses the missing rows until the search comes down to existing ones.
        for (int32_t k = 1; row + k < size || row - k >= 0; ++k) {
            if (row + k < size && TakeEntry(target, row + k)) return true;
            if (row - k >= 0 && TakeEntry(target, row - k)) return true;
        }
    }
    return false;
}

bool CHeroLifeSystem::MoveAttempt(int32_t direction) {
    return direction == 0 || direction == 2 ? MoveVertical(direction) : MoveSideways(direction);
}

void CHeroLifeSystem::SelectWoundInDirection(int32_t direction) {
    // Switching sides needs no list search and keeps the list position; a zone without a mirror,
    // or whose mirror needs no care, stays selected.
    if (direction == 4) {
        if (selectedZone < 1 || selectedZone > 15) return;
        const int32_t mirror = MirrorOf(selectedZone);
        if (mirror != kNoBodyZone && NeedsCare(mirror)) selectedZone = mirror;
        return;
    }
    if (direction < 0 || direction > 3 || selectedZone == kNoBodyZone) return;
    if (MoveAttempt(direction)) return;
    // A failed attempt changes nothing, so each fallback starts from the same entry. In the upper
    // group a failed direction 0 is followed by 3, 1 and 2.
    for (int32_t fallback : kFallbacks[GroupOf(currentList)][direction])
        if (MoveAttempt(fallback)) return;
}
