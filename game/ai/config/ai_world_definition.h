// The AI world's definition tree: the world's global values, its global services, the time budgets of
// its time-sliced tasks and every entity, brain, agent, service and team definition the game may ask
// for, each naming the class that implements it. Every value is a constant of the program; nothing comes
// from CONF.INI, the level or the banks, and the root's tag "Level" is a fixed tag, not a level name.
//
// Threads: built once on the main thread by the AI manager's start, before the world exists.
#pragma once

namespace Kaim {
class CWorldDefinition;
}

// Fills the empty tree with the definition, every element in order and every value as written.
void BuildAiWorldDefinition(Kaim::CWorldDefinition& root);
