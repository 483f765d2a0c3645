// The hero's inventory as the other subsystems see it: start-up registers its classes, the requests reach
// the hero's hand entries and the game's clock, the hand layers step its queue, and the scripts' hero
// functions read its pockets.
#pragma once

class IScriptHeroInventory;

void InstallHeroInventory();
// The pockets as the scripts see them; null while no inventory exists.
IScriptHeroInventory* ScriptHeroInventory();
