// The gas jets in the running game: the game's frame time, the physics world's rays for a jet's reach and
// the effect manager's instances for its collision effects; actors' "GasGenerator" data become jets.
#pragma once

class CActorEntity;
class CActorGasComponent;
class CResourceBank;
class oxXMBNode;

void InstallGasWorld();
// The world removed and the jets' pools given back.
void RemoveGasWorld();
CActorGasComponent* MakeActorGasGenerator(CActorEntity& actor, CResourceBank* bank, const oxXMBNode& item);
void FreeActorGasGenerator(CActorGasComponent* gas);
