/*
 * Hashes the three HumanZ part names into globals, which hold 0 until HumanZBodyPartHashes has
 * run.
 */
#include "game/objects/body_part_hashes.h"

#include "game/objects/hashes.h"

uint64_t g_HumanZHeadHash = 0;
uint64_t g_HumanZBodyHash = 0;
uint64_t g_HumanZLegsHash = 0;

void HumanZBodyPartHashes() {
    g_HumanZHeadHash = HashString("Head");
    g_HumanZBodyHash = HashString("Body");
    g_HumanZLegsHash = HashString("Legs");
}
