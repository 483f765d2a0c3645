// The device methods of entity values: inventory objects and their per-type counters, chapters, actors'
// animation and facial animation, containers, vehicles, puzzles (digicodes, cables, wires, the symbol the
// hero's lamp projects), NPCs and teams, and small devices (liquid springs, decal generators, sprays,
// bleeding, cloth, pushers, medallions). Each method first tests the entity's kind (class chain, and the
// interface the kind implements) or the hero, and answers its neutral result, changing nothing, when the
// test fails. Main thread only.
#pragma once

// Hands the methods to the entity values' method table (start-up, before the script classes register).
void InstallDeviceEntityMethods();
