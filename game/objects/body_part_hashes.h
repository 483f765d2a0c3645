// The body parts a HumanZ creature is hit in, by the upper-case name hash of "Head", "Body" and "Legs".
#pragma once

#include <cstdint>

extern uint64_t g_HumanZHeadHash;
extern uint64_t g_HumanZBodyHash;
extern uint64_t g_HumanZLegsHash;

// Computes the three hashes; start-up calls it before any creature is read.
void HumanZBodyPartHashes();
