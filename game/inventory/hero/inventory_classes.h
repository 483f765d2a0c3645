// The inventory's classes made known to the object registries: the inventory object and its kinds, the
// hero inventory, and their behaviours. One call from the game's start-up; the registries sort by code when
// the engine starts, so the order here carries no meaning. Main thread only.
#pragma once

struct CBehaviorClassDesc;

// Every inventory entity and behaviour class, each once however often it is called; a class that its own
// library registered already is only checked.
void RegisterInventoryClasses();

// The behaviour descriptors that only this call registers: "OALH" and "OSTK" (the hurled and the stuck
// object's own classes).
const CBehaviorClassDesc& InventoryClassDesc(const char* code);
