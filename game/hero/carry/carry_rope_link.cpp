/*
 * Keeps one global pointer to the ropes' service, null until set.
 */
#include "game/hero/carry/carry_rope_link.h"

namespace {
ICarryRopeLinks* s_ropeLinks = nullptr;
}  // namespace

ICarryRopeLinks* CarryRopeLinks() {
    return s_ropeLinks;
}

void SetCarryRopeLinks(ICarryRopeLinks* links) {
    s_ropeLinks = links;
}
