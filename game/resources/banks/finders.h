// Finders: an object named by a 64-bit id, looked up in one container of a bank and then in the same
// container of its parent, grandparent and so on. A cluster's data can name the objects of the banks
// above it, never those of siblings or children; a bank's own object shadows an ancestor's with the same
// id, and an id whose object is null counts as a miss. A null bank finds nothing.
#pragma once

#include <cstdint>

#include "game/resources/banks/resource_bank.h"

namespace bank_finders_detail {

constexpr size_t Table(const char* name) {
    return static_cast<size_t>(TypeTableIndex(name));
}

}  // namespace bank_finders_detail

// Type-table finders.
inline CResource* FindEntity(const CResourceBank* bank, uint64_t id) {
    return id == 0 ? nullptr : CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("Entity"), id);
}
inline CResource* FindZone(const CResourceBank* bank, uint64_t id) {
    return CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("Zone"), id);
}
inline CResource* FindBehavior(const CResourceBank* bank, uint64_t id) {
    return CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("behavior"), id);
}
inline CResource* FindPosition(const CResourceBank* bank, uint64_t id) {
    return CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("Position"), id);
}
inline CResource* FindPath(const CResourceBank* bank, uint64_t id) {
    return CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("Path"), id);
}
// The "Curve" object of the id, through the bank and its parents; null for id 0.
inline CResource* FindCurve(const CResourceBank* bank, uint64_t id) {
    return id == 0 ? nullptr : CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("Curve"), id);
}
inline CResource* FindVideoSetup(const CResourceBank* bank, uint64_t id) {
    return CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("VideoSetup"), id);
}
// The "RatzWall" resource of the id, through the bank and its parents; null for id 0.
inline CResource* FindRatzWall(const CResourceBank* bank, uint64_t id) {
    return id == 0 ? nullptr
                   : CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("RatzWall"), id);
}
inline CResource* FindFx(const CResourceBank* bank, uint64_t id) {
    return CResourceBank::FindTypeObject(bank, bank_finders_detail::Table("Fx"), id);
}

// Kind-list finders: the kinds whose items others name by id.
template <uint32_t kKind>
void* FindObjectOfKind(const CResourceBank* bank, uint64_t id) {
    static_assert(kKind == 1666 || (kKind >= 1667 && kKind <= 1680) || kKind == 1683 || kKind == 1685 ||
                      kKind == 1688 || kKind == 5668,
                  "the kind has no finder");
    return CResourceBank::FindKindObject(bank, kKind, id);
}
