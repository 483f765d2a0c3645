// The game's side of the banks' "Entity" and "behavior" types: objects are built by the class their
// node's "ClassId" names, in the bank's arena, and destroyed through that class. A bank's entities are
// kept in per-manager lists, ordered by priority, so that its init and term steps meet them in the order
// the managers update (reversed for termination). Installed with the engine's bank services, before the
// banks are built.
#pragma once

void InstallEntityBankTypes();
void RemoveEntityBankTypes();
